/*
 * Classifies a printed text as a number in German notation, a date in the form dd.MM.yyyy, or
 * plain text. For a number it also derives a bare digit form and a spreadsheet format that shows
 * the same grouping, decimals and euro sign.
 */
#include "cellvalue.h"

#include <QLocale>
#include <QRegularExpression>

namespace ds::report {

CellValue cellValue(const QString& text, bool dates) {
    CellValue cell;
    const QString trimmed = text.trimmed();
    // Capture 1 is the signed number without "€", 2 its integer part, 3 the digits after the
    // comma, and 4 the euro suffix. A text such as "1.234" always counts as grouped, never as a
    // decimal.
    static const QRegularExpression number(
        QStringLiteral(R"re(^(-?(\d{1,3}(?:\.\d{3})+|\d+)(?:,(\d+))?)(\s*€)?$)re"));
    const QRegularExpressionMatch m = number.match(trimmed);
    if (m.hasMatch()) {
        bool ok = false;
        cell.number = QLocale(QLocale::German).toDouble(m.captured(1), &ok);
        if (ok) {
            cell.kind = CellValue::Number;
            cell.plain = m.captured(1).remove(QLatin1Char('.'));
            // Example "-1.234,50 €": number -1234.5, plain "-1234,50", pattern "#,##0.00 \"€\"". A
            // bare "42" ends with an empty pattern.
            cell.pattern = m.captured(2).contains(QLatin1Char('.')) ? QStringLiteral("#,##0")
                                                                    : QStringLiteral("0");
            if (!m.captured(3).isEmpty())
                cell.pattern += QLatin1Char('.') + QString(m.captured(3).size(), QLatin1Char('0'));
            if (!m.captured(4).isEmpty())
                cell.pattern += QStringLiteral(" \"€\"");
            if (cell.pattern == QLatin1String("0"))
                cell.pattern.clear(); // plain whole numbers keep the general format
            return cell;
        }
    }
    static const QRegularExpression date(QStringLiteral(R"(^\d\d\.\d\d\.\d{4}$)"));
    // The regex only checks the shape; fromString rejects impossible days such as a 31st of
    // February, and those texts stay Text.
    if (dates && date.match(trimmed).hasMatch()) {
        cell.date = QDate::fromString(trimmed, QStringLiteral("dd.MM.yyyy"));
        if (cell.date.isValid())
            cell.kind = CellValue::Date;
    }
    return cell;
}

} // namespace ds::report
