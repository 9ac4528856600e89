#pragma once
// What the SQL export needs of the report data module's database connection and query.
// The database layer plugs in through a thin adapter.
//
// Errors: open() and fetch() throw an exception derived from std::exception whose what() is
// the database layer's own message (UTF-8); the export logs it unchanged.

#include "report/sqlexport/columnmapping.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace ds::dbf {
class TableWriter;
}

namespace ds::report {

// Copies the current row's value of one column into one field of the table, leaving the field
// empty for null. Chosen once per column after the open, so that the rows go without the
// generic value().
class ColumnCopier {
public:
    virtual ~ColumnCopier() = default;
    virtual void copy(dbf::TableWriter& table, int field) const = 0;
};

class ExportQuery {
public:
    virtual ~ExportQuery() = default;

    // Opens the connection for the current run (the report data module's ConnectDatabase).
    // On failure it logs its own error line and returns false.
    virtual bool connect() = 0;
    // Ends the transaction and closes the connection.
    virtual void disconnect() noexcept = 0;

    // Prepares the statement and opens its result set, forward-only, in the connection's one
    // transaction (started by the first open of a run). A statement that cannot be prepared,
    // and any statement that is not a select, throws; the latter is not executed at all.
    virtual void open(const QString& statement) = 0;
    // The columns of the open result set, in order, as described after prepare.
    virtual std::vector<ExportColumn> columns() const = 0;
    // Moves to the next row; false after the last one. Rows passed are not kept.
    virtual bool fetch() = 0;
    // The current row's value of a column (0-based):
    //   null                     QVariant() (invalid)
    //   Text, Varying            QString, or QByteArray in Windows-1252 (bytes as stored,
    //                            for text without a character set)
    //   Short, Long, Int64       qint64, the stored integer unscaled (sqlscale applies),
    //                            or a double already scaled
    //   Float, Double            double
    //   Date                     QDate
    //   Timestamp                QDateTime with time spec Qt::UTC: its date and time are stored
    //                            as they are (in local time, a time that the local zone skips
    //                            at a daylight-saving change would be shifted)
    //   Blob                     QByteArray (a text blob: in Windows-1252), or QString for text
    // Columns that have no field (arrays, unknown types) are never asked for.
    virtual QVariant value(int column) const = 0;
    // A copier straight from the query's own row buffer for a column of the open result set
    // whose values are stored as `kind`; nullptr where the query has none (then the export
    // asks value()). Valid until the next open.
    virtual std::unique_ptr<ColumnCopier> copier(int column, ValueKind kind) const {
        Q_UNUSED(column);
        Q_UNUSED(kind);
        return nullptr;
    }
    // Closes the result set; the transaction stays.
    virtual void close() noexcept = 0;
};

} // namespace ds::report
