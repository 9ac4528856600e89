/*
 * Compiles a report formula text into a vector of nodes and evaluates it against a context.
 * Formula::compile hands the text to FormulaParser, a recursive-descent parser with these levels:
 * OR, AND, NOT, comparison, sum, product, unary and primary. Each level appends nodes to the
 * formula's nodes_ and returns the new node's index. Evaluation starts at root_ and goes through
 * eval and call, producing Value objects that keep numbers exact (integer digits plus a decimal
 * scale) while results fit, and fall back to double otherwise. Parse and evaluation errors both go
 * through fail, which throws ExpressionError with the formula text and a 1-based position; fields,
 * aggregates and page variables are left to the context's valueOf.
 */
#include "formula.h"

#include "dataset.h"
#include "valueformat.h"

#include <QDateTime>
#include <array>
#include <cmath>

namespace ds::report {

// One entry of the formula's node vector; op decides which fields matter: constant for Constant,
// reference for Reference, function plus args for Call, and args for the operators.
struct Formula::Node {
    enum Op : unsigned char {
        Constant,
        Reference,
        Neg,
        Not,
        Add,
        Sub,
        Mul,
        Div,
        Eq,
        Ne,
        Lt,
        Le,
        Gt,
        Ge,
        And,
        Or,
        Call
    };
    enum Function : unsigned char {
        None,
        Iif,
        Upper,
        Lower,
        Trim,
        Copy,
        FormatFloat,
        FormatDateTime,
        Round
    };
    Op op = Constant;
    Function function = None;
    int position = 0; // from 1, for messages
    int argCount = 0;
    // Indexes of child nodes in the same vector; the first argCount slots are used and the rest
    // stay -1. Three slots cover IIF and COPY, the largest arities.
    std::array<int, 3> args{-1, -1, -1};
    Value constant;
    Segment reference;
};

namespace {

// Puts the whole formula text, the 1-based position and the detail into one message and throws, so
// code after a call to it is never reached.
[[noreturn]] void fail(const QString& text, int position, const QString& what) {
    throw ExpressionError(QStringLiteral("Fehler im Ausdruck „%1“ an Stelle %2: %3")
                              .arg(text)
                              .arg(position)
                              .arg(what));
}

// Multiplies up n times; n <= 0 gives 1, and n = 18 still fits qint64, since 10^18 is below 2^63.
qint64 power10(int n) {
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Both exact values on the larger scale; false when that does not fit.
bool align(const Value& a, const Value& b, __int128& x, __int128& y, int& scale) {
    // Example: 1.5 (digits 15, scale 1) and 2.25 (225, 2) align at scale 2 as 150 and 225. Scales
    // above 18 are refused; up to 18, a qint64 times 10^18 fits __int128.
    scale = std::max(a.scale, b.scale);
    if (scale > 18)
        return false;
    x = __int128(a.digits) * power10(scale - a.scale);
    y = __int128(b.digits) * power10(scale - b.scale);
    return true;
}

// True when an __int128 intermediate can be stored back into a qint64 without loss.
bool fits(__int128 v) {
    return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max();
}

// Rounds an exact value to decimals places, half away from zero.
Value roundExact(const Value& v, int decimals) {
    // A value with no more decimals than asked comes back unchanged, so rounding never adds
    // trailing zeros.
    if (v.scale <= decimals)
        return v;
    // Example: 2.345 (2345, scale 3) to 2 decimals gives divisor 10, q 234, rest 5; 5*2 >= 10, so
    // q becomes 235, which is 2.35. For -2.345, C++ division truncates toward zero, rest is -5 and
    // q moves down to -235.
    const qint64 divisor = power10(v.scale - decimals);
    qint64 q = v.digits / divisor;
    const qint64 rest = v.digits % divisor;
    if (std::abs(rest) * 2 >= divisor)
        q += v.digits < 0 ? -1 : 1;
    return Value::exact(q, decimals);
}

// A double as the exact decimal its 15 significant digits give; false when out of range.
bool exactOf(double d, Value& out) {
    // NaN and infinities have no decimal form.
    if (!std::isfinite(d))
        return false;
    if (d == 0) {
        out = Value::exact(0);
        return true;
    }
    // Fifteen significant digits, one before the point and fourteen after, so the mantissa without
    // its point is an integer and the value is mantissa × 10^(exponent − 14).
    const QString e = QString::number(std::abs(d), 'e', 14); // "2.92309200000000e+02"
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString mantissa = e.left(ePos);
    mantissa.remove(QLatin1Char('.'));
    const int exponent = e.mid(ePos + 1).toInt();
    // Example: 292.3092 gives mantissa 292309200000000 and exponent 2, so scale 12; the loop below
    // strips 8 trailing zeros, leaving 2923092 with scale 4.
    int scale = 14 - exponent;
    __int128 digits = mantissa.toLongLong();
    // A negative scale means a whole number with more digits than the mantissa; it is multiplied
    // up until the scale reaches 0, or stops once it no longer fits, which the check below then
    // rejects.
    while (scale < 0 && fits(digits)) {
        digits *= 10;
        ++scale;
    }
    while (scale > 0 && digits % 10 == 0) {
        digits /= 10;
        --scale;
    }
    // Very small values such as 1e-20 keep a scale above 18 and are refused here. The sign comes
    // from d because the mantissa was taken from |d|.
    if (scale > 18 || !fits(digits))
        return false;
    out = Value::exact(qint64(d < 0 ? -digits : digits), scale);
    return true;
}

// Inserts the decimal point scale places from the right, padding with leading zeros so a digit
// stands before it: digits 5 with scale 3 becomes "0005" and then "0.005".
QString exactText(const Value& v) {
    QString digits = QString::number(v.digits < 0 ? -(v.digits + 1) + 1 : v.digits);
    // The most negative qint64 has no positive counterpart in qint64, so its magnitude is written
    // out as text.
    if (v.digits < 0 && v.digits == std::numeric_limits<qint64>::min())
        digits = QStringLiteral("9223372036854775808");
    if (v.scale > 0) {
        if (digits.size() <= v.scale)
            digits.prepend(QString(v.scale - digits.size() + 1, QLatin1Char('0')));
        digits.insert(digits.size() - v.scale, QLatin1Char('.'));
    }
    return v.digits < 0 ? QLatin1Char('-') + digits : digits;
}

// Reads an optional sign, digits and one point; scale counts the characters after the point, so
// "-12.50" gives -1250 with scale 2. It fails when the rest is no integer for toLongLong, as with
// "", "1.2.3" or too many digits, and when there are more than 18 decimals.
bool exactFromText(const QString& text, Value& out) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        t.remove(0, 1);
    }
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const int scale = dot < 0 ? 0 : int(t.size() - dot - 1);
    if (dot >= 0)
        t.remove(dot, 1);
    bool ok = false;
    const qint64 digits = t.toLongLong(&ok);
    if (!ok || scale > 18)
        return false;
    out = Value::exact(negative ? -digits : digits, scale);
    return true;
}

// Brings dates, times and date-times to one QDateTime so Temporal values of different types can be
// ordered: a date becomes its start of day and a bare time is set on a fixed day.
QDateTime dateTimeOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return v.toDateTime();
}

// Names a value's kind for error messages; Exact and Real share one name because both are numbers
// to the user.
QString kindName(const Value& v) {
    switch (v.kind) {
    case Value::Null:
        return QStringLiteral("leer");
    case Value::Bool:
        return QStringLiteral("Wahrheitswert");
    case Value::Exact:
    case Value::Real:
        return QStringLiteral("Zahl");
    case Value::Text:
        return QStringLiteral("Text");
    case Value::Temporal:
        return QStringLiteral("Datum");
    }
    return {};
}

} // namespace

// ---- Value ------------------------------------------------------------------------------

Value Value::boolean(bool b) {
    Value v;
    v.kind = Bool;
    v.flag = b;
    return v;
}

// scale counts decimal places: exact(1250, 2) stands for 12.50.
Value Value::exact(qint64 digits, int scale) {
    Value v;
    v.kind = Exact;
    v.digits = digits;
    v.scale = scale;
    return v;
}

Value Value::number(double d) {
    Value v;
    v.kind = Real;
    v.real = d;
    return v;
}

Value Value::text(const QString& s) {
    Value v;
    v.kind = Text;
    v.other = s;
    return v;
}

// Integer variant types become Exact with scale 0, floating types Real, and dates and times
// Temporal, with the variant kept as it is. Byte arrays become upper-case hex text; other types
// not handled below go through toString.
Value Value::fromVariant(const QVariant& v) {
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
        return exact(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return number(v.toDouble());
    case QMetaType::Bool:
        return boolean(v.toBool());
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: {
        Value t;
        t.kind = Temporal;
        t.other = v;
        return t;
    }
    default:
        break;
    }
    // A Decimal stays exact when its text parses within qint64 and 18 decimals; otherwise it
    // becomes a double.
    if (v.canConvert<Decimal>() && v.userType() == qMetaTypeId<Decimal>()) {
        const Decimal d = v.value<Decimal>();
        Value e;
        return exactFromText(d.text, e) ? e : number(d.toDouble());
    }
    if (v.typeId() == QMetaType::QByteArray)
        return text(QString::fromLatin1(v.toByteArray().toHex().toUpper()));
    return text(v.toString());
}

// Kinds that are not numbers give 0, so callers test isNumber where that matters.
double Value::toDouble() const {
    switch (kind) {
    case Exact:
        return double(digits) / double(power10(scale));
    case Real:
        return real;
    default:
        return 0;
    }
}

// Whole exact numbers go out as qint64. Fractional ones go out as decimalValue of their exact text
// rather than as a double.
QVariant Value::toVariant() const {
    switch (kind) {
    case Null:
        return {};
    case Bool:
        return flag;
    case Exact:
        return scale == 0 ? QVariant(digits) : decimalValue(exactText(*this));
    case Real:
        return real;
    case Text:
    case Temporal:
        return other;
    }
    return {};
}

QString Value::toText(const QString& numberFormat, const QString& dateFormat) const {
    switch (kind) {
    case Null:
        return {};
    case Bool:
        return flag ? QStringLiteral("Ja") : QStringLiteral("Nein");
    case Text:
        return other.toString();
    default:
        return formatValue(toVariant(), numberFormat, dateFormat);
    }
}

// ---- Parser -----------------------------------------------------------------------------

class FormulaParser {
public:
    // Keeps a reference to formula.text_, so the formula must stay alive while the parser runs;
    // compile ensures this.
    FormulaParser(Formula& formula) : f_(formula), s_(formula.text_) {}

    // The whole text must be one OR expression; anything left after it except blanks is an error,
    // so "1 2" fails at the 2.
    void run() {
        f_.root_ = orExpr();
        skipBlanks();
        if (pos_ < s_.size())
            error(QStringLiteral("Unerwartetes „%1“ nach dem Ausdruck.").arg(s_.mid(pos_, 1)));
    }

private:
    using Node = Formula::Node;

    // pos_ counts from 0 and messages count from 1.
    [[noreturn]] void error(const QString& what) const { fail(s_, int(pos_) + 1, what); }

    void skipBlanks() {
        while (pos_ < s_.size() && s_[pos_].isSpace())
            ++pos_;
    }
    // Consumes symbol when it stands next (after blanks).
    bool take(const char* symbol) {
        // Symbols match literally, so where one symbol is a prefix of another, callers try the
        // longer one first.
        skipBlanks();
        const QLatin1String sym(symbol);
        if (!QStringView(s_).mid(pos_).startsWith(sym))
            return false;
        // "<" must not take the first half of "<=" or "<>".
        if (sym.size() == 1 && (sym == QLatin1String("<") || sym == QLatin1String(">")) &&
            pos_ + 1 < s_.size() &&
            (s_[pos_ + 1] == QLatin1Char('=') || s_[pos_ + 1] == QLatin1Char('>')))
            return false;
        pos_ += sym.size();
        return true;
    }
    // The message names what was found instead, or says that the text ended.
    void expect(const char* symbol) {
        if (!take(symbol))
            error(pos_ < s_.size() ? QStringLiteral("„%1“ erwartet statt „%2“.")
                                         .arg(QLatin1String(symbol), s_.mid(pos_, 1))
                                   : QStringLiteral("„%1“ erwartet.").arg(QLatin1String(symbol)));
    }
    // A keyword (AND, OR, NOT) as a whole word.
    bool takeWord(const char* word) {
        // Matches case-insensitively. A letter, digit or underscore right after the word means a
        // longer name, so NOTIZ is read as a field, not NOT followed by IZ.
        skipBlanks();
        const QLatin1String w(word);
        if (!QStringView(s_).mid(pos_, w.size()).startsWith(w, Qt::CaseInsensitive))
            return false;
        const qsizetype end = pos_ + w.size();
        if (end < s_.size() && (s_[end].isLetterOrNumber() || s_[end] == QLatin1Char('_')))
            return false;
        pos_ = end;
        return true;
    }

    // Appends the node and returns its index, the form in which parents keep their children in
    // args.
    int add(Node node) {
        f_.nodes_.push_back(std::move(node));
        return int(f_.nodes_.size()) - 1;
    }
    int binary(Node::Op op, int position, int left, int right) {
        Node n;
        n.op = op;
        n.position = position;
        n.argCount = 2;
        n.args = {left, right, -1};
        return add(std::move(n));
    }

    // Left-associative: A OR B OR C builds (A OR B) OR C. at is taken before takeWord skips
    // blanks, so it marks the end of the left operand rather than the keyword.
    int orExpr() {
        int left = andExpr();
        for (int at = int(pos_) + 1; takeWord("OR"); at = int(pos_) + 1)
            left = binary(Node::Or, at, left, andExpr());
        return left;
    }
    // Binds tighter than OR: A OR B AND C is A OR (B AND C).
    int andExpr() {
        int left = notExpr();
        for (int at = int(pos_) + 1; takeWord("AND"); at = int(pos_) + 1)
            left = binary(Node::And, at, left, notExpr());
        return left;
    }
    // NOT sits above comparison, so NOT A = B negates the whole comparison; NOT NOT A recurses.
    int notExpr() {
        skipBlanks();
        const int at = int(pos_) + 1;
        if (takeWord("NOT")) {
            Node n;
            n.op = Node::Not;
            n.position = at;
            n.argCount = 1;
            n.args[0] = notExpr();
            return add(std::move(n));
        }
        return comparison();
    }
    // Allows one comparison per level: in "1 < 2 < 3", 1 < 2 is parsed and run then reports the
    // second "<" as unexpected.
    int comparison() {
        const int left = sum();
        skipBlanks();
        const int at = int(pos_) + 1;
        // Two-character operators are listed before their one-character prefixes, so "<=" is never
        // read as "<" followed by "=".
        static const std::array<std::pair<const char*, Node::Op>, 6> ops{{{"<>", Node::Ne},
                                                                          {"<=", Node::Le},
                                                                          {">=", Node::Ge},
                                                                          {"=", Node::Eq},
                                                                          {"<", Node::Lt},
                                                                          {">", Node::Gt}}};
        for (const auto& [symbol, op] : ops) {
            if (take(symbol))
                return binary(op, at, left, sum());
        }
        return left;
    }
    // Left-associative: 1 - 2 - 3 is (1 - 2) - 3, which is -4.
    int sum() {
        int left = product();
        for (;;) {
            skipBlanks();
            const int at = int(pos_) + 1;
            if (take("+"))
                left = binary(Node::Add, at, left, product());
            else if (take("-"))
                left = binary(Node::Sub, at, left, product());
            else
                return left;
        }
    }
    // Binds tighter than sum: 1 + 2 * 3 is 1 + (2 * 3).
    int product() {
        int left = unary();
        for (;;) {
            skipBlanks();
            const int at = int(pos_) + 1;
            if (take("*"))
                left = binary(Node::Mul, at, left, unary());
            else if (take("/"))
                left = binary(Node::Div, at, left, unary());
            else
                return left;
        }
    }
    // Unary minus binds tighter than * and /, so -2 * 3 is (-2) * 3. Each minus adds a Neg node,
    // while a unary plus adds no node.
    int unary() {
        skipBlanks();
        const int at = int(pos_) + 1;
        if (take("-")) {
            Node n;
            n.op = Node::Neg;
            n.position = at;
            n.argCount = 1;
            n.args[0] = unary();
            return add(std::move(n));
        }
        if (take("+"))
            return unary();
        return primary();
    }

    int constant(Value v, int at) {
        Node n;
        n.op = Node::Constant;
        n.position = at;
        n.constant = std::move(v);
        return add(std::move(n));
    }

    // Chooses by first character: a parenthesis, a digit, a single quote for text, or a letter,
    // underscore or double quote for a name. Parentheses only group and add no node. A number
    // cannot start with a point, so .5 is an error.
    int primary() {
        skipBlanks();
        const int at = int(pos_) + 1;
        // Reached for texts such as "1 +", where an operator has no right-hand value.
        if (pos_ >= s_.size())
            error(QStringLiteral("Der Ausdruck endet zu früh; ein Wert fehlt."));
        const QChar c = s_[pos_];
        if (take("(")) {
            const int inner = orExpr();
            expect(")");
            return inner;
        }
        if (c.isDigit())
            return constant(numberLiteral(), at);
        if (c == QLatin1Char('\''))
            return constant(Value::text(stringLiteral()), at);
        if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('"'))
            return name(at);
        error(QStringLiteral("Ein Wert fehlt (statt „%1“).").arg(c));
    }

    // Takes the longest run of digits and points and leaves the judgement to exactFromText, so
    // "1.2.3" is read whole and rejected. A minus sign is never part of a literal; unary handles
    // it.
    Value numberLiteral() {
        const qsizetype start = pos_;
        while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == QLatin1Char('.')))
            ++pos_;
        Value v;
        if (!exactFromText(s_.mid(start, pos_ - start), v)) {
            // Rewinding makes error report the place where the number begins.
            pos_ = start;
            error(QStringLiteral("„%1“ ist keine gültige Zahl (Punkt als Dezimaltrenner, höchstens "
                                 "18 Stellen).")
                      .arg(s_.mid(start, pos_ - start)));
        }
        return v;
    }
    // 'text' with '' for a quote inside.
    QString stringLiteral() {
        QString value;
        ++pos_;
        for (;;) {
            if (pos_ >= s_.size())
                error(QStringLiteral("Der Text in Hochkommas ist nicht abgeschlossen."));
            if (s_[pos_] == QLatin1Char('\'')) {
                if (pos_ + 1 < s_.size() && s_[pos_ + 1] == QLatin1Char('\'')) {
                    value += QLatin1Char('\'');
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return value;
            }
            value += s_[pos_++];
        }
    }
    // A name, or "a name in quotes" with any characters but the quote.
    QString identifier() {
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == QLatin1Char('"')) {
            const qsizetype close = s_.indexOf(QLatin1Char('"'), pos_ + 1);
            if (close < 0)
                error(QStringLiteral("Der Name in Anführungszeichen ist nicht abgeschlossen."));
            const QString id = s_.mid(pos_ + 1, close - pos_ - 1);
            if (id.isEmpty())
                error(QStringLiteral("Leerer Name."));
            pos_ = close + 1;
            return id;
        }
        const qsizetype start = pos_;
        while (pos_ < s_.size() && (s_[pos_].isLetterOrNumber() || s_[pos_] == QLatin1Char('_')))
            ++pos_;
        if (pos_ == start)
            error(QStringLiteral("Ein Name fehlt."));
        if (pos_ < s_.size() && s_[pos_] == QLatin1Char('#'))
            ++pos_; // PAGE#, LINE#
        return s_.mid(start, pos_ - start);
    }

    int reference(Segment seg, int at) {
        Node n;
        n.op = Node::Reference;
        n.position = at;
        n.reference = std::move(seg);
        return add(std::move(n));
    }

    // Called with pos_ on the name's first character. An unquoted name followed by "(" is a call.
    // Otherwise the built-in variables, TRUE, FALSE and NULL are matched case-insensitively, and
    // only when unquoted, so "DATE" in double quotes is a field. Anything else is a field, and a
    // point right after the name splits it into dataset and field.
    int name(int at) {
        const bool quoted = s_[pos_] == QLatin1Char('"');
        const QString id = identifier();
        const QString upper = id.toUpper();
        if (!quoted && take("("))
            return call(upper, at);
        Segment seg;
        if (!quoted) {
            static const std::array<std::pair<const char*, Segment::Type>, 5> variables{
                {{"PAGE#", Segment::Page},
                 {"TOTALPAGES", Segment::TotalPages},
                 {"DATE", Segment::Date},
                 {"TIME", Segment::Time},
                 {"LINE#", Segment::Line}}};
            for (const auto& [variable, type] : variables) {
                if (upper == QLatin1String(variable)) {
                    seg.type = type;
                    return reference(seg, at);
                }
            }
            if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE"))
                return constant(Value::boolean(upper == QLatin1String("TRUE")), at);
            if (upper == QLatin1String("NULL"))
                return constant(Value{}, at);
        }
        // A trailing # is accepted only on PAGE# and LINE#, which were matched above.
        if (id.endsWith(QLatin1Char('#')) && !quoted)
            fail(s_, at, QStringLiteral("Unbekannte Variable „%1“.").arg(id));
        seg.type = Segment::Field;
        seg.text = id;
        if (pos_ < s_.size() && s_[pos_] == QLatin1Char('.')) {
            ++pos_;
            seg.dataset = id;
            seg.text = identifier();
        }
        return reference(seg, at);
    }

    // COUNT accepts * or an empty argument list; SUM(*) or SUM() fails. Otherwise the argument is
    // either a plain field, kept in text and dataset, or any expression, compiled into
    // seg.formula. A second argument after a comma sets the scope through aggregateScope.
    int aggregate(const QString& upper, int at) {
        Segment seg;
        seg.type = Segment::Aggregate;
        seg.function = upper == QLatin1String("SUM")     ? Segment::Sum
                       : upper == QLatin1String("COUNT") ? Segment::Count
                       : upper == QLatin1String("AVG")   ? Segment::Avg
                       : upper == QLatin1String("MIN")   ? Segment::Min
                                                         : Segment::Max;
        skipBlanks();
        if (take("*") || (pos_ < s_.size() && s_[pos_] == QLatin1Char(')'))) {
            if (seg.function != Segment::Count)
                fail(s_, at, QStringLiteral("%1 braucht ein Feld.").arg(upper));
        } else if (!fieldArgument(seg)) {
            seg.formula = expressionArgument(at);
        }
        if (take(",")) {
            const QString scope = identifier().toUpper();
            if (const auto known = aggregateScope(scope))
                seg.scope = *known;
            else
                error(QStringLiteral("„%1“: erlaubt sind GROUP, PAGE und REPORT.").arg(scope));
        }
        expect(")");
        return reference(seg, at);
    }

    // A field ("BETRAG", "Positionen.BETRAG") as the whole argument of an aggregate; false,
    // with nothing consumed, for any other expression.
    bool fieldArgument(Segment& seg) {
        // Example: in SUM(Positionen.BETRAG) the argument is a field, but in SUM(BETRAG * 2) a "*"
        // follows the name, so pos_ goes back to start and the caller parses an expression.
        const qsizetype start = pos_;
        const QChar c = s_[pos_];
        if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('"')) {
            seg.text = identifier();
            if (take(".")) {
                seg.dataset = seg.text;
                seg.text = identifier();
            }
            skipBlanks();
            if (pos_ < s_.size() && (s_[pos_] == QLatin1Char(',') || s_[pos_] == QLatin1Char(')')))
                return true;
        }
        seg.text.clear();
        seg.dataset.clear();
        pos_ = start;
        return false;
    }
    // Any other argument, SUM(MENGE * PREIS): parsed here for its syntax, kept as a formula of
    // its own that the preparer evaluates on every row.
    std::shared_ptr<Formula> expressionArgument(int at) {
        // Parses the argument inside this formula only to find where it ends and to report syntax
        // errors at their real position. It then compiles the same text again as a separate
        // Formula.
        const size_t nodes = f_.nodes_.size();
        const qsizetype start = pos_;
        orExpr();
        // Cutting back to the saved size drops the argument's nodes, so this formula's evaluation
        // never reaches them.
        f_.nodes_.resize(nodes);
        std::shared_ptr<Formula> argument = Formula::compile(s_.mid(start, pos_ - start).trimmed());
        // Any aggregate inside the argument, whether it takes a field or an expression, is
        // rejected.
        for (const Segment* ref : argument->references()) {
            if (ref->type == Segment::Aggregate)
                fail(s_, at, QStringLiteral("Ein Aggregat kann kein Aggregat enthalten."));
        }
        return argument;
    }

    // Aggregate names are handled first. For other functions, the table below sets the arity.
    // Arguments are full OR expressions separated by commas; an empty "()" is allowed and then
    // judged against minArgs.
    int call(const QString& upper, int at) {
        for (const char* agg : {"SUM", "COUNT", "AVG", "MIN", "MAX"}) {
            if (upper == QLatin1String(agg))
                return aggregate(upper, at);
        }
        struct Signature {
            const char* name;
            Node::Function function;
            int minArgs, maxArgs;
        };
        static const std::array<Signature, 8> functions{
            {{"IIF", Node::Iif, 3, 3},
             {"UPPER", Node::Upper, 1, 1},
             {"LOWER", Node::Lower, 1, 1},
             {"TRIM", Node::Trim, 1, 1},
             {"COPY", Node::Copy, 3, 3},
             {"FORMATFLOAT", Node::FormatFloat, 2, 2},
             {"FORMATDATETIME", Node::FormatDateTime, 2, 2},
             {"ROUND", Node::Round, 1, 2}}};
        const Signature* sig = nullptr;
        // upper is already upper case, so function names are case-insensitive.
        for (const Signature& s : functions) {
            if (upper == QLatin1String(s.name))
                sig = &s;
        }
        if (!sig)
            fail(s_, at, QStringLiteral("Unbekannte Funktion „%1“.").arg(upper));
        Node n;
        n.op = Node::Call;
        n.function = sig->function;
        n.position = at;
        skipBlanks();
        if (!take(")")) {
            do {
                // Tested before each argument is parsed, so UPPER(a, b) fails as soon as a second
                // argument begins.
                if (n.argCount == sig->maxArgs)
                    fail(s_, at, QStringLiteral("Zu viele Argumente für %1.").arg(upper));
                n.args[size_t(n.argCount++)] = orExpr();
            } while (take(","));
            expect(")");
        }
        if (n.argCount < sig->minArgs)
            fail(s_, at,
                 sig->minArgs == sig->maxArgs
                     ? QStringLiteral("%1 braucht %2 Argumente.").arg(upper).arg(sig->minArgs)
                     : QStringLiteral("%1 braucht mindestens %2 Argument.")
                           .arg(upper)
                           .arg(sig->minArgs));
        checkPattern(n);
        return add(std::move(n));
    }

    // A number pattern given as a constant is checked now rather than on the first row.
    void checkPattern(const Node& n) {
        // Only FORMATFLOAT's pattern argument is checked, and only when it is literal text; a
        // pattern taken from a field is checked on each evaluation in call.
        if (n.function != Node::FormatFloat)
            return;
        const Node& pattern = f_.nodes_[size_t(n.args[0])];
        if (pattern.op != Node::Constant || pattern.constant.kind != Value::Text)
            return;
        const QString problem = numberPatternError(pattern.constant.other.toString());
        if (!problem.isEmpty())
            fail(s_, pattern.position, problem);
    }

    // f_ receives nodes_ and root_, s_ aliases f_.text_, and pos_ is the 0-based read position.
    Formula& f_;
    const QString& s_;
    qsizetype pos_ = 0;
};

Formula::Formula() = default;
Formula::~Formula() = default;

// The text is stored before parsing because the parser reads it through a reference to text_. A
// syntax error throws out of compile, so a half-built formula is never returned.
std::shared_ptr<Formula> Formula::compile(const QString& text) {
    auto formula = std::make_shared<Formula>();
    formula->text_ = text;
    FormulaParser(*formula).run();
    return formula;
}

// Pointers into nodes_ let a caller fill in resolved data in place; they hold only while nodes_ is
// left unchanged. References inside an aggregate's expression argument belong to seg.formula and
// are not listed here.
std::vector<Segment*> Formula::references() {
    std::vector<Segment*> refs;
    for (Node& n : nodes_) {
        if (n.op == Node::Reference)
            refs.push_back(&n.reference);
    }
    return refs;
}

// A Null result counts as false rather than as an error. Any other kind that is not a truth value
// fails at position 1, since the whole formula is at fault.
bool Formula::isTrue(const FormulaContext& context) const {
    const Value v = evaluate(context);
    if (v.kind == Value::Null)
        return false;
    if (v.kind != Value::Bool)
        fail(text_, 1,
             QStringLiteral("Eine Bedingung muss wahr oder falsch sein, nicht %1.")
                 .arg(kindName(v)));
    return v.flag;
}

Value Formula::evaluate(const FormulaContext& context) const {
    return eval(root_, context);
}

// ---- Evaluation -------------------------------------------------------------------------

namespace {

using Node = Formula::Node;

// Indexed by Op, so the table follows the enum order; Constant, Reference and Call have no symbol.
const char* symbolOf(Node::Op op) {
    static const char* const symbols[] = {"",   "",  "-",  "NOT", "+",  "-",   "*",  "/", "=",
                                          "<>", "<", "<=", ">",   ">=", "AND", "OR", ""};
    return symbols[op];
}

[[noreturn]] void mismatch(const QString& text, const Node& n, const Value& a, const Value& b) {
    fail(text, n.position,
         QStringLiteral("„%1“ geht nicht mit %2 und %3.")
             .arg(QLatin1String(symbolOf(n.op)), kindName(a), kindName(b)));
}

// Null reads as false for AND, OR, NOT and IIF, so NOT NULL is true.
bool truth(const QString& text, const Node& n, const Value& v) {
    if (v.kind == Value::Null)
        return false;
    if (v.kind != Value::Bool)
        fail(text, n.position,
             QStringLiteral("„%1“ braucht Wahrheitswerte, nicht %2.")
                 .arg(QLatin1String(symbolOf(n.op)), kindName(v)));
    return v.flag;
}

// Cross-multiplies by the other operand's power of ten to give both the same basis, then
// multiplies the numerator by 10 up to 18 times until it divides evenly. Example: 1 / 8 gives
// remainders for 1, 10 and 100, then 1000 / 8 = 125 at k = 3, so the result is 0.125. 1 / 3 never
// divides evenly and falls back to a double.
Value exactDivision(const Value& a, const Value& b) {
    // Stops before cur * 10 could overflow __int128.
    constexpr __int128 limit = std::numeric_limits<__int128>::max() / 10;
    __int128 cur = __int128(a.digits) * power10(b.scale);
    const __int128 den = __int128(b.digits) * power10(a.scale);
    for (int k = 0; k <= 18; ++k) {
        if (cur % den == 0) {
            const __int128 q = cur / den;
            if (fits(q))
                return Value::exact(qint64(q), k);
            break;
        }
        if (cur > limit || cur < -limit)
            break;
        cur *= 10;
    }
    return Value::number(a.toDouble() / b.toDouble());
}

// Multiplication multiplies the digits and adds the scales: 1.5 * 0.25 is 15 * 25 = 375 with scale
// 3, which is 0.375. Addition and subtraction go through align. A result that does not fit falls
// through to double arithmetic at the end.
Value exactArithmetic(Node::Op op, const Value& a, const Value& b) {
    __int128 x = 0, y = 0;
    int scale = 0;
    if (op == Node::Mul) {
        const __int128 p = __int128(a.digits) * b.digits;
        if (a.scale + b.scale <= 18 && fits(p))
            return Value::exact(qint64(p), a.scale + b.scale);
    } else if (op == Node::Div) {
        return exactDivision(a, b);
    } else if (align(a, b, x, y, scale)) {
        const __int128 r = op == Node::Add ? x + y : x - y;
        if (fits(r))
            return Value::exact(qint64(r), scale);
    }
    const double l = a.toDouble(), r = b.toDouble();
    return Value::number(op == Node::Add ? l + r : op == Node::Sub ? l - r : l * r);
}

// A "+" with text on either side joins the toText of both, and Null gives empty text, so 'Nr. ' +
// NULL is 'Nr. '. Otherwise a Null operand makes the result Null, non-numbers fail, and division
// by zero fails instead of giving infinity.
Value arithmetic(const QString& text, const Node& n, const Value& a, const Value& b) {
    if (n.op == Node::Add && (a.kind == Value::Text || b.kind == Value::Text))
        return Value::text(a.toText() + b.toText());
    if (a.kind == Value::Null || b.kind == Value::Null)
        return {};
    if (!a.isNumber() || !b.isNumber())
        mismatch(text, n, a, b);
    if (n.op == Node::Div && b.toDouble() == 0 && !(b.kind == Value::Exact && b.digits != 0))
        fail(text, n.position, QStringLiteral("Division durch null."));
    if (a.kind == Value::Exact && b.kind == Value::Exact)
        return exactArithmetic(n.op, a, b);
    const double l = a.toDouble(), r = b.toDouble();
    switch (n.op) {
    case Node::Add:
        return Value::number(l + r);
    case Node::Sub:
        return Value::number(l - r);
    case Node::Mul:
        return Value::number(l * r);
    default:
        return Value::number(l / r);
    }
}

// -1, 0 or 1.
int order(const QString& text, const Node& n, const Value& a, const Value& b) {
    // Exact and Real values compare with each other. Two exact values compare exactly after align,
    // so 0.1 = 0.10 holds. Other kinds must match: text uses QString::compare, which is
    // case-sensitive, temporals use dateTimeOf, and booleans put false before true.
    if (a.isNumber() && b.isNumber()) {
        __int128 x = 0, y = 0;
        int scale = 0;
        if (a.kind == Value::Exact && b.kind == Value::Exact && align(a, b, x, y, scale))
            return x < y ? -1 : x > y ? 1 : 0;
        const double l = a.toDouble(), r = b.toDouble();
        return l < r ? -1 : l > r ? 1 : 0;
    }
    if (a.kind != b.kind)
        mismatch(text, n, a, b);
    switch (a.kind) {
    case Value::Text: {
        const int c = a.other.toString().compare(b.other.toString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case Value::Temporal: {
        const QDateTime l = dateTimeOf(a.other), r = dateTimeOf(b.other);
        return l < r ? -1 : l > r ? 1 : 0;
    }
    default:
        return int(a.flag) - int(b.flag);
    }
}

// Null equals only Null and is unequal to every other value. Every ordering comparison involving
// Null is false, without a kind error: NULL = NULL is true, 5 <> NULL is true, 5 < NULL is false.
Value compare(const QString& text, const Node& n, const Value& a, const Value& b) {
    const bool nullA = a.kind == Value::Null, nullB = b.kind == Value::Null;
    if (nullA || nullB) {
        if (n.op == Node::Eq)
            return Value::boolean(nullA && nullB);
        return Value::boolean(n.op == Node::Ne && nullA != nullB);
    }
    const int c = order(text, n, a, b);
    switch (n.op) {
    case Node::Eq:
        return Value::boolean(c == 0);
    case Node::Ne:
        return Value::boolean(c != 0);
    case Node::Lt:
        return Value::boolean(c < 0);
    case Node::Le:
        return Value::boolean(c <= 0);
    case Node::Gt:
        return Value::boolean(c > 0);
    default:
        return Value::boolean(c >= 0);
    }
}

// Rounds to the nearest integer with llround, halves away from zero. Null and non-numbers fail,
// naming the argument's role.
qint64 wholeNumber(const QString& text, const Node& n, const Value& v, const char* role) {
    if (!v.isNumber())
        fail(text, n.position,
             QStringLiteral("%1 muss eine Zahl sein, nicht %2.")
                 .arg(QLatin1String(role), kindName(v)));
    return qint64(std::llround(v.toDouble()));
}

// The count is checked before the value, so a bad count fails even when the value is Null. A Real
// goes through exactOf so it rounds by its decimal digits: 2.675 becomes 2675 with scale 3 and
// rounds to 2.68 as an Exact. The result of std::pow is used only when exactOf fails.
Value rounded(const QString& text, const Node& n, const Value& v, qint64 decimals) {
    if (decimals < 0 || decimals > 18)
        fail(text, n.position, QStringLiteral("ROUND rundet auf 0 bis 18 Nachkommastellen."));
    if (v.kind == Value::Null)
        return {};
    if (!v.isNumber())
        fail(text, n.position,
             QStringLiteral("ROUND braucht eine Zahl, nicht %1.").arg(kindName(v)));
    Value e = v;
    if (v.kind == Value::Exact || exactOf(v.real, e))
        return roundExact(e, int(decimals));
    const double p = std::pow(10.0, double(decimals));
    return Value::number(std::round(v.real * p) / p);
}

} // namespace

Value Formula::call(const Node& n, const FormulaContext& context) const {
    auto arg = [&](int i) { return eval(n.args[size_t(i)], context); };
    // Only the branch the condition picks is evaluated, so an error in the other branch never
    // happens.
    if (n.function == Node::Iif)
        return truth(text_, n, arg(0)) ? arg(1) : arg(2);
    const Value first = arg(0);
    switch (n.function) {
    case Node::Upper:
    case Node::Lower:
    case Node::Trim: {
        // Null passes through; other kinds become text first, so UPPER(5) is '5'.
        if (first.kind == Value::Null)
            return {};
        const QString s = first.toText();
        return Value::text(n.function == Node::Upper   ? s.toUpper()
                           : n.function == Node::Lower ? s.toLower()
                                                       : s.trimmed());
    }
    case Node::Copy: {
        // The start counts from 1 and is raised to at least 1, the length to at least 0;
        // QString::mid makes ranges past the end shorter or empty. Example: COPY('Bericht', 2, 3)
        // gives 'eri'.
        const qint64 start = std::max<qint64>(1, wholeNumber(text_, n, arg(1), "Die Startstelle"));
        const qint64 count = std::max<qint64>(0, wholeNumber(text_, n, arg(2), "Die Länge"));
        return Value::text(first.toText().mid(qsizetype(start - 1), qsizetype(count)));
    }
    case Node::FormatFloat: {
        // The pattern is checked on each evaluation because it may come from a field.
        const QString pattern = first.toText();
        if (const QString problem = numberPatternError(pattern); !problem.isEmpty())
            fail(text_, n.position, problem);
        const Value v = arg(1);
        if (v.kind != Value::Null && !v.isNumber())
            fail(text_, n.position,
                 QStringLiteral("FORMATFLOAT braucht eine Zahl, nicht %1.").arg(kindName(v)));
        return Value::text(v.toText(pattern));
    }
    case Node::FormatDateTime: {
        const Value v = arg(1);
        if (v.kind != Value::Null && v.kind != Value::Temporal)
            fail(text_, n.position,
                 QStringLiteral("FORMATDATETIME braucht ein Datum, nicht %1.").arg(kindName(v)));
        return Value::text(v.kind == Value::Null ? QString()
                                                 : formatDateTime(v.other, first.toText()));
    }
    default: // Round
        // Without a second argument, ROUND rounds to a whole number.
        return rounded(text_, n, first,
                       n.argCount > 1 ? wholeNumber(text_, n, arg(1), "Die Stellenzahl") : 0);
    }
}

// Recurses through child indexes. AND and OR short-circuit through && and ||, so the right operand
// is neither evaluated nor able to fail once the left decides.
Value Formula::eval(int index, const FormulaContext& context) const {
    const Node& n = nodes_[size_t(index)];
    switch (n.op) {
    case Node::Constant:
        return n.constant;
    case Node::Reference:
        return context.valueOf(n.reference);
    case Node::Call:
        return call(n, context);
    case Node::And:
        return Value::boolean(truth(text_, n, eval(n.args[0], context)) &&
                              truth(text_, n, eval(n.args[1], context)));
    case Node::Or:
        return Value::boolean(truth(text_, n, eval(n.args[0], context)) ||
                              truth(text_, n, eval(n.args[1], context)));
    case Node::Not:
        return Value::boolean(!truth(text_, n, eval(n.args[0], context)));
    case Node::Neg: {
        const Value v = eval(n.args[0], context);
        if (v.kind == Value::Null)
            return {};
        // The most negative qint64 has no exact negation and is negated as a double instead.
        if (v.kind == Value::Exact && v.digits != std::numeric_limits<qint64>::min())
            return Value::exact(-v.digits, v.scale);
        if (!v.isNumber())
            fail(text_, n.position,
                 QStringLiteral("„-“ braucht eine Zahl, nicht %1.").arg(kindName(v)));
        return Value::number(-v.toDouble());
    }
    case Node::Add:
    case Node::Sub:
    case Node::Mul:
    case Node::Div:
        return arithmetic(text_, n, eval(n.args[0], context), eval(n.args[1], context));
    default:
        // Eq, Ne, Lt, Le, Gt and Ge are the only ops left at this point.
        return compare(text_, n, eval(n.args[0], context), eval(n.args[1], context));
    }
}

} // namespace ds::report
