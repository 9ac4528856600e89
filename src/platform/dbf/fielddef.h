#pragma once
// Field definitions of a dBase IV table and the rules that make them valid: sizes per type,
// and field names cut to the ten characters dBase allows and made unique.

#include <QString>
#include <QStringList>
#include <vector>

namespace ds::dbf {

enum class FieldType : char {
    Character = 'C', // text, 1 to 65534 characters
    Numeric = 'N',   // number as text, at most 20 digits wide
    Date = 'D',      // YYYYMMDD
    Timestamp = '@', // Julian day number and milliseconds since midnight
    Memo = 'M',      // text in the memo file
    Binary = 'B',    // bytes in the memo file
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::Character;
    int length = 1;
    int decimals = 0;

    bool operator==(const FieldDef&) const = default;
};

constexpr int kMaxNameLength = 10;
constexpr int kMaxCharacterLength = 65534;
constexpr int kMaxNumericLength = 20;

// The field with its size made to fit the type: D and @ have 8 bytes, M and B 10; a numeric
// field is at most 20 digits wide with at most width - 2 decimals (no decimals below width 3);
// a character field holds 1 to 65534 characters. Throws DbfError for a length below 1.
FieldDef normalizedField(const FieldDef& field);

// dBase field names for the given column names, in the same order: characters other than
// ASCII letters, digits and "_" become "_", a name not beginning with a letter gets an "F" in
// front, an empty name becomes "FIELD", and the result is cut to 10 characters. A name equal
// (ignoring case) to an earlier one is cut further and ends in "_2", "_3", ... instead.
QStringList fieldNames(const QStringList& columnNames);

} // namespace ds::dbf
