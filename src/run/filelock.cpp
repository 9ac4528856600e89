/*
 * Takes an exclusive, non-waiting lock on a lock file and gives the open handle to a FileLock,
 * which closes it (and with it the lock) when released, destroyed or moved over. Every take runs
 * openLockFile, which creates the file when missing and refuses unusable ones, then takeLock, then
 * remember; closeHandle undoes remember and the open. Outside Windows, a mutex-guarded,
 * process-wide map records device and inode per descriptor, so that a second name of a file
 * already held is refused.
 */
#include "run/filelock.h"

#include "platform/text/atomicfile.h"
#include "platform/text/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ds {
namespace {

[[noreturn]] void cannotOpen(const QString& path, const QString& why) {
    throw text::FileError(QStringLiteral("Sperrdatei \"%1\" kann nicht geöffnet werden: %2")
                              .arg(path, why)
                              .toStdString());
}

#ifdef Q_OS_WIN

constexpr qintptr kNoHandle = qintptr(-1);

qintptr openLockFile(const QString& path) {
    // OPEN_ALWAYS creates the file when it is missing. The share flags let other processes open it
    // too, so only the byte lock decides who holds it.
    const HANDLE h =
        CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        cannotOpen(path, QStringLiteral("Fehler %1").arg(GetLastError()));
    return qintptr(h);
}

bool takeLock(qintptr handle) {
    OVERLAPPED at = {};
    // Locks only the first byte. With fail-immediately, a lock held elsewhere returns false at
    // once instead of waiting.
    return LockFileEx(HANDLE(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at) != 0;
}

void closeHandle(qintptr handle) {
    CloseHandle(HANDLE(handle)); // releases the lock
}

void remember(qintptr, const QString&) {}

#else

constexpr qintptr kNoHandle = -1;

const QString kLink =
    QStringLiteral("sie ist eine symbolische Verknüpfung; bitte die Verknüpfung entfernen");
const QString kNotAFile = QStringLiteral("sie ist keine gewöhnliche Datei");

[[noreturn]] void refuse(const QString& path, const QString& why) {
    throw LockFileRefused(
        QStringLiteral("Sperrdatei \"%1\" wird nicht benutzt: %2").arg(path, why).toStdString());
}

QString userName(uid_t uid) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    // Falls back to the numeric uid when the user has no entry or the lookup fails.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString ofAnotherUser(uid_t owner) {
    return QStringLiteral("sie gehört dem Benutzer \"%1\", nicht \"%2\"; bitte die Datei "
                          "entfernen")
        .arg(userName(owner), userName(::geteuid()));
}

// The lock files this process holds open, by handle: two names of one file (links) would make
// a run wait for itself.
struct HeldFile {
    dev_t device;
    ino_t inode;
    QString path;
};
std::mutex g_heldMutex;
std::map<int, HeldFile> g_held;

// Throws LockFileRefused unless the open file is a regular file of this user and no lock of
// this process holds it under another name.
void checkOpened(int fd, const QString& path, const QString& absolute) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    if (!S_ISREG(st.st_mode))
        refuse(path, kNotAFile);
    if (st.st_uid != ::geteuid())
        refuse(path, ofAnotherUser(st.st_uid));
    const std::lock_guard guard(g_heldMutex);
    for (const auto& [handle, held] : g_held) {
        // Only a match under a different absolute path is refused.
        if (held.device == st.st_dev && held.inode == st.st_ino && held.path != absolute)
            refuse(path, QStringLiteral("sie ist dieselbe Datei wie die Sperrdatei \"%1\", die "
                                        "dieser Lauf schon hält")
                             .arg(held.path));
    }
}

qintptr openLockFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // Nothing but a regular file is opened: a device or a pipe is not even touched.
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            refuse(path, kLink);
        if (!S_ISREG(st.st_mode))
            refuse(path, kNotAFile);
    }
    // Not inherited by programs the run starts: they must not keep the lock after it ends. A
    // link put there meanwhile is not followed either.
    const int fd =
        ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            refuse(path, kLink);
        // A refused open of a file owned by another user gets the message naming both users; any
        // other failure gets the system's error text.
        if ((error == EACCES || error == EPERM) && ::lstat(native.constData(), &st) == 0 &&
            st.st_uid != ::geteuid())
            refuse(path, ofAnotherUser(st.st_uid));
        cannotOpen(path, text::SystemErrorText(error));
    }
    try {
        checkOpened(fd, path, QFileInfo(path).absoluteFilePath());
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

void remember(qintptr handle, const QString& path) {
    struct stat st;
    if (::fstat(int(handle), &st) != 0)
        return;
    const std::lock_guard guard(g_heldMutex);
    g_held[int(handle)] = {st.st_dev, st.st_ino, QFileInfo(path).absoluteFilePath()};
}

void forget(qintptr handle) {
    const std::lock_guard guard(g_heldMutex);
    g_held.erase(int(handle));
}

bool takeLock(qintptr handle) {
    int rc;
    do
        rc = ::flock(int(handle), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void closeHandle(qintptr handle) {
    // Forgotten before the close, because once closed the descriptor number can be reused by
    // another open, and a stale entry would then describe the wrong file.
    forget(handle);
    ::close(int(handle)); // releases the lock
}

#endif

} // namespace

std::optional<FileLock> FileLock::tryLock(const QString& path) {
    const qintptr handle = openLockFile(path);
    if (takeLock(handle)) {
        remember(handle, path);
        return FileLock(handle);
    }
    closeHandle(handle);
    return std::nullopt;
}

std::optional<FileLock> FileLock::lock(const QString& path, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // The deadline counts from before the open. With a timeout of zero, the lock is tried exactly
    // once.
    const auto end = Clock::now() + timeout;
    const qintptr handle = openLockFile(path);
    for (;;) {
        if (takeLock(handle)) {
            remember(handle, path);
            return FileLock(handle);
        }
        if (Clock::now() >= end)
            break;
        // Retries every 20 ms, reusing the same open handle for every try.
        QThread::msleep(20);
    }
    closeHandle(handle);
    return std::nullopt;
}

void FileLock::check(const QString& path) {
    // On Windows this only checks that the file can be opened; outside Windows, openLockFile's
    // type, owner and second-name checks apply as well.
    closeHandle(openLockFile(path));
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released before the other object's lock is taken over.
        release();
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() noexcept {
    if (m_handle != kNoHandle)
        closeHandle(std::exchange(m_handle, kNoHandle));
}

} // namespace ds
