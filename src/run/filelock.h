#pragma once
// An exclusive lock on a lock file, held while the object lives. The operating system releases
// it when the process ends, however it ends: the lock of a killed run never blocks the next.
// The lock file itself stays; it holds nothing.

#include "platform/text/textfile.h"

#include <QString>
#include <chrono>
#include <optional>

namespace ds {

// A lock file that is not used: a symbolic link (it is never followed), not a regular file,
// a file of another user, or the file of a lock this process already holds under another
// name. what() says which, in German.
class LockFileRefused : public text::FileError {
public:
    using text::FileError::FileError;
};

class FileLock {
public:
    // Takes the lock at once; nullopt when another holder has it. Throws LockFileRefused for a
    // lock file that must not be used, text::FileError when it cannot be created or opened.
    static std::optional<FileLock> tryLock(const QString& path);
    // Waits at most timeout for the lock; nullopt when it stayed taken.
    static std::optional<FileLock> lock(const QString& path, std::chrono::milliseconds timeout);
    // Opens the lock file (creating it when missing) and checks it as tryLock does, without
    // taking the lock: a run tries the lock files it will need before it starts.
    static void check(const QString& path);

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
