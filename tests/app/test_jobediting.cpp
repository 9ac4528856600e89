// A new job row given up again on the tab "Einstellungen" (the navigator's "+" and "✗") or
// from a script (TA_Job.Append, TA_Job.Cancel), with the job grid watching the table.

#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/messagedialog.h"
#include "harness/widgets.h"
#include "platform/text/textfile.h"
#include "script/scripttab.h"
#include "script/syntaxmemo.h"

#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using harness::child;
using namespace ds;

// Gives up a freshly inserted job row through the navigator buttons, through a script, or by
// moving the grid away, and checks that the table, the grid and Backup.ini are all left as they
// were.
class TestJobEditing : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Looks for a tool button of the "Navigator" child by its visible text. If none matches,
    // qFatal ends the test process, so the function never returns null.
    static QToolButton* navigatorButton(TDatensicherung& w, const QString& text) {
        for (auto* b : child<QWidget>(w, "Navigator")->findChildren<QToolButton*>())
            if (b->text() == text)
                return b;
        qFatal("no navigator button %s", qPrintable(text));
    }

    // Puts the script into the editor of the TS_Pascal tab and clicks BT_Run, so the script runs
    // against this same window.
    static void runScript(TDatensicherung& w, const QString& script) {
        auto* tab = child<script::ScriptTab>(w, "TS_Pascal");
        tab->editor()->setText(script);
        child<QToolButton>(w, "BT_Run")->click();
    }

    // Collects the Name column of every table row, in row order.
    static QStringList names(TDatensicherung& w) {
        QStringList list;
        for (int r = 0; r < w.jobs().RecordCount(); ++r)
            list << w.jobs().value(r, JobFieldIndex(QStringLiteral("Name")));
        return list;
    }

    // Line i names the job Jobi and has i as its first field, which newRowGivenUp reads back as
    // "Art". For example, a count of 2 gives "JOB_Job0=0~…" and "JOB_Job1=1~…".
    static QStringList jobLines(int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral("JOB_Job%1=%1~~~~~~~~~~~~~~~~~~~~~").arg(i);
        return lines;
    }

private slots:
    void initTestCase() { CreateBasisDef(path("datensicherung")); }
    void init() { takeShownDialogs(); }
    void cleanupTestCase() { DestroyBasisDef(); }

    // Three ways of giving up the row times five (jobs, current) pairs make 15 rows. With zero
    // jobs the current value is not used.
    void newRowGivenUp_data() {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("how");
        for (const char* how : {"Knöpfe", "Skript Append", "Skript Insert"}) {
            for (const auto& [jobs, current] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{3, 0},
                                                std::pair{3, 1}, std::pair{3, 2}}) {
                const QString tag = QStringLiteral("%1, %2 Jobs, Zeile %3")
                                        .arg(QString::fromUtf8(how))
                                        .arg(jobs)
                                        .arg(current);
                QTest::newRow(qPrintable(tag)) << jobs << current << QString::fromUtf8(how);
            }
        }
    }

    // The table keeps its jobs in order, the grid shows the table's current row, and the job
    // file is not touched; repeated many times, so that a damaged list cannot go unnoticed.
    void newRowGivenUp() {
        QFETCH(int, jobs);
        QFETCH(int, current);
        QFETCH(QString, how);
        const QStringList lines = jobLines(jobs);
        // Zero jobs means there is no Backup.ini at all, not an empty one.
        if (jobs > 0)
            text::writeLines(path("Backup.ini"), lines);
        else
            QFile::remove(path("Backup.ini"));
        // When the file is missing, before is empty, so the final comparison also shows that no
        // file was created.
        const QByteArray before = [&] {
            QFile f(path("Backup.ini"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QStringList original = names(w);
        QCOMPARE(original.size(), jobs);
        if (jobs > 0)
            QVERIFY(w.jobs().setCurrentRow(current));
        auto* grid = child<QTableView>(w, "GR_Job");

        for (int round = 0; round < 20; ++round) {
            // The "+" button must put the table into Insert state with one more record, and "✗"
            // then cancels that record.
            if (how == QStringLiteral("Knöpfe")) {
                navigatorButton(w, QStringLiteral("+"))->click();
                QCOMPARE(w.jobs().state(), JobTable::State::Insert);
                QCOMPARE(w.jobs().RecordCount(), jobs + 1);
                navigatorButton(w, QStringLiteral("✗"))->click();
            } else {
                // The tag's ending chooses the table method that the script calls before
                // TA_Job.Cancel.
                const QString op = how.endsWith(QLatin1String("Append")) ? QStringLiteral("Append")
                                                                         : QStringLiteral("Insert");
                runScript(w, QStringLiteral("begin\r\n  TA_Job.%1;\r\n  TA_Job.Cancel;\r\nend.\r\n")
                                 .arg(op));
                const QString status = child<QLabel>(w, "LB_Status")->text();
                // The status label must begin with "Ausführungszeit"; if it doesn't, its text is
                // printed with the failure.
                QVERIFY2(status.startsWith(QStringLiteral("Ausführungszeit")), qPrintable(status));
            }
            QCOMPARE(w.jobs().state(), JobTable::State::Browse);
            QCOMPARE(names(w), original);
            // With no jobs the table has no current row, which is -1, and there is no grid row to
            // compare.
            if (jobs == 0) {
                QCOMPARE(w.jobs().currentRow(), -1);
                continue;
            }
            QVERIFY(w.jobs().currentRow() >= 0 && w.jobs().currentRow() < jobs);
            QCOMPARE(grid->currentIndex().row(), w.jobs().currentRow());
            // Job n has Art n, so this check proves that the current record really is the job in
            // the current row and not the dropped row or a stale one.
            QCOMPARE(w.jobs().FieldValue("Art"), QString::number(w.jobs().currentRow()));
        }
        // All 20 rounds must pass without a single dialog.
        QVERIFY(takeShownDialogs().isEmpty());
        QFile f(path("Backup.ini"));
        QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), before);
    }

    // The user leaves an untouched new row for another job in the grid: the new row is dropped
    // and the job clicked on becomes current, also when it stood below the new row.
    void leavingAnUntouchedRowInTheGrid() {
        text::writeLines(path("Backup.ini"), jobLines(4));
        TDatensicherung w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.jobs().setCurrentRow(1));
        navigatorButton(w, QStringLiteral("+"))->click(); // a new row 1, Job1 now in row 2
        QCOMPARE(w.jobs().RecordCount(), 5);
        auto* grid = child<QTableView>(w, "GR_Job");
        grid->setCurrentIndex(w.jobs().index(3, JobFieldIndex(QStringLiteral("Name")))); // Job2
        // Moving the grid to another row ends Insert state: the untouched new row is discarded
        // instead of being posted.
        QCOMPARE(w.jobs().state(), JobTable::State::Browse);
        QCOMPARE(names(w), (QStringList{"Job0", "Job1", "Job2", "Job3"}));
        // Once the new row is dropped, Job2 moves back to row 2 and is the current record.
        QCOMPARE(w.jobs().FieldValue("Name"), QStringLiteral("Job2"));
        QCOMPARE(grid->currentIndex().row(), w.jobs().currentRow());
        QVERIFY(takeShownDialogs().isEmpty());
    }
};

QTEST_MAIN(TestJobEditing)
#include "test_jobediting.moc"
