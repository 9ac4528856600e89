#include "steps/filesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ds {
namespace {

bool isExistingFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

bool DeleteFileLogged(RunContext& ctx, const QString& path) {
    if (ctx.FAbort)
        return true;
    if (!isExistingFile(path))
        return true;
    if (QFile::remove(path)) {
        logText(ctx.FOnLog, QStringLiteral("Datei <%1> gelöscht").arg(path));
        return true;
    }
    logText(ctx.FOnLog, QStringLiteral("Datei <%1> kann nicht gelöscht werden").arg(path));
    return false;
}

bool RenameFileLogged(RunContext& ctx, const QString& source, const QString& target) {
    if (ctx.FAbort)
        return true;
    if (!isExistingFile(source))
        return true;
    if (!DeleteFileLogged(ctx, target))
        return false;
    // rename(2) within one file system; QFile::rename copies across file systems.
    if (QFile::rename(source, target)) {
        logText(ctx.FOnLog,
                QStringLiteral("Datei von <%1> in <%2> umbenannt ").arg(source, target));
        return true;
    }
    logText(ctx.FOnLog, QStringLiteral("Datei kann nicht von <%1> in <%2> umbenannt werden !!!")
                            .arg(source, target));
    return false;
}

bool ReplaceDatabaseFile(RunContext& ctx) {
    if (!ctx.FAbort && !isExistingFile(ctx.FNewDbFile)) {
        // Without a new file the live database would be renamed away and nothing put in
        // its place: refuse and touch nothing.
        logText(ctx.FOnLog,
                QStringLiteral("Neue Datenbankdatei <%1> nicht gefunden, nichts ersetzt")
                    .arg(ctx.FNewDbFile));
        return false;
    }
    if (!RenameFileLogged(ctx, ctx.FDatabasePath, ctx.FOldDbFile))
        return false;
    return RenameFileLogged(ctx, ctx.FNewDbFile, ctx.FDatabasePath);
}

} // namespace ds
