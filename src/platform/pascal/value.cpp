/*
 * Implements the conversions of the script language's tagged Value: to integers, floating point
 * numbers, truth values, text, type names and QVariant, and back from QVariant. Every conversion
 * follows a Ref to the variable it points at. The numeric and truth conversions throw ScriptError
 * through mismatch when a kind has no conversion. Dates are TDateTime day numbers, turned into
 * QDateTime by calendar fields through joinDateTime and splitDateTime. Object::indexValue applies
 * a chain of indices to arrays, strings and objects' default properties, and ArrayData::clone
 * copies arrays, copying nested static arrays in depth.
 */
#include "platform/pascal/value.h"

#include "platform/pascal/object.h"

#include "platform/pascal/datetime.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace ds::pascal {
namespace {

// The message names the value's script type, taken from typeName, and the wanted type. Being
// noreturn lets callers end a switch on it without a return value.
[[noreturn]] void mismatch(const Value& v, const char* wanted) {
    throw ScriptError(QStringLiteral("Inkompatible Typen: %1 ist nicht %2")
                          .arg(typeName(v), QString::fromLatin1(wanted)));
}

} // namespace

// By the calendar fields: the time zone of the machine plays no part.
double dateTimeToDouble(const QDateTime& dt) {
    return joinDateTime(dt.date(), dt.time());
}

// The QDateTime is built from the calendar fields that splitDateTime yields, with no time zone
// given.
QDateTime doubleToDateTime(double d) {
    QDate date;
    QTime time;
    splitDateTime(d, date, time);
    return QDateTime(date, time);
}

const QLocale& scriptLocale() {
    // A function-local static, so it is built once on the first call and shared by every later
    // caller.
    static const QLocale german(QLocale::German, QLocale::Germany);
    return german;
}

QString floatText(double d, int precision) {
    // NaN and the infinities are handled first so they get fixed upper-case spellings, with -INF
    // for negative infinity.
    if (std::isnan(d))
        return QStringLiteral("NAN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The 'g' format picks plain or exponent notation and keeps at most precision significant
    // digits. With the default of 15, the value 0.1 stays "0.1" and 1e20 becomes "1e+20".
    QString s = QString::number(d, 'g', precision);
    const int e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // Qt writes 1e+20 and 1.5e-07; Pascal writes 1E20 and 1.5E-7.
        const bool negative = s.at(e + 1) == QLatin1Char('-');
        // Skips the sign after 'e' and drops leading zeros, but keeps at least one digit: "07"
        // becomes "7", "20" stays, and "00" becomes "0".
        QString digits = s.mid(e + 2);
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        s = s.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + digits;
    }
    // The comma is set last, after the exponent is rewritten, so 1.5e-07 ends as "1,5E-7".
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

// Integers pass through, Boolean gives 1 or 0, and Unassigned gives 0. A one-character string
// gives its UTF-16 code unit, so 'A' yields 65. Double and any other string fall through to
// mismatch.
qint64 toInt(const Value& v) {
    switch (v.kind) {
    case VKind::Int:
        return v.i;
    case VKind::Bool:
        return v.b ? 1 : 0;
    case VKind::Empty:
        return 0;
    case VKind::String:
        // Only a length of exactly one converts; the empty string throws.
        if (v.str().size() == 1)
            return v.str().at(0).unicode();
        break;
    case VKind::Ref:
        return toInt(*v.ref);
    default:
        break;
    }
    mismatch(v, "Integer");
}

// Date yields its raw day number, so noon of the day after the epoch reads as 1.5. Strings,
// Booleans, Null and objects throw.
double toDouble(const Value& v) {
    switch (v.kind) {
    case VKind::Int:
        return static_cast<double>(v.i);
    case VKind::Double:
    case VKind::Date:
        return v.d;
    case VKind::Empty:
        return 0;
    case VKind::Ref:
        return toDouble(*v.ref);
    default:
        mismatch(v, "Double");
    }
}

// Only Bool, Int (where non-zero means True) and Unassigned convert; Double and strings throw.
bool toBool(const Value& v) {
    switch (v.kind) {
    case VKind::Bool:
        return v.b;
    case VKind::Int:
        return v.i != 0;
    case VKind::Empty:
        return false;
    case VKind::Ref:
        return toBool(*v.ref);
    default:
        mismatch(v, "Boolean");
    }
}

// Never throws. Unassigned and Null give empty text, and an array gives its elements converted
// recursively, such as "[1, 2]".
QString toText(const Value& v) {
    switch (v.kind) {
    case VKind::Empty:
    case VKind::Null:
        return {};
    case VKind::Bool:
        return v.b ? QStringLiteral("True") : QStringLiteral("False");
    case VKind::Int:
        return QString::number(v.i);
    case VKind::Double:
        return floatText(v.d);
    case VKind::Date:
        return dateValueText(v.d);
    case VKind::String:
        return v.str();
    case VKind::Object:
        // A null pointer is nil; otherwise the class name is shown in parentheses.
        return v.p ? QStringLiteral("(%1)").arg(v.obj()->className()) : QStringLiteral("nil");
    case VKind::Array: {
        QStringList parts;
        for (const Value& e : v.arr()->items)
            parts << toText(e);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case VKind::Ref:
        return toText(*v.ref);
    }
    return {};
}

QString typeName(const Value& v) {
    switch (v.kind) {
    case VKind::Empty:
        return QStringLiteral("Unassigned");
    case VKind::Null:
        return QStringLiteral("Null");
    case VKind::Bool:
        return QStringLiteral("Boolean");
    case VKind::Int:
        return QStringLiteral("Integer");
    case VKind::Double:
        return QStringLiteral("Double");
    case VKind::Date:
        return QStringLiteral("TDateTime");
    case VKind::String:
        return QStringLiteral("String");
    case VKind::Object:
        return v.p ? v.obj()->className() : QStringLiteral("nil");
    case VKind::Array:
        return QStringLiteral("Array");
    case VKind::Ref:
        return typeName(*v.ref);
    }
    return {};
}

// Objects become an invalid QVariant, the same as Unassigned. Null becomes a QVariant holding
// nullptr, so Null and Unassigned stay apart.
QVariant toVariant(const Value& v) {
    switch (v.kind) {
    case VKind::Empty:
        return {};
    case VKind::Null:
        return QVariant::fromValue(nullptr);
    case VKind::Bool:
        return v.b;
    case VKind::Int:
        return v.i;
    case VKind::Double:
        return v.d;
    case VKind::Date:
        return doubleToDateTime(v.d);
    case VKind::String:
        return v.str();
    case VKind::Array: {
        QVariantList list;
        for (const Value& e : v.arr()->items)
            list << toVariant(e);
        return list;
    }
    case VKind::Ref:
        return toVariant(*v.ref);
    case VKind::Object:
        return {};
    }
    return {};
}

// An invalid QVariant gives Unassigned. Every integer type widens to qint64, and Float widens to
// double.
Value fromVariant(const QVariant& v) {
    if (!v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Value(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Value(v.toDouble());
    case QMetaType::QDateTime:
        return Value::date(dateTimeToDouble(v.toDateTime()));
    case QMetaType::QDate:
        // A bare date becomes midnight of that day, which is a whole day number.
        return Value::date(dateTimeToDouble(QDateTime(v.toDate(), QTime(0, 0))));
    case QMetaType::QTime:
        // A bare time becomes a fraction of one day with the date part zero: 12:00 gives 43200000
        // / 86400000 = 0.5.
        return Value::date(static_cast<double>(v.toTime().msecsSinceStartOfDay()) / 86400000.0);
    case QMetaType::Nullptr:
        return Value::null();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // Each element is converted recursively, so nested lists become nested arrays.
        auto* a = new ArrayData;
        for (const QVariant& e : v.toList())
            a->items.push_back(fromVariant(e));
        return Value(a);
    }
    default:
        // Any remaining type that Qt can render as a string becomes a String; all others become
        // Unassigned.
        if (v.canConvert<QString>())
            return Value(v.toString());
        return {};
    }
}

void unknownMember(const Object* obj, const QString& name) {
    throw ScriptError(QStringLiteral("Unbekannte Eigenschaft oder Methode '%1' der Klasse %2")
                          .arg(name, obj->className()));
}

void nilObject(const QString& name) {
    // A non-empty name is appended in parentheses; an empty one adds nothing.
    throw ScriptError(QStringLiteral("Zugriff auf ein nil-Objekt%1")
                          .arg(name.isEmpty() ? QString() : " (" + name + ")"));
}

// Indices are applied left to right, each to the result of the previous one, so two indices on an
// array of arrays pick an element and then an element within it. With no index, base is returned
// unchanged.
Value Object::indexValue(const Value& base, const Args& index) {
    if (index.empty())
        return base;
    Value cur = base;
    for (const Value& ix : index) {
        if (ArrayData* a = cur.arr()) {
            // The element is copied out before cur is overwritten, because cur may hold the only
            // reference to the array that contains the element.
            Value next = *a->at(toInt(ix));
            cur = std::move(next);
        } else if (cur.kind == VKind::String) {
            // Strings are indexed from 1: 'abc' with index 2 gives 'b', while 0 or 4 raise
            // ERangeError.
            const qint64 k = toInt(ix);
            if (k < 1 || k > cur.str().size())
                raiseError("ERangeError",
                           QStringLiteral("Index außerhalb des Bereichs (%1)").arg(k));
            cur = Value(QString(cur.str().at(k - 1)));
        } else if (Object* o = cur.obj()) {
            Value next;
            // An object is indexed through its default indexed property, asked for with an empty
            // name. A false result means the class has none.
            if (!o->getIndexed(QString(), Args{ix}, next))
                throw ScriptError(
                    QStringLiteral("Klasse %1 hat keine Standardeigenschaft").arg(o->className()));
            cur = std::move(next);
        } else if (cur.isNil()) {
            nilObject(QString());
        } else {
            throw ScriptError(QStringLiteral("%1 kann nicht indiziert werden").arg(typeName(cur)));
        }
    }
    return cur;
}

// The copy takes the low bound, static flag and element type. Nested static arrays are cloned in
// depth, so changes to the copy do not reach the original. Other elements are copied as Values and
// share their counted data. The new ArrayData starts with a count of zero.
ArrayData* ArrayData::clone() const {
    auto* c = new ArrayData;
    c->low = low;
    c->isStatic = isStatic;
    c->elemType = elemType;
    c->items.reserve(items.size());
    for (const Value& e : items) {
        if (ArrayData* inner = e.arr(); inner && inner->isStatic)
            c->items.push_back(Value(inner->clone()));
        else
            c->items.push_back(e);
    }
    return c;
}

} // namespace ds::pascal
