// Library classes that scripts create: Exception, TStringList, TList, TFileStream,
// TMemoryStream.

#include "platform/pascal/library.h"
#include "platform/text/textfile.h"
#include "platform/text/windows1252.h"

#include <QFile>
#include <algorithm>
#include <memory>

namespace ds::pascal {

namespace {

// Unwraps one level of a Ref (a var argument) so that callers read the referenced value. The
// returned reference points into the referenced storage, not into a copy.
const Value& plain(const Value& v) {
    return v.kind == VKind::Ref ? *v.ref : v;
}

// Reads argument k as text after unwrapping it. If fewer than k+1 arguments were passed, it throws
// a ScriptError instead of indexing past the end.
QString argText(const Args& a, size_t k) {
    if (k >= a.size())
        throw ScriptError(QStringLiteral("Zu wenige Argumente"));
    return toText(plain(a[k]));
}

// This is the integer counterpart of argText, with the same bounds check and the same Ref
// unwrapping.
qint64 argInt(const Args& a, size_t k) {
    if (k >= a.size())
        throw ScriptError(QStringLiteral("Zu wenige Argumente"));
    return toInt(plain(a[k]));
}

// Requires an exact argument count, so no method that uses it has optional arguments. The method
// name only goes into the error text.
void needArgs(const Args& a, size_t n, const QString& method) {
    if (a.size() != n)
        throw ScriptError(QStringLiteral("Falsche Anzahl von Argumenten für %1").arg(method));
}

// Raises the script exception class cls, EListError unless told otherwise, with the bad index in
// the message. Being noreturn, callers can treat any index that gets past the check as valid.
[[noreturn]] void outOfRange(qint64 k, const char* cls = "EListError") {
    raiseError(cls, QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(k));
}

} // namespace

// ---------------------------------------------------------------- Exception

const ExceptionClass kExceptionClasses[] = {
    {"Exception", nullptr},
    {"EAbort", "Exception"},
    {"EConvertError", "Exception"},
    {"EInOutError", "Exception"},
    // Stream errors are file errors here, so a handler of EInOutError catches them too.
    {"EStreamError", "EInOutError"},
    {"EFileStreamError", "EStreamError"},
    {"EFOpenError", "EFileStreamError"},
    {"EFCreateError", "EFileStreamError"},
    {"EReadError", "EStreamError"},
    {"EWriteError", "EStreamError"},
    {"EOutOfMemory", "Exception"},
    {"EAssertionFailed", "Exception"},
    {"EListError", "Exception"},
    {"EStringListError", "EListError"},
    {"EIntError", "Exception"},
    {"EDivByZero", "EIntError"},
    {"ERangeError", "EIntError"},
    {"EIntOverflow", "EIntError"},
    {"EMathError", "Exception"},
    {"EZeroDivide", "EMathError"},
    {"EInvalidOp", "EMathError"},
    {"EOverflow", "EMathError"},
    {"EVariantError", "Exception"},
    {"EVariantTypeCastError", "EVariantError"},
    {"EInvalidCast", "Exception"},
    {"EAccessViolation", "Exception"},
};
// Derived from the array size, so an entry added to kExceptionClasses is picked up both by
// inherits and by the factory loop in registerLibraryClasses.
const int kExceptionClassCount = sizeof(kExceptionClasses) / sizeof(kExceptionClasses[0]);

// Walks the ancestry upward from m_class, comparing each name case-insensitively, except that only
// the lower-case spelling tobject is special-cased. For example, with class EFOpenError, no
// explicit ancestors and cls "einouterror", the walk is EFOpenError, EFileStreamError,
// EStreamError, EInOutError, and the last one matches.
bool ExceptionObject::inherits(const QString& cls) const {
    if (cls == QLatin1String("tobject"))
        return true;
    QString cur = m_class;
    qsizetype ancestor = 0;
    while (!cur.isEmpty()) {
        if (cur.compare(cls, Qt::CaseInsensitive) == 0)
            return true;
        // Explicit ancestors in m_ancestors are followed first, in order. The table is consulted
        // only after they run out, starting from the last ancestor reached.
        if (ancestor < m_ancestors.size()) {
            cur = m_ancestors.at(ancestor++);
            continue;
        }
        // Exception's table parent is nullptr, which converts to an empty string and ends the
        // loop. The scan has no break, so if a name appeared twice, the last entry would win.
        QString parent;
        for (int k = 0; k < kExceptionClassCount; ++k)
            if (cur.compare(QLatin1String(kExceptionClasses[k].name), Qt::CaseInsensitive) == 0)
                parent = QString::fromLatin1(kExceptionClasses[k].parent);
        // Classes a script names itself (raise EMyError.Create) derive from Exception.
        if (parent.isEmpty() && cur.compare(QLatin1String("Exception"), Qt::CaseInsensitive) != 0)
            parent = QStringLiteral("Exception");
        cur = parent;
    }
    return false;
}

// Only Message and ClassName are readable; any other name returns false. Names are matched in
// lower case exactly.
bool ExceptionObject::getProperty(const QString& name, Value& out) {
    if (name == QLatin1String("message")) {
        out = Value(m_message);
        return true;
    }
    if (name == QLatin1String("classname")) {
        out = Value(m_class);
        return true;
    }
    return false;
}

// Only Message is writable, and the value is converted to text. ClassName is read-only because it
// is not matched here.
bool ExceptionObject::setProperty(const QString& name, const Value& value) {
    if (name == QLatin1String("message")) {
        m_message = toText(value);
        return true;
    }
    return false;
}

// Free is accepted and does nothing. Any other method name is reported as unknown by returning
// false.
bool ExceptionObject::callMethod(const QString& name, Args& args, Value& out) {
    Q_UNUSED(args);
    Q_UNUSED(out);
    return name == QLatin1String("free");
}

// ---------------------------------------------------------------- TStringList

QString& StringListObject::at(qint64 index, QStringList& lines) {
    if (index < 0 || index >= lines.size())
        outOfRange(index, "EStringListError");
    return lines[static_cast<int>(index)];
}

// Resizes m_objects to count, growing or truncating it, so that object slots stay parallel to the
// lines. This holds even after setLines calls that did not touch m_objects, and the returned
// reference is to m_objects itself.
std::vector<Value>& StringListObject::objects(qsizetype count) {
    m_objects.resize(static_cast<size_t>(count));
    return m_objects;
}

// The names are in lower case and cover properties, methods and indexed properties alike. Some of
// them, such as values and names, are served only by getIndexed and setIndexed.
bool StringListObject::hasMember(const QString& name) {
    static const QStringList members{"count",
                                     "text",
                                     "strings",
                                     "sorted",
                                     "commatext",
                                     "add",
                                     "delete",
                                     "clear",
                                     "indexof",
                                     "sort",
                                     "insert",
                                     "loadfromfile",
                                     "savetofile",
                                     "free",
                                     "exchange",
                                     "values",
                                     "names",
                                     "valuefromindex",
                                     "indexofname",
                                     "delimiter",
                                     "delimitedtext",
                                     "quotechar",
                                     "strictdelimiter",
                                     "addobject",
                                     "objects",
                                     "find",
                                     "addstrings",
                                     "assign",
                                     "casesensitive",
                                     "duplicates",
                                     "namevalueseparator",
                                     "beginupdate",
                                     "endupdate"};
    return members.contains(name);
}

// Unsorted lists get a linear scan for the first match; on a miss, index is set to the count, the
// append position. Sorted lists get a binary search that yields the lower bound, which depends on
// the lines already being in compare order.
bool StringListObject::find(const QStringList& l, const QString& s, qint64& index) const {
    if (!m_sorted) {
        for (int k = 0; k < l.size(); ++k)
            if (compare(l[k], s) == 0) {
                index = k;
                return true;
            }
        index = l.size();
        return false;
    }
    qint64 lo = 0, hi = l.size() - 1;
    bool found = false;
    while (lo <= hi) {
        const qint64 mid = (lo + hi) / 2;
        const int c = compare(l[static_cast<int>(mid)], s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            // On equality the search keeps narrowing to the left, so lo ends on the first equal
            // item. For example, with [a, b, b, c] and s = b: mid=1 gives a match and hi=0; mid=0
            // gives lo=1; the result is index 1, found.
            if (c == 0)
                found = true;
        }
    }
    index = lo;
    return found;
}

// Returns the index the string went to, or -1 when a sorted list drops a duplicate. Unsorted lists
// always append.
qint64 StringListObject::add(const QString& s, const Value& object) {
    QStringList l = lines();
    auto& objs = objects(l.size());
    qint64 at = l.size();
    if (m_sorted) {
        if (find(l, s, at)) {
            // Duplicates 0 silently ignores an equal string and 2 raises EStringListError. Any
            // other value inserts the new string before the existing equal ones, at find's
            // lower-bound position.
            if (m_duplicates == 0)
                return -1;
            if (m_duplicates == 2)
                raiseError("EStringListError",
                           QStringLiteral("Stringliste erlaubt keine Duplikate"));
        }
    }
    // The line and its object are inserted at the same index before setLines stores the list,
    // which keeps both sequences aligned.
    l.insert(static_cast<int>(at), s);
    objs.insert(objs.begin() + at, object);
    setLines(l);
    return at;
}

// Sorts a permutation of indices instead of the lines, then rebuilds both lines and objects from
// it, so each object stays with its line.
void StringListObject::sortLines() {
    QStringList l = lines();
    auto& objs = objects(l.size());
    std::vector<int> order(static_cast<size_t>(l.size()));
    for (int k = 0; k < l.size(); ++k)
        order[static_cast<size_t>(k)] = k;
    // stable_sort keeps equal lines in their previous relative order. For example, [b, a, b]
    // yields order [1, 0, 2], and the two b lines keep their original order and their objects.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compare(l[a], l[b]) < 0; });
    QStringList sorted;
    std::vector<Value> sortedObjects;
    for (int k : order) {
        sorted << l[k];
        sortedObjects.push_back(objs[static_cast<size_t>(k)]);
    }
    m_objects = std::move(sortedObjects);
    setLines(sorted);
}

// Items are quoted when they are empty or hold the quote, the delimiter or (unless the
// delimiter is strict) a blank or control character; a quote inside is doubled.
QString StringListObject::delimitedText(QChar delimiter, bool strict) const {
    QStringList parts;
    for (const QString& item : lines()) {
        // An empty item is quoted so that it survives a round trip through setDelimitedText, which
        // would otherwise produce no text for it.
        bool quote = item.isEmpty();
        for (const QChar c : item)
            if (c == m_quote || c == delimiter || (!strict && c.unicode() <= ' '))
                quote = true;
        if (quote) {
            QString q = item;
            // Doubling the quote inside the item lets the parser tell it from the closing quote.
            // With a double-quote quote character, a"b becomes "a""b".
            q.replace(m_quote, QString(2, m_quote));
            parts << m_quote + q + m_quote;
        } else {
            parts << item;
        }
    }
    return parts.join(delimiter);
}

// Parses text into items and replaces the whole list, including its objects, then re-sorts if
// Sorted is set. Outside strict mode, blanks and control characters separate items, so "x y"
// yields two items, x and y.
void StringListObject::setDelimitedText(const QString& text, QChar delimiter, bool strict) {
    QStringList items;
    const int n = text.size();
    int k = 0;
    // Only outside strict mode does this skip characters at or below a space, which lie between
    // items and after delimiters.
    auto skipBlanks = [&] {
        while (!strict && k < n && text.at(k).unicode() <= ' ')
            ++k;
    };
    skipBlanks();
    while (k < n) {
        QString item;
        if (text.at(k) == m_quote) {
            ++k;
            while (k < n) {
                if (text.at(k) == m_quote) {
                    // Inside a quoted item, a doubled quote stands for one quote character. A
                    // single quote closes the item; if none follows, the item runs to the end of
                    // the text.
                    if (k + 1 < n && text.at(k + 1) == m_quote) {
                        item += m_quote;
                        k += 2;
                        continue;
                    }
                    ++k;
                    break;
                }
                item += text.at(k++);
            }
        } else {
            const int start = k;
            while (k < n && text.at(k) != delimiter && (strict || text.at(k).unicode() > ' '))
                ++k;
            item = text.mid(start, k - start);
        }
        items << item;
        skipBlanks();
        // A delimiter that ends the text adds a final empty item. For example, a,,b, with comma
        // gives a, an empty item, b, and another empty item, while empty text gives no items at
        // all.
        if (k < n && text.at(k) == delimiter) {
            ++k;
            if (k == n)
                items << QString();
            skipBlanks();
        }
    }
    // Objects are dropped because the new items have no relation to the old slots.
    m_objects.clear();
    setLines(items);
    if (m_sorted)
        sortLines();
}

// Serves the plain (non-indexed) properties. CommaText always uses a comma, a double quote and
// non-strict parsing; the saved quote character is restored so that DelimitedText keeps its own
// setting.
bool StringListObject::getProperty(const QString& name, Value& out) {
    if (name == QLatin1String("count")) {
        out = Value(qint64(lines().size()));
    } else if (name == QLatin1String("text")) {
        QString t;
        // Each line gets CRLF appended, so a non-empty list's Text ends with a line break and an
        // empty list gives an empty string.
        for (const QString& l : lines())
            t += l + QStringLiteral("\r\n");
        out = Value(t);
    } else if (name == QLatin1String("commatext")) {
        const QChar saved = m_quote;
        m_quote = QLatin1Char('"');
        out = Value(delimitedText(QLatin1Char(','), false));
        m_quote = saved;
    } else if (name == QLatin1String("delimitedtext")) {
        out = Value(delimitedText(m_delimiter, m_strictDelimiter));
    } else if (name == QLatin1String("delimiter")) {
        out = Value(QString(m_delimiter));
    } else if (name == QLatin1String("quotechar")) {
        out = Value(QString(m_quote));
    } else if (name == QLatin1String("namevalueseparator")) {
        out = Value(QString(m_nameValueSeparator));
    } else if (name == QLatin1String("strictdelimiter")) {
        out = Value(m_strictDelimiter);
    } else if (name == QLatin1String("sorted")) {
        out = Value(m_sorted);
    } else if (name == QLatin1String("casesensitive")) {
        out = Value(m_caseSensitive);
    } else if (name == QLatin1String("duplicates")) {
        out = Value(m_duplicates);
    } else {
        return false;
    }
    return true;
}

namespace {

// The value must convert to exactly one character. Empty or longer text throws a ScriptError
// rather than taking the first character.
QChar oneChar(const Value& v) {
    const QString s = toText(v);
    if (s.size() != 1)
        throw ScriptError(QStringLiteral("Inkompatible Typen: ein Zeichen wird erwartet"));
    return s.at(0);
}

} // namespace

// Setting Text or DelimitedText replaces all lines and drops objects. Setting Sorted to true sorts
// at once, and setting it to false leaves the current order in place.
bool StringListObject::setProperty(const QString& name, const Value& value) {
    if (name == QLatin1String("text")) {
        m_objects.clear();
        setLines(ds::text::splitLines(toText(value)));
        if (m_sorted)
            sortLines();
    } else if (name == QLatin1String("commatext")) {
        const QChar saved = m_quote;
        m_quote = QLatin1Char('"');
        setDelimitedText(toText(value), QLatin1Char(','), false);
        m_quote = saved;
    } else if (name == QLatin1String("delimitedtext")) {
        setDelimitedText(toText(value), m_delimiter, m_strictDelimiter);
    } else if (name == QLatin1String("delimiter")) {
        m_delimiter = oneChar(value);
    } else if (name == QLatin1String("quotechar")) {
        m_quote = oneChar(value);
    } else if (name == QLatin1String("namevalueseparator")) {
        m_nameValueSeparator = oneChar(value);
    } else if (name == QLatin1String("strictdelimiter")) {
        m_strictDelimiter = toBool(value);
    } else if (name == QLatin1String("sorted")) {
        m_sorted = toBool(value);
        if (m_sorted)
            sortLines();
    } else if (name == QLatin1String("casesensitive")) {
        m_caseSensitive = toBool(value);
        // The comparison depends on case sensitivity, so a sorted list is re-sorted to keep find's
        // binary search valid.
        if (m_sorted)
            sortLines();
    } else if (name == QLatin1String("duplicates")) {
        // Duplicates is stored as given without a range check. add tests only for 0 and 2.
        m_duplicates = toInt(value);
    } else {
        return false;
    }
    return true;
}

// The methods of TStringList by lower-case name; each checks its own arguments.
const QHash<QString, StringListObject::Method>& StringListObject::methods() {
    // The table is built once on first use and shared by every instance. Dispatch goes through
    // member-function pointers called on this.
    static const QHash<QString, Method> table{
        {QStringLiteral("add"), &StringListObject::callAdd},
        {QStringLiteral("addobject"), &StringListObject::callAddObject},
        {QStringLiteral("insert"), &StringListObject::callInsert},
        {QStringLiteral("delete"), &StringListObject::callDelete},
        {QStringLiteral("exchange"), &StringListObject::callExchange},
        {QStringLiteral("clear"), &StringListObject::callClear},
        {QStringLiteral("indexof"), &StringListObject::callIndexOf},
        {QStringLiteral("indexofname"), &StringListObject::callIndexOfName},
        {QStringLiteral("find"), &StringListObject::callFind},
        {QStringLiteral("addstrings"), &StringListObject::callAddStrings},
        {QStringLiteral("assign"), &StringListObject::callAssign},
        {QStringLiteral("sort"), &StringListObject::callSort},
        {QStringLiteral("loadfromfile"), &StringListObject::callLoadFromFile},
        {QStringLiteral("savetofile"), &StringListObject::callSaveToFile},
        {QStringLiteral("free"), &StringListObject::callFree},
        {QStringLiteral("beginupdate"), &StringListObject::callNothing},
        {QStringLiteral("endupdate"), &StringListObject::callNothing},
    };
    return table;
}

// Returns false for a name not in the table, so the caller can look elsewhere. Every handler sets
// out or leaves it unchanged.
bool StringListObject::callMethod(const QString& name, Args& args, Value& out) {
    const auto it = methods().constFind(name);
    if (it == methods().constEnd())
        return false;
    (this->*it.value())(args, out);
    return true;
}

void StringListObject::callAdd(Args& args, Value& out) {
    needArgs(args, 1, QStringLiteral("Add"));
    // The result is the index from add, which is -1 when a sorted list ignored a duplicate.
    out = Value(add(argText(args, 0), Value::nil()));
}

void StringListObject::callAddObject(Args& args, Value& out) {
    needArgs(args, 2, QStringLiteral("AddObject"));
    // The object is stored unwrapped, so a var argument stores its current value, not a reference
    // to the variable.
    out = Value(add(argText(args, 0), plain(args[1])));
}

// The index may equal the count, which appends. The string goes to that position as given, without
// a sorted lookup, and its object slot is set to nil.
void StringListObject::callInsert(Args& args, Value&) {
    needArgs(args, 2, QStringLiteral("Insert"));
    QStringList l = lines();
    const qint64 k = argInt(args, 0);
    if (k < 0 || k > l.size())
        outOfRange(k, "EStringListError");
    auto& objs = objects(l.size());
    l.insert(static_cast<int>(k), argText(args, 1));
    objs.insert(objs.begin() + k, Value::nil());
    setLines(l);
}

// Removes the line and its object slot at the same index, after the range check, so the two
// sequences stay aligned.
void StringListObject::callDelete(Args& args, Value&) {
    needArgs(args, 1, QStringLiteral("Delete"));
    QStringList l = lines();
    const qint64 k = argInt(args, 0);
    if (k < 0 || k >= l.size())
        outOfRange(k, "EStringListError");
    auto& objs = objects(l.size());
    l.removeAt(static_cast<int>(k));
    objs.erase(objs.begin() + k);
    setLines(l);
}

// Both indices are checked before anything is swapped, so a bad second index leaves the list
// unchanged. Lines and objects are swapped together.
void StringListObject::callExchange(Args& args, Value&) {
    needArgs(args, 2, QStringLiteral("Exchange"));
    QStringList l = lines();
    const qint64 a = argInt(args, 0), b = argInt(args, 1);
    if (a < 0 || a >= l.size())
        outOfRange(a, "EStringListError");
    if (b < 0 || b >= l.size())
        outOfRange(b, "EStringListError");
    auto& objs = objects(l.size());
    l.swapItemsAt(static_cast<int>(a), static_cast<int>(b));
    std::swap(objs[static_cast<size_t>(a)], objs[static_cast<size_t>(b)]);
    setLines(l);
}

void StringListObject::callClear(Args&, Value&) {
    m_objects.clear();
    setLines({});
}

// Always a linear scan for the first match, even on sorted lists. The match uses compare, so
// CaseSensitive applies; a miss gives -1.
void StringListObject::callIndexOf(Args& args, Value& out) {
    needArgs(args, 1, QStringLiteral("IndexOf"));
    const QStringList l = lines();
    const QString s = argText(args, 0);
    qint64 found = -1;
    for (int k = 0; k < l.size(); ++k)
        if (compare(l[k], s) == 0) {
            found = k;
            break;
        }
    out = Value(found);
}

// A line's name is the text before its first separator, and lines without a separator never match.
// For example, with '=' the line key=a=b has the name key.
void StringListObject::callIndexOfName(Args& args, Value& out) {
    needArgs(args, 1, QStringLiteral("IndexOfName"));
    const QStringList l = lines();
    const QString key = argText(args, 0);
    qint64 found = -1;
    for (int k = 0; k < l.size(); ++k) {
        const int sep = l[k].indexOf(m_nameValueSeparator);
        if (sep >= 0 && compare(l[k].left(sep), key) == 0) {
            found = k;
            break;
        }
    }
    out = Value(found);
}

// Find(S, var Index): whether S is in the list, and where it is or would be.
void StringListObject::callFind(Args& args, Value& out) {
    needArgs(args, 2, QStringLiteral("Find"));
    if (args[1].kind != VKind::Ref)
        throw ScriptError(QStringLiteral("Variable erforderlich"));
    qint64 index = 0;
    const bool found = find(lines(), argText(args, 0), index);
    *args[1].ref = Value(index);
    out = Value(found);
}

void StringListObject::callAddStrings(Args& args, Value&) {
    copyFrom(args, QStringLiteral("AddStrings"), false);
}

void StringListObject::callAssign(Args& args, Value&) {
    copyFrom(args, QStringLiteral("Assign"), true);
}

// AddStrings(List) and Assign(List): the lines and objects of another string list.
void StringListObject::copyFrom(Args& args, const QString& method, bool replace) {
    needArgs(args, 1, method);
    auto* src = dynamic_cast<StringListObject*>(plain(args[0]).obj());
    if (!src)
        throw ScriptError(QStringLiteral("%1 braucht eine Stringliste").arg(method));
    const QStringList from = src->lines();
    const std::vector<Value> fromObjects = src->objects(from.size());
    if (replace) {
        m_objects.clear();
        setLines({});
    }
    for (int k = 0; k < from.size(); ++k)
        add(from[k], fromObjects[static_cast<size_t>(k)]);
}

// Sorts whether or not Sorted is set, and it does not set Sorted.
void StringListObject::callSort(Args&, Value&) {
    sortLines();
}

// Failures in readLines arrive either as a FileError, whose message is passed on, or as an empty
// optional. Both become EInOutError, and on success lines replace the list with objects dropped.
void StringListObject::callLoadFromFile(Args& args, Value&) {
    needArgs(args, 1, QStringLiteral("LoadFromFile"));
    const QString path = argText(args, 0);
    std::optional<QStringList> read;
    try {
        read = ds::text::readLines(path);
    } catch (const ds::text::FileError& e) {
        raiseError("EInOutError", QString::fromUtf8(e.what()));
    }
    if (!read)
        raiseError("EInOutError",
                   QStringLiteral("Datei \"%1\" kann nicht geöffnet werden").arg(path));
    m_objects.clear();
    setLines(*read);
    if (m_sorted)
        sortLines();
}

// Writes the current lines. A FileError from writeLines is raised to the script as EInOutError
// with the same message.
void StringListObject::callSaveToFile(Args& args, Value&) {
    needArgs(args, 1, QStringLiteral("SaveToFile"));
    try {
        ds::text::writeLines(argText(args, 0), lines());
    } catch (const ds::text::FileError& e) {
        raiseError("EInOutError", QString::fromUtf8(e.what()));
    }
}

void StringListObject::callFree(Args&, Value&) {
    free();
}

// BeginUpdate and EndUpdate are accepted and ignored, and their arguments are not checked.
void StringListObject::callNothing(Args&, Value&) {}

// An empty name is the default indexed property, so List[i] means Strings[i]. Every form takes
// exactly one index; otherwise it returns false.
bool StringListObject::getIndexed(const QString& name, const Args& index, Value& out) {
    if (index.size() != 1)
        return false;
    QStringList l = lines();
    if (name.isEmpty() || name == QLatin1String("strings")) {
        out = Value(at(toInt(index[0]), l));
        return true;
    }
    if (name == QLatin1String("objects")) {
        const qint64 k = toInt(index[0]);
        // This call only range-checks k. The object itself is read from the slots, which are
        // resized to the line count first.
        at(k, l);
        out = objects(l.size())[static_cast<size_t>(k)];
        return true;
    }
    // Both split at the first separator. For example, with '=' the line a=b=c has Names a and
    // ValueFromIndex b=c, and a line without a separator yields empty text for both.
    if (name == QLatin1String("names") || name == QLatin1String("valuefromindex")) {
        const QString& s = at(toInt(index[0]), l);
        const int sep = s.indexOf(m_nameValueSeparator);
        if (name == QLatin1String("names"))
            out = Value(sep < 0 ? QString() : s.left(sep));
        else
            out = Value(sep < 0 ? QString() : s.mid(sep + 1));
        return true;
    }
    // Here the index is a key, not a position, so there is no range check. A missing key reads as
    // empty text, and the first matching name wins.
    if (name == QLatin1String("values")) {
        const QString key = toText(index[0]);
        out = Value(QString());
        for (const QString& s : l) {
            const int sep = s.indexOf(m_nameValueSeparator);
            if (sep >= 0 && compare(s.left(sep), key) == 0) {
                out = Value(s.mid(sep + 1));
                break;
            }
        }
        return true;
    }
    return false;
}

// Writes go into the copy l and are stored with setLines. Objects[i] stores the unwrapped value
// after the bounds check.
bool StringListObject::setIndexed(const QString& name, const Args& index, const Value& value) {
    if (index.size() != 1)
        return false;
    QStringList l = lines();
    if (name.isEmpty() || name == QLatin1String("strings")) {
        at(toInt(index[0]), l) = toText(value);
        setLines(l);
        return true;
    }
    if (name == QLatin1String("objects")) {
        const qint64 k = toInt(index[0]);
        at(k, l);
        objects(l.size())[static_cast<size_t>(k)] = value.kind == VKind::Ref ? *value.ref : value;
        return true;
    }
    // An existing key keeps its stored name spelling and replaces only the text after the
    // separator. For example, Values['b'] := '2' turns [a=1, b=9] into [a=1, b=2]. A missing key
    // with non-empty text is added through add, so sorting applies; with empty text nothing
    // changes.
    if (name == QLatin1String("values")) {
        const QString key = toText(index[0]);
        const QString text = toText(value);
        for (int k = 0; k < l.size(); ++k) {
            const int sep = l[k].indexOf(m_nameValueSeparator);
            if (sep >= 0 && compare(l[k].left(sep), key) == 0) {
                if (text.isEmpty()) {
                    // An empty value removes the entry.
                    auto& objs = objects(l.size());
                    l.removeAt(k);
                    objs.erase(objs.begin() + k);
                } else {
                    l[k] = l[k].left(sep + 1) + text;
                }
                setLines(l);
                return true;
            }
        }
        if (!text.isEmpty())
            add(key + m_nameValueSeparator + text, Value::nil());
        return true;
    }
    return false;
}

namespace {

// ---------------------------------------------------------------- TList

class ListObject : public Object {
public:
    QString className() const override { return QStringLiteral("TList"); }
    // Only the lower-case spellings tlist and tobject match, so callers must pass cls in lower
    // case.
    bool inherits(const QString& cls) const override {
        return cls == QLatin1String("tlist") || cls == QLatin1String("tobject");
    }
    bool hasMember(const QString& name) override {
        static const QStringList m{"count",  "items",  "add",  "delete", "clear", "indexof",
                                   "insert", "remove", "free", "first",  "last"};
        return m.contains(name);
    }
    bool getProperty(const QString& name, Value& out) override {
        if (name == QLatin1String("count"))
            out = Value(static_cast<qint64>(m_items.size()));
        else
            return false;
        return true;
    }
    // Add appends the unwrapped value and returns its index. Insert accepts 0 up to the count.
    // IndexOf and Remove share the search, and Remove deletes only the first match but returns its
    // index or -1 the same way.
    bool callMethod(const QString& name, Args& args, Value& out) override {
        if (name == QLatin1String("add")) {
            needArgs(args, 1, QStringLiteral("Add"));
            m_items.push_back(plain(args[0]));
            out = Value(static_cast<qint64>(m_items.size() - 1));
        } else if (name == QLatin1String("insert")) {
            needArgs(args, 2, QStringLiteral("Insert"));
            const qint64 k = argInt(args, 0);
            if (k < 0 || k > static_cast<qint64>(m_items.size()))
                outOfRange(k);
            m_items.insert(m_items.begin() + k, plain(args[1]));
        } else if (name == QLatin1String("delete")) {
            needArgs(args, 1, QStringLiteral("Delete"));
            const qint64 k = argInt(args, 0);
            if (k < 0 || k >= static_cast<qint64>(m_items.size()))
                outOfRange(k);
            m_items.erase(m_items.begin() + k);
        } else if (name == QLatin1String("indexof") || name == QLatin1String("remove")) {
            needArgs(args, 1, name);
            const Value& x = plain(args[0]);
            qint64 found = -1;
            for (size_t k = 0; k < m_items.size(); ++k) {
                if (sameItem(m_items[k], x)) {
                    found = static_cast<qint64>(k);
                    break;
                }
            }
            if (name == QLatin1String("remove") && found >= 0)
                m_items.erase(m_items.begin() + found);
            out = Value(found);
        } else if (name == QLatin1String("first") || name == QLatin1String("last")) {
            // First and Last on an empty list raise EListError with index 0.
            if (m_items.empty())
                outOfRange(0);
            out = name == QLatin1String("first") ? m_items.front() : m_items.back();
        } else if (name == QLatin1String("clear") || name == QLatin1String("free")) {
            m_items.clear();
        } else {
            return false;
        }
        return true;
    }
    // Items[i], or the default List[i], requires exactly one index, and checked raises EListError
    // when it is out of range.
    bool getIndexed(const QString& name, const Args& index, Value& out) override {
        if (!(name.isEmpty() || name == QLatin1String("items")) || index.size() != 1)
            return false;
        out = m_items[checked(toInt(index[0]))];
        return true;
    }
    bool setIndexed(const QString& name, const Args& index, const Value& value) override {
        if (!(name.isEmpty() || name == QLatin1String("items")) || index.size() != 1)
            return false;
        m_items[checked(toInt(index[0]))] = plain(value);
        return true;
    }
    void free() override { m_items.clear(); }

private:
    // Items of the same kind and value (objects and arrays: the same one).
    static bool sameItem(const Value& e, const Value& x) {
        if (e.kind != x.kind)
            return false;
        switch (e.kind) {
        case VKind::Int:
            return e.i == x.i;
        case VKind::String:
            return e.str() == x.str();
        case VKind::Object:
        case VKind::Array:
            return e.p == x.p;
        default:
            return toText(e) == toText(x);
        }
    }
    // Raises EListError for an index outside 0..count-1 and returns it as size_t for direct use in
    // m_items.
    size_t checked(qint64 k) const {
        if (k < 0 || k >= static_cast<qint64>(m_items.size()))
            outOfRange(k);
        return static_cast<size_t>(k);
    }
    std::vector<Value> m_items;
};

// ---------------------------------------------------------------- streams

// Streams hold bytes; strings go in and out as Windows-1252.
class StreamObject : public Object {
public:
    // Besides TStream and TObject, a stream also matches its own class name in lower case, which
    // is why className is lowered before comparing.
    bool inherits(const QString& cls) const override {
        return cls == QLatin1String("tstream") || cls == QLatin1String("tobject") ||
               className().toLower() == cls;
    }
    bool hasMember(const QString& name) override {
        static const QStringList m{"size",         "position", "seek",      "readstring",
                                   "writestring",  "copyfrom", "free",      "savetofile",
                                   "loadfromfile", "clear",    "datastring"};
        return m.contains(name);
    }
    // DataString reads the whole content from offset 0 and decodes it from Windows-1252. Position
    // is not moved.
    bool getProperty(const QString& name, Value& out) override {
        if (name == QLatin1String("size"))
            out = Value(size());
        else if (name == QLatin1String("position"))
            out = Value(m_pos);
        else if (name == QLatin1String("datastring"))
            out = Value(ds::text::fromWindows1252(readAll()));
        else
            return false;
        return true;
    }
    bool setProperty(const QString& name, const Value& value) override {
        if (name != QLatin1String("position"))
            return false;
        // Position is clamped to 0..Size. For example, with size 10, Position := 15 gives 10 and
        // -3 gives 0; this also keeps writes from leaving a gap.
        m_pos = std::clamp<qint64>(toInt(value), 0, size());
        return true;
    }
    bool callMethod(const QString& name, Args& args, Value& out) override {
        if (name == QLatin1String("seek")) {
            needArgs(args, 2, QStringLiteral("Seek"));
            const qint64 origin = argInt(args, 1);
            // Origin 1 is relative to the current position, 2 to the end, and any other value to
            // the start. For example, at position 4 with size 10, Seek(-6, 1) clamps to 0 and
            // Seek(-3, 2) gives 7.
            const qint64 base = origin == 1 ? m_pos : (origin == 2 ? size() : 0);
            m_pos = std::clamp<qint64>(base + argInt(args, 0), 0, size());
            out = Value(m_pos);
        } else if (name == QLatin1String("writestring")) {
            needArgs(args, 1, QStringLiteral("WriteString"));
            const QByteArray b = ds::text::toWindows1252(argText(args, 0));
            // The position advances by the encoded byte count, not the character count, and that
            // byte count is the result.
            writeAt(m_pos, b);
            m_pos += b.size();
            out = Value(qint64(b.size()));
        } else if (name == QLatin1String("readstring")) {
            needArgs(args, 1, QStringLiteral("ReadString"));
            // Near the end, readAt returns fewer bytes than asked. The position advances only by
            // what was actually read.
            const QByteArray b = readAt(m_pos, argInt(args, 0));
            m_pos += b.size();
            out = Value(ds::text::fromWindows1252(b));
        } else if (name == QLatin1String("copyfrom")) {
            needArgs(args, 2, QStringLiteral("CopyFrom"));
            auto* src = dynamic_cast<StreamObject*>(plain(args[0]).obj());
            if (!src)
                throw ScriptError(QStringLiteral("CopyFrom braucht einen Stream"));
            qint64 count = argInt(args, 1);
            // A count of 0 means the whole source: its position is reset to 0 first. Both
            // positions then advance by the bytes actually read; for example, source size 8 at
            // position 5 with count 10 copies 3 bytes.
            if (count == 0) {
                src->m_pos = 0;
                count = src->size();
            }
            const QByteArray b = src->readAt(src->m_pos, count);
            src->m_pos += b.size();
            writeAt(m_pos, b);
            m_pos += b.size();
            out = Value(qint64(b.size()));
        } else if (name == QLatin1String("free")) {
            free();
        } else {
            return false;
        }
        return true;
    }

protected:
    // Subclasses supply storage through these three primitives, and the shared m_pos is kept by
    // the methods above.
    virtual qint64 size() const = 0;
    virtual QByteArray readAt(qint64 pos, qint64 count) = 0;
    virtual void writeAt(qint64 pos, const QByteArray& bytes) = 0;
    QByteArray readAll() { return readAt(0, size()); }
    qint64 m_pos = 0;
};

class MemoryStreamObject : public StreamObject {
public:
    QString className() const override { return QStringLiteral("TMemoryStream"); }
    // File errors in SaveToFile and LoadFromFile are thrown as a plain ScriptError, not as
    // EInOutError. LoadFromFile replaces the data and rewinds the position.
    bool callMethod(const QString& name, Args& args, Value& out) override {
        if (name == QLatin1String("savetofile")) {
            needArgs(args, 1, QStringLiteral("SaveToFile"));
            try {
                ds::text::writeBytes(argText(args, 0), m_data);
            } catch (const ds::text::FileError& e) {
                throw ScriptError(QString::fromUtf8(e.what()));
            }
            return true;
        }
        if (name == QLatin1String("loadfromfile")) {
            needArgs(args, 1, QStringLiteral("LoadFromFile"));
            QFile f(argText(args, 0));
            if (!f.open(QIODevice::ReadOnly))
                throw ScriptError(
                    QStringLiteral("Datei \"%1\" kann nicht geöffnet werden").arg(f.fileName()));
            m_data = f.readAll();
            m_pos = 0;
            return true;
        }
        if (name == QLatin1String("clear")) {
            m_data.clear();
            m_pos = 0;
            return true;
        }
        return StreamObject::callMethod(name, args, out);
    }
    void free() override {
        m_data.clear();
        m_pos = 0;
    }

protected:
    qint64 size() const override { return m_data.size(); }
    // mid clips at the end of the data, so a read past the end returns only the remaining bytes.
    QByteArray readAt(qint64 pos, qint64 count) override { return m_data.mid(pos, count); }
    // Grows the buffer when the write runs past its end, then overwrites in place. For example,
    // with 4 bytes and a write of 5 bytes at position 2, the size becomes 7 and bytes 2..6 are
    // replaced.
    void writeAt(qint64 pos, const QByteArray& bytes) override {
        if (pos + bytes.size() > m_data.size())
            m_data.resize(pos + bytes.size());
        std::copy(bytes.begin(), bytes.end(), m_data.begin() + pos);
    }

private:
    QByteArray m_data;
};

class FileStreamObject : public StreamObject {
public:
    // If every bit of 0xFF00 is set in mode, the file opens read-write and truncated. Otherwise
    // the low two bits decide: 1 is write-only, 2 is read-write, and 0 or 3 is read-only. A failed
    // open raises EFCreateError when truncating and EFOpenError otherwise, with Qt's error text.
    FileStreamObject(const QString& path, qint64 mode) : m_file(path) {
        QIODevice::OpenMode m = QIODevice::ReadOnly;
        if (mode == 0xFF00 || (mode & 0xFF00) == 0xFF00)
            m = QIODevice::ReadWrite | QIODevice::Truncate;
        else if ((mode & 3) == 1)
            m = QIODevice::WriteOnly;
        else if ((mode & 3) == 2)
            m = QIODevice::ReadWrite;
        if (!m_file.open(m))
            raiseError((m & QIODevice::Truncate) ? "EFCreateError" : "EFOpenError",
                       QStringLiteral("Datei \"%1\" kann nicht %2 werden: %3")
                           .arg(path,
                                (m & QIODevice::Truncate) ? QStringLiteral("erstellt")
                                                          : QStringLiteral("geöffnet"),
                                m_file.errorString()));
    }
    QString className() const override { return QStringLiteral("TFileStream"); }
    // Closing the file makes later reads and writes throw through open().
    void free() override { m_file.close(); }

protected:
    qint64 size() const override { return m_file.size(); }
    // The position is applied with seek before each read, and read returns at most count bytes,
    // fewer at end of file.
    QByteArray readAt(qint64 pos, qint64 count) override {
        open();
        m_file.seek(pos);
        return m_file.read(count);
    }
    void writeAt(qint64 pos, const QByteArray& bytes) override {
        open();
        m_file.seek(pos);
        // A short write throws a ScriptError with the file name and Qt's error text.
        if (m_file.write(bytes) != bytes.size())
            throw ScriptError(QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2")
                                  .arg(m_file.fileName(), m_file.errorString()));
    }

private:
    // Only checks that the file is still open; it never reopens it.
    void open() {
        if (!m_file.isOpen())
            throw ScriptError(QStringLiteral("Der Stream ist geschlossen"));
    }
    QFile m_file;
};

} // namespace

namespace {

// TObject.Create: an object with nothing but its class name (a marker, or kept in a list).
class PlainObject : public Object {
public:
    QString className() const override { return QStringLiteral("TObject"); }
    // Only Free is accepted, as a no-op.
    bool callMethod(const QString& name, Args&, Value&) override {
        return name == QLatin1String("free");
    }
};

} // namespace

// Registers factories under lower-case class names. Only TFileStream requires arguments, exactly a
// path and a mode. Each exception class captures its name as written in the table, so ClassName
// keeps its case, and takes its message from an optional first argument, defaulting to empty text.
void registerLibraryClasses(QHash<QString, ClassFactory>& classes) {
    classes.insert(QStringLiteral("tobject"),
                   [](Runtime&, Args&) -> Object* { return new PlainObject; });
    classes.insert(QStringLiteral("tstringlist"),
                   [](Runtime&, Args&) -> Object* { return new StringListObject; });
    classes.insert(QStringLiteral("tlist"),
                   [](Runtime&, Args&) -> Object* { return new ListObject; });
    classes.insert(QStringLiteral("tmemorystream"),
                   [](Runtime&, Args&) -> Object* { return new MemoryStreamObject; });
    classes.insert(QStringLiteral("tfilestream"), [](Runtime&, Args& a) -> Object* {
        needArgs(a, 2, QStringLiteral("TFileStream.Create"));
        return new FileStreamObject(argText(a, 0), argInt(a, 1));
    });
    for (int k = 0; k < kExceptionClassCount; ++k) {
        const QString cls = QString::fromLatin1(kExceptionClasses[k].name);
        classes.insert(cls.toLower(), [cls](Runtime&, Args& a) -> Object* {
            return new ExceptionObject(cls, a.empty() ? QString() : toText(a[0]));
        });
    }
}

// Produces the same text as toText for every value.
QString displayText(const Value& v) {
    return toText(v);
}

} // namespace ds::pascal
