#include "steps/database/databasesteps.h"

#include "base/helpers.h"
#include "platform/firebird/fberror.h"
#include "steps/database/restorecheck.h"
#include "steps/filesteps.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <functional>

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
        error = e.text();
    } catch (const ServerErrorLine& e) {
        error = e.text;
    }
    logText(ctx.onLog, failureText(failureFormat, ctx.serverName, failureFile, error));
    service.setActive(false);
    return false;
}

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
        logText(ctx.onLog, failureText(format, ctx.serverName, ctx.databasePath, e.text()));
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
    BackupCountReader counts;
    const bool ok = runService(
        ctx, backup, QStringLiteral("BackUP "),
        QStringLiteral("--> Fehler beim BackUp der Datenbank \"%1:%2\"!\nSystemfehler: \"%3\""),
        ctx.databasePath, [&counts](const QString& line) { counts.addLine(line); });
    if (!ok)
        return false;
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
    RestoreExpectation expected(ctx, restore.credentials());
    const bool ok = runService(
        ctx, restore, QStringLiteral("Restore "),
        QStringLiteral("--> Fehler beim Restore der Datenbank \"%1:%2\"!\nSystemfehler: \"%3\""),
        ctx.newDbFile);
    if (!ok)
        return false;
    logText(ctx.onLog, QStringLiteral("Restore erfolgreich"));
    // The backup file is the way back until the restored database has proved itself.
    if (!ctx.abort && !CheckRestoredDatabase(ctx, restore.credentials(), expected))
        return false;
    return DeleteFileLogged(ctx, ctx.backupFile);
}

} // namespace ds
