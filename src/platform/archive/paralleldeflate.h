#pragma once
// Deflate of one stream on several threads, the way pigz does it: the data come in blocks,
// each block is deflated on its own (primed with the last 32 KiB before it as dictionary, so
// that little is lost at the seams) and ends on a byte boundary with an empty stored block,
// the last one ends the stream. Joined in order, the pieces are one standard raw deflate
// stream, the same bytes whatever the number of threads.
//
// The caller hands in blocks while canPut() allows and takes the deflated pieces back in
// order with takeNext(); only a bounded number of blocks is in flight at any time.

#include <QByteArray>
#include <QThreadPool>
#include <deque>
#include <future>

namespace ds::archive {

class ParallelDeflate {
public:
    static constexpr qsizetype kBlockSize = 128 * 1024;
    static constexpr qsizetype kDictionarySize = 32 * 1024;

    // threads: 0 means one per processor core.
    ParallelDeflate(int level, int threads);
    ~ParallelDeflate(); // waits for the blocks in flight
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // The threads used (threads as given, or the number of cores).
    static int threadsFor(int threads);

    // Whether another block may be handed in without going past the bound on memory.
    bool canPut() const;
    // Hands in the next block (at most kBlockSize bytes); last ends the stream and may be
    // empty. Nothing may follow the last block.
    void put(QByteArray block, bool last);
    // Whether a block handed in has not been taken yet.
    bool pending() const { return !m_inFlight.empty(); }
    // The deflated bytes of the oldest block not taken yet, once they are ready. Throws
    // ZipError when zlib fails.
    QByteArray takeNext();

    // CRC-32 and count of the bytes taken back so far.
    quint32 crc() const { return m_crc; }
    qint64 size() const { return m_size; }

private:
    struct Piece {
        QByteArray deflated;
        quint32 crc = 0;
        qint64 size = 0;
    };

    int m_level;
    int m_maxInFlight;
    QThreadPool m_pool;
    QByteArray m_previous; // the block before the next one, for its dictionary
    bool m_ended = false;
    std::deque<std::future<Piece>> m_inFlight;
    quint32 m_crc;
    qint64 m_size = 0;

    static Piece deflateBlock(int level, const QByteArray& block, const QByteArray& previous,
                              bool last);
};

} // namespace ds::archive
