#include "text/delphiformat.h"

#include <QLocale>

namespace ds::text {
namespace {

[[noreturn]] void fail(const QString& format) {
    throw FormatError(QStringLiteral("Format '%1' ungültig oder nicht vereinbar mit Argument")
                          .arg(format)
                          .toStdString());
}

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
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || isIntegral(v);
}

QString pad(const QString& s, int width, bool left) {
    if (width <= s.size())
        return s;
    return left ? s.leftJustified(width) : s.rightJustified(width);
}

QString formatFloat(QChar type, double value, int precision) {
    const QLocale locale;
    switch (type.unicode()) {
    case 'e':
        return QString::number(value, 'E', precision < 0 ? 15 - 1 : precision - 1)
            .replace(QLatin1Char('.'), locale.decimalPoint());
    case 'f':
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
        auto readNumber = [&](int& value) -> bool {
            if (i < n && format.at(i) == u'*') {
                if (nextArg >= args.size() || !isIntegral(args.at(nextArg)))
                    fail(format);
                value = args.at(nextArg++).toInt();
                ++i;
                return true;
            }
            bool any = false;
            value = 0;
            while (i < n && format.at(i).isDigit()) {
                value = value * 10 + format.at(i).digitValue();
                ++i;
                any = true;
            }
            return any;
        };
        int number = 0;
        const qsizetype mark = i;
        if (readNumber(number) && i < n && format.at(i) == u':') {
            nextArg = number;
            ++i;
        } else {
            i = mark;
        }
        bool left = false;
        if (i < n && format.at(i) == u'-') {
            left = true;
            ++i;
        }
        int width = -1;
        if (!readNumber(width))
            width = -1;
        int precision = -1;
        if (i < n && format.at(i) == u'.') {
            ++i;
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= n)
            fail(format);
        const QChar type = format.at(i).toLower();
        ++i;
        if (nextArg >= args.size())
            fail(format);
        const QVariant arg = args.at(nextArg++);
        QString text;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (!isIntegral(arg))
                fail(format);
            const qlonglong v = arg.toLongLong();
            text = QString::number(v < 0 ? -v : v);
            if (precision > 0)
                text = text.rightJustified(precision, u'0');
            if (v < 0)
                text.prepend(u'-');
            break;
        }
        case 'x':
            if (!isIntegral(arg))
                fail(format);
            text = QString::number(arg.toULongLong(), 16).toUpper();
            if (precision > 0)
                text = text.rightJustified(precision, u'0');
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm':
            if (!isFloating(arg))
                fail(format);
            text = formatFloat(type, arg.toDouble(), precision);
            break;
        case 's':
            if (isIntegral(arg) || isFloating(arg) || !arg.canConvert<QString>())
                fail(format);
            text = arg.toString();
            if (precision >= 0)
                text.truncate(precision);
            break;
        case 'p':
            text = QString::number(arg.toULongLong(), 16).toUpper().rightJustified(8, u'0');
            break;
        default:
            fail(format);
        }
        out += pad(text, width, left);
    }
    return out;
}

} // namespace ds::text
