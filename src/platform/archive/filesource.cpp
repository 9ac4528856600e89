/*
 * Builds a libzip function source that reads a file from disk in blocks, deflates them through
 * ParallelDeflate and gives libzip the compressed bytes. FileSource examines the file up front and
 * hands a FileState to zip_source_function, and from then on libzip drives everything through
 * callback. OPEN opens the file and reads one block ahead, and READ feeds blocks to the deflate
 * threads and returns their output. STAT reports the examined values until reading ends, then the
 * CRC and the size actually read. FREE deletes the state.
 */
#include "platform/archive/filesource.h"

#include "platform/archive/paralleldeflate.h"
#include "platform/archive/ziperror.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

namespace ds::archive {
namespace {

// Owned by the libzip source once FileSource returns. Copying is deleted because the destructor
// closes the file and frees the error.
struct FileState {
    QByteArray path;
    QString name;
    DeflateSettings settings;
    ReadProgress* progress = nullptr;
    std::FILE* file = nullptr;
    zip_uint64_t size = 0; // as the file was examined
    time_t mtime = 0;
    zip_uint32_t mode = 0;
    qint64 position = 0; // bytes read from the file

    std::unique_ptr<ParallelDeflate> deflate;
    QByteArray ahead;       // the block read after the last one handed to deflate
    bool inputDone = false; // the last block is handed in
    QByteArray out;         // deflated bytes not yet given to libzip
    qsizetype outAt = 0;
    bool finished = false; // every byte given: crc and readSize hold
    quint32 crc = 0;
    qint64 readSize = 0;
    // Set by fail and copied out to libzip on ZIP_SOURCE_ERROR.
    zip_error_t error;

    FileState() { zip_error_init(&error); }
    ~FileState() {
        close();
        zip_error_fini(&error);
    }
    FileState(const FileState&) = delete;
    FileState& operator=(const FileState&) = delete;

    // Also runs at the start of every OPEN, so it must leave the state ready for a fresh read.
    void close() {
        deflate.reset(); // waits for the blocks in flight
        ahead.clear();
        out.clear();
        outAt = 0;
        if (file)
            std::fclose(file);
        file = nullptr;
    }
    // Records the libzip and system codes and returns -1, the failure value of every command.
    zip_int64_t fail(int zipError, int systemError) {
        zip_error_set(&error, zipError, systemError);
        return -1;
    }
    // Without a progress object nothing cancels. total is the stat size, so done can exceed it if
    // the file grew.
    bool report() { return !progress || progress->read(name, position, qint64(size)); }
};

// The next block of the file into block (empty at the end). -1 on failure, else 0.
zip_int64_t readBlock(FileState& s, QByteArray& block) {
    block.resize(ParallelDeflate::kBlockSize);
    // A short count without a stream error means end of file. A 10-byte file gives a 10-byte
    // block, and a further read gives an empty one.
    const size_t n = std::fread(block.data(), 1, size_t(block.size()), s.file);
    if (n < size_t(block.size()) && std::ferror(s.file))
        return s.fail(ZIP_ER_READ, errno);
    block.truncate(qsizetype(n));
    s.position += qint64(n);
    if (!s.report())
        return s.fail(ZIP_ER_CANCELLED, 0);
    return 0;
}

// Hands blocks to the deflate threads as long as they may take more.
zip_int64_t feedBlocks(FileState& s) {
    while (!s.inputDone && s.deflate->canPut()) {
        QByteArray block = std::move(s.ahead);
        // Reset explicitly so that after a short block ahead is empty and the block is marked
        // last.
        s.ahead = QByteArray();
        // A full block may be the last one: only the next read tells.
        if (block.size() == ParallelDeflate::kBlockSize && readBlock(s, s.ahead) < 0)
            return -1;
        const bool last = s.ahead.isEmpty();
        s.deflate->put(std::move(block), last);
        s.inputDone = last;
    }
    return 0;
}

// An OPEN after earlier reads starts over from the first byte with a new ParallelDeflate and
// cleared flags.
zip_int64_t openFile(FileState& s) {
    s.close();
    s.file = std::fopen(s.path.constData(), "rb");
    if (!s.file)
        return s.fail(ZIP_ER_OPEN, errno);
    s.position = 0;
    s.inputDone = false;
    s.finished = false;
    if (!s.report())
        return s.fail(ZIP_ER_CANCELLED, 0);
    s.deflate = std::make_unique<ParallelDeflate>(s.settings.level, s.settings.threads);
    return readBlock(s, s.ahead);
}

// Serves libzip from out. When out is used up, it feeds more input and takes the next deflated
// chunk. Once nothing is pending, it keeps the CRC and size, and every later READ returns 0 for
// end of data. A READ may return less than length: 5000 bytes left with length 65536 returns 5000.
zip_int64_t readDeflated(FileState& s, void* data, zip_uint64_t length) {
    while (s.outAt == s.out.size()) {
        if (s.finished)
            return 0;
        if (feedBlocks(s) < 0)
            return -1;
        if (!s.deflate->pending()) {
            s.finished = true;
            s.crc = s.deflate->crc();
            s.readSize = s.deflate->size();
            return 0;
        }
        s.out = s.deflate->takeNext();
        s.outAt = 0;
    }
    const qsizetype n =
        qsizetype(std::min<zip_uint64_t>(length, zip_uint64_t(s.out.size() - s.outAt)));
    std::memcpy(data, s.out.constData() + s.outAt, size_t(n));
    s.outAt += n;
    return zip_int64_t(n);
}

// Until reading finishes, no CRC is reported and size is the value from stat.
zip_int64_t statOf(FileState& s, void* data, zip_uint64_t length) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
    if (!st)
        return -1;
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
    st->comp_method = ZIP_CM_DEFLATE; // what reading gives
    st->size = s.size;
    st->mtime = s.mtime;
    if (s.finished) { // the size as read, should the file have changed meanwhile
        st->valid |= ZIP_STAT_CRC;
        st->crc = s.crc;
        st->size = zip_uint64_t(s.readSize);
    }
    return sizeof(zip_stat_t);
}

zip_int64_t attributes(FileState& s, void* data, zip_uint64_t length) {
    auto* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &s.error);
    if (!a)
        return -1;
    a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
    a->host_system = ZIP_OPSYS_UNIX;
    // The Unix mode goes in the upper 16 bits, so mode 0100644 becomes 0x81A40000.
    a->external_file_attributes = s.mode << 16;
    return 0;
}

// FREE deletes the state, so nothing may touch s after it. SUPPORTS announces a readable source
// with file attributes, and every other command fails with OPNOTSUPP.
zip_int64_t dispatch(FileState& s, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return openFile(s);
    case ZIP_SOURCE_READ:
        return readDeflated(s, data, length);
    case ZIP_SOURCE_CLOSE:
        s.close();
        return 0;
    case ZIP_SOURCE_STAT:
        return statOf(s, data, length);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        return attributes(s, data, length);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE:
        delete &s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
    default:
        return s.fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

// libzip calls in from C: no exception may pass.
zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    // bad_alloc becomes a memory error, and any other exception a zlib error.
    auto& s = *static_cast<FileState*>(state);
    try {
        return dispatch(s, data, length, command);
    } catch (const std::bad_alloc&) {
        return s.fail(ZIP_ER_MEMORY, 0);
    } catch (const std::exception&) {
        return s.fail(ZIP_ER_ZLIB, 0);
    }
}

} // namespace

zip_source_t* FileSource(zip_t* za, const QString& path, const QString& name,
                         const DeflateSettings& settings, ReadProgress* progress) {
    // The state stays in a unique_ptr until zip_source_function succeeds, so a throw from stat or
    // a failed creation frees it.
    auto state = std::make_unique<FileState>();
    state->path = QFile::encodeName(path);
    state->name = name;
    state->settings = settings;
    state->progress = progress;
    struct stat info;
    // Examined now so that size, mtime and mode are fixed before libzip asks. A missing file
    // throws here instead of failing later inside libzip.
    if (::stat(state->path.constData(), &info) != 0)
        throw ZipError(
            QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    state->size = zip_uint64_t(info.st_size);
    state->mtime = info.st_mtime;
    // Only the low 16 bits fit the external attributes.
    state->mode = zip_uint32_t(info.st_mode) & 0xFFFFu;
    zip_source_t* source = zip_source_function(za, callback, state.get());
    if (!source)
        throw ZipError(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(zip_strerror(za))));
    (void)state.release(); // the source owns it now and frees it with ZIP_SOURCE_FREE
    return source;
}

} // namespace ds::archive
