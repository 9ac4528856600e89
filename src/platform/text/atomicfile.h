#pragma once
// A file replaced whole or not at all. The new content goes into a temporary file beside the
// target ("<name>.~ds.<process id>.<mark>.XXXXXX", stagename.h); only when every write, the
// sync to the disk and the close have succeeded is it renamed over the target. Any failure
// removes the temporary file and leaves the former target as it was, byte for byte, under the
// same inode.
//
// A writer holds a lock on its temporary file while it works; opening the same target again
// removes the temporary files of writers that were killed (their process has ended, no lock
// any more, the file is the user's own), and nothing else.

#include "platform/text/textfile.h"

#include <QDateTime>
#include <QFileDevice>
#include <QString>
#include <optional>

namespace ds::text {

class AtomicFile {
public:
    enum class Links {
        Follow, // a symbolic link at the target: the file it points to is replaced
        Replace // the link itself is replaced by the new file; nothing is written through it
    };

    explicit AtomicFile(QString target, Links links = Links::Follow);
    ~AtomicFile(); // discards unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. Without permissions the new file takes those of the file it
    // replaces, or the usual ones (0666 less the umask) for a new file. Throws FileError.
    void open(std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // Appends bytes; throws FileError (ENOSPC: "kein Platz auf dem Datenträger").
    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // Empties the temporary file to write it again.
    void restart();
    qint64 size() const { return m_size; }
    // The modification time the new file gets.
    void setModified(const QDateTime& time);
    // Syncs, closes and renames over the target, then syncs the folder. Throws FileError.
    void commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    QString target() const { return m_target; }
    QString temporaryPath() const { return m_temporary; }

private:
    [[noreturn]] void fail(int error);

    QString m_target;
    Links m_links;
    QString m_path; // the file replaced: the target, or where its links lead
    QString m_temporary;
    int m_fd = -1;
    qint64 m_size = 0;
};

// The temporary files of AtomicFile writers of target that no longer run (killed, crashed)
// are removed; files that only look like them stay. Called by AtomicFile::open; returns how
// many went.
int RemoveAbandonedTemporaries(const QString& target);

// The German reason for a system error number, e.g. "kein Platz auf dem Datenträger".
QString SystemErrorText(int error);

// Storage faults for tests, applied to every AtomicFile of the process: the temporary file
// cannot be created (openError), after freeBytes more bytes every write fails with ENOSPC (a
// full disk), the sync or the close fails with the given error. A negative freeBytes and zero
// errors: no faults.
struct WriteFaults {
    int openError = 0;
    qint64 freeBytes = -1;
    int syncError = 0;
    int closeError = 0;
};
void SetWriteFaults(const WriteFaults& faults);

} // namespace ds::text
