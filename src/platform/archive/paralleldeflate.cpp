#include "platform/archive/paralleldeflate.h"

#include "platform/archive/ziperror.h"

#include <QThread>
#include <algorithm>
#include <memory>
#include <zlib.h>

namespace ds::archive {
namespace {

// Blocks in flight per thread: enough that no thread waits for the next block while the
// oldest one is written; with the cap below at most about 50 MiB (input, output and zlib's
// state of every thread) whatever the number of cores.
constexpr int kBlocksPerThread = 3;
constexpr int kMaxThreads = 64;
constexpr int kMaxInFlight = 160;

[[noreturn]] void zlibFailure(const char* what, int code) {
    throw ZipError(QStringLiteral("Komprimieren nicht möglich: %1 (%2)")
                       .arg(QString::fromLatin1(what))
                       .arg(code));
}

// A raw deflate stream (no zlib header), as zip entries hold it.
class RawDeflater {
public:
    explicit RawDeflater(int level) {
        const int code =
            deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (code != Z_OK)
            zlibFailure("deflateInit2", code);
    }
    ~RawDeflater() { deflateEnd(&m_stream); }
    RawDeflater(const RawDeflater&) = delete;
    RawDeflater& operator=(const RawDeflater&) = delete;

    void setDictionary(const char* data, qsizetype size) {
        const int code =
            deflateSetDictionary(&m_stream, reinterpret_cast<const Bytef*>(data), uInt(size));
        if (code != Z_OK)
            zlibFailure("deflateSetDictionary", code);
    }

    // All of input, ended with flush (Z_SYNC_FLUSH or Z_FINISH).
    QByteArray deflateAll(const QByteArray& input, int flush) {
        // Room for the worst case, plus the empty stored block of a sync flush.
        QByteArray out(qsizetype(deflateBound(&m_stream, uLong(input.size()))) + 16,
                       Qt::Uninitialized);
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        m_stream.avail_in = uInt(input.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = uInt(out.size());
        const int code = deflate(&m_stream, flush);
        const bool done = flush == Z_FINISH ? code == Z_STREAM_END : code == Z_OK;
        if (!done || m_stream.avail_in != 0 || m_stream.avail_out == 0)
            zlibFailure("deflate", code);
        out.truncate(out.size() - qsizetype(m_stream.avail_out));
        return out;
    }

private:
    z_stream m_stream{};
};

} // namespace

int ParallelDeflate::threadsFor(int threads) {
    if (threads <= 0)
        threads = QThread::idealThreadCount();
    return std::clamp(threads, 1, kMaxThreads);
}

ParallelDeflate::ParallelDeflate(int level, int threads)
    : m_level(level), m_crc(quint32(crc32(0L, Z_NULL, 0))) {
    const int count = threadsFor(threads);
    m_maxInFlight = std::min(kBlocksPerThread * count, kMaxInFlight);
    m_pool.setMaxThreadCount(count);
}

ParallelDeflate::~ParallelDeflate() {
    m_pool.waitForDone();
}

bool ParallelDeflate::canPut() const {
    return !m_ended && int(m_inFlight.size()) < m_maxInFlight;
}

ParallelDeflate::Piece ParallelDeflate::deflateBlock(int level, const QByteArray& block,
                                                     const QByteArray& previous, bool last) {
    RawDeflater deflater(level);
    if (!previous.isEmpty()) {
        const qsizetype size = std::min(previous.size(), kDictionarySize);
        deflater.setDictionary(previous.constData() + previous.size() - size, size);
    }
    Piece piece;
    // A sync flush ends the block on a byte boundary and leaves the stream open, so that
    // the next block's bytes simply follow.
    piece.deflated = deflater.deflateAll(block, last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.crc =
        quint32(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(block.constData()),
                        size_t(block.size())));
    piece.size = block.size();
    return piece;
}

void ParallelDeflate::put(QByteArray block, bool last) {
    if (m_ended || block.size() > kBlockSize)
        zlibFailure("put", Z_STREAM_ERROR);
    auto task = std::make_shared<std::packaged_task<Piece()>>(
        [level = m_level, block, previous = m_previous, last] {
            return deflateBlock(level, block, previous, last);
        });
    m_inFlight.push_back(task->get_future());
    m_pool.start([task] { (*task)(); });
    m_previous = last ? QByteArray() : std::move(block);
    m_ended = last;
}

QByteArray ParallelDeflate::takeNext() {
    if (m_inFlight.empty())
        zlibFailure("take", Z_STREAM_ERROR);
    std::future<Piece> next = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    Piece piece = next.get(); // rethrows what the block's thread threw
    m_crc = quint32(crc32_combine(m_crc, piece.crc, z_off_t(piece.size)));
    m_size += piece.size;
    return std::move(piece.deflated);
}

} // namespace ds::archive
