/*
 * Serves tables and query results that were registered in advance, and hands out datasets that
 * walk their own copy of the stored rows. Table names and statements go through key(), so a lookup
 * ignores case and runs of whitespace. Every open counts in openCount, whether it succeeds or not.
 * A failed open leaves its message in errorText and returns null.
 */
#include "memorydatabase.h"

namespace ds::report {
namespace {

class MemoryDataset : public Dataset {
public:
    // The table is copied into the dataset, so tables added or replaced later do not reach a
    // dataset that is already open.
    explicit MemoryDataset(const MemoryTable& table) : table_(table) {}
    QStringList fieldNames() const override { return table_.fields; }
    bool next() override {
        // The failure check comes before the end check. With failAfter 2, rows 0 and 1 are
        // returned, and the third call to next() sets the error and returns false, even if more
        // rows exist.
        if (table_.failAfter >= 0 && row_ + 1 >= table_.failAfter) {
            error_ = table_.failText;
            return false;
        }
        if (row_ + 1 >= table_.rows.size())
            return false;
        ++row_;
        return true;
    }
    QVariant value(int field) const override {
        // Before the first next() (row_ -1) and after the end, every field reads as a null
        // QVariant.
        if (row_ < 0 || row_ >= table_.rows.size())
            return {};
        return table_.rows[row_].value(field);
    }
    QString errorText() const override { return error_; }
    bool isBinaryField(int field) const override {
        return table_.binaryFields.contains(table_.fields.value(field));
    }

private:
    MemoryTable table_;
    qsizetype row_ = -1;
    QString error_;
};

// simplified() trims the text and turns each run of whitespace into one space, so "select  *\n
// from T" and "SELECT * FROM T" share one key.
QString key(const QString& text) {
    return text.simplified().toUpper();
}

} // namespace

void MemoryDatabase::addTable(const QString& name, const MemoryTable& table) {
    tables_.insert(key(name), table);
}

void MemoryDatabase::addQuery(const QString& sql, const MemoryTable& result) {
    queries_.insert(key(sql), result);
}

std::unique_ptr<Dataset> MemoryDatabase::openTable(const QString& tableName) {
    ++openCount_;
    const auto it = tables_.constFind(key(tableName));
    if (it == tables_.cend()) {
        error_ = QStringLiteral("Table unknown: %1").arg(tableName);
        return nullptr;
    }
    // Cleared on success, so the text of an earlier failed open is not reported for this one.
    error_.clear();
    return std::make_unique<MemoryDataset>(*it);
}

std::unique_ptr<Dataset> MemoryDatabase::openQuery(const QString& sql) {
    ++openCount_;
    const auto it = queries_.constFind(key(sql));
    if (it == queries_.cend()) {
        error_ = QStringLiteral("Dynamic SQL Error: unknown statement");
        return nullptr;
    }
    error_.clear();
    return std::make_unique<MemoryDataset>(*it);
}

} // namespace ds::report
