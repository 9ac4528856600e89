#pragma once
// What the report engine needs from a database: a named database component that opens a
// forward-only result set for a table name or a select statement. The program's database
// layer is plugged in through a thin adapter that implements these two classes.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace ds::report {

// An exact decimal number as the database keeps it (NUMERIC, DECIMAL): its digits with a
// decimal point, e.g. "-1234.5600". Printed digit for digit; sums and comparisons use
// toDouble().
struct Decimal {
    QString text;
    double toDouble() const { return text.toDouble(); }
};

// An open result set. Before the first next() there is no current row.
class Dataset {
public:
    virtual ~Dataset() = default;
    virtual QStringList fieldNames() const = 0;
    // Moves to the next row. False at the end, or on a failure; then errorText() is not empty.
    virtual bool next() = 0;
    // The value of a field of the current row; a null QVariant for SQL NULL. Dates come as
    // QDate/QDateTime/QTime, numbers as int/qlonglong/double (float for single-precision
    // columns), exact decimals as Decimal, binary data (BLOBs that are not text) as QByteArray,
    // everything else as QString.
    virtual QVariant value(int field) const = 0;
    virtual QString errorText() const = 0;
    // True when the field is declared to hold binary data (a BLOB that is not text, say),
    // whatever its values are; false where the source does not tell.
    virtual bool isBinaryField(int field) const {
        (void)field;
        return false;
    }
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

Q_DECLARE_METATYPE(ds::report::Decimal)
