// Times the backup or restore step itself inside the process, with the status line a run shows:
//   database_bench backup|restore|backup+restore TCP|LOCAL <server> <database path>
// Prints the step's milliseconds. The program's start and end are not in the figure.
// backup+restore runs both steps as a run "3,4" does and prints the restore's time with the
// share of it that the check of the restored database took.
#include "platform/firebird/dbcredentials.h"
#include "run/runner.h"
#include "steps/database/databasesteps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 5)
        return 2;
    QLabel status;
    status.show();
    QStringList runLog;
    ds::RunContext ctx;
    QElapsedTimer timer;
    qint64 serviceDone = -1;
    qint64 checkDone = -1;
    ctx.onLog = [&](bool toLog, const QString& text) { // as the main window's ShowStatus
        status.setText(text);
        if (toLog)
            runLog << text;
        if (text == QLatin1String("Restore erfolgreich"))
            serviceDone = timer.elapsed();
        if (text.contains(QStringLiteral("Prüfung <")))
            checkDone = timer.elapsed();
        QCoreApplication::processEvents();
    };
    const QHash<QString, QString> job{
        {"Protocol", args.at(2)}, {"Servername", args.at(3)}, {"Datenpfad", args.at(4)}};
    ds::FillRunContext(ctx, [&](const QString& field) { return job.value(field); });
    ds::fb::IBBackup backup;
    ds::fb::IBRestore restore;
    backup.setCredentials(ds::DatabaseCredentials());
    restore.setCredentials(ds::DatabaseCredentials());
    if (args.at(1) == QLatin1String("backup+restore")) {
        if (!ds::BackupDatabase(ctx, backup)) {
            std::fprintf(stderr, "%s\n", qPrintable(runLog.join(u'\n')));
            return 1;
        }
        timer.start();
        const bool ok = ds::RestoreDatabase(ctx, restore);
        const qint64 total = timer.elapsed();
        const qint64 check = checkDone - serviceDone;
        std::printf("restore %s: %lld ms, of which the check %lld ms (%.1f %% of the restore "
                    "without it)%s\n",
                    qPrintable(args.at(2)), total, check,
                    100.0 * double(check) / double(total - check), ok ? "" : " (failed)");
        std::printf("%s\n", qPrintable(runLog.filter(QStringLiteral("Prüfung")).join(u'\n')));
        if (!ok)
            std::fprintf(stderr, "%s\n", qPrintable(runLog.join(u'\n')));
        return ok ? 0 : 1;
    }
    timer.start();
    const bool ok = args.at(1) == QLatin1String("backup") ? ds::BackupDatabase(ctx, backup)
                                                          : ds::RestoreDatabase(ctx, restore);
    std::printf("%s %s: %lld ms%s\n", qPrintable(args.at(1)), qPrintable(args.at(2)),
                timer.elapsed(), ok ? "" : " (failed)");
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(runLog.join(u'\n')));
    return ok ? 0 : 1;
}
