#include "base/basisdef.h"
#include "dbf/tablewriter.h"
#include "report/sqlexport/exportfile.h"
#include "report/sqlexport/exportsql.h"
#include "text/textfile.h"
#include "tools/dbfreadback.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace ds::report;
namespace sqltype = ds::report::sqltype;

Q_DECLARE_METATYPE(QList<ds::report::ExportSection>)

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A result set the fake query delivers for one statement.
struct FakeResult {
    std::vector<ExportColumn> columns;
    QList<QVariantList> rows;
    QString openError; // thrown by open() when not empty
};

// Stands in for the database layer until the export runs against the real server: answers
// statements from a table of results and records what the export did with it.
class FakeQuery : public ExportQuery {
public:
    QMap<QString, FakeResult> results; // by trimmed statement
    bool connectOk = true;
    QStringList calls;

    bool connect() override {
        calls << "connect";
        return connectOk;
    }
    void disconnect() noexcept override { calls << "disconnect"; }
    void open(const QString& statement) override {
        calls << "open " + trimBlanks(statement);
        const auto it = results.constFind(trimBlanks(statement));
        if (it == results.constEnd())
            throw std::runtime_error("Dynamic SQL Error\nSQL error code = -104\nToken unknown");
        if (!it->openError.isEmpty())
            throw std::runtime_error(it->openError.toStdString());
        m_current = &*it;
        m_row = -1;
    }
    std::vector<ExportColumn> columns() const override { return m_current->columns; }
    bool fetch() override { return ++m_row < m_current->rows.size(); }
    QVariant value(int column) const override { return m_current->rows[m_row][column]; }
    void close() noexcept override {
        if (m_current)
            calls << "close";
        m_current = nullptr;
    }

private:
    const FakeResult* m_current = nullptr;
    qsizetype m_row = -1;
};

ExportColumn col(const QString& alias, int type, int scale = 0, int subtype = 0, int len = 0) {
    return {alias, type, scale, subtype, len};
}

} // namespace

class TestSqlExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_log;
    FakeQuery m_query;
    ds::TLogEvent m_onLog;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString exeDir() const { return m_dir.filePath("prog"); }

    bool run(const QByteArray& file) {
        writeFile(path("export.sql"), file);
        return ExportSql(path("export.sql"), m_query, m_onLog);
    }
    QString startLine() const { return "Start SQLExport <" + path("export.sql") + ">"; }

private slots:
    void init() {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(exeDir());
        ds::DestroyBasisDef();
        ds::CreateBasisDef(exeDir() + "/Datensicherung");
        m_log.clear();
        m_onLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_log << text;
        };
        m_query = FakeQuery{};
        m_query.results["select NR from KUNDEN"] = {{col("NR", sqltype::Long + 1)}, {{1}, {2}}, {}};
    }
    void cleanup() { ds::DestroyBasisDef(); }

    void parse_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<ExportSection>>("sections");
        QTest::addColumn<bool>("faulty");
        using S = QList<ExportSection>;
        QTest::newRow("example")
            << QByteArray("[C:\\Export\\kunden.dbf]\r\nselect NR, NAME, ORT\r\nfrom KUNDEN where "
                          "AKTIV = 1\r\n\r\n[artikel.dbf]\r\nselect * from ARTIKEL\r\n")
            << S{{"C:\\Export\\kunden.dbf", "select NR, NAME, ORT from KUNDEN where AKTIV = 1  "},
                 {"artikel.dbf", "select * from ARTIKEL "}}
            << false;
        QTest::newRow("lead-in, LF and CR, Windows-1252")
            << QByteArray("Kunden-Export\n; f\xfcr Excel\r[k.dbf]\nselect 'M\xfc' \r  from X\n")
            << S{{"k.dbf", "select 'Mü'    from X "}} << false;
        QTest::newRow("no header") << QByteArray("select 1 from X\r\n") << S{} << false;
        QTest::newRow("blanks in target kept")
            << QByteArray("[ x.dbf ]\nselect 1\n") << S{{" x.dbf ", "select 1 "}} << false;
        QTest::newRow("text after ] ignored")
            << QByteArray("[a.dbf] comment\nq\n") << S{{"a.dbf", "q "}} << false;
        QTest::newRow("first ]") << QByteArray("[a]b]\nq\n") << S{{"a", "q "}} << false;
        QTest::newRow("empty target skipped")
            << QByteArray("[]\nq1\n[b]\nq2\n") << S{{"b", "q2 "}} << false;
        QTest::newRow("indented header, bracket inside statement")
            << QByteArray(" \t[a]\nselect 1 [x]\n") << S{{"a", "select 1 [x] "}} << false;
        QTest::newRow("header without statement skipped")
            << QByteArray("[a]\n[b]\nq\n") << S{{"b", "q "}} << false;
        QTest::newRow("only empty lines give blanks")
            << QByteArray("[a]\n\n\n") << S{{"a", "  "}} << false;
        QTest::newRow("faulty header stops reading")
            << QByteArray("[a]\nq1\n[b\nq2\n[c]\nq3\n") << S{{"a", "q1 "}} << true;
        QTest::newRow("control characters trimmed")
            << QByteArray("\x01[a]\x1f\nq\n") << S{{"a", "q "}} << false;
    }
    void parse() {
        QFETCH(QByteArray, file);
        QFETCH(QList<ExportSection>, sections);
        QFETCH(bool, faulty);
        writeFile(path("x.sql"), file);
        const ExportFile parsed = parseExportFile(*ds::text::readLines(path("x.sql")));
        QCOMPARE(parsed.sections, sections);
        QCOMPARE(parsed.faulty, faulty);
    }
};

QTEST_GUILESS_MAIN(TestSqlExport)
#include "test_sqlexport.moc"
