/*
 * Splits a text object's content into segments. parseText scans for "[", treats "[[" as a literal
 * bracket, and uses closingBracket to find the matching "]" while skipping quoted parts. parseItem
 * then classifies each inner text in a fixed order: the fixed variables, an aggregate over a
 * field, a plain field reference, and finally any other expression compiled by Formula.
 * Neighbouring literal parts are merged, so a literal never follows another literal.
 */
#include "expression.h"

#include "formula.h"

#include <QRegularExpression>

namespace ds::report {
namespace {

// Capture 1 is the optional dataset prefix, capture 2 a quoted field name and capture 3 a bare
// one. For example, Kunden."Vor Name" gives dataset "Kunden" and name "Vor Name". The expression
// is built once and reused.
const QRegularExpression& fieldReference() {
    static const QRegularExpression re(
        QStringLiteral(R"re(^(?:([A-Za-z_]\w*)\.)?(?:"([^"]+)"|([A-Za-z_]\w*))$)re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// "SUM(F)", "COUNT()", "AVG(Kunden.F, GROUP)": false when item is no aggregate of a field,
// ExpressionError when it is one with wrong arguments.
bool parseAggregate(const QString& item, Segment& seg) {
    static const QRegularExpression call(
        QStringLiteral(R"re(^(SUM|COUNT|AVG|MIN|MAX)\s*\(([^()]*)\)$)re"),
        QRegularExpression::CaseInsensitiveOption);
    // The arguments may not contain parentheses. "SUM(A * (B))" therefore does not match here and
    // is compiled as a formula instead.
    const QRegularExpressionMatch m = call.match(item);
    if (!m.hasMatch())
        return false;
    // The match ignores case, so the name is upper-cased before it is mapped to a Function.
    const QString name = m.captured(1).toUpper();
    seg.type = Segment::Aggregate;
    seg.function = name == QLatin1String("SUM")     ? Segment::Sum
                   : name == QLatin1String("COUNT") ? Segment::Count
                   : name == QLatin1String("AVG")   ? Segment::Avg
                   : name == QLatin1String("MIN")   ? Segment::Min
                                                    : Segment::Max;
    // At most two arguments are allowed: the field and an optional scope. For example, "AVG(F,
    // GROUP)" splits into "F" and " GROUP".
    const QStringList args = m.captured(2).split(QLatin1Char(','));
    if (args.size() > 2)
        throw ExpressionError(QStringLiteral("Zu viele Argumente in „[%1]“.").arg(item));
    const QString field = args[0].trimmed();
    // An empty argument or "*" means counting rows. Only COUNT accepts that; every other function
    // needs a field.
    if (field.isEmpty() || field == QLatin1String("*")) {
        if (seg.function != Segment::Count)
            throw ExpressionError(QStringLiteral("%1 braucht ein Feld: „[%2]“.").arg(name, item));
    } else {
        const QRegularExpressionMatch f = fieldReference().match(field);
        if (!f.hasMatch()) {
            // The type and function were already set above, so seg is reset before the caller
            // tries the other forms.
            seg = Segment{}; // an aggregate over an expression: the formula parser's
            return false;
        }
        seg.dataset = f.captured(1);
        // Capture 2 is only non-empty for a quoted name, so a quoted name takes precedence over
        // the bare one.
        seg.text = f.captured(2).isEmpty() ? f.captured(3) : f.captured(2);
    }
    if (args.size() == 2) {
        // The scope word is trimmed and looked up by aggregateScope. Any name it does not know is
        // an error rather than being ignored.
        if (const auto scope = aggregateScope(args[1].trimmed()))
            seg.scope = *scope;
        else
            throw ExpressionError(QStringLiteral("„%1“ in „[%2]“: erlaubt sind GROUP, PAGE und "
                                                 "REPORT.")
                                      .arg(args[1].trimmed(), item));
    }
    return true;
}

Segment parseItem(const QString& inner) {
    const QString item = inner.trimmed();
    // The variable names are compared in upper case, so "[page#]" also counts as PAGE#.
    const QString upper = item.toUpper();
    Segment seg;
    if (upper == QLatin1String("PAGE#"))
        seg.type = Segment::Page;
    else if (upper == QLatin1String("TOTALPAGES"))
        seg.type = Segment::TotalPages;
    else if (upper == QLatin1String("DATE"))
        seg.type = Segment::Date;
    else if (upper == QLatin1String("TIME"))
        seg.type = Segment::Time;
    else if (upper == QLatin1String("LINE#"))
        seg.type = Segment::Line;
    else if (parseAggregate(item, seg)) {
        // seg is filled
    } else {
        const QRegularExpressionMatch m = fieldReference().match(item);
        if (m.hasMatch()) {
            seg.type = Segment::Field;
            seg.dataset = m.captured(1);
            seg.text = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
        } else {
            seg.type = Segment::Computed;
            // Anything that is neither a variable, an aggregate of a field nor a field reference
            // is handed to Formula::compile.
            seg.formula = Formula::compile(item);
        }
    }
    return seg;
}

void addLiteral(std::vector<Segment>& segments, const QString& text) {
    if (text.isEmpty())
        return;
    // Literal parts are merged here. For example, "a[[b" yields "a", "[" and "b", which end up as
    // one literal "a[b".
    if (!segments.empty() && segments.back().type == Segment::Literal)
        segments.back().text += text;
    else {
        Segment literal;
        literal.text = text;
        segments.push_back(std::move(literal));
    }
}

// The "]" that ends an expression starting at from; a "]" inside '...' or "..." does not.
qsizetype closingBracket(const QString& text, qsizetype from) {
    // quote holds the quote character that opened the current quoted part. Only the same character
    // ends it, so a "]" inside "[IIF(X = ']', 1, 2)]" is skipped.
    QChar quote;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(']')) {
            return i;
        }
    }
    return -1;
}

} // namespace

std::optional<Segment::Scope> aggregateScope(const QString& name) {
    const QString scope = name.toUpper();
    // PAGE maps to PageRows. The name is matched in any letter case.
    if (scope == QLatin1String("GROUP"))
        return Segment::Group;
    if (scope == QLatin1String("PAGE"))
        return Segment::PageRows;
    if (scope == QLatin1String("REPORT"))
        return Segment::Report;
    return std::nullopt;
}

TextExpression parseText(const QString& text) {
    TextExpression result;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), pos);
        if (open < 0) {
            addLiteral(result.segments, text.mid(pos));
            break;
        }
        addLiteral(result.segments, text.mid(pos, open - pos));
        // Only a doubled opening bracket is an escape. A lone "]" outside an expression stays
        // literal text.
        if (open + 1 < text.size() && text[open + 1] == QLatin1Char('[')) {
            addLiteral(result.segments, QStringLiteral("["));
            pos = open + 2;
            continue;
        }
        const qsizetype close = closingBracket(text, open + 1);
        if (close < 0)
            throw ExpressionError(
                QStringLiteral("Schließende Klammer „]“ fehlt in „%1“.").arg(text.mid(open)));
        // For example, "Summe: [SUM(UMSATZ)] €" gives a literal "Summe: ", an aggregate and a
        // literal " €".
        result.segments.push_back(parseItem(text.mid(open + 1, close - open - 1)));
        pos = close + 1;
    }
    return result;
}

} // namespace ds::report
