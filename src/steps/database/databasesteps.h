#pragma once
// Steps 1 to 4 of a job: database offline and online, backup, restore. Each returns its success
// flag, logs through ctx.onLog and leaves its service component inactive on every path.

#include "platform/firebird/ibservices.h"
#include "run/runcontext.h"

namespace ds {

// Step 1 (start false: forced shutdown, wait 0) and step 2 (start true: online).
bool ServerStopStart(RunContext& ctx, fb::IBConfig& config, bool start);
// Step 3: the server writes ctx.backupFile from ctx.databasePath.
bool BackupDatabase(RunContext& ctx, fb::IBBackup& backup);
// Step 4: the server restores ctx.backupFile into ctx.newDbFile; then the backup file is
// checked (rows per table as the backup wrote them) and the backup file deleted. A backup
// file made from another database than the job's is refused before anything is touched
// (steps/database/backuporigin.h).
bool RestoreDatabase(RunContext& ctx, fb::IBRestore& restore);

// True when a shown output text ("BackUP " / "Restore " + the upper-cased line) carries the
// server's error marker " ERROR:".
bool IsServerErrorText(const QString& shownText);

// The wait after an offline or online request: slices of 100 ms, the event loop kept alive.
void WaitKeepingEventsAlive(int slices);

} // namespace ds
