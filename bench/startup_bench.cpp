// Start-up of the main window (offscreen) and the switch to "Historie", for the benchmark
// script: startup_bench <folder with Backup.ini and BackUp.Pro> [history]
// Prints the milliseconds it measured inside; hyperfine times the whole process.

#include "app/tdatensicherung.h"
#include "base/basisdef.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return 2;
    ds::CreateBasisDef(args.at(1) + QStringLiteral("/datensicherung"));
    QElapsedTimer timer;
    timer.start();
    {
        ds::TDatensicherung window({});
        window.show();
        QCoreApplication::processEvents();
        const qint64 shown = timer.elapsed();
        if (args.size() > 2 && args.at(2) == QLatin1String("history")) {
            timer.restart();
            window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(2);
            QCoreApplication::processEvents();
            std::printf("history %lld ms\n", timer.elapsed());
        } else {
            std::printf("startup %lld ms, %d jobs\n", shown, window.jobs().RecordCount());
        }
    }
    ds::DestroyBasisDef();
    return 0;
}
