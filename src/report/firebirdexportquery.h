#pragma once
// The SQL export's query over the report data module's own connection: statements run in
// pPrint's transaction IBTrans, forward-only, one row at a time.

#include "platform/firebird/dsql.h"
#include "report/sqlexport/exportquery.h"

namespace ds {
class TpPrint;
struct ReportRun;
} // namespace ds

namespace ds::report {

class FirebirdExportQuery final : public ExportQuery {
public:
    FirebirdExportQuery(TpPrint& print, const ReportRun& run);
    ~FirebirdExportQuery() override;
    FirebirdExportQuery(const FirebirdExportQuery&) = delete;
    FirebirdExportQuery& operator=(const FirebirdExportQuery&) = delete;

    bool connect() override;
    // Logs (through pPrint's onLog) what the library reports when the detach fails.
    void disconnect() noexcept override;
    // Throws ds::fb::Error; a statement that opens no cursor is refused after the prepare.
    void open(const QString& statement) override;
    std::vector<ExportColumn> columns() const override { return m_columns; }
    bool fetch() override;
    QVariant value(int column) const override;
    // Copiers for integers, fixed-point numbers, floating-point numbers, CHAR, VARCHAR, DATE
    // and TIMESTAMP; blobs go through value().
    std::unique_ptr<ColumnCopier> copier(int column, ValueKind kind) const override;
    void close() noexcept override;

private:
    TpPrint& m_print;
    const ReportRun& m_run;
    fb::Statement m_statement;
    std::vector<ExportColumn> m_columns;
    bool m_open = false;
};

// The message for a statement that is not a select (it is not executed).
QString notASelectMessage(const QString& statement);

} // namespace ds::report
