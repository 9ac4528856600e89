#pragma once
// The names of the program's temporary files beside a target:
// "<target name>.~ds.<process id>.<mark>.<the writer's own part>". The mark (8 hex digits) is
// made from the target's name and the process id, so a name that only looks like one of ours
// (typed by a user, copied from another program, left by an older version) never counts as
// one. Such a file is removed as abandoned only when its name carries our mark, the process
// named in it has ended, and it is a regular file of the user who runs the program.

#include <QString>
#include <optional>

namespace ds::text {

// "<targetName>.~ds.<pid>.<mark>." for this process, or for pid (tests name files of
// processes that have ended).
QString StagePrefix(const QString& targetName);
QString StagePrefix(const QString& targetName, qint64 pid);

struct StageName {
    qint64 pid = 0;
    QString rest; // what follows the prefix
};
// The parts of fileName when it begins with a prefix of ours for targetName.
std::optional<StageName> ParseStageName(const QString& fileName, const QString& targetName);

// True while a process of that id exists (this process, and ids that cannot be checked, count
// as running).
bool ProcessRuns(qint64 pid);

// Removes the file at path when it is abandoned: the process pid has ended, the file is a
// regular file (a link at its name is not followed) that belongs to the effective user, and no
// writer holds a lock on it. True when it went.
bool RemoveIfAbandoned(const QString& path, qint64 pid);

} // namespace ds::text
