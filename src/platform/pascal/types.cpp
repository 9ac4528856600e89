/*
 * Produces the initial value for each declared type and converts a value in place when it is
 * stored into a typed variable, raising a script error when no conversion applies. defaultValue
 * builds values, recursing into array elements and record fields, while coerce normalises by
 * target kind and hands sets and arrays to helpers. A reference value is always dereferenced into
 * a copy before any conversion.
 */
#include "platform/pascal/types.h"

#include <algorithm>
#include <array>
#include <bit>

namespace ds::pascal {

// One instance is created on first call and handed out each time; its fields all keep their
// defaults, so its kind is Variant.
TypeRef TypeInfo::variant() {
    static const TypeRef v = std::make_shared<TypeInfo>();
    return v;
}

// Each call makes a new TypeInfo in which only the kind differs from the defaults.
TypeRef TypeInfo::ofKind(SType st) {
    auto t = std::make_shared<TypeInfo>();
    t->st = st;
    return t;
}

Value defaultValue(const TypeInfo& t) {
    switch (t.st) {
    case SType::Int:
        return Value(qint64(0));
    case SType::Double:
        return Value(0.0);
    case SType::Bool:
        return Value(false);
    case SType::String:
        return Value(QString());
    case SType::Date:
        return Value::date(0);
    case SType::Object:
        return Value::nil();
    case SType::Array: {
        // A dynamic array starts empty and indexed from 0; a static one gets one default element
        // per index, and none when high < low.
        auto* a = new ArrayData;
        a->isStatic = t.isStatic;
        a->low = t.isStatic ? t.low : 0;
        a->elemType = t.elem;
        // A record holds one default value per field, in declaration order, so field k sits at
        // index k.
        if (t.isRecord) {
            for (const auto& field : t.fields)
                a->items.push_back(defaultValue(*field.second));
        } else if (t.isStatic && t.high >= t.low) {
            a->items.reserve(static_cast<size_t>(t.high - t.low + 1));
            for (qint64 k = t.low; k <= t.high; ++k)
                a->items.push_back(t.elem ? defaultValue(*t.elem) : Value());
        }
        return Value(a);
    }
    case SType::Variant:
    case SType::Void:
        break;
    }
    return {};
}

namespace {

// The target is reported as "variable" when the type has no declared name.
[[noreturn]] void incompatible(const Value& v, const TypeInfo& t) {
    throw ScriptError(
        QStringLiteral("Inkompatible Typen: %1 kann nicht %2 zugewiesen werden")
            .arg(typeName(v), t.name.isEmpty() ? QStringLiteral("variable") : t.name));
}

// Narrow widths wrap like a C cast, e.g. 300 into an unsigned 8-bit type gives 44, and 200 into a
// signed one gives -56; 64 bits pass unchanged.
qint64 fitBits(qint64 x, const TypeInfo& t) {
    switch (t.bits) {
    case 8:
        return t.isUnsigned ? static_cast<qint64>(static_cast<quint8>(x))
                            : static_cast<qint64>(static_cast<qint8>(x));
    case 16:
        return t.isUnsigned ? static_cast<qint64>(static_cast<quint16>(x))
                            : static_cast<qint64>(static_cast<qint16>(x));
    case 32:
        return t.isUnsigned ? static_cast<qint64>(static_cast<quint32>(x))
                            : static_cast<qint64>(static_cast<qint32>(x));
    default:
        return x;
    }
}

// A set holds only elements of its declared range.
void checkSetRange(const Value& v, const TypeInfo& t) {
    // Membership is checked in four 64-bit words covering elements 0..255; an Int fills only word
    // 0, while a string packs up to 16 UTF-16 units, four per word.
    std::array<quint64, 4> bits{};
    if (v.kind == VKind::Int) {
        bits[0] = static_cast<quint64>(v.i);
    } else if (v.kind == VKind::String) {
        const QString& s = v.str();
        for (int k = 0; k < s.size() && k < 16; ++k)
            bits[k / 4] |= quint64(s.at(k).unicode()) << (16 * (k % 4));
    }
    for (int w = 0; w < 4; ++w) {
        quint64 allowed = 0;
        // Element k is allowed at bit k % 64 of word k / 64. For low=0, high=9, word 0 allows bits
        // 0..9 and word 1 allows nothing, so an Int with bit 12 set raises an error naming element
        // 12.
        for (qint64 k = std::max<qint64>(t.low, w * 64); k <= std::min<qint64>(t.high, w * 64 + 63);
             ++k)
            allowed |= quint64(1) << (k % 64);
        if (const quint64 outside = bits[w] & ~allowed)
            raiseError("ERangeError", QStringLiteral("Mengenelement außerhalb des Bereichs (%1)")
                                          .arg(w * 64 + std::countr_zero(outside)));
    }
}

// A static array is copied on assignment; a dynamic one is shared.
void coerceArray(Value& v, const TypeInfo& t) {
    // nil (and Unassigned) is the empty dynamic array.
    if (!t.isStatic && (v.isNil() || v.kind == VKind::Empty)) {
        v = defaultValue(t);
        return;
    }
    if (v.kind != VKind::Array)
        incompatible(v, t);
    // A dynamic array assigned to a dynamic target is left shared, unchanged.
    if (t.isStatic) {
        v = Value(v.arr()->clone());
    } else if (v.arr()->isStatic) {
        // A static array given for an open array: a copy indexed from 0.
        ArrayData* c = v.arr()->clone();
        c->isStatic = false;
        c->low = 0;
        v = Value(c);
    }
}

} // namespace

void coerce(Value& v, const TypeInfo& t) {
    if (v.kind == VKind::Ref) {
        // Copying through tmp reads the referenced value completely before v itself is
        // overwritten.
        Value tmp = *v.ref;
        v = std::move(tmp);
    }
    switch (t.st) {
    case SType::Variant:
    case SType::Void:
        return;
    case SType::Int:
        if (v.kind == VKind::Int)
            v.i = fitBits(v.i, t);
        else if (v.kind == VKind::Empty)
            v = Value(qint64(0));
        else if (v.kind == VKind::String && v.str().size() == 1 && t.bits == 8)
            v = Value(qint64(v.str().at(0).unicode() & 0xFF));
        else
            incompatible(v, t);
        if (t.isSet)
            checkSetRange(v, t);
        return;
    case SType::Double:
        if (v.kind == VKind::Int)
            v = Value(static_cast<double>(v.i));
        else if (v.kind == VKind::Date)
            v.kind = VKind::Double;
        else if (v.kind == VKind::Empty)
            v = Value(0.0);
        else if (v.kind != VKind::Double)
            incompatible(v, t);
        return;
    case SType::Date:
        if (v.kind == VKind::Int)
            v = Value::date(static_cast<double>(v.i));
        else if (v.kind == VKind::Double)
            v.kind = VKind::Date;
        else if (v.kind == VKind::Empty)
            v = Value::date(0);
        else if (v.kind != VKind::Date)
            incompatible(v, t);
        return;
    case SType::Bool:
        if (v.kind == VKind::Empty)
            v = Value(false);
        else if (v.kind != VKind::Bool)
            incompatible(v, t);
        return;
    case SType::String:
        // Empty and Null both become the empty string; a Char target further needs exactly one
        // character.
        if (v.kind == VKind::Empty || v.kind == VKind::Null)
            v = Value(QString());
        else if (v.kind != VKind::String)
            incompatible(v, t);
        else if (t.isChar && v.str().size() != 1)
            incompatible(v, t);
        else if (t.isSet)
            checkSetRange(v, t);
        return;
    case SType::Object:
        // Empty and Null both become nil.
        if (v.kind == VKind::Empty || v.kind == VKind::Null)
            v = Value::nil();
        else if (v.kind != VKind::Object)
            incompatible(v, t);
        return;
    case SType::Array:
        coerceArray(v, t);
        return;
    }
}

} // namespace ds::pascal
