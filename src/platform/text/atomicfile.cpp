/*
 * Replaces a file whole. The caller runs AtomicFile::open, then any number of write, restart and
 * setModified calls, then commit, or discard, which the destructor also calls. open creates a
 * uniquely named temporary beside the resolved target, locks it and sets its permissions. commit
 * syncs it, closes it and renames it over the target. Any error goes through fail, which removes
 * the temporary before throwing FileError. g_faults holds process-wide injected faults that open,
 * write and commit check before or alongside the real system calls. RemoveAbandonedTemporaries,
 * run by each open, removes leftover temporaries of the same target.
 */
#include "platform/text/atomicfile.h"

#include "platform/text/stagename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ds::text {
namespace {

// Shared by all AtomicFile objects in the process; write decrements freeBytes as bytes are
// written.
WriteFaults g_faults;

constexpr int kRandomLength = 6; // the XXXXXX of mkostemp

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// The file a chain of symbolic links at path ends in (path itself when it is none).
QString followLinks(const QString& path) {
    // Follows up to 40 links; after that, the path reached at that point is returned as it stands.
    QString current = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return current;
}

mode_t modeOf(QFileDevice::Permissions p) {
    mode_t mode = 0;
    // The Owner and User flags both map to the owner bits.
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},  {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},   {QFileDevice::ReadUser, S_IRUSR},
        {QFileDevice::WriteUser, S_IWUSR},  {QFileDevice::ExeUser, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP},  {QFileDevice::WriteGroup, S_IWGRP},
        {QFileDevice::ExeGroup, S_IXGRP},   {QFileDevice::ReadOther, S_IROTH},
        {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto& [permission, bit] : bits)
        if (p.testFlag(permission))
            mode |= bit;
    return mode;
}

mode_t defaultMode() {
    // umask can only be read by setting it, so it is set to 0 and immediately restored. With umask
    // 022 this gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void syncFolder(const QString& folder) {
    // Syncing the folder makes the rename in it durable, not only the file's content.
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // best effort: the new file is in place already
    ::close(fd);
}

} // namespace

QString SystemErrorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("kein Platz auf dem Datenträger");
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EROFS:
        return QStringLiteral("der Datenträger ist schreibgeschützt");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Ordner nicht gefunden");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler des Datenträgers");
    case EFBIG:
        return QStringLiteral("Datei zu groß für den Datenträger");
    case ENAMETOOLONG:
        return QStringLiteral("Name zu lang");
    case EISDIR:
        return QStringLiteral("an dieser Stelle steht ein Ordner");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("zu viele offene Dateien");
    default:
        return QStringLiteral("Systemfehler %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

void SetWriteFaults(const WriteFaults& faults) {
    g_faults = faults;
}

int RemoveAbandonedTemporaries(const QString& target) {
    // The part after the stage prefix must be exactly the six characters mkostemp fills in. Other
    // files with a similar name are never removed.
    static const QRegularExpression random(QStringLiteral("^[A-Za-z0-9]{%1}$").arg(kRandomLength));
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    int removed = 0;
    // The glob pre-filters candidate names; ParseStageName then checks the full structure against
    // the target's name.
    const QStringList names = folder.entryList({info.fileName() + QStringLiteral(".~ds.*")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const std::optional<StageName> stage = ParseStageName(name, info.fileName());
        if (stage && random.match(stage->rest).hasMatch() &&
            RemoveIfAbandoned(folder.filePath(name), stage->pid))
            ++removed;
    }
    return removed;
}

// No file is touched until open.
AtomicFile::AtomicFile(QString target, Links links) : m_target(std::move(target)), m_links(links) {}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::fail(int error) {
    // Discarding first means no temporary is left behind by any throwing method.
    discard();
    throw FileError(QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2")
                        .arg(m_target, SystemErrorText(error))
                        .toStdString());
}

void AtomicFile::open(std::optional<QFileDevice::Permissions> permissions) {
    // A second open drops the temporary of the first.
    discard();
    m_path =
        m_links == Links::Follow ? followLinks(m_target) : QFileInfo(m_target).absoluteFilePath();
    const QString& path = m_path;
    RemoveAbandonedTemporaries(path);
    if (g_faults.openError)
        fail(g_faults.openError);
    const QFileInfo target(path);
    QByteArray name = nativePath(target.dir().filePath(StagePrefix(target.fileName())) +
                                 QString(kRandomLength, u'X'));
    // mkostemp replaces the X's inside name in place, which is why the buffer's data is passed and
    // then decoded into m_temporary.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    m_fd = fd;
    m_temporary = QFile::decodeName(name);
    m_size = 0;
    // Taken at once, so that nobody mistakes the file for one of a killed writer.
    ::flock(m_fd, LOCK_EX | LOCK_NB);

    // mkostemp creates the file with mode 0600, so the intended mode has to be set explicitly.
    // lstat only copies the mode from a regular file: a missing target or a link left by
    // Links::Replace gets the umask default.
    mode_t mode = defaultMode();
    struct stat old;
    if (permissions)
        mode = modeOf(*permissions);
    else if (::lstat(nativePath(path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;
    if (::fchmod(m_fd, mode) != 0)
        fail(errno);
}

void AtomicFile::write(const char* data, qint64 size) {
    if (m_fd < 0)
        fail(EBADF);
    while (size > 0) {
        qint64 chunk = size;
        // A freeBytes of 10 with 25 bytes to write: 10 are written, then the next pass fails with
        // ENOSPC.
        if (g_faults.freeBytes >= 0) {
            if (g_faults.freeBytes == 0)
                fail(ENOSPC);
            chunk = std::min(chunk, g_faults.freeBytes);
        }
        // write may store fewer bytes than asked, so the loop advances by n and retries the rest.
        const ssize_t n = ::write(m_fd, data, size_t(chunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            fail(ENOSPC);
        if (g_faults.freeBytes >= 0)
            g_faults.freeBytes -= n;
        data += n;
        size -= n;
        m_size += n;
    }
}

void AtomicFile::restart() {
    if (m_fd < 0)
        fail(EBADF);
    // Truncating alone would leave the offset at the old end, so the next write would leave a hole
    // of zeros.
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
        fail(errno);
    m_size = 0;
}

// Later writes update the modification time again, so this has to come after the last write.
void AtomicFile::setModified(const QDateTime& time) {
    if (m_fd < 0 || !time.isValid())
        return;
    // 1500 ms becomes 1 s and 500000000 ns. UTIME_OMIT leaves the access time unchanged.
    const qint64 ms = time.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long(ms % 1000) * 1000000L;
    ::futimens(m_fd, times);
}

void AtomicFile::commit() {
    if (m_fd < 0)
        fail(EBADF);
    if (g_faults.syncError)
        fail(g_faults.syncError);
    // The data reaches the disk before the rename, so the target never names a file with unwritten
    // content.
    if (::fsync(m_fd) != 0)
        fail(errno);
    const int fd = m_fd;
    // Cleared before close so that fail, through discard, does not close the descriptor a second
    // time.
    m_fd = -1;
    const int closed = ::close(fd);
    // A real close error wins over an injected one.
    const int closeError = closed != 0 ? errno : g_faults.closeError;
    if (closeError)
        fail(closeError);
    if (::rename(nativePath(m_temporary).constData(), nativePath(m_path).constData()) != 0)
        fail(errno);
    // Cleared so a later discard or the destructor has no temporary name left to unlink.
    m_temporary.clear();
    syncFolder(QFileInfo(m_path).absolutePath());
}

void AtomicFile::discard() {
    // Safe to call repeatedly; on an object that is not open it only resets the size.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(nativePath(m_temporary).constData());
        m_temporary.clear();
    }
    m_size = 0;
}

} // namespace ds::text
