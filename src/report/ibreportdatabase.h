#pragma once
// The report engine's database component over a connection of ours: table and query objects
// of a template read through the connection's default transaction, forward only.

#include "platform/reportengine/dataset.h"

#include <QPointer>

namespace ds::fb {
class IBDatabase;
}

namespace ds {

class IBReportDatabase : public report::Database {
public:
    // database must be connected while datasets are opened and read; its default transaction
    // is started by the first open.
    explicit IBReportDatabase(fb::IBDatabase* database);

    // "select * from" the table, its name always quoted as an identifier: a plain name
    // (letters, digits, "_", "$") is taken in upper case as Firebird folds it, a name in
    // double quotes exactly as written, anything else as it stands.
    std::unique_ptr<report::Dataset> openTable(const QString& tableName) override;
    // Runs a select statement; any other kind of statement is refused without running it.
    std::unique_ptr<report::Dataset> openQuery(const QString& sql) override;
    QString errorText() const override { return m_error; }

    // The select statement that openTable runs for a table name.
    static QString tableSelect(const QString& tableName);

private:
    std::unique_ptr<report::Dataset> open(const QString& sql);

    QPointer<fb::IBDatabase> m_database;
    QString m_error;
};

} // namespace ds
