/*
 * Turns field values into German text. Each number is first reduced to a Digits value: a sign,
 * integer digits and fraction digits. The source can be a double (cut to significant digits), an
 * exact decimal text or an integer. A number pattern is parsed into a NumberPattern, and
 * applyPattern then rounds, pads and groups the digits, using "." for groups and "," for decimals.
 * Without a usable pattern, plain() writes every digit. Dates and times go through a German
 * QLocale. numericValue and decimalValue let callers treat Decimal and numeric text as doubles.
 */
#include "valueformat.h"

#include "dataset.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace ds::report {
namespace {

// A function-local static, so the locale is built once, on first use.
const QLocale& german() {
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

// A number as decimal digits: the magnitude's integer digits (no leading zeros; empty for 0)
// and its fraction digits, and the sign.
struct Digits {
    // Set even when integer and fraction are all zeros; the writers check isZero before printing
    // the minus sign.
    bool negative = false;
    QString integer;
    QString fraction;
};

// An all-zero input gives an empty string, which is how Digits represents a zero integer part.
QString stripLeadingZeros(const QString& digits) {
    qsizetype i = 0;
    while (i < digits.size() && digits[i] == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
}

// The digits of a double, to the given number of significant digits: what the value means
// without the noise of its binary form ("292.3092", never "292.309199999999" or "1E-07").
Digits digitsOf(double value, int significant) {
    // Zero, NaN and infinity all give an empty, non-negative Digits, which is written as "0".
    Digits d;
    if (value == 0 || !std::isfinite(value))
        return d;
    d.negative = value < 0;
    // Scientific notation with exactly `significant` mantissa digits. For 292.3092 with 15 digits
    // this is "2.92309200000000e+02": the mantissa becomes "2923092" after the trailing zeros go,
    // and the point lands after 2+1 = 3 digits, giving "292" and "3092".
    const QString e = QString::number(std::abs(value), 'e', significant - 1); // "2.923092e+02"
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString mantissa = e.left(ePos);
    mantissa.remove(QLatin1Char('.'));
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    const int point = e.mid(ePos + 1).toInt() + 1; // digits before the decimal point
    // Point at or before the first digit: the value is below 1. For 1e-7 the point is -6, so the
    // fraction is "000000" + "1".
    if (point <= 0) {
        d.fraction = QString(-point, QLatin1Char('0')) + mantissa;
    } else if (point >= mantissa.size()) {
        d.integer = mantissa + QString(point - mantissa.size(), QLatin1Char('0'));
    } else {
        d.integer = mantissa.left(point);
        d.fraction = mantissa.mid(point);
    }
    return d;
}

// The digits of an exact decimal text such as "-1234.5600" (trailing zeros kept).
Digits digitsOf(const QString& text) {
    // No validation happens here: the text is taken to hold only an optional sign, digits and at
    // most one ".". The fraction keeps its trailing zeros, so plain() shows "1234,5600" as
    // written.
    Digits d;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('-'))) {
        d.negative = true;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1Char('+'))) {
        t.remove(0, 1);
    }
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    d.integer = stripLeadingZeros(dot < 0 ? t : t.left(dot));
    d.fraction = dot < 0 ? QString() : t.mid(dot + 1);
    return d;
}

Digits digitsOf(qlonglong value) {
    Digits d;
    d.negative = value < 0;
    // The magnitude without overflow for the smallest value.
    const quint64 magnitude = value < 0 ? quint64(-(value + 1)) + 1 : quint64(value);
    d.integer = magnitude == 0 ? QString() : QString::number(magnitude);
    return d;
}

// Empty parts count as zero, so a default Digits is zero.
bool isZero(const Digits& d) {
    for (const QString& part : {d.integer, d.fraction}) {
        for (QChar c : part) {
            if (c != QLatin1Char('0'))
                return false;
        }
    }
    return true;
}

// Rounds to at most decimals fraction digits, half away from zero (as a merchant rounds).
void roundTo(Digits& d, int decimals) {
    if (d.fraction.size() <= decimals)
        return;
    // Only the first dropped digit decides: 0.045 to two decimals looks at "5" and rounds up.
    // Digits after it are ignored.
    const bool up = d.fraction[decimals] >= QLatin1Char('5');
    // The carry runs over the integer and kept fraction as one digit string. For 9.96 to one
    // decimal, "99" becomes "00", a "1" is prepended, and the result splits into "10" and "0".
    QString digits = d.integer + d.fraction.left(decimals);
    if (up) {
        qsizetype i = digits.size() - 1;
        while (i >= 0 && digits[i] == QLatin1Char('9'))
            digits[i--] = QLatin1Char('0');
        if (i < 0)
            digits.prepend(QLatin1Char('1'));
        else
            digits[i] = QChar(digits[i].unicode() + 1);
    }
    // The split counts from the right by decimals, so a prepended carry digit lands in the integer
    // part. For 0.05 to one decimal the integer stays empty and the fraction becomes "1".
    d.integer = stripLeadingZeros(digits.left(digits.size() - decimals));
    d.fraction = digits.right(decimals);
}

// A number pattern: "0" digits always shown, "#" digits only when needed, "," in the integer
// part switches on grouping, "." is the decimal point; text before and after stays.
struct NumberPattern {
    // Text outside the run of digit places, such as "Nr. " or " €", is copied around the number
    // unchanged.
    QString prefix, suffix;
    // Counts only "0" places in the integer part, so "#,##0" asks for one digit and "#" for none;
    // applyPattern still writes "0" for an empty integer.
    int minInteger = 1;
    bool grouping = false;
    // minDecimals runs up to the last "0" after the point, so "0.0#" gives 1 and "0.#0" gives 2.
    // maxDecimals is every place after the point.
    int minDecimals = 0;
    int maxDecimals = 0;
    // Non-empty means the pattern is unusable; formatDigits then falls back to plain().
    QString error;
};

bool isPlaceholder(QChar c) {
    return c == QLatin1Char('#') || c == QLatin1Char('0');
}

NumberPattern parsePattern(const QString& pattern) {
    NumberPattern p;
    qsizetype first = 0;
    while (first < pattern.size() && !isPlaceholder(pattern[first]))
        ++first;
    // For example "EUR" has no digit place at all.
    if (first == pattern.size()) {
        p.error = QStringLiteral("Das Zahlenformat „%1“ enthält keine Ziffernstelle (0 oder #).")
                      .arg(pattern);
        return p;
    }
    // The pattern runs from the first digit place to the last one that follows without a
    // break; "," and "." count only between digit places, so "Nr. 0000" keeps its ".".
    qsizetype last = first;
    for (qsizetype i = first; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (isPlaceholder(c))
            last = i + 1;
        else if (c != QLatin1Char(',') && c != QLatin1Char('.'))
            break;
    }
    p.prefix = pattern.left(first);
    p.suffix = pattern.mid(last);
    QString body = pattern.mid(first, last - first);

    // A German pattern ("#.##0,00", "0,00", "#.###.##0") has its separators the other way
    // round: it is read as it is meant.
    const qsizetype dots = body.count(QLatin1Char('.'));
    const qsizetype commas = body.count(QLatin1Char(','));
    const qsizetype lastComma = body.lastIndexOf(QLatin1Char(','));
    // There are three ways a body is taken as German. First, both separators occur and the last
    // "," comes after the last ".": "#.##0,00". Second, several "." and no ",": "#.###.##0".
    // Third, a single "," not followed by exactly three places: "0,00". "#,###" has three places
    // after its comma, so it stays a grouping pattern.
    const bool german =
        (dots > 0 && commas > 0 && lastComma > body.lastIndexOf(QLatin1Char('.'))) ||
        (dots > 1 && commas == 0) || (commas == 1 && dots == 0 && body.size() - lastComma - 1 != 3);
    if (german) {
        for (QChar& c : body)
            c = c == QLatin1Char('.')   ? QLatin1Char(',')
                : c == QLatin1Char(',') ? QLatin1Char('.')
                                        : c;
    }
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    const QString integer = dot < 0 ? body : body.left(dot);
    const QString fraction = dot < 0 ? QString() : body.mid(dot + 1);
    // After swapping, a separator inside the fraction means the pattern cannot be split into
    // integer and fraction unambiguously.
    if (fraction.contains(QLatin1Char('.')) || fraction.contains(QLatin1Char(','))) {
        p.error = QStringLiteral("Das Zahlenformat „%1“ ist mehrdeutig: nach dem Dezimaltrenner "
                                 "darf kein weiterer Trenner stehen.")
                      .arg(pattern);
        return p;
    }
    p.grouping = integer.contains(QLatin1Char(','));
    // Worked through for "#,##0.00": grouping on, one required integer digit, two decimals shown
    // and allowed. So 1234.5 becomes "1.234,50".
    p.minInteger = int(integer.count(QLatin1Char('0')));
    p.maxDecimals = int(fraction.size());
    p.minDecimals = int(fraction.lastIndexOf(QLatin1Char('0')) + 1);
    return p;
}

QString applyPattern(Digits d, const NumberPattern& p) {
    roundTo(d, p.maxDecimals);
    // Trailing zeros beyond the required decimals go. With "0.0#", 2.50 is written as "2,5".
    while (d.fraction.size() > p.minDecimals && d.fraction.endsWith(QLatin1Char('0')))
        d.fraction.chop(1);
    if (d.fraction.size() < p.minDecimals)
        d.fraction += QString(p.minDecimals - d.fraction.size(), QLatin1Char('0'));
    QString integer = d.integer;
    if (integer.size() < p.minInteger)
        integer.prepend(QString(p.minInteger - integer.size(), QLatin1Char('0')));
    if (integer.isEmpty())
        integer = QStringLiteral("0");
    if (p.grouping) {
        // Inserts from the right end leftwards, so earlier inserts do not move later positions.
        // "1234567" becomes "1234.567", then "1.234.567".
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, QLatin1Char('.'));
    }
    QString text = integer;
    if (!d.fraction.isEmpty())
        text += QLatin1Char(',') + d.fraction;
    // A value that rounds to zero has no sign ("0,00", not "-0,00").
    if (d.negative && !isZero(d))
        text.prepend(QLatin1Char('-'));
    return p.prefix + text + p.suffix;
}

// Without a pattern: all digits, German decimal comma, no grouping.
QString plain(const Digits& d) {
    // Uses all the digits Digits holds, without rounding.
    QString text = d.integer.isEmpty() ? QStringLiteral("0") : d.integer;
    if (!d.fraction.isEmpty())
        text += QLatin1Char(',') + d.fraction;
    if (d.negative && !isZero(d))
        text.prepend(QLatin1Char('-'));
    return text;
}

QString formatDigits(const Digits& d, const QString& pattern) {
    if (pattern.isEmpty())
        return plain(d);
    const NumberPattern p = parsePattern(pattern);
    // A broken pattern does not fail the output. It is reported separately through
    // numberPatternError.
    return p.error.isEmpty() ? applyPattern(d, p) : plain(d);
}

// Significant digits taken from a double and a float. They lie within the precision each type
// carries, so 0.1f gives "0,1" and not the float's binary expansion.
constexpr int kDoubleDigits = 15;
constexpr int kFloatDigits = 7;

} // namespace

QString numberPatternError(const QString& pattern) {
    return pattern.isEmpty() ? QString() : parsePattern(pattern).error;
}

QString formatNumber(double value, const QString& pattern) {
    if (!std::isfinite(value))
        return {};
    // Infinity and NaN give empty text, as they do in formatValue.
    return formatDigits(digitsOf(value, kDoubleDigits), pattern);
}

QString formatDateTime(const QVariant& value, const QString& pattern) {
    switch (value.typeId()) {
    case QMetaType::QDate:
        // The pattern goes to QLocale::toString, so "MMMM" and "dddd" give German month and day
        // names.
        return german().toString(value.toDate(), pattern);
    case QMetaType::QTime:
        return german().toString(value.toTime(), pattern);
    case QMetaType::QDateTime:
        return german().toString(value.toDateTime(), pattern);
    default:
        // Any other type is written by QVariant's own conversion, without a pattern.
        return value.toString();
    }
}

QVariant decimalValue(const QString& text) {
    static const bool registered = [] {
        QMetaType::registerConverter<Decimal, double>(&Decimal::toDouble);
        return true;
    }();
    Q_UNUSED(registered);
    return QVariant::fromValue(Decimal{text});
}

bool numericValue(const QVariant& value, double& number) {
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == qMetaTypeId<Decimal>()) {
        number = value.value<Decimal>().toDouble();
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    // Bool counts as a number, 1 or 0.
    case QMetaType::Bool:
        number = value.toDouble();
        return true;
    default: {
        bool ok = false;
        // Text is tried first in C notation ("1234.5") and then in German notation ("1.234,5").
        // Text that neither accepts gives false.
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            number = german().toDouble(value.toString().trimmed(), &ok);
        return ok;
    }
    }
}

QString formatValue(const QVariant& value, const QString& numberFormat, const QString& dateFormat) {
    if (!value.isValid() || value.isNull())
        return {};
    // A Decimal is formatted from its text, so all of its digits survive with no detour through
    // double.
    if (value.typeId() == qMetaTypeId<Decimal>())
        return formatDigits(digitsOf(value.value<Decimal>().text), numberFormat);
    switch (value.typeId()) {
    case QMetaType::QDate:
        return formatDateTime(value,
                              dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : dateFormat);
    case QMetaType::QDateTime: {
        if (!dateFormat.isEmpty())
            return formatDateTime(value, dateFormat);
        const QDateTime dt = value.toDateTime();
        // A date-time at exactly midnight is shown as a date only.
        return formatDateTime(value, dt.time() == QTime(0, 0)
                                         ? QStringLiteral("dd.MM.yyyy")
                                         : QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QTime:
        return formatDateTime(value,
                              dateFormat.isEmpty() ? QStringLiteral("hh:mm:ss") : dateFormat);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nein");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Without a pattern an integer keeps QVariant's plain digits, without grouping or German
        // separators.
        if (numberFormat.isEmpty())
            return value.toString();
        return formatDigits(digitsOf(value.toLongLong()), numberFormat);
    case QMetaType::Float:
        if (!std::isfinite(value.toFloat()))
            return {};
        // A float is rounded to 7 significant digits rather than 15, the digits it actually
        // carries.
        return formatDigits(digitsOf(double(value.toFloat()), kFloatDigits), numberFormat);
    case QMetaType::Double:
        return formatNumber(value.toDouble(), numberFormat);
    case QMetaType::QByteArray: // a binary field shows its bytes as hex digits
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    default:
        return value.toString();
    }
}

} // namespace ds::report
