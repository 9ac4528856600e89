/*
 * Exposes the program's objects to the Pascal script interpreter under Delphi-style names.
 * JobTableAdapter presents the job table as a dataset and hands out JobFieldObject values for
 * single fields, and MemoAdapter presents text edits as memos. RegisterHostAdapters installs these
 * adapters, property aliases and script class names on an interpreter. AddHostObjects then
 * publishes a window and its named descendants, collected by OwnedComponents, as script objects.
 * Member names are compared against lower-case literals throughout.
 */
#include "script/hostadapters.h"
#include "script/membernames.h"

#include "jobs/jobfields.h"
#include "jobs/jobtable.h"
#include "platform/pascal/library.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTextEdit>

namespace ds::script {
namespace {

using pascal::Args;
using pascal::QObjectBinding;
using pascal::ScriptError;
using pascal::Value;

// One field of the job table's current row: AsString, AsInteger, Value.
class JobFieldObject : public pascal::Object {
public:
    // The table is kept through a QPointer, so a table destroyed while a script still holds the
    // field can be detected.
    JobFieldObject(JobTable* table, int field) : m_table(table), m_field(field) {}
    QString className() const override { return QStringLiteral("TStringField"); }
    bool inherits(const QString& cls) const override {
        return isName(cls, {"tstringfield", "tfield", "tobject"});
    }
    bool getProperty(const QString& name, Value& out) override {
        // AsString, Value and Text all give the field's raw text of the row that is current at the
        // moment of reading, so one field object follows the cursor.
        if (isName(name, {"asstring", "value", "text"}))
            out = Value(table()->FieldValue(m_field));
        else if (name == QLatin1String("asinteger"))
            out = Value(qint64(table()->FieldValue(m_field).trimmed().toLongLong()));
        else if (name == QLatin1String("fieldname"))
            out = Value(JobFields().at(m_field).name);
        else if (name == QLatin1String("isnull"))
            out = Value(table()->FieldValue(m_field).isEmpty());
        else
            return false;
        return true;
    }
    bool setProperty(const QString& name, const Value& value) override {
        // Every writable name stores text, AsInteger too: the value goes through toText.
        if (!isName(name, {"asstring", "asinteger", "value", "text"}))
            return false;
        JobTable* t = table();
        // Without a current row there is no row to write to, so the script gets an error.
        if (t->currentRow() < 0)
            throw ScriptError(QStringLiteral("TA_Job: kein aktueller Datensatz"));
        t->SetFieldValue(m_field, pascal::toText(value));
        return true;
    }

private:
    JobTable* table() const {
        if (!m_table)
            pascal::nilObject(QStringLiteral("TA_Job"));
        return m_table.data();
    }
    QPointer<JobTable> m_table;
    int m_field;
};

// The job table as a dataset (First, Next, Eof, FieldByName(...).AsString, Post, ...).
class JobTableAdapter : public QObjectBinding {
public:
    using QObjectBinding::QObjectBinding;
    QString className() const override { return QStringLiteral("TkbmMemTable"); }
    bool inherits(const QString& cls) const override {
        return isName(cls, {"tkbmmemtable", "tdataset"}) || QObjectBinding::inherits(cls);
    }

    bool getProperty(const QString& name, Value& out) override {
        JobTable* t = table();
        if (name == QLatin1String("eof"))
            out = Value(t->Eof());
        else if (name == QLatin1String("bof"))
            out = Value(t->Bof());
        else if (name == QLatin1String("recordcount"))
            out = Value(qint64(t->RecordCount()));
        else if (name == QLatin1String("recno"))
            out = Value(qint64(t->currentRow() + 1));
        else if (name == QLatin1String("modified"))
            out = Value(t->Modified());
        else if (name == QLatin1String("state"))
            out = Value(qint64(t->state()));
        else if (Args none; isMethod(name))
            return callMethod(name, none, out);
        else
            return QObjectBinding::getProperty(name, out);
        return true;
    }

    bool callMethod(const QString& name, Args& args, Value& out) override {
        JobTable* t = table();
        if (name == QLatin1String("first"))
            t->First();
        else if (name == QLatin1String("next"))
            t->Next();
        else if (name == QLatin1String("prior"))
            t->Prior();
        else if (name == QLatin1String("last"))
            t->Last();
        else if (name == QLatin1String("edit"))
            t->Edit();
        else if (name == QLatin1String("insert"))
            t->Insert();
        else if (name == QLatin1String("append"))
            t->Append();
        else if (name == QLatin1String("post")) {
            // A rule that refuses the post has said why; the script must not go on as if
            // the row were stored.
            if (!t->Post())
                throw ScriptError(QStringLiteral("TA_Job: Post abgelehnt"));
        } else if (name == QLatin1String("cancel"))
            t->Cancel();
        else if (name == QLatin1String("delete")) {
            // Deleting from an empty table is a script error rather than a silent no-op.
            if (t->RecordCount() == 0)
                throw ScriptError(QStringLiteral("TA_Job: kein Datensatz zum Löschen"));
            t->Delete();
        } else if (name == QLatin1String("locate")) {
            // Two or three arguments are accepted; only the first two are passed to Locate.
            if (args.size() < 2 || args.size() > 3)
                throw ScriptError(
                    QStringLiteral("Falsche Anzahl von Argumenten für TA_Job.Locate"));
            out = Value(t->Locate(pascal::toText(args[0]), pascal::toText(args[1])));
        } else if (isName(name, {"fieldbyname", "findfield"})) {
            if (args.size() != 1)
                throw ScriptError(
                    QStringLiteral("Falsche Anzahl von Argumenten für TA_Job.FieldByName"));
            const QString field = pascal::toText(args[0]);
            // FindField answers nil for an unknown name, while FieldByName raises an error.
            const int k = JobFieldIndex(field);
            if (k < 0) {
                if (name == QLatin1String("findfield")) {
                    out = Value::nil();
                    return true;
                }
                throw ScriptError(QStringLiteral("TA_Job: Feld '%1' nicht gefunden").arg(field));
            }
            // The new object keeps only the table and the field index, not the value.
            out = Value(new JobFieldObject(t, k));
        } else
            return QObjectBinding::callMethod(name, args, out);
        return true;
    }

    bool hasMember(const QString& name) override {
        // Lists the properties and methods handled above, so scripts see them as members.
        return isMethod(name) ||
               isName(name, {"eof", "bof", "recordcount", "recno", "modified", "state", "locate",
                             "fieldbyname", "findfield"}) ||
               QObjectBinding::hasMember(name);
    }

private:
    static bool isMethod(const QString& name) {
        return isName(name, {"first", "next", "prior", "last", "edit", "insert", "append", "post",
                             "cancel", "delete"});
    }
    // RegisterHostAdapters attaches this adapter only to ds::JobTable objects, which is what the
    // cast relies on.
    JobTable* table() const { return static_cast<JobTable*>(live()); }
};

// A memo: Lines is a string list over its text; Text and Clear as in Delphi.
class MemoAdapter : public QObjectBinding {
public:
    using QObjectBinding::QObjectBinding;
    bool getProperty(const QString& name, Value& out) override {
        if (name == QLatin1String("lines")) {
            // Lines is built over the plainText property, which QPlainTextEdit and QTextEdit both
            // have.
            out = Value(pascal::makeTextPropertyLines(live(), "plainText"));
            return true;
        }
        if (name == QLatin1String("text")) {
            out = Value(live()->property("plainText").toString());
            return true;
        }
        return QObjectBinding::getProperty(name, out);
    }
    bool setProperty(const QString& name, const Value& value) override {
        if (name == QLatin1String("text")) {
            live()->setProperty("plainText", pascal::toText(value));
            return true;
        }
        return QObjectBinding::setProperty(name, value);
    }
    bool hasMember(const QString& name) override {
        return isName(name, {"lines", "text"}) || QObjectBinding::hasMember(name);
    }
};

// Gives the interpreter a function that wraps each bound QObject in a new Adapter sharing the
// registry.
template <typename Adapter> pascal::AdapterFactory factory() {
    return [](QObject* o, const std::shared_ptr<const pascal::HostRegistry>& registry) {
        return new Adapter(o, registry);
    };
}

} // namespace

void RegisterHostAdapters(pascal::Interpreter& interpreter) {
    interpreter.addAdapter(QStringLiteral("ds::JobTable"), factory<JobTableAdapter>());
    interpreter.addAdapter(QStringLiteral("QPlainTextEdit"), factory<MemoAdapter>());
    interpreter.addAdapter(QStringLiteral("QTextEdit"), factory<MemoAdapter>());
    // Each row names a Qt class, the property name scripts use and the Qt property it stands for:
    // "Down" on a button is "checked".
    const struct {
        const char* cls;
        const char* script;
        const char* qt;
    } aliases[] = {
        {"QAbstractButton", "Caption", "text"},
        {"QAbstractButton", "Down", "checked"},
        {"QLabel", "Caption", "text"},
        {"QLineEdit", "ReadOnly", "readOnly"},
        {"QTabWidget", "ActivePageIndex", "currentIndex"},
        {"QTabWidget", "PageCount", "count"},
        {"QWidget", "Caption", "windowTitle"},
        {"QWidget", "Hint", "toolTip"},
    };
    for (const auto& a : aliases)
        interpreter.addAlias(QLatin1String(a.cls), QLatin1String(a.script), QLatin1String(a.qt));
    // The class names scripts see (ClassName, "is", declarations), most general first.
    const struct {
        const char* qt;
        const char* script;
    } classNames[] = {
        {"QWidget", "TWinControl"},
        {"QMainWindow", "TForm"},
        {"QDialog", "TForm"},
        {"ds::TDatensicherung", "TDatensicherung"},
        {"ds::script::TAuswerten", "TAuswerten"},
        {"QPlainTextEdit", "TMemo"},
        {"QTextEdit", "TMemo"},
        {"QAbstractButton", "TButton"},
        {"QPushButton", "TBitBtn"},
        {"QToolButton", "TSpeedButton"},
        {"QCheckBox", "TCheckBox"},
        {"QRadioButton", "TRadioButton"},
        {"QLabel", "TLabel"},
        {"QLineEdit", "TEdit"},
        {"QComboBox", "TComboBox"},
        {"QTabWidget", "TPageControl"},
        {"QTableView", "TDBGrid"},
        {"QProgressBar", "TAnimate"},
        {"QsciScintilla", "TfsSyntaxMemo"},
        {"ds::JobTable", "TkbmMemTable"},
        {"ds::HistoryModel", "TkbmMemTable"},
        {"ds::script::ScriptEngine", "TfsScript"},
        {"ds::fb::IBBackup", "TIBBackupService"},
        {"ds::fb::IBRestore", "TIBRestoreService"},
        {"ds::fb::IBConfig", "TIBConfigService"},
        {"ds::fb::ServerProp", "TIBServerProperties"},
    };
    for (const auto& c : classNames)
        interpreter.addClassName(QLatin1String(c.qt), QLatin1String(c.script));
}

QList<QObject*> OwnedComponents(QObject* window) {
    QList<QObject*> result;
    QSet<QString> seen;
    // The lambda calls itself, so it is held in a std::function it can capture by reference.
    std::function<void(QObject*)> walk = [&](QObject* parent) {
        for (QObject* child : parent->children()) {
            const QString name = child->objectName();
            // Unnamed and "qt_" objects are skipped. Names are compared lower-cased, so of two
            // names that differ only in case the one found first in the depth-first walk wins.
            if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
                !seen.contains(name.toLower())) {
                seen.insert(name.toLower());
                result << child;
            }
            // The walk also goes into skipped objects, so named widgets inside unnamed containers
            // are still found.
            walk(child);
        }
    };
    walk(window);
    return result;
}

QStringList AddHostObjects(pascal::Interpreter& interpreter, QObject* window,
                           const QString& windowName) {
    QStringList names{windowName};
    interpreter.addObject(windowName, window);
    for (QObject* component : OwnedComponents(window)) {
        // The window is already added under windowName, so a descendant with the same name in any
        // letter case is left out.
        if (component->objectName().compare(windowName, Qt::CaseInsensitive) == 0)
            continue;
        interpreter.addObject(component->objectName(), component);
        names << component->objectName();
    }
    return names;
}

} // namespace ds::script
