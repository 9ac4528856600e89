#pragma once
// A libzip source reading a file from disk and handing libzip its bytes already deflated
// (on several threads, see ParallelDeflate), reporting how far it has read, so that the add
// shows progress per file and can be cancelled in the middle of one. libzip takes the
// deflated bytes as they come (encrypting them where the entry has a password) and the CRC
// and size from the source once it has read to the end.

#include <QString>
#include <zip.h>

namespace ds::archive {

class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    // done of total bytes of the file stored as name have been read. False cancels.
    virtual bool read(const QString& name, qint64 done, qint64 total) = 0;
};

struct DeflateSettings {
    int level = 6;
    int threads = 0; // 0: one per processor core
};

// The source for the file at path, stored as name, deflated as settings say. Throws ZipError
// when the file cannot be examined; opening and reading happen later, while the archive is
// written.
zip_source_t* FileSource(zip_t* za, const QString& path, const QString& name,
                         const DeflateSettings& settings, ReadProgress* progress);

} // namespace ds::archive
