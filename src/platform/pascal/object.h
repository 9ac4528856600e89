#pragma once
// Objects that scripts see: the base class of every script-visible object (library classes,
// host objects, adapters) and the array storage.

#include "platform/pascal/value.h"

#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ds::pascal {

// A run-time or compile error with the character offset of the fault in the script text.
// pos is -1 when the error arises outside the script (the evaluator fills it in).
class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const QString& message, int pos = -1)
        : std::runtime_error(message.toStdString()), m_message(message), m_pos(pos) {}
    const QString& message() const { return m_message; }
    int pos() const { return m_pos; }
    void setPos(int pos) { m_pos = pos; }
    // The exception object raised by the script, if any (an Exception or a descendant).
    const Value& object() const { return m_object; }
    void setObject(const Value& o) { m_object = o; }
    // The class of the exception object a handler sees (EConvertError, ...); empty: Exception.
    const QString& className() const { return m_class; }
    ScriptError& setClassName(const QString& cls) {
        m_class = cls;
        return *this;
    }

private:
    QString m_message;
    int m_pos;
    Value m_object;
    QString m_class;
};

// Throws a run-time error that scripts catch as an object of class cls.
[[noreturn]] inline void raiseError(const char* cls, const QString& message) {
    ScriptError e(message);
    e.setClassName(QString::fromLatin1(cls));
    throw e;
}

using Args = std::vector<Value>;

// A script-visible object. Member names reach these methods in lower case; each method
// returns false when the object has no such member, so the caller can report it by name.
class Object : public Counted {
public:
    virtual QString className() const = 0;
    // True when the class is cls or derives from it (cls in lower case).
    virtual bool inherits(const QString& cls) const {
        return cls == QLatin1String("tobject") || className().toLower() == cls;
    }

    virtual bool getProperty(const QString& name, Value& out) {
        Q_UNUSED(name);
        Q_UNUSED(out);
        return false;
    }
    virtual bool setProperty(const QString& name, const Value& value) {
        Q_UNUSED(name);
        Q_UNUSED(value);
        return false;
    }
    // args of var parameters arrive as VKind::Ref values.
    virtual bool callMethod(const QString& name, Args& args, Value& out) {
        Q_UNUSED(name);
        Q_UNUSED(args);
        Q_UNUSED(out);
        return false;
    }
    // Indexed properties, e.g. Strings[i]; name is empty for the default property (List[i]).
    virtual bool getIndexed(const QString& name, const Args& index, Value& out) {
        Value whole;
        if (name.isEmpty() || !getProperty(name, whole))
            return false;
        out = indexValue(whole, index);
        return true;
    }
    virtual bool setIndexed(const QString& name, const Args& index, const Value& value) {
        Q_UNUSED(name);
        Q_UNUSED(index);
        Q_UNUSED(value);
        return false;
    }
    // Whether name is a member, for identifiers inside "with".
    virtual bool hasMember(const QString& name) {
        Value dummy;
        return getProperty(name, dummy);
    }
    // Free: releases what the object holds; the reference itself stays valid (counted).
    virtual void free() {}

    // Reads element index of an array, string or object default property.
    static Value indexValue(const Value& base, const Args& index);
};

struct TypeInfo;

class ArrayData : public Counted {
public:
    std::vector<Value> items;
    std::shared_ptr<const TypeInfo> elemType; // the declared element type, if known
    qint64 low = 0;                           // lower bound of the index
    bool isStatic = false;                    // static arrays copy on assignment
    int pins = 0; // elements passed as var parameters: the array must not resize
    Value* at(qint64 index) {
        const qint64 k = index - low;
        if (k < 0 || k >= static_cast<qint64>(items.size()))
            raiseError("ERangeError",
                       QStringLiteral("Index außerhalb des Bereichs (%1)").arg(index));
        return &items[static_cast<size_t>(k)];
    }
    ArrayData* clone() const;
};

inline Object* Value::obj() const {
    return kind == VKind::Object ? static_cast<Object*>(p) : nullptr;
}
inline ArrayData* Value::arr() const {
    return kind == VKind::Array ? static_cast<ArrayData*>(p) : nullptr;
}

inline Value::Value(Object* o) : kind(VKind::Object) {
    p = o;
    if (p)
        p->retain();
}
inline Value::Value(ArrayData* a) : kind(VKind::Array) {
    p = a;
    if (p)
        p->retain();
}

// Raises "Unknown property or method" for member name of obj.
[[noreturn]] void unknownMember(const Object* obj, const QString& name);
[[noreturn]] void nilObject(const QString& name);

} // namespace ds::pascal
