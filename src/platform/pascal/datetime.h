#pragma once
// Dates and times of the script library. A TDateTime is days since 30.12.1899 with the time of
// day as fraction; it is turned into calendar fields by arithmetic alone (no time zone, so a
// summer-time change never shifts a date). Text is written with the program's German format
// settings whatever the system's locale: dd.mm.yyyy, hh:nn:ss, German day and month names.

#include "platform/pascal/runtime.h"

#include <QDate>
#include <QTime>

namespace ds::pascal {

// Calendar fields of a TDateTime and back (the time to the millisecond).
void splitDateTime(double value, QDate& date, QTime& time);
double joinDateTime(const QDate& date, const QTime& time);

// FormatDateTime of Pascal with the German settings (an empty format is "c").
QString formatDateTime(const QString& format, double value);
// The text a date value has in WriteLn, VarToStr and the evaluator: the date alone at
// midnight, the time alone on day 0, else both.
QString dateValueText(double value);
// Reads a German date, time, or date and time ("5.3.2004 12:00"); false when it is none.
bool parseDateTimeText(const QString& text, double& out);

// The routines of dates and times (SysUtils and DateUtils), searched after the main table.
extern const Builtin kDateBuiltins[];
extern const int kDateBuiltinCount;

} // namespace ds::pascal
