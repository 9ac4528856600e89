// The evaluator: what each node of the syntax tree does when it runs.

#include "platform/pascal/ast.h"
#include "platform/pascal/datetime.h"
#include "platform/pascal/library.h"
#include "platform/pascal/stackguard.h"

#include <array>
#include <cmath>
#include <exception>

namespace ds::pascal {

// The error of div and mod by zero, raised as the script exception class EDivByZero; the /
// operator raises EZeroDivide instead, so a handler can tell the two apart.
void divisionByZero() {
    raiseError("EDivByZero", QStringLiteral("Division durch Null"));
}

void floatDivisionByZero() {
    raiseError("EZeroDivide", QStringLiteral("Division durch Null"));
}

void integerOverflow() {
    raiseError("EIntOverflow", QStringLiteral("Integer-Überlauf"));
}

// Any expression that is not a variable, property or element refuses assignment with this message
// at its own position; the nodes that can be written override assign.
void Expr::assign(Runtime&, Value) {
    throw ScriptError(QStringLiteral("Der linken Seite kann nichts zugewiesen werden"), pos);
}

// The same refusal for writes with an index; rt is not needed for it.
void Expr::assignIndexed(Runtime& rt, const Args&, Value) {
    Q_UNUSED(rt);
    throw ScriptError(QStringLiteral("Der linken Seite kann nichts zugewiesen werden"), pos);
}

// Runs the statements in order and stops at the first one whose Flow is not Normal, such as Break
// or Exit, passing that Flow up so that loops and routines can act on it.
Flow runList(Runtime& rt, const std::vector<Stmt*>& list) {
    for (Stmt* s : list) {
        const Flow f = run(rt, s);
        if (f != Flow::Normal)
            return f;
    }
    return Flow::Normal;
}

// ---------------------------------------------------------------- operators

namespace {

// Only the Empty kind counts, not Null, so Null never equals an empty string or 0 under the rules
// of compareValues.
bool isEmptyLike(const Value& v) {
    return v.kind == VKind::Empty;
}

// names is indexed by the numeric value of the Op, so its order must follow the Op enumeration
// from Add to GreaterEq; compareValues reports every failed comparison as "=" because it passes
// Op::Eq.
[[noreturn]] void badOperands(Op op, const Value& a, const Value& b) {
    static const char* names[] = {"+",   "-",   "*", "/",  "div", "mod", "and", "or", "xor",
                                  "shl", "shr", "=", "<>", "<",   "<=",  ">",   ">="};
    throw ScriptError(
        QStringLiteral("Operator %1 ist auf %2 und %3 nicht anwendbar")
            .arg(QString::fromLatin1(names[static_cast<int>(op)]), typeName(a), typeName(b)));
}

// Follows one level of reference and returns the target's value; a value that is not a reference
// comes back as it is.
Value deref(const Value& v) {
    return v.kind == VKind::Ref ? *v.ref : v;
}

} // namespace

// Gives -1, 0 or 1. equalityOnly allows = and <> on objects, arrays and Null, which have no order;
// ordered comparisons of them fail. Worked cases: 2 against 2.5 goes through doubles and gives -1;
// Empty against '' gives 0, Empty against 'a' gives -1, Empty against 0 gives 0 through the Int
// case.
int compareValues(const Value& a0, const Value& b0, bool equalityOnly) {
    // References on either side are resolved first, and the comparison repeats with the plain
    // values.
    if (a0.kind == VKind::Ref || b0.kind == VKind::Ref)
        return compareValues(deref(a0), deref(b0), equalityOnly);
    const Value& a = a0;
    const Value& b = b0;
    // Two integers are compared exactly; converting them to double could merge distinct values
    // above 2^53.
    if (a.kind == VKind::Int && b.kind == VKind::Int)
        return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (a.isNumber() && b.isNumber()) {
        const double x = toDouble(a), y = toDouble(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind == VKind::String && b.kind == VKind::String) {
        // QString::compare without a case option compares UTF-16 code units with case, so 'B'
        // sorts before 'a'.
        const int c = a.str().compare(b.str());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // False is less than True: False against True gives 0 - 1 = -1.
    if (a.kind == VKind::Bool && b.kind == VKind::Bool)
        return int(a.b) - int(b.b);
    if (isEmptyLike(a) && isEmptyLike(b))
        return 0;
    if (isEmptyLike(a) && b.kind == VKind::String)
        return b.str().isEmpty() ? 0 : -1;
    if (isEmptyLike(b) && a.kind == VKind::String)
        return a.str().isEmpty() ? 0 : 1;
    if (isEmptyLike(a) && b.isNumber())
        return compareValues(Value(qint64(0)), b, equalityOnly);
    if (isEmptyLike(b) && a.isNumber())
        return compareValues(a, Value(qint64(0)), equalityOnly);
    if (equalityOnly) {
        // Objects and arrays are equal only when they are the same instance, not when their
        // contents match.
        if ((a.kind == VKind::Object || a.kind == VKind::Array) && a.kind == b.kind)
            return a.p == b.p ? 0 : 1;
        // Null equals only Null; against anything else it is unequal rather than an error.
        if (a.kind == VKind::Null || b.kind == VKind::Null)
            return a.kind == b.kind ? 0 : 1;
        // An object against any other kind is unequal: comparing an object with 0 or with a string
        // gives False for = and True for <>.
        if ((a.kind == VKind::Object || b.kind == VKind::Object))
            return 1;
    }
    // Every remaining pair, such as a string with a number, or any ordered comparison of objects,
    // raises the operator error.
    badOperands(Op::Eq, a, b);
}

namespace {

// The operators on values of any kind (Variants, strings, dates, floating point); integer
// operands the compiler knows are typed get nodes of their own.

Value addValues(const Value& a, const Value& b, bool ints) {
    // ints is set by binaryOp when both operands are Int or Empty, so both are added as 64-bit
    // integers through toInt and checkedAdd.
    if (ints)
        return Value(checkedAdd(toInt(a), toInt(b)));
    // Two strings are joined; a string plus Empty gives the string unchanged, so an unassigned
    // Variant acts like '' in a concatenation.
    if (a.kind == VKind::String && b.kind == VKind::String)
        return Value(a.str() + b.str());
    if (a.kind == VKind::String && isEmptyLike(b))
        return a;
    if (b.kind == VKind::String && isEmptyLike(a))
        return b;
    // Mixed numbers add as doubles. If either side is a Date, the sum stays a Date, so a date plus
    // 1.5 is the same moment one day and twelve hours later.
    if (a.isNumber() && b.isNumber()) {
        Value r(toDouble(a) + toDouble(b));
        if (a.kind == VKind::Date || b.kind == VKind::Date)
            r.kind = VKind::Date;
        return r;
    }
    badOperands(Op::Add, a, b);
}

Value subtractValues(const Value& a, const Value& b, bool ints) {
    if (ints)
        return Value(checkedSub(toInt(a), toInt(b)));
    // A Date minus a number stays a Date, but a Date minus a Date gives a plain Double of days:
    // 45000.5 - 45000.0 is 0.5, half a day.
    if (a.isNumber() && b.isNumber()) {
        Value r(toDouble(a) - toDouble(b));
        if (a.kind == VKind::Date && b.kind != VKind::Date)
            r.kind = VKind::Date;
        return r;
    }
    badOperands(Op::Sub, a, b);
}

// div and mod.
Value divideIntegers(Op op, const Value& a, const Value& b) {
    // Both operands go through toInt; binaryOp calls this only when both are Int or Empty.
    const qint64 x = toInt(a), y = toInt(b);
    if (y == 0)
        divisionByZero();
    // A divisor of -1 is handled apart because the smallest qint64 divided by -1 overflows in C++;
    // checkedNeg handles that one case, and any x mod -1 is 0.
    if (y == -1)
        return Value(op == Op::IntDiv ? checkedNeg(x) : qint64(0));
    // C++ division truncates toward zero, so -7 div 2 is -3 and -7 mod 2 is -1; the remainder
    // takes the sign of the dividend.
    return Value(op == Op::IntDiv ? x / y : x % y);
}

// and, or, xor: logical on Booleans, bitwise on integers.
Value logicalValues(Op op, const Value& a, const Value& b, bool ints) {
    // Two Booleans give a logical result, and xor of Booleans is inequality. Both operands have
    // already been evaluated when this runs.
    if (a.kind == VKind::Bool && b.kind == VKind::Bool) {
        if (op == Op::And)
            return Value(a.b && b.b);
        if (op == Op::Or)
            return Value(a.b || b.b);
        return Value(a.b != b.b);
    }
    // Integers or Empty combine bit by bit: 12 and 10 is 8, 12 or 10 is 14, 12 xor 10 is 6. A
    // Boolean mixed with an integer falls through to the error.
    if (ints) {
        const qint64 x = toInt(a), y = toInt(b);
        return Value(op == Op::And ? (x & y) : (op == Op::Or ? (x | y) : (x ^ y)));
    }
    badOperands(op, a, b);
}

} // namespace

// The operators on untyped values. References are resolved first, and ints selects the integer
// paths of +, -, *, div, mod, the logical operators and the shifts.
Value binaryOp(Op op, const Value& a0, const Value& b0) {
    if (a0.kind == VKind::Ref || b0.kind == VKind::Ref)
        return binaryOp(op, deref(a0), deref(b0));
    const Value& a = a0;
    const Value& b = b0;
    // Empty counts as an integer here, so Empty + 5 takes the checked integer path.
    const bool ints = (a.kind == VKind::Int || a.kind == VKind::Empty) &&
                      (b.kind == VKind::Int || b.kind == VKind::Empty);
    switch (op) {
    case Op::Add:
        return addValues(a, b, ints);
    case Op::Sub:
        return subtractValues(a, b, ints);
    case Op::Mul:
        // Integer products go through checkedMul; any other pair of numbers multiplies as doubles,
        // so a Date times a number gives a plain Double.
        if (ints)
            return Value(checkedMul(toInt(a), toInt(b)));
        if (a.isNumber() && b.isNumber())
            return Value(toDouble(a) * toDouble(b));
        break;
    case Op::Divide:
        // / always gives a Double, so 6 / 3 is 2.0; a divisor of zero raises EZeroDivide instead
        // of giving an infinity.
        if (a.isNumber() && b.isNumber()) {
            const double y = toDouble(b);
            if (y == 0)
                floatDivisionByZero();
            return Value(toDouble(a) / y);
        }
        break;
    case Op::IntDiv:
    case Op::Mod:
        // div and mod exist only for integers; a floating-point operand reaches the operator error
        // after the switch.
        if (ints)
            return divideIntegers(op, a, b);
        break;
    case Op::And:
    case Op::Or:
    case Op::Xor:
        return logicalValues(op, a, b, ints);
    case Op::Shl:
    case Op::Shr:
        // The shift count is taken modulo 64 and the value is shifted as unsigned, so 1 shl 65 is
        // 2 and shr fills with zeros: -1 shr 60 is 15.
        if (ints) {
            const quint64 x = static_cast<quint64>(toInt(a));
            const int n = static_cast<int>(toInt(b) & 63);
            return Value(static_cast<qint64>(op == Op::Shl ? x << n : x >> n));
        }
        break;
    case Op::Eq:
        // = and <> accept objects, arrays and Null; the ordering operators pass false and refuse
        // them.
        return Value(compareValues(a, b, true) == 0);
    case Op::NotEq:
        return Value(compareValues(a, b, true) != 0);
    case Op::Less:
        return Value(compareValues(a, b, false) < 0);
    case Op::LessEq:
        return Value(compareValues(a, b, false) <= 0);
    case Op::Greater:
        return Value(compareValues(a, b, false) > 0);
    case Op::GreaterEq:
        return Value(compareValues(a, b, false) >= 0);
    }
    // Each case that breaks out of the switch ends here with the operator error.
    badOperands(op, a, b);
}

// ---------------------------------------------------------------- Variants

namespace {

// The type names of Delphi's messages about Variants.
QString variantTypeName(const Value& v) {
    switch (v.kind) {
    case VKind::Empty:
        return QStringLiteral("Empty");
    case VKind::Date:
        return QStringLiteral("Date");
    case VKind::Int:
        return QStringLiteral("Int64");
    default:
        return typeName(v);
    }
}

// Raises EVariantTypeCastError naming the Variant's type and the target type that the caller
// passes.
[[noreturn]] void cannotConvert(const Value& v, const QString& to) {
    raiseError("EVariantTypeCastError",
               QStringLiteral("Variante des Typs (%1) konnte nicht in Typ (%2) konvertiert werden")
                   .arg(variantTypeName(v), to));
}

// A number written in a string: an integer, else a floating point number with the decimal
// comma or a point.
bool textNumber(const QString& text, Value& out) {
    // Surrounding spaces are ignored. Integers are tried first, so '12' stays an Int. A comma then
    // becomes a point, so '1,5' and '1.5' both read as 1.5. Blank text is never a number, and out
    // is untouched when this fails.
    const QString s = text.trimmed();
    bool ok = false;
    const qint64 i = s.toLongLong(&ok);
    if (ok) {
        out = Value(i);
        return true;
    }
    QString f = s;
    f.replace(QLatin1Char(','), QLatin1Char('.'));
    const double d = f.toDouble(&ok);
    if (ok && !s.isEmpty())
        out = Value(d);
    return ok && !s.isEmpty();
}

// Delphi's Variants: True is -1 as a number.
Value numberOf(const Value& v, const QString& to) {
    // A string must hold a number or the conversion fails. True gives -1 and False gives 0.
    // Numbers and Empty pass through unchanged, and every other kind fails.
    Value n;
    if (v.kind == VKind::String) {
        if (!textNumber(v.str(), n))
            cannotConvert(v, to);
        return n;
    }
    if (v.kind == VKind::Bool)
        return Value(qint64(v.b ? -1 : 0));
    if (v.isNumber() || v.kind == VKind::Empty)
        return v;
    cannotConvert(v, to);
}

// nearbyint rounds in the current rounding mode, which by default goes to the nearest even value,
// so 2.5 gives 2 and 3.5 gives 4. The negated range test rejects values outside Int64 and NaN as
// well.
qint64 roundedInt(double d, const Value& v) {
    const double r = std::nearbyint(d);
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        cannotConvert(v, QStringLiteral("Int64"));
    return static_cast<qint64>(r);
}

} // namespace

// Converts a Variant to the declared type given by to.st, raising EVariantTypeCastError where a
// value cannot become that type.
Value variantTo(const Value& v0, const TypeInfo& to) {
    const Value& v = v0.kind == VKind::Ref ? *v0.ref : v0;
    switch (to.st) {
    case SType::Int: {
        // Int and Empty are kept as they are; Empty is not turned into 0 here.
        if (v.kind == VKind::Int || v.kind == VKind::Empty)
            return v;
        // A Char target, or a one-character non-digit string going into an 8-bit type, keeps the
        // text: 'A' stays 'A', while '7' is read as the number 7.
        if (to.isChar || (v.kind == VKind::String && v.str().size() == 1 && to.bits == 8 &&
                          !v.str().at(0).isDigit()))
            return v;
        // Doubles are rounded by roundedInt, so '2,5' becomes 2 and 7.6 becomes 8; True becomes
        // -1.
        const Value n = numberOf(v, QStringLiteral("Integer"));
        return n.kind == VKind::Int ? n : Value(roundedInt(toDouble(n), v));
    }
    case SType::Double: {
        const Value n = numberOf(v, QStringLiteral("Double"));
        return Value(toDouble(n));
    }
    case SType::Date: {
        // A string is first read as a number of days, such as '45000,5', and only then as German
        // date text such as '5.3.2004 12:00'.
        if (v.kind == VKind::String) {
            Value n;
            if (textNumber(v.str(), n))
                return Value::date(toDouble(n));
            double d = 0;
            if (!parseDateTimeText(v.str(), d))
                cannotConvert(v, QStringLiteral("Date"));
            return Value::date(d);
        }
        // Other values go through numberOf, so True becomes the date -1, the day before
        // 30.12.1899.
        return Value::date(toDouble(numberOf(v, QStringLiteral("Date"))));
    }
    case SType::Bool:
        // 'true' and 'false' are accepted in any case and with surrounding spaces. Otherwise
        // numeric text decides, with any value other than zero giving True: '0,0' is False and '2'
        // is True.
        if (v.kind == VKind::String) {
            const QString s = v.str().trimmed();
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return Value(true);
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return Value(false);
            Value n;
            if (textNumber(s, n))
                return Value(toDouble(n) != 0);
            cannotConvert(v, QStringLiteral("Boolean"));
        }
        // A number other than zero gives True; Booleans and Empty are kept as they are.
        if (v.isNumber())
            return Value(toDouble(v) != 0);
        if (v.kind == VKind::Bool || v.kind == VKind::Empty)
            return v;
        cannotConvert(v, QStringLiteral("Boolean"));
    case SType::String:
        // Null becomes the empty string, as it always has here: scripts read empty database
        // fields into strings.
        if (v.kind == VKind::Object || v.kind == VKind::Array)
            return v; // refused by the assignment with its own message
        return Value(toText(v));
    default:
        // Target types without a rule here get the value unchanged.
        return v;
    }
}

Value VariantCastExpr::eval(Runtime& rt) {
    // The operand is evaluated and converted; a value that cannot be converted raises
    // EVariantTypeCastError inside variantTo.
    return variantTo(value->eval(rt), *to);
}

// Applies an operator with the rules of Variants on top of binaryOp: Null spreads through
// arithmetic, and text meeting a number is read as a number first.
Value variantOp(Op op, const Value& a0, const Value& b0) {
    const Value& a = a0.kind == VKind::Ref ? *a0.ref : a0;
    const Value& b = b0.kind == VKind::Ref ? *b0.ref : b0;
    // This relies on the order of Op: Eq and every operator after it are comparisons.
    const bool compare = op >= Op::Eq;
    // Null spreads through arithmetic.
    if (!compare && (a.kind == VKind::Null || b.kind == VKind::Null))
        return Value::null();
    const bool aText = a.kind == VKind::String, bText = b.kind == VKind::String;
    const bool aNum = a.isNumber() || a.kind == VKind::Bool;
    const bool bNum = b.isNumber() || b.kind == VKind::Bool;
    // Text with a number is converted: '3' + 4 gives 7, and '1,5' * 2 gives 3.0. A Boolean partner
    // becomes -1 or 0 for arithmetic, but in a comparison, text and a Boolean go to binaryOp
    // unchanged.
    if (aText && bNum && !(b.kind == VKind::Bool && compare))
        return binaryOp(op, numberOf(a, QStringLiteral("Double")),
                        b.kind == VKind::Bool ? numberOf(b, {}) : b);
    if (bText && aNum && !(a.kind == VKind::Bool && compare))
        return binaryOp(op, a.kind == VKind::Bool ? numberOf(a, {}) : a,
                        numberOf(b, QStringLiteral("Double")));
    return binaryOp(op, a, b);
}

// References are resolved before the operator. Unary plus accepts only numbers. Negation keeps the
// kind, so a negated Date stays a Date. not is logical on Booleans and bitwise on integers: not 5
// is -6.
Value UnaryExpr::eval(Runtime& rt) {
    Value v = operand->eval(rt);
    if (v.kind == VKind::Ref)
        v = deref(v);
    switch (op) {
    case UnOp::Plus:
        if (v.isNumber())
            return v;
        break;
    case UnOp::Neg:
        // checkedNeg covers the one integer that has no positive counterpart.
        if (v.kind == VKind::Int)
            return Value(checkedNeg(v.i));
        if (v.isNumber()) {
            // A Double or Date is negated in place, so the Date kind survives.
            v.d = -v.d;
            return v;
        }
        break;
    case UnOp::Not:
        if (v.kind == VKind::Bool)
            return Value(!v.b);
        if (v.kind == VKind::Int)
            return Value(~v.i);
        break;
    }
    // The message names '-' for unary plus as well as for minus.
    throw ScriptError(
        QStringLiteral("Operator %1 ist auf %2 nicht anwendbar")
            .arg(op == UnOp::Not ? QStringLiteral("not") : QStringLiteral("-"), typeName(v)));
}

// Sets of up to 256 elements: the bits 16 at a time in the characters of a string.
using WideSet = std::array<quint64, 4>;

// Character k of the string holds the elements 16k to 16k+15, and four characters fill one
// quint64: element 70 is bit 6 of character 4. Characters past the sixteenth are ignored, and a
// shorter string lacks the higher elements. Any other value is read as an integer mask of the
// elements 0 to 63.
static WideSet wideBits(const Value& v) {
    WideSet bits{};
    if (v.kind == VKind::String) {
        const QString& s = v.str();
        for (int k = 0; k < s.size() && k < 16; ++k)
            bits[k / 4] |= quint64(s.at(k).unicode()) << (16 * (k % 4));
    } else {
        bits[0] = static_cast<quint64>(toInt(v));
    }
    return bits;
}

// Writes the 256 bits back as exactly 16 characters, the reverse of wideBits; a character is 0
// when none of its 16 elements is present.
static Value wideValue(const WideSet& bits) {
    QString s(16, QChar(0));
    for (int k = 0; k < 16; ++k)
        s[k] = QChar(static_cast<char16_t>(bits[k / 4] >> (16 * (k % 4))));
    return Value(std::move(s));
}

// The ordinal of a set element: the code of a character, else the integer.
static qint64 elementOrdinal(const Value& v) {
    const Value& x = v.kind == VKind::Ref ? *v.ref : v;
    if (x.kind == VKind::String && x.str().size() == 1)
        return x.str().at(0).unicode();
    return toInt(x);
}

// Only the elements 0 to 255 fit; any other raises ERangeError naming the element.
static void addWideElement(WideSet& bits, qint64 k) {
    if (k < 0 || k > 255)
        raiseError("ERangeError",
                   QStringLiteral("Mengenelement außerhalb des Bereichs (%1)").arg(k));
    bits[k / 64] |= quint64(1) << (k % 64);
}

// Each item is a single element or a lo..hi range whose bounds are evaluated once; a range with hi
// below lo adds nothing, so ['c'..'a'] is the empty set.
static Value wideSetConstructor(Runtime& rt, const std::vector<std::pair<Expr*, Expr*>>& items) {
    WideSet bits{};
    for (const auto& [lo, hi] : items) {
        const qint64 a = elementOrdinal(lo->eval(rt));
        const qint64 b = hi ? elementOrdinal(hi->eval(rt)) : a;
        for (qint64 k = a; k <= b; ++k)
            addWideElement(bits, k);
    }
    return wideValue(bits);
}

// Elements outside 0..255 are not members, rather than an error.
static bool inWideSet(const Value& element, const Value& set) {
    const qint64 k = elementOrdinal(element);
    return k >= 0 && k <= 255 && ((wideBits(set)[k / 64] >> (k % 64)) & 1);
}

// A set constructor has three forms, chosen by the flags asWide and asMask: a 256-element wide set
// held as text, a plain array of values, or a 64-bit mask held in an integer.
Value SetExpr::eval(Runtime& rt) {
    if (asWide)
        return wideSetConstructor(rt, items);
    if (!asMask) {
        auto* a = new ArrayData;
        Value result(a);
        for (const auto& [lo, hi] : items) {
            if (!hi) {
                // A reference is copied, so the array holds the value and not a link to the
                // variable.
                Value v = lo->eval(rt);
                if (v.kind == VKind::Ref)
                    v = Value(*v.ref);
                a->items.push_back(std::move(v));
                continue;
            }
            const qint64 from = lo->evalInt(rt), to = hi->evalInt(rt);
            // A range of more than a million steps is refused before anything is pushed:
            // [1..1000001] still builds 1000001 items, while [1..2000000] fails.
            if (to - from > 1000000)
                throw ScriptError(QStringLiteral("Bereich zu groß"));
            for (qint64 k = from; k <= to; ++k)
                a->items.push_back(Value(k));
        }
        return result;
    }
    // In a mask, element k is bit k: [0, 2..3] gives 1 + 4 + 8 = 13.
    quint64 bits = 0;
    for (const auto& [lo, hi] : items) {
        const qint64 a = lo->evalInt(rt);
        const qint64 b = hi ? hi->evalInt(rt) : a;
        for (qint64 k = a; k <= b; ++k) {
            if (k < 0 || k > 63)
                raiseError("ERangeError",
                           QStringLiteral("Mengenelement außerhalb des Bereichs (%1)").arg(k));
            bits |= quint64(1) << k;
        }
    }
    return Value(static_cast<qint64>(bits));
}

// The bit of element k in a 64-bit mask, with the same 0..63 range rule as the constructor.
static quint64 setBit(qint64 k) {
    if (k < 0 || k > 63)
        raiseError("ERangeError",
                   QStringLiteral("Mengenelement außerhalb des Bereichs (%1)").arg(k));
    return quint64(1) << k;
}

// + is union, - is difference and * is intersection. <= holds when every element of a is in b, and
// >= when every element of b is in a. Other operators, such as <, raise an error.
static Value wideSetOperation(Op op, const WideSet& a, const WideSet& b) {
    WideSet r{};
    // subset and superset are collected over all four words while the result is built.
    bool subset = true, superset = true;
    for (int k = 0; k < 4; ++k) {
        r[k] = op == Op::Add ? a[k] | b[k] : op == Op::Sub ? a[k] & ~b[k] : a[k] & b[k];
        subset = subset && (a[k] & ~b[k]) == 0;
        superset = superset && (b[k] & ~a[k]) == 0;
    }
    switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
        return wideValue(r);
    case Op::Eq:
        return Value(a == b);
    case Op::NotEq:
        return Value(a != b);
    case Op::LessEq:
        return Value(subset);
    case Op::GreaterEq:
        return Value(superset);
    default:
        throw ScriptError(QStringLiteral("Ungültige Mengenoperation"));
    }
}

Value SetOpExpr::eval(Runtime& rt) {
    if (wide)
        return wideSetOperation(op, wideBits(left->eval(rt)), wideBits(right->eval(rt)));
    // Narrow sets are integers: [1,2] + [2,3] is 6 | 12 = 14, and [1,2] <= [1,2,3] holds because 6
    // & ~14 is 0.
    const auto a = static_cast<quint64>(left->evalInt(rt));
    const auto b = static_cast<quint64>(right->evalInt(rt));
    switch (op) {
    case Op::Add:
        return Value(static_cast<qint64>(a | b));
    case Op::Sub:
        return Value(static_cast<qint64>(a & ~b));
    case Op::Mul:
        return Value(static_cast<qint64>(a & b));
    case Op::Eq:
        return Value(a == b);
    case Op::NotEq:
        return Value(a != b);
    case Op::LessEq:
        return Value((a & ~b) == 0);
    case Op::GreaterEq:
        return Value((b & ~a) == 0);
    default:
        throw ScriptError(QStringLiteral("Ungültige Mengenoperation"));
    }
}

// Include and Exclude: the element is put into or taken out of the set value, and the new set is
// written back through assign, so the target must be assignable.
Value SetIncludeExpr::eval(Runtime& rt) {
    if (wide) {
        const qint64 k = elementOrdinal(element->eval(rt));
        WideSet bits = wideBits(target->eval(rt));
        if (exclude) {
            // Exclude checks the range itself, because it does not go through addWideElement.
            if (k < 0 || k > 255)
                raiseError("ERangeError",
                           QStringLiteral("Mengenelement außerhalb des Bereichs (%1)").arg(k));
            bits[k / 64] &= ~(quint64(1) << (k % 64));
        } else {
            addWideElement(bits, k);
        }
        target->assign(rt, wideValue(bits));
        return {};
    }
    // setBit raises ERangeError for an element outside 0..63, for Include and Exclude alike.
    const quint64 bit = setBit(element->evalInt(rt));
    const auto cur = static_cast<quint64>(target->evalInt(rt));
    target->assign(rt, Value(static_cast<qint64>(exclude ? cur & ~bit : cur | bit)));
    return {};
}

// in works against a set held in mask, which may be an array of values, a wide-set string or a
// 64-bit integer; when mask is null, it works against the items written in the expression.
bool InExpr::evalBool(Runtime& rt) {
    const Value v = value->eval(rt);
    if (mask) {
        const Value m = mask->eval(rt);
        if (ArrayData* a = m.arr()) {
            // An array set is searched with equality, element by element.
            for (const Value& e : a->items)
                if (compareValues(v, e, true) == 0)
                    return true;
            return false;
        }
        if (m.kind == VKind::String || (m.kind == VKind::Ref && m.ref->kind == VKind::String))
            return inWideSet(v, m.kind == VKind::Ref ? *m.ref : m);
        // For a 64-bit mask, values outside 0..63 are not members, so 64 in a mask gives False
        // without an error.
        const qint64 k = toInt(v);
        return k >= 0 && k < 64 && ((static_cast<quint64>(toInt(m)) >> k) & 1);
    }
    for (const auto& [lo, hi] : items) {
        // A lo..hi item matches when v lies in the closed range. Items are evaluated left to right
        // only as far as needed, and the search stops at the first match.
        if (hi) {
            if (compareValues(v, lo->eval(rt), false) >= 0 &&
                compareValues(v, hi->eval(rt), false) <= 0)
                return true;
        } else if (compareValues(v, lo->eval(rt), true) == 0) {
            return true;
        }
    }
    return false;
}

// nil and values that are not objects give False rather than an error.
Value IsExpr::eval(Runtime& rt) {
    const Value v = value->eval(rt);
    Object* o = v.obj();
    return Value(o != nullptr && o->inherits(className));
}

// as: Empty and nil pass as nil without a check. A value that is not an object, or, when checked
// is set, an object of another class, raises EInvalidCast.
Value ClassCastExpr::eval(Runtime& rt) {
    Value v = value->eval(rt);
    if (v.kind == VKind::Ref)
        v = deref(v);
    if (v.kind == VKind::Empty || v.isNil())
        return Value::nil();
    Object* o = v.obj();
    if (!o || (checked && !o->inherits(className)))
        raiseError("EInvalidCast", QStringLiteral("Ungültige Typumwandlung"));
    return v;
}

// ---------------------------------------------------------------- calls

namespace {

// A static array passed to a var open-array parameter: the routine works on a copy indexed
// from 0, whose elements go back into the array when the routine ends.
struct OpenArrayCopy {
    Value original; // the caller's static array
    // The copy is held by unique_ptr, so its address stays fixed while the vector of copies grows;
    // the callee's parameter cell refers to it.
    std::unique_ptr<Value> copy;
};

// What a call with var parameters may hold until it ends.
struct CallExtras {
    std::vector<Value> pinned; // arrays whose elements are var parameters of this call
    std::vector<OpenArrayCopy> openArrays;
    // A copy is written back only when its length is unchanged; then every pin taken for the call
    // is released. This runs when the call ends, also when it ends by an exception.
    ~CallExtras() {
        for (OpenArrayCopy& c : openArrays)
            if (ArrayData* back = c.copy->arr();
                back && back->items.size() == c.original.arr()->items.size())
                c.original.arr()->items = back->items;
        for (const Value& a : pinned)
            --a.arr()->pins;
    }
};

// When a call with var parameters ends, normally or by an exception, this restores the caller's
// frame, pops the callee's cells and lowers the depth.
struct FrameGuard {
    Runtime& rt;
    ValueStack::Mark mark;
    Frame* saved;
    std::unique_ptr<CallExtras> extras; // only for calls with var parameters
    // Creates the extras on first use, so a call that pins nothing allocates nothing more.
    CallExtras& more() {
        if (!extras)
            extras = std::make_unique<CallExtras>();
        return *extras;
    }
    ~FrameGuard() {
        // The copies of open arrays go back before the frame's cells are emptied.
        extras.reset();
        rt.frame = saved;
        rt.stack.popTo(mark);
        --rt.depth;
    }
};

// Finds the frame of the enclosing routine for a nested routine by walking outward from the
// current frame to the first frame of a lower level. A level-3 routine calling itself skips the
// level-3 frame and stops at the level-2 one; level 1 or below, or no such frame, gives the global
// frame.
Frame* staticParent(Runtime& rt, const Routine& r) {
    if (r.level <= 1)
        return &rt.globalFrame;
    Frame* f = rt.frame;
    while (f && f->level >= r.level)
        f = f->outer;
    return f ? f : &rt.globalFrame;
}

} // namespace

namespace {

// What a call without var parameters restores when it ends (normally or by an exception).
struct PlainFrameGuard {
    Runtime& rt;
    ValueStack::Mark mark;
    Frame* saved;
    ~PlainFrameGuard() {
        rt.frame = saved;
        rt.stack.popTo(mark);
        --rt.depth;
    }
};

// Integer locals and results are set to 0 with setInt; every other local takes its type's default,
// so each call starts from fresh values.
[[gnu::always_inline]] inline void initialiseLocals(const Routine& r, Value* cells) {
    for (const LocalVar& l : r.locals) {
        if (l.type->st == SType::Int)
            cells[l.slot].setInt(0);
        else
            cells[l.slot] = defaultValue(*l.type);
    }
    if (r.resultSlot >= 0) {
        if (r.resultType->st == SType::Int)
            cells[r.resultSlot].setInt(0);
        else
            cells[r.resultSlot] = defaultValue(*r.resultType);
    }
}

// A call of a routine without var parameters: no pinned arrays, no open-array copies.
Value invokePlain(Runtime& rt, const Routine& r, Expr* const* args, int count) {
    // The mark is taken before the push, so the guard pops exactly this call's cells.
    const ValueStack::Mark mark = rt.stack.mark();
    // The call is refused with a script error when the depth limit is reached or the native stack
    // is near its floor.
    Value* cells = rt.depth < Runtime::kMaxDepth && !belowStackFloor(rt.stackFloor)
                       ? rt.stack.push(static_cast<size_t>(r.slotCount))
                       : nullptr;
    if (!cells)
        throw ScriptError(QStringLiteral("Stapelüberlauf in %1").arg(r.name));
    // depth is raised only after the push has succeeded and just before the guard exists, so the
    // guard's decrement always matches it.
    ++rt.depth;
    PlainFrameGuard guard{rt, mark, rt.frame};
    const size_t n = r.params.size();
    for (size_t k = 0; k < n; ++k) {
        const Param& p = r.params[k];
        Expr* a = static_cast<int>(k) < count ? args[k] : nullptr;
        // An integer argument for a plain integer parameter is evaluated with evalInt straight
        // into the cell, without an intermediate Value or coerceIfTyped.
        if (a && a->type == SType::Int && p.type->isPlainInt()) {
            cells[p.slot].setInt(a->evalInt(rt));
            continue;
        }
        // A missing trailing argument takes the parameter's default expression, and each value is
        // fitted to the parameter type by coerceIfTyped.
        Value v = a ? a->eval(rt) : p.defaultValue->eval(rt);
        coerceIfTyped(v, *p.type);
        cells[p.slot] = std::move(v);
    }
    // The arguments above were evaluated while the caller's frame was still current, so they see
    // the caller's variables; the locals are set only afterwards.
    initialiseLocals(r, cells);
    // caller links the chain of calls, and outer is the static link that staticParent follows.
    Frame f;
    f.cells = cells;
    f.outer = staticParent(rt, r);
    f.routine = &r;
    f.caller = rt.frame;
    f.level = r.level;
    rt.frame = &f;
    run(rt, r.body);
    // The result is moved out of its cell before the guard pops the cells.
    if (r.resultSlot >= 0)
        return std::move(cells[r.resultSlot]);
    return {};
}

} // namespace

// Calls a script routine with its arguments in order. Routines without var parameters take the
// plain path; the others bind each var parameter as a reference to the caller's variable.
Value invokeRoutine(Runtime& rt, const Routine& r, Expr* const* args, int count) {
    if (!r.body)
        throw ScriptError(QStringLiteral("%1 ist deklariert, aber nicht definiert").arg(r.name));
    if (!r.hasVarParams)
        return invokePlain(rt, r, args, count);
    const ValueStack::Mark mark = rt.stack.mark();
    Value* cells = rt.depth < Runtime::kMaxDepth && !belowStackFloor(rt.stackFloor)
                       ? rt.stack.push(static_cast<size_t>(r.slotCount))
                       : nullptr;
    if (!cells)
        throw ScriptError(QStringLiteral("Stapelüberlauf in %1").arg(r.name));
    ++rt.depth;
    FrameGuard guard{rt, mark, rt.frame, nullptr};
    for (size_t k = 0; k < r.params.size(); ++k) {
        const Param& p = r.params[k];
        Expr* a = static_cast<int>(k) < count ? args[k] : nullptr;
        if (a && p.type->isPlainInt() && p.mode != ParamMode::Var && a->type == SType::Int) {
            cells[p.slot].setInt(a->evalInt(rt));
            continue;
        }
        // lastRefArray is cleared so that, after ref(), it names the array holding the referenced
        // element, if any. That array is pinned, so SetLength refuses to resize it while this cell
        // refers into its items.
        if (p.mode == ParamMode::Var) {
            rt.lastRefArray = nullptr;
            Value* target = a->ref(rt);
            if (ArrayData* arr = rt.lastRefArray) {
                ++arr->pins;
                guard.more().pinned.push_back(Value(arr));
            }
            if (!target)
                throw ScriptError(
                    QStringLiteral("Variable erforderlich für Parameter %1").arg(p.name), a->pos);
            // A var parameter passed on as var points at the original variable, not at the
            // caller's reference cell.
            if (target->kind == VKind::Ref)
                target = target->ref;
            // A static array given to an open-array var parameter is replaced by a dynamic copy
            // based at 0: an array[5..7] is seen by the routine as the indexes 0 to 2, and its
            // elements go back to the array when the call ends.
            if (ArrayData* arr = target->arr();
                arr && arr->isStatic && p.type->st == SType::Array && !p.type->isStatic) {
                ArrayData* c = arr->clone();
                c->isStatic = false;
                c->low = 0;
                c->pins = 1; // an open array keeps its length
                auto& copies = guard.more().openArrays;
                copies.push_back({*target, std::make_unique<Value>(c)});
                target = copies.back().copy.get();
            }
            cells[p.slot] = Value::reference(target);
        } else {
            // Value parameters are evaluated as on the plain path, with the default expression for
            // a missing argument.
            Value v = a ? a->eval(rt) : p.defaultValue->eval(rt);
            coerceIfTyped(v, *p.type);
            cells[p.slot] = std::move(v);
        }
    }
    initialiseLocals(r, cells);
    Frame f;
    f.cells = cells;
    f.outer = staticParent(rt, r);
    f.routine = &r;
    f.caller = rt.frame;
    f.level = r.level;
    rt.frame = &f;
    run(rt, r.body);
    if (r.resultSlot >= 0)
        return std::move(cells[r.resultSlot]);
    return {};
}

// The arguments go into a fixed buffer of 16. Bit k of varMask marks argument k as var, and such
// an argument is passed as a reference, so the built-in can write the caller's variable.
Value BuiltinCallExpr::eval(Runtime& rt) {
    Value buf[16];
    const int n = static_cast<int>(args.size());
    for (int k = 0; k < n; ++k) {
        if (builtin->varMask & (1u << k)) {
            Value* p = args[k]->ref(rt);
            if (!p)
                throw ScriptError(QStringLiteral("Variable erforderlich"), args[k]->pos);
            buf[k] = Value::reference(p);
        } else {
            buf[k] = args[k]->eval(rt);
        }
    }
    Value result;
    // The built-in leaves its result in the last parameter.
    builtin->fn(rt, buf, n, result);
    return result;
}

Value IncDecExpr::eval(Runtime& rt) {
    // The step defaults to 1, so Inc(x) adds 1 and Dec(x, 3) subtracts 3.
    const qint64 d = delta ? delta->evalInt(rt) : 1;
    Value* p = target->ref(rt);
    // An integer variable is changed in place with checked arithmetic, then passed to coerce when
    // its declared type has fewer than 64 bits.
    if (p && p->kind == VKind::Int) {
        p->i = dec ? checkedSub(p->i, d) : checkedAdd(p->i, d);
        if (const TypeInfo* t = target->declaredType(); t && t->bits < 64)
            coerce(*p, *t);
    } else {
        Value cur = target->eval(rt);
        // A one-character string steps its character code, so Inc(c) turns 'a' into 'b'. Other
        // values go through toInt and are written back with assign, as properties are.
        if (cur.kind == VKind::String && cur.str().size() == 1)
            target->assign(rt, Value(QString(QChar(static_cast<char16_t>(cur.str().at(0).unicode() +
                                                                         (dec ? -d : d))))));
        else
            target->assign(rt, Value(dec ? checkedSub(toInt(cur), d) : checkedAdd(toInt(cur), d)));
    }
    return {};
}

// Explicit casts such as Integer(x) or Char(n). A one-character string gives its code, and a
// Boolean gives 1 or 0, not the Variant's -1; the result is then coerced to the target type.
Value CastExpr::eval(Runtime& rt) {
    Value v = value->eval(rt);
    if (v.kind == VKind::Ref)
        v = deref(v);
    switch (to->st) {
    case SType::Int: {
        qint64 n;
        if (v.kind == VKind::String && v.str().size() == 1)
            n = v.str().at(0).unicode();
        else if (v.kind == VKind::Bool)
            n = v.b ? 1 : 0;
        else
            n = toInt(v);
        Value r(n);
        coerce(r, *to);
        return r;
    }
    case SType::String:
        // Char(n) needs a code from 0 to 0xFFFF, so Char(65) is 'A' and Char(70000) raises
        // ERangeError.
        if (to->isChar) {
            if (v.kind == VKind::String && v.str().size() == 1)
                return v;
            const qint64 c = toInt(v);
            if (c < 0 || c > 0xFFFF)
                raiseError("ERangeError",
                           QStringLiteral("Zeichencode außerhalb des Bereichs (%1)").arg(c));
            return Value(QString(QChar(static_cast<char16_t>(c))));
        }
        return Value(toText(v));
    case SType::Bool:
        // Boolean(x) of a value that is not a Boolean is True for any integer other than zero.
        return Value(v.kind == VKind::Bool ? v.b : toInt(v) != 0);
    case SType::Double:
        return Value(toDouble(v));
    case SType::Date:
        return Value::date(toDouble(v));
    default:
        return v;
    }
}

Value SetLengthExpr::eval(Runtime& rt) {
    const qint64 n = length->evalInt(rt);
    if (n < 0)
        throw ScriptError(QStringLiteral("Negative Länge"));
    // Beyond any memory: refuse before trying (a huge vector would throw anyway).
    if (n > (qint64(1) << 32))
        raiseError("EOutOfMemory", QStringLiteral("Zu wenig Arbeitsspeicher"));
    Value* t = target->ref(rt);
    if (t->kind == VKind::Ref)
        t = t->ref;
    // A string is cut, or padded with spaces: SetLength(s, 5) on 'ab' gives 'ab   '.
    if (t->kind == VKind::String) {
        t->str().resize(static_cast<int>(n), QLatin1Char(' '));
        return {};
    }
    ArrayData* arr = t->arr();
    if (arr && arr->isStatic)
        throw ScriptError(QStringLiteral("SetLength braucht ein dynamisches Array"));
    // A pinned array is refused, because a var parameter or a with statement refers into its items
    // and resizing the vector can move them.
    if (arr && arr->pins > 0)
        throw ScriptError(QStringLiteral("Das Array kann seine Länge nicht ändern, solange eines "
                                         "seiner Elemente ein var-Parameter ist"));
    // An Empty or nil variable gets a new array.
    if (!arr) {
        if (t->kind != VKind::Empty && !t->isNil())
            throw ScriptError(
                QStringLiteral("SetLength braucht einen String oder ein dynamisches Array"));
        arr = new ArrayData;
        *t = Value(arr);
    } else if (arr->refCount() > 1) {
        // An array shared with other holders is cloned first, so the resize leaves their array
        // untouched.
        arr = arr->clone();
        *t = Value(arr);
    }
    // The declared element type is recorded on first use, so growth fills the new items with that
    // type's default; Variant elements keep the Values that resize creates.
    if (elemType && !arr->elemType)
        arr->elemType = elemType;
    const size_t old = arr->items.size();
    arr->items.resize(static_cast<size_t>(n));
    if (arr->elemType && arr->elemType->st != SType::Variant)
        for (size_t k = old; k < arr->items.size(); ++k)
            arr->items[k] = defaultValue(*arr->elemType);
    return {};
}

// Evaluates the constructor arguments and passes them to the class's factory; CreateFmt takes a
// format and its arguments and hands the factory one formatted message instead.
Value CreateExpr::eval(Runtime& rt) {
    Args a;
    a.reserve(args.size());
    for (Expr* e : args)
        a.push_back(e->eval(rt));
    if (formatted) {
        if (a.size() != 2)
            throw ScriptError(QStringLiteral("Falsche Anzahl von Argumenten für CreateFmt"), pos);
        a = Args{Value(formatText(toText(a[0]), a[1]))};
    }
    return Value(factory(rt, a));
}

namespace {

// Errors of host code become script errors.
template <typename F> auto guardHost(F&& f) -> decltype(f()) {
    // ScriptError and Terminated pass unchanged, so script exceptions and the ending of a script
    // keep their meaning; any other std::exception from host code becomes a catchable script error
    // carrying its what() text.
    try {
        return f();
    } catch (const ScriptError&) {
        throw;
    } catch (const Terminated&) {
        throw;
    } catch (const std::exception& e) {
        throw ScriptError(
            QStringLiteral("Fehler der Anwendung: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Reads a member without arguments: a property first, then a method without parameters, then
// ClassName. lname is the lower-case name used for the lookup, and name is the spelling used in
// the error.
Value getMember(Object* o, const QString& lname, const QString& name) {
    return guardHost([&] {
        Value out;
        if (o->getProperty(lname, out))
            return out;
        Args none;
        if (o->callMethod(lname, none, out))
            return out;
        if (lname == QLatin1String("classname"))
            return Value(o->className());
        unknownMember(o, name);
    });
}

} // namespace

// Evaluates the object part into holder, which the caller keeps for the whole access. A nil, Empty
// or Null value raises the nil-object error; any other value that is not an object reports that
// its type has no such member.
Object* MemberExpr::target(Runtime& rt, Value& holder) {
    holder = object->eval(rt);
    if (holder.kind == VKind::Ref)
        holder = deref(holder);
    Object* o = holder.obj();
    if (!o) {
        if (holder.kind == VKind::Object || holder.kind == VKind::Empty ||
            holder.kind == VKind::Null)
            nilObject(name);
        throw ScriptError(QStringLiteral("%1 hat kein Element '%2'").arg(typeName(holder), name));
    }
    return o;
}

Value MemberExpr::eval(Runtime& rt) {
    Value holder;
    Object* o = target(rt, holder);
    return getMember(o, lowerName, name);
}

void MemberExpr::assign(Runtime& rt, Value v) {
    Value holder;
    Object* o = target(rt, holder);
    // A reference is resolved, so the property receives the value and not a link to a variable.
    if (v.kind == VKind::Ref)
        v = deref(v);
    guardHost([&] {
        if (!o->setProperty(lowerName, v))
            unknownMember(o, name);
    });
}

// Reading obj.Items[i]: the host's indexed property comes first; otherwise the member's value is
// read and indexed through Object::indexValue.
Value MemberExpr::evalIndexed(Runtime& rt, const Args& index) {
    Value holder;
    Object* o = target(rt, holder);
    return guardHost([&] {
        Value out;
        if (o->getIndexed(lowerName, index, out))
            return out;
        return Object::indexValue(getMember(o, lowerName, name), index);
    });
}

void MemberExpr::assignIndexed(Runtime& rt, const Args& index, Value v) {
    Value holder;
    Object* o = target(rt, holder);
    guardHost([&] {
        if (!o->setIndexed(lowerName, index, v))
            unknownMember(o, name);
    });
}

// Addressable arguments are passed as references, so host methods can write back to var arguments.
// ClassNameIs and InheritsFrom are answered here when the object itself does not handle them.
Value MethodCallExpr::eval(Runtime& rt) {
    Value holder = object->eval(rt);
    if (holder.kind == VKind::Ref)
        holder = deref(holder);
    Object* o = holder.obj();
    if (!o)
        nilObject(name);
    Args a;
    a.reserve(args.size());
    for (Expr* e : args)
        a.push_back(e->isAddressable() ? Value::reference(e->ref(rt)) : e->eval(rt));
    return guardHost([&] {
        Value out;
        if (o->callMethod(lowerName, a, out))
            return out;
        // ClassNameIs compares without case; InheritsFrom passes the lower-cased name to inherits.
        if (lowerName == QLatin1String("classnameis") && a.size() == 1)
            return Value(o->className().compare(toText(a[0]), Qt::CaseInsensitive) == 0);
        if (lowerName == QLatin1String("inheritsfrom") && a.size() == 1)
            return Value(o->inherits(toText(a[0]).toLower()));
        // An indexed property written with parentheses is not Pascal; report the member.
        unknownMember(o, name);
    });
}

Args IndexExpr::evalIndex(Runtime& rt) {
    Args a;
    a.reserve(index.size());
    for (Expr* e : index)
        a.push_back(e->eval(rt));
    return a;
}

Value IndexExpr::eval(Runtime& rt) {
    // A single index into a variable that holds an array reads the element directly with evalInt;
    // strings, objects and other bases go through evalIndexed.
    if (base->isAddressable() && index.size() == 1) {
        Value* b = base->ref(rt);
        if (b->kind == VKind::Ref)
            b = b->ref;
        if (ArrayData* a = b->arr())
            return *a->at(index[0]->evalInt(rt));
    }
    return base->evalIndexed(rt, evalIndex(rt));
}

// Gives the cell of a[i, j] for var parameters and for changes in place, going one array level
// down for each index. It returns null when a level is not an array, such as a character of a
// string; rt.lastRefArray is left at the innermost array so that callers can pin it.
Value* IndexExpr::ref(Runtime& rt) {
    Value* b = base->ref(rt);
    if (!b)
        return nullptr;
    if (b->kind == VKind::Ref)
        b = b->ref;
    for (Expr* e : index) {
        ArrayData* a = b->arr();
        if (!a)
            return nullptr;
        b = a->at(e->evalInt(rt));
        rt.lastRefArray = a;
    }
    return b;
}

// A base that is not addressable, such as a property, takes the whole list of indexes. Otherwise
// the indexes are evaluated before the base cell is fetched, and they are then used up one level
// at a time.
void IndexExpr::assign(Runtime& rt, Value v) {
    if (!base->isAddressable()) {
        base->assignIndexed(rt, evalIndex(rt), std::move(v));
        return;
    }
    Args ix = evalIndex(rt);
    Value* b = base->ref(rt);
    if (b->kind == VKind::Ref)
        b = b->ref;
    for (size_t k = 0; k < ix.size(); ++k) {
        if (ArrayData* a = b->arr()) {
            b = a->at(toInt(ix[k]));
            continue;
        }
        // A string takes only the last index, counted from 1: s[1] := 'X' on 'abc' gives 'Xbc'.
        // The value must be exactly one character.
        if (b->kind == VKind::String && k + 1 == ix.size()) {
            const qint64 at = toInt(ix[k]);
            if (at < 1 || at > b->str().size())
                raiseError("ERangeError",
                           QStringLiteral("Index außerhalb des Bereichs (%1)").arg(at));
            const QString c = toText(v);
            if (c.size() != 1)
                throw ScriptError(QStringLiteral("Inkompatible Typen: ein Zeichen wird erwartet"));
            b->str()[at - 1] = c.at(0);
            return;
        }
        // An object reached on the way takes the remaining indexes through its default property,
        // written with an empty name, as in a[2]['key'] where a[2] holds such an object.
        if (Object* o = b->obj()) {
            Args rest(ix.begin() + static_cast<long>(k), ix.end());
            if (!guardHost([&] { return o->setIndexed(QString(), rest, v); }))
                throw ScriptError(
                    QStringLiteral("Klasse %1 hat keine Standardeigenschaft").arg(o->className()));
            return;
        }
        if (b->isNil())
            nilObject(QString());
        throw ScriptError(QStringLiteral("%1 kann nicht indiziert werden").arg(typeName(*b)));
    }
    // When the element type is known, it fits the value before the value replaces the cell.
    if (elemType)
        coerceIfTyped(v, *elemType);
    *b = std::move(v);
}

// Searches the objects of the enclosing with statements in order and returns the first one that
// has the member.
Object* WithMemberExpr::find(Runtime& rt, Value& holder) {
    for (Expr* e : objects) {
        holder = e->eval(rt);
        Object* o = holder.obj();
        if (o && guardHost([&] { return o->hasMember(lowerName); }))
            return o;
    }
    return nullptr;
}

// When a with object has the member, there is no variable cell to hand out, so null is returned;
// otherwise the fallback, the same name outside the with, gives the cell.
Value* WithMemberExpr::ref(Runtime& rt) {
    Value holder;
    if (find(rt, holder))
        return nullptr;
    return fallback->ref(rt);
}

// A with object that has the member wins over a variable of the same name outside the with; the
// fallback is used only when no object has it.
Value WithMemberExpr::eval(Runtime& rt) {
    Value holder;
    if (Object* o = find(rt, holder)) {
        if (!hasArgs)
            return getMember(o, lowerName, name);
        Args a;
        for (Expr* e : args)
            a.push_back(e->isAddressable() ? Value::reference(e->ref(rt)) : e->eval(rt));
        return guardHost([&] {
            Value out;
            if (!o->callMethod(lowerName, a, out))
                unknownMember(o, name);
            return out;
        });
    }
    // Without a fallback, the name is unknown both in the with objects and outside them.
    if (!fallback)
        throw ScriptError(QStringLiteral("Unbekannter Bezeichner '%1'").arg(name));
    return fallback->eval(rt);
}

void WithMemberExpr::assign(Runtime& rt, Value v) {
    Value holder;
    if (Object* o = find(rt, holder)) {
        guardHost([&] {
            if (!o->setProperty(lowerName, v))
                unknownMember(o, name);
        });
        return;
    }
    if (!fallback)
        throw ScriptError(QStringLiteral("Unbekannter Bezeichner '%1'").arg(name));
    fallback->assign(rt, std::move(v));
}

Value WithMemberExpr::evalIndexed(Runtime& rt, const Args& index) {
    Value holder;
    if (Object* o = find(rt, holder)) {
        return guardHost([&] {
            Value out;
            if (o->getIndexed(lowerName, index, out))
                return out;
            return Object::indexValue(getMember(o, lowerName, name), index);
        });
    }
    if (!fallback)
        throw ScriptError(QStringLiteral("Unbekannter Bezeichner '%1'").arg(name));
    return fallback->evalIndexed(rt, index);
}

void WithMemberExpr::assignIndexed(Runtime& rt, const Args& index, Value v) {
    Value holder;
    if (Object* o = find(rt, holder)) {
        guardHost([&] {
            if (!o->setIndexed(lowerName, index, v))
                unknownMember(o, name);
        });
        return;
    }
    if (!fallback)
        throw ScriptError(QStringLiteral("Unbekannter Bezeichner '%1'").arg(name));
    fallback->assignIndexed(rt, index, std::move(v));
}

// ---------------------------------------------------------------- statements

Flow AppendStmt::exec(Runtime& rt) {
    // When the target holds a string and no part reads it (isPureFor), each part is appended in
    // place. Otherwise the whole expression is evaluated and assigned.
    Value* p = target->ref(rt);
    if (p->kind == VKind::Ref)
        p = p->ref;
    if (p->kind == VKind::String) {
        bool pure = true;
        for (Expr* e : parts)
            pure = pure && e->isPureFor(p, rt);
        if (pure) {
            for (Expr* e : parts) {
                Value v = e->eval(rt);
                // An Empty part adds nothing; any other non-string part goes through binaryOp, as
                // it would in the whole expression.
                if (v.kind == VKind::String)
                    p->str().append(v.str());
                else if (v.kind != VKind::Empty)
                    *p = binaryOp(Op::Add, *p, v);
            }
            return Flow::Normal;
        }
    }
    target->assign(rt, whole->eval(rt));
    return Flow::Normal;
}

// The bounds are evaluated once, before the first pass, so a body that changes them does not
// change the number of passes.
Flow ForStmt::exec(Runtime& rt) {
    const Value first = from->eval(rt);
    const Value last = to->eval(rt);
    qint64 k, end;
    if (isChar) {
        k = toInt(first);
        end = toInt(last);
    } else {
        k = toInt(first);
        end = toInt(last);
    }
    Value* p = var->ref(rt);
    if (p->kind == VKind::Ref)
        p = p->ref;
    // The test k == end stops the loop before stepping past the last value, so a loop up to the
    // largest qint64 never overflows k. for i := 1 to 3 runs 1, 2, 3; for i := 3 to 1 does not run
    // at all.
    for (;;) {
        if (down ? k < end : k > end)
            break;
        // A Char loop variable gets the character whose code is k.
        if (isChar)
            *p = Value(QString(QChar(static_cast<char16_t>(k))));
        else
            p->setInt(k);
        const Flow f = run(rt, body);
        // Break leaves the loop and Exit is passed up; any other Flow from the body goes on to the
        // next value.
        if (f == Flow::Break)
            break;
        if (f == Flow::Exit)
            return f;
        if (k == end)
            break;
        k += down ? -1 : 1;
    }
    return Flow::Normal;
}

// The selector is evaluated once. Labels are evaluated and compared in order, a..b ranges with the
// ordered comparison and single labels with equality, and the first match runs its branch.
Flow CaseStmt::exec(Runtime& rt) {
    const Value v = selector->eval(rt);
    for (const Branch& b : branches) {
        for (const auto& [lo, hi] : b.labels) {
            const bool hit = hi ? compareValues(v, lo->eval(rt), false) >= 0 &&
                                      compareValues(v, hi->eval(rt), false) <= 0
                                : compareValues(v, lo->eval(rt), true) == 0;
            if (hit)
                return b.body ? run(rt, b.body) : Flow::Normal;
        }
    }
    if (hasElse)
        return runList(rt, elseBody);
    return Flow::Normal;
}

namespace {

// The exception as a script value: the object given to raise when there is one, else a new
// ExceptionObject built from the error's class, Exception when it has none, and its message.
Value exceptionOf(const ScriptError& e) {
    if (e.object().obj())
        return e.object();
    return Value(new ExceptionObject(
        e.className().isEmpty() ? QStringLiteral("Exception") : e.className(), e.message()));
}

// Runs the statements of a try block; running out of memory becomes a script error that
// handlers can catch.
Flow runGuarded(Runtime& rt, const std::vector<Stmt*>& list) {
    // bad_alloc and length_error from the standard containers become EOutOfMemory, which the try
    // statement's handlers can catch.
    try {
        return runList(rt, list);
    } catch (const std::bad_alloc&) {
        raiseError("EOutOfMemory", QStringLiteral("Zu wenig Arbeitsspeicher"));
    } catch (const std::length_error&) {
        raiseError("EOutOfMemory", QStringLiteral("Zu wenig Arbeitsspeicher"));
    }
}

// Removes the exception pushed for a handler when the handler ends, also by an exception, so a
// bare raise afterwards sees the exception of the enclosing handler.
struct HandlingGuard {
    Runtime& rt;
    ~HandlingGuard() { rt.handling.pop_back(); }
};

} // namespace

// A plain except block runs for any exception. With on-handlers, the first whose class matches
// runs, and an empty class matches any; the exception is bound to its variable. The else part runs
// when none matched; otherwise the exception goes on.
Flow TryExceptStmt::exec(Runtime& rt) {
    try {
        return runGuarded(rt, body);
    } catch (ScriptError& e) {
        // Unwinding has restored the frames through their guards.
        placeError(rt, e);
        const Value exc = exceptionOf(e);
        rt.handling.push_back(exc);
        HandlingGuard guard{rt};
        if (plain)
            return runList(rt, elseBody);
        Object* o = exc.obj();
        for (const Handler& h : handlers) {
            if (!h.className.isEmpty() && !(o && o->inherits(h.className)))
                continue;
            if (h.variable)
                h.variable->assign(rt, exc);
            return h.body ? run(rt, h.body) : Flow::Normal;
        }
        if (!elseBody.empty())
            return runList(rt, elseBody);
        throw;
    }
}

// The finally part runs after a normal end and after a script error, which is then thrown again. A
// Break or Exit from the finally part replaces the body's Flow.
Flow TryFinallyStmt::exec(Runtime& rt) {
    Flow f;
    try {
        f = runGuarded(rt, body);
    } catch (ScriptError& e) {
        placeError(rt, e);
        runList(rt, finallyBody);
        throw;
    }
    const Flow g = runList(rt, finallyBody);
    return g != Flow::Normal ? g : f;
}

// A bare raise throws the exception being handled again, keeping its object. raise 'text' wraps
// the text in an Exception; any other value that is not an exception object is refused.
Flow RaiseStmt::exec(Runtime& rt) {
    if (!value) {
        if (rt.handling.empty())
            throw ScriptError(QStringLiteral("Erneutes raise außerhalb einer Exception-Behandlung"),
                              pos);
        const Value exc = rt.handling.back();
        auto* eo = dynamic_cast<ExceptionObject*>(exc.obj());
        ScriptError err(eo ? eo->message() : toText(exc), pos);
        err.setObject(exc);
        throw err;
    }
    Value v = value->eval(rt);
    if (v.kind == VKind::String)
        v = Value(new ExceptionObject(QStringLiteral("Exception"), v.str()));
    auto* eo = dynamic_cast<ExceptionObject*>(v.obj());
    if (!eo)
        throw ScriptError(QStringLiteral("raise braucht ein Exception-Objekt"), pos);
    ScriptError err(eo->message(), pos);
    err.setObject(v);
    throw err;
}

namespace {

// Releases what a with statement holds when it ends: the pinned arrays (a record that is an
// array's element keeps the array's length) and the references to the records.
struct WithGuard {
    Runtime& rt;
    std::vector<Value> pinned;
    std::vector<Value*> refCells;
    // The reference cells are emptied first, so nothing still refers into the records; then the
    // arrays are unpinned.
    ~WithGuard() {
        for (Value* c : refCells)
            c->reset();
        for (const Value& a : pinned)
            --a.arr()->pins;
    }
};

} // namespace

// Each target is bound to its own cell in order. Records are bound by reference, so fields changed
// in the body change the record itself; other targets are evaluated and stored in the cell.
Flow WithStmt::exec(Runtime& rt) {
    WithGuard guard{rt, {}, {}};
    for (const Target& t : objects) {
        if (t.byRef) {
            rt.lastRefArray = nullptr;
            Value* record = t.value->ref(rt);
            if (record->kind == VKind::Ref)
                record = record->ref;
            if (ArrayData* arr = rt.lastRefArray) {
                ++arr->pins;
                guard.pinned.push_back(Value(arr));
            }
            Value* cell = t.cell->ref(rt);
            *cell = Value::reference(record);
            guard.refCells.push_back(cell);
            continue;
        }
        Value o = t.value->eval(rt);
        if (o.kind == VKind::Ref)
            o = deref(o);
        // A target that is neither an object nor an array raises the nil-object error, naming
        // with.
        if (!o.obj() && !o.arr())
            nilObject(QStringLiteral("with"));
        t.cell->assign(rt, std::move(o));
    }
    return run(rt, body);
}

} // namespace ds::pascal
