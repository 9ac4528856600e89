#pragma once
// The embedded engine's lock folder (FIREBIRD_LOCK) and the processes that hold a database
// file open.
//
// Firebird coordinates the engines that open one database through files in a lock folder,
// machine-wide /tmp/firebird by default (owned firebird:firebird 0770 once the server package
// is installed: a normal user cannot use it, and any process there can make every other wait).
// An engine in the server mode "Super" (the default) needs no coordination with others: it
// holds an exclusive flock on every database file it opens, so no second engine, whatever its
// lock folder, opens the file while it does. Such a process gets a lock folder of its own.
// An engine in a shared mode (Classic, SuperClassic) holds only a shared flock and relies on
// the common lock folder: it keeps the machine's one.

#include <QString>
#include <QStringList>

namespace ds::fb {

enum class LockFolderChoice {
    Automatic, // private when the engine locks its files exclusively, else the machine's
    Private,   // always private (tests)
};

// Sets FIREBIRD_LOCK for this process before the engine's first use; the first call decides,
// later calls do nothing. A private folder is made below the temporary folder, readable by
// this user only, and removed at exit; those left by processes that were killed are removed
// when found. Called by ensureCleanShutdown() before the first attach.
void chooseEngineLockFolder(LockFolderChoice choice = LockFolderChoice::Automatic);
// The folder chosen (empty before the choice) and whether it is this process's own.
QString engineLockFolder();
bool engineLockFolderIsPrivate();
// Removes the private folder now (after the engine's shutdown); for an exit that skips the
// handlers registered with atexit.
void removeEngineLockFolder();

// Throws Error with a German text when the machine's lock folder is in use and this user
// cannot use it, or another process holds its start-up lock for longer than maxSeconds.
// Does nothing with a private folder.
void checkEngineLockFolder(int maxSeconds = 30);
// The same check of a given shared lock folder.
void checkSharedLockFolder(const QString& folder, int maxSeconds);

// Other processes of this machine that hold the file open ("datensicherung (Prozess 4711)"),
// as far as this user may look at them.
QStringList processesHoldingFile(const QString& path);
// The German text for a database file that another engine holds ("isc_already_opened"),
// naming the holders found.
QString heldByOtherProcessText(const QString& path);
// True for the engine's refusal of a file another engine holds.
bool isAlreadyOpenedError(long gdsCode, const QString& text);

} // namespace ds::fb
