#include "run/filelock.h"

#include "platform/text/textfile.h"

#include <QFile>
#include <QThread>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    return LockFileEx(HANDLE(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at) != 0;
}

void closeHandle(qintptr handle) {
    CloseHandle(HANDLE(handle)); // releases the lock
}

#else

constexpr qintptr kNoHandle = -1;

qintptr openLockFile(const QString& path) {
    // Not inherited by programs the run starts: they must not keep the lock after it ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        cannotOpen(path, QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

bool takeLock(qintptr handle) {
    int rc;
    do
        rc = ::flock(int(handle), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void closeHandle(qintptr handle) {
    ::close(int(handle)); // releases the lock
}

#endif

} // namespace

std::optional<FileLock> FileLock::tryLock(const QString& path) {
    const qintptr handle = openLockFile(path);
    if (takeLock(handle))
        return FileLock(handle);
    closeHandle(handle);
    return std::nullopt;
}

std::optional<FileLock> FileLock::lock(const QString& path, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + timeout;
    const qintptr handle = openLockFile(path);
    for (;;) {
        if (takeLock(handle))
            return FileLock(handle);
        if (Clock::now() >= end)
            break;
        QThread::msleep(20);
    }
    closeHandle(handle);
    return std::nullopt;
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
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
