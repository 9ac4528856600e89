/*
 * Tests the Pascal script page of the main window: running scripts freely or step by step,
 * stopping them, evaluating expressions, reporting errors, saving and opening, and what scripts
 * can reach through the window's components. Each test builds a TDatensicherung, finds its widgets
 * by object name with child(), puts a script into the editor and clicks a toolbar button. The
 * click returns only once the script has ended, so results are checked right after it. Message
 * dialogs are answered in advance with setNextDialogAnswer and collected with takeShownDialogs;
 * file dialogs go through an answerer that tests install and remove. init writes three jobs to
 * Backup.ini before every test, so each test's scripts see the same jobs in the same order.
 */
#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/messagedialog.h"
#include "harness/fbtestenv.h"
#include "harness/widgets.h"
#include "platform/pascal/interpreter.h"
#include "platform/text/textfile.h"
#include "platform/widgets/filedialogs.h"
#include "script/hostadapters.h"
#include "script/scripttab.h"
#include "script/syntaxmemo.h"
#include "script/tauswerten.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using harness::child;
using namespace ds;
using ds::script::ScriptTab;

namespace {

// Walks every job and writes its number and name into the run log memo.
const QString kWalkJobs = QStringLiteral("var i: Integer;\r\n"                             // 1
                                         "begin\r\n"                                       // 2
                                         "  Memo1.Lines.Clear;\r\n"                        // 3
                                         "  TA_Job.First;\r\n"                             // 4
                                         "  for i := 1 to TA_Job.RecordCount do\r\n"       // 5
                                         "  begin\r\n"                                     // 6
                                         "    Memo1.Lines.Add(IntToStr(i) + ' ' +\r\n"     // 7
                                         "      TA_Job.FieldByName('Name').AsString);\r\n" // 8
                                         "    TA_Job.Next;\r\n"                            // 9
                                         "  end;\r\n"                                      // 10
                                         "end.\r\n");

// What a stepStopped signal reported (line and column), next to what the editor showed at that
// moment: its highlighted active line and its caret.
struct Stop {
    int line;
    int column;
    int activeLine;
    int caretLine;
    int caretColumn;
};

} // namespace

class TestScriptTab : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Files in the temporary folder. CreateBasisDef gets a name here, and the window reads the
    // jobs that init writes to Backup.ini in this folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The script page, the status label and the run log memo, each found by object name.
    static ScriptTab* tab(TDatensicherung& w) { return child<ScriptTab>(w, "TS_Pascal"); }
    static QString status(TDatensicherung& w) { return child<QLabel>(w, "LB_Status")->text(); }
    static QString memo(TDatensicherung& w) {
        return child<QPlainTextEdit>(w, "Memo1")->toPlainText();
    }
    // Replaces the editor's text and clicks BT_Run, or BT_Step to start stepping. Stepping tests
    // drive every further step from queued calls made while this click is still running.
    static void run(TDatensicherung& w, const QString& script, const char* button = "BT_Run") {
        tab(w)->editor()->setText(script);
        child<QToolButton>(w, button)->click();
    }
    // After a run that ended without error, the status line shows its run time in milliseconds.
    static bool isRunTime(const QString& text) {
        static const QRegularExpression re(QStringLiteral("^Ausführungszeit \\d+ ms$"));
        return re.match(text).hasMatch();
    }

private slots:
    void initTestCase() { CreateBasisDef(path("datensicherung")); }
    void init() {
        text::writeLines(path("Backup.ini"),
                         {"JOB_Nacht=~~~~~~~~~~~~~~~~~~~~~", "JOB_Mittag=~~~~~~~~~~~~~~~~~~~~~",
                          "JOB_Wöchentlich=~~~~~~~~~~~~~~~~~~~~~"});
        QFile::remove(path("BackUp.Pro"));
        // Drops dialog records an earlier test left behind, so each test counts only its own.
        takeShownDialogs();
    }
    void cleanupTestCase() {
        // Removes any file dialog answerer a test left installed before the basis definition is
        // destroyed.
        widgets::setFileDialogAnswerer({});
        DestroyBasisDef();
    }

    void layoutOfThePage() {
        TDatensicherung w({});
        QStringList buttons;
        for (auto* b : child<QWidget>(w, "Panel3")->findChildren<QToolButton*>())
            buttons << b->objectName();
        // Toolbar order on Panel3; every button also has a fixed size and an icon.
        QCOMPARE(buttons, (QStringList{"BT_Open", "BT_Save", "BT_Run", "BT_Step", "BT_Eval"}));
        for (auto* b : child<QWidget>(w, "Panel3")->findChildren<QToolButton*>()) {
            QCOMPARE(b->size(), QSize(30, 27));
            QVERIFY(!b->icon().isNull());
        }
        QCOMPARE(child<QWidget>(w, "Panel3")->height(), 41);
        QVERIFY(child<QLabel>(w, "LB_Programm")->text().isEmpty());
        // An empty editor holds one empty line, not none.
        QCOMPARE(tab(w)->editor()->lines(), QStringList{QString()});
        QVERIFY(status(w).isEmpty());
    }

    void scriptsSeeTheWindowAndItsComponents() {
        TDatensicherung w({});
        pascal::Interpreter interpreter;
        // Returns the names scripts can use, the window's own name first.
        const QStringList names = script::AddHostObjects(interpreter, &w, "Datensicherung");
        QCOMPARE(names.first(), QStringLiteral("Datensicherung"));
        for (const char* name : {"TA_Job", "TA_Historie", "IBBackup", "IBRestore", "IBConfig",
                                 "ServerProp", "PageControl", "Memo1", "Label5", "BT_Weiter",
                                 "ED_Servername", "SyntaxMemo", "fsScript1", "BT_Run", "LB_Status"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        // Every name must be a valid Pascal identifier, and no name may occur twice.
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        for (const QString& name : names)
            QVERIFY2(identifier.match(name).hasMatch(), qPrintable(name));
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    }

    void runWalksAllJobs() {
        TDatensicherung w({});
        run(w, kWalkJobs);
        // Jobs come in their Backup.ini order, and the memo holds one line per job.
        QCOMPARE(memo(w), QStringLiteral("1 Nacht\n2 Mittag\n3 Wöchentlich"));
        QVERIFY2(isRunTime(status(w)), qPrintable(status(w)));
        QVERIFY(!tab(w)->scriptRunning());
    }

    void stepStopsOnEveryStatement() {
        TDatensicherung w({});
        QList<Stop> stops;
        // Each stop is recorded. The next step is then queued rather than clicked here, so it runs
        // from the event loop the stopped script waits in, after this handler has returned.
        connect(tab(w), &ScriptTab::stepStopped, this, [&](int, int line, int column) {
            script::SyntaxMemo* e = tab(w)->editor();
            stops.append({line, column, e->activeLine(), e->caretLine(), e->caretColumn()});
            // While stopped, the tab reports that it is waiting for the next step.
            QVERIFY(tab(w)->stepWaiting());
            QMetaObject::invokeMethod(
                this, [&] { child<QToolButton>(w, "BT_Step")->click(); }, Qt::QueuedConnection);
        });
        run(w, kWalkJobs, "BT_Step");
        QList<int> lines;
        for (const Stop& s : stops) {
            lines << s.line;
            // activeLine counts from zero, while the signal and the caret count from one, so the
            // active line is one less.
            QCOMPARE(s.activeLine, s.line - 1);
            QCOMPARE(s.caretLine, s.line);
            QCOMPARE(s.caretColumn, s.column);
        }
        QCOMPARE(lines, (QList<int>{3, 4, 5, 7, 9, 7, 9, 7, 9}));
        // Columns count from one: two leading blanks put the first statement at column 3, and four
        // blanks before the Add give 5.
        QCOMPARE(stops.at(0).column, 3);
        QCOMPARE(stops.at(3).column, 5);
        QCOMPARE(memo(w), QStringLiteral("1 Nacht\n2 Mittag\n3 Wöchentlich"));
        QVERIFY2(isRunTime(status(w)), qPrintable(status(w)));
        // Once the run has ended, no line stays highlighted.
        QCOMPARE(tab(w)->editor()->activeLine(), -1);
    }

    void evaluatorShowsTheLoopVariableAtAStop() {
        TDatensicherung w({});
        int stopCount = 0;
        QStringList seen;
        // Runs inside the modal Evaluate dialog: types an expression, presses Return, and keeps
        // the result. The expression stays selected, ready to be typed over.
        auto evaluate = [&](const QString& expression) {
            auto* dialog = qobject_cast<script::TAuswerten*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Evaluate"));
            auto* edit = child<QLineEdit>(*dialog, "ExpressionE");
            edit->setText(expression);
            QTest::keyClick(edit, Qt::Key_Return);
            seen << child<QPlainTextEdit>(*dialog, "ResultM")->toPlainText();
            QCOMPARE(edit->selectedText(), expression);
        };
        connect(tab(w), &ScriptTab::stepStopped, this, [&](int, int line, int) {
            ++stopCount;
            QMetaObject::invokeMethod(
                this,
                [&, line] {
                    if (line == 7 && seen.isEmpty() && stopCount > 5) {
                        // Second round of the loop: i is 2, one name is written.
                        QMetaObject::invokeMethod(
                            this,
                            [&] {
                                // Worked results: i is 2; i * 10 plus the memo's single line is
                                // 21; the second job's name cut to three characters is "Mit"; "1
                                // +" fails with a message containing "erwartet".
                                evaluate("i");
                                evaluate("i * 10 + Memo1.Lines.Count");
                                evaluate("Copy(TA_Job.FieldByName('Name').AsString, 1, 3)");
                                evaluate("1 +");
                                // Escape closes the dialog, which ends the modal loop the BT_Eval
                                // click is waiting in.
                                auto* dialog = QApplication::activeModalWidget();
                                QTest::keyClick(child<QLineEdit>(*dialog, "ExpressionE"),
                                                Qt::Key_Escape);
                            },
                            Qt::QueuedConnection);
                        // The queued evaluations run only after this click has opened the modal
                        // dialog and entered its loop; the click returns once Escape has closed
                        // it.
                        child<QToolButton>(w, "BT_Eval")->click();
                        QVERIFY(!QApplication::activeModalWidget());
                    }
                    // Every stop moves on one step, including the one where the evaluator was
                    // used.
                    child<QToolButton>(w, "BT_Step")->click();
                },
                Qt::QueuedConnection);
        });
        run(w, kWalkJobs, "BT_Step");
        // Four results, one per evaluation, in the order typed.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(0), QStringLiteral("2"));
        QCOMPARE(seen.at(1), QStringLiteral("21"));
        QCOMPARE(seen.at(2), QStringLiteral("Mit"));
        QVERIFY2(seen.at(3).contains("erwartet"), qPrintable(seen.at(3)));
        // Evaluation errors stay in the dialog's result field and raise no message dialog.
        QVERIFY(takeShownDialogs().isEmpty());
    }

    // Before the first run the interpreter holds no objects; after one it holds the run's.
    void evaluatorOutsideARun_data() {
        // Rows state whether a run came first; results are compared by their beginning only.
        QTest::addColumn<bool>("afterRun");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("result");
        QTest::newRow("sum") << false << "1 + 2"
                             << "3";
        QTest::newRow("empty") << false << ""
                               << "Ausdruck erwartet";
        QTest::newRow("component before a run") << false << "Memo1.Lines.Count"
                                                << "Unbekannter Bezeichner 'Memo1'";
        QTest::newRow("component after a run") << true << "Memo1.Lines.Count"
                                               << "3";
        // After the run, the loop variable keeps its last value 3 (3 * 100 = 300), the memo holds
        // three lines, and the job table stands past its end.
        QTest::newRow("global after a run") << true << "i * 100"
                                            << "300";
        QTest::newRow("truth value") << true << "TA_Job.Eof"
                                     << "True";
    }
    void evaluatorOutsideARun() {
        QFETCH(bool, afterRun);
        QFETCH(QString, expression);
        QFETCH(QString, result);
        TDatensicherung w({});
        if (afterRun)
            run(w, kWalkJobs);
        // The evaluator works on the tab's interpreter directly, as a non-modal dialog, with no
        // script stopped.
        script::TAuswerten dialog(tab(w)->interpreter(), &w);
        dialog.show();
        auto* edit = child<QLineEdit>(dialog, "ExpressionE");
        edit->setText(expression);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY2(child<QPlainTextEdit>(dialog, "ResultM")->toPlainText().startsWith(result),
                 qPrintable(child<QPlainTextEdit>(dialog, "ResultM")->toPlainText()));
        QTest::keyClick(edit, Qt::Key_Return); // evaluated again: the same
        QVERIFY(child<QPlainTextEdit>(dialog, "ResultM")->toPlainText().startsWith(result));
        QTest::keyClick(edit, Qt::Key_Escape);
        // Escape hides the dialog.
        QVERIFY(!dialog.isVisible());
    }

    void evaluatorSeesParametersAtAStopInARoutine() {
        TDatensicherung w({});
        QStringList seen;
        connect(tab(w), &ScriptTab::stepStopped, this, [&](int, int line, int) {
            if (line == 4 && seen.isEmpty()) {
                // Shown and used inside the stop handler while the script waits; the step is
                // queued only afterwards.
                script::TAuswerten dialog(tab(w)->interpreter(), &w);
                dialog.show();
                auto* edit = child<QLineEdit>(dialog, "ExpressionE");
                for (const char* e : {"Name", "Zaehler", "Name + IntToStr(Zaehler * 2)"}) {
                    edit->setText(e);
                    QTest::keyClick(edit, Qt::Key_Return);
                    seen << child<QPlainTextEdit>(dialog, "ResultM")->toPlainText();
                }
            }
            QMetaObject::invokeMethod(
                this, [&] { child<QToolButton>(w, "BT_Step")->click(); }, Qt::QueuedConnection);
        });
        run(w,
            "var Zaehler: Integer;\r\n"
            "procedure Zeige(const Name: String);\r\n"
            "begin\r\n"
            "  Memo1.Lines.Add(Name);\r\n"
            "end;\r\n"
            "begin\r\n"
            "  Zaehler := 5;\r\n"
            "  Zeige('Nacht');\r\n"
            "end.",
            "BT_Step");
        // The procedure's Add still ran after the evaluations, so the memo holds its one line.
        QCOMPARE(seen, (QStringList{"Nacht", "5", "Nacht10"}));
        QCOMPARE(memo(w), QStringLiteral("Nacht"));
    }

    void aScriptThatClosesTheWindowEndsThere() {
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Datensicherung.Close ends the script there: the Add after it never runs, and no dialog
        // appears.
        run(w, "begin\r\n  Datensicherung.Close;\r\n  Memo1.Lines.Add('danach');\r\nend.");
        QVERIFY(!w.isVisible());
        QVERIFY(memo(w).isEmpty());
        QVERIFY(!tab(w)->scriptRunning());
        QVERIFY(takeShownDialogs().isEmpty());
    }

    void runAtAStopRunsToTheEnd() {
        TDatensicherung w({});
        int stops = 0;
        connect(tab(w), &ScriptTab::stepStopped, this, [&] {
            ++stops;
            // The first stop steps on. The second clicks Run, which continues to the end without
            // stopping again.
            const char* button = stops == 2 ? "BT_Run" : "BT_Step";
            QMetaObject::invokeMethod(
                this, [&, button] { child<QToolButton>(w, button)->click(); },
                Qt::QueuedConnection);
        });
        run(w, kWalkJobs, "BT_Step");
        QCOMPARE(stops, 2);
        QCOMPARE(memo(w), QStringLiteral("1 Nacht\n2 Mittag\n3 Wöchentlich"));
        QVERIFY2(isRunTime(status(w)), qPrintable(status(w)));
    }

    void closingTheWindowEndsAWaitingScript() {
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        int stops = 0;
        connect(tab(w), &ScriptTab::stepStopped, this, [&] {
            ++stops;
            // Closing is queued, so it happens while the script waits at its first stop.
            QMetaObject::invokeMethod(
                this, [&] { w.close(); }, Qt::QueuedConnection);
        });
        setNextDialogAnswer(mrYes); // stop the script
        setNextDialogAnswer(mrNo);  // do not save the text
        run(w, "begin\r\n  Memo1.Lines.Add('eins');\r\n  Memo1.Lines.Add('zwei');\r\nend.",
            "BT_Step");
        // Closing ended the wait: there was only one stop, the waiting and running flags are
        // cleared, and neither Add ran.
        QCOMPARE(stops, 1);
        QVERIFY(!tab(w)->scriptRunning());
        QVERIFY(!tab(w)->stepWaiting());
        QVERIFY(!w.isVisible());
        QVERIFY(memo(w).isEmpty()); // nothing after the stop ran
        // The two answered dialogs: the stop question and the save question.
        QCOMPARE(takeShownDialogs().size(), 2);
        QVERIFY(status(w) != QStringLiteral("Fehler im Programm"));
    }

    // Closing the window while a script runs freely asks whether to stop it; "Nein" lets it run
    // on (and the window stays), "Ja" ends it and then offers the changed text for saving.
    void closingTheWindowWhileAScriptRunsAsks_data() {
        QTest::addColumn<int>("stopAnswer");
        QTest::newRow("Ja: stopped, closed") << int(mrYes);
        QTest::newRow("Nein: runs on, open") << int(mrNo);
    }
    void closingTheWindowWhileAScriptRunsAsks() {
        QFETCH(int, stopAnswer);
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bool closeReturned = false;
        // Fires 200 ms into the free run, which shows that events reach the window during the
        // endless loop. The answers are queued before close() asks.
        QTimer::singleShot(200, &w, [&] {
            setNextDialogAnswer(stopAnswer);
            if (stopAnswer == mrYes)
                setNextDialogAnswer(mrNo); // do not save the text
            w.close();
            // Set only after close() has come back to this timer while the script was still
            // running.
            closeReturned = true;
            // Still running after "Nein": the Stopp button ends it.
            QTimer::singleShot(200, &w, [&] { child<QToolButton>(w, "BT_Stop")->click(); });
        });
        // An endless loop, ended only by stopping it.
        run(w, "var n: Integer;\r\nbegin\r\n  while True do\r\n    Inc(n);\r\nend.");
        QVERIFY(closeReturned);
        QVERIFY(!tab(w)->scriptRunning());
        const QList<DialogRequest> shown = takeShownDialogs();
        QVERIFY(!shown.isEmpty());
        // The first dialog asks whether to stop the running script.
        QCOMPARE(shown.at(0).kind, DialogRequest::Kind::Confirmation);
        QCOMPARE(shown.at(0).message,
                 QStringLiteral("Das Skript läuft noch. Soll es abgebrochen werden?"));
        if (stopAnswer == mrYes) {
            QVERIFY(!w.isVisible());
            QCOMPARE(shown.size(), 2);
            QCOMPARE(shown.at(1).message,
                     QStringLiteral("Das Skript wurde geändert. Änderungen speichern?"));
            // The save question offers Ja, Nein and Abbrechen.
            QCOMPARE(shown.at(1).buttons, (QList<int>{mrYes, mrNo, mrCancel}));
        } else {
            QVERIFY(w.isVisible());
            QCOMPARE(shown.size(), 1);
            // After "Nein" the run went on until the second timer's Stop click, hence
            // "Abgebrochen".
            QCOMPARE(status(w), QStringLiteral("Abgebrochen"));
        }
    }

    // A changed text is offered for saving when the window closes: "Ja" saves (a cancelled
    // save dialog keeps the window open), "Nein" closes without saving, "Abbrechen" stays.
    void closingTheWindowOffersTheChangedText_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("file"); // the save dialog's answer, empty: cancelled
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Ja") << int(mrYes) << "geaendert.pas" << true << true;
        QTest::newRow("Ja, dialog cancelled") << int(mrYes) << "" << false << false;
        QTest::newRow("Nein") << int(mrNo) << "geaendert.pas" << true << false;
        QTest::newRow("Abbrechen") << int(mrCancel) << "geaendert.pas" << false << false;
    }
    void closingTheWindowOffersTheChangedText() {
        QFETCH(int, answer);
        QFETCH(QString, file);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        // An empty file name makes the answerer return an empty path, which counts as a cancelled
        // save dialog.
        const QString target = file.isEmpty() ? QString() : path(file);
        // Deletes a file an earlier row may have saved, so the saved check reflects only this row.
        QFile::remove(target);
        widgets::setFileDialogAnswerer(
            [&](QWidget*,
                const widgets::FileDialogRequest&) -> std::optional<widgets::FileDialogAnswer> {
                return widgets::FileDialogAnswer{target, 0};
            });
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Unchanged: no question.
        w.close();
        QVERIFY(!w.isVisible());
        QVERIFY(takeShownDialogs().isEmpty());
        w.show();
        // Setting lines counts as a change, so this close asks.
        tab(w)->editor()->setLines({"begin", "end."});
        setNextDialogAnswer(answer);
        w.close();
        QCOMPARE(!w.isVisible(), closed);
        const QList<DialogRequest> shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).message,
                 QStringLiteral("Das Skript wurde geändert. Änderungen speichern?"));
        // A cancelled save dialog leaves no target, so nothing can have been saved.
        QCOMPARE(!target.isEmpty() && QFile::exists(target), saved);
        if (saved)
            QCOMPARE(*text::readLines(target), (QStringList{"begin", "end."}));
        widgets::setFileDialogAnswerer({});
        // A window left open is closed with "Nein", so the test ends with it closed and nothing
        // saved.
        if (!closed) {
            setNextDialogAnswer(mrNo);
            w.close();
            takeShownDialogs();
        }
    }

    void compileErrorPlacesTheCaret() {
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The script page is made current so the editor can take focus when the error places the
        // caret.
        child<QTabWidget>(w, "PageControl")->setCurrentWidget(tab(w));
        run(w, "begin\r\n  Memo1.Lines.Add('a');\r\n  x := 1;\r\nend.");
        QCOMPARE(status(w), QStringLiteral("Unbekannter Bezeichner 'x'"));
        QCOMPARE(tab(w)->editor()->caretLine(), 3);
        QCOMPARE(tab(w)->editor()->caretColumn(), 3);
        QCOMPARE(QApplication::focusWidget(), tab(w)->editor());
        QVERIFY(memo(w).isEmpty());
        // The report module and its components are not among the script's objects.
        run(w, "begin\r\n  pPrint.Name;\r\nend.");
        QCOMPARE(status(w), QStringLiteral("Unbekannter Bezeichner 'pPrint'"));
    }

    void runTimeErrorsShowFehlerImProgramm_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("division by zero")
            << "var a, b: Integer;\r\nbegin\r\n  b := 0;\r\n  a := 1 div b;\r\nend."
            << "Zeile 4, Spalte 3: Division durch Null";
        QTest::newRow("unknown field")
            << "begin\r\n  TA_Job.FieldByName('Gibtsnicht').AsString;\r\nend."
            << "Zeile 2, Spalte 3: TA_Job: Feld 'Gibtsnicht' nicht gefunden";
        QTest::newRow("unknown member")
            << "begin\r\n  BT_Weiter.Klick;\r\nend."
            << "Zeile 2, Spalte 3: Unbekannte Eigenschaft oder Methode 'Klick' der Klasse TBitBtn";
        // The window belongs to the program, not to the script.
        QTest::newRow("destroying the window")
            << "begin\r\n  Datensicherung.DeleteLater;\r\nend."
            << "Zeile 2, Spalte 3: TDatensicherung gehört dem Programm und kann nicht "
               "freigegeben werden";
    }
    void runTimeErrorsShowFehlerImProgramm() {
        QFETCH(QString, script);
        QFETCH(QString, message);
        TDatensicherung w({});
        // Answers the one error dialog the run raises.
        setNextDialogAnswer(mrOk);
        run(w, script);
        // A run-time error sets this fixed status, while the details go to the error dialog.
        QCOMPARE(status(w), QStringLiteral("Fehler im Programm"));
        const QList<DialogRequest> shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, DialogRequest::Kind::Error);
        QCOMPARE(shown.at(0).message, message);
        QVERIFY(!tab(w)->scriptRunning());
        // The caret stands on the failing statement, as it does for compile errors.
        static const QRegularExpression place(QStringLiteral("^Zeile (\\d+), Spalte (\\d+)"));
        const auto m = place.match(message);
        QCOMPARE(tab(w)->editor()->caretLine(), m.captured(1).toInt());
        QCOMPARE(tab(w)->editor()->caretColumn(), m.captured(2).toInt());
    }

    void stopEndsAFreeRun() {
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        child<QTabWidget>(w, "PageControl")->setCurrentWidget(tab(w));
        bool wasRunning = false;
        // After 300 ms of the endless loop the timer notes that the script is running and clicks
        // Stop.
        QTimer::singleShot(300, &w, [&] {
            wasRunning = tab(w)->scriptRunning();
            child<QToolButton>(w, "BT_Stop")->click();
        });
        run(w, "var n: Integer;\r\nbegin\r\n  while True do\r\n    Inc(n);\r\nend.");
        QVERIFY(wasRunning);
        QVERIFY(!tab(w)->scriptRunning());
        QCOMPARE(status(w), QStringLiteral("Abgebrochen"));
        // Stopping asks nothing and leaves the Stop button disabled.
        QVERIFY(takeShownDialogs().isEmpty());
        QVERIFY(!child<QToolButton>(w, "BT_Stop")->isEnabled());
    }

    // Escape and Ctrl+Pause in the editor stop a script that runs freely: the run lets the
    // window handle its events, so the keys reach the editor (which claims Escape for itself).
    void keysStopAFreeRun_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+Pause") << int(Qt::Key_Pause) << int(Qt::ControlModifier);
    }
    void keysStopAFreeRun() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TDatensicherung w({});
        w.show();
        // The window must be active and the editor focused for the simulated key to reach the
        // editor.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        child<QTabWidget>(w, "PageControl")->setCurrentWidget(tab(w));
        tab(w)->editor()->setFocus();
        bool wasRunning = false;
        QTimer::singleShot(300, &w, [&] {
            wasRunning = tab(w)->scriptRunning();
            // Sent while the loop runs; the free run keeps handling events, so the key arrives.
            QTest::keyClick(tab(w)->editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        });
        // Should the key not arrive, the Stopp button ends the loop after a while.
        QTimer::singleShot(5000, &w, [&] { child<QToolButton>(w, "BT_Stop")->click(); });
        QElapsedTimer clock;
        clock.start();
        run(w, "var n: Integer;\r\nbegin\r\n  while True do\r\n    Inc(n);\r\nend.");
        QVERIFY(wasRunning);
        // The fallback Stop fires after 5 s, so a run under 4 s shows that the key, not the
        // button, ended it.
        QVERIFY2(clock.elapsed() < 4000, "the key did not stop the script");
        QCOMPARE(status(w), QStringLiteral("Abgebrochen"));
        QVERIFY(!tab(w)->scriptRunning());
        // The editor text counts as unchanged again before the window goes away.
        tab(w)->editor()->setModified(false);
    }

    void scriptsOpenADatabaseOfTheirOwn() {
        const QString db = path("KUNDEN.FDB");
        fbtest::createSampleDatabase(3, db);
        TDatensicherung w({});
        run(w, QStringLiteral(
                   "var DB: TIBDatabase; T: TIBTransaction; Q: TIBQuery;\r\n"
                   "begin\r\n"
                   "  DB := TIBDatabase.Create(nil);\r\n"
                   "  DB.DatabaseName := '%1';\r\n"
                   "  T := TIBTransaction.Create(nil);\r\n"
                   "  T.DefaultDatabase := DB;\r\n"
                   "  DB.DefaultTransaction := T;\r\n"
                   "  DB.Connected := True;\r\n"
                   "  Q := TIBQuery.Create(nil);\r\n"
                   "  Q.Database := DB;\r\n"
                   "  Q.Transaction := T;\r\n"
                   "  Q.SQL.Text := 'update KUNDEN set NAME = ''Neu'' where ID = 3';\r\n"
                   "  Q.ExecSQL;\r\n"
                   "  T.Commit;\r\n"
                   "  Q.SQL.Clear;\r\n"
                   "  Q.SQL.Add('select ID, NAME from KUNDEN');\r\n"
                   "  Q.SQL.Add('order by ID');\r\n"
                   "  Q.Open;\r\n"
                   "  while not Q.Eof do\r\n"
                   "  begin\r\n"
                   "    Memo1.Lines.Add(IntToStr(Q.FieldByName('id').AsInteger * 10) + ' ' +\r\n"
                   "      Q.FieldByName('NAME').AsString);\r\n"
                   "    Q.Next;\r\n"
                   "  end;\r\n"
                   "  Q.Close;\r\n"
                   "  DB.Close;\r\n"
                   "  DB.Free;\r\n"
                   "end.")
                   .arg(db));
        QVERIFY2(isRunTime(status(w)), qPrintable(status(w) + " " + memo(w)));
        // IDs 1 to 3 appear multiplied by ten, FieldByName finds 'id' in lower case, and row 3
        // shows the committed update.
        QCOMPARE(memo(w), QStringLiteral("10 Müller & Söhne GmbH – Straße\n20 Nur Name\n30 Neu"));
        // Read back through a separate connection, which shows that the script's commit reached
        // the database.
        QCOMPARE(fbtest::scalar(3, db, "select NAME from KUNDEN where ID = 3").toString(),
                 QStringLiteral("Neu"));
    }

    // A database freed with its transaction open: the change is rolled back and the
    // connection ends (the server refuses a plain detach while a transaction is open).
    void aDatabaseFreedWhileInATransactionLetsGo() {
        const QString db = path("FREI.FDB");
        fbtest::createSampleDatabase(3, db);
        TDatensicherung w({});
        run(w, QStringLiteral("var DB: TIBDatabase; T: TIBTransaction; Q: TIBQuery;\r\n"
                              "begin\r\n"
                              "  DB := TIBDatabase.Create(nil);\r\n"
                              "  DB.DatabaseName := '%1';\r\n"
                              "  T := TIBTransaction.Create(nil);\r\n"
                              "  T.DefaultDatabase := DB;\r\n"
                              "  DB.DefaultTransaction := T;\r\n"
                              "  DB.Open;\r\n"
                              "  Q := TIBQuery.Create(nil);\r\n"
                              "  Q.Database := DB;\r\n"
                              "  Q.SQL.Text := 'update KUNDEN set NAME = ''weg'' where ID = 2';\r\n"
                              "  Q.ExecSQL;\r\n"
                              "  DB.Free;\r\n"
                              "  Memo1.Lines.Add(BoolToStr(T.InTransaction, True));\r\n"
                              "end.")
                   .arg(db));
        QVERIFY2(isRunTime(status(w)), qPrintable(status(w)));
        // T.InTransaction is False after DB.Free, and the update to row 2 has been undone.
        QCOMPARE(memo(w), QStringLiteral("False"));
        QCOMPARE(fbtest::scalar(3, db, "select NAME from KUNDEN where ID = 2").toString(),
                 QStringLiteral("Nur Name"));
        // Counts local, non-system attachments other than the query's own; zero means the script's
        // connection ended.
        QCOMPARE(fbtest::scalar(3, db,
                                "select count(*) from MON$ATTACHMENTS "
                                "where MON$ATTACHMENT_ID <> CURRENT_CONNECTION and "
                                "MON$REMOTE_PROTOCOL is null and MON$USER <> 'Garbage "
                                "Collector' and MON$SYSTEM_FLAG = 0")
                     .toInt(),
                 0);
    }

    void scriptsChangeTheWindowsComponents() {
        TDatensicherung w({});
        run(w, "begin\r\n"
               "  if TA_Job.Locate('Name', 'Mittag', []) then\r\n"
               "  begin\r\n"
               "    TA_Job.Edit;\r\n"
               "    TA_Job.FieldByName('Kommentar').AsString := 'vom Skript';\r\n"
               "    TA_Job.Post;\r\n"
               "  end;\r\n"
               "  Datensicherung.PageControl.ActivePageIndex := 1;\r\n"
               "  Label5.Caption := BT_Weiter.Caption + ' ' + IntToStr(TA_Job.RecordCount);\r\n"
               "  BT_Test.Enabled := False;\r\n"
               "  ED_Servername.Text := 'srv';\r\n"
               "end.");
        QVERIFY2(isRunTime(status(w)), qPrintable(status(w)));
        // The cursor stays on the located "Mittag". The posted edit reaches Backup.ini's second
        // line, which is Mittag's.
        QCOMPARE(w.jobs().FieldValue("Name"), QStringLiteral("Mittag"));
        QCOMPARE(w.jobs().FieldValue("Kommentar"), QStringLiteral("vom Skript"));
        QVERIFY(text::readLines(path("Backup.ini"))->at(1).contains("vom Skript"));
        QCOMPARE(child<QTabWidget>(w, "PageControl")->currentIndex(), 1);
        // "Ausführen 3" is BT_Weiter's caption followed by the count of three jobs.
        QCOMPARE(child<QLabel>(w, "Label5")->text(), QStringLiteral("Ausführen 3"));
        QVERIFY(!child<QPushButton>(w, "BT_Test")->isEnabled());
        QCOMPARE(child<QLineEdit>(w, "ED_Servername")->text(), QStringLiteral("srv"));
    }

    // The number of archives to keep is a job field like the others; a post stores it in
    // Datensicherung.conf, not in Backup.ini.
    void scriptsSeeTheKeepCount() {
        // Nacht's keep count starts at 4 in Datensicherung.conf.
        text::writeLines(path("Datensicherung.conf"), {"[Nacht]", "Aufbewahren=4"});
        {
            // The window is destroyed at the end of this block, before the files are read.
            TDatensicherung w({});
            run(w, "begin\r\n"
                   "  Memo1.Lines.Add(TA_Job.FieldByName('Aufbewahren').AsString);\r\n"
                   "  TA_Job.Edit;\r\n"
                   "  TA_Job.FieldByName('Aufbewahren').AsInteger := "
                   "TA_Job.FieldByName('Aufbewahren').AsInteger + 1;\r\n"
                   "  TA_Job.Post;\r\n"
                   "end.");
            QVERIFY2(isRunTime(status(w)), qPrintable(status(w)));
            QCOMPARE(memo(w), QStringLiteral("4"));
        }
        QCOMPARE(*text::readLines(path("Datensicherung.conf")),
                 (QStringList{"[Nacht]", "Aufbewahren=5"}));
        // Nacht's Backup.ini line is still its original line of 21 tildes.
        QCOMPARE(text::readLines(path("Backup.ini"))->first(), "JOB_Nacht=" + QString(21, u'~'));
        // Removed so later tests start without it.
        QFile::remove(path("Datensicherung.conf"));
    }

    void aScriptRunsAJob() {
        TDatensicherung w({});
        // UNCPfad is set to the existing temporary folder, so the job is not refused for it.
        // BT_Weiter.Click runs the located job to its end before the next script statement.
        run(w, QStringLiteral("begin\r\n"
                              "  TA_Job.Locate('Name', 'Mittag', []);\r\n"
                              "  TA_Job.FieldByName('UNCPfad').AsString := '%1';\r\n"
                              "  TA_Job.Post;\r\n"
                              "  BT_Weiter.Click;\r\n"
                              "  Memo1.Lines.Add('Skript: ' + IntToStr(Memo1.Lines.Count));\r\n"
                              "end.")
                   .arg(m_dir.path()));
        QVERIFY2(isRunTime(status(w)), qPrintable(status(w)));
        // The run context names the job the script located.
        QCOMPARE(w.runContext().jobName, QStringLiteral("Mittag"));
        const QStringList log = memo(w).split('\n');
        QVERIFY2(log.size() >= 2, qPrintable(memo(w)));
        // The script's own line comes last and counts the lines the job logged before it.
        QCOMPARE(log.last(), QStringLiteral("Skript: %1").arg(log.size() - 1));
        // BT_Weiter is enabled again once the job has ended, and the job has written the protocol
        // file.
        QVERIFY(child<QPushButton>(w, "BT_Weiter")->isEnabled());
        QVERIFY(QFile::exists(path("BackUp.Pro")));
    }

    void messagesOfScriptsUseTheProgramsDialog() {
        TDatensicherung w({});
        // Answers in call order: mrOk for ShowMessage, then mrNo for MessageDlg, which makes the
        // script add "nein".
        setNextDialogAnswer(mrOk);
        setNextDialogAnswer(mrNo);
        run(w, "begin\r\n"
               "  ShowMessage('Hallo');\r\n"
               "  if MessageDlg('Weiter?', mtConfirmation, [mbYes, mbNo], 0) = mrNo then\r\n"
               "    Memo1.Lines.Add('nein');\r\n"
               "end.");
        QCOMPARE(memo(w), QStringLiteral("nein"));
        const QList<DialogRequest> shown = takeShownDialogs();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).kind, DialogRequest::Kind::Information);
        QCOMPARE(shown.at(0).message, QStringLiteral("Hallo"));
        QCOMPARE(shown.at(1).kind, DialogRequest::Kind::Confirmation);
        QCOMPARE(shown.at(1).message, QStringLiteral("Weiter?"));
        // MessageDlg's button set arrives as mrYes and mrNo.
        QCOMPARE(shown.at(1).buttons, (QList<int>{mrYes, mrNo}));
    }

    void openAndSaveInWindows1252() {
        TDatensicherung w({});
        QList<widgets::FileDialogRequest> requests;
        QString answer;
        widgets::setFileDialogAnswerer(
            [&](QWidget*,
                const widgets::FileDialogRequest& r) -> std::optional<widgets::FileDialogAnswer> {
                requests << r;
                return widgets::FileDialogAnswer{answer, 0};
            });
        const QStringList lines{"// Größe prüfen", "begin", "  ShowMessage('Ä');", "end."};
        tab(w)->editor()->setLines(lines);
        answer = path("test");
        child<QToolButton>(w, "BT_Save")->click();
        // Saving uses filter 2 and the default extension "pas", so the answer "test" is saved as
        // test.pas. The dialog's default extension is cleared again afterwards.
        QCOMPARE(requests.last().filterIndex, 2);
        QCOMPARE(requests.last().defaultExt, QStringLiteral("pas"));
        QVERIFY(widgets::SaveDialog().DefaultExt().isEmpty());
        QFile file(path("test.pas"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Expected bytes: the text in Windows-1252, with CRLF after every line, the last one
        // included.
        QCOMPARE(bytes, QByteArray("// Gr\xF6\xDF"
                                   "e pr\xFC"
                                   "fen\r\nbegin\r\n  ShowMessage('\xC4');\r\nend.\r\n"));

        tab(w)->editor()->setLines({"anders"});
        answer = path("test.pas");
        child<QToolButton>(w, "BT_Open")->click();
        // Opening uses filter 3 and reads the saved lines back over "anders".
        QCOMPARE(requests.last().filterIndex, 3);
        QCOMPARE(tab(w)->editor()->lines(), lines);

        // Cancelled: the default extension is taken back all the same.
        answer.clear();
        // An empty answer cancels the save: the text stays, and the default extension is still
        // cleared.
        child<QToolButton>(w, "BT_Save")->click();
        QVERIFY(widgets::SaveDialog().DefaultExt().isEmpty());
        QCOMPARE(tab(w)->editor()->lines(), lines);
        widgets::setFileDialogAnswerer({});
    }
};

// A full QApplication, because the tests build windows, dialogs and key events.
QTEST_MAIN(TestScriptTab)
#include "test_scripttab.moc"
