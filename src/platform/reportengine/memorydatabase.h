#pragma once
// A database held in memory: tables and the results of known select statements. For tests
// and demonstrations without a database server.

#include "dataset.h"

#include <QList>
#include <QMap>

namespace ds::report {

struct MemoryTable {
    QStringList fields;
    QList<QVariantList> rows;
    QString failText; // with failAfter >= 0: next() fails with this text after failAfter rows
    int failAfter = -1;
    QStringList binaryFields; // fields declared to hold binary data
};

class MemoryDatabase : public Database {
public:
    void addTable(const QString& name, const MemoryTable& table);
    // A select statement (compared after trimming, without regard to case) and its result.
    void addQuery(const QString& sql, const MemoryTable& result);

    std::unique_ptr<Dataset> openTable(const QString& tableName) override;
    std::unique_ptr<Dataset> openQuery(const QString& sql) override;
    QString errorText() const override { return error_; }

    int openCount() const { return openCount_; }

private:
    QMap<QString, MemoryTable> tables_;
    QMap<QString, MemoryTable> queries_;
    QString error_;
    int openCount_ = 0;
};

} // namespace ds::report
