// Renders each page of the main window into a PNG, for the documentation and for checking the
// layout by eye, and with them a file dialog and an edit's context menu as the program shows
// them (German): screenshots <folder with Backup.ini> <output folder>
// Run it under Xvfb (xvfb-run) to see the pages as a real X display draws them.

#include "app/germantexts.h"
#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "platform/widgets/filedialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <memory>

namespace {

// The screen's content where the widgets lie (window frames and menus included).
QPixmap screenArea(const QRect& area, QScreen* screen) {
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// The open dialog as the pickers show it, in the program's home.
void saveFileDialog(QWidget* parent, const QString& file) {
    ds::widgets::FileDialogRequest request = ds::widgets::OpenDialog().request();
    request.title = QStringLiteral("Datenbank wählen");
    const std::unique_ptr<QFileDialog> dialog = ds::widgets::CreateQtFileDialog(parent, request);
    dialog->resize(720, 420);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return;
    QTest::qWait(400);
    if (auto* list = dialog->findChild<QTreeView*>())
        list->header()->resizeSections(QHeaderView::ResizeToContents);
    QTest::qWait(100);
    screenArea(dialog->frameGeometry(), dialog->screen()).save(file);
}

void saveContextMenu(QMainWindow& window, const QString& file) {
    auto* edit = window.findChild<QLineEdit*>(QStringLiteral("ED_Servername"));
    if (!edit)
        edit = window.findChild<QLineEdit*>();
    edit->setFocus();
    edit->setText(QStringLiteral("dbserver"));
    edit->selectAll();
    const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    menu->popup(edit->mapToGlobal(QPoint(8, edit->height() / 2)));
    QTest::qWait(400);
    screenArea(window.frameGeometry().united(menu->geometry()), window.screen()).save(file);
    menu->close();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ds::UseProgramLocale();
    ds::InstallGermanTranslations(app);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3)
        return 2;
    const QString folder = args.at(1);
    const QString out = args.at(2);
    ds::CreateBasisDef(folder + QStringLiteral("/datensicherung"));
    QApplication::setFont(QFont(QStringLiteral("Arial"), 9));
    {
        ds::TDatensicherung window({});
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
        // At the design size (the window's smallest) and at a large size.
        const std::pair<QSize, QString> sizes[] = {{window.minimumSize(), QString()},
                                                   {QSize(1280, 900), QStringLiteral("-large")}};
        for (const auto& [size, suffix] : sizes) {
            window.resize(size);
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                QTest::qWait(200);
                window.grab().save(
                    QStringLiteral("%1/page%2%3.png").arg(out).arg(i + 1).arg(suffix));
            }
        }
        window.resize(window.minimumSize());
        pages->setCurrentIndex(0);
        QTest::qWait(200);
        saveContextMenu(window, out + QStringLiteral("/contextmenu.png"));
        saveFileDialog(&window, out + QStringLiteral("/filedialog.png"));
    }
    ds::DestroyBasisDef();
    return 0;
}
