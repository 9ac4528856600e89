// What administrators run the program with: the run journal of every run, the command line
// for scripts and monitoring (--list, --check, --history, --version, --help), the retention of
// stamped archives and the per-job settings on the page "Einstellungen".

#include "app/commandline.h"
#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/clock.h"
#include "base/messagedialog.h"
#include "harness/fbtestenv.h"
#include "jobs/jobsettingsfile.h"
#include "platform/firebird/dsql.h"
#include "platform/firebird/service.h"
#include "platform/text/textfile.h"
#include "run/runjournal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace ds;

// Calls the program's functions in-process: the command line, the main window and the journal.
// Clock is fixed to m_now before each test, so ages and time stamps in the expected texts are
// exact. init removes the job, settings and journal files before every test.
class TestOperations : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // 13.12.2026 08:00 is "now" for every journal entry and check. For example, a run 2 hours ago
    // ends at 13.12.2026 06:00:00.
    const QDateTime m_now = QDateTime(QDate(2026, 12, 13), QTime(8, 0));

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString journal() const { return path("Datensicherung.journal"); }

    // Pads or truncates the fields to 21 and joins them with '~', adding one more. For example,
    // job("Gut", {"7"}) gives "JOB_Gut=7" followed by 21 tildes.
    static QString job(const QString& name, QStringList fields) {
        fields.resize(21);
        return "JOB_" + name + "=" + fields.join(u'~') + "~";
    }

    struct Answer {
        int code;
        QString out;
        QString err;
    };
    // Runs the command line in-process with "datensicherung" as the program name and the temporary
    // Backup.ini. The streams are flushed before the strings are read, since QTextStream buffers
    // its writes.
    Answer cli(const QStringList& args) {
        QString out;
        QString err;
        QTextStream o(&out);
        QTextStream e(&err);
        const int code =
            RunCommandLine(QStringList{"datensicherung"} + args, path("Backup.ini"), o, e);
        o.flush();
        e.flush();
        return {code, out, err};
    }

    // A finished run of job that ended hoursAgo before now.
    void ran(const QString& name, const QString& result, double hoursAgo) {
        JournalEntry e;
        e.job = name;
        e.end = m_now.addSecs(qint64(-hoursAgo * 3600));
        e.start = e.end.addSecs(-312);
        e.result = result;
        e.exitCode = result == kJournalOk ? 0 : 1;
        e.steps = {3, 4, 5};
        e.archivePath = "/srv/archiv/Kunde.zip";
        e.archiveBytes = 123456;
        AppendJournal(journal(), e);
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        CreateBasisDef(path("datensicherung"));
    }
    // Each test starts with no jobs, no settings and no journal. Dialogs shown by earlier tests
    // are taken, and the clock goes back to m_now even after a test changed it.
    void init() {
        for (const char* f :
             {"Backup.ini", "BackUp.Pro", "Datensicherung.conf", "Datensicherung.journal"})
            QFile::remove(path(f));
        takeShownDialogs();
        Clock::setFixed(m_now);
    }
    // Clock::reset lets the next test, or programAnswersOnTheCommandLine, start from real time
    // until init fixes it again.
    void cleanup() { Clock::reset(); }
    void cleanupTestCase() { DestroyBasisDef(); }

    // ---- journal of the window's runs ----------------------------------------------------

    void everyRunLeavesAJournalLine() {
        QDir(m_dir.path()).mkpath("unc");
        // Four jobs cover the four journal results. Gut has step 7 and an existing folder. Fehler
        // has steps 3,7 and a missing database. Abgewiesen has no database and a missing folder.
        // Abbruch has steps 7,3 and is aborted during step 7.
        text::writeLines(path("Backup.ini"),
                         {job("Gut", {"7", "", "", path("gut.gdb"), "", path("unc")}),
                          job("Fehler", {"3,7", "", "", path("fehlt.gdb"), "", path("unc")}),
                          job("Abgewiesen", {"7", "", "", "", "", path("fehlt")}),
                          job("Abbruch", {"7,3", "", "", path("x.gdb"), "", path("unc")})});
        text::writeLines(path("gut_NEU.GDB"), {"x"});
        // The steps are replaced by lambdas, so no database engine runs; the backup step always
        // reports success.
        TDatensicherung w({});
        w.steps().backupDatabase = [] { return true; };
        // The replace step refuses a file that is no database: "Gut" replaces, "Fehler" does not.
        w.steps().replaceDatabaseFile = [&w] {
            return w.runContext().databasePath.endsWith(QLatin1String("gut.gdb"));
        };
        // Each row is selected and run in order. Before row 3 the replace step is swapped for one
        // that sets the abort flag and fails, as the full-disk event would.
        for (int row = 0; row < 4; ++row) {
            if (row == 3) // the full-disk event sets the abort flag during a step
                w.steps().replaceDatabaseFile = [&w] {
                    w.runContext().abort = true;
                    return false;
                };
            w.jobs().setCurrentRow(row);
            w.BT_WeiterClick();
        }
        // Steps hold what the journal records: {7} for "Abbruch", although "7,3" was configured,
        // and nothing for the refused job. The last log line tells the four endings apart.
        const struct {
            const char* job;
            const char* result;
            int exitCode;
            QList<int> steps;
            const char* lastLine;
        } expected[] = {{"Gut", "ok", 0, {7}, "Erfolgreich beendet"},
                        {"Fehler", "fehler", 1, {3, 7}, "Programm Abbruch"},
                        {"Abgewiesen", "abgewiesen", 1, {}, "Programm Abbruch"},
                        {"Abbruch", "abbruch", 1, {7}, "manueller Abbruch"}};
        for (const auto& x : expected) {
            const QList<JournalEntry> runs = ReadJournal(journal(), x.job);
            QCOMPARE(runs.size(), 1);
            const JournalEntry& e = runs.first();
            QCOMPARE(e.result, QString(x.result));
            QCOMPARE(e.exitCode, x.exitCode);
            QCOMPARE(e.steps, x.steps);
            // start equals m_now exactly because Clock stays fixed during the runs.
            QCOMPARE(e.start, m_now);
            QVERIFY2(e.log.last().endsWith(x.lastLine), qPrintable(e.log.join('\n')));
        }
        // Four runs give exactly four journal lines, one per run.
        QCOMPARE(text::readLines(journal())->size(), 4);
    }

    // ---- retention through the zip step --------------------------------------------------

    void zipStepKeepsTheNewestArchives() {
        // ziel is emptied and then filled with files the retention must not touch: another job's
        // stamped archive, a non-archive starting with "Kunde_" and the bare "Kunde.zip".
        QDir(m_dir.path()).mkpath("quelle");
        QDir(path("ziel")).removeRecursively();
        QDir(m_dir.path()).mkpath("ziel");
        text::writeLines(path("quelle/daten.txt"), {"a"});
        for (const char* other : {"ziel/Kunde_010126_0100.zip", "ziel/Lager_010126_0100.zip",
                                  "ziel/Kunde_notiz.txt", "ziel/Kunde.zip"})
            text::writeLines(path(other), {"fremd"});
        QStringList fields(21);
        fields[0] = "Zip=5";
        fields[4] = path("ziel/Kunde.zip");
        fields[5] = path("quelle");
        fields[14] = "daten.txt";
        fields[16] = "1";
        QStringList lager = fields;
        lager[4] = path("ziel/Lager.zip");
        text::writeLines(path("Backup.ini"), {job("Kunde", fields), job("Lager", lager)});
        // Aufbewahren=2 is set only in the [Kunde] section; Lager has no retention.
        text::writeBytes(path("Datensicherung.conf"), "[Kunde]\r\nAufbewahren=2\r\n");
        TDatensicherung w({});
        QCOMPARE(w.jobs().FieldValue("Aufbewahren"), QStringLiteral("2"));
        // Runs on 2, 3 and 4 January 2026 at 01:00 create the archives stamped 020126_0100 to
        // 040126_0100. On 3 January, 010126 is the third archive and goes; on 4 January, 020126
        // goes, leaving the two newest.
        for (int day = 2; day <= 4; ++day) {
            Clock::setFixed(QDateTime(QDate(2026, 1, day), QTime(1, 0)));
            w.BT_WeiterClick();
            QCOMPARE(w.exitCode(), 0);
        }
        QStringList left = QDir(path("ziel")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(left, (QStringList{"Kunde.zip", "Kunde_030126_0100.zip", "Kunde_040126_0100.zip",
                                    "Kunde_notiz.txt", "Lager_010126_0100.zip"}));
        // Collects the deletion lines, dropping the first nine characters of each log line.
        // ReadJournal returns runs newest first, so the 4 January deletion of 020126 comes before
        // the 3 January deletion of 010126.
        QStringList deleted;
        for (const JournalEntry& e : ReadJournal(journal(), "Kunde"))
            for (const QString& line : e.log)
                if (line.contains("Alte Sicherung"))
                    deleted << line.mid(9);
        QCOMPARE(
            deleted,
            (QStringList{"Alte Sicherung <" + path("ziel/Kunde_020126_0100.zip") + "> gelöscht",
                         "Alte Sicherung <" + path("ziel/Kunde_010126_0100.zip") + "> gelöscht"}));
        // With a limit of 1, ReadJournal gives only the newest run, whose archive is the one
        // stamped on 4 January.
        const JournalEntry last = ReadJournal(journal(), "Kunde", 1).first();
        QCOMPARE(last.archivePath, path("ziel/Kunde_040126_0100.zip"));
        QCOMPARE(last.archiveBytes, QFileInfo(last.archivePath).size());
        QVERIFY(last.archiveBytes > 0);
    }

    // ---- the setting on the page "Einstellungen" ------------------------------------------

    void settingOnThePageFollowsTheJob() {
        // The conf section holds Aufbewahren and an unrelated key x; the page must show the first
        // and keep the second.
        text::writeLines(path("Backup.ini"), {job("Nacht", {})});
        text::writeBytes(path("Datensicherung.conf"), "[Nacht]\r\nAufbewahren=3\r\nx=1\r\n");
        TDatensicherung w({});
        auto* edit = w.findChild<QLineEdit*>("ED_Aufbewahren");
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("3"));
        QStringList labels;
        for (auto* l : w.findChildren<QLabel*>())
            labels << l->text();
        QVERIFY(labels.contains("Aufbewahrung"));
        QVERIFY(!edit->hasAcceptableInput() || edit->validator());
        // Renaming the job to Tag and posting rewrites the section header in the conf file. It
        // also writes the new retention value and keeps x=1 in place.
        w.jobs().SetFieldValue("Name", "Tag");
        w.jobs().SetFieldValue("Aufbewahren", "5");
        QVERIFY(w.jobs().Post());
        QCOMPARE(*text::readLines(path("Datensicherung.conf")),
                 (QStringList{"[Tag]", "Aufbewahren=5", "x=1"}));
        QCOMPARE(cli({"--list"}).out, QStringLiteral("Nacht\nTag\n")); // Backup.ini keeps both
    }

    // ---- command line ---------------------------------------------------------------------

    void listShowsTheJobs() {
        // Without Backup.ini, --list prints nothing.
        QCOMPARE(cli({"--list"}).out, QString());
        // The comment line is skipped, the lowercase prefix "job_" counts as a job, and names with
        // umlauts are printed as written, in file order.
        text::writeLines(path("Backup.ini"),
                         {"; Kopf", job("Nacht", {}), "job_Woche=~", job("Grüße", {})});
        const Answer a = cli({"--list"});
        QCOMPARE(a.code, 0);
        QCOMPARE(a.out, QStringLiteral("Nacht\nWoche\nGrüße\n"));
        // --list takes no argument; an extra one ends with exit code 2.
        QCOMPARE(cli({"--list", "x"}).code, 2);
    }

    // Each row gives earlier runs as result@hoursAgo, the arguments, the exit code and the exact
    // line. By default the performance data shows warn 93600 s (26 h) and crit 129600 s (36 h).
    // "--warn 1,5" is read with a decimal comma as 1.5 h, giving 5400 s. The exit codes 0 to 3
    // stand for OK, WARNING, CRITICAL and UNKNOWN.
    void check_data() {
        QTest::addColumn<QStringList>("runs"); // result@hoursAgo, oldest first
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        const QString perf2h = " | age=7200s;93600;129600;0 duration=312s size=123456B\n";
        QTest::newRow("ok") << QStringList{"ok@30", "fehler@26", "ok@2"}
                            << QStringList{"--check", "Nacht"} << 0
                            << "OK - Job \"Nacht\": letzter erfolgreicher Lauf vor 2 h 0 min "
                               "(13.12.2026 06:00:00)" +
                                   perf2h;
        QTest::newRow("letter case") << QStringList{"ok@2"} << QStringList{"--check", "NACHT"} << 0
                                     << "OK - Job \"Nacht\": letzter erfolgreicher Lauf vor 2 h "
                                        "0 min (13.12.2026 06:00:00)" +
                                            perf2h;
        QTest::newRow("warning") << QStringList{"ok@30"} << QStringList{"--check", "Nacht"} << 1
                                 << "WARNING - Job \"Nacht\": letzter erfolgreicher Lauf vor 30 h "
                                    "0 min (12.12.2026 02:00:00) | age=108000s;93600;129600;0 "
                                    "duration=312s size=123456B\n";
        QTest::newRow("own thresholds")
            << QStringList{"ok@2"}
            << QStringList{"--check", "Nacht", "--warn", "1,5", "--crit", "3"} << 1
            << "WARNING - Job \"Nacht\": letzter erfolgreicher Lauf vor 2 h 0 min (13.12.2026 "
               "06:00:00) | age=7200s;5400;10800;0 duration=312s size=123456B\n";
        QTest::newRow("too old") << QStringList{"ok@40"} << QStringList{"--check", "Nacht"} << 2
                                 << "CRITICAL - Job \"Nacht\": letzter erfolgreicher Lauf vor 40 h "
                                    "0 min (11.12.2026 16:00:00) | age=144000s;93600;129600;0 "
                                    "duration=312s size=123456B\n";
        // The last run failed, so the state is CRITICAL although the last good run, 26 h ago, is
        // at the warning limit; age still counts from that good run.
        QTest::newRow("last failed")
            << QStringList{"ok@26", "fehler@1"} << QStringList{"--check", "Nacht"} << 2
            << "CRITICAL - Job \"Nacht\": letzter Lauf am 13.12.2026 "
               "07:00:00 nicht erfolgreich (fehler) | "
               "age=93600s;93600;129600;0 duration=312s size=123456B\n";
        // With no good run ever, age, duration and size are all "U" while the thresholds are still
        // printed.
        QTest::newRow("never good")
            << QStringList{"abgewiesen@1"} << QStringList{"--check", "Nacht"} << 2
            << "CRITICAL - Job \"Nacht\": letzter Lauf am 13.12.2026 "
               "07:00:00 nicht erfolgreich (abgewiesen) | "
               "age=U;93600;129600;0 duration=U size=U\n";
        QTest::newRow("never ran") << QStringList{"ok@1"} << QStringList{"--check", "Tag"} << 3
                                   << "UNKNOWN - Job \"Tag\" ist noch nie gelaufen | age=U "
                                      "duration=U size=U\n";
        QTest::newRow("no such job") << QStringList{} << QStringList{"--check", "Monat"} << 3
                                     << "UNKNOWN - Job \"Monat\" nicht gefunden | age=U "
                                        "duration=U size=U\n";
        // Control characters in the job name are printed as \xNN escapes, including U+0085 as
        // \x85, so a name cannot break the one-line answer.
        QTest::newRow("control characters")
            << QStringList{} << QStringList{"--check", "Mo\nnat\x1b[2J\t\u0085"} << 3
            << "UNKNOWN - Job \"Mo\\x0Anat\\x1B[2J\\x09\\x85\" nicht gefunden | age=U "
               "duration=U size=U\n";
        QTest::newRow("no job given") << QStringList{} << QStringList{"--check"} << 3
                                      << "UNKNOWN - Aufruf: datensicherung --check <Job> [--warn "
                                         "<Stunden>] [--crit <Stunden>] | age=U duration=U "
                                         "size=U\n";
        QTest::newRow("bad hours")
            << QStringList{} << QStringList{"--check", "Nacht", "--warn", "-1"} << 3
            << "UNKNOWN - Ungültige Stundenzahl für --warn: \"-1\" | age=U "
               "duration=U size=U\n";
        QTest::newRow("hours missing")
            << QStringList{} << QStringList{"--check", "Nacht", "--crit"} << 3
            << "UNKNOWN - --crit ohne Stundenzahl | age=U duration=U "
               "size=U\n";
    }

    // Each run string is split at '@' into result and hours and appended in the given order before
    // the command line is called.
    void check() {
        QFETCH(QStringList, runs);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, line);
        text::writeLines(path("Backup.ini"), {job("Nacht", {}), job("Tag", {})});
        for (const QString& run : runs)
            ran("Nacht", run.section('@', 0, 0), run.section('@', 1).toDouble());
        const Answer a = cli(args);
        QCOMPARE(a.out, line);
        QCOMPARE(a.code, code);
    }

    // A job with a database: --check adds the header figures of the database as performance
    // data and judges the gap between the oldest active and the next transaction by the job's
    // limits. A transaction held open here while others commit makes the gap.
    void checkShowsHealthFigures_data() {
        // The text is appended after "[Nacht]" in the conf file; empty means no limits.
        QTest::addColumn<QByteArray>("limits"); // lines of the job's section
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("verdict"); // after the run's text; %1: the gap
        QTest::newRow("no limits") << QByteArray() << 0 << QString();
        QTest::newRow("under the limits")
            << QByteArray("TransaktionsLueckeWarnung=100000\nTransaktionsLueckeKritisch=200000\n")
            << 0 << QString();
        QTest::newRow("warning") << QByteArray("TransaktionsLueckeWarnung=5\n") << 1
                                 << "; Transaktionslücke %1 über der Warngrenze 5";
        QTest::newRow("critical")
            << QByteArray("TransaktionsLueckeWarnung=5\nTransaktionsLueckeKritisch=8\n") << 2
            << "; Transaktionslücke %1 über der kritischen Grenze 8";
        QTest::newRow("limit no count") << QByteArray("TransaktionsLueckeKritisch=viele\n") << 3
                                        << "; TransaktionsLueckeKritisch ist keine Anzahl: "
                                           "\"viele\"";
    }
    // A transaction is started on its own attachment and held open while ten updates commit
    // through fbtest::execute. This keeps the oldest active transaction back, so next minus oat
    // grows by at least ten.
    void checkShowsHealthFigures() {
        QFETCH(QByteArray, limits);
        QFETCH(int, code);
        QFETCH(QString, verdict);
        const QString db = path("gesund.fdb");
        QFile::remove(db);
        fbtest::createSampleDatabase(fb::Local, db);
        text::writeLines(path("Backup.ini"), {job("Nacht", {"3", "LOCAL", "", db})});
        text::writeBytes(path("Datensicherung.conf"), "[Nacht]\n" + limits);
        ran("Nacht", "ok", 2);

        fb::AttachOptions options;
        options.config = fb::providerConfig(fb::Local);
        fb::Attachment holder;
        holder.attach(db, fbtest::credentialsFor(fb::Local), options);
        fb::Transaction held;
        held.start(holder);
        for (int i = 0; i < 10; ++i)
            fbtest::execute(fb::Local, db, QStringLiteral("update KUNDEN set NAME = NAME"));

        const Answer a = cli({"--check", "Nacht"});
        // Captures oat, next, the next–oat gap and the database size. \S* after the gap lets a
        // marker follow the number.
        const QRegularExpressionMatch m =
            QRegularExpression(" page_size=4096B ods=\\d+\\.\\d+ oit=\\d+ oat=(\\d+) ost=\\d+ "
                               "next=(\\d+) gap_next_oat=(\\d+)\\S* gap_oat_oit=\\d+ "
                               "gap_ost_oit=\\d+ sweep_interval=20000 forced_writes=[01] "
                               "db_size=(\\d+)B\n$")
                .match(a.out);
        const QString line = a.out.section(" | ", 0, 0);
        // The expected state word is chosen by the exit code. The verdict gets the captured gap,
        // for example gap 12 with a warning limit of 5 gives "; Transaktionslücke 12 über der
        // Warngrenze 5".
        const QString state = QStringList{"OK", "WARNING", "CRITICAL", "UNKNOWN"}.at(code);
        QCOMPARE(line, state +
                           " - Job \"Nacht\": letzter erfolgreicher Lauf vor 2 h 0 min "
                           "(13.12.2026 06:00:00)" +
                           (verdict.contains("%1") ? verdict.arg(m.captured(3)) : verdict));
        QCOMPARE(a.code, code);
        // An unreadable limit ends the check as UNKNOWN without any database figures, so the
        // regular expression must not match.
        if (code == 3) {
            QVERIFY(!m.hasMatch());
            return;
        }
        QVERIFY2(m.hasMatch(), qPrintable(a.out));
        QVERIFY(m.captured(3).toLongLong() >= 10);
        // The gap reported must equal next minus oat, and db_size must equal the file's size on
        // disk.
        QCOMPARE(m.captured(2).toLongLong() - m.captured(1).toLongLong(),
                 m.captured(3).toLongLong());
        QCOMPARE(m.captured(4).toLongLong(), QFileInfo(db).size());
    }

    // A database that cannot be reached: the monitoring line says so in German and warns.
    void checkWarnsWhenTheDatabaseIsOutOfReach() {
        // The TCP address points at a port with no listener, so reading the database header fails
        // while the journal shows a good run.
        text::writeLines(
            path("Backup.ini"),
            {job("Nacht", {"3", "TCP", QStringLiteral("127.0.0.1/%1").arg(fbtest::closedPort()),
                           "/daten/kasse.fdb"})});
        ran("Nacht", "ok", 2);
        const Answer a = cli({"--check", "Nacht"});
        QCOMPARE(a.out,
                 QStringLiteral("WARNING - Job \"Nacht\": letzter erfolgreicher Lauf vor 2 h 0 "
                                "min (13.12.2026 06:00:00); Kennzahlen der Datenbank nicht "
                                "lesbar: Der Datenbankserver ist nicht erreichbar: Servername "
                                "prüfen, und ob der Firebird-Server dort läuft und über das Netz "
                                "erreichbar ist. | age=7200s;93600;129600;0 duration=312s "
                                "size=123456B\n"));
        // The unreachable database only lowers the answer to WARNING with exit code 1; the run age
        // itself is fine.
        QCOMPARE(a.code, 1);
    }

    // A journal line cut by a crash or written by hand does not hide the runs around it.
    void checkPastDamagedLines() {
        // A good run 3 h ago comes first. Then a cut-off "fehler" line, a garbage line and an
        // unfinished object are appended, the last one without a line end.
        text::writeLines(path("Backup.ini"), {job("Nacht", {})});
        ran("Nacht", "ok", 3);
        QFile f(journal());
        QVERIFY(f.open(QIODevice::Append));
        f.write("{\"job\":\"Nacht\",\"result\":\"fehler\"\r\nMüll\r\n{\"job\":\"Nacht\"");
        f.close();
        // Exit code 0 shows the cut-off "fehler" line is not taken for a run. The real failed run
        // appended next must still be found and give CRITICAL.
        QCOMPARE(cli({"--check", "Nacht"}).code, 0);
        ran("Nacht", "fehler", 1);
        QCOMPARE(cli({"--check", "Nacht"}).code, 2);
    }

    // Runs of Nacht at 26 h and 2 h and of Tag at 25 h; "nacht" in lowercase must still match.
    // Text lines show the start time: the run ending 06:00 began 312 s earlier, at 05:54:48. The
    // JSON form gives "end" instead.
    void historyNewestFirst() {
        text::writeLines(path("Backup.ini"), {job("Nacht", {})});
        ran("Nacht", "ok", 26);
        ran("Tag", "ok", 25);
        ran("Nacht", "fehler", 2);
        const Answer text = cli({"--history", "nacht"});
        QCOMPARE(text.code, 0);
        const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("13.12.2026 05:54:48  fehler         312 s  Schritte "
                                             "3,4,5  Archiv /srv/archiv/Kunde.zip (123456 Bytes)"));
        QVERIFY(lines.at(1).startsWith("12.12.2026 05:54:48  ok  "));

        const Answer json = cli({"--history", "Nacht", "--json"});
        QCOMPARE(json.code, 0);
        QJsonParseError error;
        const QJsonArray runs = QJsonDocument::fromJson(json.out.toUtf8(), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(0).toObject().value("result").toString(), QStringLiteral("fehler"));
        QCOMPARE(runs.at(1).toObject().value("end").toString(),
                 QStringLiteral("2026-12-12T06:00:00Z"));

        // A job no longer in Backup.ini still has its history; a name nobody had has none.
        QCOMPARE(cli({"--history", "Tag"}).code, 0);
        // Tag has history from the journal alone, while Monat appears nowhere and gets exit code 2
        // with a message on err. Two job names are also refused with 2.
        const Answer none = cli({"--history", "Monat"});
        QCOMPARE(none.code, 2);
        QCOMPARE(none.err, QStringLiteral("Job \"Monat\" nicht gefunden\n"));
        QCOMPARE(cli({"--history", "Nacht", "Tag"}).code, 2);
    }

    void helpAndUnknownOptions() {
        const Answer help = cli({"--help"});
        QCOMPARE(help.code, 0);
        // Each option and the plain call with a job name must appear in the help text.
        for (const char* option : {"--list", "--check <Job>", "--warn", "--crit",
                                   "--history <Job> [--json]", "--version", "datensicherung <Job>"})
            QVERIFY2(help.out.contains(QLatin1String(option)), option);
        // A misspelled option gives exit code 2 and a pointer to --help on err.
        const Answer unknown = cli({"--liste"});
        QCOMPARE(unknown.code, 2);
        QCOMPARE(unknown.err, QStringLiteral("Unbekannte Option \"--liste\"\nHilfe: "
                                             "datensicherung --help\n"));
    }

    // The real program: answers without a display and ends with the check's exit code.
    void programAnswersOnTheCommandLine() {
        // The copy of the built program sits in the folder that holds the Backup.ini and journal
        // written here.
        const QString program = path("datensicherung");
        QFile::remove(program);
        QVERIFY(QFile::copy(DS_PROGRAM, program));
        text::writeLines(path("Backup.ini"), {job("Nacht", {})});
        // The clock is reset because the child process uses real time; the entry's times come from
        // currentDateTime for the same reason.
        Clock::reset();
        JournalEntry e;
        e.job = "Nacht";
        e.start = QDateTime::currentDateTime().addSecs(-100);
        e.end = QDateTime::currentDateTime();
        e.result = kJournalFailed;
        AppendJournal(journal(), e);
        // The display variables are removed and a German UTF-8 locale is set. The child gets up to
        // 30 s, and only its exit code and standard output are returned.
        auto run = [&](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.insert("LC_ALL", "de_DE.UTF-8");
            p.setProcessEnvironment(env);
            p.start(program, args);
            p.waitForFinished(30000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
        };
        // The lowercase name still finds "Nacht", and its failed last run gives CRITICAL with exit
        // code 2.
        const auto [code, out] = run({"--check", "nacht"});
        QCOMPARE(code, 2);
        QVERIFY2(out.startsWith("CRITICAL - Job \"Nacht\": letzter Lauf am "), qPrintable(out));
        const auto [versionCode, version] = run({"--version"});
        QCOMPARE(versionCode, 0);
        QVERIFY2(QRegularExpression("^datensicherung \\d+\\.\\d+").match(version).hasMatch(),
                 qPrintable(version));
        QCOMPARE(run({"--list"}).second, QStringLiteral("Nacht\n"));
        // An unattended run of a name no job has is journalled as refused.
        QCOMPARE(run({"Monat"}).first, 2);
        QCOMPARE(ReadJournal(journal(), "Monat").first().result, kJournalRefused);
    }
};

// QTEST_MAIN creates a full application object, which the main window and its widgets need.
QTEST_MAIN(TestOperations)
#include "test_operations.moc"
