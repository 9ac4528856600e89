#include "archive/filesource.h"

#include "archive/ziperror.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace ds::archive {
namespace {

struct FileState {
    QByteArray path;
    QString name;
    ReadProgress* progress = nullptr;
    std::FILE* file = nullptr;
    zip_uint64_t size = 0;
    time_t mtime = 0;
    zip_uint32_t mode = 0;
    zip_int64_t position = 0;
    zip_error_t error;

    FileState() { zip_error_init(&error); }
    ~FileState() {
        close();
        zip_error_fini(&error);
    }
    void close() {
        if (file)
            std::fclose(file);
        file = nullptr;
    }
    zip_int64_t fail(int zipError, int systemError) {
        zip_error_set(&error, zipError, systemError);
        return -1;
    }
    bool report() { return !progress || progress->read(name, position, qint64(size)); }
};

zip_int64_t readFile(FileState& s, void* data, zip_uint64_t length) {
    const size_t n = std::fread(data, 1, size_t(length), s.file);
    if (n < length && std::ferror(s.file))
        return s.fail(ZIP_ER_READ, errno);
    s.position += zip_int64_t(n);
    if (!s.report())
        return s.fail(ZIP_ER_CANCELLED, 0);
    return zip_int64_t(n);
}

zip_int64_t seekFile(FileState& s, void* data, zip_uint64_t length) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &s.error);
    if (!args)
        return -1;
    zip_int64_t target = args->offset;
    if (args->whence == SEEK_CUR)
        target += s.position;
    else if (args->whence == SEEK_END)
        target += zip_int64_t(s.size);
    if (target < 0 || fseeko(s.file, off_t(target), SEEK_SET) != 0)
        return s.fail(ZIP_ER_SEEK, errno);
    s.position = target;
    return 0;
}

zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& s = *static_cast<FileState*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        s.close();
        s.file = std::fopen(s.path.constData(), "rb");
        if (!s.file)
            return s.fail(ZIP_ER_OPEN, errno);
        s.position = 0;
        if (!s.report())
            return s.fail(ZIP_ER_CANCELLED, 0);
        return 0;
    case ZIP_SOURCE_READ:
        return readFile(s, data, length);
    case ZIP_SOURCE_CLOSE:
        s.close();
        return 0;
    case ZIP_SOURCE_SEEK:
        return seekFile(s, data, length);
    case ZIP_SOURCE_TELL:
        return s.position;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = s.size;
        st->mtime = s.mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &s.error);
        if (!attributes)
            return -1;
        attributes->valid |=
            ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        attributes->host_system = ZIP_OPSYS_UNIX;
        attributes->external_file_attributes = s.mode << 16;
        return 0;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE:
        delete &s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE |
               ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_GET_FILE_ATTRIBUTES);
    default:
        return s.fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

} // namespace

zip_source_t* FileSource(zip_t* za, const QString& path, const QString& name,
                         ReadProgress* progress) {
    auto state = std::make_unique<FileState>();
    state->path = QFile::encodeName(path);
    state->name = name;
    state->progress = progress;
    struct stat info;
    if (::stat(state->path.constData(), &info) != 0)
        throw ZipError(
            QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    state->size = zip_uint64_t(info.st_size);
    state->mtime = info.st_mtime;
    state->mode = zip_uint32_t(info.st_mode) & 0xFFFFu;
    zip_source_t* source = zip_source_function(za, callback, state.get());
    if (!source)
        throw ZipError(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(zip_strerror(za))));
    (void)state.release(); // the source owns it now and frees it with ZIP_SOURCE_FREE
    return source;
}

} // namespace ds::archive
