/*
 * Qt objects that the interpreter tests hand to scripts, plus two adapters that give two of them a
 * Pascal-style surface. TestButton and TestHost expose state through Q_PROPERTY and behaviour
 * through Q_INVOKABLE methods or a slot, and TestHost owns a TestButton child that button() finds
 * by its object name. TestDatasetAdapter wraps a TestTable: it answers Eof, RecordCount, First,
 * Next and FieldByName itself and passes every other name on to QObjectBinding. Each FieldByName
 * call creates a TestFieldObject that reads and writes one column of the row under the table's
 * cursor, so field values follow First and Next. TestMemoAdapter serves Lines over the memo's
 * plainText property.
 */
#pragma once
// Host objects for the interpreter tests: a plain QObject with properties, methods and a
// child, a memo with a text, and a small table with a cursor plus its dataset adapter.

#include "platform/pascal/hostbinding.h"
#include "platform/pascal/library.h"

#include <QObject>
#include <QStringList>
#include <stdexcept>

// Button with two MEMBER properties, caption starting as "OK" and enabled starting as true;
// click() only counts calls.
class TestButton : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString caption MEMBER m_caption)
    Q_PROPERTY(bool enabled MEMBER m_enabled)
public:
    using QObject::QObject;
    // Public so a test can read how many times a script called click().
    int clicks = 0;
    Q_INVOKABLE void click() { ++clicks; }

private:
    QString m_caption = QStringLiteral("OK");
    bool m_enabled = true;
};

// The main test object: three writable MEMBER properties of different types, a property with READ
// and no WRITE, invokable methods for arguments, return values, an object result and a thrown
// exception, and a plain slot.
class TestHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString caption MEMBER m_caption)
    Q_PROPERTY(int count MEMBER m_count)
    Q_PROPERTY(double ratio MEMBER m_ratio)
    Q_PROPERTY(QString readOnly READ readOnly)
public:
    explicit TestHost(QObject* parent = nullptr) : QObject(parent) {
        // The child is owned through its parent, so it lives as long as the host and needs no
        // delete.
        auto* b = new TestButton(this);
        // button() looks the child up by exactly this object name; renaming it makes button()
        // return nullptr.
        b->setObjectName(QStringLiteral("BT_Weiter"));
    }
    QString readOnly() const { return QStringLiteral("fixed"); }
    // Two int arguments and an int result, for checking how script numbers reach C++ parameters
    // and come back.
    Q_INVOKABLE int add(int a, int b) const { return a + b; }
    Q_INVOKABLE QString greet(const QString& name) const { return QStringLiteral("Hallo ") + name; }
    // findChild searches all descendants by objectName and returns nullptr when none matches.
    Q_INVOKABLE QObject* button() const { return findChild<QObject*>(QStringLiteral("BT_Weiter")); }
    // Ends an invoked method with a C++ exception whose message holds a non-ASCII character.
    Q_INVOKABLE void fail() { throw std::runtime_error("Datenträger voll"); }

public slots:
    // A public slot rather than Q_INVOKABLE; it sets count back from its starting value 3 to 0.
    void reset() { m_count = 0; }

private:
    QString m_caption = QStringLiteral("Datensicherung");
    int m_count = 3;
    double m_ratio = 0.5;
};

class TestMemo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString plainText MEMBER m_text)
public:
    using QObject::QObject;
    // Backing field of the plainText property, public so a test can set or check the text
    // directly.
    QString m_text;
};

// A table of named rows with a cursor, standing in for the job table.
class TestTable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Column names; the index in this list is the column index inside each row and is what
    // FieldByName hands to TestFieldObject.
    QStringList fields{QStringLiteral("Name"), QStringLiteral("Art")};
    // One QStringList per record, with values in the order of fields.
    QList<QStringList> rows;
    // Cursor row, moved only by the adapter's First and Next.
    int current = 0;
    // Set by First when there are no rows and by Next at the last row; it is never cleared except
    // by First.
    bool eof = false;
};

// The dataset surface: First, Next, Eof, RecordCount, FieldByName(name).AsString/AsInteger.
class TestFieldObject : public ds::pascal::Object {
public:
    // Keeps a pointer to the table, not a copy, so reads after Next see the new current row.
    TestFieldObject(TestTable* t, int column) : m_table(t), m_column(column) {}
    QString className() const override { return QStringLiteral("TField"); }
    bool getProperty(const QString& name, ds::pascal::Value& out) override {
        // QList::value returns an empty string when the row or column index is out of range, so
        // reading with no current record gives "" and AsInteger gives 0.
        const QString v = m_table->rows.value(m_table->current).value(m_column);
        if (name == QLatin1String("asstring"))
            out = ds::pascal::Value(v);
        else if (name == QLatin1String("asinteger"))
            out = ds::pascal::Value(qint64(v.toLongLong()));
        else
            return false;
        // Only the lower-case names asstring and asinteger match; every other name reports false
        // so the caller can treat it as unknown.
        return true;
    }
    bool setProperty(const QString& name, const ds::pascal::Value& value) override {
        if (name != QLatin1String("asstring") && name != QLatin1String("asinteger"))
            return false;
        // A write needs an existing row, because indexing rows with operator[] past the end is not
        // allowed; reads fall back to an empty value instead.
        if (m_table->current >= m_table->rows.size())
            throw ds::pascal::ScriptError(QStringLiteral("No current record"));
        // Both property names store the value as text, so writing an AsInteger of 42 stores "42".
        m_table->rows[m_table->current][m_column] = ds::pascal::toText(value);
        return true;
    }

private:
    TestTable* m_table;
    int m_column;
};

class TestDatasetAdapter : public ds::pascal::QObjectBinding {
public:
    using QObjectBinding::QObjectBinding;
    bool getProperty(const QString& name, ds::pascal::Value& out) override {
        // table() casts the bound object, so the adapter must wrap a TestTable.
        auto* t = table();
        if (name == QLatin1String("eof"))
            out = ds::pascal::Value(t->eof);
        else if (name == QLatin1String("recordcount"))
            out = ds::pascal::Value(qint64(t->rows.size()));
        else
            return QObjectBinding::getProperty(name, out);
        return true;
    }
    bool callMethod(const QString& name, ds::pascal::Args& args, ds::pascal::Value& out) override {
        auto* t = table();
        if (name == QLatin1String("first")) {
            t->current = 0;
            // After First, Eof is true only for an empty table.
            t->eof = t->rows.isEmpty();
        } else if (name == QLatin1String("next")) {
            // Next never moves past the last row: with 3 rows and current at 2 it sets eof and
            // leaves current at 2, so fields still read the last record.
            if (t->current + 1 < t->rows.size())
                ++t->current;
            else
                t->eof = true;
        } else if (name == QLatin1String("fieldbyname")) {
            const QString field = ds::pascal::toText(args.at(0));
            // Case-insensitive, so FieldByName('name') finds the column "Name".
            for (int k = 0; k < t->fields.size(); ++k)
                if (t->fields[k].compare(field, Qt::CaseInsensitive) == 0) {
                    // A new field object per lookup, bound to the column index found.
                    out = ds::pascal::Value(new TestFieldObject(t, k));
                    return true;
                }
            // An unknown field name ends the script call with a ScriptError that names it.
            throw ds::pascal::ScriptError(QStringLiteral("Field '%1' not found").arg(field));
        } else {
            // Names not handled here go to the generic QObject binding.
            return QObjectBinding::callMethod(name, args, out);
        }
        return true;
    }
    // Must list the same five names that getProperty and callMethod handle here, or a member name
    // would be reported as unknown.
    bool hasMember(const QString& name) override {
        return name == QLatin1String("eof") || name == QLatin1String("recordcount") ||
               name == QLatin1String("first") || name == QLatin1String("next") ||
               name == QLatin1String("fieldbyname") || QObjectBinding::hasMember(name);
    }

private:
    TestTable* table() const { return static_cast<TestTable*>(live()); }
};

// The memo surface: Lines as a string list over the text.
class TestMemoAdapter : public ds::pascal::QObjectBinding {
public:
    using QObjectBinding::QObjectBinding;
    bool getProperty(const QString& name, ds::pascal::Value& out) override {
        if (name == QLatin1String("lines")) {
            // Lines is built over the memo's plainText property, so changes go through that
            // property rather than a separate list.
            out = ds::pascal::Value(ds::pascal::makeTextPropertyLines(live(), "plainText"));
            return true;
        }
        return QObjectBinding::getProperty(name, out);
    }
    bool hasMember(const QString& name) override {
        return name == QLatin1String("lines") || QObjectBinding::hasMember(name);
    }
};
