/*
 * Implements the script's date and time routines on TDateTime values: doubles that count days from
 * an epoch, with the fraction as the time of day. splitDateTime and joinDateTime convert between
 * such a double and a QDate/QTime pair, and the routines work through them or through millisecond
 * counts for exact arithmetic. formatDateTime runs a DateTimeWriter over a Pascal format string;
 * the writer consumes one token per step and writes composite tokens through nested writers. The
 * parse functions read numbers separated by the program's date and time separators. Each routine
 * reads its arguments through arg, which follows var references, and stores its result in r or in
 * the caller's var arguments; kDateBuiltins registers the routines by name.
 */
#include "platform/pascal/datetime.h"

#include <QDateTime>
#include <array>
#include <cmath>

namespace ds::pascal {

namespace {

// 24 * 60 * 60 * 1000; a TDateTime of 1.0 is one such day.
constexpr qint64 kMsPerDay = 86400000;

// Day 0 of a TDateTime, built on first use; 1.0 is the day after it and -1.0 the day before.
const QDate& epochDate() {
    static const QDate e(1899, 12, 30);
    return e;
}

// The program's format settings: those of a German Windows, which Pascal programs read.
const QString kShortDateFormat = QStringLiteral("dd/mm/yyyy");
const QString kLongDateFormat = QStringLiteral("dddd, d. mmmm yyyy");
const QString kShortTimeFormat = QStringLiteral("hh:nn");
const QString kLongTimeFormat = QStringLiteral("hh:nn:ss");
// The format letters '/' and ':' are written as these characters, so kShortDateFormat "dd/mm/yyyy"
// prints day, month and year joined by points, and parseDate splits on the same '.'.
const QChar kDateSeparator = QLatin1Char('.');
const QChar kTimeSeparator = QLatin1Char(':');

// Indexed by weekday(), Sunday first.
const std::array<const char*, 7> kLongDayNames = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                  "Donnerstag", "Freitag", "Samstag"};
const std::array<const char*, 7> kShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
// Indexed by month - 1.
const std::array<const char*, 12> kShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

// Takes a month from 1 to 12. The names are held as QStrings so that the umlaut in the March name
// stays Unicode text, unlike the char tables above.
QString longMonthName(int month) {
    static const std::array<QString, 12> names = {
        QStringLiteral("Januar"),  QStringLiteral("Februar"),  QStringLiteral("März"),
        QStringLiteral("April"),   QStringLiteral("Mai"),      QStringLiteral("Juni"),
        QStringLiteral("Juli"),    QStringLiteral("August"),   QStringLiteral("September"),
        QStringLiteral("Oktober"), QStringLiteral("November"), QStringLiteral("Dezember")};
    return names[static_cast<size_t>(month - 1)];
}

// Zero-pads to digits but never cuts: number(5, 2) is "05", and number(123, 2) stays "123".
QString number(int v, int digits) {
    return QString::number(v).rightJustified(digits, QLatin1Char('0'));
}

// Day of the week counted from Sunday = 0.
int weekday(const QDate& d) {
    // Qt counts Monday as 1 through Sunday as 7; % 7 turns Sunday into 0 and leaves the other days
    // unchanged.
    return d.dayOfWeek() % 7;
}

// A TDateTime split into calendar date and time of day; midnight() lets the c token leave out a
// zero time.
struct Fields {
    QDate date;
    QTime time;
    bool midnight() const { return time.msecsSinceStartOfDay() == 0; }
};

// Holds references to the format and the fields, so both must outlive write(). m_k is the read
// position and m_out collects the text.
class DateTimeWriter {
public:
    DateTimeWriter(const QString& format, const Fields& f) : m_fmt(format), m_f(f) {}

    // Every step moves m_k forward by at least one, so the loop ends; an unterminated quote can
    // move it past the end.
    QString write() {
        while (m_k < m_fmt.size())
            step();
        return m_out;
    }

private:
    // Gives the length of the run of the current letter, ignoring case: at "DDmm" it gives 2.
    int run() const {
        const QChar c = m_fmt.at(m_k).toLower();
        int n = 1;
        while (m_k + n < m_fmt.size() && m_fmt.at(m_k + n).toLower() == c)
            ++n;
        return n;
    }
    // A composite token is written by a fresh writer over the same fields, and that writer's
    // m_last starts empty.
    void nested(const QString& format) { m_out += DateTimeWriter(format, m_f).write(); }
    // A case-insensitive prefix test at m_k. Near the end of the format, mid returns a shorter
    // string, which simply fails to match.
    bool startsHere(const char* token) const {
        return m_fmt.mid(m_k, static_cast<int>(qstrlen(token)))
                   .compare(QLatin1String(token), Qt::CaseInsensitive) == 0;
    }

    void step();
    void day(int n);
    void month(int n);
    void hour(int n);
    bool amPm();

    const QString& m_fmt;
    const Fields& m_f;
    QString m_out;
    int m_k = 0;
    QChar m_last; // the last letter that made a field ('h' makes a following 'm' the minutes)
};

// An hour is written on the 12-hour clock when am/pm, a/p or ampm follows it in the format.
bool twelveHoursFrom(const QString& fmt, int k) {
    const QString rest = fmt.mid(k).toLower();
    return rest.contains(QLatin1String("am/pm")) || rest.contains(QLatin1String("a/p")) ||
           rest.contains(QLatin1String("ampm"));
}

// One d is unpadded (5) and two are padded (05). Three and four give the day names, five the short
// date format, and six or more the long date format.
void DateTimeWriter::day(int n) {
    const QDate& d = m_f.date;
    if (n <= 2)
        m_out += number(d.day(), n);
    else if (n == 3)
        m_out += QLatin1String(kShortDayNames[static_cast<size_t>(weekday(d))]);
    else if (n == 4)
        m_out += QLatin1String(kLongDayNames[static_cast<size_t>(weekday(d))]);
    else if (n == 5)
        nested(kShortDateFormat);
    else
        nested(kLongDateFormat);
}

// Three letters give the short month name, and four or more the long one.
void DateTimeWriter::month(int n) {
    const int m = m_f.date.month();
    if (n <= 2)
        m_out += number(m, n);
    else if (n == 3)
        m_out += QLatin1String(kShortMonthNames[static_cast<size_t>(m - 1)]);
    else
        m_out += longMonthName(m);
}

// On the 12-hour clock 0 becomes 12 and 13 becomes 1; at most two digits are used.
void DateTimeWriter::hour(int n) {
    int h = m_f.time.hour();
    if (twelveHoursFrom(m_fmt, m_k)) {
        h %= 12;
        if (h == 0)
            h = 12;
    }
    m_out += number(h, std::min(n, 2));
}

// am/pm, a/p (in the letter case written) and ampm (the settings' texts, empty in German).
bool DateTimeWriter::amPm() {
    const bool pm = m_f.time.hour() >= 12;
    // "am/pm" copies two characters from the format at offset 0 or 3, so at 15:00 "AM/pm" writes
    // "pm". "a/p" copies one character at offset 0 or 2. False leaves m_k unchanged, so the a is
    // then written as itself.
    if (startsHere("am/pm")) {
        const QString written = m_fmt.mid(m_k + (pm ? 3 : 0), 2);
        m_out += written;
        m_k += 5;
        return true;
    }
    if (startsHere("a/p")) {
        m_out += m_fmt.at(m_k + (pm ? 2 : 0));
        m_k += 3;
        return true;
    }
    if (startsHere("ampm")) {
        m_k += 4;
        return true;
    }
    return false;
}

void DateTimeWriter::step() {
    const QChar c = m_fmt.at(m_k);
    // Text between ' or " is copied without the quotes. Without a closing quote, the rest of the
    // format is copied and m_k moves past the end.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        const int close = m_fmt.indexOf(c, m_k + 1);
        const int end = close < 0 ? m_fmt.size() : close;
        m_out += m_fmt.mid(m_k + 1, end - m_k - 1);
        m_k = end + 1;
        return;
    }
    if (c == QLatin1Char('/')) {
        m_out += kDateSeparator;
        ++m_k;
        return;
    }
    if (c == QLatin1Char(':')) {
        m_out += kTimeSeparator;
        ++m_k;
        return;
    }
    QChar lc = c.toLower();
    // An a is first tried as an am/pm marker before it is treated as a plain letter.
    if (lc == QLatin1Char('a') && amPm())
        return;
    // The run is measured on the letters as written, before m is read as minutes.
    const int n = run();
    // An m right after an hour field means minutes. In "hh:mm" the colon does not change m_last,
    // so mm writes minutes, while in "dd/mm" it writes the month.
    if (lc == QLatin1Char('m') && m_last == QLatin1Char('h'))
        lc = QLatin1Char('n');
    // Only field letters update m_last, and a remapped m is stored as n.
    if (lc.isLetter() && QStringLiteral("cdmyhnstz").contains(lc))
        m_last = lc;
    int used = n;
    switch (lc.unicode()) {
    // Only one c is consumed, so "cc" writes the whole date and time twice; the time part is left
    // out at exactly midnight.
    case 'c':
        used = 1;
        nested(kShortDateFormat);
        if (!m_f.midnight()) {
            m_out += QLatin1Char(' ');
            nested(kLongTimeFormat);
        }
        break;
    case 'd':
        day(n);
        break;
    case 'm':
        month(n);
        break;
    case 'y':
        // One or two y give the year modulo 100 padded to two digits, and three or more give the
        // full year padded to four digits: a year ending in 07 writes "07" for yy.
        m_out += n <= 2 ? number(m_f.date.year() % 100, 2) : number(m_f.date.year(), 4);
        break;
    case 'h':
        // At most two letters are used, so "hhh" writes the hour as two digits and then again as
        // one digit.
        used = std::min(n, 2);
        hour(used);
        break;
    case 'n':
        used = std::min(n, 2);
        m_out += number(m_f.time.minute(), used);
        break;
    case 's':
        used = std::min(n, 2);
        m_out += number(m_f.time.second(), used);
        break;
    case 'z':
        used = std::min(n, 3);
        // One or two z write the milliseconds unpadded (7), and three write "007".
        m_out += used >= 3 ? number(m_f.time.msec(), 3) : QString::number(m_f.time.msec());
        break;
    case 't':
        used = std::min(n, 2);
        // t writes the short time format and tt the long one.
        nested(used == 1 ? kShortTimeFormat : kLongTimeFormat);
        break;
    default:
        // Any other character is copied once, so unknown letters appear unchanged.
        used = 1;
        m_out += c;
        break;
    }
    m_k += used;
}

// Raises EConvertError through splitDateTime for values out of range.
Fields fieldsOf(double value) {
    Fields f;
    splitDateTime(value, f.date, f.time);
    return f;
}

using V = Value;

// A var argument arrives as a Ref, and reading goes to the referenced value.
const Value& arg(Value* a, int k) {
    return a[k].kind == VKind::Ref ? *a[k].ref : a[k];
}
double num(Value* a, int k) {
    return toDouble(arg(a, k));
}
int whole(Value* a, int k) {
    const qint64 v = toInt(arg(a, k));
    // Clamped to ±2e9 so the value fits an int before it reaches Qt's date and time constructors;
    // an out-of-range year then fails validation.
    return static_cast<int>(std::clamp<qint64>(v, -2000000000, 2000000000));
}
QString text(Value* a, int k) {
    const Value& v = arg(a, k);
    if (v.kind == VKind::String)
        return v.str();
    // Values of other kinds are turned into text by toText.
    return toText(v);
}
QDate dateOf(double value) {
    return fieldsOf(value).date;
}
QTime timeOf(double value) {
    return fieldsOf(value).time;
}

// A TDateTime as milliseconds since the epoch, for exact arithmetic on times.
qint64 toMs(double value) {
    // Rounded to the nearest millisecond: 0.5 becomes 43200000.
    return std::llround(value * static_cast<double>(kMsPerDay));
}
double fromMs(qint64 ms) {
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}
double wholeDay(double value) {
    // Half a millisecond in the direction of the sign is added before truncating. A value just
    // under a whole day from rounding, such as 2 - 1e-12, therefore counts as day 2; negative
    // values are truncated toward zero.
    return std::trunc(value + (value >= 0 ? 0.5 : -0.5) / static_cast<double>(kMsPerDay));
}

[[noreturn]] void encodeError(bool time) {
    raiseError("EConvertError",
               time ? QStringLiteral("Ungültiges Argument zum Codieren der Uhrzeit")
                    : QStringLiteral("Ungültiges Argument zum Codieren des Datums"));
}

// Requires a valid QDate and a year from 1 to 9999; failure raises EConvertError.
QDate encodedDate(int y, int m, int d) {
    const QDate date(y, m, d);
    if (!date.isValid() || y < 1 || y > 9999)
        encodeError(false);
    return date;
}
// QTime rejects hours over 23, minutes or seconds over 59, and milliseconds over 999.
QTime encodedTime(int h, int n, int s, int ms) {
    const QTime t(h, n, s, ms);
    if (!t.isValid())
        encodeError(true);
    return t;
}

// ------------------------------------------------------------ text to date and time

// The numbers of a date or time written with separators ("5.3.2004", "12:05"); false when
// the text holds anything else.
bool numbersOf(const QString& s, QChar separator, std::vector<int>& out) {
    const QStringList parts = s.split(separator);
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.trimmed().toInt(&ok);
        if (!ok || p.trimmed().isEmpty())
            return false;
        out.push_back(v);
    }
    return true;
}

// A two-digit year lies within 50 years of the current one, as Pascal's default century window.
int fullYear(int year, int digits) {
    // If the current year ends in 30, "95" would land 65 years ahead and is moved back a century,
    // while "45" stays in this century. Three or more digits are taken as written.
    if (digits > 2)
        return year;
    const int now = QDate::currentDate().year();
    int y = now / 100 * 100 + year;
    if (y > now + 50)
        y -= 100;
    else if (y <= now - 50)
        y += 100;
    return y;
}

bool parseDate(const QString& s, QDate& out) {
    std::vector<int> n;
    const QString t = s.trimmed();
    // Accepts two or three numbers, day first; "d.m" uses the current year.
    if (!numbersOf(t, kDateSeparator, n) || n.size() < 2 || n.size() > 3)
        return false;
    int year = QDate::currentDate().year();
    if (n.size() == 3)
        year = fullYear(n[2], static_cast<int>(t.section(kDateSeparator, 2).trimmed().size()));
    out = QDate(year, n[1], n[0]);
    // An impossible day such as 31.2 gives an invalid QDate and false.
    return out.isValid();
}

bool parseTime(const QString& s, QTime& out) {
    QString t = s.trimmed();
    const QString lower = t.toLower();
    // An am or pm suffix, in any letter case, is removed before the numbers are read.
    const bool suffix = lower.endsWith(QLatin1String("am")) || lower.endsWith(QLatin1String("pm"));
    const bool pm = lower.endsWith(QLatin1String("pm"));
    if (suffix)
        t.chop(2);
    std::vector<int> n;
    if (!numbersOf(t, kTimeSeparator, n) || n.empty() || n.size() > 3)
        return false;
    // Missing minutes and seconds count as zero: "14" becomes 14:00:00.
    n.resize(3, 0);
    int h = n[0];
    if (suffix) {
        // With a suffix the hour must be 1 to 12: 12am becomes 0, 12pm stays 12, and 1pm becomes
        // 13.
        if (h < 1 || h > 12)
            return false;
        h = h % 12 + (pm ? 12 : 0);
    }
    out = QTime(h, n[1], n[2]);
    return out.isValid();
}

bool parseDateTime(const QString& s, double& out) {
    const QString t = s.trimmed();
    // The first blank separates date from time, so "3pm" parses as a time, while "3 pm" is tried
    // as a date and fails.
    const int blank = t.indexOf(QLatin1Char(' '));
    QDate d;
    QTime time(0, 0);
    if (blank < 0) {
        if (parseDate(t, d)) {
            out = joinDateTime(d, time);
            return true;
        }
        if (parseTime(t, time)) {
            // A time alone gives only the fraction, on day 0.
            out = fromMs(time.msecsSinceStartOfDay());
            return true;
        }
        return false;
    }
    if (!parseDate(t.left(blank), d) || !parseTime(t.mid(blank + 1), time))
        return false;
    out = joinDateTime(d, time);
    return true;
}

[[noreturn]] void notA(const QString& s, const char* what) {
    // Raises EConvertError naming the rejected text and the kind of value expected.
    raiseError("EConvertError",
               QStringLiteral("'%1' ist kein gültiges %2").arg(s, QString::fromUtf8(what)));
}

// ------------------------------------------------------------ the routines

void fnNow(Runtime&, V*, int, V& r) {
    // Each routine gets the runtime, the argument array a, the argument count n and the result r.
    const QDateTime now = QDateTime::currentDateTime();
    r = V::date(joinDateTime(now.date(), now.time()));
}
void fnDate(Runtime&, V*, int, V& r) {
    r = V::date(joinDateTime(QDate::currentDate(), QTime(0, 0)));
}
void fnTime(Runtime&, V*, int, V& r) {
    // Returns only the fraction of the current day, without a date part.
    r = V::date(fromMs(QTime::currentTime().msecsSinceStartOfDay()));
}
void fnYesterday(Runtime&, V*, int, V& r) {
    r = V::date(joinDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)));
}
void fnTomorrow(Runtime&, V*, int, V& r) {
    r = V::date(joinDateTime(QDate::currentDate().addDays(1), QTime(0, 0)));
}
void fnFormatDateTime(Runtime&, V* a, int, V& r) {
    // The format comes first and the value second.
    r = V(formatDateTime(text(a, 0), num(a, 1)));
}
void fnDateToStr(Runtime&, V* a, int, V& r) {
    r = V(formatDateTime(kShortDateFormat, num(a, 0)));
}
void fnTimeToStr(Runtime&, V* a, int, V& r) {
    r = V(formatDateTime(kLongTimeFormat, num(a, 0)));
}
void fnDateTimeToStr(Runtime&, V* a, int, V& r) {
    // c writes the short date and, unless the time is midnight, the long time.
    r = V(formatDateTime(QStringLiteral("c"), num(a, 0)));
}
void fnStrToDate(Runtime&, V* a, int, V& r) {
    QDate d;
    if (!parseDate(text(a, 0), d))
        notA(text(a, 0), "Datum");
    r = V::date(joinDateTime(d, QTime(0, 0)));
}
void fnStrToTime(Runtime&, V* a, int, V& r) {
    QTime t;
    if (!parseTime(text(a, 0), t))
        notA(text(a, 0), "Zeitformat");
    r = V::date(fromMs(t.msecsSinceStartOfDay()));
}
void fnStrToDateTime(Runtime&, V* a, int, V& r) {
    double d = 0;
    if (!parseDateTime(text(a, 0), d))
        notA(text(a, 0), "Datum und Uhrzeit");
    r = V::date(d);
}
void fnTryStrToDate(Runtime&, V* a, int, V& r) {
    QDate d;
    const bool ok = parseDate(text(a, 0), d);
    // The var argument is written only on success; on failure it keeps its previous value.
    if (ok)
        *a[1].ref = V::date(joinDateTime(d, QTime(0, 0)));
    r = V(ok);
}
void fnTryStrToDateTime(Runtime&, V* a, int, V& r) {
    double d = 0;
    const bool ok = parseDateTime(text(a, 0), d);
    if (ok)
        *a[1].ref = V::date(d);
    r = V(ok);
}
void fnStrToDateDef(Runtime&, V* a, int, V& r) {
    QDate d;
    // For unreadable text, the second argument is returned unchanged as a date value.
    r = parseDate(text(a, 0), d) ? V::date(joinDateTime(d, QTime(0, 0))) : V::date(num(a, 1));
}
void fnEncodeDate(Runtime&, V* a, int, V& r) {
    // Invalid parts raise EConvertError before any value is built.
    r = V::date(joinDateTime(encodedDate(whole(a, 0), whole(a, 1), whole(a, 2)), QTime(0, 0)));
}
void fnEncodeTime(Runtime&, V* a, int, V& r) {
    r = V::date(fromMs(
        encodedTime(whole(a, 0), whole(a, 1), whole(a, 2), whole(a, 3)).msecsSinceStartOfDay()));
}
void fnEncodeDateTime(Runtime&, V* a, int, V& r) {
    r = V::date(joinDateTime(encodedDate(whole(a, 0), whole(a, 1), whole(a, 2)),
                             encodedTime(whole(a, 3), whole(a, 4), whole(a, 5), whole(a, 6))));
}
void fnDecodeDate(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    // Results go to var arguments 1 to 3, and r is left untouched.
    const QDate d = dateOf(num(a, 0));
    *a[1].ref = V(qint64(d.year()));
    *a[2].ref = V(qint64(d.month()));
    *a[3].ref = V(qint64(d.day()));
}
void fnDecodeTime(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    const QTime t = timeOf(num(a, 0));
    *a[1].ref = V(qint64(t.hour()));
    *a[2].ref = V(qint64(t.minute()));
    *a[3].ref = V(qint64(t.second()));
    *a[4].ref = V(qint64(t.msec()));
}
void fnDecodeDateTime(Runtime& rt, V* a, int n, V& r) {
    fnDecodeDate(rt, a, n, r);
    fnDecodeTime(rt, a + 3, n, r);
}
void fnDayOfWeek(Runtime&, V* a, int, V& r) {
    // Sunday is 1 and Saturday is 7.
    r = V(qint64(weekday(dateOf(num(a, 0))) + 1));
}
void fnDayOfTheWeek(Runtime&, V* a, int, V& r) {
    // ISO order: Monday is 1 and Sunday is 7.
    r = V(qint64(dateOf(num(a, 0)).dayOfWeek()));
}
void fnIncMonth(Runtime&, V* a, int n, V& r) {
    const Fields f = fieldsOf(num(a, 0));
    // Without a second argument one month is added. Qt's addMonths moves to the last valid day, so
    // the 31st plus one month can land on the last day of a shorter month; the time of day is
    // kept.
    const int months = n > 1 ? whole(a, 1) : 1;
    r = V::date(joinDateTime(f.date.addMonths(months), f.time));
}
void fnIncYear(Runtime&, V* a, int n, V& r) {
    const Fields f = fieldsOf(num(a, 0));
    r = V::date(joinDateTime(f.date.addYears(n > 1 ? whole(a, 1) : 1), f.time));
}
// IncDay, IncWeek, IncHour, IncMinute, IncSecond, IncMilliSecond: a number of units added.
template <qint64 Unit> void fnIncBy(Runtime&, V* a, int n, V& r) {
    const double d = num(a, 0);
    const qint64 count = n > 1 ? toInt(arg(a, 1)) : 1;
    // Whole-day units add to the day count and leave the fraction untouched. Smaller units go
    // through milliseconds: IncHour(0.5) gives 46800000 ms, about 0.5417.
    if (Unit % kMsPerDay == 0)
        r = V::date(d + static_cast<double>(count * (Unit / kMsPerDay)));
    else
        r = V::date(fromMs(toMs(d) + count * Unit));
}
// DaysBetween, HoursBetween, ...: whole units between two moments, whichever comes first.
template <qint64 Unit> void fnBetween(Runtime&, V* a, int, V& r) {
    // The absolute millisecond difference is divided with truncation, so 1.5 days apart gives
    // DaysBetween 1 in either argument order.
    r = V(std::llabs(toMs(num(a, 0)) - toMs(num(a, 1))) / Unit);
}
void fnMonthsBetween(Runtime&, V* a, int, V& r) {
    // Uses an average month of 30.4375 days (365.25 / 12), so 60 days apart gives 1.
    r = V(static_cast<qint64>(std::trunc(std::fabs(num(a, 0) - num(a, 1)) / 30.4375)));
}
void fnYearsBetween(Runtime&, V* a, int, V& r) {
    // Uses 365.25 days per year, truncated.
    r = V(static_cast<qint64>(std::trunc(std::fabs(num(a, 0) - num(a, 1)) / 365.25)));
}
void fnYearOf(Runtime&, V* a, int, V& r) {
    r = V(qint64(dateOf(num(a, 0)).year()));
}
void fnMonthOf(Runtime&, V* a, int, V& r) {
    r = V(qint64(dateOf(num(a, 0)).month()));
}
void fnDayOf(Runtime&, V* a, int, V& r) {
    r = V(qint64(dateOf(num(a, 0)).day()));
}
void fnHourOf(Runtime&, V* a, int, V& r) {
    r = V(qint64(timeOf(num(a, 0)).hour()));
}
void fnMinuteOf(Runtime&, V* a, int, V& r) {
    r = V(qint64(timeOf(num(a, 0)).minute()));
}
void fnSecondOf(Runtime&, V* a, int, V& r) {
    r = V(qint64(timeOf(num(a, 0)).second()));
}
void fnMilliSecondOf(Runtime&, V* a, int, V& r) {
    r = V(qint64(timeOf(num(a, 0)).msec()));
}
void fnWeekOf(Runtime&, V* a, int, V& r) {
    // ISO week number, as Qt computes it.
    r = V(qint64(dateOf(num(a, 0)).weekNumber()));
}
void fnDayOfTheYear(Runtime&, V* a, int, V& r) {
    r = V(qint64(dateOf(num(a, 0)).dayOfYear()));
}
void fnDateOf(Runtime&, V* a, int, V& r) {
    r = V::date(joinDateTime(dateOf(num(a, 0)), QTime(0, 0)));
}
void fnTimeOf(Runtime&, V* a, int, V& r) {
    r = V::date(fromMs(timeOf(num(a, 0)).msecsSinceStartOfDay()));
}
void fnStartOfTheMonth(Runtime&, V* a, int, V& r) {
    const QDate d = dateOf(num(a, 0));
    // Midnight of the month's first day; the end-of routines below use 23:59:59.999.
    r = V::date(joinDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0)));
}
void fnEndOfTheMonth(Runtime&, V* a, int, V& r) {
    const QDate d = dateOf(num(a, 0));
    r = V::date(joinDateTime(QDate(d.year(), d.month(), d.daysInMonth()), QTime(23, 59, 59, 999)));
}
void fnStartOfTheYear(Runtime&, V* a, int, V& r) {
    r = V::date(joinDateTime(QDate(dateOf(num(a, 0)).year(), 1, 1), QTime(0, 0)));
}
void fnEndOfTheYear(Runtime&, V* a, int, V& r) {
    r = V::date(joinDateTime(QDate(dateOf(num(a, 0)).year(), 12, 31), QTime(23, 59, 59, 999)));
}
void fnStartOfTheDay(Runtime& rt, V* a, int n, V& r) {
    // The same as DateOf: the time is cut to midnight.
    fnDateOf(rt, a, n, r);
}
void fnEndOfTheDay(Runtime&, V* a, int, V& r) {
    r = V::date(joinDateTime(dateOf(num(a, 0)), QTime(23, 59, 59, 999)));
}
void fnIsLeapYear(Runtime&, V* a, int, V& r) {
    r = V(QDate::isLeapYear(whole(a, 0)));
}
void fnDaysInMonth(Runtime&, V* a, int, V& r) {
    r = V(qint64(dateOf(num(a, 0)).daysInMonth()));
}
void fnDaysInAMonth(Runtime&, V* a, int, V& r) {
    // An invalid year or month raises EConvertError through encodedDate.
    r = V(qint64(encodedDate(whole(a, 0), whole(a, 1), 1).daysInMonth()));
}
void fnDaysInYear(Runtime&, V* a, int, V& r) {
    r = V(qint64(dateOf(num(a, 0)).daysInYear()));
}
void fnDaysInAYear(Runtime&, V* a, int, V& r) {
    r = V(qint64(QDate::isLeapYear(whole(a, 0)) ? 366 : 365));
}
void fnIsValidDate(Runtime&, V* a, int, V& r) {
    // The year must be at least 1; unlike encodedDate, no upper bound is checked.
    r = V(QDate::isValid(whole(a, 0), whole(a, 1), whole(a, 2)) && whole(a, 0) >= 1);
}
void fnIsToday(Runtime&, V* a, int, V& r) {
    r = V(dateOf(num(a, 0)) == QDate::currentDate());
}
V sign(qint64 d) {
    return V(qint64(d < 0 ? -1 : (d > 0 ? 1 : 0)));
}
void fnCompareDate(Runtime&, V* a, int, V& r) {
    // Only the day parts are compared, so two times on the same day give 0.
    r = sign(static_cast<qint64>(wholeDay(num(a, 0)) - wholeDay(num(a, 1))));
}
void fnCompareTime(Runtime&, V* a, int, V& r) {
    // Only the time of day is compared, and the dates are ignored.
    r = sign(timeOf(num(a, 0)).msecsSinceStartOfDay() - timeOf(num(a, 1)).msecsSinceStartOfDay());
}
void fnCompareDateTime(Runtime&, V* a, int, V& r) {
    r = sign(toMs(num(a, 0)) - toMs(num(a, 1)));
}
void fnSameDate(Runtime&, V* a, int, V& r) {
    r = V(wholeDay(num(a, 0)) == wholeDay(num(a, 1)));
}
void fnSameTime(Runtime&, V* a, int, V& r) {
    r = V(timeOf(num(a, 0)) == timeOf(num(a, 1)));
}
void fnSameDateTime(Runtime&, V* a, int, V& r) {
    r = V(toMs(num(a, 0)) == toMs(num(a, 1)));
}
// Seconds since 1.1.1970 (25569 days after the epoch of TDateTime).
void fnDateTimeToUnix(Runtime&, V* a, int, V& r) {
    // floor rounds moments before 1970 downward, so half a second before gives -1.
    r = V(static_cast<qint64>(std::floor((toMs(num(a, 0)) - 25569 * kMsPerDay) / 1000.0)));
}
void fnUnixToDateTime(Runtime&, V* a, int, V& r) {
    // The inverse of DateTimeToUnix, on whole seconds.
    r = V::date(fromMs(toInt(arg(a, 0)) * 1000 + 25569 * kMsPerDay));
}

} // namespace

void splitDateTime(double value, QDate& date, QTime& time) {
    // Non-finite values and values beyond 3e6 days raise EConvertError before any conversion.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        raiseError("EConvertError",
                   QStringLiteral("Ungültiger Datumswert (%1)").arg(floatText(value)));
    // The magnitude is rounded to milliseconds first and the sign is put back on the days only, so
    // -1.25 becomes day -1 at 06:00. A value of 0.9999999999 rounds up to the next day at 00:00.
    const qint64 ms = std::llround(std::fabs(value) * static_cast<double>(kMsPerDay));
    qint64 days = ms / kMsPerDay;
    if (value < 0)
        days = -days;
    date = epochDate().addDays(days);
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % kMsPerDay));
}

double joinDateTime(const QDate& date, const QTime& time) {
    const auto days = static_cast<double>(epochDate().daysTo(date));
    const double part = fromMs(time.isValid() ? time.msecsSinceStartOfDay() : 0);
    // The inverse of splitDateTime: on negative days the fraction is subtracted, so day -1 at
    // 06:00 gives -1.25. An invalid time counts as midnight.
    return days >= 0 ? days + part : days - part;
}

bool parseDateTimeText(const QString& text, double& out) {
    // Follows the rules of parseDateTime: a date, a time, or both separated by a blank.
    return parseDateTime(text, out);
}

QString formatDateTime(const QString& format, double value) {
    const Fields f = fieldsOf(value);
    // An empty format falls back to c.
    return DateTimeWriter(format.isEmpty() ? QStringLiteral("c") : format, f).write();
}

QString dateValueText(double value) {
    // Whole numbers show the date only, values smaller than one day in size show only the time
    // (0.5 gives 12:00:00), and anything else shows both.
    if (value == std::floor(value))
        return formatDateTime(kShortDateFormat, value);
    if (std::fabs(value) < 1)
        return formatDateTime(kLongTimeFormat, value);
    return formatDateTime(kShortDateFormat + QLatin1Char(' ') + kLongTimeFormat, value);
}

constexpr qint64 kDay = kMsPerDay;

// Each entry gives the name, the smallest and largest argument count, a further flag field, the
// result type and the routine; Today shares fnDate with Date.
const Builtin kDateBuiltins[] = {
    {"Now", 0, 0, 0, SType::Date, fnNow},
    {"Date", 0, 0, 0, SType::Date, fnDate},
    {"Today", 0, 0, 0, SType::Date, fnDate},
    {"Yesterday", 0, 0, 0, SType::Date, fnYesterday},
    {"Tomorrow", 0, 0, 0, SType::Date, fnTomorrow},
    {"Time", 0, 0, 0, SType::Date, fnTime},
    {"FormatDateTime", 2, 2, 0, SType::String, fnFormatDateTime},
    {"DateToStr", 1, 1, 0, SType::String, fnDateToStr},
    {"TimeToStr", 1, 1, 0, SType::String, fnTimeToStr},
    {"DateTimeToStr", 1, 1, 0, SType::String, fnDateTimeToStr},
    {"StrToDate", 1, 1, 0, SType::Date, fnStrToDate},
    {"StrToTime", 1, 1, 0, SType::Date, fnStrToTime},
    {"StrToDateTime", 1, 1, 0, SType::Date, fnStrToDateTime},
    {"StrToDateDef", 2, 2, 0, SType::Date, fnStrToDateDef},
    {"TryStrToDate", 2, 2, 2, SType::Bool, fnTryStrToDate},
    {"TryStrToDateTime", 2, 2, 2, SType::Bool, fnTryStrToDateTime},
    {"EncodeDate", 3, 3, 0, SType::Date, fnEncodeDate},
    {"EncodeTime", 4, 4, 0, SType::Date, fnEncodeTime},
    {"EncodeDateTime", 7, 7, 0, SType::Date, fnEncodeDateTime},
    {"DecodeDate", 4, 4, 14, SType::Void, fnDecodeDate},
    {"DecodeTime", 5, 5, 30, SType::Void, fnDecodeTime},
    {"DecodeDateTime", 8, 8, 254, SType::Void, fnDecodeDateTime},
    {"DayOfWeek", 1, 1, 0, SType::Int, fnDayOfWeek},
    {"DayOfTheWeek", 1, 1, 0, SType::Int, fnDayOfTheWeek},
    {"IncMonth", 1, 2, 0, SType::Date, fnIncMonth},
    {"IncYear", 1, 2, 0, SType::Date, fnIncYear},
    {"IncWeek", 1, 2, 0, SType::Date, fnIncBy<7 * kDay>},
    {"IncDay", 1, 2, 0, SType::Date, fnIncBy<kDay>},
    {"IncHour", 1, 2, 0, SType::Date, fnIncBy<3600000>},
    {"IncMinute", 1, 2, 0, SType::Date, fnIncBy<60000>},
    {"IncSecond", 1, 2, 0, SType::Date, fnIncBy<1000>},
    {"IncMilliSecond", 1, 2, 0, SType::Date, fnIncBy<1>},
    {"WeeksBetween", 2, 2, 0, SType::Int, fnBetween<7 * kDay>},
    {"DaysBetween", 2, 2, 0, SType::Int, fnBetween<kDay>},
    {"HoursBetween", 2, 2, 0, SType::Int, fnBetween<3600000>},
    {"MinutesBetween", 2, 2, 0, SType::Int, fnBetween<60000>},
    {"SecondsBetween", 2, 2, 0, SType::Int, fnBetween<1000>},
    {"MilliSecondsBetween", 2, 2, 0, SType::Int, fnBetween<1>},
    {"MonthsBetween", 2, 2, 0, SType::Int, fnMonthsBetween},
    {"YearsBetween", 2, 2, 0, SType::Int, fnYearsBetween},
    {"YearOf", 1, 1, 0, SType::Int, fnYearOf},
    {"MonthOf", 1, 1, 0, SType::Int, fnMonthOf},
    {"DayOf", 1, 1, 0, SType::Int, fnDayOf},
    {"HourOf", 1, 1, 0, SType::Int, fnHourOf},
    {"MinuteOf", 1, 1, 0, SType::Int, fnMinuteOf},
    {"SecondOf", 1, 1, 0, SType::Int, fnSecondOf},
    {"MilliSecondOf", 1, 1, 0, SType::Int, fnMilliSecondOf},
    {"WeekOf", 1, 1, 0, SType::Int, fnWeekOf},
    {"DayOfTheYear", 1, 1, 0, SType::Int, fnDayOfTheYear},
    {"DateOf", 1, 1, 0, SType::Date, fnDateOf},
    {"TimeOf", 1, 1, 0, SType::Date, fnTimeOf},
    {"StartOfTheMonth", 1, 1, 0, SType::Date, fnStartOfTheMonth},
    {"EndOfTheMonth", 1, 1, 0, SType::Date, fnEndOfTheMonth},
    {"StartOfTheYear", 1, 1, 0, SType::Date, fnStartOfTheYear},
    {"EndOfTheYear", 1, 1, 0, SType::Date, fnEndOfTheYear},
    {"StartOfTheDay", 1, 1, 0, SType::Date, fnStartOfTheDay},
    {"EndOfTheDay", 1, 1, 0, SType::Date, fnEndOfTheDay},
    {"IsLeapYear", 1, 1, 0, SType::Bool, fnIsLeapYear},
    {"DaysInMonth", 1, 1, 0, SType::Int, fnDaysInMonth},
    {"DaysInAMonth", 2, 2, 0, SType::Int, fnDaysInAMonth},
    {"DaysInYear", 1, 1, 0, SType::Int, fnDaysInYear},
    {"DaysInAYear", 1, 1, 0, SType::Int, fnDaysInAYear},
    {"IsValidDate", 3, 3, 0, SType::Bool, fnIsValidDate},
    {"IsToday", 1, 1, 0, SType::Bool, fnIsToday},
    {"CompareDate", 2, 2, 0, SType::Int, fnCompareDate},
    {"CompareTime", 2, 2, 0, SType::Int, fnCompareTime},
    {"CompareDateTime", 2, 2, 0, SType::Int, fnCompareDateTime},
    {"SameDate", 2, 2, 0, SType::Bool, fnSameDate},
    {"SameTime", 2, 2, 0, SType::Bool, fnSameTime},
    {"SameDateTime", 2, 2, 0, SType::Bool, fnSameDateTime},
    {"DateTimeToUnix", 1, 1, 0, SType::Int, fnDateTimeToUnix},
    {"UnixToDateTime", 1, 1, 0, SType::Date, fnUnixToDateTime},
};
// The entry count is taken from the array, so it stays correct when entries are added.
const int kDateBuiltinCount = static_cast<int>(std::size(kDateBuiltins));

} // namespace ds::pascal
