#pragma once
// A libzip source reading a file from disk that reports how far it has read, so that
// the add shows progress per file and can be cancelled in the middle of one.

#include <QString>
#include <zip.h>

namespace ds::archive {

class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    // done of total bytes of the file stored as name have been read. False cancels.
    virtual bool read(const QString& name, qint64 done, qint64 total) = 0;
};

// The source for the file at path, stored as name. Throws ZipError when the file cannot
// be examined; opening and reading happen later, while the archive is written.
zip_source_t* FileSource(zip_t* za, const QString& path, const QString& name,
                         ReadProgress* progress);

} // namespace ds::archive
