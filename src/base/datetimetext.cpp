#include "base/datetimetext.h"

#include <QRegularExpression>

namespace ds {

QString ShortDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Four-digit year whatever the locale's short form uses.
    static const QRegularExpression years(QStringLiteral("y+"));
    format.replace(years, QStringLiteral("yyyy"));
    // Numeric month: a locale whose short form names the month keeps its order with digits.
    static const QRegularExpression months(QStringLiteral("M{3,}"));
    format.replace(months, QStringLiteral("MM"));
    return format;
}

QString LongTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The long form adds the zone; the short form lacks the seconds: add them after the minutes.
    if (!format.contains(u's')) {
        static const QRegularExpression minutes(QStringLiteral("(mm?)"));
        const auto match = minutes.match(format);
        if (match.hasMatch())
            format.insert(match.capturedEnd(), QStringLiteral(":ss"));
    }
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    format.remove(zone);
    return format.trimmed();
}

QString ShortDateText(const QDate& date, const QLocale& locale) {
    return locale.toString(date, ShortDateFormat(locale));
}

QString LongTimeText(const QTime& time, const QLocale& locale) {
    return locale.toString(time, LongTimeFormat(locale));
}

QString DateTimeText(const QDateTime& dateTime, const QLocale& locale) {
    return ShortDateText(dateTime.date(), locale) + u' ' + LongTimeText(dateTime.time(), locale);
}

} // namespace ds
