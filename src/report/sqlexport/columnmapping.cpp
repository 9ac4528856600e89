/*
 * Maps one query column to a dBase field (type, width, decimals) plus the kind of value its copier
 * writes, or to a failure whose German message names the column by its alias. mapColumn picks the
 * case from the SQL type; the integer types with a scale go through integerColumn.
 */
#include "report/sqlexport/columnmapping.h"

#include <algorithm>

namespace ds::report {
namespace {

using dbf::FieldType;

ColumnMapping field(const ExportColumn& c, FieldType type, int length, int decimals,
                    ValueKind kind) {
    // The field takes the column's alias as its name; the message stays empty.
    return {ColumnMapping::Outcome::Field, {c.alias, type, length, decimals}, kind, {}};
}

ColumnMapping fails(const ExportColumn& c, const QString& what) {
    return {ColumnMapping::Outcome::Fails,
            {},
            ValueKind::Text,
            QStringLiteral("Spalte \"%1\": %2 kann nicht in eine dBase-Tabelle übernommen werden")
                .arg(c.alias, what)};
}

ColumnMapping integerColumn(const ExportColumn& c, int digits) {
    if (c.sqlscale == 0)
        return field(c, FieldType::Numeric, digits, 0, ValueKind::Integer);
    // A scale below -4 gives Numeric(18,9) with unscaled values: NUMERIC(18,6), scale -6, is
    // written with 9 decimals.
    if (c.sqlscale < -4)
        return field(c, FieldType::Numeric, 18, 9, ValueKind::Scaled);
    if (c.sqlscale < 0)
        return fails(c, QStringLiteral("NUMERIC/DECIMAL mit %1 Nachkommastellen (im SELECT mit "
                                       "CAST nach DOUBLE PRECISION wandeln)")
                            .arg(-c.sqlscale));
    return fails(c, QStringLiteral("eine Zahl mit Skalierung %1").arg(c.sqlscale));
}

} // namespace

ColumnMapping mapColumn(const ExportColumn& c) {
    // Clearing the lowest bit, which marks a nullable column, lets both forms of a type reach the
    // same case.
    switch (c.sqltype & ~1) {
    case sqltype::Text:
    case sqltype::Varying:
        // The width follows the column length within bounds: a length of 0 becomes 1, anything
        // above kMaxCharacterLength becomes that maximum.
        return field(c, FieldType::Character, std::clamp(c.sqllen, 1, dbf::kMaxCharacterLength), 0,
                     ValueKind::Text);
    case sqltype::Short:
        if (c.sqlscale != 0)
            return fails(c, QStringLiteral("SMALLINT mit Nachkommastellen"));
        return field(c, FieldType::Numeric, 4, 0, ValueKind::Integer);
    case sqltype::Long:
        return integerColumn(c, 9);
    case sqltype::Int64:
        return integerColumn(c, 18);
    case sqltype::Float:
    case sqltype::Double:
        return field(c, FieldType::Numeric, 18, 9, ValueKind::Double);
    case sqltype::Date:
        return field(c, FieldType::Date, 8, 0, ValueKind::Date);
    case sqltype::Timestamp:
        return field(c, FieldType::Timestamp, 8, 0, ValueKind::Timestamp);
    case sqltype::Time:
        return fails(c, QStringLiteral("TIME"));
    case sqltype::Blob:
        // Subtype 1 becomes a memo; every other subtype except 7 becomes a binary field.
        if (c.sqlsubtype == 1)
            return field(c, FieldType::Memo, 10, 0, ValueKind::Memo);
        if (c.sqlsubtype == 7)
            return fails(c, QStringLiteral("BLOB-Untertyp 7"));
        return field(c, FieldType::Binary, 10, 0, ValueKind::Binary);
    default:
        // Any other type gives a default-constructed mapping.
        return {};
    }
}

} // namespace ds::report
