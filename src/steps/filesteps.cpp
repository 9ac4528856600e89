#include "steps/filesteps.h"

#include "platform/firebird/databasefile.h"
#include "platform/firebird/fberror.h"
#include "platform/text/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ds {
namespace {

constexpr qint64 kCopyChunk = 1024 * 1024;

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

void logReason(RunContext& ctx, const QString& reason) {
    logText(ctx.onLog, QStringLiteral("--> Grund: ") + reason);
}

void logHeldByEngine(RunContext& ctx, const QString& source, const QString& target) {
    logRenameFailure(ctx, source, target);
    logReason(ctx, HeldByEngineText(source));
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
// second name of the live file (or, where the file system has no second names, a verified
// copy of it), then one rename puts the new file over the live name. The live name is never
// moved away, so a failure at any point leaves it in place.
bool replaceKeepingPrevious(RunContext& ctx) {
    const QString& live = ctx.databasePath;
    if (!DeleteFileLogged(ctx, ctx.oldDbFile))
        return false;
    const KeptFile kept = KeepUnderSecondName(live, ctx.oldDbFile);
    if (!kept.ok) {
        logRenameFailure(ctx, live, ctx.oldDbFile);
        logReason(ctx, kept.error);
        return false;
    }
    logRenamed(ctx, live, ctx.oldDbFile);
    logText(ctx.onLog,
            kept.copied
                ? QStringLiteral("--> Tatsächlich: Datei <%1> nach <%2> kopiert und verglichen "
                                 "(das Dateisystem kennt keine harten Links); <%1> bleibt, bis "
                                 "die neue Datei an ihre Stelle tritt")
                      .arg(live, ctx.oldDbFile)
                : QStringLiteral("--> Tatsächlich: <%2> ist ein zweiter Name (harter Link) der "
                                 "Datei <%1>; <%1> bleibt, bis die neue Datei an ihre Stelle "
                                 "tritt")
                      .arg(live, ctx.oldDbFile));
    if (::rename(QFile::encodeName(ctx.newDbFile).constData(),
                 QFile::encodeName(live).constData()) != 0) {
        const int error = errno;
        logRenameFailure(ctx, ctx.newDbFile, live);
        logReason(ctx, text::SystemErrorText(error));
        return false;
    }
    logRenamed(ctx, ctx.newDbFile, live);
    return true;
}

// Reads up to size bytes, fewer only at the end of the file; -1 on a read error.
qint64 readFully(QFile& file, char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(data + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Whether the two open files hold the same bytes from where they stand.
bool sameContent(QFile& a, QFile& b) {
    QByteArray mine(kCopyChunk, Qt::Uninitialized);
    QByteArray theirs(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = readFully(a, mine.data(), kCopyChunk);
        const qint64 m = readFully(b, theirs.data(), kCopyChunk);
        if (n != m || n < 0 || std::memcmp(mine.constData(), theirs.constData(), size_t(n)) != 0)
            return false;
        if (n == 0)
            return true;
    }
}

// Copies source to target through a temporary file (synced before it takes the name), then
// reads both back and compares them. Returns why it failed (German), leaving nothing at target.
QString copyVerified(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    try {
        text::AtomicFile out(target, text::AtomicFile::Links::Replace);
        out.open(in.permissions());
        QByteArray buffer(kCopyChunk, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0)
                return in.errorString();
            if (n == 0)
                break;
            out.write(buffer.constData(), n);
        }
        out.setModified(QFileInfo(source).lastModified());
        out.commit();
    } catch (const text::FileError& e) {
        return QString::fromUtf8(e.what());
    }
    QFile copy(target);
    const bool same = copy.open(QIODevice::ReadOnly) && in.seek(0) && sameContent(in, copy);
    copy.close();
    if (same)
        return {};
    QFile::remove(target);
    return QStringLiteral("die Kopie <%1> stimmt nicht mit dem Original überein").arg(target);
}

} // namespace

QString HeldByEngineText(const QString& path) {
    return QStringLiteral("<%1> ist noch von einem Datenbankserver (oder einem Programm mit "
                          "eigener Datenbank-Engine) geöffnet; Datenbank zuerst herunterfahren "
                          "und alle Verbindungen trennen")
        .arg(path);
}

KeptFile KeepUnderSecondName(const QString& file, const QString& secondName) {
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(secondName).constData()) == 0)
        return {true, false, {}};
    const int error = errno;
    if (error == EEXIST || error == ENOENT || error == EACCES)
        return {false, false, text::SystemErrorText(error)};
    // No second names on this file system (FAT, exFAT, some network shares): a copy, so that
    // the file itself never has to leave its name.
    const QString copyError = copyVerified(file, secondName);
    if (!copyError.isEmpty())
        return {false, true, copyError};
    return {true, true, {}};
}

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
        logHeldByEngine(ctx, ctx.databasePath, ctx.oldDbFile);
        return false;
    }
    if (fb::isHeldByEngine(ctx.newDbFile)) {
        logHeldByEngine(ctx, ctx.newDbFile, ctx.databasePath);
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
