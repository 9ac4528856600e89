#pragma once
// The run-time value of the script language: a small tagged union. Numbers and truth values
// live inline; strings are QStrings held in place; objects and arrays are intrusively counted.

#include <QString>
#include <QVariant>
#include <cstdint>
#include <new>
#include <utility>

namespace ds::pascal {

// Base of everything a value can point to: script objects and arrays. Single-threaded.
class Counted {
public:
    virtual ~Counted() = default;
    void retain() { ++m_refs; }
    int refCount() const { return m_refs; }
    void release() {
        if (--m_refs == 0)
            delete this;
    }

private:
    int m_refs = 0;
};

class Object;
class ArrayData;
struct Value;

enum class VKind : std::uint8_t {
    Empty, // unassigned variant
    Null,  // the variant Null
    Bool,
    Int,    // all integer types, 64 bit
    Double, // Double, Extended, Real
    Date,   // TDateTime: days since 1899-12-30 with the time as fraction
    String, // String and Char
    Object, // an object reference; nil when the pointer is null
    Array,
    Ref // a reference to a variable (var parameters of built-in routines)
};

struct Value {
    VKind kind = VKind::Empty;
    union {
        bool b;
        qint64 i;
        double d;
        Counted* p;
        Value* ref;
        alignas(QString) unsigned char sbuf[sizeof(QString)];
    };

    Value() : i(0) {}
    Value(bool v) : kind(VKind::Bool), i(0) { b = v; }
    Value(int v) : kind(VKind::Int), i(v) {}
    Value(qint64 v) : kind(VKind::Int), i(v) {}
    Value(double v) : kind(VKind::Double), d(v) {}
    Value(const QString& v) : kind(VKind::String) { new (sbuf) QString(v); }
    Value(QString&& v) : kind(VKind::String) { new (sbuf) QString(std::move(v)); }
    Value(const char* v) : Value(QString::fromUtf8(v)) {}
    explicit Value(Object* o);
    explicit Value(ArrayData* a);
    static Value date(double v) {
        Value r(v);
        r.kind = VKind::Date;
        return r;
    }
    static Value null() {
        Value r;
        r.kind = VKind::Null;
        return r;
    }
    static Value nil() { return Value(static_cast<Object*>(nullptr)); }
    static Value reference(Value* target) {
        Value r;
        r.kind = VKind::Ref;
        r.ref = target;
        return r;
    }

    Value(const Value& o) : kind(o.kind) { copyFrom(o); }
    Value(Value&& o) noexcept : kind(o.kind) { moveFrom(o); }
    Value& operator=(const Value& o) {
        if (this != &o) {
            if (kind == VKind::Int && o.kind == VKind::Int) {
                i = o.i;
                return *this;
            }
            Value tmp(o);
            swap(tmp);
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            if (holdsData())
                destroy();
            kind = o.kind;
            moveFrom(o);
        }
        return *this;
    }
    ~Value() {
        if (holdsData())
            destroy();
    }

    void swap(Value& o) noexcept {
        Value tmp(std::move(o));
        o = std::move(*this);
        *this = std::move(tmp);
    }

    void reset() {
        if (holdsData())
            destroy();
        kind = VKind::Empty;
    }

    void setInt(qint64 v) {
        if (kind != VKind::Int) {
            if (holdsData())
                destroy();
            kind = VKind::Int;
        }
        i = v;
    }

    QString& str() { return *std::launder(reinterpret_cast<QString*>(sbuf)); }
    const QString& str() const { return *std::launder(reinterpret_cast<const QString*>(sbuf)); }
    inline Object* obj() const; // defined in object.h
    inline ArrayData* arr() const;

    bool isNumber() const {
        return kind == VKind::Int || kind == VKind::Double || kind == VKind::Date;
    }
    bool isNil() const { return kind == VKind::Object && p == nullptr; }

private:
    // Strings, objects and arrays: the kinds that own or count what they point to.
    bool holdsData() const {
        static_assert(VKind::String < VKind::Object && VKind::Object < VKind::Array);
        return kind >= VKind::String && kind <= VKind::Array;
    }
    void copyFrom(const Value& o) {
        switch (kind) {
        case VKind::String:
            new (sbuf) QString(o.str());
            break;
        case VKind::Object:
        case VKind::Array:
            p = o.p;
            if (p)
                p->retain();
            break;
        default:
            i = o.i;
            break;
        }
    }
    void moveFrom(Value& o) {
        if (kind == VKind::String) {
            new (sbuf) QString(std::move(o.str()));
            o.str().~QString();
        } else {
            i = o.i;
        }
        o.kind = VKind::Empty;
        o.i = 0;
    }
    void destroy() {
        if (kind == VKind::String)
            str().~QString();
        else if ((kind == VKind::Object || kind == VKind::Array) && p)
            p->release();
        kind = VKind::Empty;
    }
};

// Conversions used by the evaluator and the library. They throw ScriptError on a mismatch.
qint64 toInt(const Value& v);
double toDouble(const Value& v);
bool toBool(const Value& v);
QString toText(const Value& v); // the text form shown to people (also Format's %s)
QString typeName(const Value& v);
// A floating point number as text: up to 15 significant digits, the decimal comma, and an
// exponent written "1E20" or "1,5E-7" for very large and very small numbers.
QString floatText(double d, int precision = 15);
// The locale by which scripts turn numbers, dates and times into text (German).
const class QLocale& scriptLocale();

QVariant toVariant(const Value& v);
Value fromVariant(const QVariant& v);

// TDateTime <-> QDateTime (local time).
double dateTimeToDouble(const class QDateTime& dt);
class QDateTime doubleToDateTime(double d);

} // namespace ds::pascal
