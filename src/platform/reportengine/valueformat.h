#pragma once
// Turns field values into text: numbers in German notation (optionally by a pattern such as
// "#,##0.00" or "0.0 €"), dates by a date pattern with German month and day names (default
// "dd.MM.yyyy").

#include <QString>
#include <QVariant>

namespace ds::report {

// Empty when pattern is a usable number pattern, otherwise a German sentence saying why not.
QString numberPatternError(const QString& pattern);
QString formatNumber(double value, const QString& pattern);
// Formats value by the number pattern when it is a number (also an exact Decimal), by the
// date pattern when it is a date or time; other values as the engine writes them.
QString formatValue(const QVariant& value, const QString& numberFormat, const QString& dateFormat);
// A date, time or date-time by a Qt date pattern, with German month and day names.
QString formatDateTime(const QVariant& value, const QString& pattern);
// An exact decimal ("-1234.5600") as a field value; QVariant::toDouble() works on it.
QVariant decimalValue(const QString& text);
// The number a value stands for (numbers, Decimal, numeric text); false for anything else.
bool numericValue(const QVariant& value, double& number);

} // namespace ds::report
