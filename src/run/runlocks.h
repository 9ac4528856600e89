#pragma once
// The locks of a run, as files beside the program: one per job, held for the whole run, so that
// a job never runs twice at once; and one for the protocol file, held while it is read,
// changed and written back.

#include "run/filelock.h"

#include <QString>
#include <chrono>
#include <optional>

namespace ds {

// How long a run waits for another run to finish writing the protocol file.
inline constexpr std::chrono::seconds kProtocolLockWait{30};

// "Job_<name>.lock" in folder: the name in upper case (the command line matches jobs without
// regard to case), characters that a file name cannot hold percent-encoded.
QString JobRunLockPath(const QString& folder, const QString& jobName);

// The job's run lock; nullopt while another run of the job holds it. Throws text::FileError.
std::optional<FileLock> LockJobRun(const QString& folder, const QString& jobName);

QString ProtocolLockPath(const QString& protocolPath);

} // namespace ds
