// The standard library: routines and predefined constants.

#include "base/datetimetext.h"
#include "pascal/library.h"
#include "pascal/runtime.h"
#include "text/delphiformat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QThread>
#include <cmath>
#include <cstdio>

namespace ds::pascal {

Runtime::Runtime() {
    globalFrame.level = 0;
}

void Runtime::show(const QString& text) const {
    if (output) {
        output(text);
        return;
    }
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Runtime::showDialog(const QString& text, int type, int buttons) const {
    if (dialog)
        return dialog(text, type, buttons);
    show(text);
    // Without a host dialog the first offered button answers.
    static const int order[][2] = {{2, 1}, {0, 6}, {3, 2}, {1, 7}, {4, 3}, {5, 4}, {6, 5}};
    for (const auto& [button, result] : order)
        if (buttons & (1 << button))
            return result;
    return 1;
}

namespace {

using V = Value;

const Value& arg(Value* a, int k) {
    return a[k].kind == VKind::Ref ? *a[k].ref : a[k];
}

QString str(Value* a, int k) {
    const Value& v = arg(a, k);
    if (v.kind == VKind::String)
        return v.str();
    if (v.kind == VKind::Empty || v.kind == VKind::Null)
        return {};
    throw ScriptError(QStringLiteral("Incompatible types: %1 is not String").arg(typeName(v)));
}

qint64 integer(Value* a, int k) {
    return toInt(arg(a, k));
}

Value& target(Value* a, int k) {
    return *a[k].ref;
}

[[noreturn]] void convertError(const QString& text, const char* type) {
    raiseError("EConvertError",
               QStringLiteral("'%1' is not a valid %2 value").arg(text, QString::fromLatin1(type)));
}

// A set argument: a bit mask, or the array a set constructor gives.
qint64 setMask(const Value& v) {
    if (ArrayData* arr = v.arr()) {
        qint64 m = 0;
        for (const Value& e : arr->items) {
            const qint64 k = toInt(e);
            if (k >= 0 && k < 64)
                m |= qint64(1) << k;
        }
        return m;
    }
    return toInt(v);
}

void fnIntToStr(Runtime&, V* a, int, V& r) {
    r = V(QString::number(integer(a, 0)));
}
void fnStrToInt(Runtime&, V* a, int, V& r) {
    const QString s = str(a, 0).trimmed();
    bool ok = false;
    qint64 v = s.startsWith(QLatin1Char('$')) ? s.mid(1).toLongLong(&ok, 16) : s.toLongLong(&ok);
    if (!ok)
        convertError(str(a, 0), "integer");
    r = V(v);
}
void fnStrToIntDef(Runtime&, V* a, int, V& r) {
    bool ok = false;
    const qint64 v = str(a, 0).trimmed().toLongLong(&ok);
    r = V(ok ? v : integer(a, 1));
}
void fnFloatToStr(Runtime&, V* a, int, V& r) {
    r = V(floatText(toDouble(arg(a, 0))));
}
void fnStrToFloat(Runtime&, V* a, int, V& r) {
    // The decimal comma of the program's texts, or a point.
    QString s = str(a, 0).trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        convertError(str(a, 0), "floating point");
    r = V(d);
}
// Copy(A, Index, Count) of an array: a new dynamic array of Count elements from position
// Index (counted from 0).
void copyArray(ArrayData* src, V* a, int n, V& r) {
    const qint64 size = static_cast<qint64>(src->items.size());
    const qint64 from = std::clamp<qint64>(n > 1 ? integer(a, 1) : 0, 0, size);
    const qint64 count = std::clamp<qint64>(n > 2 ? integer(a, 2) : size, 0, size - from);
    auto* c = new ArrayData;
    c->elemType = src->elemType;
    c->items.assign(src->items.begin() + from, src->items.begin() + from + count);
    for (Value& e : c->items)
        if (ArrayData* inner = e.arr(); inner && inner->isStatic)
            e = Value(inner->clone());
    r = V(c);
}
void fnCopy(Runtime&, V* a, int n, V& r) {
    if (ArrayData* src = arg(a, 0).arr()) {
        copyArray(src, a, n, r);
        return;
    }
    const QString s = str(a, 0);
    qint64 from = integer(a, 1);
    qint64 count = n > 2 ? integer(a, 2) : s.size();
    if (from < 1)
        from = 1;
    if (from > s.size() || count <= 0) {
        r = V(QString());
        return;
    }
    r = V(s.mid(static_cast<int>(from - 1), static_cast<int>(std::min<qint64>(count, s.size()))));
}
// Pos(Sub, S[, Offset]): the first place of Sub in S from Offset on; 0 for an empty Sub.
void fnPos(Runtime&, V* a, int n, V& r) {
    const QString sub = str(a, 0);
    const QString s = str(a, 1);
    const qint64 offset = n > 2 ? integer(a, 2) : 1;
    if (sub.isEmpty() || offset < 1 || offset > s.size()) {
        r = V(qint64(0));
        return;
    }
    r = V(qint64(s.indexOf(sub, static_cast<int>(offset - 1)) + 1));
}
void fnLength(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    if (ArrayData* arr = v.arr())
        r = V(static_cast<qint64>(arr->items.size()));
    else
        r = V(qint64(str(a, 0).size()));
}
void fnDelete(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    Value& t = target(a, 0);
    if (t.kind != VKind::String)
        throw ScriptError(QStringLiteral("Delete needs a string variable"));
    const qint64 from = integer(a, 1), count = integer(a, 2);
    if (from >= 1 && from <= t.str().size() && count > 0)
        t.str().remove(static_cast<int>(from - 1),
                       static_cast<int>(std::min<qint64>(count, t.str().size())));
}
void fnInsert(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    Value& t = target(a, 1);
    if (t.kind != VKind::String)
        throw ScriptError(QStringLiteral("Insert needs a string variable"));
    qint64 at = integer(a, 2);
    at = std::clamp<qint64>(at, 1, t.str().size() + 1);
    t.str().insert(static_cast<int>(at - 1), str(a, 0));
}
void fnUpperCase(Runtime&, V* a, int, V& r) {
    r = V(str(a, 0).toUpper());
}
void fnLowerCase(Runtime&, V* a, int, V& r) {
    r = V(str(a, 0).toLower());
}
void fnTrim(Runtime&, V* a, int, V& r) {
    r = V(str(a, 0).trimmed());
}
void fnTrimLeft(Runtime&, V* a, int, V& r) {
    QString s = str(a, 0);
    int k = 0;
    while (k < s.size() && s.at(k).isSpace())
        ++k;
    r = V(s.mid(k));
}
void fnTrimRight(Runtime&, V* a, int, V& r) {
    QString s = str(a, 0);
    int k = s.size();
    while (k > 0 && s.at(k - 1).isSpace())
        --k;
    r = V(s.left(k));
}
void fnFormat(Runtime&, V* a, int, V& r) {
    r = V(formatText(str(a, 0), arg(a, 1)));
}

void fnChr(Runtime&, V* a, int, V& r) {
    const qint64 c = integer(a, 0);
    if (c < 0 || c > 0xFFFF)
        throw ScriptError(QStringLiteral("Character code out of range (%1)").arg(c));
    r = V(QString(QChar(static_cast<char16_t>(c))));
}
void fnOrd(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    if (v.kind == VKind::String && v.str().size() == 1)
        r = V(qint64(v.str().at(0).unicode()));
    else if (v.kind == VKind::Bool)
        r = V(qint64(v.b ? 1 : 0));
    else
        r = V(toInt(v));
}
// Routines the compiler turns into nodes of their own (Inc, Dec, SetLength).
void fnCompiledApart(Runtime&, V*, int, V&) {}
void fnNow(Runtime&, V*, int, V& r) {
    r = V::date(dateTimeToDouble(QDateTime::currentDateTime()));
}
void fnDate(Runtime&, V*, int, V& r) {
    r = V::date(std::floor(dateTimeToDouble(QDateTime::currentDateTime())));
}
void fnTime(Runtime&, V*, int, V& r) {
    const double d = dateTimeToDouble(QDateTime::currentDateTime());
    r = V::date(d - std::floor(d));
}

// Delphi date/time format letters to Qt's.
QString formatDateTime(const QString& fmt, double value) {
    const QDateTime dt = doubleToDateTime(value);
    QString out;
    const QLocale l;
    int k = 0;
    const int n = fmt.size();
    auto run = [&](QChar c) {
        int m = 0;
        while (k + m < n && fmt.at(k + m).toLower() == c.toLower())
            ++m;
        return m;
    };
    while (k < n) {
        const QChar c = fmt.at(k);
        const QChar lc = c.toLower();
        if (c == '\'' || c == '"') {
            const int close = fmt.indexOf(c, k + 1);
            const int end = close < 0 ? n : close;
            out += fmt.mid(k + 1, end - k - 1);
            k = end + 1;
            continue;
        }
        int m = run(c);
        if (lc == 'd') {
            if (m == 1)
                out += QString::number(dt.date().day());
            else if (m == 2)
                out += QString::number(dt.date().day()).rightJustified(2, '0');
            else if (m == 3)
                out += l.dayName(dt.date().dayOfWeek(), QLocale::ShortFormat);
            else if (m == 4)
                out += l.dayName(dt.date().dayOfWeek(), QLocale::LongFormat);
            else if (m == 5)
                out += l.toString(dt.date(), QLocale::ShortFormat);
            else
                out += l.toString(dt.date(), QLocale::LongFormat);
        } else if (lc == 'm') {
            // "m" after "h" means minutes.
            const QString before = out.trimmed();
            bool minutes = false;
            for (int j = k - 1; j >= 0; --j) {
                const QChar p = fmt.at(j).toLower();
                if (p == 'h') {
                    minutes = true;
                    break;
                }
                if (p.isLetter())
                    break;
            }
            Q_UNUSED(before);
            if (minutes) {
                out += m >= 2 ? QString::number(dt.time().minute()).rightJustified(2, '0')
                              : QString::number(dt.time().minute());
                m = std::min(m, 2);
            } else if (m == 1)
                out += QString::number(dt.date().month());
            else if (m == 2)
                out += QString::number(dt.date().month()).rightJustified(2, '0');
            else if (m == 3)
                out += l.monthName(dt.date().month(), QLocale::ShortFormat);
            else
                out += l.monthName(dt.date().month(), QLocale::LongFormat);
        } else if (lc == 'y') {
            out += m <= 2 ? QString::number(dt.date().year() % 100).rightJustified(2, '0')
                          : QString::number(dt.date().year());
        } else if (lc == 'h') {
            m = std::min(m, 2);
            out += m == 2 ? QString::number(dt.time().hour()).rightJustified(2, '0')
                          : QString::number(dt.time().hour());
        } else if (lc == 'n') {
            m = std::min(m, 2);
            out += m == 2 ? QString::number(dt.time().minute()).rightJustified(2, '0')
                          : QString::number(dt.time().minute());
        } else if (lc == 's') {
            m = std::min(m, 2);
            out += m == 2 ? QString::number(dt.time().second()).rightJustified(2, '0')
                          : QString::number(dt.time().second());
        } else if (lc == 'z') {
            out += m >= 3 ? QString::number(dt.time().msec()).rightJustified(3, '0')
                          : QString::number(dt.time().msec());
        } else if (lc == 'c' && m == 1) {
            out += l.toString(dt, QLocale::ShortFormat);
        } else if (c == '/') {
            out += l.dateFormat(QLocale::ShortFormat).contains('.') ? QStringLiteral(".")
                                                                    : QStringLiteral("/");
            m = 1;
        } else if (c == ':') {
            out += QLatin1Char(':');
            m = 1;
        } else {
            out += fmt.mid(k, m);
        }
        k += m;
    }
    return out;
}

void fnFormatDateTime(Runtime&, V* a, int, V& r) {
    r = V(formatDateTime(str(a, 0), toDouble(arg(a, 1))));
}
void fnDateToStr(Runtime&, V* a, int, V& r) {
    r = V(ds::ShortDateText(doubleToDateTime(toDouble(arg(a, 0))).date()));
}
void fnTimeToStr(Runtime&, V* a, int, V& r) {
    r = V(ds::LongTimeText(doubleToDateTime(toDouble(arg(a, 0))).time()));
}
void fnDateTimeToStr(Runtime&, V* a, int, V& r) {
    r = V(ds::DateTimeText(doubleToDateTime(toDouble(arg(a, 0)))));
}
void fnEncodeDate(Runtime&, V* a, int, V& r) {
    const QDate d(static_cast<int>(integer(a, 0)), static_cast<int>(integer(a, 1)),
                  static_cast<int>(integer(a, 2)));
    if (!d.isValid())
        throw ScriptError(QStringLiteral("Invalid date"));
    r = V::date(dateTimeToDouble(QDateTime(d, QTime(0, 0))));
}
void fnShowMessage(Runtime& rt, V* a, int, V&) {
    rt.show(toText(arg(a, 0)));
}
void fnWriteLn(Runtime& rt, V* a, int n, V&) {
    QString line;
    for (int k = 0; k < n; ++k)
        line += toText(arg(a, k));
    if (rt.writeOutput)
        rt.writeOutput(line);
    else
        rt.show(line);
}
void fnMessageDlg(Runtime& rt, V* a, int, V& r) {
    r = V(qint64(rt.showDialog(toText(arg(a, 0)), static_cast<int>(integer(a, 1)),
                               static_cast<int>(setMask(arg(a, 2))))));
}
void fnFileExists(Runtime&, V* a, int, V& r) {
    r = V(QFileInfo(str(a, 0)).isFile());
}
void fnDirectoryExists(Runtime&, V* a, int, V& r) {
    r = V(QFileInfo(str(a, 0)).isDir());
}
void fnDeleteFile(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    r = V(QFileInfo(p).isFile() && QFile::remove(p));
}
void fnSleep(Runtime& rt, V* a, int, V&) {
    qint64 ms = integer(a, 0);
    // Sleep in slices so that a stop request ends the wait soon.
    while (ms > 0) {
        const qint64 slice = std::min<qint64>(ms, 50);
        QThread::msleep(static_cast<unsigned long>(slice));
        ms -= slice;
        rt.checkStop();
    }
}
void fnHigh(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    if (ArrayData* arr = v.arr())
        r = V(arr->low + static_cast<qint64>(arr->items.size()) - 1);
    else
        r = V(qint64(str(a, 0).size()));
}
void fnLow(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    r = V(v.arr() ? v.arr()->low : qint64(1));
}
void fnAssigned(Runtime&, V* a, int, V& r) {
    r = V(arg(a, 0).obj() != nullptr);
}
void fnAbs(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    r = v.kind == VKind::Int ? V(v.i < 0 ? -v.i : v.i) : V(std::fabs(toDouble(v)));
}
// A whole floating point number as an integer; out of the integer range is an error.
qint64 wholeToInt(double d) {
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        raiseError("EInvalidOp", QStringLiteral("Invalid floating point operation"));
    return static_cast<qint64>(d);
}
void fnRound(Runtime&, V* a, int, V& r) {
    // Banker's rounding, as Pascal rounds.
    r = V(wholeToInt(std::nearbyint(toDouble(arg(a, 0)))));
}
void fnTrunc(Runtime&, V* a, int, V& r) {
    r = V(wholeToInt(std::trunc(toDouble(arg(a, 0)))));
}
void fnInt(Runtime&, V* a, int, V& r) {
    r = V(std::trunc(toDouble(arg(a, 0))));
}
void fnFrac(Runtime&, V* a, int, V& r) {
    const double d = toDouble(arg(a, 0));
    r = V(d - std::trunc(d));
}
void fnSqrt(Runtime&, V* a, int, V& r) {
    r = V(std::sqrt(toDouble(arg(a, 0))));
}
void fnPi(Runtime&, V*, int, V& r) {
    r = V(M_PI);
}
void fnOdd(Runtime&, V* a, int, V& r) {
    r = V((integer(a, 0) & 1) != 0);
}
void fnRandom(Runtime&, V* a, int n, V& r) {
    static quint64 state = 88172645463325252ull;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    if (n > 0) {
        const qint64 range = integer(a, 0);
        r = V(range > 0 ? static_cast<qint64>(state % static_cast<quint64>(range)) : qint64(0));
    } else {
        r = V(static_cast<double>(state >> 11) / 9007199254740992.0);
    }
}
void fnStringOfChar(Runtime&, V* a, int, V& r) {
    const QString c = str(a, 0);
    const qint64 n = integer(a, 1);
    r = V(n > 0 && !c.isEmpty() ? QString(static_cast<int>(n), c.at(0)) : QString());
}
void fnStringReplace(Runtime&, V* a, int n, V& r) {
    QString s = str(a, 0);
    const int flags = n > 3 ? static_cast<int>(setMask(arg(a, 3))) : 0;
    const Qt::CaseSensitivity cs = (flags & 2) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags & 1) {
        s.replace(str(a, 1), str(a, 2), cs);
    } else {
        const int at = s.indexOf(str(a, 1), 0, cs);
        if (at >= 0)
            s.replace(at, str(a, 1).size(), str(a, 2));
    }
    r = V(s);
}
void fnCompareText(Runtime&, V* a, int, V& r) {
    r = V(qint64(QString::compare(str(a, 0), str(a, 1), Qt::CaseInsensitive)));
}
void fnSameText(Runtime&, V* a, int, V& r) {
    r = V(QString::compare(str(a, 0), str(a, 1), Qt::CaseInsensitive) == 0);
}
void fnQuotedStr(Runtime&, V* a, int, V& r) {
    QString s = str(a, 0);
    r = V(QLatin1Char('\'') + s.replace(QLatin1String("'"), QLatin1String("''")) +
          QLatin1Char('\''));
}
void fnVarToStr(Runtime&, V* a, int, V& r) {
    r = V(toText(arg(a, 0)));
}
void fnBoolToStr(Runtime&, V* a, int n, V& r) {
    const bool b = toBool(arg(a, 0));
    const bool useText = n > 1 && toBool(arg(a, 1));
    r = V(useText ? (b ? QStringLiteral("True") : QStringLiteral("False"))
                  : (b ? QStringLiteral("-1") : QStringLiteral("0")));
}
void fnVarIsNull(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    r = V(v.kind == VKind::Null || v.kind == VKind::Empty);
}
void fnExtractFileName(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    const int k = std::max({p.lastIndexOf('\\'), p.lastIndexOf('/'), p.lastIndexOf(':')});
    r = V(p.mid(k + 1));
}
void fnExtractFilePath(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    const int k = std::max({p.lastIndexOf('\\'), p.lastIndexOf('/'), p.lastIndexOf(':')});
    r = V(p.left(k + 1));
}
void fnExtractFileExt(Runtime&, V* a, int, V& r) {
    const QString name = QFileInfo(str(a, 0)).fileName();
    const int k = name.lastIndexOf('.');
    r = V(k < 0 ? QString() : name.mid(k));
}
void fnForceDirectories(Runtime&, V* a, int, V& r) {
    r = V(QDir().mkpath(str(a, 0)));
}
void fnUnassigned(Runtime&, V*, int, V& r) {
    r = V();
}

const Builtin kBuiltins[] = {
    {"IntToStr", 1, 1, 0, SType::String, fnIntToStr},
    {"StrToInt", 1, 1, 0, SType::Int, fnStrToInt},
    {"StrToIntDef", 2, 2, 0, SType::Int, fnStrToIntDef},
    {"FloatToStr", 1, 1, 0, SType::String, fnFloatToStr},
    {"StrToFloat", 1, 1, 0, SType::Double, fnStrToFloat},
    {"Copy", 2, 3, 0, SType::String, fnCopy},
    {"Pos", 2, 3, 0, SType::Int, fnPos},
    {"PosEx", 2, 3, 0, SType::Int, fnPos},
    {"Length", 1, 1, 0, SType::Int, fnLength},
    {"Delete", 3, 3, 1, SType::Void, fnDelete},
    {"Insert", 3, 3, 2, SType::Void, fnInsert},
    {"UpperCase", 1, 1, 0, SType::String, fnUpperCase},
    {"LowerCase", 1, 1, 0, SType::String, fnLowerCase},
    {"AnsiUpperCase", 1, 1, 0, SType::String, fnUpperCase},
    {"AnsiLowerCase", 1, 1, 0, SType::String, fnLowerCase},
    {"Trim", 1, 1, 0, SType::String, fnTrim},
    {"TrimLeft", 1, 1, 0, SType::String, fnTrimLeft},
    {"TrimRight", 1, 1, 0, SType::String, fnTrimRight},
    {"Format", 2, 2, 0, SType::String, fnFormat},
    {"Chr", 1, 1, 0, SType::String, fnChr},
    {"Ord", 1, 1, 0, SType::Int, fnOrd},
    {"Inc", 1, 2, 1, SType::Void, fnCompiledApart},
    {"Dec", 1, 2, 1, SType::Void, fnCompiledApart},
    {"Now", 0, 0, 0, SType::Date, fnNow},
    {"Date", 0, 0, 0, SType::Date, fnDate},
    {"Time", 0, 0, 0, SType::Date, fnTime},
    {"FormatDateTime", 2, 2, 0, SType::String, fnFormatDateTime},
    {"DateToStr", 1, 1, 0, SType::String, fnDateToStr},
    {"TimeToStr", 1, 1, 0, SType::String, fnTimeToStr},
    {"DateTimeToStr", 1, 1, 0, SType::String, fnDateTimeToStr},
    {"EncodeDate", 3, 3, 0, SType::Date, fnEncodeDate},
    {"ShowMessage", 1, 1, 0, SType::Void, fnShowMessage},
    {"WriteLn", 0, 16, 0, SType::Void, fnWriteLn},
    {"Print", 0, 16, 0, SType::Void, fnWriteLn},
    {"MessageDlg", 4, 4, 0, SType::Int, fnMessageDlg},
    {"FileExists", 1, 1, 0, SType::Bool, fnFileExists},
    {"DirectoryExists", 1, 1, 0, SType::Bool, fnDirectoryExists},
    {"DeleteFile", 1, 1, 0, SType::Bool, fnDeleteFile},
    {"ForceDirectories", 1, 1, 0, SType::Bool, fnForceDirectories},
    {"ExtractFileName", 1, 1, 0, SType::String, fnExtractFileName},
    {"ExtractFilePath", 1, 1, 0, SType::String, fnExtractFilePath},
    {"ExtractFileExt", 1, 1, 0, SType::String, fnExtractFileExt},
    {"Sleep", 1, 1, 0, SType::Void, fnSleep},
    {"SetLength", 2, 2, 1, SType::Void, fnCompiledApart},
    {"High", 1, 1, 0, SType::Int, fnHigh},
    {"Low", 1, 1, 0, SType::Int, fnLow},
    {"Assigned", 1, 1, 0, SType::Bool, fnAssigned},
    {"Abs", 1, 1, 0, SType::Variant, fnAbs},
    {"Round", 1, 1, 0, SType::Int, fnRound},
    {"Trunc", 1, 1, 0, SType::Int, fnTrunc},
    {"Int", 1, 1, 0, SType::Double, fnInt},
    {"Frac", 1, 1, 0, SType::Double, fnFrac},
    {"Sqrt", 1, 1, 0, SType::Double, fnSqrt},
    {"Pi", 0, 0, 0, SType::Double, fnPi},
    {"Odd", 1, 1, 0, SType::Bool, fnOdd},
    {"Random", 0, 1, 0, SType::Variant, fnRandom},
    {"StringOfChar", 2, 2, 0, SType::String, fnStringOfChar},
    {"StringReplace", 3, 4, 0, SType::String, fnStringReplace},
    {"CompareText", 2, 2, 0, SType::Int, fnCompareText},
    {"SameText", 2, 2, 0, SType::Bool, fnSameText},
    {"QuotedStr", 1, 1, 0, SType::String, fnQuotedStr},
    {"VarToStr", 1, 1, 0, SType::String, fnVarToStr},
    {"BoolToStr", 1, 2, 0, SType::String, fnBoolToStr},
    {"VarIsNull", 1, 1, 0, SType::Bool, fnVarIsNull},
    {"Unassigned", 0, 0, 0, SType::Variant, fnUnassigned},
};

} // namespace

QString formatText(const QString& format, const Value& args0) {
    const Value& args = args0.kind == VKind::Ref ? *args0.ref : args0;
    QVariantList list;
    if (ArrayData* arr = args.arr()) {
        for (const Value& e : arr->items)
            list << toVariant(e.kind == VKind::Ref ? *e.ref : e);
    } else {
        list << toVariant(args);
    }
    // Numbers become text by the program's German rule, whatever the system's locale.
    struct LocaleScope {
        QLocale saved;
        LocaleScope() { QLocale::setDefault(scriptLocale()); }
        ~LocaleScope() { QLocale::setDefault(saved); }
    } scope;
    try {
        return ds::text::delphiFormat(format, list);
    } catch (const ds::text::FormatError& e) {
        raiseError("EConvertError", QString::fromUtf8(e.what()));
    }
}

const Builtin* findBuiltin(const QString& lowerName) {
    static const QHash<QString, const Builtin*> table = [] {
        QHash<QString, const Builtin*> t;
        for (const Builtin& b : kBuiltins)
            t.insert(QString::fromLatin1(b.name).toLower(), &b);
        return t;
    }();
    return table.value(lowerName, nullptr);
}

bool findBuiltinConstant(const QString& lowerName, Value& out) {
    static const QHash<QString, Value> table = [] {
        QHash<QString, Value> t;
        t.insert("true", Value(true));
        t.insert("false", Value(false));
        t.insert("null", Value::null());
        t.insert("maxint", Value(qint64(2147483647)));
        // Dialog types, buttons (bit numbers of the button set) and results.
        const char* types[] = {"mtwarning", "mterror", "mtinformation", "mtconfirmation",
                               "mtcustom"};
        for (int k = 0; k < 5; ++k)
            t.insert(QString::fromLatin1(types[k]), Value(qint64(k)));
        const char* buttons[] = {"mbyes",     "mbno",       "mbok",     "mbcancel",
                                 "mbabort",   "mbretry",    "mbignore", "mball",
                                 "mbnotoall", "mbyestoall", "mbhelp",   "mbclose"};
        for (int k = 0; k < 12; ++k)
            t.insert(QString::fromLatin1(buttons[k]), Value(qint64(k)));
        t.insert("mbokcancel", Value(qint64((1 << 2) | (1 << 3))));
        t.insert("mbyesnocancel", Value(qint64((1 << 0) | (1 << 1) | (1 << 3))));
        t.insert("mbabortretryignore", Value(qint64((1 << 4) | (1 << 5) | (1 << 6))));
        const char* results[] = {"mrnone",  "mrok",      "mrcancel",   "mrabort",
                                 "mrretry", "mrignore",  "mryes",      "mrno",
                                 "mrall",   "mrnotoall", "mryestoall", "mrclose"};
        for (int k = 0; k < 12; ++k)
            t.insert(QString::fromLatin1(results[k]), Value(qint64(k)));
        t.insert("rfreplaceall", Value(qint64(0))); // bit numbers of the flag set
        t.insert("rfignorecase", Value(qint64(1)));
        t.insert("dupignore", Value(qint64(0)));
        t.insert("dupaccept", Value(qint64(1)));
        t.insert("duperror", Value(qint64(2)));
        t.insert("fmcreate", Value(qint64(0xFF00)));
        t.insert("fmopenread", Value(qint64(0)));
        t.insert("fmopenwrite", Value(qint64(1)));
        t.insert("fmopenreadwrite", Value(qint64(2)));
        t.insert("sofrombeginning", Value(qint64(0)));
        t.insert("sofromcurrent", Value(qint64(1)));
        t.insert("sofromend", Value(qint64(2)));
        return t;
    }();
    auto it = table.constFind(lowerName);
    if (it == table.constEnd())
        return false;
    out = it.value();
    return true;
}

} // namespace ds::pascal
