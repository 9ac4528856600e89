#pragma once
// Writes a dBase IV table (level 4) record by record: version byte 0x03, or 0x8B with a memo
// file when the table has memo (M) or binary (B) fields; language byte 0x03 (Windows-1252).
// Table and memo file are written under temporary names beside the target and replace the
// target's files only in commit(); a writer destroyed without commit leaves them untouched.
//
// Usage: construct with the fields, then for every record call the setters of the fields that
// have a value and post(); fields not set stay empty (the dBase form of null). Then commit().

#include "platform/dbf/fielddef.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace ds::dbf {

class StagedFile;
class MemoWriter;

// The memo file beside a table: the extension of the table's file name replaced by ".dbt",
// or ".dbt" added when the name has none.
QString memoFileName(const QString& tablePath);

class TableWriter {
public:
    // Creates the table (and memo file) under temporary names. The fields are made valid with
    // normalizedField and their names with fieldNames. Throws DbfError when a field or the
    // record is too large or a file cannot be created.
    TableWriter(const QString& path, const std::vector<FieldDef>& fields);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // The fields as written, with their final names and sizes.
    const std::vector<FieldDef>& fields() const { return m_fields; }
    quint32 recordCount() const { return m_count; }

    // Setters of the current record; each throws DbfError when the field has another type or
    // the value does not fit.
    // C: the text in Windows-1252 (characters outside it become "?"), cut to the field length.
    void setText(int field, const QString& text);
    // C: bytes already in Windows-1252.
    void setTextBytes(int field, QByteArrayView bytes);
    // N: a number; decimals beyond the field's are rounded, and a value too wide for the
    // field's decimals keeps only as many decimals as fit. A value whose integer part does
    // not fit throws.
    void setInteger(int field, qint64 value);
    void setScaled(int field, qint64 unscaled, int scale); // unscaled * 10^-scale, scale >= 0
    void setDouble(int field, double value);
    // D: the date; @: the date at midnight.
    void setDate(int field, const QDate& date);
    // @: date and time to the millisecond; D: the date part.
    void setTimestamp(int field, const QDateTime& timestamp);
    // @: the day as Julian day number (1 to 2^32 - 1) and the milliseconds since its start
    // (0 to 86399999); D: the day. Throws DbfError for a day out of that range.
    void setJulianTimestamp(int field, qint64 julianDay, int msecs);
    // M: text bytes in Windows-1252; B: any bytes. An empty value leaves the field empty.
    void setMemo(int field, const QByteArray& bytes);
    // M: the text in Windows-1252.
    void setMemoText(int field, const QString& text);

    // Writes the current record and starts the next one with every field empty.
    void post();
    // Completes both files and puts them in place of the target's files (memo file first).
    void commit();

private:
    // The field's bytes in the current record, once its type is one of `types` (a mask of
    // typeBit()); the checks cost next to nothing, the error is made out of line.
    char* slot(int field, unsigned types);
    [[noreturn]] void wrongSlot(int field) const;
    void put(int field, QByteArrayView text);
    // The value's text (made only when it does not fit) goes into the error.
    template <typename ValueText> [[noreturn]] void tooWide(int field, ValueText valueText) const;
    void writeJulian(char* p, qint64 julianDay, int msecs);
    void flushRecords();

    std::vector<FieldDef> m_fields;
    std::vector<int> m_offsets;
    QByteArray m_record;
    // Posted records not yet written: the file gets them in blocks, not one write each.
    QByteArray m_pending;
    quint32 m_count = 0;
    std::unique_ptr<StagedFile> m_table;
    std::unique_ptr<MemoWriter> m_memo;
};

} // namespace ds::dbf
