#pragma once
// An exclusive lock on a lock file, held while the object lives. The operating system releases
// it when the process ends, however it ends: the lock of a killed run never blocks the next.
// The lock file itself stays; it holds nothing.

#include <QString>
#include <chrono>
#include <optional>

namespace ds {

class FileLock {
public:
    // Takes the lock at once; nullopt when another holder has it.
    // Throws text::FileError when the lock file cannot be created or opened.
    static std::optional<FileLock> tryLock(const QString& path);
    // Waits at most timeout for the lock; nullopt when it stayed taken.
    static std::optional<FileLock> lock(const QString& path, std::chrono::milliseconds timeout);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(qintptr handle) : m_handle(handle) {}
    void release() noexcept;

    qintptr m_handle = -1;
};

} // namespace ds
