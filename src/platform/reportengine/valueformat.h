#pragma once
// Turns field values into text: numbers in German notation (optionally by a pattern such as
// "#,##0.00" or "0.0 €"), dates by a Qt date pattern (default "dd.MM.yyyy").

#include <QString>
#include <QVariant>

namespace ds::report {

QString formatNumber(double value, const QString& pattern);
QString formatValue(const QVariant& value, const QString& numberFormat, const QString& dateFormat);

} // namespace ds::report
