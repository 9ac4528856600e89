#pragma once
// The locks of a run, as files beside the program: one per job, held for the whole run, so that
// a job never runs twice at once; one per file a run derives from its database, so that two
// jobs whose databases derive the same files never work on them at once; and one for the
// protocol file, held while it is read, changed and written back.

#include "run/filelock.h"
#include "run/runcontext.h"

#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace ds {

// How long a run waits for another run to finish writing the protocol file.
inline constexpr std::chrono::seconds kProtocolLockWait{30};

// "Job_<name>.lock" in folder, made from the name's key (base/jobname.h), so that two names are
// one lock exactly when they are one job: the key's ASCII letters in upper case (the key holds
// no capital ASCII letter, so this merges nothing and a case-blind file system tells the names
// apart too), every other character but the blank percent-encoded in UTF-8 with capital hex
// digits ("Maß" gives "Job_MA%C3%9F.lock", "MASS" "Job_MASS.lock").
QString JobRunLockPath(const QString& folder, const QString& jobName);

// The job's run lock; nullopt while another run of the job holds it. Throws text::FileError.
std::optional<FileLock> LockJobRun(const QString& folder, const QString& jobName);

// Whether a run of these steps ("Art") works on the files derived from the database: the
// backup (3), the restore (4) and the replacement (7) write, read, rename or delete them.
bool StepsUseDerivedFiles(const QString& steps);

// "Datei_<hash>.lock" in folder for a file (base/derivednames.h FileIdentity): the hash of the
// file's identity, so that every spelling of one file takes one lock.
QString DerivedFileLockPath(const QString& folder, const QString& fileIdentity);

// The locks on the database file and the files the run derives from it (ctx after
// FillRunContext), all or none: when another run holds one of them, nothing is held and
// busyFile names that file as the job names it. Throws text::FileError.
struct DerivedFileLocks {
    std::vector<FileLock> held;
    QString busyFile;
    bool taken() const { return busyFile.isEmpty(); }
};
DerivedFileLocks LockDerivedFiles(const QString& folder, const RunContext& ctx);

QString ProtocolLockPath(const QString& protocolPath);

} // namespace ds
