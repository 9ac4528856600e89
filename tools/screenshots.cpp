// Renders each page of the main window into a PNG, for the documentation and for checking the
// layout by eye: screenshots <folder with Backup.ini> <output folder>
// Run it under Xvfb (xvfb-run) to see the pages as a real X display draws them.

#include "app/tdatensicherung.h"
#include "base/basisdef.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3)
        return 2;
    ds::CreateBasisDef(args.at(1) + QStringLiteral("/datensicherung"));
    QApplication::setFont(QFont(QStringLiteral("Arial"), 9));
    {
        ds::TDatensicherung window({});
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QTest::qWait(200);
            window.grab().save(QStringLiteral("%1/page%2.png").arg(args.at(2)).arg(i + 1));
        }
    }
    ds::DestroyBasisDef();
    return 0;
}
