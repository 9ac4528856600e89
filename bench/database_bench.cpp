// Times the backup or restore step itself inside the process, with the status line a run shows:
//   database_bench backup|restore TCP|LOCAL <server> <database path>
// Prints the step's milliseconds. The program's start and end are not in the figure.
#include "run/runner.h"
#include "steps/database/databasesteps.h"
#include "steps/database/dbcredentials.h"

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
    ctx.FOnLog = [&](bool toLog, const QString& text) { // as the main window's ShowStatus
        status.setText(text);
        if (toLog)
            runLog << text;
        QCoreApplication::processEvents();
    };
    const QHash<QString, QString> job{{"Protocol", args.at(2)},
                                      {"Servername", args.at(3)},
                                      {"Datenpfad", args.at(4)}};
    ds::FillRunContext(ctx, [&](const QString& field) { return job.value(field); });
    ds::fb::IBBackup backup;
    ds::fb::IBRestore restore;
    backup.setCredentials(ds::DatabaseCredentials());
    restore.setCredentials(ds::DatabaseCredentials());
    QElapsedTimer timer;
    timer.start();
    const bool ok = args.at(1) == QLatin1String("backup") ? ds::BackupDatabase(ctx, backup)
                                                          : ds::RestoreDatabase(ctx, restore);
    std::printf("%s %s: %lld ms%s\n", qPrintable(args.at(1)), qPrintable(args.at(2)),
                timer.elapsed(), ok ? "" : " (failed)");
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(runLog.join(u'\n')));
    return ok ? 0 : 1;
}
