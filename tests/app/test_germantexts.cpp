// German throughout: the locale the program formats with, and Qt's own texts in the dialogs
// and context menus once the German translations are installed.

#include "app/germantexts.h"
#include "base/datetimetext.h"
#include "platform/widgets/filedialogs.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

// Checks that the program locale keeps German forms, that Qt's own dialog and menu texts come out
// German once ds::InstallGermanTranslations has run, and that the program's file dialog lists
// dates and sizes in German even under the C locale.
class TestGermanTexts : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the system locale, the name ProgramLocale should choose, and its decimal
    // point. C and English fall back to de_DE, while de_AT and de_CH are kept, so only the Swiss
    // row expects "." as its decimal point.
    void programLocale_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("decimalPoint");
        QTest::newRow("C") << "C"
                           << "de_DE"
                           << ",";
        QTest::newRow("English") << "en_US"
                                 << "de_DE"
                                 << ",";
        QTest::newRow("German") << "de_DE"
                                << "de_DE"
                                << ",";
        QTest::newRow("Austrian keeps its own") << "de_AT"
                                                << "de_AT"
                                                << ",";
        QTest::newRow("Swiss keeps its own") << "de_CH"
                                             << "de_CH"
                                             << ".";
    }

    void programLocale() {
        QFETCH(QString, system);
        QFETCH(QString, expected);
        QFETCH(QString, decimalPoint);
        const QLocale locale = ds::ProgramLocale(QLocale(system));
        QCOMPARE(locale.name(), expected);
        // The date text is the same in every row, the Swiss one included: 5 March 2004, 22:10:05
        // becomes "05.03.2004 22:10:05", day first, zero-padded, with seconds.
        QCOMPARE(ds::DateTimeText(QDateTime(QDate(2004, 3, 5), QTime(22, 10, 5)), locale),
                 QStringLiteral("05.03.2004 22:10:05"));
        QCOMPARE(locale.decimalPoint(), decimalPoint);
    }

    void qtDialogsAndMenusSpeakGerman() {
        // The result names the translation catalogs that were loaded, and "qt" must be among them.
        // The failure message names the package that supplies them.
        const QStringList loaded = ds::InstallGermanTranslations(*qApp);
        QVERIFY2(loaded.contains("qt"), "Qt's German translations (qt6-translations-l10n)");

        QLineEdit edit;
        edit.setText("Text");
        // createStandardContextMenu hands the menu to the caller, so unique_ptr deletes it at the
        // end of the test.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        // Separators are skipped. An action text can carry its shortcut after a tab, as in
        // "&Rückgängig\tCtrl+Z", so only the part before the tab is compared.
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                items.append(action->text().section(u'\t', 0, 0));
        QVERIFY2(items.contains("&Rückgängig"), qPrintable(items.join(", ")));
        QVERIFY2(items.contains("Alles auswählen"), qPrintable(items.join(", ")));

        QFileDialog dialog(nullptr, "Öffnen");
        // With this option the dialog is Qt's own widget dialog, so its captions exist as QLabel
        // children that can be searched.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels.append(label->text());
        QVERIFY2(labels.contains("Suchen in:"), qPrintable(labels.join(", ")));

        QMessageBox box(QMessageBox::Question, "Frage", "Weiter?",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The expected "&Ja" keeps the mnemonic ampersand of the translated button text.
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    }

    // Qt's file list formats with the system's locale; the program's dialog shows the
    // program's dates and sizes even on a machine that has only C.UTF-8.
    void fileDialogDatesAndSizesInGerman() {
        // This test depends on running under the C locale; its point is that the list is German
        // even there.
        QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
        QLocale::setDefault(ds::ProgramLocale());
        QTemporaryDir dir;
        QFile file(dir.filePath("Firma.gdb"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1536 bytes are 1.5 KiB, which the list should show as "1,50 KiB" with a German decimal
        // comma.
        file.write(QByteArray(1536, 'x'));
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite)); // closing after writing would touch the time
        QVERIFY(file.setFileTime(QDateTime(QDate(2004, 3, 5), QTime(22, 10, 5)),
                                 QFileDevice::FileModificationTime));
        file.close();

        ds::widgets::FileDialogRequest request;
        request.directory = dir.path();
        request.nameFilters = {"Alle Dateien (*)"};
        const std::unique_ptr<QFileDialog> dialog =
            ds::widgets::CreateQtFileDialog(nullptr, request);
        auto* files = dialog->findChild<QFileSystemModel*>();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(files && view);
        // The cell of the file's row as the dialog's list shows it.
        auto shownText = [&](int column) {
            const QModelIndex source = files->index(file.fileName(), column);
            // The view may show the file system model through a proxy. Mapping the source index
            // gives the cell the user actually sees; without a proxy the source index is used as
            // it is.
            const auto* proxy = qobject_cast<const QAbstractProxyModel*>(view->model());
            return (proxy ? proxy->mapFromSource(source) : source).data().toString();
        };
        // The file system model fills in asynchronously, so QTRY_COMPARE retries until the row is
        // there. Column 3 holds the short German modification date and column 1 the size.
        QTRY_COMPARE(shownText(3), QStringLiteral("05.03.04 22:10"));
        QCOMPARE(shownText(1), QStringLiteral("1,50 KiB"));
    }
};

QTEST_MAIN(TestGermanTexts)
#include "test_germantexts.moc"
