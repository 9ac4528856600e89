/*
 * Turns column names and requested sizes into valid dBase field definitions. validName cleans one
 * name, fieldNames makes the cleaned names unique in order, and normalizedField fits lengths and
 * decimals to the type.
 */
#include "platform/dbf/fielddef.h"

#include "platform/dbf/dbferror.h"

#include <QSet>
#include <algorithm>

namespace ds::dbf {
namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isNameChar(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

QString validName(const QString& column) {
    QString name = column;
    // Characters are compared against ASCII ranges, so umlauts and any other non-ASCII letter
    // become "_". Example: "3 Preis" becomes "3_Preis" and then "F3_Preis".
    for (QChar& c : name) {
        if (!isNameChar(c))
            c = u'_';
    }
    if (name.isEmpty())
        return QStringLiteral("FIELD");
    if (!isAsciiLetter(name.front()))
        name.prepend(u'F');
    // The cut comes after the "F" is added, so the prefix counts toward the ten characters.
    return name.left(kMaxNameLength);
}

} // namespace

FieldDef normalizedField(const FieldDef& field) {
    FieldDef f = field;
    switch (f.type) {
    case FieldType::Character:
        if (f.length < 1)
            throw DbfError(
                QStringLiteral("Feld \"%1\": ungültige Länge %2").arg(f.name).arg(f.length));
        f.length = std::min(f.length, kMaxCharacterLength);
        f.decimals = 0;
        break;
    case FieldType::Numeric:
        if (f.length < 1)
            throw DbfError(
                QStringLiteral("Feld \"%1\": ungültige Länge %2").arg(f.name).arg(f.length));
        f.length = std::min(f.length, kMaxNumericLength);
        // Example: length 5 with 4 decimals keeps 3 decimals; length 2 keeps none.
        f.decimals = std::clamp(f.decimals, 0, std::max(0, f.length - 2));
        break;
    case FieldType::Date:
    case FieldType::Timestamp:
        f.length = 8;
        f.decimals = 0;
        break;
    case FieldType::Memo:
    case FieldType::Binary:
        f.length = 10;
        f.decimals = 0;
        break;
    }
    return f;
}

QStringList fieldNames(const QStringList& columnNames) {
    QStringList names;
    QSet<QString> taken; // upper case: dBase does not tell case apart in field names
    for (const QString& column : columnNames) {
        const QString base = validName(column);
        QString name = base;
        // Example: "Kundennummer1" and "Kundennummer2" both clean to "Kundennumm"; the second
        // becomes "Kundennu_2". A suffixed name that is already taken moves on to the next n.
        for (int n = 2; taken.contains(name.toUpper()); ++n) {
            const QString suffix = u'_' + QString::number(n);
            name = base.left(kMaxNameLength - suffix.size()) + suffix;
        }
        taken.insert(name.toUpper());
        names.append(name);
    }
    return names;
}

} // namespace ds::dbf
