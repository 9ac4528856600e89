// The standard library: routines and predefined constants.

#include "platform/pascal/ast.h"
#include "platform/pascal/datetime.h"
#include "platform/pascal/library.h"
#include "platform/pascal/runtime.h"
#include "platform/text/delphiformat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace ds::pascal {

// The main program's frame sits at level 0, one below the routines of the program, which start at
// level 1 (see Routine::level).
Runtime::Runtime() {
    globalFrame.level = 0;
}

// Messages go to the host's output callback when one is bound; otherwise each message becomes one
// line on standard output.
void Runtime::show(const QString& text) const {
    if (output) {
        output(text);
        return;
    }
    // Text is written in the local 8-bit encoding and flushed at once, so each message shows up
    // before the script goes on.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A bound host dialog decides the answer; otherwise the text is only printed and a button is
// picked without asking anyone.
int Runtime::showDialog(const QString& text, int type, int buttons) const {
    if (dialog)
        return dialog(text, type, buttons);
    show(text);
    // Without a host dialog the first offered button answers.
    static const int order[][2] = {{2, 1}, {0, 6}, {3, 2}, {1, 7}, {4, 3}, {5, 4}, {6, 5}};
    // Each pair is a bit of the button set and the result it yields, tried in this order: OK, Yes,
    // Cancel, No, Abort, Retry, Ignore. Example: mbYesNoCancel has bits 0, 1 and 3; bit 2 is not
    // set, bit 0 is, so the answer is 6 (mrYes).
    for (const auto& [button, result] : order)
        if (buttons & (1 << button))
            return result;
    // No known button offered (for example an empty set): the answer is 1 (mrOk).
    return 1;
}

namespace {

using V = Value;

// Arguments for var parameters arrive as VKind::Ref; reading through the reference lets each
// routine treat them like values.
const Value& arg(Value* a, int k) {
    return a[k].kind == VKind::Ref ? *a[k].ref : a[k];
}

// Empty and Null count as the empty string; any other non-string kind raises "Inkompatible Typen"
// with the value's type name.
QString str(Value* a, int k) {
    const Value& v = arg(a, k);
    if (v.kind == VKind::String)
        return v.str();
    if (v.kind == VKind::Empty || v.kind == VKind::Null)
        return {};
    throw ScriptError(QStringLiteral("Inkompatible Typen: %1 ist kein String").arg(typeName(v)));
}

qint64 integer(Value* a, int k) {
    return toInt(arg(a, k));
}

// Writes through the reference of a var argument. Every caller in this file uses it only on an
// argument whose bit is set in that routine's varMask in kBuiltins.
Value& target(Value* a, int k) {
    return *a[k].ref;
}

[[noreturn]] void convertError(const QString& text, const char* type) {
    raiseError("EConvertError",
               QStringLiteral("'%1' ist kein gültiger %2").arg(text, QString::fromLatin1(type)));
}

// A set argument: a bit mask, or the array a set constructor gives.
qint64 setMask(const Value& v) {
    // Array elements outside 0..63 are skipped, since they have no bit in the 64-bit mask.
    // Example: [0, 3] gives 1 | 8 = 9.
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
// Leading and trailing blanks are ignored; a leading '$' reads the rest as hexadecimal. Example:
// '$1F' gives 31 and 'x' raises EConvertError.
void fnStrToInt(Runtime&, V* a, int, V& r) {
    const QString s = str(a, 0).trimmed();
    bool ok = false;
    qint64 v = s.startsWith(QLatin1Char('$')) ? s.mid(1).toLongLong(&ok, 16) : s.toLongLong(&ok);
    if (!ok)
        convertError(str(a, 0), "Integerwert");
    r = V(v);
}
// Text that toLongLong rejects yields the second argument instead of an error; no '$' prefix is
// handled here.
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
    // Every comma becomes a point, so '3,5' and '3.5' both give 3.5.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        convertError(str(a, 0), "Gleitkommawert");
    r = V(d);
}
// Copy(A, Index, Count) of an array: a new dynamic array of Count elements from position
// Index (counted from 0).
void copyArray(ArrayData* src, V* a, int n, V& r) {
    // From is clamped to 0..size and count to what remains after it. Example: size 5, Copy(A, 3)
    // gives from 3 and count min(5, 2) = 2, so the last two elements.
    const qint64 size = static_cast<qint64>(src->items.size());
    const qint64 from = std::clamp<qint64>(n > 1 ? integer(a, 1) : 0, 0, size);
    const qint64 count = std::clamp<qint64>(n > 2 ? integer(a, 2) : size, 0, size - from);
    auto* c = new ArrayData;
    c->elemType = src->elemType;
    c->items.assign(src->items.begin() + from, src->items.begin() + from + count);
    // Elements that are static arrays are replaced by clones in the new array.
    for (Value& e : c->items)
        if (ArrayData* inner = e.arr(); inner && inner->isStatic)
            e = Value(inner->clone());
    r = V(c);
}
// Array arguments take the array path; anything else must be text. For strings Index counts from
// 1.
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
    // A start beyond the end or a count of zero or less gives the empty string. Example:
    // Copy('Hallo', 2, 3) gives 'all'; Copy('Hallo', 9, 1) gives ''.
    if (from > s.size() || count <= 0) {
        r = V(QString());
        return;
    }
    // mid stops at the end of the string by itself, so a count larger than the rest gives the
    // rest.
    r = V(s.mid(static_cast<int>(from - 1), static_cast<int>(std::min<qint64>(count, s.size()))));
}
// Pos(Sub, S[, Offset]): the first place of Sub in S from Offset on; 0 for an empty Sub.
void fnPos(Runtime&, V* a, int n, V& r) {
    const QString sub = str(a, 0);
    const QString s = str(a, 1);
    const qint64 offset = n > 2 ? integer(a, 2) : 1;
    // An offset outside 1..length gives 0 without searching.
    if (sub.isEmpty() || offset < 1 || offset > s.size()) {
        r = V(qint64(0));
        return;
    }
    // indexOf returns -1 when not found, so the +1 turns that into 0 and a hit into a 1-based
    // position. Example: Pos('l', 'Hallo') gives 3.
    r = V(qint64(s.indexOf(sub, static_cast<int>(offset - 1)) + 1));
}
// Arrays answer their element count. Everything else goes through str, so a number raises a type
// error here.
void fnLength(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    if (ArrayData* arr = v.arr())
        r = V(static_cast<qint64>(arr->items.size()));
    else
        r = V(qint64(str(a, 0).size()));
}
// The target must already hold a string; Empty is refused too.
void fnDelete(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    Value& t = target(a, 0);
    if (t.kind != VKind::String)
        throw ScriptError(QStringLiteral("Delete braucht eine String-Variable"));
    const qint64 from = integer(a, 1), count = integer(a, 2);
    // An index outside the string or a count of zero or less leaves it unchanged. remove cuts at
    // the end of the string, so Delete(S, 2, 10) on 'Hallo' leaves 'H'.
    if (from >= 1 && from <= t.str().size() && count > 0)
        t.str().remove(static_cast<int>(from - 1),
                       static_cast<int>(std::min<qint64>(count, t.str().size())));
}
// Argument 0 is the text to insert, argument 1 the var string, argument 2 the position; varMask 2
// marks only argument 1.
void fnInsert(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    Value& t = target(a, 1);
    if (t.kind != VKind::String)
        throw ScriptError(QStringLiteral("Insert braucht eine String-Variable"));
    qint64 at = integer(a, 2);
    // The position is clamped to 1..length+1, so a position past the end appends and one below 1
    // prepends.
    at = std::clamp<qint64>(at, 1, t.str().size() + 1);
    t.str().insert(static_cast<int>(at - 1), str(a, 0));
}
// UpperCase and LowerCase change only the letters a to z, as in Pascal; the Ansi forms
// change every letter.
void fnUpperCase(Runtime&, V* a, int, V& r) {
    // 32 is the distance between the upper and lower case ASCII letters; letters such as 'ä' stay
    // as they are.
    QString s = str(a, 0);
    for (QChar& c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    r = V(std::move(s));
}
void fnLowerCase(Runtime&, V* a, int, V& r) {
    QString s = str(a, 0);
    for (QChar& c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    r = V(std::move(s));
}
void fnAnsiUpperCase(Runtime&, V* a, int, V& r) {
    r = V(str(a, 0).toUpper());
}
void fnAnsiLowerCase(Runtime&, V* a, int, V& r) {
    r = V(str(a, 0).toLower());
}
void fnTrim(Runtime&, V* a, int, V& r) {
    r = V(str(a, 0).trimmed());
}
// isSpace also counts Unicode blanks; Trim uses QString::trimmed for both ends at once.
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
// Argument 1 is either an array of values or one single value; formatText below builds the
// argument list from it.
void fnFormat(Runtime&, V* a, int, V& r) {
    r = V(formatText(str(a, 0), arg(a, 1)));
}

// Only codes 0..0xFFFF are accepted, each becoming one UTF-16 unit; anything outside raises an
// error that names the code.
void fnChr(Runtime&, V* a, int, V& r) {
    const qint64 c = integer(a, 0);
    if (c < 0 || c > 0xFFFF)
        throw ScriptError(QStringLiteral("Zeichencode außerhalb des Bereichs (%1)").arg(c));
    r = V(QString(QChar(static_cast<char16_t>(c))));
}
// A one-character string gives its code unit and a Boolean gives 0 or 1; everything else goes
// through toInt.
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
// Goes through Runtime::show, so it ignores the Write/WriteLn output handler.
void fnShowMessage(Runtime& rt, V* a, int, V&) {
    rt.show(toText(arg(a, 0)));
}
// Text left by earlier Write calls opens the line. Example: Write('a'); WriteLn('b') emits one
// line 'ab'.
void fnWriteLn(Runtime& rt, V* a, int n, V&) {
    QString line = std::exchange(rt.pendingWrite, QString());
    for (int k = 0; k < n; ++k)
        line += toText(arg(a, k));
    rt.writeLine(line);
}
// Write: the text waits for the rest of its line (the next WriteLn or the end of the run).
void fnWrite(Runtime& rt, V* a, int n, V&) {
    for (int k = 0; k < n; ++k)
        rt.pendingWrite += toText(arg(a, k));
}
// Argument 2 goes through setMask, so both a mask constant such as mbOKCancel and a set such as
// [mbYes, mbNo] work. The fourth argument is not read.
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
// Only regular files are removed; a directory path gives False without trying.
void fnDeleteFile(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    r = V(QFileInfo(p).isFile() && QFile::remove(p));
}
// Example: Sleep(120) waits 50, 50 and 20 ms, checking for a stop after each slice.
void fnSleep(Runtime& rt, V* a, int, V&) {
    qint64 ms = integer(a, 0);
    // Sleep in slices so that a stop request ends the wait soon.
    while (ms > 0) {
        const qint64 slice = std::min<qint64>(ms, 50);
        QThread::msleep(static_cast<unsigned long>(slice));
        ms -= slice;
        // checkStop throws Terminated when a stop was requested, so the script ends inside the
        // sleep.
        rt.checkStop();
    }
}
// For arrays the last index is low + count - 1, so an empty dynamic array with low 0 gives -1; a
// string gives its length, since strings count from 1.
void fnHigh(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    if (ArrayData* arr = v.arr())
        r = V(arr->low + static_cast<qint64>(arr->items.size()) - 1);
    else
        r = V(qint64(str(a, 0).size()));
}
// Strings and any other non-array value answer 1.
void fnLow(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    r = V(v.arr() ? v.arr()->low : qint64(1));
}
// SizeOf of a value (types are answered while compiling): the bytes Pascal would use.
void fnSizeOf(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    switch (v.kind) {
    case VKind::Bool:
        r = V(qint64(1));
        break;
    case VKind::Int:
    case VKind::Double:
    case VKind::Date:
        r = V(qint64(8));
        break;
    case VKind::Array:
        // Arrays count 8 bytes per element, whatever the element type.
        r = V(static_cast<qint64>(v.arr()->items.size()) * 8);
        break;
    // Strings, objects and other kinds count as 4 bytes.
    default:
        r = V(qint64(4));
        break;
    }
}
void fnAssigned(Runtime&, V* a, int, V& r) {
    r = V(arg(a, 0).obj() != nullptr);
}
// Integers stay integers; every other kind is read as a double and answers a double.
void fnAbs(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    r = v.kind == VKind::Int ? V(v.i < 0 ? -v.i : v.i) : V(std::fabs(toDouble(v)));
}
// A whole floating point number as an integer; out of the integer range is an error.
qint64 wholeToInt(double d) {
    // The negated form also rejects NaN, since every comparison with NaN is false; the bounds are
    // the limits of qint64.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        raiseError("EInvalidOp", QStringLiteral("Ungültige Gleitkommaoperation"));
    return static_cast<qint64>(d);
}
void fnRound(Runtime&, V* a, int, V& r) {
    // Banker's rounding, as Pascal rounds.
    r = V(wholeToInt(std::nearbyint(toDouble(arg(a, 0)))));
}
void fnTrunc(Runtime&, V* a, int, V& r) {
    r = V(wholeToInt(std::trunc(toDouble(arg(a, 0)))));
}
// Int keeps the result a floating point number; Trunc above turns it into an integer.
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
// One state for the whole process, shared by every runtime; Randomize mixes the clock into it.
quint64& randomState() {
    static quint64 state = 88172645463325252ull;
    return state;
}
// Each call advances the state with three shift-xor steps before it is used.
void fnRandom(Runtime&, V* a, int n, V& r) {
    quint64& state = randomState();
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    if (n > 0) {
        const qint64 range = integer(a, 0);
        // Random(N) is state mod N, from 0 to N-1; an N of zero or less gives 0.
        r = V(range > 0 ? static_cast<qint64>(state % static_cast<quint64>(range)) : qint64(0));
    } else {
        // Without an argument the top 53 bits of the state, divided by 2^53, give a number from 0
        // up to but not including 1.
        r = V(static_cast<double>(state >> 11) / 9007199254740992.0);
    }
}
// Only the first character of the text is repeated; a count of zero or less, or an empty text,
// gives ''.
void fnStringOfChar(Runtime&, V* a, int, V& r) {
    const QString c = str(a, 0);
    const qint64 n = integer(a, 1);
    r = V(n > 0 && !c.isEmpty() ? QString(static_cast<int>(n), c.at(0)) : QString());
}
void fnStringReplace(Runtime&, V* a, int n, V& r) {
    QString s = str(a, 0);
    // The flags are bit numbers: rfReplaceAll is bit 0 and rfIgnoreCase bit 1. Example:
    // [rfReplaceAll, rfIgnoreCase] gives mask 3.
    const int flags = n > 3 ? static_cast<int>(setMask(arg(a, 3))) : 0;
    const Qt::CaseSensitivity cs = (flags & 2) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags & 1) {
        s.replace(str(a, 1), str(a, 2), cs);
    } else {
        // Without rfReplaceAll only the first match is replaced; the case rule still applies to
        // the search.
        const int at = s.indexOf(str(a, 1), 0, cs);
        if (at >= 0)
            s.replace(at, str(a, 1).size(), str(a, 2));
    }
    r = V(s);
}
// Hands back QString::compare's raw value, not only -1, 0 or 1; CompareStr below narrows its
// result.
void fnCompareText(Runtime&, V* a, int, V& r) {
    r = V(qint64(QString::compare(str(a, 0), str(a, 1), Qt::CaseInsensitive)));
}
void fnSameText(Runtime&, V* a, int, V& r) {
    r = V(QString::compare(str(a, 0), str(a, 1), Qt::CaseInsensitive) == 0);
}
// Inner quotes are doubled and the whole text is put in quotes. Example: It's gives 'It''s'.
void fnQuotedStr(Runtime&, V* a, int, V& r) {
    QString s = str(a, 0);
    r = V(QLatin1Char('\'') + s.replace(QLatin1String("'"), QLatin1String("''")) +
          QLatin1Char('\''));
}
void fnVarToStr(Runtime&, V* a, int, V& r) {
    r = V(toText(arg(a, 0)));
}
// Without a second argument, or with False, the result is '-1' or '0'; with True it is 'True' or
// 'False'.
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
// The last backslash, slash or drive colon splits the path; with none of them k is -1 and the
// whole text is the name.
void fnExtractFileName(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    const int k = std::max({p.lastIndexOf('\\'), p.lastIndexOf('/'), p.lastIndexOf(':')});
    r = V(p.mid(k + 1));
}
// The path keeps its final separator; with no separator the result is ''.
void fnExtractFilePath(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    const int k = std::max({p.lastIndexOf('\\'), p.lastIndexOf('/'), p.lastIndexOf(':')});
    r = V(p.left(k + 1));
}
// QFileInfo first isolates the name, so a dot in a directory does not count. The extension keeps
// its dot: 'a/b.txt' gives '.txt'.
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

// ---------------------------------------------------------------- added everyday routines

double number(Value* a, int k) {
    return toDouble(arg(a, k));
}
// The offset is added to index 0, so k picks the argument; it must be exactly one character.
QString oneCharText(Value* a, int k) {
    const QString s = str(a, 0 + k);
    if (s.size() != 1)
        throw ScriptError(QStringLiteral("Inkompatible Typen: ein Zeichen wird erwartet"));
    return s;
}
// The value is read as an unsigned 64-bit number, so -1 gives 'FFFFFFFFFFFFFFFF'.
void fnIntToHex(Runtime&, V* a, int n, V& r) {
    const qint64 v = integer(a, 0);
    const int digits = n > 1 ? static_cast<int>(std::clamp<qint64>(integer(a, 1), 0, 32)) : 0;
    // rightJustified only pads with zeros; a number longer than the digit count is not cut.
    r = V(QString::number(static_cast<quint64>(v), 16).toUpper().rightJustified(digits, '0'));
}
// FormatFloat: the picture of Pascal ('0.00', '#,##0.0', '0.###E+00', sections with ';').

// The section for the value: the second for negative values (which then print without their
// sign), the third for zero, where the picture has them.
QString pictureSection(const QString& picture, double& value) {
    // A section that is present but empty falls back to the first section, and a negative value
    // then keeps its sign.
    const QStringList sections = picture.split(QLatin1Char(';'));
    // Example: picture '0.00;(0.00)' and -1.5 use '(0.00)' with 1.5, so the brackets stand in for
    // the minus sign.
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        value = -value;
        return sections[1];
    }
    if (value == 0 && sections.size() > 2 && !sections[2].isEmpty())
        return sections[2];
    return sections[0];
}

// Literal text in quotes stays as it is; the number replaces the first run of placeholders
// (0 # . , and an exponent E+00), found here as [first, last], first -1 without one.
void findPlaceholders(const QString& fmt, int& first, int& last) {
    // first stays -1 when the section has no placeholder outside quotes.
    first = last = -1;
    bool inQuote = false;
    QChar quote;
    for (int k = 0; k < fmt.size(); ++k) {
        const QChar c = fmt.at(k);
        if (inQuote) {
            // Inside quotes nothing counts as a placeholder until the same quote char closes them.
            if (c == quote)
                inQuote = false;
            continue;
        }
        if (c == '\'' || c == '"') {
            inQuote = true;
            quote = c;
        } else if (c == '0' || c == '#' || c == '.' || c == ',' ||
                   ((c == 'E' || c == 'e') && first >= 0 && k + 1 < fmt.size() &&
                    (fmt.at(k + 1) == '+' || fmt.at(k + 1) == '-'))) {
            // last is the last placeholder outside quotes anywhere in the section. Example:
            // '#,##0.00 kg' gives first 0 and last 7.
            if (first < 0)
                first = k;
            last = k;
            // The exponent takes its sign and all zeros after it. Example: '0.00E+00' reaches 'E'
            // at 4 and ends with last 7.
            if (c == 'E' || c == 'e') {
                k += 1;
                while (k + 1 < fmt.size() && fmt.at(k + 1) == '0')
                    ++k;
                last = k;
            }
        }
    }
}

// The picture's literal text without its quotes.
QString unquoted(const QString& t) {
    QString out;
    for (int k = 0; k < t.size(); ++k) {
        const QChar c = t.at(k);
        if (c == '\'' || c == '"') {
            // An unclosed quote takes the rest of the text as literal.
            const int end = t.indexOf(c, k + 1);
            out += t.mid(k + 1, (end < 0 ? t.size() : end) - k - 1);
            k = end < 0 ? t.size() : end;
        } else {
            out += c;
        }
    }
    return out;
}

// The digits a picture's number asks for.
struct NumberPicture {
    int minInt = 0;        // '0' before the decimal point
    bool grouping = false; // ',' before the decimal point: thousands separated
    int minFrac = 0;       // '0' after it
    int maxFrac = 0;       // '0' and '#' after it
};

// Example: '#,##0.0#' splits into '#,##0' and '0#': minInt 1 with grouping, minFrac 1 and maxFrac
// 2.
NumberPicture readNumberPicture(const QString& mantissa) {
    const int dot = mantissa.indexOf(QLatin1Char('.'));
    const QString intPart = dot >= 0 ? mantissa.left(dot) : mantissa;
    const QString fracPart = dot >= 0 ? mantissa.mid(dot + 1) : QString();
    NumberPicture np;
    np.minFrac = static_cast<int>(fracPart.count(QLatin1Char('0')));
    np.maxFrac = np.minFrac + static_cast<int>(fracPart.count(QLatin1Char('#')));
    np.grouping = intPart.contains(QLatin1Char(','));
    np.minInt = static_cast<int>(intPart.count(QLatin1Char('0')));
    return np;
}

// Scales v (not negative) to the mantissa of the exponent form whose E+00 stands at pic[e];
// returns the exponent's text.
QString scaleToExponent(const QString& pic, int e, const NumberPicture& np, double& v) {
    int exp = 0;
    if (v != 0) {
        // Chosen so that the mantissa keeps max(minInt, 1) integer digits. Example: '0.00E+00' and
        // 12345 give exp 4 and mantissa 1.2345.
        exp = static_cast<int>(std::floor(std::log10(v))) - std::max(np.minInt, 1) + 1;
        v /= std::pow(10.0, exp);
        // When rounding to maxFrac digits would add an integer digit, one more power of ten is
        // moved into the exponent. Example: 9.999 with two decimals would round to 10.00, so it
        // becomes 0.9999 with exp 1 and prints as 1,00E+01.
        if (std::round(v * std::pow(10.0, np.maxFrac)) >=
            std::pow(10.0, std::max(np.minInt, 1) + np.maxFrac)) {
            v /= 10;
            ++exp;
        }
    }
    // The digits after the sign set the exponent's minimum width; the letter keeps its case from
    // the picture.
    const QString expPic = pic.mid(e + 2);
    const bool plus = pic.at(e + 1) == '+';
    // '+' prints a sign for every exponent, '-' only for negative ones. Example: exp 4 with 'E+00'
    // gives 'E+04'.
    return QString(pic.at(e)) +
           (exp < 0 ? QStringLiteral("-") : (plus ? QStringLiteral("+") : QString())) +
           QString::number(std::abs(exp)).rightJustified(static_cast<int>(expPic.size()), '0');
}

// v (not negative) with the picture's digits, the decimal comma and the thousands points.
QString pictureDigits(double v, const NumberPicture& np) {
    // QString::number always uses '.', so the text is split there and rebuilt with the German
    // separators below.
    const QString digits = QString::number(v, 'f', np.maxFrac);
    QString whole = digits.section(QLatin1Char('.'), 0, 0);
    QString frac = digits.section(QLatin1Char('.'), 1, 1);
    // Zeros from '#' places are dropped, but never below the count of '0' places.
    while (frac.size() > np.minFrac && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    // With no '0' before the point a lone zero vanishes, so '#.##' turns 0.5 into ',5'.
    if (whole == QLatin1String("0") && np.minInt == 0)
        whole.clear();
    whole = whole.rightJustified(np.minInt, '0');
    // Example: whole '1234567' gets points inserted at 4 and then 1, giving '1.234.567'.
    if (np.grouping)
        for (int k = static_cast<int>(whole.size()) - 3; k > 0; k -= 3)
            whole.insert(k, QLatin1Char('.'));
    QString number = whole;
    if (!frac.isEmpty())
        number += QLatin1Char(',') + frac;
    // A value that leaves no digits at all still prints as '0'.
    if (number.isEmpty())
        number = QStringLiteral("0");
    return number;
}

QString formatFloatPicture(const QString& picture, double value) {
    const QString fmt = pictureSection(picture, value);
    int first = -1, last = -1;
    findPlaceholders(fmt, first, last);
    // A section without placeholders prints as its literal text alone.
    if (first < 0)
        return unquoted(fmt);
    const QString pic = fmt.mid(first, last - first + 1);
    const int e = pic.indexOf(QRegularExpression(QStringLiteral("[Ee][+-]")));
    const NumberPicture np = readNumberPicture(e >= 0 ? pic.left(e) : pic);
    // value may already be positive here when pictureSection picked the negative section.
    const bool negative = value < 0;
    double v = std::fabs(value);
    const QString expText = e >= 0 ? scaleToExponent(pic, e, np, v) : QString();
    const QString number = pictureDigits(v, np);
    // A negative value that rounds to all zeros prints without its sign: -0.001 with '0.00' gives
    // '0,00'.
    const bool allZero = !number.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return unquoted(fmt.left(first)) + (negative && !allZero ? QStringLiteral("-") : QString()) +
           number + expText + unquoted(fmt.mid(last + 1));
}
void fnFormatFloat(Runtime&, V* a, int, V& r) {
    r = V(formatFloatPicture(str(a, 0), number(a, 1)));
}
// FloatToStrF(Value, Format, Precision, Digits) with ffGeneral 0, ffExponent 1, ffFixed 2,
// ffNumber 3, ffCurrency 4.
void fnFloatToStrF(Runtime&, V* a, int, V& r) {
    // Precision is clamped to 1..18 and Digits to 0..18.
    const double v = number(a, 0);
    const qint64 format = integer(a, 1);
    const int precision = static_cast<int>(std::clamp<qint64>(integer(a, 2), 1, 18));
    const int digits = static_cast<int>(std::clamp<qint64>(integer(a, 3), 0, 18));
    const QLocale& l = scriptLocale();
    QString s;
    switch (format) {
    case 1: {
        // Example: 123456 with precision 7 gives '1.234560E+05'; the exponent's digits are padded
        // to Digits and never shortened, and the decimal point becomes a comma.
        s = QString::number(v, 'E', precision - 1);
        const int e = s.indexOf(QLatin1Char('E'));
        const QString sign = s.mid(e + 1, 1);
        s = s.left(e + 1) + sign + s.mid(e + 2).rightJustified(digits, '0');
        s.replace(QLatin1Char('.'), QLatin1Char(','));
        break;
    }
    // ffFixed drops the locale's group separators; ffNumber in the next case keeps them.
    case 2:
        s = l.toString(v, 'f', digits).remove(l.groupSeparator());
        break;
    case 3:
        s = l.toString(v, 'f', digits);
        break;
    case 4:
        s = l.toString(v, 'f', digits) + QStringLiteral(" €");
        break;
    // Unknown format codes, like ffGeneral, use floatText with the precision.
    default:
        s = floatText(v, precision);
        break;
    }
    r = V(s);
}
// Unlike UpperCase this uses QString::toUpper, so every letter changes.
void fnUpCase(Runtime&, V* a, int, V& r) {
    r = V(oneCharText(a, 0).toUpper());
}
// A one-character string moves its code unit by step; integers go through checkedAdd.
void fnSuccPred(Runtime&, V* a, int, V& r, int step) {
    const Value& v = arg(a, 0);
    if (v.kind == VKind::String && v.str().size() == 1)
        r = V(QString(QChar(static_cast<char16_t>(v.str().at(0).unicode() + step))));
    else if (v.kind == VKind::Bool)
        r = V(qint64(v.b ? 1 : 0) + step != 0);
    else
        r = V(checkedAdd(toInt(v), step));
}
void fnSucc(Runtime& rt, V* a, int n, V& r) {
    Q_UNUSED(n);
    fnSuccPred(rt, a, 1, r, 1);
}
void fnPred(Runtime& rt, V* a, int n, V& r) {
    Q_UNUSED(n);
    fnSuccPred(rt, a, 1, r, -1);
}
void fnSqr(Runtime&, V* a, int, V& r) {
    const Value& v = arg(a, 0);
    r = v.kind == VKind::Int ? V(checkedMul(v.i, v.i)) : V(toDouble(v) * toDouble(v));
}
// NaN and infinity raise EInvalidOp: Ln(0), Ln(-1) and Exp(1000) all do. Sin, Cos and ArcTan do
// not go through this check.
double mathResult(double d) {
    if (std::isnan(d) || std::isinf(d))
        raiseError("EInvalidOp", QStringLiteral("Ungültige Gleitkommaoperation"));
    return d;
}
void fnExp(Runtime&, V* a, int, V& r) {
    r = V(mathResult(std::exp(number(a, 0))));
}
void fnLn(Runtime&, V* a, int, V& r) {
    r = V(mathResult(std::log(number(a, 0))));
}
void fnSin(Runtime&, V* a, int, V& r) {
    r = V(std::sin(number(a, 0)));
}
void fnCos(Runtime&, V* a, int, V& r) {
    r = V(std::cos(number(a, 0)));
}
void fnArcTan(Runtime&, V* a, int, V& r) {
    r = V(std::atan(number(a, 0)));
}
void fnPower(Runtime&, V* a, int, V& r) {
    r = V(mathResult(std::pow(number(a, 0), number(a, 1))));
}
// Two integers answer an integer; any other mix compares and answers as doubles.
void fnMaxMin(V* a, V& r, bool max) {
    const Value& x = arg(a, 0);
    const Value& y = arg(a, 1);
    if (x.kind == VKind::Int && y.kind == VKind::Int)
        r = V(max ? std::max(x.i, y.i) : std::min(x.i, y.i));
    else
        r = V(max ? std::max(toDouble(x), toDouble(y)) : std::min(toDouble(x), toDouble(y)));
}
void fnMax(Runtime&, V* a, int, V& r) {
    fnMaxMin(a, r, true);
}
void fnMin(Runtime&, V* a, int, V& r) {
    fnMaxMin(a, r, false);
}
void fnCeil(Runtime&, V* a, int, V& r) {
    r = V(wholeToInt(std::ceil(number(a, 0))));
}
void fnFloor(Runtime&, V* a, int, V& r) {
    r = V(wholeToInt(std::floor(number(a, 0))));
}
// Mixes the current time into the shared state instead of replacing it.
void fnRandomize(Runtime&, V*, int, V&) {
    randomState() ^= static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()) | 1;
}
// Besides '$' this also takes '-$' for negative hexadecimal. Example: '-$10' gives -16.
bool parseInteger(const QString& text, qint64& out) {
    const QString s = text.trimmed();
    bool ok = false;
    if (s.startsWith(QLatin1Char('$')))
        out = s.mid(1).toLongLong(&ok, 16);
    else if (s.startsWith(QLatin1String("-$")))
        out = -s.mid(2).toLongLong(&ok, 16);
    else
        out = s.toLongLong(&ok);
    return ok && !s.isEmpty();
}
void fnStrToInt64(Runtime&, V* a, int, V& r) {
    qint64 v = 0;
    if (!parseInteger(str(a, 0), v))
        convertError(str(a, 0), "Integerwert");
    r = V(v);
}
bool parseFloat(const QString& text, double& out) {
    QString s = text.trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    out = s.toDouble(&ok);
    return ok;
}
// Text that parseFloat rejects yields the second argument.
void fnStrToFloatDef(Runtime&, V* a, int, V& r) {
    double d = 0;
    r = V(parseFloat(str(a, 0), d) ? d : number(a, 1));
}
// The var argument is written only on success; on failure it keeps its old value.
void fnTryStrToInt(Runtime&, V* a, int, V& r) {
    qint64 v = 0;
    const bool ok = parseInteger(str(a, 0), v);
    if (ok)
        target(a, 1) = V(v);
    r = V(ok);
}
void fnTryStrToFloat(Runtime&, V* a, int, V& r) {
    double d = 0;
    const bool ok = parseFloat(str(a, 0), d);
    if (ok)
        target(a, 1) = V(d);
    r = V(ok);
}
// Val(S, V, Code): V gets the number, Code 0, or the position of the first wrong character.
void fnVal(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    const QString s = str(a, 0);
    Value& v = target(a, 1);
    // The target's current kind picks integer or float parsing; an unassigned variable counts as
    // an integer.
    const bool wantsInt = v.kind == VKind::Int || v.kind == VKind::Empty;
    qint64 i = 0;
    double d = 0;
    // Text with blanks around it is rejected, though parseInteger itself would trim them.
    if (wantsInt && parseInteger(s, i) && s == s.trimmed()) {
        v = V(i);
        target(a, 2) = V(qint64(0));
        return;
    }
    // A comma is not accepted as decimal separator here, unlike in StrToFloat.
    if (!wantsInt && !s.contains(QLatin1Char(',')) && parseFloat(s, d) && s == s.trimmed()) {
        v = V(d);
        target(a, 2) = V(qint64(0));
        return;
    }
    // The first character that cannot belong to the number.
    int k = 0;
    while (k < s.size() && (s.at(k).isDigit() || s.at(k) == '-' || s.at(k) == '+' ||
                            (!wantsInt && (s.at(k) == '.' || s.at(k).toLower() == 'e'))))
        ++k;
    target(a, 2) = V(qint64(k + 1));
}
// Str(X, S): the number as text.
void fnStr(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    target(a, 1) = V(toText(arg(a, 0)));
}
void fnLastDelimiter(Runtime&, V* a, int, V& r) {
    const QString delims = str(a, 0);
    const QString s = str(a, 1);
    qint64 at = 0;
    // Scans from the end and gives the 1-based position of the last character found in the
    // delimiter set, or 0 if there is none.
    for (int k = static_cast<int>(s.size()) - 1; k >= 0; --k)
        if (delims.contains(s.at(k))) {
            at = k + 1;
            break;
        }
    r = V(at);
}
void fnReverseString(Runtime&, V* a, int, V& r) {
    QString s = str(a, 0);
    std::reverse(s.begin(), s.end());
    r = V(s);
}
void fnDupeString(Runtime&, V* a, int, V& r) {
    const qint64 n = integer(a, 1);
    // Results longer than 100000000 repeats raise EOutOfMemory before any memory is allocated.
    if (n > 100000000)
        raiseError("EOutOfMemory", QStringLiteral("Zu wenig Arbeitsspeicher"));
    r = V(n > 0 ? str(a, 0).repeated(static_cast<int>(n)) : QString());
}
void fnChangeFileExt(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    const int slash = std::max({p.lastIndexOf('\\'), p.lastIndexOf('/'), p.lastIndexOf(':')});
    // Only a dot after the last separator counts as an extension. Example: 'a.b/c' with '.txt'
    // gives 'a.b/c.txt'.
    const int dot = p.lastIndexOf('.');
    r = V((dot > slash ? p.left(dot) : p) + str(a, 1));
}
void fnIncludeTrailingPathDelimiter(Runtime&, V* a, int, V& r) {
    const QString p = str(a, 0);
    // The appended separator is QDir's native one; a path ending in either slash stays unchanged.
    r = V(p.endsWith('\\') || p.endsWith('/') ? p : p + QDir::separator());
}
void fnGetCurrentDir(Runtime&, V*, int, V& r) {
    r = V(QDir::toNativeSeparators(QDir::currentPath()));
}
// Milliseconds since the system started (time asleep included), wrapping at 32 bits.
void fnGetTickCount(Runtime&, V*, int, V& r) {
    timespec ts{};
    // CLOCK_BOOTTIME keeps running while the system sleeps.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const qint64 ms = static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    r = V(ms & 0xFFFFFFFF);
}
// The object is freed first; afterwards the variable holds nil.
void fnFreeAndNil(Runtime&, V* a, int, V& r) {
    Q_UNUSED(r);
    Value& v = target(a, 0);
    if (Object* o = v.obj())
        o->free();
    v = V::nil();
}
// The exit code argument is accepted but not read.
void fnHalt(Runtime&, V*, int, V&) {
    throw Halted();
}
void fnAbort(Runtime&, V*, int, V&) {
    raiseError("EAbort", QStringLiteral("Vorgang abgebrochen"));
}
void fnAssert(Runtime&, V* a, int n, V&) {
    if (!toBool(arg(a, 0)))
        raiseError("EAssertionFailed",
                   n > 1 ? str(a, 1) : QStringLiteral("Assertion fehlgeschlagen"));
}
void fnCompareStr(Runtime&, V* a, int, V& r) {
    const int c = QString::compare(str(a, 0), str(a, 1), Qt::CaseSensitive);
    r = V(qint64(c < 0 ? -1 : (c > 0 ? 1 : 0)));
}
void fnAnsiCompareText(Runtime&, V* a, int, V& r) {
    // Both texts are lowercased first, then compared by the locale's rules.
    const int c = QString::localeAwareCompare(str(a, 0).toLower(), str(a, 1).toLower());
    r = V(qint64(c < 0 ? -1 : (c > 0 ? 1 : 0)));
}
void fnVarIsEmpty(Runtime&, V* a, int, V& r) {
    r = V(arg(a, 0).kind == VKind::Empty);
}

// Each row: name, minimum and maximum argument count, var mask, result type and function. Several
// names share one function, for example Pos and PosEx.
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
    {"AnsiUpperCase", 1, 1, 0, SType::String, fnAnsiUpperCase},
    {"AnsiLowerCase", 1, 1, 0, SType::String, fnAnsiLowerCase},
    {"Trim", 1, 1, 0, SType::String, fnTrim},
    {"TrimLeft", 1, 1, 0, SType::String, fnTrimLeft},
    {"TrimRight", 1, 1, 0, SType::String, fnTrimRight},
    {"Format", 2, 2, 0, SType::String, fnFormat},
    {"Chr", 1, 1, 0, SType::String, fnChr},
    {"Ord", 1, 1, 0, SType::Int, fnOrd},
    {"Inc", 1, 2, 1, SType::Void, fnCompiledApart},
    {"Dec", 1, 2, 1, SType::Void, fnCompiledApart},
    {"Include", 2, 2, 1, SType::Void, fnCompiledApart},
    {"Exclude", 2, 2, 1, SType::Void, fnCompiledApart},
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
    {"SizeOf", 1, 1, 0, SType::Int, fnSizeOf},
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
    {"Write", 0, 16, 0, SType::Void, fnWrite},
    {"IntToHex", 1, 2, 0, SType::String, fnIntToHex},
    {"FormatFloat", 2, 2, 0, SType::String, fnFormatFloat},
    {"FloatToStrF", 4, 4, 0, SType::String, fnFloatToStrF},
    {"UpCase", 1, 1, 0, SType::String, fnUpCase},
    {"Succ", 1, 1, 0, SType::Variant, fnSucc},
    {"Pred", 1, 1, 0, SType::Variant, fnPred},
    {"Sqr", 1, 1, 0, SType::Variant, fnSqr},
    {"Exp", 1, 1, 0, SType::Double, fnExp},
    {"Ln", 1, 1, 0, SType::Double, fnLn},
    {"Sin", 1, 1, 0, SType::Double, fnSin},
    {"Cos", 1, 1, 0, SType::Double, fnCos},
    {"ArcTan", 1, 1, 0, SType::Double, fnArcTan},
    {"Power", 2, 2, 0, SType::Double, fnPower},
    {"Max", 2, 2, 0, SType::Variant, fnMax},
    {"Min", 2, 2, 0, SType::Variant, fnMin},
    {"Ceil", 1, 1, 0, SType::Int, fnCeil},
    {"Floor", 1, 1, 0, SType::Int, fnFloor},
    {"Randomize", 0, 0, 0, SType::Void, fnRandomize},
    {"StrToInt64", 1, 1, 0, SType::Int, fnStrToInt64},
    {"StrToInt64Def", 2, 2, 0, SType::Int, fnStrToIntDef},
    {"StrToFloatDef", 2, 2, 0, SType::Double, fnStrToFloatDef},
    {"TryStrToInt", 2, 2, 2, SType::Bool, fnTryStrToInt},
    {"TryStrToInt64", 2, 2, 2, SType::Bool, fnTryStrToInt},
    {"TryStrToFloat", 2, 2, 2, SType::Bool, fnTryStrToFloat},
    {"Val", 3, 3, 6, SType::Void, fnVal},
    {"Str", 2, 2, 2, SType::Void, fnStr},
    {"LastDelimiter", 2, 2, 0, SType::Int, fnLastDelimiter},
    {"ReverseString", 1, 1, 0, SType::String, fnReverseString},
    {"DupeString", 2, 2, 0, SType::String, fnDupeString},
    {"ChangeFileExt", 2, 2, 0, SType::String, fnChangeFileExt},
    {"IncludeTrailingPathDelimiter", 1, 1, 0, SType::String, fnIncludeTrailingPathDelimiter},
    {"IncludeTrailingBackslash", 1, 1, 0, SType::String, fnIncludeTrailingPathDelimiter},
    {"GetCurrentDir", 0, 0, 0, SType::String, fnGetCurrentDir},
    {"GetTickCount", 0, 0, 0, SType::Int, fnGetTickCount},
    {"FreeAndNil", 1, 1, 1, SType::Void, fnFreeAndNil},
    {"Halt", 0, 1, 0, SType::Void, fnHalt},
    {"Abort", 0, 0, 0, SType::Void, fnAbort},
    {"Assert", 1, 2, 0, SType::Void, fnAssert},
    {"CompareStr", 2, 2, 0, SType::Int, fnCompareStr},
    {"AnsiCompareStr", 2, 2, 0, SType::Int, fnCompareStr},
    {"AnsiCompareText", 2, 2, 0, SType::Int, fnAnsiCompareText},
    {"AnsiSameText", 2, 2, 0, SType::Bool, fnSameText},
    {"VarIsEmpty", 1, 1, 0, SType::Bool, fnVarIsEmpty},
};

} // namespace

QString formatText(const QString& format, const Value& args0) {
    // A Ref argument is followed, so a var array works as well.
    const Value& args = args0.kind == VKind::Ref ? *args0.ref : args0;
    QVariantList list;
    if (ArrayData* arr = args.arr()) {
        for (const Value& e : arr->items)
            list << toVariant(e.kind == VKind::Ref ? *e.ref : e);
    } else {
        // A single non-array value becomes a one-element argument list.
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
        // Format errors reach the script as EConvertError carrying the formatter's message.
        raiseError("EConvertError", QString::fromUtf8(e.what()));
    }
}

const Builtin* findBuiltin(const QString& lowerName) {
    // Built once on first use; keys are lowercase, so the caller must pass a lowercase name.
    static const QHash<QString, const Builtin*> table = [] {
        QHash<QString, const Builtin*> t;
        for (const Builtin& b : kBuiltins)
            t.insert(QString::fromLatin1(b.name).toLower(), &b);
        // The date routines are inserted after the others, so one with the same name replaces its
        // entry.
        for (int k = 0; k < kDateBuiltinCount; ++k)
            t.insert(QString::fromLatin1(kDateBuiltins[k].name).toLower(), &kDateBuiltins[k]);
        return t;
    }();
    // Unknown names give nullptr.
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
        // Buttons are bit numbers, as MessageDlg's setMask and showDialog expect them.
        const char* buttons[] = {"mbyes",     "mbno",       "mbok",     "mbcancel",
                                 "mbabort",   "mbretry",    "mbignore", "mball",
                                 "mbnotoall", "mbyestoall", "mbhelp",   "mbclose"};
        for (int k = 0; k < 12; ++k)
            t.insert(QString::fromLatin1(buttons[k]), Value(qint64(k)));
        // mbOKCancel combines bits 2 and 3: (1 << 2) | (1 << 3) = 12.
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
        t.insert("ffgeneral", Value(qint64(0)));
        t.insert("ffexponent", Value(qint64(1)));
        t.insert("fffixed", Value(qint64(2)));
        t.insert("ffnumber", Value(qint64(3)));
        t.insert("ffcurrency", Value(qint64(4)));
        t.insert("pathdelim", Value(QString(QDir::separator())));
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
    // On a miss out is left untouched.
    if (it == table.constEnd())
        return false;
    out = it.value();
    return true;
}

} // namespace ds::pascal
