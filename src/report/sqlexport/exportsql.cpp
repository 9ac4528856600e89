/*
 * Runs each section of an export file in turn: the query opens the section's select, and
 * copyToTable maps the columns to dBase fields and moves every fetched row through one copier per
 * field into a TableWriter. The outcome of each section is logged. The connection is held for the
 * whole file, and guards close the result set around each section, so a section that throws still
 * leaves the query ready for the next one.
 */
#include "report/sqlexport/exportsql.h"

#include "base/helpers.h"
#include "base/programhome.h"
#include "platform/dbf/dbferror.h"
#include "platform/dbf/tablewriter.h"
#include "platform/text/textfile.h"
#include "report/sqlexport/exportfile.h"

#include <QFileInfo>
#include <exception>

namespace ds::report {
namespace {

// A column's index in the result set, how its values are stored and its sqlscale: everything a
// ValueCopier needs to store one value.
struct StoredColumn {
    int column;
    ValueKind kind;
    int scale;
};

// Picks the TableWriter setter by the stored kind, and within a kind by the variant's type,
// because the query may deliver bytes instead of text, or an already scaled double instead of an
// integer.
void storeValue(dbf::TableWriter& table, int field, const StoredColumn& c, const QVariant& v) {
    const bool bytes = v.typeId() == QMetaType::QByteArray;
    const bool isDouble = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
    switch (c.kind) {
    case ValueKind::Text:
        return bytes ? table.setTextBytes(field, v.toByteArray())
                     : table.setText(field, v.toString());
    case ValueKind::Integer:
        return isDouble ? table.setDouble(field, v.toDouble())
                        : table.setInteger(field, v.toLongLong());
    // For sqlscale -2, the integer 12345 is passed with 2 as the number of decimals (123.45),
    // which is why the scale is negated.
    case ValueKind::Scaled:
        return isDouble ? table.setDouble(field, v.toDouble())
                        : table.setScaled(field, v.toLongLong(), -c.scale);
    case ValueKind::Double:
        return table.setDouble(field, v.toDouble());
    case ValueKind::Date:
        return table.setDate(field, v.typeId() == QMetaType::QDateTime ? v.toDateTime().date()
                                                                       : v.toDate());
    case ValueKind::Timestamp:
        return table.setTimestamp(field, v.toDateTime());
    case ValueKind::Memo:
        return bytes ? table.setMemo(field, v.toByteArray())
                     : table.setMemoText(field, v.toString());
    case ValueKind::Binary:
        return table.setMemo(field, v.toByteArray());
    }
}

// The way of every query: the generic value.
class ValueCopier final : public ColumnCopier {
public:
    ValueCopier(const ExportQuery& query, const StoredColumn& column)
        : m_query(query), m_column(column) {}
    void copy(dbf::TableWriter& table, int field) const override {
        const QVariant v = m_query.value(m_column.column);
        // A null or invalid value stores nothing, so the field stays empty.
        if (v.isValid() && !v.isNull())
            storeValue(table, field, m_column, v);
    }

private:
    const ExportQuery& m_query;
    StoredColumn m_column;
};

// Closes the query's result set on every way out of a section.
class ResultSetCloser {
public:
    explicit ResultSetCloser(ExportQuery& q) : m_query(q) {}
    ~ResultSetCloser() { m_query.close(); }
    ResultSetCloser(const ResultSetCloser&) = delete;
    ResultSetCloser& operator=(const ResultSetCloser&) = delete;

private:
    ExportQuery& m_query;
};

class Disconnector {
public:
    explicit Disconnector(ExportQuery& q) : m_query(q) {}
    ~Disconnector() { m_query.disconnect(); }
    Disconnector(const Disconnector&) = delete;
    Disconnector& operator=(const Disconnector&) = delete;

private:
    ExportQuery& m_query;
};

// For example, "C:\x.dbf" and "\\srv\x.dbf" count as full paths, but "daten\x.dbf" does not; only
// an ASCII letter before ":" counts as a drive.
bool isFullPath(const QString& target) {
    if (target.size() >= 2 && target.at(1) == u':' && target.at(0).isLetter() &&
        target.at(0).unicode() < 128)
        return true;
    if (target.startsWith(QStringLiteral("\\\\")))
        return true;
#ifndef Q_OS_WIN
    if (target.startsWith(u'/'))
        return true;
#endif
    return false;
}

bool exportSection(const ExportSection& section, ExportQuery& query, const QString& homePath,
                   const TLogEvent& onLog) {
    try {
        // Closes any result set still open from an earlier use before this section opens its own.
        query.close();
        ResultSetCloser closer(query);
        query.open(section.statement);
        copyToTable(query, targetPath(section.target, homePath));
        logText(onLog, QStringLiteral("SQLExport --> <%1>  erfolgreich").arg(section.target));
        return true;
    } catch (const std::exception& e) {
        logText(onLog, QStringLiteral("SQLExport --> <%1>  fehlgeschlagen: %2")
                           .arg(section.target, QString::fromUtf8(e.what())));
        return false;
    }
}

} // namespace

QString targetPath(const QString& target, const QString& homePath) {
    QString path = isFullPath(target) ? target : JoinPath(homePath, target);
#ifndef Q_OS_WIN
    // Outside Windows, a target such as "daten\x.dbf" under the home folder yields a path with "/"
    // between the folders.
    path.replace(u'\\', u'/');
#endif
    return path;
}

void copyToTable(ExportQuery& query, const QString& path) {
    std::vector<dbf::FieldDef> fields;
    std::vector<std::unique_ptr<ColumnCopier>> copiers;
    const std::vector<ExportColumn> columns = query.columns();
    // Columns that are left out get no field, so field numbers and column numbers differ: for
    // columns A, an array B and C, the fields are A and C, and copier 1 reads column 2.
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnMapping m = mapColumn(columns[i]);
        // A column that cannot be stored throws before the TableWriter is created.
        if (m.outcome == ColumnMapping::Outcome::Fails)
            throw dbf::DbfError(m.error);
        if (m.outcome == ColumnMapping::Outcome::Field) {
            fields.push_back(m.field);
            std::unique_ptr<ColumnCopier> copier = query.copier(int(i), m.kind);
            // The query's own copier is used when it has one; otherwise a ValueCopier reads
            // value() for every row.
            if (!copier)
                copier = std::make_unique<ValueCopier>(
                    query, StoredColumn{int(i), m.kind, columns[i].sqlscale});
            copiers.push_back(std::move(copier));
        }
    }
    dbf::TableWriter table(path, fields);
    while (query.fetch()) {
        for (size_t f = 0; f < copiers.size(); ++f)
            copiers[f]->copy(table, int(f));
        table.post();
    }
    // Reached only when every fetch and store returned normally; an exception from any row leaves
    // the table uncommitted.
    table.commit();
}

bool ExportSql(const QString& fileName, ExportQuery& query, const TLogEvent& onLog) {
    logText(onLog, QStringLiteral("Start SQLExport <%1>").arg(fileName));
    if (!query.connect())
        return false;
    // Created only after a successful connect, so disconnect runs exactly when a connection was
    // opened, including when reading the file throws.
    Disconnector disconnector(query);
    // A name that is no file (missing, or a folder) has nothing to export.
    if (!QFileInfo(fileName).isFile())
        return false;
    const std::optional<QStringList> lines = text::readLines(fileName);
    if (!lines)
        return false;
    const ExportFile file = parseExportFile(*lines);
    const QString homePath = HomePath();
    // Every table of the file, or the step fails: a section that fails, or sections left
    // unread behind a faulty header, would otherwise leave a table missing after a run that
    // reports success. The remaining sections still run.
    bool ran = false;
    bool failed = false;
    for (const ExportSection& section : file.sections) {
        ran = true;
        if (!exportSection(section, query, homePath, onLog))
            failed = true;
    }
    if (file.faulty) {
        logText(onLog, QStringLiteral("Fehlerhafte SQL-Exportdatei <%1>").arg(fileName));
        failed = true;
    }
    return ran && !failed;
}

} // namespace ds::report
