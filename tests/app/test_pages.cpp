// The pages of the main window driven with the keyboard: the data-entry keys of the settings
// page, its combo boxes and pickers, the refusals of a post or a pick, Enter on the run page,
// the job check's database error, and what makes the window readable at any size.

#include "app/historymodel.h"
#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/messagedialog.h"
#include "platform/firebird/dbcredentials.h"
#include "platform/text/textfile.h"
#include "platform/widgets/filedialogs.h"
#include "platform/widgets/tdbediteh.h"
#include "report/designer/designdocument.h"
#include "report/designer/designerwindow.h"
#include "report/tpprint.h"
#include "script/scripttab.h"
#include "script/syntaxmemo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace ds;

namespace {

template <typename T> T* child(QWidget& w, const QString& name) {
    T* found = w.findChild<T*>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// Backup.ini's line of a job: Art, Protocol, Servername, Datenpfad, ... (the file's order).
QString jobLine(const QString& name, const QString& server) {
    QStringList fields(21);
    fields[2] = server;
    return QStringLiteral("JOB_%1=%2~").arg(name, fields.join(u'~'));
}

// The focus widget's name; a button inside an edit is "<edit>/button".
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("-");
    if (qobject_cast<QToolButton*>(w) && qobject_cast<QLineEdit*>(w->parentWidget()))
        return w->parentWidget()->objectName() + QStringLiteral("/button");
    if (w->objectName().isEmpty() && w->parentWidget())
        return w->parentWidget()->objectName(); // the line edit inside a combo box
    return w->objectName();
}

void key(const QString& token) {
    const QKeyCombination k = QKeySequence::fromString(token)[0];
    QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
}

// "@Name" puts the focus into that widget, "=text" replaces the focused edit's text, "+text"
// types at its end, "!yes" / "!no" answer the next question, anything else is a key.
void run(TDatensicherung& w, const QString& steps) {
    for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u'@')) {
            QWidget* target = child<QWidget>(w, step.mid(1));
            target->setFocus(Qt::MouseFocusReason);
            QVERIFY2(QApplication::focusWidget() == target ||
                         QApplication::focusWidget()->parentWidget() == target,
                     qPrintable(step));
        } else if (step.startsWith(u'=')) {
            key(QStringLiteral("End"));
            key(QStringLiteral("Shift+Home"));
            QTest::keyClicks(QApplication::focusWidget(), step.mid(1));
        } else if (step.startsWith(u'+')) {
            key(QStringLiteral("End"));
            QTest::keyClicks(QApplication::focusWidget(), step.mid(1));
        } else if (step == QLatin1String("!yes") || step == QLatin1String("!no")) {
            setNextDialogAnswer(step == QLatin1String("!yes") ? mrYes : mrNo);
        } else {
            key(step);
        }
    }
}

} // namespace

class TestPages : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Names of the jobs, the current one marked with "*".
    static QString jobs(TDatensicherung& w) {
        QStringList names;
        for (int r = 0; r < w.jobs().RecordCount(); ++r)
            names << (r == w.jobs().currentRow() ? QStringLiteral("*") : QString()) +
                         w.jobs().value(r, JobFieldIndex(QStringLiteral("Name")));
        return names.join(u',');
    }

    static QString state(TDatensicherung& w) {
        switch (w.jobs().state()) {
        case JobTable::State::Browse:
            return QStringLiteral("browse");
        case JobTable::State::Edit:
            return QStringLiteral("edit");
        case JobTable::State::Insert:
            return QStringLiteral("insert");
        }
        return {};
    }

    // The Servername of every job in Backup.ini.
    QString savedServers() const {
        QStringList servers;
        for (const QString& line : text::readLines(path("Backup.ini")).value_or(QStringList()))
            servers << line.section(u'=', 1).section(u'~', 2, 2);
        return servers.join(u',');
    }

    void writeJobs() {
        text::writeLines(path("Backup.ini"), {jobLine(QStringLiteral("A"), QStringLiteral("sa")),
                                              jobLine(QStringLiteral("B"), QStringLiteral("sb")),
                                              jobLine(QStringLiteral("C"), QStringLiteral("sc"))});
    }

    static void showActive(TDatensicherung& w) {
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

private slots:
    void initTestCase() { CreateBasisDef(path("datensicherung")); }
    void init() {
        QFile::remove(path("Backup.ini"));
        QFile::remove(path("BackUp.Pro"));
        takeShownDialogs();
    }
    void cleanupTestCase() { DestroyBasisDef(); }

    // At the design size every choice of every combo box of the settings page is whole. First of
    // the functions: after a window of an earlier function the layout of the next one has been
    // seen to squeeze the archive kind below its wish.
    void comboChoicesWholeAtDesignSize() {
        text::writeLines(path("Backup.ini"), {jobLine(QStringLiteral("A"), QStringLiteral("s"))});
        TDatensicherung w({});
        showActive(w);
        QCOMPARE(w.size(), QSize(583, 476));
        // Every choice of every combo box is whole beside its arrow (once the layout has taken
        // the combo boxes' wishes: it does so in a posted event).
        for (auto* combo : w.findChildren<QComboBox*>()) {
            if (!combo->isVisible())
                continue;
            const auto fieldWidth = [combo] {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.editable = combo->isEditable();
                return combo->style()
                    ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                     combo)
                    .width();
            };
            for (int i = 0; i < combo->count(); ++i) {
                const int wanted = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
                QTRY_VERIFY2(
                    fieldWidth() >= wanted,
                    qPrintable(combo->objectName() + QStringLiteral(" \"") + combo->itemText(i) +
                               QStringLiteral("\": %1 < %2").arg(fieldWidth()).arg(wanted)));
            }
        }
    }

    void dataEntryKeys_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("saved");
        auto row = [](const char* tag, const char* steps, const char* focus, const char* jobs,
                      const char* state, const char* saved = "sa,sb,sc") {
            QTest::newRow(tag) << steps << focus << jobs << state << saved;
        };
        row("Enter: next field", "@ED_Servername Return", "ED_Datenpfad", "A,*B,C", "browse");
        row("Enter passes over a picker button", "@ED_Datenpfad Return", "ED_UncPfad", "A,*B,C",
            "browse");
        row("Enter in a combo box", "@ED_Art Return", "ED_Servername", "A,*B,C", "browse");
        row("Tab reaches the picker button", "@ED_Datenpfad Tab", "ED_Datenpfad/button", "A,*B,C",
            "browse");
        row("Escape undoes the typing", "@ED_Servername +xx Escape", "ED_Servername", "A,*B,C",
            "edit");
        row("second Escape: first field", "@ED_Servername +xx Escape Escape", "ED_Protocol",
            "A,*B,C", "edit");
        row("Ctrl+Enter saves", "@ED_Servername =neu Ctrl+Return", "ED_Servername", "A,*B,C",
            "browse", "sa,neu,sc");
        row("Ctrl+PgDown: next job, saved first", "@ED_Servername =neu Ctrl+PgDown",
            "ED_Servername", "A,B,*C", "browse", "sa,neu,sc");
        row("Ctrl+PgUp: previous job", "@ED_Servername Ctrl+PgUp", "ED_Servername", "*A,B,C",
            "browse");
        row("Ctrl+Home: first job", "@ED_Kommentar Ctrl+Home", "ED_Kommentar", "*A,B,C", "browse");
        row("Ctrl+End: last job", "@ED_Kommentar Ctrl+End", "ED_Kommentar", "A,B,*C", "browse");
        row("Ctrl+PgDown in a combo box", "@ED_Art Ctrl+PgDown", "ED_Art", "A,B,*C", "browse");
        row("Ctrl+Home in a combo box", "@ED_Mandant Ctrl+Home", "ED_Mandant", "*A,B,C", "browse");
        row("Ctrl+Ins: new job", "@ED_Servername Ctrl+Ins", "ED_Servername", "A,*,B,C", "insert");
        row("Ctrl+Del asked, yes", "@ED_Servername !yes Ctrl+Del", "ED_Servername", "A,*C",
            "browse", "sa,sc");
        row("Ctrl+Del asked, no", "@ED_Servername !no Ctrl+Del", "ED_Servername", "A,*B,C",
            "browse");
        row("leaving the last field saves", "@ED_Servername =neu @ED_ErrorAn Tab", "BT_Test",
            "A,*B,C", "browse", "sa,neu,sc");
        row("Enter in the last field saves", "@ED_ErrorAn +x Return", "BT_Test", "A,*B,C",
            "browse");
        // The grid: Tab goes to the job's first field, the arrow keys move the rows.
        row("Tab from the grid: first field", "@GR_Job Tab", "ED_Protocol", "A,*B,C", "browse");
        row("Tab after typing a name", "@GR_Job F2 +X Tab", "ED_Protocol", "A,*BX,C", "edit");
        row("Tab and typing stay on the job", "@GR_Job F2 +X Tab =TCP", "ED_Protocol", "A,*BX,C",
            "edit");
        row("Shift+Tab after typing a name", "@GR_Job F2 +X Shift+Tab", "GR_Job", "A,*BX,C",
            "edit");
        row("Down in the grid: next job", "@GR_Job Down", "GR_Job", "A,B,*C", "browse");
    }

    void dataEntryKeys() {
        QFETCH(QString, steps);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        QVERIFY(w.jobs().setCurrentRow(1));
        run(w, steps);
        QTEST(focusName(), "focus");
        QTEST(jobs(w), "jobs");
        QTEST(state(w), "state");
        QTEST(savedServers(), "saved");
        if (steps.contains(QLatin1String("Escape")))
            QCOMPARE(child<QLineEdit>(w, "ED_Servername")->text(), QStringLiteral("sb"));
        if (steps.contains(QLatin1String("Ctrl+Del"))) {
            const auto shown = takeShownDialogs();
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().message, QStringLiteral("Datensatz löschen ?"));
        }
        QVERIFY(takeShownDialogs().isEmpty());
    }

    // Typing into a combo box changes the job's value, never the list of presets.
    void combosKeepTheirItems_data() {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("items");
        QTest::newRow("Art") << "ED_Art"
                             << "Art" << 13;
        QTest::newRow("Protokoll") << "ED_Protocol"
                                   << "Protocol" << 2;
    }

    void combosKeepTheirItems() {
        QFETCH(QString, combo);
        QFETCH(QString, field);
        QFETCH(int, items);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        run(w, QStringLiteral("@%1 =3,5 Return").arg(combo));
        QCOMPARE(child<QComboBox>(w, combo)->count(), items);
        QCOMPARE(w.jobs().FieldValue(field), QStringLiteral("3,5"));
        run(w, QStringLiteral("@%1 =4 Ctrl+Return").arg(combo));
        QCOMPARE(child<QComboBox>(w, combo)->count(), items);
        QCOMPARE(state(w), QStringLiteral("browse"));
        QCOMPARE(w.jobs().FieldValue(field), QStringLiteral("4"));
    }

    // Another job's name in other letter case would take over that job's line in Backup.ini.
    void caseOnlyDuplicateNameRefused() {
        text::writeLines(path("Backup.ini"),
                         {jobLine(QStringLiteral("Nacht"), QStringLiteral("s"))});
        TDatensicherung w({});
        showActive(w);
        run(w, QStringLiteral("@ED_Servername Ctrl+Ins"));
        w.jobs().SetFieldValue(QStringLiteral("Name"), QStringLiteral("NACHT"));
        run(w, QStringLiteral("=neu Ctrl+Return"));
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().message.contains(QLatin1String("\"Nacht\"")),
                 qPrintable(shown.first().message));
        QCOMPARE(state(w), QStringLiteral("insert"));
        QCOMPARE(*text::readLines(path("Backup.ini")),
                 QStringList{jobLine(QStringLiteral("Nacht"), QStringLiteral("s"))});
        // Another name goes through.
        w.jobs().SetFieldValue(QStringLiteral("Name"), QStringLiteral("Nacht2"));
        run(w, QStringLiteral("Ctrl+Return"));
        QCOMPARE(state(w), QStringLiteral("browse"));
        QCOMPARE(text::readLines(path("Backup.ini"))->size(), 2);
    }

    // The picker opens with Alt+Down or from its button reached with Tab; a path that does not
    // fit its field is refused, naming the field and its width.
    // The refusal names the field as the page shows it, its width and what to do.
    void pickedPathMustFit_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("caption"); // empty: the path is taken
        QTest::addColumn<int>("width");
        QTest::newRow("Alt+Down, fits") << "@ED_Zielpfad Alt+Down"
                                        << "Zielpfad" << 100 << "" << 100;
        QTest::newRow("Alt+Down, too long") << "@ED_Zielpfad Alt+Down"
                                            << "Zielpfad" << 101 << "Zip-Pfad" << 100;
        QTest::newRow("button by keyboard, fits") << "@ED_Zielpfad Tab Space"
                                                  << "Zielpfad" << 60 << "" << 100;
        QTest::newRow("button by keyboard, too long") << "@ED_Zielpfad Tab Space"
                                                      << "Zielpfad" << 150 << "Zip-Pfad" << 100;
        QTest::newRow("report, too long") << "@ED_FRFPfad Alt+Down"
                                          << "FRFPfad" << 51 << "Report" << 50;
        QTest::newRow("SQL export, too long") << "@ED_SQLExport Alt+Down"
                                              << "SQLExport" << 70 << "SQL-Export" << 50;
    }

    void pickedPathMustFit() {
        QFETCH(QString, steps);
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(QString, caption);
        QFETCH(int, width);
        const bool taken = caption.isEmpty();
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        const QString chosen =
            QStringLiteral("/srv/") + QString(length - 9, u'x') + QStringLiteral(".zip");
        QCOMPARE(chosen.size(), length);
        int asked = 0;
        widgets::setFileDialogAnswerer(
            [&](QWidget*,
                const widgets::FileDialogRequest&) -> std::optional<widgets::FileDialogAnswer> {
                ++asked;
                return widgets::FileDialogAnswer{chosen, 0};
            });
        run(w, steps);
        widgets::setFileDialogAnswerer({});
        QCOMPARE(asked, 1);
        QCOMPARE(w.jobs().FieldValue(field), taken ? chosen : QString());
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), taken ? 0 : 1);
        if (!taken) {
            QCOMPARE(shown.first().message,
                     QStringLiteral("Der gewählte Pfad passt nicht in das Feld \"%1\" (höchstens "
                                    "%2 Zeichen):\n%3\nBitte den Namen kürzen oder die Datei in "
                                    "einen Ordner mit kürzerem Pfad verschieben und dann erneut "
                                    "wählen.")
                         .arg(caption)
                         .arg(width)
                         .arg(chosen));
        }
    }

    // Outside dialogs Qt gives Enter to no default button: the run page presses it.
    void enterOnTheRunPageRuns_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("job field") << "RO_Name";
        QTest::newRow("run log") << "Memo1";
        QTest::newRow("run button") << "BT_Weiter";
    }

    void enterOnTheRunPageRuns() {
        QFETCH(QString, focus);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(1);
        int runs = 0;
        connect(child<QPushButton>(w, "BT_Weiter"), &QPushButton::clicked, this, [&] { ++runs; });
        run(w, QStringLiteral("@%1 Return").arg(focus));
        QCOMPARE(runs, 1);
        QVERIFY(w.runLog().lines().last().endsWith(QLatin1String(" Programm Abbruch")));
        // Enter on the settings page moves between fields and runs nothing.
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(0);
        run(w, QStringLiteral("@ED_Servername Return"));
        QCOMPARE(runs, 1);
    }

    // Enter runs the job as soon as the page is reached, however it was reached and wherever
    // the focus is then.
    void enterRightAfterReachingTheRunPage_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("mouse on the tab") << "mouse";
        QTest::newRow("Ctrl+Tab from a field") << "ctrl+tab";
        QTest::newRow("Alt+U") << "alt+u";
        QTest::newRow("focus on the tabs") << "tabbar";
    }

    void enterRightAfterReachingTheRunPage() {
        QFETCH(QString, how);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        auto* tabs = child<QTabWidget>(w, "PageControl");
        int runs = 0;
        connect(child<QPushButton>(w, "BT_Weiter"), &QPushButton::clicked, this, [&] { ++runs; });
        if (how == "mouse") {
            run(w, QStringLiteral("@ED_Servername"));
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                              tabs->tabBar()->tabRect(1).center());
        } else if (how == "ctrl+tab") {
            run(w, QStringLiteral("@ED_Servername Ctrl+Tab"));
        } else if (how == "alt+u") {
            run(w, QStringLiteral("@ED_Servername Alt+U"));
        } else {
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
        }
        QCOMPARE(tabs->currentIndex(), 1);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &w, Qt::Key_Return);
        QCOMPARE(runs, 1);
    }

    // Closing the window with a changed job asks to save, to discard or to stay; a job
    // without changes closes without a word.
    void closeWithAChangedJob_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("answer"); // 0: no question
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("Ja saves") << "@ED_Servername =neu" << int(mrYes) << true << "sa,neu,sc";
        QTest::newRow("Nein discards") << "@ED_Servername =neu" << int(mrNo) << true << "sa,sb,sc";
        QTest::newRow("Abbrechen stays")
            << "@ED_Servername =neu" << int(mrCancel) << false << "sa,sb,sc";
        QTest::newRow("typing not yet in its field")
            << "@ED_Kommentar +abc" << int(mrCancel) << false << "sa,sb,sc";
        QTest::newRow("no change") << "@ED_Servername" << 0 << true << "sa,sb,sc";
        QTest::newRow("changed back")
            << "@ED_Servername =neu =sb Return" << 0 << true << "sa,sb,sc";
    }

    void closeWithAChangedJob() {
        QFETCH(QString, steps);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        QVERIFY(w.jobs().setCurrentRow(1));
        run(w, steps);
        if (answer != 0)
            setNextDialogAnswer(answer);
        QCOMPARE(w.close(), closed);
        QCOMPARE(w.isVisible(), !closed);
        QTEST(savedServers(), "saved");
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), answer != 0 ? 1 : 0);
        if (answer != 0) {
            QCOMPARE(shown.first().caption, QStringLiteral("Datensicherung"));
            QCOMPARE(shown.first().message,
                     QStringLiteral("Der Job \"B\" wurde geändert. Änderungen speichern?"));
            QCOMPARE(shown.first().buttons, (QList<int>{mrYes, mrNo, mrCancel}));
        }
        if (!closed) {
            // Nothing typed is lost: the window stays as it was.
            QCOMPARE(state(w), QStringLiteral("edit"));
            QVERIFY(child<QLineEdit>(w, "ED_Servername")->text() == "neu" ||
                    child<QLineEdit>(w, "ED_Kommentar")->text() == "abc");
        }
    }

    // A report designer with changes: its question comes once; Abbrechen keeps both windows,
    // Nein closes both.
    void closeWithAChangedReport() {
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        child<QToolButton>(w, "BT_Designer")->click();
        QPointer<designer::DesignerWindow> report = w.findChild<designer::DesignerWindow*>();
        QVERIFY(report && report->isVisible());
        report->action(QStringLiteral("insertText"))->trigger();
        QVERIFY(report->document()->isModified());
        setNextDialogAnswer(mrCancel);
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(report && report->isVisible());
        auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message, QStringLiteral("Die Änderungen am Bericht speichern?"));
        setNextDialogAnswer(mrNo);
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(!report || !report->isVisible());
        QCOMPARE(takeShownDialogs().size(), 1);
    }

    // The picker buttons inside the edits show when they have the focus.
    void pickerButtonShowsItsFocus() {
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        run(w, QStringLiteral("@ED_Datenpfad Tab"));
        QCOMPARE(focusName(), QStringLiteral("ED_Datenpfad/button"));
        QWidget* button = QApplication::focusWidget();
        const QImage focused = button->grab().toImage();
        run(w, QStringLiteral("@ED_Servername"));
        QVERIFY(!button->hasFocus());
        QVERIFY(button->grab().toImage() != focused);
    }

    // The script page from the keyboard: F9 runs, F8 steps, Ctrl+F2 stops, wherever the focus
    // is on the page; Tab types a tab in the editor, Escape and Tab leave it for the buttons,
    // and the focus stays there when the user comes back to the page.
    void scriptPageFromTheKeyboard() {
        writeJobs();
        TDatensicherung w({});
        showActive(w);
        auto* tab = child<script::ScriptTab>(w, "TS_Pascal");
        auto* status = child<QLabel>(w, "LB_Status");
        QCOMPARE(child<QToolButton>(w, "BT_Run")->toolTip(), QStringLiteral("Ausführen (F9)"));
        QCOMPARE(child<QToolButton>(w, "BT_Step")->toolTip(), QStringLiteral("Einzelschritt (F8)"));
        QCOMPARE(child<QToolButton>(w, "BT_Stop")->toolTip(),
                 QStringLiteral("Skript anhalten (Esc, Strg+F2, Strg+Pause)"));
        run(w, QStringLiteral("Alt+P"));
        QCOMPARE(child<QTabWidget>(w, "PageControl")->currentWidget(), tab);
        tab->editor()->setText(QStringLiteral("begin\nend."));
        run(w, QStringLiteral("@SyntaxMemo F9"));
        QVERIFY2(status->text().startsWith(QStringLiteral("Ausführungszeit")),
                 qPrintable(status->text()));

        // Stepping waits in its own loop: the stop key comes while it waits.
        status->clear();
        tab->editor()->setText(
            QStringLiteral("var i: Integer;\nbegin\n  i := 1;\n  i := 2;\nend."));
        bool waited = false;
        QTimer::singleShot(100, &w, [&] {
            waited = tab->stepWaiting();
            key(QStringLiteral("Ctrl+F2"));
        });
        run(w, QStringLiteral("@SyntaxMemo F8"));
        QVERIFY(waited);
        QCOMPARE(status->text(), QStringLiteral("Abgebrochen"));

        // Tab is the editor's own; Escape, Tab leaves it.
        tab->editor()->setText(QString());
        run(w, QStringLiteral("@SyntaxMemo Tab"));
        QCOMPARE(focusName(), QStringLiteral("SyntaxMemo"));
        QCOMPARE(tab->editor()->text(), QStringLiteral("\t"));
        run(w, QStringLiteral("Escape Tab"));
        QCOMPARE(focusName(), QStringLiteral("BT_Open"));
        run(w, QStringLiteral("Tab Tab"));
        QCOMPARE(focusName(), QStringLiteral("BT_Run"));
        tab->editor()->setText(QStringLiteral("begin\nend."));
        run(w, QStringLiteral("F9"));
        QVERIFY2(status->text().startsWith(QStringLiteral("Ausführungszeit")),
                 qPrintable(status->text()));
        run(w, QStringLiteral("Alt+E Alt+P"));
        QCOMPARE(focusName(), QStringLiteral("BT_Run"));
        run(w, QStringLiteral("Shift+Tab Shift+Tab Shift+Tab"));
        QCOMPARE(focusName(), QStringLiteral("SyntaxMemo"));
    }

    // A database that does not open: the check says so in its own dialog.
    void jobCheckShowsTheDatabaseError() {
        QStringList fields(21);
        fields[1] = QStringLiteral("LOCAL");
        fields[3] = path("fehlt/keine.fdb");
        text::writeLines(path("Backup.ini"), {"JOB_T=" + fields.join(u'~') + "~"});
        TDatensicherung w({});
        TpPrint print(DatabaseCredentials());
        w.setPrint(&print);
        child<QPushButton>(w, "BT_Test")->click();
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().caption, QStringLiteral("BACKUP-TEST"));
        QVERIFY2(shown.first().message.contains(QLatin1String("keine.fdb")),
                 qPrintable(shown.first().message));
        // German first, the engine's text and code after it for the expert.
        const QStringList lines = shown.first().message.split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("Datenbank kann nicht geöffnet werden:"));
        QCOMPARE(lines.value(1), QStringLiteral("Die Datenbankdatei wurde nicht gefunden: "
                                                "Datenpfad (und Servername) im Job prüfen."));
        QVERIFY2(lines.value(2).startsWith(QLatin1String("Firebird-Fehler 335544344: I/O error")),
                 qPrintable(shown.first().message));
        QVERIFY(w.runLog().lines().isEmpty());
    }

    static double luminance(const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    }

    // The run page's job fields are read-only text of normal contrast, not greyed out.
    void runPageFieldsReadable() {
        writeJobs();
        TDatensicherung w({});
        const QStringList fields{"Name",      "Protocol", "Art",     "Servername",
                                 "Datenpfad", "UNCPfad",  "FRFPfad", "SQLExport",
                                 "Zielpfad",  "Include",  "EMailAn", "ErrorAn"};
        for (const QString& field : fields) {
            auto* e = child<QLineEdit>(w, QStringLiteral("RO_") + field);
            QVERIFY2(e->isEnabled() && e->isReadOnly(), qPrintable(field));
            const double text = luminance(e->palette().color(QPalette::Text));
            const double base = luminance(e->palette().color(QPalette::Base));
            const double contrast = (std::max(text, base) + 0.05) / (std::min(text, base) + 0.05);
            QVERIFY2(contrast >= 4.5, qPrintable(field + u' ' + QString::number(contrast)));
        }
        QCOMPARE(child<QLineEdit>(w, "RO_Servername")->text(), QStringLiteral("sa"));
    }

    // The design size is the smallest; a larger window widens the edits and the job names.
    void minimumSizeAndExtraRoom() {
        writeJobs();
        TDatensicherung w({});
        QCOMPARE(w.minimumSize(), QSize(583, 476));
        showActive(w);
        w.resize(300, 250);
        QTRY_COMPARE(w.size(), QSize(583, 476));
        auto* grid = child<QTableView>(w, "GR_Job");
        auto* edit = child<QLineEdit>(w, "ED_Servername");
        const int gridWidth = grid->width();
        const int editWidth = edit->width();
        QVERIFY(gridWidth >= 150);
        w.resize(1200, 900);
        QTRY_COMPARE(w.size(), QSize(1200, 900));
        QVERIFY2(grid->columnWidth(JobFieldIndex(QStringLiteral("Name"))) > 200,
                 qPrintable(QString::number(grid->width())));
        QVERIFY(edit->width() > editWidth + 300);
    }

    // At the design size nothing is cut or crowded: a label keeps its distance from its field,
    // a job name of the full 20 characters fits the grid, the file dialog's places are whole.
    void designSizeLeavesEverythingReadable() {
        // Many jobs, so that the grid needs its scroll bar.
        const QString longName = QStringLiteral("Wochensicherung_WAWI");
        QCOMPARE(longName.size(), 20);
        QStringList lines{jobLine(longName, QStringLiteral("s"))};
        for (int i = 1; i < 40; ++i)
            lines << jobLine(QStringLiteral("Job%1").arg(i), QStringLiteral("s"));
        text::writeLines(path("Backup.ini"), lines);
        TDatensicherung w({});
        showActive(w);
        QCOMPARE(w.size(), QSize(583, 476));
        auto* protocol = child<QWidget>(w, "ED_Protocol");
        QLabel* caption = nullptr;
        for (auto* label : w.findChildren<QLabel*>())
            if (label->text() == QLatin1String("Protokoll"))
                caption = label;
        QVERIFY(caption);
        const int gap = protocol->mapTo(&w, QPoint(0, 0)).x() -
                        caption->mapTo(&w, QPoint(caption->width(), 0)).x();
        QVERIFY2(gap >= 4, qPrintable(QString::number(gap)));
        const int textWidth = caption->fontMetrics().horizontalAdvance(caption->text());
        QVERIFY2(caption->contentsRect().width() >= textWidth,
                 qPrintable(QString::number(textWidth)));

        auto* grid = child<QTableView>(w, "GR_Job");
        // The text and the margins the item view draws on either side of it.
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid);
        const int needed = grid->fontMetrics().horizontalAdvance(longName) + 2 * (margin + 1);
        const int shown = grid->columnWidth(JobFieldIndex(QStringLiteral("Name")));
        QVERIFY2(shown >= needed, qPrintable(QStringLiteral("%1 < %2").arg(shown).arg(needed)));
        QVERIFY(grid->verticalScrollBar()->isVisible());

        const std::unique_ptr<QFileDialog> dialog =
            widgets::CreateQtFileDialog(&w, widgets::OpenDialog().request());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        QVERIFY(places);
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            const QModelIndex index = places->model()->index(row, 0);
            const QRect placeShown = places->visualRect(index);
            const QSize placeNeeded = places->sizeHintForIndex(index);
            QVERIFY2(
                placeShown.width() >= placeNeeded.width() || index.data().toString().isEmpty(),
                qPrintable(
                    index.data().toString() +
                    QStringLiteral(": %1 < %2").arg(placeShown.width()).arg(placeNeeded.width())));
        }
    }

    // Every row on screen is as high as its whole text, wrapped lines included.
    void historyRowsFitTheirText() {
        text::writeLines(path("Backup.ini"), {jobLine(QStringLiteral("A"), QString())});
        QStringList protocol;
        const QString longLine = QStringLiteral("Zeile mit viel Text ").repeated(30);
        for (int i = 0; i < 500; ++i) {
            QStringList lines;
            for (int l = 0; l < 9; ++l)
                lines << QStringLiteral("10:00:%1 Schritt %2").arg(i % 60).arg(l);
            lines << longLine;
            protocol << QStringLiteral("A_01.01.2004_10:%1:%2=")
                                .arg(i / 60, 2, 10, QChar(u'0'))
                                .arg(i % 60, 2, 10, QChar(u'0')) +
                            lines.join(u'~') + u'~';
        }
        text::writeLines(path("BackUp.Pro"), protocol);
        TDatensicherung w({});
        showActive(w);
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(2);
        auto* grid = child<QTableView>(w, "GR_Historie");
        QCOMPARE(w.history()->rowCount(), 500);
        const QFontMetrics metrics = grid->fontMetrics();
        const int width = grid->columnWidth(1);
        // Nine short lines and one that wraps at least twice.
        const int wrapped = metrics.horizontalAdvance(longLine) / width;
        QVERIFY(wrapped >= 2);
        QVERIFY2(grid->rowHeight(0) >= (9 + wrapped) * metrics.lineSpacing(),
                 qPrintable(QString::number(grid->rowHeight(0))));
        // Rows scrolled into view are fitted as well.
        grid->scrollTo(w.history()->index(400, 0));
        const int first = grid->rowAt(0);
        QVERIFY(first > 300);
        for (int row = first; row <= first + 1; ++row)
            QVERIFY2(grid->rowHeight(row) >= (9 + wrapped) * metrics.lineSpacing(),
                     qPrintable(QString::number(row)));
    }
};

QTEST_MAIN(TestPages)
#include "test_pages.moc"
