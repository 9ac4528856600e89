#pragma once
// Deleting and renaming files with log lines; step 7 puts the restored database in place.

#include "run/runcontext.h"

namespace ds {

// True when the file was deleted, did not exist, or the run is aborted (then nothing happens).
bool DeleteFileLogged(RunContext& ctx, const QString& path);
// Gives source the name target (deleting an old target first). True when done, when source
// does not exist, or when the run is aborted.
bool RenameFileLogged(RunContext& ctx, const QString& source, const QString& target);
// Step 7: the live database becomes the "_ALT" file, the "_NEU" file becomes the live one.
// Refuses, touching nothing, when a database engine still holds the live or the new file open
// or when the new file is not a whole database. The live name holds a whole database at every
// moment of the replacement.
bool ReplaceDatabaseFile(RunContext& ctx);

} // namespace ds
