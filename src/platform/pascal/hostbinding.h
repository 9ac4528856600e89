#pragma once
// Host objects: any QObject becomes scriptable through Qt's meta-object system. Scripts read
// and write its Q_PROPERTYs, call its Q_INVOKABLE methods and public cells, and reach its
// child objects by object name; names are matched without regard to letter case.
//
// Adapters give a class a script surface of its own (e.g. a dataset's First/Next/Eof or a
// memo's Lines): one table maps a Qt class name to a factory; the most derived match wins.
// An adapter usually derives from QObjectBinding and handles its extra members before
// passing the rest on.

#include "platform/pascal/object.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace ds::pascal {

class HostRegistry;

class QObjectBinding : public Object {
public:
    QObjectBinding(QObject* object, std::shared_ptr<const HostRegistry> registry);

    QObject* object() const { return m_object.data(); }
    const std::shared_ptr<const HostRegistry>& registry() const { return m_registry; }

    QString className() const override;
    bool inherits(const QString& cls) const override;
    bool getProperty(const QString& name, Value& out) override;
    bool setProperty(const QString& name, const Value& value) override;
    bool callMethod(const QString& name, Args& args, Value& out) override;
    bool hasMember(const QString& name) override;

protected:
    // The object, or a "nil object" error when it has been destroyed.
    QObject* live() const;
    // The member name after the registry's aliases (lower case).
    QString resolve(const QString& name) const;
    // Converts a value that came from Qt into a script value (QObject* are wrapped).
    Value fromQt(const QVariant& v) const;

private:
    QPointer<QObject> m_object;
    QString m_className;
    std::shared_ptr<const HostRegistry> m_registry;
};

using AdapterFactory =
    std::function<Object*(QObject* object, const std::shared_ptr<const HostRegistry>& registry)>;

class HostRegistry : public std::enable_shared_from_this<HostRegistry> {
public:
    // Objects whose class is or derives from qtClassName get their script surface from factory.
    void addAdapter(const QString& qtClassName, AdapterFactory factory);
    // The script value for object: nil for null, else the adapter's object or a QObjectBinding.
    Value wrap(QObject* object) const;
    // Lets scripts use scriptName for the member qtName of qtClassName and its descendants,
    // e.g. ("QAbstractButton", "Caption", "text") or ("QTabWidget", "ActivePageIndex",
    // "currentIndex").
    void addAlias(const QString& qtClassName, const QString& scriptName, const QString& qtName);
    // qtName for scriptName (both lower case) on the class of object, or scriptName itself.
    QString resolveAlias(const QObject* object, const QString& lowerName) const;
    // Scripts see objects of qtClassName (and its descendants without a name of their own) as
    // class scriptName, e.g. ("QPlainTextEdit", "TMemo"): ClassName, "is" and declarations.
    void addClassName(const QString& qtClassName, const QString& scriptName);
    // The script's class name for object's class, else its Qt class name.
    QString scriptClassName(const QObject* object) const;
    // The script class name given to Qt class name qtClassName, if any.
    QString scriptNameOf(const char* qtClassName) const;
    // Every script class name given with addClassName.
    QStringList scriptClassNames() const;

private:
    std::vector<std::pair<QByteArray, AdapterFactory>> m_adapters;
    struct Alias {
        QByteArray className;
        QString scriptName; // lower case
        QString qtName;     // lower case
    };
    std::vector<Alias> m_aliases;
    std::vector<std::pair<QByteArray, QString>> m_classNames;
};

// A string list (Lines) that shows a text property of a host object, line by line; e.g. the
// Lines of a memo over its "plainText" property. Adapters return it as a member.
class TextPropertyLines;
Object* makeTextPropertyLines(QObject* object, const char* property);

// Converts a script value into a QVariant of the given meta type (for property writes and
// method arguments); throws ScriptError when it cannot.
QVariant toQt(const Value& v, QMetaType type);

} // namespace ds::pascal
