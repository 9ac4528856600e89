#pragma once
// Deleting and renaming files with log lines; step 7 puts the restored database in place.

#include "run/runcontext.h"

namespace ds {

// True when the file was deleted, did not exist, or the run is aborted (then nothing happens).
bool DeleteFileLogged(RunContext& ctx, const QString& path);
// Gives source the name target (deleting an old target first). True when done, when source
// does not exist, or when the run is aborted.
bool RenameFileLogged(RunContext& ctx, const QString& source, const QString& target);
// Gives file a further name secondName: a hard link, or where the file system has none (FAT,
// exFAT, some network shares), a copy that is read back and compared. file itself keeps its
// name throughout. On failure error says why (German) and nothing is left at secondName.
struct KeptFile {
    bool ok = false;
    bool copied = false;
    QString error;
};
KeptFile KeepUnderSecondName(const QString& file, const QString& secondName);

// Why a file that an engine holds open is left alone (German, for the log).
QString HeldByEngineText(const QString& path);

// Step 7: the live database becomes the "_ALT" file, the "_NEU" file becomes the live one.
// Refuses, touching nothing, when a database engine still holds the live or the new file open
// or when the new file is not a whole database. The live name holds a whole database at every
// moment of the replacement: it is never renamed away, only replaced by the new file in one
// rename.
bool ReplaceDatabaseFile(RunContext& ctx);

} // namespace ds
