#include "valueformat.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace ds::report {
namespace {

const QLocale& german() {
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

bool isPatternChar(QChar c) {
    return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') ||
           c == QLatin1Char('.');
}

} // namespace

QString formatNumber(double value, const QString& pattern) {
    qsizetype first = 0;
    while (first < pattern.size() && !isPatternChar(pattern[first]))
        ++first;
    qsizetype last = pattern.size();
    while (last > first && !isPatternChar(pattern[last - 1]))
        --last;
    const QString body = pattern.mid(first, last - first);
    if (body.isEmpty())
        return pattern;
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString fracPart = dot < 0 ? QString() : body.mid(dot + 1);
    const int maxDecimals = int(fracPart.size());
    const int minDecimals = int(fracPart.count(QLatin1Char('0')));
    const bool grouping = intPart.contains(QLatin1Char(','));

    QLocale locale = german();
    if (!grouping)
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', maxDecimals);
    if (maxDecimals > minDecimals) {
        int trim = maxDecimals - minDecimals;
        while (trim-- > 0 && text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(locale.decimalPoint()))
            text.chop(locale.decimalPoint().size());
    }
    return pattern.left(first) + text + pattern.mid(last);
}

QString formatValue(const QVariant& value, const QString& numberFormat, const QString& dateFormat) {
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy")
                                                            : dateFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dateFormat.isEmpty())
            return dt.toString(dateFormat);
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QTime:
        return value.toTime().toString(dateFormat.isEmpty() ? QStringLiteral("hh:mm:ss")
                                                            : dateFormat);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nein");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        if (numberFormat.isEmpty())
            return value.toString();
        return formatNumber(value.toDouble(), numberFormat);
    case QMetaType::Double:
    case QMetaType::Float: {
        if (!numberFormat.isEmpty())
            return formatNumber(value.toDouble(), numberFormat);
        QLocale locale = german();
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(value.toDouble(), 'g', 15);
    }
    default:
        return value.toString();
    }
}

} // namespace ds::report
