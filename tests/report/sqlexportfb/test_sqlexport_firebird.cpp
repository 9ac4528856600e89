// Step 9 over the report data module's connection to a real Firebird server: every column
// type read back by dbfread, sections that fail, and the demo export run by the program.

#include "harness/dbfreadback.h"
#include "harness/fbtestenv.h"
#include "harness/peers.h"

#include "base/basisdef.h"
#include "platform/firebird/dsql.h"
#include "platform/text/windows1252.h"
#include "report/tpprint.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace ds;

namespace {

// Truncates and writes the file; if it cannot be opened, QVERIFY records the failure and returns
// from this helper only, so the caller goes on and its own checks then fail.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Turns each read-back field into "NAME TYPE(length,decimals)", e.g. ID with type N, length 9 and
// 0 decimals gives "ID N(9,0)"; the list keeps the order of the "fields" array, so comparing lists
// also checks column order.
QStringList fieldList(const QJsonObject& table) {
    QStringList fields;
    for (const QJsonValue f : table["fields"].toArray())
        fields << QStringLiteral("%1 %2(%3,%4)")
                      .arg(f["name"].toString(), f["type"].toString())
                      .arg(f["length"].toInt())
                      .arg(f["decimals"].toInt());
    return fields;
}

// Appends numbered CRLF lines until the text has at least 1300 characters, and checks the length
// before each line. Every character used (umlauts, ß, the en dash, €) exists in Windows-1252, so
// the memo must come back unchanged, and its length makes it take more than one memo block.
QString memoText() {
    QString text;
    for (int i = 1; text.size() < 1300; ++i)
        text += QStringLiteral("Zeile %1: Größe ändern, Übermaß prüfen – 5 €\r\n").arg(i);
    return text;
}

} // namespace

// All slots share one Firebird database built in initTestCase and one TpPrint connected to it;
// each export writes its tables into exeDir, which init empties before every run, and every log
// line is collected in m_log.
class TestSqlExportFirebird : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Export.gdb in the server folder; the fbtest helpers also open it directly to check what an
    // export did or did not change.
    QString m_dbPath;
    // Filled by the onLog callback and cleared by exportFile, so it only holds the lines of the
    // latest export.
    QStringList m_log;
    // Held by pointer so it is built only after the server check in initTestCase, and destroyed in
    // cleanupTestCase before DestroyBasisDef runs.
    std::unique_ptr<TpPrint> m_print;
    ReportRun m_run; // the sample database on the private server

    // Everything the tests write lives under the temporary directory, which QTemporaryDir removes
    // when the test object goes away.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Folder of the path given to CreateBasisDef; the tests expect every exported table here, even
    // with relative targets.
    QString exeDir() const { return path("prog"); }
    // The process id in the name keeps parallel runs from sharing a database in the server's data
    // folder.
    QString serverFolder() const {
        return fbtest::serverDataFolder() + "/sqlexport-" +
               QString::number(QCoreApplication::applicationPid());
    }

    // Runs the export file text through pPrint's ExportSql; the log lines go to m_log.
    bool exportFile(const QByteArray& text) {
        // The export file is always written to the same path, which startLine and the faulty-file
        // message both name.
        writeFile(path("export.sql"), text);
        // Cleared first so the comparisons see only the lines of this export.
        m_log.clear();
        return m_print->ExportSql(m_run, path("export.sql"));
    }
    // First line of every export run, naming the full path of the export file.
    QString startLine() const { return "Start SQLExport <" + path("export.sql") + ">"; }
    // Two spaces before the result word; tests compare whole lines, so the spacing matters.
    static QString okLine(const QString& target) {
        return "SQLExport --> <" + target + ">  erfolgreich";
    }
    // Ends with ": " and the error text follows, which is why failures are compared by prefix.
    static QString failedLine(const QString& target) {
        return "SQLExport --> <" + target + ">  fehlgeschlagen: ";
    }

    // Lists plain files only, sorted by name, so a subfolder such as "unter" never shows up here.
    QStringList exeDirFiles() const { return QDir(exeDir()).entryList(QDir::Files, QDir::Name); }
    // Removes files only; subfolders stay and are handled by the tests that use them.
    void clearExeDir() {
        for (const QString& f : exeDirFiles())
            QFile::remove(exeDir() + "/" + f);
    }

private slots:
    void initTestCase() {
        // Without a server every slot would fail, so the whole test case is skipped or failed
        // here, depending on DS_SKIP_OR_FAIL.
        if (!fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        // Central European time, so that a time stamp in the spring daylight-saving gap
        // would be moved if it went through local time anywhere.
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library read the TZ value just set; without it the old zone could
        // still be used.
        tzset();
        QDir().mkpath(exeDir());
        QDir().mkpath(path("anderswo"));
        // Relative targets must not land in the current directory.
        QVERIFY(QDir::setCurrent(path("anderswo")));
        // Must exist before any TpPrint is created; it is destroyed again in cleanupTestCase.
        CreateBasisDef(exeDir() + "/Datensicherung");

        QDir().mkpath(serverFolder());
        // 0x7777 sets every read, write and execute flag of QFileDevice, so the server process,
        // which may run as another user, can create the database here.
        QFile::setPermissions(serverFolder(), QFileDevice::Permissions(0x7777));
        m_dbPath = serverFolder() + "/Export.gdb";
        fbtest::createSampleDatabase(fb::Tcp, m_dbPath);
        // One column per type to check: FELD (array) and AKTIV (boolean) have no dBase field,
        // while KL (numeric(4,1)) and ZEIT (time) are used only by sections to check the refusal
        // messages.
        fbtest::execute(fb::Tcp, m_dbPath,
                        "create table ALLE (ID integer not null primary key, KURZ char(6), "
                        "NAME varchar(40), KLEIN smallint, MITTEL integer, GROSS bigint, "
                        "F float, D double precision, N6 numeric(18,6), N95 numeric(9,5), "
                        "BETRAG numeric(9,2), TAG date, STEMPEL timestamp, "
                        "NOTIZ blob sub_type text, BILD blob sub_type binary, "
                        "FELD integer[3], AKTIV boolean, KL numeric(4,1), ZEIT time)");
        // 2026-03-29 02:30:15.123 falls in the daylight-saving gap of the zone set above, and the
        // binary literal holds control bytes and 0xFF. memoText contains no quote, so it can be
        // pasted into the literal without escaping.
        fbtest::execute(fb::Tcp, m_dbPath,
                        "insert into ALLE values (1, 'Maß', 'Müller & Söhne – Straße 5 €', "
                        "-999, 999999999, 123456789012345678, 0.25, -12345678.125, "
                        "123.456789, -1234.56789, 1234.56, '2024-02-29', "
                        "'2026-03-29 02:30:15.123', '" +
                            memoText() + "', x'001F1AFF0D0A', null, true, 12.3, '12:00:00')");
        // Row 2 has only its key, so every other column of it is null.
        fbtest::execute(fb::Tcp, m_dbPath, "insert into ALLE (ID) values (2)");

        // The connection details come from m_run on each ExportSql call; the constructor only
        // takes the credentials.
        m_print = std::make_unique<TpPrint>(fbtest::credentialsFor(fb::Tcp));
        m_run.protocol = fb::Tcp;
        m_run.serverName = fbtest::serverName();
        m_run.databasePath = m_dbPath;
        // Every line must be meant for the log; a false flag fails the current test through the
        // QVERIFY inside the lambda.
        m_print->onLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_log << text;
        };
    }

    void cleanupTestCase() {
        // Destroyed before DestroyBasisDef, in the reverse of the order they were created.
        m_print.reset();
        DestroyBasisDef();
        // Without a server initTestCase never created the folder, so there is nothing to remove.
        if (fbtest::serverAvailable())
            QDir(serverFolder()).removeRecursively();
    }

    // Also runs before each data row, so no row sees the tables of an earlier one.
    void init() { clearExeDir(); }

    void everyColumnTypeReadsBack() {
        // BETRAG is cast because a numeric(9,2) column is refused as it stands (see the
        // numeric(9,2) row of sections).
        QVERIFY(exportFile("Alle Spaltentypen\r\n[alle.dbf]\r\n"
                           "select ID, KURZ, NAME, KLEIN, MITTEL, GROSS, F, D, N6, N95,\r\n"
                           "  cast(BETRAG as double precision) as BETRAG, TAG, STEMPEL, NOTIZ,\r\n"
                           "  BILD, FELD, AKTIV\r\nfrom ALLE order by ID\r\n"));
        QCOMPARE(m_log, (QStringList{startLine(), okLine("alle.dbf")}));
        // The export disconnects again when it is done.
        QVERIFY(!m_print->IBDatabase->connected());
        // A memo or binary column adds a .dbt file next to the .dbf.
        QCOMPARE(exeDirFiles(), (QStringList{"alle.dbf", "alle.dbt"}));
        // The current directory was set to "anderswo"; it stays empty, so the target was not
        // resolved against it.
        QCOMPARE(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

        const auto back = ds::test::readBackDbf(exeDir() + "/alle.dbf");
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(back.table["version"].toInt(), 0x8B);
        QCOMPARE(back.table["language"].toInt(), 0x03);
        // The array and the boolean have no dBase field and are left out.
        QCOMPARE(fieldList(back.table),
                 (QStringList{"ID N(9,0)", "KURZ C(6,0)", "NAME C(40,0)", "KLEIN N(4,0)",
                              "MITTEL N(9,0)", "GROSS N(18,0)", "F N(18,9)", "D N(18,9)",
                              "N6 N(18,9)", "N95 N(18,9)", "BETRAG N(18,9)", "TAG D(8,0)",
                              "STEMPEL @(8,0)", "NOTIZ M(10,0)", "BILD B(10,0)"}));
        const QJsonArray records = back.table["records"].toArray();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].toObject(), (QJsonObject{{"ID", "I:1"},
                                                     {"KURZ", "S:Maß"},
                                                     {"NAME", "S:Müller & Söhne – Straße 5 €"},
                                                     {"KLEIN", "I:-999"},
                                                     {"MITTEL", "I:999999999"},
                                                     {"GROSS", "I:123456789012345678"},
                                                     {"F", "F:0.25"},
                                                     {"D", "F:-12345678.125"},
                                                     {"N6", "F:123.456789"},
                                                     {"N95", "F:-1234.56789"},
                                                     {"BETRAG", "F:1234.56"},
                                                     {"TAG", "D:2024-02-29"},
                                                     {"STEMPEL", "T:2026-03-29T02:30:15.123"},
                                                     {"NOTIZ", "S:" + memoText()},
                                                     {"BILD", "X:001f1aff0d0a"}}));
        const QJsonObject nulls = records[1].toObject();
        // Row 2: ID is 2, the char fields KURZ and NAME read back as empty strings, and every
        // other field reads back as null.
        for (const QString& name : nulls.keys()) {
            const QJsonValue expected = name == "ID"                       ? QJsonValue("I:2")
                                        : name == "KURZ" || name == "NAME" ? QJsonValue("S:")
                                                                           : QJsonValue();
            QCOMPARE(nulls[name], expected);
        }
        // Exact digits of the fixed-point column in the file, not a rounded double.
        QCOMPARE(back.table["raw"][0]["N6"].toString(), QStringLiteral("     123.456789000"));
        QVERIFY(back.table["memo"]["next_free"].toInt() > 3); // the memo spans blocks
    }

    // Dates and time stamps go from the client's day count into the table's own forms:
    // the first and last day there is, and the days around the client's day 0 (17 Nov 1858).
    void datesAndTimesAtTheirLimits() {
        // rdb$database has one row, so the table gets exactly one record.
        QVERIFY(exportFile(
            "Grenzen\r\n[grenzen.dbf]\r\n"
            "select date '0001-01-01' as T1, date '9999-12-31' as T2, date '1858-11-17' as T3,\r\n"
            "  date '1858-11-16' as T4, timestamp '0001-01-01 00:00:00' as S1,\r\n"
            "  timestamp '9999-12-31 23:59:59.9999' as S2,\r\n"
            "  timestamp '1858-11-16 12:00:00.0005' as S3 from rdb$database\r\n"));
        QCOMPARE(m_log, (QStringList{startLine(), okLine("grenzen.dbf")}));
        const auto back = ds::test::readBackDbf(exeDir() + "/grenzen.dbf");
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        // Fractions are cut to milliseconds, not rounded: .9999 becomes .999 (rounding up would
        // pass the last day there is), and .0005 becomes .000.
        QCOMPARE(back.table["records"][0].toObject(),
                 (QJsonObject{{"T1", "D:0001-01-01"},
                              {"T2", "D:9999-12-31"},
                              {"T3", "D:1858-11-17"},
                              {"T4", "D:1858-11-16"},
                              {"S1", "T:0001-01-01T00:00:00.000"},
                              {"S2", "T:9999-12-31T23:59:59.999"},
                              {"S3", "T:1858-11-16T12:00:00.000"}}));
        // Dates are stored as YYYYMMDD digits, so year 1 is written with leading zeros.
        QCOMPARE(back.table["raw"][0]["T1"].toString(), QStringLiteral("00010101"));
    }

    void sections_data() {
        QTest::addColumn<QByteArray>("statement");
        // For failures this is the text after failedLine("t.dbf"), which sections adds.
        QTest::addColumn<QString>("logged"); // the section's log line, or the start of it
        QTest::addColumn<int>("rows");       // rows of the written table; -1: no table
        // Statements that are not SELECTs are logged with their line breaks and indentation
        // collapsed, e.g. "update ALLE\r\n  set NAME = 'x'" becomes "update ALLE set NAME = 'x'".
        const QString refused = "Keine SELECT-Anweisung, nicht ausgeführt: ";
        const QString column = "Spalte \"%1\": %2 kann nicht in eine dBase-Tabelle übernommen";
        QTest::newRow("update") << QByteArray("update ALLE\r\n  set NAME = 'x'")
                                << refused + "update ALLE set NAME = 'x'" << -1;
        QTest::newRow("insert") << QByteArray("insert into ALLE (ID) values (99)")
                                << refused + "insert into ALLE (ID) values (99)" << -1;
        QTest::newRow("delete") << QByteArray("delete from ALLE") << refused + "delete from ALLE"
                                << -1;
        QTest::newRow("ddl") << QByteArray("drop table ALLE") << refused + "drop table ALLE" << -1;
        QTest::newRow("syntax error")
            << QByteArray("select from ALLE") << "Dynamic SQL Error\nSQL error code = -104" << -1;
        QTest::newRow("unknown table") << QByteArray("select * from FEHLT")
                                       << "Dynamic SQL Error\nSQL error code = -204" << -1;
        // A section with only blank lines reaches the server and fails there, not with the
        // non-SELECT refusal.
        QTest::newRow("only blanks") << QByteArray("\r\n\r\n") << "Dynamic SQL Error" << -1;
        QTest::newRow("numeric(9,2)")
            << QByteArray("select BETRAG from ALLE")
            << column.arg("BETRAG", "NUMERIC/DECIMAL mit 2 Nachkommastellen (im SELECT mit CAST "
                                    "nach DOUBLE PRECISION wandeln)")
            << -1;
        // KL is numeric(4,1), which the message reports as SMALLINT with decimals.
        QTest::newRow("smallint with decimals")
            << QByteArray("select ID, KL from ALLE")
            << column.arg("KL", "SMALLINT mit Nachkommastellen") << -1;
        QTest::newRow("time") << QByteArray("select ZEIT from ALLE") << column.arg("ZEIT", "TIME")
                              << -1;
        // RDB$TRANSACTION_DESCRIPTION is a system blob of sub-type 7, which the export refuses.
        QTest::newRow("blob sub-type 7")
            << QByteArray("select RDB$TRANSACTION_DESCRIPTION as BESCHR from RDB$TRANSACTIONS")
            << column.arg("BESCHR", "BLOB-Untertyp 7") << -1;
        // FOR UPDATE still counts as a SELECT, and both rows of ALLE are written.
        QTest::newRow("select for update")
            << QByteArray("select ID from ALLE for update") << okLine("t.dbf") << 2;
        // An empty result still writes a table, with zero records.
        QTest::newRow("no rows") << QByteArray("select ID, NAME from ALLE where ID < 0")
                                 << okLine("t.dbf") << 0;
        // A leading comment does not stop the statement from being taken as a SELECT.
        QTest::newRow("comment before the select")
            << QByteArray("/* Kunden */ select RDB$RELATION_ID as NR from RDB$DATABASE")
            << okLine("t.dbf") << 1;
    }
    void sections() {
        QFETCH(QByteArray, statement);
        QFETCH(QString, logged);
        QFETCH(int, rows);
        // The file starts right with the section header; no line is needed before it.
        const bool ok = exportFile("[t.dbf]\r\n" + statement + "\r\n");
        // The export succeeds exactly when a table is expected.
        QCOMPARE(ok, rows >= 0);
        QCOMPARE(m_log.size(), 2);
        QCOMPARE(m_log.at(0), startLine());
        if (rows < 0)
            logged = failedLine("t.dbf") + logged;
        QVERIFY2(m_log.at(1).startsWith(logged), qPrintable(m_log.at(1)));
        QVERIFY(!m_print->IBDatabase->connected());
        // Nothing was changed, and a failed section leaves no file behind.
        QCOMPARE(fbtest::scalar(fb::Tcp, m_dbPath,
                                "select count(*) || '/' || "
                                "count(nullif(NAME, 'x')) from ALLE")
                     .toString(),
                 QStringLiteral("2/1"));
        if (rows < 0) {
            // A refused or failing section leaves no partial table.
            QCOMPARE(exeDirFiles(), QStringList{});
            return;
        }
        // No .dbt file, as none of these selects returns a memo or binary column.
        QCOMPARE(exeDirFiles(), QStringList{"t.dbf"});
        const auto back = ds::test::readBackDbf(exeDir() + "/t.dbf");
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(back.table["records"].toArray().size(), rows);
    }

    // A select that would write (a selected procedure, EXECUTE BLOCK, an autonomous
    // transaction inside either) fails its section and changes nothing; a generator still
    // moves, as generators stand outside every transaction.
    void writingSelectsChangeNothing_data() {
        QTest::addColumn<QByteArray>("statement");
        QTest::newRow("procedure") << QByteArray("select N from SCHREIBT");
        QTest::newRow("autonomous transaction") << QByteArray("select N from AUTONOM");
        QTest::newRow("execute block")
            << QByteArray("execute block returns (N integer) as\r\n"
                          "begin insert into SPUR values (3); N = 1; suspend; end");
        QTest::newRow("execute block, autonomous")
            << QByteArray("execute block returns (N integer) as\r\n"
                          "begin in autonomous transaction do insert into SPUR values (4);\r\n"
                          "N = 1; suspend; end");
        QTest::newRow("execute statement, autonomous")
            << QByteArray("execute block returns (N integer) as\r\n"
                          "begin execute statement 'insert into SPUR values (5)'\r\n"
                          "with autonomous transaction; N = 1; suspend; end");
    }
    void writingSelectsChangeNothing() {
        QFETCH(QByteArray, statement);
        // The objects are created by the first row and kept for the others, as all rows share one
        // database.
        if (fbtest::scalar(fb::Tcp, m_dbPath,
                           "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'SPUR'")
                .toInt() == 0) {
            fbtest::execute(fb::Tcp, m_dbPath, "create table SPUR (N integer)");
            fbtest::execute(fb::Tcp, m_dbPath, "create sequence ZAEHLER");
            fbtest::execute(fb::Tcp, m_dbPath,
                            "create procedure SCHREIBT returns (N integer) as begin "
                            "insert into SPUR values (1); N = 1; suspend; end");
            fbtest::execute(fb::Tcp, m_dbPath,
                            "create procedure AUTONOM returns (N integer) as begin "
                            "in autonomous transaction do insert into SPUR values (2); "
                            "N = gen_id(ZAEHLER, 1); suspend; end");
        }
        // Each write is stopped by the export's read-only transaction, which the log line names.
        QVERIFY(!exportFile("[t.dbf]\r\n" + statement + "\r\n"));
        QCOMPARE(m_log.size(), 2);
        QVERIFY2(m_log.at(1).contains("read-only transaction"), qPrintable(m_log.at(1)));
        // Still zero rows in SPUR, so even the autonomous transactions wrote nothing.
        QCOMPARE(fbtest::scalar(fb::Tcp, m_dbPath, "select count(*) from SPUR").toInt(), 0);
        QCOMPARE(exeDirFiles(), QStringList{});

        // Read with increment 0, which returns the current value without moving it.
        const qint64 before =
            fbtest::scalar(fb::Tcp, m_dbPath, "select gen_id(ZAEHLER, 0) from RDB$DATABASE")
                .toLongLong();
        // The same read-only export succeeds here, yet the generator moves by one.
        QVERIFY(exportFile("[g.dbf]\r\nselect gen_id(ZAEHLER, 1) as N from RDB$DATABASE\r\n"));
        QCOMPARE(fbtest::scalar(fb::Tcp, m_dbPath, "select gen_id(ZAEHLER, 0) from RDB$DATABASE")
                     .toLongLong(),
                 before + 1);
        QFile::remove(exeDir() + "/g.dbf");
    }

    // Any section that fails fails the step, and its line names its table.
    void everySectionDecides_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("log"); // after the start line; ERR: the database error
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("files");
        // NIX is no column of ALLE, so this section fails on the server.
        const QByteArray bad = "[a.dbf]\r\nselect NIX from ALLE\r\n";
        // The backslash target ends up as the file unter/b.dbf below exeDir, while the log keeps
        // the backslash as written.
        const QByteArray good = "[unter\\b.dbf]\r\nselect ID from ALLE\r\n";
        QTest::newRow("first fails, second good")
            << bad + good << QStringList{"ERR", okLine("unter\\b.dbf")} << false
            << QStringList{"unter/b.dbf"};
        QTest::newRow("first good, second fails")
            << good + bad << QStringList{okLine("unter\\b.dbf"), "ERR"} << false
            << QStringList{"unter/b.dbf"};
        // The header of the second section has no closing bracket; the good section before it is
        // still written, and the whole step fails.
        QTest::newRow("good, then a faulty header")
            << good + "[c.dbf\r\nselect ID from ALLE\r\n"
            << QStringList{okLine("unter\\b.dbf"),
                           "Fehlerhafte SQL-Exportdatei <" + path("export.sql") + ">"}
            << false << QStringList{"unter/b.dbf"};
    }
    void everySectionDecides() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, log);
        QFETCH(bool, result);
        QFETCH(QStringList, files);
        // Removed and made again so each row starts with an empty subfolder.
        QDir(exeDir() + "/unter").removeRecursively();
        QDir().mkpath(exeDir() + "/unter");
        QCOMPARE(exportFile("SQL-Export\r\n" + file), result);
        // One start line plus one line per expected entry.
        QCOMPARE(m_log.size(), log.size() + 1);
        QCOMPARE(m_log.at(0), startLine());
        for (int i = 0; i < log.size(); ++i) {
            // The server's error text is not fixed, so an ERR line is matched by its start and by
            // the column it names.
            if (log.at(i) == "ERR")
                QVERIFY2(m_log.at(i + 1).startsWith(failedLine("a.dbf") + "Dynamic SQL Error") &&
                             m_log.at(i + 1).contains("NIX"),
                         qPrintable(m_log.at(i + 1)));
            else
                QCOMPARE(m_log.at(i + 1), log.at(i));
        }
        for (const QString& f : files)
            QVERIFY2(QFile::exists(exeDir() + "/" + f), qPrintable(f));
        // a.dbf was never written, and exeDirFiles does not list the subfolder, so exeDir holds no
        // files of its own.
        QCOMPARE(exeDirFiles(), QStringList{});
    }

    // Text in UTF8 with characters that Windows-1252 cannot hold: the server reads it out in
    // UTF8 and the table gets "?" for each such character (one for a character beyond 16 bits),
    // with the field widths of the declared lengths. Text in NONE goes in as stored; the report
    // module's connection keeps its own character set.
    void utf8TextBecomesWindows1252() {
        const QString db = serverFolder() + "/Utf8.fdb";
        fbtest::createSampleDatabase(fb::Tcp, db);
        // With UTF8 as the default, NAME, KURZ and NOTIZ hold UTF8 text; ROH is declared NONE and
        // keeps raw bytes.
        fbtest::execute(fb::Tcp, db, "alter database set default character set UTF8");
        fbtest::execute(fb::Tcp, db,
                        "create table STADT (ID integer, NAME varchar(20), KURZ char(4), "
                        "NOTIZ blob sub_type text, ROH varchar(10) character set NONE)");
        {
            fb::Attachment utf8;
            fb::AttachOptions options;
            // The literals below are sent in UTF8, so characters outside Windows-1252 are stored
            // as they are.
            options.lcCtype = QStringLiteral("UTF8");
            utf8.attach(fbtest::databaseName(fb::Tcp, db), fbtest::credentialsFor(fb::Tcp),
                        options);
            fb::Transaction tr;
            tr.start(utf8);
            fb::executeImmediate(tr, QStringLiteral("insert into STADT (ID, NAME, KURZ, NOTIZ) "
                                                    "values (1, 'Łódź – Kraków €', 'Łódź', "
                                                    "'Ωmega \U0001F600 Straße')"));
            fb::executeImmediate(tr, QStringLiteral("insert into STADT (ID, NAME, KURZ) "
                                                    "values (2, 'Köln', 'K')"));
            tr.commit();
        }
        // ROH is written through the helper's own connection, not through the UTF8 attachment.
        fbtest::execute(fb::Tcp, db, "update STADT set ROH = 'Müller' where ID = 2");

        const QString before = m_run.databasePath;
        // Pointed at the new database only for this export and restored before any check, so a
        // failure leaves m_run on Export.gdb.
        m_run.databasePath = db;
        // The export file is Windows-1252, as users write it.
        const bool ok = exportFile(ds::text::toWindows1252(QStringLiteral(
            "[stadt.dbf]\r\nselect ID, NAME, KURZ, NOTIZ, ROH from STADT order by ID\r\n"
            "[namen.dbf]\r\nselect NAME as \"Größe\" from STADT where NAME = 'Köln'\r\n")));
        m_run.databasePath = before;
        QVERIFY(ok);
        QCOMPARE(m_log, (QStringList{startLine(), okLine("stadt.dbf"), okLine("namen.dbf")}));
        // The UTF8 database does not change the character set of the report connection.
        QCOMPARE(m_print->IBDatabase->lcCtype(), QStringLiteral("WIN1252"));

        const auto back = ds::test::readBackDbf(exeDir() + "/stadt.dbf");
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(fieldList(back.table), (QStringList{"ID N(9,0)", "NAME C(20,0)", "KURZ C(4,0)",
                                                     "NOTIZ M(10,0)", "ROH C(10,0)"}));
        const QJsonArray records = back.table["records"].toArray();
        QCOMPARE(records.size(), 2);
        // Ł and ź each become "?", while ó, –, € and ß survive; the emoji outside 16 bits gives a
        // single "?", and row 1's null ROH reads back as empty.
        QCOMPARE(records[0].toObject(), (QJsonObject{{"ID", "I:1"},
                                                     {"NAME", "S:?ód? – Kraków €"},
                                                     {"KURZ", "S:?ód?"},
                                                     {"NOTIZ", "S:?mega ? Straße"},
                                                     {"ROH", "S:"}}));
        QCOMPARE(records[1]["NAME"], QJsonValue("S:Köln"));
        QCOMPARE(records[1]["ROH"], QJsonValue("S:Müller"));
        // A statement with characters beyond ASCII reaches the server as written.
        const auto names = ds::test::readBackDbf(exeDir() + "/namen.dbf");
        QVERIFY2(names.error.isEmpty(), qPrintable(names.error));
        // The alias "Größe" becomes "Gr__e": ö and ß in a field name each turn into an underscore.
        QCOMPARE(fieldList(names.table), QStringList{"Gr__e C(20,0)"});
        // One record matched 'Köln', so the non-ASCII literal in the WHERE clause reached the
        // server intact.
        QCOMPARE(names.table["records"].toArray().size(), 1);
    }

    void connectionFailureIsOneLine() {
        // A separate TpPrint pointed at a database that does not exist; its callback logs every
        // line, whatever the flag.
        TpPrint print(fbtest::credentialsFor(fb::Tcp));
        ReportRun missing;
        missing.protocol = fb::Tcp;
        missing.serverName = fbtest::serverName();
        missing.databasePath = serverFolder() + "/Fehlt.gdb";
        print.onLog = [this](bool, const QString& text) { m_log << text; };
        writeFile(path("export.sql"), "[a.dbf]\r\nselect ID from ALLE\r\n");
        m_log.clear();
        QVERIFY(!print.ExportSql(missing, path("export.sql")));
        QCOMPARE(m_log.size(), 2);
        QCOMPARE(m_log.at(0), startLine());
        // The server's message for the missing file ends up in the one failure line after the
        // start line.
        QVERIFY2(m_log.at(1).contains("No such file or directory"), qPrintable(m_log.at(1)));
        QCOMPARE(exeDirFiles(), QStringList{});
    }

    // The example export file over the demo database, run by the program itself as a
    // scheduler would start it: three tables, and the run log lines of the step.
    void demoExportByTheProgram() {
        const QString db = path("demo/db/Demo.gdb");
        QProcess make;
        // The script builds the demo database; the test allows it two minutes.
        make.start("bash", {DS_SOURCE_DIR "/scripts/make-demo-db.sh", db});
        QVERIFY(make.waitForFinished(120000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
        const QString program = path("demo/prog/datensicherung");
        QVERIFY(QDir().mkpath(path("demo/prog")));
        QVERIFY(QDir().mkpath(path("demo/unc")));
        // The program binary is copied so that Backup.ini can be written beside the copy.
        QVERIFY(QFile::copy(DS_PROGRAM, program));
        const QString exportFile = DS_SOURCE_DIR "/examples/demo-export.sql";
        // Art, Protocol, Servername, Datenpfad, Zielpfad, UNCPfad, ..., SQLExport (19th).
        QStringList job(21);
        job[0] = "Export=9";
        job[1] = "LOCAL";
        job[3] = db;
        job[5] = path("demo/unc");
        job[13] = "Demo-Export";
        job[18] = exportFile;
        writeFile(path("demo/prog/Backup.ini"), ("JOB_Export=" + job.join('~') + "\r\n").toUtf8());

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display variables the program gets no graphical session, as when a scheduler
        // starts it.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.insert("LC_ALL", "de_DE.UTF-8");
        p.setProcessEnvironment(env);
        // The same "anderswo" folder, which must still be empty after the run.
        p.setWorkingDirectory(path("anderswo"));
        p.start(program, {"Export"});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(out + QString::fromLocal8Bit(p.readAllStandardError())));
        QStringList stepLines;
        for (const QString& line : out.split('\n')) {
            // Each output line starts with a time and a space; section(' ', 1) keeps the rest.
            const QString text = line.section(' ', 1).trimmed(); // after the time
            if (text.contains("SQLExport"))
                stepLines << text;
        }
        QCOMPARE(stepLines,
                 (QStringList{"Start SQLExport <" + exportFile + ">", okLine("kunden.dbf"),
                              okLine("artikel.dbf"), okLine("umsatz.dbf")}));
        QVERIFY(out.contains("Erfolgreich beendet"));

        // One exported table: its field list, its row count and its first record as read back.
        struct Expected {
            QString table;
            QStringList fields;
            int rows;
            QJsonObject first;
        };
        // The tables land beside the program copy, not in the unc folder; field names are at most
        // ten characters, as BEZEICHNUN and RECHNUNGSN show.
        const QList<Expected> tables{
            {"kunden.dbf",
             {"KUNDENNR N(9,0)", "NAME C(60,0)", "STRASSE C(60,0)", "PLZ C(5,0)", "ORT C(40,0)",
              "KUNDE_SEIT D(8,0)", "RABATT N(18,9)", "BEMERKUNG M(10,0)"},
             4,
             {{"KUNDENNR", "I:1001"},
              {"NAME", "S:Bäckerei Müller GmbH"},
              {"STRASSE", "S:Hauptstraße 12"},
              {"PLZ", "S:80331"},
              {"ORT", "S:München"},
              {"KUNDE_SEIT", "D:1998-04-01"},
              {"RABATT", "F:3.0"},
              {"BEMERKUNG", "S:Liefert jeden Morgen um 6 Uhr.\nAnsprechpartnerin: Frau "
                            "Jürgens, Tel. 089 123456."}}},
            {"artikel.dbf",
             {"ARTIKELNR N(9,0)", "BEZEICHNUN C(80,0)", "EINHEIT C(10,0)", "PREIS N(18,9)",
              "GEWICHT_KG N(18,9)"},
             5,
             {{"ARTIKELNR", "I:1"},
              {"BEZEICHNUN", "S:Weizenmehl Type 550"},
              {"EINHEIT", "S:kg"},
              {"PREIS", "F:0.89"},
              {"GEWICHT_KG", "F:1.0"}}},
            {"umsatz.dbf",
             {"RECHNUNGSN N(9,0)", "KUNDE C(60,0)", "DATUM D(8,0)", "ERFASST @(8,0)",
              "POSITIONEN N(18,0)", "SUMME N(18,9)"},
             4,
             {{"RECHNUNGSN", "I:2024001"},
              {"KUNDE", "S:Bäckerei Müller GmbH"},
              {"DATUM", "D:2024-01-08"},
              {"ERFASST", "T:2024-01-08T07:45:10.000"},
              {"POSITIONEN", "I:2"},
              {"SUMME", "F:240.5"}}},
        };
        for (const Expected& e : tables) {
            const auto back = ds::test::readBackDbf(path("demo/prog/") + e.table);
            QVERIFY2(back.error.isEmpty(), qPrintable(e.table + ": " + back.error));
            QCOMPARE(fieldList(back.table), e.fields);
            QCOMPARE(back.table["records"].toArray().size(), e.rows);
            QCOMPARE(back.table["records"][0].toObject(), e.first);
        }
        // The program ran in "anderswo" and left nothing there.
        QCOMPARE(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSqlExportFirebird)
#include "test_sqlexport_firebird.moc"
