#pragma once
// Declared types of variables, parameters and results, and the conversions done when a value
// is stored into a typed variable.

#include "platform/pascal/object.h"

#include <memory>
#include <utility>
#include <vector>

namespace ds::pascal {

// The static type of an expression or variable, as far as the compiler knows it.
enum class SType : std::uint8_t { Variant, Int, Double, Bool, String, Date, Object, Array, Void };

struct TypeInfo {
    SType st = SType::Variant;
    std::uint8_t bits = 64;  // Int: 8, 16, 32 or 64
    bool isUnsigned = false; // Byte, Word, Cardinal
    bool isChar = false;     // Char: a string of one character
    bool isSet = false;      // set of T: an Integer whose bit k holds element k (low..high)
    QString name;            // the name as declared (Integer, TStringList, ...)
    std::shared_ptr<const TypeInfo> elem; // arrays
    qint64 low = 0, high = -1;            // static arrays
    bool isStatic = false;
    // A record: a static array of its fields (index k is field k), copied on assignment.
    bool isRecord = false;
    std::vector<std::pair<QString, std::shared_ptr<const TypeInfo>>> fields;
    int fieldIndex(const QString& fieldName) const {
        for (size_t k = 0; k < fields.size(); ++k)
            if (fields[k].first.compare(fieldName, Qt::CaseInsensitive) == 0)
                return static_cast<int>(k);
        return -1;
    }

    // A 64-bit integer that takes any integer value unchanged.
    bool isPlainInt() const { return st == SType::Int && bits == 64 && !isSet; }

    static std::shared_ptr<const TypeInfo> variant();
    static std::shared_ptr<const TypeInfo> ofKind(SType st);
};
using TypeRef = std::shared_ptr<const TypeInfo>;

// The value a fresh variable of type t holds.
Value defaultValue(const TypeInfo& t);
// Converts v in place so it fits t; throws ScriptError when it cannot.
void coerce(Value& v, const TypeInfo& t);
inline void coerceIfTyped(Value& v, const TypeInfo& t) {
    if (t.st == SType::Variant) {
        if (v.kind == VKind::Ref) {
            Value tmp = *v.ref;
            v = std::move(tmp);
        }
        return;
    }
    if (v.kind == VKind::Int && t.isPlainInt())
        return;
    coerce(v, t);
}

} // namespace ds::pascal
