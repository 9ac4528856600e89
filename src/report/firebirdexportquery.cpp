#include "report/firebirdexportquery.h"

#include "platform/firebird/fberror.h"
#include "report/sqlexport/exportfile.h"
#include "report/tpprint.h"

namespace ds::report {
namespace {

// The stored integer of a fixed-point column, unscaled: "-1234.567890" gives -1234567890.
qint64 unscaledValue(const fb::Statement& statement, int column) {
    QString digits = statement.decimalText(column);
    digits.remove(u'.');
    return digits.toLongLong();
}

} // namespace

QString notASelectMessage(const QString& statement) {
    QString shown = trimBlanks(statement).simplified();
    if (shown.size() > 60)
        shown = shown.left(57) + QStringLiteral("...");
    return QStringLiteral("Keine SELECT-Anweisung, nicht ausgeführt: %1").arg(shown);
}

FirebirdExportQuery::FirebirdExportQuery(TpPrint& print, const ReportRun& run)
    : m_print(print), m_run(run) {}

FirebirdExportQuery::~FirebirdExportQuery() {
    close();
}

bool FirebirdExportQuery::connect() {
    return m_print.ConnectDatabase(m_run);
}

void FirebirdExportQuery::disconnect() noexcept {
    close();
    try {
        // The statement handle belongs to the attachment: drop it before the detach.
        m_statement.free();
    } catch (const fb::Error&) {
        // A connection that is gone took the statement along; the detach below tells.
    }
    try {
        m_print.IBDatabase->close();
    } catch (const fb::Error& e) {
        logText(m_print.onLog, e.text());
    }
}

void FirebirdExportQuery::open(const QString& statement) {
    close();
    m_columns.clear();
    fb::IBTrans& trans = *m_print.IBTrans;
    // The export only reads: a selected procedure or EXECUTE BLOCK that would change data
    // (also in an autonomous transaction) fails its section instead.
    if (!trans.active())
        trans.transaction().start(m_print.IBDatabase->attachment(),
                                  fb::Transaction::Access::ReadOnly);
    m_statement.prepare(trans.transaction(), statement);
    if (!m_statement.isSelect()) {
        m_statement.free();
        throw fb::Error(notASelectMessage(statement));
    }
    m_statement.execute();
    m_open = true;
    for (const fb::Column& c : m_statement.columns())
        m_columns.push_back({c.alias, c.sqltype, c.sqlscale, c.sqlsubtype, c.sqllen});
}

bool FirebirdExportQuery::fetch() {
    return m_open && m_statement.fetch();
}

QVariant FirebirdExportQuery::value(int column) const {
    if (m_statement.isNull(column))
        return {};
    const ExportColumn& c = m_columns.at(std::size_t(column));
    switch (c.sqltype) {
    case sqltype::Timestamp:
        return m_statement.storedTimestamp(column);
    case sqltype::Text:
    case sqltype::Varying:
        // As stored, in the connection's Windows-1252: no way through Unicode and back.
        return m_statement.textBytes(column);
    case sqltype::Short:
    case sqltype::Long:
    case sqltype::Int64:
        // Exact digits rather than the layer's double for fixed-point columns.
        if (c.sqlscale < 0)
            return unscaledValue(m_statement, column);
        return m_statement.value(column);
    default:
        return m_statement.value(column);
    }
}

void FirebirdExportQuery::close() noexcept {
    if (!m_open)
        return;
    m_open = false;
    try {
        m_statement.close();
    } catch (const fb::Error&) {
        // Only a broken connection fails here; the section's outcome is decided already, and
        // the next open or the detach reports the broken connection.
    }
}

} // namespace ds::report
