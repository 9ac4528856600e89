#pragma once
// The classes of the standard library that scripts can create, and the exception class.

#include "platform/pascal/runtime.h"

#include <QHash>
#include <QStringList>

namespace ds::pascal {

// Exception and its descendants: Message, ClassName.
class ExceptionObject : public Object {
public:
    // ancestors: for a class the script declares, its ancestors up to a library class.
    ExceptionObject(QString cls, QString message, QStringList ancestors = {})
        : m_class(std::move(cls)), m_message(std::move(message)),
          m_ancestors(std::move(ancestors)) {}
    QString className() const override { return m_class; }
    bool inherits(const QString& cls) const override;
    bool getProperty(const QString& name, Value& out) override;
    bool setProperty(const QString& name, const Value& value) override;
    bool callMethod(const QString& name, Args& args, Value& out) override;
    const QString& message() const { return m_message; }

private:
    QString m_class;
    QString m_message;
    QStringList m_ancestors;
};

// A list of strings (TStringList); Memo-like adapters reuse it with a change callback.
class StringListObject : public Object {
public:
    QString className() const override { return QStringLiteral("TStringList"); }
    bool inherits(const QString& cls) const override {
        return cls == QLatin1String("tstringlist") || cls == QLatin1String("tstrings") ||
               cls == QLatin1String("tobject");
    }
    bool getProperty(const QString& name, Value& out) override;
    bool setProperty(const QString& name, const Value& value) override;
    bool callMethod(const QString& name, Args& args, Value& out) override;
    bool getIndexed(const QString& name, const Args& index, Value& out) override;
    bool setIndexed(const QString& name, const Args& index, const Value& value) override;
    bool hasMember(const QString& name) override;
    void free() override {
        m_lines.clear();
        m_objects.clear();
    }

    // Where the lines live; adapters override these two to show another object's text.
    virtual QStringList lines() const { return m_lines; }
    virtual void setLines(const QStringList& lines) { m_lines = lines; }

private:
    using Method = void (StringListObject::*)(Args& args, Value& out);
    static const QHash<QString, Method>& methods();
    void callAdd(Args& args, Value& out);
    void callAddObject(Args& args, Value& out);
    void callInsert(Args& args, Value& out);
    void callDelete(Args& args, Value& out);
    void callExchange(Args& args, Value& out);
    void callClear(Args& args, Value& out);
    void callIndexOf(Args& args, Value& out);
    void callIndexOfName(Args& args, Value& out);
    void callFind(Args& args, Value& out);
    void callAddStrings(Args& args, Value& out);
    void callAssign(Args& args, Value& out);
    void copyFrom(Args& args, const QString& method, bool replace);
    void callSort(Args& args, Value& out);
    void callLoadFromFile(Args& args, Value& out);
    void callSaveToFile(Args& args, Value& out);
    void callFree(Args& args, Value& out);
    void callNothing(Args& args, Value& out);

    QString& at(qint64 index, QStringList& lines);
    Qt::CaseSensitivity sensitivity() const {
        return m_caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    }
    int compare(const QString& a, const QString& b) const { return a.compare(b, sensitivity()); }
    // Where s belongs in the sorted list, and whether it is there.
    bool find(const QStringList& l, const QString& s, qint64& index) const;
    // Adds s (and its object) where it belongs; the index, or -1 when a duplicate is ignored.
    qint64 add(const QString& s, const Value& object);
    void sortLines();
    QString delimitedText(QChar delimiter, bool strict) const;
    void setDelimitedText(const QString& text, QChar delimiter, bool strict);
    // The objects beside the lines (AddObject, Objects[i]), kept as long as the lines.
    std::vector<Value>& objects(qsizetype count);
    QStringList m_lines;
    std::vector<Value> m_objects;
    bool m_sorted = false;
    bool m_caseSensitive = false;
    bool m_strictDelimiter = false;
    qint64 m_duplicates = 1; // dupIgnore 0, dupAccept 1, dupError 2
    QChar m_delimiter = QLatin1Char(',');
    QChar m_quote = QLatin1Char('"');
    QChar m_nameValueSeparator = QLatin1Char('=');
};

// The exception classes of the library, each after its parent (Exception has none).
struct ExceptionClass {
    const char* name;
    const char* parent;
};
extern const ExceptionClass kExceptionClasses[];
extern const int kExceptionClassCount;

// Registers the classes above plus TList, TFileStream, TMemoryStream and Exception.
void registerLibraryClasses(QHash<QString, ClassFactory>& classes);

// Format(format, args): args is an array of values or a single value.
QString formatText(const QString& format, const Value& args);

// The text form of a value as the evaluator window shows it.
QString displayText(const Value& v);

} // namespace ds::pascal
