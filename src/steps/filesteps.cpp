#include "steps/filesteps.h"

#include "platform/firebird/databasefile.h"
#include "platform/firebird/fberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace ds {
namespace {

bool isExistingFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

bool DeleteFileLogged(RunContext& ctx, const QString& path) {
    if (ctx.abort)
        return true;
    if (!isExistingFile(path))
        return true;
    if (QFile::remove(path)) {
        logText(ctx.onLog, QStringLiteral("Datei <%1> gelöscht").arg(path));
        return true;
    }
    logText(ctx.onLog, QStringLiteral("Datei <%1> kann nicht gelöscht werden").arg(path));
    return false;
}

bool RenameFileLogged(RunContext& ctx, const QString& source, const QString& target) {
    if (ctx.abort)
        return true;
    if (!isExistingFile(source))
        return true;
    if (!DeleteFileLogged(ctx, target))
        return false;
    // rename(2) within one file system; QFile::rename copies across file systems.
    if (QFile::rename(source, target)) {
        logText(ctx.onLog, QStringLiteral("Datei von <%1> in <%2> umbenannt ").arg(source, target));
        return true;
    }
    logText(ctx.onLog, QStringLiteral("Datei kann nicht von <%1> in <%2> umbenannt werden !!!")
                           .arg(source, target));
    return false;
}

namespace {

void logRenameFailure(RunContext& ctx, const QString& source, const QString& target) {
    logText(ctx.onLog, QStringLiteral("Datei kann nicht von <%1> in <%2> umbenannt werden !!!")
                           .arg(source, target));
}

void logRenamed(RunContext& ctx, const QString& source, const QString& target) {
    logText(ctx.onLog, QStringLiteral("Datei von <%1> in <%2> umbenannt ").arg(source, target));
}

// Writes the file's data and the folder's entries to the disk; false when the system refuses.
bool syncPath(const QString& path, bool folder) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Checks that the new file is a whole database before it goes live; logs why not.
bool newDatabaseIsComplete(RunContext& ctx) {
    try {
        fb::checkDatabaseHeader(ctx.newDbFile);
        fb::checkDatabaseOpens(ctx.newDbFile, fb::Credentials{QStringLiteral("SYSDBA"), {}});
        return true;
    } catch (const fb::Error& e) {
        logText(ctx.onLog,
                QStringLiteral("--> Neue Datenbankdatei <%1> ist keine vollständige Datenbank, "
                               "nichts ersetzt: %2")
                    .arg(ctx.newDbFile, e.text()));
        return false;
    }
}

// Keeps the live file as the previous generation and puts the new one in its place, so that
// the live name holds a whole database at every moment: the previous generation becomes a
// second name of the live file, then one rename puts the new file over the live name.
bool replaceKeepingPrevious(RunContext& ctx) {
    const QString& live = ctx.databasePath;
    const QByteArray liveName = QFile::encodeName(live);
    const QByteArray oldName = QFile::encodeName(ctx.oldDbFile);
    const QByteArray newName = QFile::encodeName(ctx.newDbFile);
    if (!DeleteFileLogged(ctx, ctx.oldDbFile))
        return false;
    if (::link(liveName.constData(), oldName.constData()) == 0) {
        logRenamed(ctx, live, ctx.oldDbFile);
        if (::rename(newName.constData(), liveName.constData()) != 0) {
            logRenameFailure(ctx, ctx.newDbFile, live);
            return false;
        }
        logRenamed(ctx, ctx.newDbFile, live);
        return true;
    }
    // A file system without a second name for a file: two renames, and the first one undone
    // when the second fails.
    if (::rename(liveName.constData(), oldName.constData()) != 0) {
        logRenameFailure(ctx, live, ctx.oldDbFile);
        return false;
    }
    logRenamed(ctx, live, ctx.oldDbFile);
    if (::rename(newName.constData(), liveName.constData()) != 0) {
        logRenameFailure(ctx, ctx.newDbFile, live);
        ::rename(oldName.constData(), liveName.constData());
        return false;
    }
    logRenamed(ctx, ctx.newDbFile, live);
    return true;
}

} // namespace

bool ReplaceDatabaseFile(RunContext& ctx) {
    if (ctx.abort)
        return true;
    if (!isExistingFile(ctx.newDbFile)) {
        // Without a new file the live database would be renamed away and nothing put in
        // its place: refuse and touch nothing.
        logText(ctx.onLog, QStringLiteral("Neue Datenbankdatei <%1> nicht gefunden, nichts ersetzt")
                               .arg(ctx.newDbFile));
        return false;
    }
    const bool liveExists = isExistingFile(ctx.databasePath);
    if (liveExists && fb::isHeldByEngine(ctx.databasePath)) {
        // The server still has the live database open: a client's next commit would land in
        // the file that is no longer live.
        logRenameFailure(ctx, ctx.databasePath, ctx.oldDbFile);
        return false;
    }
    if (fb::isHeldByEngine(ctx.newDbFile)) {
        logRenameFailure(ctx, ctx.newDbFile, ctx.databasePath);
        return false;
    }
    if (!newDatabaseIsComplete(ctx))
        return false;
    // The new file's data on disk before its name is.
    syncPath(ctx.newDbFile, false);
    bool ok;
    if (liveExists) {
        ok = replaceKeepingPrevious(ctx);
    } else {
        ok = RenameFileLogged(ctx, ctx.newDbFile, ctx.databasePath);
    }
    syncPath(QFileInfo(ctx.databasePath).absolutePath(), true);
    return ok;
}

} // namespace ds
