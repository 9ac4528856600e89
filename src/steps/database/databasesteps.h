#pragma once
// Steps 1 to 4 of a job: database offline and online, backup, restore. Each returns its success
// flag, logs through ctx.onLog and leaves its service component inactive on every path.

#include "platform/firebird/ibservices.h"
#include "run/runcontext.h"

#include <chrono>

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

// How long any exchange with the database server may go without an answer, from the job's
// "Serverwartezeit" in Datensicherung.conf: minutes, with a decimal point or comma allowed
// ("0,5"); "0" waits without end. Empty, or not a number of 0 or more: the default.
inline constexpr int kDefaultServerWaitMinutes = 60;
std::chrono::milliseconds ServerWaitLimit(const QString& setting);

// True when a shown output text ("BackUP " / "Restore " + the upper-cased line) carries the
// server's error marker " ERROR:".
bool IsServerErrorText(const QString& shownText);

// The wait after an offline or online request: slices of 100 ms, the event loop kept alive.
void WaitKeepingEventsAlive(int slices);

} // namespace ds
