#include "steps/database/databasesteps.h"

#include "base/helpers.h"
#include "platform/firebird/databasefile.h"
#include "platform/firebird/enginelock.h"
#include "platform/firebird/errortexts.h"
#include "platform/firebird/fberror.h"
#include "steps/database/backuporigin.h"
#include "steps/database/restorecheck.h"
#include "steps/filesteps.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ds {
namespace {

const QString kErrorMarker = QStringLiteral(" ERROR:");

// An output line of the server that carries its error marker.
struct ServerErrorLine {
    QString text;
};

template <class Service> void prepareService(Service& service, const RunContext& ctx) {
    service.setProtocol(ctx.protocol);
    service.setServerName(ctx.serverName);
}

// Reads the running service's output to its end (or until the run is aborted); every line goes
// to the status line only (and, as the server wrote it, to readLine when given). Throws
// ServerErrorLine for a line with the error marker.
using LineReader = std::function<void(const QString&)>;
void followOutput(RunContext& ctx, fb::IBService& service, const QString& prefix,
                  const LineReader& readLine) {
    while (!service.eof() && !ctx.abort) {
        const QString line = service.getNextLine();
        if (readLine)
            readLine(line);
        const QString text = prefix + line.toUpper();
        showText(ctx.onLog, text);
        if (IsServerErrorText(text))
            throw ServerErrorLine{text};
    }
}

// The library's text; for a file that another engine holds, first who holds it (in German).
QString engineErrorText(const RunContext& ctx, const fb::Error& error, const QString& file) {
    if (ctx.protocol == fb::Local && fb::isAlreadyOpenedError(error.gdsCode(), error.text()))
        return fb::heldByOtherProcessText(file) + QLatin1Char('\n') + error.text();
    return fb::UserErrorText(error);
}

QString failureText(const QString& format, const QString& server, const QString& file,
                    const QString& error) {
    return format.arg(server, file, error);
}

// Runs a started service's output loop and reports the outcome. True when the output ended
// without an error; false (with the failure logged, unless aborted) otherwise.
template <class Service>
bool runService(RunContext& ctx, Service& service, const QString& prefix,
                const QString& failureFormat, const QString& failureFile,
                const LineReader& readLine = {}) {
    QString error;
    try {
        service.setActive(true);
        service.serviceStart();
        followOutput(ctx, service, prefix, readLine);
        service.setActive(false);
        return !ctx.abort;
    } catch (const fb::Error& e) {
        error = engineErrorText(ctx, e, failureFile);
    } catch (const ServerErrorLine& e) {
        error = e.text;
    }
    logText(ctx.onLog, failureText(failureFormat, ctx.serverName, failureFile, error));
    service.setActive(false);
    return false;
}

// A restore that failed (a full disk, a server error) can leave a cut database under the new
// file's name, which a later replacement or the user could take for a good one. What does not
// pass as a whole database goes; a whole one (an earlier restore's, when this one failed before
// it began) stays. A server that still holds the file (its restore broken off but not yet
// ended) may still write it: then the file stays, marked in the log as unusable.
void removeUnfinishedRestore(RunContext& ctx) {
    if (!QFileInfo(ctx.newDbFile).isFile())
        return;
    try {
        fb::checkDatabaseHeader(ctx.newDbFile);
        return;
    } catch (const fb::Error&) {
    }
    if (fb::isHeldByEngine(ctx.newDbFile)) {
        logText(ctx.onLog, QStringLiteral("--> Datenbankdatei <%1> des gescheiterten Restores ist "
                                          "unvollständig und noch vom Datenbankserver geöffnet: "
                                          "nicht verwenden")
                               .arg(ctx.newDbFile));
        return;
    }
    logText(ctx.onLog,
            QStringLiteral("--> Unvollständige Datenbankdatei <%1> des gescheiterten Restores "
                           "wird gelöscht")
                .arg(ctx.newDbFile));
    DeleteFileLogged(ctx, ctx.newDbFile);
}

// The embedded engine (LOCAL) writes the backup file in this process, with the process's
// umask: usually readable by everyone. A backup holds the whole database, so the file is made
// readable by its owner only before the engine writes into it: a file left by a run before is
// restricted (its bytes stay until the engine writes), a missing one is created empty. A link
// at its name is not followed. Over TCP the server writes the file with its own rights.
class OwnerOnlyBackupFile {
public:
    explicit OwnerOnlyBackupFile(QString path) : m_path(std::move(path)) {
        const QByteArray native = QFile::encodeName(m_path);
        int fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(native.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
            m_created = fd >= 0;
        }
        if (fd < 0)
            return; // the engine says why it cannot write there
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
    }
    // A backup that failed leaves no empty file made here.
    void backupFailed() {
        struct stat st;
        const QByteArray native = QFile::encodeName(m_path);
        if (m_created && ::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == 0)
            ::unlink(native.constData());
    }

private:
    QString m_path;
    bool m_created = false;
};

} // namespace

std::chrono::milliseconds ServerWaitLimit(const QString& setting) {
    const std::chrono::milliseconds fallback = std::chrono::minutes(kDefaultServerWaitMinutes);
    QString text = setting.trimmed();
    if (text.isEmpty())
        return fallback;
    text.replace(u',', u'.');
    bool ok = false;
    const double minutes = text.toDouble(&ok);
    if (!ok || !std::isfinite(minutes) || minutes < 0 || minutes > 7 * 24 * 60)
        return fallback;
    return std::chrono::milliseconds(qint64(std::llround(minutes * 60000.0)));
}

bool IsServerErrorText(const QString& shownText) {
    return shownText.contains(kErrorMarker);
}

void WaitKeepingEventsAlive(int slices) {
    for (int i = 0; i < slices; ++i) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}

bool ServerStopStart(RunContext& ctx, fb::IBConfig& config, bool start) {
    if (ctx.abort)
        return false;
    const QString where = ctx.serverName + QLatin1Char(':') + ctx.databasePath;
    logText(ctx.onLog, start ? QStringLiteral("Hochfahren \"%1\"").arg(where)
                             : QStringLiteral("Herunterfahren \"%1\"").arg(where));
    try {
        prepareService(config, ctx);
        config.setDatabaseName(ctx.databasePath);
        config.setActive(true);
        if (start)
            config.bringDatabaseOnline();
        else
            config.shutdownDatabase(0);
        // The server answers the request through the service's (empty) output: reading it to
        // the end is what tells a refused request from an accepted one.
        while (!config.eof())
            config.getNextLine();
        WaitKeepingEventsAlive(30);
        config.setActive(false);
        return true;
    } catch (const fb::Error& e) {
        const QString format =
            start
                ? QStringLiteral("-->Fehler beim Hochfahren \"%1:%2\"! \nSystemfehler: \"%3\"")
                : QStringLiteral("-->Fehler beim Herunterfahren \"%1:%2\"! \nSystemfehler: \"%3\"");
        logText(ctx.onLog, failureText(format, ctx.serverName, ctx.databasePath,
                                       engineErrorText(ctx, e, ctx.databasePath)));
        config.setActive(false);
        return false;
    }
}

bool BackupDatabase(RunContext& ctx, fb::IBBackup& backup) {
    if (ctx.abort)
        return false;
    logText(ctx.onLog, QStringLiteral("Start BackUp"));
    prepareService(backup, ctx);
    backup.setDatabaseName(ctx.databasePath);
    backup.setBackupFile({ctx.backupFile});
    ctx.lastFileName = FileNamePart(ctx.backupFile);
    ForgetBackupCounts();
    std::optional<OwnerOnlyBackupFile> ownerOnly;
    if (ctx.protocol == fb::Local)
        ownerOnly.emplace(ctx.backupFile);
    BackupCountReader counts;
    const bool ok = runService(
        ctx, backup, QStringLiteral("BackUP "),
        QStringLiteral("--> Fehler beim BackUp der Datenbank \"%1:%2\"!\nSystemfehler: \"%3\""),
        ctx.databasePath, [&counts](const QString& line) { counts.addLine(line); });
    if (!ok) {
        if (ownerOnly)
            ownerOnly->backupFailed();
        return false;
    }
    // What the backup wrote per table is what a restore of this file must give back.
    RememberBackupCounts(ctx.backupFile, counts.counts());
    logText(ctx.onLog, QStringLiteral("Backup erfolgreich"));
    return true;
}

bool RestoreDatabase(RunContext& ctx, fb::IBRestore& restore) {
    if (ctx.abort)
        return false;
    logText(ctx.onLog, QStringLiteral("Start Restore"));
    prepareService(restore, ctx);
    restore.setDatabaseName({ctx.newDbFile});
    restore.setBackupFile({ctx.backupFile});
    ctx.lastFileName = FileNamePart(ctx.newDbFile);
    if (!BackupIsOfThisDatabase(ctx))
        return false;
    RestoreExpectation expected(ctx, restore.credentials());
    const bool ok = runService(
        ctx, restore, QStringLiteral("Restore "),
        QStringLiteral("--> Fehler beim Restore der Datenbank \"%1:%2\"!\nSystemfehler: \"%3\""),
        ctx.newDbFile);
    if (!ok) {
        removeUnfinishedRestore(ctx);
        return false;
    }
    logText(ctx.onLog, QStringLiteral("Restore erfolgreich"));
    // The backup file is the way back until the restored database has proved itself.
    if (!ctx.abort && !CheckRestoredDatabase(ctx, restore.credentials(), expected)) {
        // A service that ended without an error over a cut backup can leave its database
        // still shut down: the check finds it, and it goes like any cut one.
        removeUnfinishedRestore(ctx);
        return false;
    }
    return DeleteFileLogged(ctx, ctx.backupFile);
}

} // namespace ds
