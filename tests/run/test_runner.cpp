/*
 * Tests the job runner. FillRunContext turns job fields into a RunContext, and RunJob runs the
 * listed step codes through a table of handlers, then logs, mails and writes the protocol
 * according to the outcome. The fixture replaces each handler with a lambda that records its code
 * in m_ran and succeeds unless told to fail, and it records mails, logged text and protocol writes
 * in members that init clears. Every test starts from a job named "Nacht" whose UNC folder is an
 * existing temporary folder.
 */
#include "base/clock.h"
#include "run/runner.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace ds;

class TestRunner : public QObject {
    Q_OBJECT

    QTemporaryDir m_unc;
    // Job fields, keyed by lower-case name.
    QHash<QString, QString> m_job;
    QStringList m_log;
    QList<int> m_ran;
    QStringList m_mails;
    int m_protocols = 0;
    RunContext m_ctx;

    // Lower-cases the requested field, so RunJob may ask in any case; an absent field reads as an
    // empty string.
    JobFieldReader reader() {
        return [this](const QString& f) { return m_job.value(f.toLower()); };
    }

    // Every step records its code and succeeds unless its code is in failing.
    StepHandlers handlers(QList<int> failing = {}) {
        StepHandlers s;
        // Shared by every step handler: records the code, then fails only if the code is in
        // failing.
        auto step = [this, failing](int code) {
            m_ran << code;
            return !failing.contains(code);
        };
        // One handler serves codes 1 and 2: false stops the server (1), true starts it (2).
        s.serverStopStart = [step](bool start) { return step(start ? 2 : 1); };
        s.backupDatabase = [step] { return step(3); };
        s.restoreDatabase = [step] { return step(4); };
        s.zipFiles = [step](const QString&, const QString&) { return step(5); };
        s.unzipFiles = [step](const QString&, const QString&) { return step(6); };
        s.replaceDatabaseFile = [step] { return step(7); };
        // Fixed report name, which the print step's log line quotes.
        s.reportFile = [] { return QStringLiteral("liste.frf"); };
        s.printReport = [step] { return step(8); };
        s.exportSql = [step](const QString&) { return step(9); };
        s.sendResultMail = [this](const QString& to, const QString& subject) {
            m_mails << to + " | " + subject;
            return true;
        };
        s.writeProtocol = [this] { ++m_protocols; };
        return s;
    }

    // Fills the context from the job before RunJob uses it; both get the same reader.
    RunOutcome run(const StepHandlers& s) {
        FillRunContext(m_ctx, reader());
        return RunJob(m_ctx, s, reader());
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Clock::setFixed(QDateTime(QDate(2004, 3, 5), QTime(22, 10, 5)));
    }

    void init() {
        m_job = {{"name", "Nacht"}, {"uncpfad", m_unc.path()}};
        m_log.clear();
        m_ran.clear();
        m_mails.clear();
        m_protocols = 0;
        m_ctx = RunContext{};
        // Only text flagged for the log is kept.
        m_ctx.onLog = [this](bool toLog, const QString& text) {
            if (toLog)
                m_log << text;
        };
    }

    void derivedNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("old");
        // Worked example: the file name is cut at its first dot, so "Kasse.2004.gdb" yields
        // "Kasse". ".GBK", "_NEU.GDB" and "_ALT.GDB" are then appended in the same folder,
        // separators unchanged. A name without a dot is used whole.
        QTest::newRow("dots") << "E:\\DB\\Kasse.2004.gdb"
                              << "E:\\DB\\Kasse.GBK"
                              << "E:\\DB\\Kasse_NEU.GDB"
                              << "E:\\DB\\Kasse_ALT.GDB";
        QTest::newRow("no dot") << "/srv/db/firma"
                                << "/srv/db/firma.GBK"
                                << "/srv/db/firma_NEU.GDB"
                                << "/srv/db/firma_ALT.GDB";
        QTest::newRow("no folder") << "a.fdb"
                                   << "a.GBK"
                                   << "a_NEU.GDB"
                                   << "a_ALT.GDB";
    }
    void derivedNames() {
        QFETCH(QString, path);
        m_job["datenpfad"] = path;
        FillRunContext(m_ctx, reader());
        QTEST(m_ctx.backupFile, "backup");
        QTEST(m_ctx.newDbFile, "fresh");
        QTEST(m_ctx.oldDbFile, "old");
    }

    void protocolNumbering() {
        // The same context is filled three times, so each fill must set protocol anew; an empty
        // field falls back to fb::Local.
        m_job["protocol"] = "local";
        FillRunContext(m_ctx, reader());
        QCOMPARE(m_ctx.protocol, int(fb::Local));
        m_job["protocol"] = "";
        FillRunContext(m_ctx, reader());
        QCOMPARE(m_ctx.protocol, int(fb::Local));
        m_job["protocol"] = "TCP";
        FillRunContext(m_ctx, reader());
        QCOMPARE(m_ctx.protocol, int(fb::Tcp));
    }

    void codeLists_data() {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QList<int>>("ran");
        // Worked lists: a label before "=" is skipped, and an out-of-range 10 is left out while
        // the rest still run. "x" or 0 ends the list. 25 codes run as 21, so only the first 21 are
        // taken.
        QTest::newRow("preset") << "Sichern=3,4,5" << QList<int>{3, 4, 5};
        QTest::newRow("bare") << "3,4,5" << QList<int>{3, 4, 5};
        QTest::newRow("label only") << "Nichts=" << QList<int>{};
        QTest::newRow("empty") << "" << QList<int>{};
        QTest::newRow("out of range") << "3,10,4" << QList<int>{3, 4};
        QTest::newRow("not a number") << "3,x,4" << QList<int>{3};
        QTest::newRow("blanks") << "3 , 4" << QList<int>{3, 4};
        QTest::newRow("zero ends") << "1,0,2" << QList<int>{1};
        QTest::newRow("stop start") << "StopStart=1,2" << QList<int>{1, 2};
        QTest::newRow("25 codes") << QString("7,").repeated(24) + "7" << QList<int>(21, 7);
        QTest::newRow("print export") << "8,9" << QList<int>{8, 9};
    }
    void codeLists() {
        QFETCH(QString, art);
        m_job["art"] = art;
        // Every row, the empty list included, ends as a success with exactly one protocol write.
        QCOMPARE(run(handlers()), RunOutcome::Succeeded);
        QTEST(m_ran, "ran");
        QCOMPARE(m_log.last(), QStringLiteral("Erfolgreich beendet"));
        QCOMPARE(m_protocols, 1);
    }

    void printStepLogsAroundTheReport() {
        m_job["art"] = "Print=8";
        QCOMPARE(run(handlers()), RunOutcome::Succeeded);
        // The print step logs the report name from reportFile before printing and a closing line
        // after it.
        QCOMPARE(m_log, (QStringList{"Druckausgabe <liste.frf>", "Drucken beendet",
                                     "Erfolgreich beendet"}));
    }

    void successMail() {
        m_job["art"] = "3";
        m_job["emailan"] = "admin@firma.de";
        m_job["erroran"] = "chef@firma.de";
        QCOMPARE(run(handlers()), RunOutcome::Succeeded);
        // On success only the "emailan" address gets mail. The subject carries the fixed date and
        // time, the job name and "OK !" after two blanks.
        QCOMPARE(
            m_mails,
            QStringList{
                "admin@firma.de | QOR-Datensicherung vom 05.03.2004 22:10:05 Job: Nacht  OK !"});
    }

    void failedStepStopsAndMailsTwice() {
        m_job["art"] = "3,4,5";
        m_job["emailan"] = "admin@firma.de";
        m_job["erroran"] = "chef@firma.de";
        QCOMPARE(run(handlers({4})), RunOutcome::Failed);
        // Step 4 fails, so step 5 never runs.
        QCOMPARE(m_ran, (QList<int>{3, 4}));
        const QString subject =
            "QOR-Datensicherung vom 05.03.2004 22:10:05 Job: Nacht  F E H L E R !";
        // Both addresses get the failure subject, the "erroran" address first.
        QCOMPARE(m_mails,
                 (QStringList{"chef@firma.de | " + subject, "admin@firma.de | " + subject}));
        QCOMPARE(m_log.last(), QStringLiteral("Programm Abbruch"));
        QCOMPARE(m_protocols, 1);
    }

    // An empty path, a missing folder and a regular file are all rejected as the UNC folder.
    void refusedForUncFolder_data() {
        QTest::addColumn<QString>("unc");
        QTest::newRow("empty") << "";
        QTest::newRow("missing") << "/nonexistent/folder";
        QTest::newRow("a file") << QString(DS_SOURCE_DIR "/CMakeLists.txt");
    }
    void refusedForUncFolder() {
        QFETCH(QString, unc);
        m_job["uncpfad"] = unc;
        m_job["art"] = "7";
        m_job["erroran"] = "chef@firma.de";
        // Refused before any step, with a single mail and no protocol write.
        QCOMPARE(run(handlers()), RunOutcome::Refused);
        QVERIFY(m_ran.isEmpty());
        QCOMPARE(m_log, (QStringList{"Abbruch UNC-Pfad falsch", "Programm Abbruch"}));
        QCOMPARE(m_mails.size(), 1);
        QCOMPARE(m_protocols, 0);
    }

    // A Datenpfad without a folder (an alias of the server's databases.conf, a relative path)
    // would make the server write the backup and the new database into its own working
    // folder: jobs with steps 3, 4 or 7 are refused before any step runs.
    void folderlessDatabasePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("art");
        QTest::addColumn<bool>("refused");
        // Refused rows pair a path without a folder with step 3, 4 or 7. Steps 1, 2, 8 and 9
        // accept such a path, and full Windows or Unix paths pass with every step. "E:Firma.gdb"
        // names a drive but no folder.
        QTest::newRow("alias, backup") << "firma"
                                       << "Sichern=3,4,5" << true;
        QTest::newRow("alias, replace") << "firma"
                                        << "Rücksichern=6,7" << true;
        QTest::newRow("alias, restore only") << "firma"
                                             << "4" << true;
        QTest::newRow("relative file") << "db/firma.fdb"
                                       << "BackUp=3" << true;
        QTest::newRow("drive without folder") << "E:Firma.gdb"
                                              << "3" << true;
        QTest::newRow("alias, offline and online") << "firma"
                                                   << "StopStart=1,2" << false;
        QTest::newRow("alias, print and export") << "firma"
                                                 << "8,9" << false;
        QTest::newRow("unix path") << "/srv/db/firma.fdb"
                                   << "3,4,7" << false;
        QTest::newRow("windows path") << "E:\\DB\\Firma.gdb"
                                      << "3,4,7" << false;
        QTest::newRow("windows path, slashes") << "e:/db/firma.gdb"
                                               << "3" << false;
    }
    void folderlessDatabasePath() {
        QFETCH(QString, path);
        QFETCH(QString, art);
        QFETCH(bool, refused);
        m_job["datenpfad"] = path;
        m_job["art"] = art;
        m_job["erroran"] = "chef@firma.de";
        const RunOutcome outcome = run(handlers());
        // An accepted row must also have run at least one step.
        if (!refused) {
            QCOMPARE(outcome, RunOutcome::Succeeded);
            QVERIFY(!m_ran.isEmpty());
            return;
        }
        QCOMPARE(outcome, RunOutcome::Refused);
        QVERIFY(m_ran.isEmpty());
        // The message quotes the path exactly as the job gives it.
        QCOMPARE(m_log, (QStringList{"Abbruch Datenpfad <" + path +
                                         "> ist kein vollständiger Dateipfad (Alias?)",
                                     "Programm Abbruch"}));
        QCOMPARE(m_mails.size(), 1);
    }

    void abortFlagEndsWithoutMail() {
        m_job["art"] = "5,7";
        m_job["emailan"] = "admin@firma.de";
        StepHandlers s = handlers();
        // The replacement zip handler sets the context's abort flag and still reports success;
        // RunJob must notice the flag after the step.
        s.zipFiles = [this](const QString&, const QString&) {
            m_ctx.abort = true;
            return true;
        };
        // An abort ends as Aborted with no mail, even though "emailan" is set, but the protocol is
        // still written.
        QCOMPARE(run(s), RunOutcome::Aborted);
        QVERIFY(m_mails.isEmpty());
        QCOMPARE(m_log.last(), QStringLiteral("manueller Abbruch"));
        QCOMPARE(m_protocols, 1);
    }

    void escapingErrorClosesRunAndPassesOn() {
        m_job["art"] = "8,9";
        m_job["erroran"] = "chef@firma.de";
        StepHandlers s = handlers();
        // RunJob does not swallow the thrown error: it leaves run() as the same exception type.
        s.printReport = []() -> bool { throw std::runtime_error("Report kaputt"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, run(s));
        // Before the exception passes on, the run is closed with "Programm Abbruch" and one mail.
        // There is no protocol write, and step 9 never starts.
        QCOMPARE(m_log.last(), QStringLiteral("Programm Abbruch"));
        QCOMPARE(m_mails.size(), 1);
        QCOMPARE(m_protocols, 0);
        QVERIFY(!m_ran.contains(9));
    }

    void unavailableStepFails() {
        m_job["art"] = "3,4";
        StepHandlers s = handlers();
        // A null handler makes its step unavailable: the run fails at step 3, that message comes
        // first in the log, and step 4 is not reached.
        s.backupDatabase = nullptr;
        QCOMPARE(run(s), RunOutcome::Failed);
        QCOMPARE(m_log.first(),
                 QStringLiteral("Schritt 3 ist in dieser Programmversion nicht verfügbar"));
        QVERIFY(m_ran.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
