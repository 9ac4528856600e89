/*
 * Exposes Qt objects to Pascal scripts by case-insensitive name and converts values between script
 * and Qt in both directions through toQt and fromQt. QObjectBinding resolves a script name through
 * the registry's aliases, then looks it up in a per-metaobject index. Lookup order is
 * meta-properties, the pseudo-members name and classname, then descendant objects by objectName.
 * HostRegistry holds adapter factories, member aliases and script class names, all keyed by Qt
 * class name. Its wrap method walks from the most derived class upward and picks an adapter, else
 * falls back to a plain QObjectBinding that shares the registry.
 */
#include "platform/pascal/hostbinding.h"

#include "platform/pascal/library.h"
#include "platform/text/textfile.h"

#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>

namespace ds::pascal {

namespace {

// Member tables per class, by lower-case name, built once.
struct MetaIndex {
    // Property indices list inherited properties before a subclass's own, so when two names differ
    // only in case the later insert wins.
    QHash<QString, int> properties;
    // Each name keeps all its overloads in index order, so callMethod can choose one by argument
    // count.
    QHash<QString, std::vector<int>> methods;
};

// Built on the first request for a metaobject and kept for the program's lifetime, so indices stay
// valid across all bindings of that class.
const MetaIndex& metaIndex(const QMetaObject* mo) {
    static QHash<const QMetaObject*, MetaIndex> cache;
    auto it = cache.find(mo);
    if (it != cache.end())
        return it.value();
    MetaIndex idx;
    for (int k = 0; k < mo->propertyCount(); ++k)
        idx.properties.insert(QString::fromLatin1(mo->property(k).name()).toLower(), k);
    for (int k = 0; k < mo->methodCount(); ++k) {
        const QMetaMethod m = mo->method(k);
        // Only public slots and invokable methods remain callable; signals, constructors and
        // non-public methods are never offered to scripts.
        if (m.access() != QMetaMethod::Public || m.methodType() == QMetaMethod::Signal ||
            m.methodType() == QMetaMethod::Constructor)
            continue;
        idx.methods[QString::fromLatin1(m.name()).toLower()].push_back(k);
    }
    return cache.insert(mo, idx).value();
}

// Direct children are checked before any deeper descendant, so a child named ok beats a grandchild
// named ok under an earlier child; deeper levels are searched depth-first.
QObject* findChildNamed(QObject* parent, const QString& lowerName) {
    for (QObject* c : parent->children())
        if (c->objectName().toLower() == lowerName)
            return c;
    for (QObject* c : parent->children())
        if (QObject* f = findChildNamed(c, lowerName))
            return f;
    return nullptr;
}

} // namespace

QVariant toQt(const Value& v0, QMetaType type) {
    // A Ref is followed one level, so a var parameter converts like the value it refers to.
    const Value& v = v0.kind == VKind::Ref ? *v0.ref : v0;
    if (type.id() == QMetaType::QVariant)
        return toVariant(v);
    // Object parameters accept only wrapped application objects; nil, Empty and Null pass a null
    // pointer and anything else throws.
    if (type.flags() & QMetaType::PointerToQObject) {
        QObject* o = nullptr;
        if (auto* b = dynamic_cast<QObjectBinding*>(v.obj()))
            o = b->object();
        else if (!v.isNil() && v.kind != VKind::Empty && v.kind != VKind::Null)
            throw ScriptError(QStringLiteral("Inkompatible Typen: %1 ist kein Objekt der Anwendung")
                                  .arg(typeName(v)));
        // The variant is created with the exact pointer metatype that invoke and write expect,
        // then its pointer slot is filled.
        QVariant r(type);
        *static_cast<QObject**>(r.data()) = o;
        return r;
    }
    QVariant r = toVariant(v);
    // Strings are strict: passing 5 to a QString parameter throws rather than becoming "5".
    if (type.id() == QMetaType::QString && v.kind != VKind::String && v.kind != VKind::Empty)
        throw ScriptError(
            QStringLiteral("Inkompatible Typen: %1 ist kein String").arg(typeName(v)));
    // A value with no Qt equivalent becomes the target type's default value.
    if (!r.isValid())
        return QVariant(type);
    if (r.metaType() != type && !r.convert(type))
        throw ScriptError(
            QStringLiteral("Inkompatible Typen: %1 kann nicht in %2 umgewandelt werden")
                .arg(typeName(v), QString::fromLatin1(type.name())));
    return r;
}

QObjectBinding::QObjectBinding(QObject* object, std::shared_ptr<const HostRegistry> registry)
    : m_object(object), m_className(registry->scriptClassName(object)),
      m_registry(std::move(registry)) {}

QString QObjectBinding::className() const {
    return m_className;
}

// The cls argument must already be lower-case, because every name compared against it is lowered
// first.
bool QObjectBinding::inherits(const QString& cls) const {
    if (cls == QLatin1String("tobject"))
        return true;
    for (const QMetaObject* mo = m_object ? m_object->metaObject() : nullptr; mo;
         mo = mo->superClass())
        if (QString::fromLatin1(mo->className()).toLower() == cls ||
            m_registry->scriptNameOf(mo->className()).toLower() == cls)
            return true;
    return m_className.toLower() == cls;
}

// Every member access goes through this, so a destroyed object is reported through nilObject
// instead of being dereferenced.
QObject* QObjectBinding::live() const {
    if (!m_object)
        nilObject(m_className);
    return m_object.data();
}

// Object pointers go through the registry so adapters and class names apply to returned objects
// too.
Value QObjectBinding::fromQt(const QVariant& v) const {
    if (v.metaType().flags() & QMetaType::PointerToQObject)
        return m_registry->wrap(*static_cast<QObject* const*>(v.constData()));
    return fromVariant(v);
}

QString QObjectBinding::resolve(const QString& name) const {
    return m_registry->resolveAlias(m_object.data(), name);
}

bool QObjectBinding::hasMember(const QString& alias) {
    QObject* o = live();
    const QString name = resolve(alias);
    const MetaIndex& idx = metaIndex(o->metaObject());
    return idx.properties.contains(name) || idx.methods.contains(name) ||
           name == QLatin1String("name") || name == QLatin1String("classname") ||
           findChildNamed(o, name) != nullptr;
}

bool QObjectBinding::getProperty(const QString& alias, Value& out) {
    QObject* o = live();
    const QString name = resolve(alias);
    const MetaIndex& idx = metaIndex(o->metaObject());
    // A real property takes precedence, so a child object whose name matches a property is
    // shadowed by it.
    if (auto it = idx.properties.constFind(name); it != idx.properties.constEnd()) {
        out = fromQt(o->metaObject()->property(it.value()).read(o));
        return true;
    }
    if (name == QLatin1String("name")) {
        out = Value(o->objectName());
        return true;
    }
    if (name == QLatin1String("classname")) {
        out = Value(m_className);
        return true;
    }
    if (QObject* child = findChildNamed(o, name)) {
        out = m_registry->wrap(child);
        return true;
    }
    return false;
}

// Returns false for unknown members so the caller can report them; classname and child objects are
// not settable here.
bool QObjectBinding::setProperty(const QString& alias, const Value& value) {
    QObject* o = live();
    const QString name = resolve(alias);
    const MetaIndex& idx = metaIndex(o->metaObject());
    auto it = idx.properties.constFind(name);
    if (it == idx.properties.constEnd()) {
        // Scripts find the program's objects by their names: renaming one would hide it.
        if (name == QLatin1String("name"))
            throw ScriptError(
                QStringLiteral("Der Name von %1 gehört dem Programm und kann nicht geändert werden")
                    .arg(o->objectName()));
        return false;
    }
    const QMetaProperty p = o->metaObject()->property(it.value());
    if (!p.isWritable())
        throw ScriptError(QStringLiteral("Die Eigenschaft %1 von %2 kann nur gelesen werden")
                              .arg(QString::fromLatin1(p.name()), m_className));
    // The value is converted to the property's own metatype first, so a type mismatch surfaces as
    // a script error before the write.
    if (!p.write(o, toQt(value, p.metaType())))
        throw ScriptError(QStringLiteral("Die Eigenschaft %1 von %2 kann nicht gesetzt werden")
                              .arg(QString::fromLatin1(p.name()), m_className));
    return true;
}

namespace {

// Calls method on o with args converted to its parameter types (at most ten, as Qt's
// invoke takes them); the result, invalid for a method without one.
QVariant callQtMethod(QObject* o, const QMetaMethod& method, Args& args, const QString& className) {
    if (args.size() > 10)
        throw ScriptError(QStringLiteral("Zu viele Argumente"));
    // The QGenericArgument entries point into these variants, so they must stay alive until invoke
    // returns.
    std::vector<QVariant> converted;
    converted.reserve(args.size());
    for (size_t k = 0; k < args.size(); ++k)
        converted.push_back(toQt(args[k], method.parameterMetaType(static_cast<int>(k))));
    // Default-constructed entries count as absent arguments, which is what lets a fixed ten-slot
    // invoke call shorter signatures.
    QGenericArgument ga[10];
    for (size_t k = 0; k < converted.size(); ++k)
        ga[k] = QGenericArgument(method.parameterMetaType(static_cast<int>(k)).name(),
                                 converted[k].constData());
    const QMetaType rt = method.returnMetaType();
    QVariant ret;
    bool ok;
    // Methods without a usable return type are called without a return argument, so ret stays
    // invalid.
    if (rt.id() == QMetaType::Void || !rt.isValid()) {
        ok = method.invoke(o, Qt::DirectConnection, ga[0], ga[1], ga[2], ga[3], ga[4], ga[5], ga[6],
                           ga[7], ga[8], ga[9]);
    } else {
        // The return value is preallocated with its metatype so invoke writes directly into the
        // variant's storage.
        ret = QVariant(rt);
        ok = method.invoke(o, Qt::DirectConnection, QGenericReturnArgument(rt.name(), ret.data()),
                           ga[0], ga[1], ga[2], ga[3], ga[4], ga[5], ga[6], ga[7], ga[8], ga[9]);
    }
    if (!ok)
        throw ScriptError(
            QStringLiteral("Fehler der Anwendung: %1.%2 konnte nicht aufgerufen werden")
                .arg(className, QString::fromLatin1(method.name())));
    return ret;
}

} // namespace

bool QObjectBinding::callMethod(const QString& alias, Args& args, Value& out) {
    QObject* o = live();
    const QString name = resolve(alias);
    const MetaIndex& idx = metaIndex(o->metaObject());
    // The host owns its objects: a script must not delete one that the program still uses.
    if (name == QLatin1String("deletelater"))
        throw ScriptError(QStringLiteral("%1 gehört dem Programm und kann nicht freigegeben werden")
                              .arg(m_className));
    auto it = idx.methods.constFind(name);
    // Free is accepted as a no-op unless the class itself has a method of that name.
    if (it == idx.methods.constEnd()) {
        if (name == QLatin1String("free"))
            return true; // the host owns its objects
        return false;
    }
    const QMetaObject* mo = o->metaObject();
    QMetaMethod method;
    // Overloads are chosen by argument count alone, first in index order; with f(int) and
    // f(QString) a single argument always picks f(int), and conversion may then throw.
    for (int k : it.value()) {
        const QMetaMethod m = mo->method(k);
        if (m.parameterCount() == static_cast<int>(args.size())) {
            method = m;
            break;
        }
    }
    if (!method.isValid())
        throw ScriptError(
            QStringLiteral("Falsche Anzahl von Argumenten für %1.%2")
                .arg(m_className, QString::fromLatin1(mo->method(it.value().front()).name())));
    const QVariant ret = callQtMethod(o, method, args, m_className);
    const QMetaType rt = method.returnMetaType();
    // A method returning QVariant yields a variant that holds a variant, so it is unwrapped once.
    if (rt.id() == QMetaType::QVariant)
        out = fromQt(*static_cast<const QVariant*>(ret.constData()));
    else if (ret.isValid())
        out = fromQt(ret);
    return true;
}

// Shows a string property as a list of lines: reading splits the current text, and writing joins
// with newlines and replaces the whole property.
class TextPropertyLines : public StringListObject {
public:
    TextPropertyLines(QObject* object, const char* property)
        : m_object(object), m_property(property) {}
    QStringList lines() const override {
        if (!m_object)
            nilObject(QString::fromLatin1(m_property));
        return ds::text::splitLines(m_object->property(m_property).toString());
    }
    void setLines(const QStringList& lines) override {
        if (!m_object)
            nilObject(QString::fromLatin1(m_property));
        m_object->setProperty(m_property, lines.join(QLatin1Char('\n')));
    }

private:
    QPointer<QObject> m_object;
    // The pointer is stored, not copied, so the string it names must outlive this object.
    const char* m_property;
};

Object* makeTextPropertyLines(QObject* object, const char* property) {
    return new TextPropertyLines(object, property);
}

void HostRegistry::addAdapter(const QString& qtClassName, AdapterFactory factory) {
    // Appended in order; wrap searches backwards, so a later adapter for the same class replaces
    // an earlier one.
    m_adapters.emplace_back(qtClassName.toLatin1(), std::move(factory));
}

void HostRegistry::addAlias(const QString& qtClassName, const QString& scriptName,
                            const QString& qtName) {
    m_aliases.push_back({qtClassName.toLatin1(), scriptName.toLower(), qtName.toLower()});
}

// Expects a lower-case name. Aliases of the most derived class are tried first, and an unmatched
// name is returned unchanged.
QString HostRegistry::resolveAlias(const QObject* object, const QString& lowerName) const {
    if (m_aliases.empty() || !object)
        return lowerName;
    for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass())
        for (const Alias& a : m_aliases)
            if (a.scriptName == lowerName && a.className == mo->className())
                return a.qtName;
    return lowerName;
}

void HostRegistry::addClassName(const QString& qtClassName, const QString& scriptName) {
    m_classNames.emplace_back(qtClassName.toLatin1(), scriptName);
}

// The first registration for a class wins; an empty result means none was registered.
QString HostRegistry::scriptNameOf(const char* qtClassName) const {
    for (const auto& [qt, script] : m_classNames)
        if (qt == qtClassName)
            return script;
    return {};
}

// Falls back to the Qt class name of the object itself when no class in its chain has a script
// name.
QString HostRegistry::scriptClassName(const QObject* object) const {
    for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass())
        if (QString name = scriptNameOf(mo->className()); !name.isEmpty())
            return name;
    return QString::fromLatin1(object->metaObject()->className());
}

// Names are returned in registration order, duplicates included.
QStringList HostRegistry::scriptClassNames() const {
    QStringList names;
    for (const auto& entry : m_classNames)
        names << entry.second;
    return names;
}

Value HostRegistry::wrap(QObject* object) const {
    if (!object)
        return Value::nil();
    // shared_from_this requires the registry itself to be owned by a shared_ptr.
    const auto self = shared_from_this();
    // The adapter for the most derived class wins.
    for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
        for (auto it = m_adapters.rbegin(); it != m_adapters.rend(); ++it) {
            if (it->first == mo->className()) {
                // An adapter may return null to decline, and the search then continues with older
                // adapters and base classes.
                if (Object* a = it->second(object, self))
                    return Value(a);
            }
        }
    }
    return Value(new QObjectBinding(object, self));
}

} // namespace ds::pascal
