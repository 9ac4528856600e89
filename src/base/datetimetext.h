#pragma once
// The program's date and time texts: the locale's numeric short date with a four-digit year
// and its time with seconds and without a time zone (German: 05.03.2004 and 22:10:05).

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ds {

QString ShortDateFormat(const QLocale& locale = QLocale());
QString LongTimeFormat(const QLocale& locale = QLocale());

QString ShortDateText(const QDate& date, const QLocale& locale = QLocale());
QString LongTimeText(const QTime& time, const QLocale& locale = QLocale());
// Short date, one blank, long time.
QString DateTimeText(const QDateTime& dateTime, const QLocale& locale = QLocale());

} // namespace ds
