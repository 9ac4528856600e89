/*
 * Formats text the way Pascal's Format does, in the form "%[index:][-][width][.precision]type".
 * delphiFormat copies literal characters, turns "%%" into "%", and hands each spec to a
 * SpecReader. The reader advances the shared position and argument counter in place, including the
 * arguments that "*" consumes. formatArgument checks the argument's type against the spec and
 * produces the text, and pad then applies the width. Every mismatch, such as a missing argument, a
 * wrong type or a truncated spec, throws FormatError naming the whole format.
 */
#include "platform/text/delphiformat.h"

#include <QLocale>

namespace ds::text {
namespace {

[[noreturn]] void fail(const QString& format) {
    throw FormatError(QStringLiteral("Format '%1' ungültig oder nicht vereinbar mit Argument")
                          .arg(format)
                          .toStdString());
}

// Bool, Double and text are not integral, so they fail the "d", "u" and "x" specs and the "*"
// width.
bool isIntegral(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& v) {
    // Integers are accepted by the float specs too and converted to double.
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || isIntegral(v);
}

QString pad(const QString& s, int width, bool left) {
    // A width of -1 (none) or one smaller than the text never truncates it.
    if (width <= s.size())
        return s;
    return left ? s.leftJustified(width) : s.rightJustified(width);
}

QString formatFloat(QChar type, double value, int precision) {
    // A default QLocale, that is the application's default locale, supplies the decimal point,
    // group separator and currency.
    const QLocale locale;
    switch (type.unicode()) {
    case 'e': {
        // Pascal writes the exponent with at least three digits: 1,5E+004.
        QString text = QString::number(value, 'E', precision < 0 ? 15 - 1 : precision - 1)
                           .replace(QLatin1Char('.'), locale.decimalPoint());
        const qsizetype e = text.indexOf(u'E');
        if (e >= 0 && e + 2 < text.size()) {
            const qsizetype digits = text.size() - (e + 2);
            if (digits < 3)
                text.insert(e + 2, QString(3 - digits, u'0'));
        }
        return text;
    }
    case 'f':
        // "f" and "g" drop group separators; "n" keeps them.
        return locale.toString(value, 'f', precision < 0 ? 2 : precision)
            .remove(locale.groupSeparator());
    case 'g':
        return locale.toString(value, 'g', precision < 0 ? 15 : precision)
            .remove(locale.groupSeparator());
    case 'n':
        return locale.toString(value, 'f', precision < 0 ? 2 : precision);
    case 'm':
        return locale.toCurrencyString(value);
    default:
        return {};
    }
}

// One "%[index:][-][width][.precision]type" after its "%", read from format at i.
struct Spec {
    bool left = false;
    int width = -1;
    int precision = -1;
    QChar type;
};

class SpecReader {
public:
    // Holds references to the caller's position and argument counter, so read() moves both for the
    // caller.
    SpecReader(const QString& format, const QVariantList& args, qsizetype& i, int& nextArg)
        : m_format(format), m_args(args), m_i(i), m_nextArg(nextArg) {}

    Spec read() {
        const qsizetype n = m_format.size();
        int number = 0;
        const qsizetype mark = m_i;
        // The index is written in digits; a "*" here is the width, read below.
        if (readDigits(number) && m_i < n && m_format.at(m_i) == u':') {
            m_nextArg = number;
            ++m_i;
        } else {
            m_i = mark;
        }
        Spec spec;
        if (m_i < n && m_format.at(m_i) == u'-') {
            spec.left = true;
            ++m_i;
        }
        if (!readNumber(spec.width))
            spec.width = -1;
        if (m_i < n && m_format.at(m_i) == u'.') {
            ++m_i;
            // A "." with no number means precision 0.
            if (!readNumber(spec.precision))
                spec.precision = 0;
        }
        if (m_i >= n)
            fail(m_format);
        // Lowercased, so "%D" and "%d" are the same spec.
        spec.type = m_format.at(m_i).toLower();
        ++m_i;
        return spec;
    }

private:
    // A number, or "*" taking it from the next argument; false when there is neither.
    bool readNumber(int& value) {
        const qsizetype n = m_format.size();
        if (m_i < n && m_format.at(m_i) == u'*') {
            // The "*" argument must exist and be an integer. It is consumed before the argument
            // the spec formats.
            if (m_nextArg >= m_args.size() || !isIntegral(m_args.at(m_nextArg)))
                fail(m_format);
            value = m_args.at(m_nextArg++).toInt();
            ++m_i;
            return true;
        }
        return readDigits(value);
    }
    bool readDigits(int& value) {
        const qsizetype n = m_format.size();
        bool any = false;
        value = 0;
        while (m_i < n && m_format.at(m_i).isDigit()) {
            value = value * 10 + m_format.at(m_i).digitValue();
            ++m_i;
            any = true;
        }
        return any;
    }

    const QString& m_format;
    const QVariantList& m_args;
    qsizetype& m_i;
    int& m_nextArg;
};

QString formatInteger(const QString& format, const Spec& spec, const QVariant& arg) {
    if (!isIntegral(arg))
        fail(format);
    QString text;
    if (spec.type == u'x') {
        // Hex uses the unsigned value, so -1 becomes sixteen "F" digits. The precision pads with
        // leading zeros.
        text = QString::number(arg.toULongLong(), 16).toUpper();
        if (spec.precision > 0)
            text = text.rightJustified(spec.precision, u'0');
        return text;
    }
    const qlonglong v = arg.toLongLong();
    // The precision pads the magnitude and the sign comes first: -5 with ".3" gives "-005". "u" is
    // formatted the same as "d".
    text = QString::number(v < 0 ? -v : v);
    if (spec.precision > 0)
        text = text.rightJustified(spec.precision, u'0');
    if (v < 0)
        text.prepend(u'-');
    return text;
}

// The text of one argument by its spec, before padding to the width.
QString formatArgument(const QString& format, const Spec& spec, const QVariant& arg) {
    switch (spec.type.unicode()) {
    case 'd':
    case 'u':
    case 'x':
        return formatInteger(format, spec, arg);
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm':
        if (!isFloating(arg))
            fail(format);
        return formatFloat(spec.type, arg.toDouble(), spec.precision);
    case 's': {
        // Numbers are refused for "s", so "%s" never silently prints a number.
        if (isIntegral(arg) || isFloating(arg) || !arg.canConvert<QString>())
            fail(format);
        QString text = arg.toString();
        // For "s" the precision is a maximum length: "%.2s" with "abc" gives "ab".
        if (spec.precision >= 0)
            text.truncate(spec.precision);
        return text;
    }
    case 'p':
        // "p" ignores width and precision inside the spec and always gives at least 8 upper-case
        // hex digits.
        return QString::number(arg.toULongLong(), 16).toUpper().rightJustified(8, u'0');
    default:
        fail(format);
    }
}

} // namespace

QString delphiFormat(const QString& format, const QVariantList& args) {
    QString out;
    out.reserve(format.size() + 16);
    int nextArg = 0;
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= n)
            fail(format);
        if (format.at(i) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        const Spec spec = SpecReader(format, args, i, nextArg).read();
        // Each spec consumes the next argument; specs with an index continue counting from
        // index+1.
        if (nextArg >= args.size())
            fail(format);
        const QVariant arg = args.at(nextArg++);
        out += pad(formatArgument(format, spec, arg), spec.width, spec.left);
    }
    return out;
}

} // namespace ds::text
