/*
 * Tests the SQL export step in three layers: parsing an export file into target/statement
 * sections, mapping result columns to dBase field definitions, and running ExportSql end to end
 * against FakeQuery. The end-to-end tests check the return value, the log lines, the order of
 * connect/open/close/disconnect calls on the query, and the tables written to disk. Before each
 * test, init empties the temporary directory, recreates the basis definition under the "prog"
 * program directory, and installs a fresh FakeQuery. That FakeQuery knows one statement, "select
 * NR from KUNDEN", which returns two rows. A test adds any other statements it needs before
 * calling run.
 */
#include "base/basisdef.h"
#include "harness/dbfreadback.h"
#include "platform/dbf/tablewriter.h"
#include "platform/text/textfile.h"
#include "report/sqlexport/exportfile.h"
#include "report/sqlexport/exportsql.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace ds::report;
namespace sqltype = ds::report::sqltype;

// Registering the list type lets it serve as a QTest data column; QCOMPARE then compares the lists
// with ExportSection's operator==.
Q_DECLARE_METATYPE(QList<ds::report::ExportSection>)

namespace {

// A file that cannot be opened yields "<missing>" rather than an empty array, so comparing it with
// an existing empty table does not pass by accident.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY returns only from this helper on failure. The calling test keeps running, but the
// failure is recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A result set the fake query delivers for one statement.
struct FakeResult {
    std::vector<ExportColumn> columns;
    QList<QVariantList> rows;
    QString openError;   // thrown by open() when not empty
    // -1 never matches, because fetch raises the row index to 0 before comparing. With 2, rows 0
    // and 1 arrive and the third fetch throws.
    int failingRow = -1; // fetching this row throws
};

// Stands in for the database layer for cases a real server does not produce at will (a fetch
// that fails after some rows, values at the edges of every field type): answers statements
// from a table of results and records what the export did with it. The export against the
// real server is tested in tests/report/sqlexportfb.
class FakeQuery : public ExportQuery {
public:
    // open looks statements up by their trimBlanks form, so keys must be written that way. A
    // parsed statement such as "select NR from KUNDEN " with a trailing blank still finds the key
    // "select NR from KUNDEN".
    QMap<QString, FakeResult> results; // by trimmed statement
    bool connectOk = true;
    QStringList calls;
    // Only opens that did not throw count here. resultAndLog requires exactly this many "close"
    // entries in calls.
    int opened = 0; // result sets opened successfully; each must be closed ("close")

    // When this returns false, missingFileOrConnection expects no "disconnect" entry to follow.
    bool connect() override {
        calls << "connect";
        return connectOk;
    }
    void disconnect() noexcept override { calls << "disconnect"; }
    void open(const QString& statement) override {
        // The call is recorded before the lookup, so statements that fail to open still appear in
        // calls.
        calls << "open " + trimBlanks(statement);
        const auto it = results.constFind(trimBlanks(statement));
        // Any statement not in the table, such as "select BAD" or a statement of blanks, fails
        // with this text, which resultAndLog_data expects as sqlError.
        if (it == results.constEnd())
            throw std::runtime_error("Dynamic SQL Error\nSQL error code = -104\nToken unknown");
        if (!it->openError.isEmpty())
            throw std::runtime_error(it->openError.toStdString());
        m_current = &*it;
        // Resetting the row index makes each newly opened result set start before its first row.
        m_row = -1;
        ++opened;
    }
    std::vector<ExportColumn> columns() const override { return m_current->columns; }
    // fetch pre-increments, so the failing-row check runs before the size check: a result set with
    // failingRow 2 throws even if it had only two rows.
    bool fetch() override {
        if (++m_row == m_current->failingRow)
            throw std::runtime_error("Error reading data from the connection.");
        return m_row < m_current->rows.size();
    }
    // This reads the row the last successful fetch moved to.
    QVariant value(int column) const override { return m_current->rows[m_row][column]; }
    void close() noexcept override {
        // "close" is logged only while a result set is open. A close after a failed open, or a
        // second close, adds nothing, which keeps the close count equal to opened.
        if (m_current)
            calls << "close";
        m_current = nullptr;
    }

private:
    const FakeResult* m_current = nullptr;
    qsizetype m_row = -1;
};

// The arguments follow ExportColumn's order: alias, type, scale, sub-type, length. The rows below
// give scale as a negative number.
ExportColumn col(const QString& alias, int type, int scale = 0, int subtype = 0, int len = 0) {
    return {alias, type, scale, subtype, len};
}

} // namespace

// Each private slot is a QTest test function. Functions ending in _data supply table rows for the
// function of the same stem.
class TestSqlExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Collects every text the export passes to the log callback, in order.
    QStringList m_log;
    FakeQuery m_query;
    ds::TLogEvent m_onLog;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // This is the program directory given to CreateBasisDef; targets without an absolute path are
    // written here.
    QString exeDir() const { return m_dir.filePath("prog"); }

    // Writes the given bytes to export.sql in the temporary directory and returns what ExportSql
    // reports for it.
    bool run(const QByteArray& file) {
        writeFile(path("export.sql"), file);
        return ExportSql(path("export.sql"), m_query, m_onLog);
    }
    // This is the first log line ExportSql writes for export.sql; every expected log list starts
    // with it.
    QString startLine() const { return "Start SQLExport <" + path("export.sql") + ">"; }

private slots:
    void init() {
        // Removing the whole directory gives each test row an empty tree; mkpath then recreates
        // both the temporary directory and prog.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(exeDir());
        // The old basis definition is destroyed before the new one is created, so no state from an
        // earlier row carries over.
        ds::DestroyBasisDef();
        ds::CreateBasisDef(exeDir() + "/Datensicherung");
        m_log.clear();
        m_onLog = [this](bool toLog, const QString& text) {
            // Every message the export emits must be meant for the log.
            QVERIFY(toLog);
            m_log << text;
        };
        // Replacing the query resets calls, opened, connectOk and results. Statements a test added
        // earlier are therefore gone.
        m_query = FakeQuery{};
        m_query.results["select NR from KUNDEN"] = {{col("NR", sqltype::Long + 1)}, {{1}, {2}}, {}};
    }
    void cleanup() { ds::DestroyBasisDef(); }

    void parse_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<ExportSection>>("sections");
        QTest::addColumn<bool>("faulty");
        using S = QList<ExportSection>;
        // Each statement line is joined with one blank after it, and an empty line adds another
        // blank. "select NR, NAME, ORT" plus blank, plus "from KUNDEN where AKTIV = 1" plus blank,
        // plus "" plus blank ends in two blanks.
        QTest::newRow("example")
            << QByteArray("[C:\\Export\\kunden.dbf]\r\nselect NR, NAME, ORT\r\nfrom KUNDEN where "
                          "AKTIV = 1\r\n\r\n[artikel.dbf]\r\nselect * from ARTIKEL\r\n")
            << S{{"C:\\Export\\kunden.dbf", "select NR, NAME, ORT from KUNDEN where AKTIV = 1  "},
                 {"artikel.dbf", "select * from ARTIKEL "}}
            << false;
        // Text before the first header is ignored, and a lone CR also ends a line. "select 'M\xfc'
        // " gives one trailing blank, the join adds a second, and "  from X" brings two more,
        // making four between ' and from. The \xfc byte is decoded as Windows-1252 and comes back
        // as ü.
        QTest::newRow("lead-in, LF and CR, Windows-1252")
            << QByteArray("Kunden-Export\n; f\xfcr Excel\r[k.dbf]\nselect 'M\xfc' \r  from X\n")
            << S{{"k.dbf", "select 'Mü'    from X "}} << false;
        QTest::newRow("no header") << QByteArray("select 1 from X\r\n") << S{} << false;
        QTest::newRow("blanks in target kept")
            << QByteArray("[ x.dbf ]\nselect 1\n") << S{{" x.dbf ", "select 1 "}} << false;
        QTest::newRow("text after ] ignored")
            << QByteArray("[a.dbf] comment\nq\n") << S{{"a.dbf", "q "}} << false;
        // The target ends at the first closing bracket; everything after it on the line is
        // dropped.
        QTest::newRow("first ]") << QByteArray("[a]b]\nq\n") << S{{"a", "q "}} << false;
        QTest::newRow("empty target skipped")
            << QByteArray("[]\nq1\n[b]\nq2\n") << S{{"b", "q2 "}} << false;
        QTest::newRow("indented header, bracket inside statement")
            << QByteArray(" \t[a]\nselect 1 [x]\n") << S{{"a", "select 1 [x] "}} << false;
        // A header immediately followed by another header yields no section, unlike the next row,
        // where empty lines still count as a statement.
        QTest::newRow("header without statement skipped")
            << QByteArray("[a]\n[b]\nq\n") << S{{"b", "q "}} << false;
        // Each empty line after the header contributes one blank, so "[a]" followed by two empty
        // lines gives a statement of two blanks.
        QTest::newRow("only empty lines give blanks")
            << QByteArray("[a]\n\n\n") << S{{"a", "  "}} << false;
        // "[b" lacks its closing bracket, so reading stops there. Only the sections before it are
        // kept, and the valid "[c]" after it is lost.
        QTest::newRow("faulty header stops reading")
            << QByteArray("[a]\nq1\n[b\nq2\n[c]\nq3\n") << S{{"a", "q1 "}} << true;
        // Control characters such as \x01 and \x1f are trimmed around a header just like blanks.
        QTest::newRow("control characters trimmed")
            << QByteArray("\x01[a]\x1f\nq\n") << S{{"a", "q "}} << false;
    }
    void parse() {
        QFETCH(QByteArray, file);
        QFETCH(QList<ExportSection>, sections);
        QFETCH(bool, faulty);
        writeFile(path("x.sql"), file);
        // The file is read through ds::text::readLines, so decoding and line splitting here match
        // what ExportSql uses.
        const ExportFile parsed = parseExportFile(*ds::text::readLines(path("x.sql")));
        QCOMPARE(parsed.sections, sections);
        QCOMPARE(parsed.faulty, faulty);
    }

    void mapColumn_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("subtype");
        QTest::addColumn<int>("len");
        // Expected fields are written as type letter and length, with the decimals added only for
        // N. "-" marks a column that is left out; any other text is the exact error message.
        QTest::addColumn<QString>("field"); // "N(18,9)", "-" for left out, else the error
        QTest::newRow("char") << sqltype::Text << 0 << 0 << 20 << "C(20)";
        QTest::newRow("varchar nullable") << sqltype::Varying + 1 << 0 << 0 << 40 << "C(40)";
        // A text column of length 0 still needs a field, and it gets length 1.
        QTest::newRow("empty text literal") << sqltype::Text << 0 << 0 << 0 << "C(1)";
        // Text longer than 65534 is clamped to that length: 70000 becomes C(65534).
        QTest::newRow("text at most 65534") << sqltype::Varying << 0 << 0 << 70000 << "C(65534)";
        QTest::newRow("smallint") << sqltype::Short << 0 << 0 << 2 << "N(4,0)";
        QTest::newRow("integer") << sqltype::Long << 0 << 0 << 4 << "N(9,0)";
        QTest::newRow("bigint") << sqltype::Int64 << 0 << 0 << 8 << "N(18,0)";
        QTest::newRow("float") << sqltype::Float << 0 << 0 << 4 << "N(18,9)";
        QTest::newRow("double") << sqltype::Double + 1 << 0 << 0 << 8 << "N(18,9)";
        // Scaled numerics with 5 or 12 decimals map to the same N(18,9) as floating types. Those
        // with 2 or 4 decimals are rejected further down, with a hint to cast them.
        QTest::newRow("numeric(9,5)") << sqltype::Long << -5 << 0 << 4 << "N(18,9)";
        QTest::newRow("numeric(18,12)") << sqltype::Int64 << -12 << 0 << 8 << "N(18,9)";
        QTest::newRow("date") << sqltype::Date << 0 << 0 << 4 << "D(8)";
        QTest::newRow("timestamp") << sqltype::Timestamp << 0 << 0 << 8 << "@(8)";
        // Only sub-type 1 becomes a memo field. Sub-types 0, 2 and negative ones become binary
        // fields, and 7 is rejected.
        QTest::newRow("text blob") << sqltype::Blob << 0 << 1 << 8 << "M(10)";
        QTest::newRow("binary blob") << sqltype::Blob << 0 << 0 << 8 << "B(10)";
        QTest::newRow("blob sub-type 2") << sqltype::Blob << 0 << 2 << 8 << "B(10)";
        QTest::newRow("user blob sub-type") << sqltype::Blob << 0 << -3 << 8 << "B(10)";
        // These three rows expect the column to be left out of the table without an error.
        QTest::newRow("array") << sqltype::Array << 0 << 0 << 8 << "-";
        QTest::newRow("boolean") << 32764 << 0 << 0 << 1 << "-";
        QTest::newRow("null literal") << 32766 + 1 << 0 << 0 << 0 << "-";
        QTest::newRow("smallint with scale")
            << sqltype::Short << -2 << 0 << 2
            << "Spalte \"X\": SMALLINT mit Nachkommastellen kann nicht in eine dBase-Tabelle "
               "übernommen werden";
        QTest::newRow("numeric(15,2)")
            << sqltype::Int64 << -2 << 0 << 8
            << "Spalte \"X\": NUMERIC/DECIMAL mit 2 Nachkommastellen (im SELECT mit CAST nach "
               "DOUBLE PRECISION wandeln) kann nicht in eine dBase-Tabelle übernommen werden";
        QTest::newRow("numeric(9,4)")
            << sqltype::Long << -4 << 0 << 4
            << "Spalte \"X\": NUMERIC/DECIMAL mit 4 Nachkommastellen (im SELECT mit CAST nach "
               "DOUBLE PRECISION wandeln) kann nicht in eine dBase-Tabelle übernommen werden";
        QTest::newRow("time") << sqltype::Time + 1 << 0 << 0 << 4
                              << "Spalte \"X\": TIME kann nicht in eine dBase-Tabelle "
                                 "übernommen werden";
        QTest::newRow("blob sub-type 7") << sqltype::Blob << 0 << 7 << 8
                                         << "Spalte \"X\": BLOB-Untertyp 7 kann nicht in eine "
                                            "dBase-Tabelle übernommen werden";
    }
    void mapColumn() {
        QFETCH(int, type);
        QFETCH(int, scale);
        QFETCH(int, subtype);
        QFETCH(int, len);
        QFETCH(QString, field);
        // mapColumn is given the alias "X", so every error text names column "X".
        const ColumnMapping m = ds::report::mapColumn(col("X", type, scale, subtype, len));
        QString got = "-";
        if (m.outcome == ColumnMapping::Outcome::Fails) {
            got = m.error;
        } else if (m.outcome == ColumnMapping::Outcome::Field) {
            // Normalizing the field must not change it. This proves mapColumn already returns a
            // normalized field.
            const ds::dbf::FieldDef f = ds::dbf::normalizedField(m.field);
            // FieldType values are used directly as type letters, which is why the expected
            // strings show C, N, D, @, M and B.
            got = QStringLiteral("%1(%2").arg(QChar::fromLatin1(char(f.type))).arg(f.length) +
                  (f.type == ds::dbf::FieldType::Numeric ? QStringLiteral(",%1)").arg(f.decimals)
                                                         : QStringLiteral(")"));
            QCOMPARE(f, m.field);
            QCOMPARE(f.name, "X");
        }
        QCOMPARE(got, field);
    }

    void resultAndLog_data() {
        QTest::addColumn<QByteArray>("file");
        // FILE stands for the full path of export.sql and is replaced in resultAndLog before
        // comparing.
        QTest::addColumn<QStringList>("log"); // after the start line; FILE is the file's name
        QTest::addColumn<bool>("result");
        const QString ok = "SQLExport --> <%1>  erfolgreich";
        const QString sqlError = "Dynamic SQL Error\nSQL error code = -104\nToken unknown";
        const QString failed = "SQLExport --> <%1>  fehlgeschlagen: %2";
        QTest::newRow("one section") << QByteArray("[a.dbf]\r\nselect NR\r\nfrom KUNDEN\r\n")
                                     << QStringList{ok.arg("a.dbf")} << true;
        // A failed section fails the step wherever it stands, and its line names the table.
        QTest::newRow("first fails, second good")
            << QByteArray("[a.dbf]\nselect BAD\n[b.dbf]\nselect NR from KUNDEN\n")
            << QStringList{failed.arg("a.dbf", sqlError), ok.arg("b.dbf")} << false;
        QTest::newRow("first good, second fails")
            << QByteArray("[b.dbf]\nselect NR from KUNDEN\n[a.dbf]\nselect BAD\n")
            << QStringList{ok.arg("b.dbf"), failed.arg("a.dbf", sqlError)} << false;
        QTest::newRow("middle fails")
            << QByteArray("[a.dbf]\nselect NR from KUNDEN\n[b.dbf]\nselect BAD\n"
                          "[c.dbf]\nselect NR from KUNDEN\n")
            << QStringList{ok.arg("a.dbf"), failed.arg("b.dbf", sqlError), ok.arg("c.dbf")}
            << false;
        // Without any header there are no sections, and the step fails with nothing logged after
        // the start line.
        QTest::newRow("lead-in lines, no header")
            << QByteArray("Export\nselect NR from KUNDEN\n") << QStringList{} << false;
        // The sections behind a faulty header are never read: their tables would be missing.
        QTest::newRow("faulty header after a good section")
            << QByteArray("[a.dbf]\nselect NR from KUNDEN\n[b.dbf\nselect NR from KUNDEN\n")
            << QStringList{ok.arg("a.dbf"), "Fehlerhafte SQL-Exportdatei <FILE>"} << false;
        // Because reading stops at the faulty header, the valid section after it is never
        // exported.
        QTest::newRow("faulty header first")
            << QByteArray("[b.dbf\n[a.dbf]\nselect NR from KUNDEN\n")
            << QStringList{"Fehlerhafte SQL-Exportdatei <FILE>"} << false;
        QTest::newRow("header without statement skipped")
            << QByteArray("[a.dbf]\n[b.dbf]\nselect NR from KUNDEN\n")
            << QStringList{ok.arg("b.dbf")} << true;
        // Blank lines make a blank statement. It is sent to the server and fails there, rather
        // than being skipped.
        QTest::newRow("statement of blanks executed")
            << QByteArray("[a.dbf]\n\n") << QStringList{failed.arg("a.dbf", sqlError)} << false;
        // The column check fails the section before any row is fetched, and the message names the
        // column alias.
        QTest::newRow("column type fails the section")
            << QByteArray("[a.dbf]\nselect BEGINN from KURSE\n")
            << QStringList{failed.arg("a.dbf",
                                      "Spalte \"BEGINN\": TIME kann nicht in eine dBase-Tabelle "
                                      "übernommen werden")}
            << false;
    }
    void resultAndLog() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, log);
        QFETCH(bool, result);
        // This is added here because init has reset the results for each row.
        m_query.results["select BEGINN from KURSE"] = {{col("BEGINN", sqltype::Time)}, {}, {}};
        QCOMPARE(run(file), result);
        log.replaceInStrings("FILE", path("export.sql"));
        log.prepend(startLine());
        QCOMPARE(m_log, log);
        // connect must come first and disconnect last, whatever happens with the sections in
        // between.
        QCOMPARE(m_query.calls.first(), "connect");
        QCOMPARE(m_query.calls.last(), "disconnect");
        QCOMPARE(m_query.calls.count("close"), m_query.opened);
    }

    void missingFileOrConnection_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("missing file")
            << "fehlt.sql" << true << QStringList{"connect", "disconnect"};
        QTest::newRow("a folder") << "ordner.sql" << true << QStringList{"connect", "disconnect"};
        QTest::newRow("no connection") << "fehlt.sql" << false << QStringList{"connect"};
    }
    void missingFileOrConnection() {
        QFETCH(QString, file);
        QFETCH(bool, connects);
        QFETCH(QStringList, calls);
        // Creating ordner.sql as a directory serves the "a folder" row, which must fail like a
        // missing file. The other rows ignore it.
        QDir().mkpath(path("ordner.sql"));
        m_query.connectOk = connects;
        QVERIFY(!ExportSql(path(file), m_query, m_onLog));
        QCOMPARE(m_log, QStringList{"Start SQLExport <" + path(file) + ">"});
        // connect happens before the file is read, so a missing file still shows connect and
        // disconnect, while a failed connect shows connect alone.
        QCOMPARE(m_query.calls, calls);
    }

    void unreadableFileThrowsAndDisconnects() {
        // A file that opens but cannot be read (also for root): the kernel refuses reading a
        // process's memory at address 0.
        QVERIFY_THROWS_EXCEPTION(ds::text::FileError,
                                 ExportSql("/proc/self/mem", m_query, m_onLog));
        // The FileError leaves ExportSql, yet disconnect is still recorded, so the disconnect also
        // happens on the exception path.
        QCOMPARE(m_query.calls, (QStringList{"connect", "disconnect"}));
    }

    void targetsRelativeToProgramDirectory() {
        QDir().mkpath(path("anderswo"));
        QDir().mkpath(exeDir() + "/unter");
        // The current directory moves to anderswo to show that relative targets follow the program
        // directory, not the working directory.
        const QString oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path("anderswo")));
        const bool ok = run("[k.dbf]\nselect NR from KUNDEN\n"
                            "[unter\\k2.dbf]\nselect NR from KUNDEN\n"
                            "[" +
                            path("voll.dbf").toUtf8() + "]\nselect NR from KUNDEN\n");
        // The old directory is restored before QVERIFY, because a failing QVERIFY returns at once
        // and would leave it changed.
        QDir::setCurrent(oldCurrent);
        QVERIFY(ok);
        QVERIFY(QFile::exists(exeDir() + "/k.dbf"));
        QVERIFY(QFile::exists(exeDir() + "/unter/k2.dbf"));
        QVERIFY(QFile::exists(path("voll.dbf")));
        // Nothing may be written into the working directory.
        QCOMPARE(QDir(path("anderswo")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{});
        // Drive-letter and UNC targets stay absolute, with backslashes turned into slashes, and
        // are not prefixed with the program directory.
        QCOMPARE(targetPath("C:\\Export\\k.dbf", "/prog/"), "C:/Export/k.dbf");
        QCOMPARE(targetPath("\\\\server\\share\\k.dbf", "/prog/"), "//server/share/k.dbf");
    }

    void everyColumnKindReadsBack() {
        // Binary blob content must come back byte for byte, shown as hex in the read-back.
        const QByteArray bytes("\x00\x1F\x1A\xFF", 4);
        QString memo;
        while (memo.size() < 700)
            memo += QStringLiteral("Größe ändern; ");
        // The second row holds 13 null values, one per column. Field names are cut to ten
        // characters: PREIS_ALS_DOUBLE becomes PREIS_ALS_, and PREIS_ALS_FLOAT, which would cut to
        // the same name, becomes PREIS_AL_2.
        m_query.results["select * from ALLES"] = {
            {col("NAME", sqltype::Varying + 1, 0, 0, 20),
             col("KUERZEL", sqltype::Text + 1, 0, 0, 3), col("KLEIN", sqltype::Short + 1),
             col("MITTEL", sqltype::Long + 1), col("GROSS", sqltype::Int64 + 1),
             col("PREIS_ALS_DOUBLE", sqltype::Double + 1), col("GENAU", sqltype::Int64 + 1, -6),
             col("LISTE", sqltype::Array + 1), col("TAG", sqltype::Date + 1),
             col("ZEITPUNKT", sqltype::Timestamp + 1), col("NOTIZ", sqltype::Blob + 1, 0, 1),
             col("BILD", sqltype::Blob + 1, 0, 0), col("PREIS_ALS_FLOAT", sqltype::Float + 1)},
            {{QByteArray("M\xfcller"), QStringLiteral("Öl"), 32, -2147483, 123456789012345678LL,
              12.5, -1234567, QByteArray("array"), QDate(2026, 12, 13),
              QDateTime(QDate(2026, 12, 13), QTime(23, 59, 58, 999), Qt::UTC), memo, bytes, 0.25},
             QVariantList(13)},
            {}};
        QVERIFY(run("[alles.dbf]\nselect * from ALLES\n"));
        const auto back = ds::test::readBackDbf(exeDir() + "/alles.dbf");
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QStringList fields;
        for (const QJsonValue f : back.table["fields"].toArray())
            fields << QStringLiteral("%1 %2(%3,%4)")
                          .arg(f["name"].toString(), f["type"].toString())
                          .arg(f["length"].toInt())
                          .arg(f["decimals"].toInt());
        // LISTE is missing here because array columns are left out, so 13 columns give 12 fields.
        QCOMPARE(fields, (QStringList{"NAME C(20,0)", "KUERZEL C(3,0)", "KLEIN N(4,0)",
                                      "MITTEL N(9,0)", "GROSS N(18,0)", "PREIS_ALS_ N(18,9)",
                                      "GENAU N(18,9)", "TAG D(8,0)", "ZEITPUNKT @(8,0)",
                                      "NOTIZ M(10,0)", "BILD B(10,0)", "PREIS_AL_2 N(18,9)"}));
        const QJsonArray records = back.table["records"].toArray();
        QCOMPARE(records.size(), 2);
        // GENAU carries scale -6, so the stored integer -1234567 comes back as -1.234567.
        QCOMPARE(records[0].toObject(), (QJsonObject{{"NAME", "S:Müller"},
                                                     {"KUERZEL", "S:Öl"},
                                                     {"KLEIN", "I:32"},
                                                     {"MITTEL", "I:-2147483"},
                                                     {"GROSS", "I:123456789012345678"},
                                                     {"PREIS_ALS_", "F:12.5"},
                                                     {"GENAU", "F:-1.234567"},
                                                     {"TAG", "D:2026-12-13"},
                                                     {"ZEITPUNKT", "T:2026-12-13T23:59:58.999"},
                                                     {"NOTIZ", "S:" + memo},
                                                     {"BILD", "X:001f1aff"},
                                                     {"PREIS_AL_2", "F:0.25"}}));
        // For the all-null row, the text fields read back as empty strings and every other field
        // reads back as null.
        for (const QString& name : records[1].toObject().keys()) {
            const QJsonValue empty =
                name == "NAME" || name == "KUERZEL" ? QJsonValue("S:") : QJsonValue();
            QCOMPARE(records[1][name], empty);
        }
    }

    void failingSectionKeepsOldTable() {
        // The first run writes a good k.dbf, whose bytes the failed sections below must leave
        // untouched.
        QVERIFY(run("[k.dbf]\nselect NR from KUNDEN\n"));
        const QByteArray old = readFile(exeDir() + "/k.dbf");
        m_log.clear();
        m_query.results["select ZAHL from T"] = {
            {col("ZAHL", sqltype::Short)}, {{1}, {2}, {12345}, {3}}, {}};
        m_query.results["select BEGINN from KURSE"] = {{col("BEGINN", sqltype::Time)}, {}, {}};
        // failingRow 2 delivers two rows, then throws on the third fetch, so the section fails
        // after writing has begun.
        m_query.results["select NR from ABBRUCH"] = {
            {col("NR", sqltype::Long), col("TEXT", sqltype::Blob, 0, 1)},
            {{1, "eins"}, {2, "zwei"}, {3, "drei"}},
            {},
            2};
        QVERIFY(!run("[k.dbf]\nselect BEGINN from KURSE\n[k.dbf]\nselect NR from ABBRUCH\n"
                     "[k.dbf]\nselect ZAHL from T\n"));
        const QString failed = "SQLExport --> <k.dbf>  fehlgeschlagen: ";
        // The three sections fail in different ways: at the column check, at a fetch, and at a
        // value too wide for N(4,0). The mid(1) call skips the start line.
        QCOMPARE(
            m_log.mid(1),
            (QStringList{failed + "Spalte \"BEGINN\": TIME kann nicht in eine dBase-Tabelle "
                                  "übernommen werden",
                         failed + "Error reading data from the connection.",
                         failed + "Wert 12345 passt nicht in das Feld \"ZAHL\" vom Typ N(4,0)"}));
        QCOMPARE(readFile(exeDir() + "/k.dbf"), old);
        // No other file may remain in the program directory after the failed sections, only the
        // old k.dbf.
        QCOMPARE(QDir(exeDir()).entryList(QDir::Files), QStringList{"k.dbf"});
    }
};

// The test runs without a GUI. The moc include is needed because the Q_OBJECT class lives in this
// .cpp file.
QTEST_GUILESS_MAIN(TestSqlExport)
#include "test_sqlexport.moc"
