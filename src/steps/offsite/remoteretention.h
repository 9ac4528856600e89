#pragma once
// Keeping the newest N of a job's stamped archives at a destination, by the rule of the local
// folder: only names the job's own stamp rule makes (with their checksum files), oldest first,
// never the set just copied, nothing when another job's rule makes the same names, never a
// file another job names as its fixed target.

#include "platform/remote/store.h"
#include "run/runcontext.h"
#include "steps/archive/retention.h"

namespace ds {

// keepText: the destination's own "Aufbewahren", else the job's. Returns false after a log
// line when a deletion failed.
bool KeepNewestAtDestination(RunContext& ctx, remote::Store& store, const RetentionJob& job,
                             const QString& keepText, const QString& copiedName,
                             const QList<OtherJob>& otherJobs);

// Removes what killed uploads of the job's archives left at the destination: temporary names
// of its stamp rule's files made by another process ("<name>.~ds.<pid>.<mark>.part"). Names
// the rule does not make stay. Returns how many went; a failure is logged and not fatal.
int RemoveStaleUploads(RunContext& ctx, remote::Store& store, const RetentionJob& job);

} // namespace ds
