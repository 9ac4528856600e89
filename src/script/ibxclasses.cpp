/*
 * Gives scripts the database classes TIBDatabase, TIBTransaction and TIBQuery over the Firebird
 * layer. Each class is registered twice. An adapter wraps an existing component of that Qt class
 * in a binding that owns nothing, such as a query's Database. A constructor for script Create
 * builds a fresh component that the binding owns. Every binding answers its own members by folded
 * lowercase name and hands all other names to QObjectBinding. hostObject turns script values back
 * into typed components for the setters that link the three classes together.
 */
#include "script/ibxclasses.h"
#include "script/membernames.h"

#include "platform/firebird/ibdatabase.h"
#include "platform/pascal/library.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace ds::script {
namespace {

using pascal::Args;
using pascal::QObjectBinding;
using pascal::ScriptError;
using pascal::Value;

// A var parameter arrives as a Ref and is read through to the value it points to. Nil or an
// unassigned value gives nullptr, so assigning nil clears a link. Any value that is not a binding
// of a T raises a script error naming the expected class.
template <typename T> T* hostObject(const Value& v0, const char* expected) {
    const Value& v = v0.kind == pascal::VKind::Ref ? *v0.ref : v0;
    if (v.isNil() || v.kind == pascal::VKind::Empty)
        return nullptr;
    auto* binding = dynamic_cast<QObjectBinding*>(v.obj());
    T* object = binding ? qobject_cast<T*>(binding->object()) : nullptr;
    if (!object)
        throw ScriptError(
            QStringLiteral("Inkompatible Typen: %1 erwartet").arg(QLatin1String(expected)));
    return object;
}

// A database component. One created by a script is owned by the script's references (Free
// releases it at once); one reached through another (a query's Database) is not.
class OwnedBinding : public QObjectBinding {
public:
    // closing: run before an owned object is destroyed (e.g. a database closes its connection).
    using Closing = std::function<void(QObject*)>;
    // object is the component the script works on. owned is empty for adapter bindings and holds
    // that same component for script-created ones, so only the latter delete it.
    OwnedBinding(QObject* object, const std::shared_ptr<const pascal::HostRegistry>& registry,
                 QString cls, std::unique_ptr<QObject> owned = {}, Closing closing = {})
        : QObjectBinding(object, registry), m_owned(std::move(owned)), m_class(std::move(cls)),
          m_closing(std::move(closing)) {}
    // When the last script reference goes, an owned component is closed and deleted just as Free
    // would do.
    ~OwnedBinding() override { release(); }
    QString className() const override { return m_class; }
    // cls arrives already folded to lowercase, so the script class name is lowered before
    // comparing; "TIBQuery" matches "tibquery".
    bool inherits(const QString& cls) const override {
        return m_class.toLower() == cls || QObjectBinding::inherits(cls);
    }
    void free() override { release(); }
    bool callMethod(const QString& name, Args& args, Value& out) override {
        // Free is caught here as well, so a call to Free releases the component instead of
        // reaching the base class.
        if (name == QLatin1String("free")) {
            free();
            return true;
        }
        return QObjectBinding::callMethod(name, args, out);
    }

private:
    // closing runs only while the component is still owned, and reset follows it. A second Free,
    // or the destructor after a Free, therefore does nothing.
    void release() {
        if (m_owned && m_closing)
            m_closing(m_owned.get());
        m_owned.reset();
    }
    std::unique_ptr<QObject> m_owned;
    QString m_class;
    Closing m_closing;
};

class DatabaseBinding : public OwnedBinding {
public:
    using OwnedBinding::OwnedBinding;
    // The transaction is wrapped through the registry rather than returned raw, so the script gets
    // a binding it can pass on or assign.
    bool getProperty(const QString& name, Value& out) override {
        if (name == QLatin1String("defaulttransaction")) {
            out = registry()->wrap(db()->defaultTransaction());
            return true;
        }
        return OwnedBinding::getProperty(name, out);
    }
    bool setProperty(const QString& name, const Value& value) override {
        if (name == QLatin1String("defaulttransaction")) {
            db()->setDefaultTransaction(hostObject<fb::IBTrans>(value, "TIBTransaction"));
            return true;
        }
        return OwnedBinding::setProperty(name, value);
    }
    bool hasMember(const QString& name) override {
        return name == QLatin1String("defaulttransaction") || OwnedBinding::hasMember(name);
    }

private:
    // The static_cast holds because registerClass only makes this binding for objects of the
    // fb::IBDatabase class.
    fb::IBDatabase* db() const { return static_cast<fb::IBDatabase*>(live()); }
};

class TransactionBinding : public OwnedBinding {
public:
    using OwnedBinding::OwnedBinding;
    bool getProperty(const QString& name, Value& out) override {
        if (name == QLatin1String("defaultdatabase")) {
            out = registry()->wrap(trans()->defaultDatabase());
            return true;
        }
        // InTransaction is read-only and mirrors the transaction's active state.
        if (name == QLatin1String("intransaction")) {
            out = Value(trans()->active());
            return true;
        }
        return OwnedBinding::getProperty(name, out);
    }
    bool setProperty(const QString& name, const Value& value) override {
        if (name == QLatin1String("defaultdatabase")) {
            trans()->setDefaultDatabase(hostObject<fb::IBDatabase>(value, "TIBDatabase"));
            return true;
        }
        // Assigning the state the transaction already has does nothing. Setting False rolls back
        // rather than commits, so uncommitted work is discarded.
        if (name == QLatin1String("active")) {
            const bool active = pascal::toBool(value);
            if (active && !trans()->active())
                trans()->startTransaction();
            else if (!active && trans()->active())
                trans()->rollback();
            return true;
        }
        return OwnedBinding::setProperty(name, value);
    }
    bool hasMember(const QString& name) override {
        return isName(name, {"defaultdatabase", "intransaction", "active"}) ||
               OwnedBinding::hasMember(name);
    }

private:
    fb::IBTrans* trans() const { return static_cast<fb::IBTrans*>(live()); }
};

// A column of the query's current row.
class QueryField : public pascal::Object {
public:
    // The query is held in a QPointer, so a field kept after its query was destroyed can tell.
    QueryField(fb::IBQuery* query, QString name) : m_query(query), m_name(std::move(name)) {}
    QString className() const override { return QStringLiteral("TField"); }
    bool getProperty(const QString& name, Value& out) override {
        // When the query is gone, the field's name goes to nilObject before anything is read.
        if (!m_query)
            pascal::nilObject(m_name);
        // The value is fetched again on every read, so one field object follows the query's
        // current row after Next.
        const QVariant v = m_query->fieldByName(m_name);
        // A null column reads as an empty string. It reads as 0 through AsInteger and AsFloat,
        // because a null QVariant converts to zero.
        if (name == QLatin1String("asstring"))
            out = Value(v.isNull() ? QString() : v.toString());
        else if (name == QLatin1String("asinteger"))
            out = Value(qint64(v.toLongLong()));
        else if (name == QLatin1String("asfloat"))
            out = Value(v.toDouble());
        else if (name == QLatin1String("isnull"))
            out = Value(v.isNull());
        else if (name == QLatin1String("value"))
            out = pascal::fromVariant(v);
        else if (name == QLatin1String("fieldname"))
            out = Value(m_name);
        else
            return false;
        return true;
    }

private:
    QPointer<fb::IBQuery> m_query;
    QString m_name;
};

class QueryBinding : public OwnedBinding {
public:
    using OwnedBinding::OwnedBinding;
    bool getProperty(const QString& name, Value& out) override {
        if (name == QLatin1String("database"))
            out = registry()->wrap(query()->database());
        else if (name == QLatin1String("transaction"))
            out = registry()->wrap(query()->transaction());
        else if (name == QLatin1String("sql"))
            out = Value(pascal::makeTextPropertyLines(query(), "sql"));
        else if (Args none; isName(name, {"open", "close", "next", "execsql"}))
            return callMethod(name, none, out);
        else
            return OwnedBinding::getProperty(name, out);
        return true;
    }
    bool setProperty(const QString& name, const Value& value) override {
        if (name == QLatin1String("database"))
            query()->setDatabase(hostObject<fb::IBDatabase>(value, "TIBDatabase"));
        else if (name == QLatin1String("transaction"))
            query()->setTransaction(hostObject<fb::IBTrans>(value, "TIBTransaction"));
        else if (name == QLatin1String("active")) {
            // Unlike the transaction's Active, this does not compare against the current state
            // before opening or closing.
            if (pascal::toBool(value))
                query()->open();
            else
                query()->close();
        } else
            return OwnedBinding::setProperty(name, value);
        return true;
    }
    bool callMethod(const QString& name, Args& args, Value& out) override {
        if (name == QLatin1String("fieldbyname")) {
            // FieldByName takes exactly one argument, the column name.
            if (args.size() != 1)
                throw ScriptError(QStringLiteral("Falsche Anzahl von Argumenten für FieldByName"));
            const QString field = pascal::toText(args[0]);
            query()->fieldByName(field); // an unknown field fails here, not at first use
            out = Value(new QueryField(query(), field));
            return true;
        }
        return OwnedBinding::callMethod(name, args, out);
    }
    bool hasMember(const QString& name) override {
        return isName(name, {"database", "transaction", "sql", "fieldbyname"}) ||
               OwnedBinding::hasMember(name);
    }

private:
    fb::IBQuery* query() const { return static_cast<fb::IBQuery*>(live()); }
};

// The adapter is keyed by the component's meta-object class name, so any such object a script
// reaches gets a non-owning binding without a closing step. The constructor is registered under
// the script name.
template <typename Binding, typename Component>
void registerClass(pascal::Interpreter& interpreter, const QString& scriptClass,
                   std::function<void(Component&)> setUp, OwnedBinding::Closing closing = {}) {
    const QString qtClass = QString::fromLatin1(Component::staticMetaObject.className());
    interpreter.addAdapter(qtClass, [scriptClass](QObject* o, const auto& registry) {
        return new Binding(o, registry, scriptClass);
    });
    auto registry = interpreter.hostRegistry();
    interpreter.registerClass(
        scriptClass, [registry, scriptClass, setUp, closing](pascal::Runtime&, Args&) {
            // Create(AOwner): the script's references own the object whatever owner is named.
            auto component = std::make_unique<Component>();
            // setUp runs before the binding exists, so a database already carries its credentials
            // when the script first sees it.
            setUp(*component);
            Component* raw = component.get();
            // raw is taken before the move, because component is empty afterwards.
            return new Binding(raw, registry, scriptClass, std::move(component), closing);
        });
}

} // namespace

// The credentials are copied into the setUp closure, and every TIBDatabase created later receives
// them. Transactions and queries need no setup.
void RegisterIbxClasses(pascal::Interpreter& interpreter, const fb::Credentials& credentials) {
    registerClass<DatabaseBinding, fb::IBDatabase>(
        interpreter, QStringLiteral("TIBDatabase"),
        [credentials](fb::IBDatabase& db) { db.setCredentials(credentials); },
        // Freed while connected: the open transaction is rolled back and the connection ends,
        // instead of a detach that the server refuses while a transaction is open.
        [](QObject* o) {
            // close may throw, and an exception escaping release from ~OwnedBinding would end the
            // program.
            try {
                static_cast<fb::IBDatabase*>(o)->close();
            } catch (const std::exception&) {
                // Nothing to report to: the script has let go of the database.
            }
        });
    registerClass<TransactionBinding, fb::IBTrans>(interpreter, QStringLiteral("TIBTransaction"),
                                                   [](fb::IBTrans&) {});
    registerClass<QueryBinding, fb::IBQuery>(interpreter, QStringLiteral("TIBQuery"),
                                             [](fb::IBQuery&) {});
}

} // namespace ds::script
