#pragma once
// What the report engine needs from a database: a named database component that opens a
// forward-only result set for a table name or a select statement. The program's database
// layer is plugged in through a thin adapter that implements these two classes.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace ds::report {

// An open result set. Before the first next() there is no current row.
class Dataset {
public:
    virtual ~Dataset() = default;
    virtual QStringList fieldNames() const = 0;
    // Moves to the next row. False at the end, or on a failure; then errorText() is not empty.
    virtual bool next() = 0;
    // The value of a field of the current row; a null QVariant for SQL NULL. Dates come as
    // QDate/QDateTime/QTime, numbers as int/qlonglong/double, everything else as QString.
    virtual QVariant value(int field) const = 0;
    virtual QString errorText() const = 0;
};

// A database component as templates name it ("pPrint.IBDatabase").
class Database {
public:
    virtual ~Database() = default;
    // All rows of a table. On failure nullptr, and errorText() tells why. An adapter must
    // quote the name as an identifier; it is never pasted into SQL as it stands.
    virtual std::unique_ptr<Dataset> openTable(const QString& tableName) = 0;
    // The rows of a select statement. On failure nullptr, and errorText() tells why.
    virtual std::unique_ptr<Dataset> openQuery(const QString& sql) = 0;
    virtual QString errorText() const = 0;
};

} // namespace ds::report
