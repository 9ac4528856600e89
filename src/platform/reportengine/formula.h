#pragma once
// Compiled expressions of a template: what stands between "[" and "]" in a text when it is
// more than a field or variable, and the conditions of PrintWhen, Highlight and group bands.
//
//   UMSATZ * 1.19 > 1000 AND NOT (ORT = 'Köln')
//   IIF(UMSATZ < 0, 'Gutschrift', 'Rechnung') + ' ' + UPPER(NAME)
//   FORMATFLOAT('#,##0.00', ROUND(SUM(UMSATZ) / COUNT(), 2))
//
// Numbers that come exact (integers, NUMERIC/DECIMAL fields, literals such as 1.19) are
// added, subtracted, multiplied and rounded exactly; a division is exact when its quotient
// has at most 18 decimals, otherwise it and anything with a floating-point field is a double.
// A formula is compiled once when the template is read (syntax errors with their position)
// and once per preparation, when its names are bound to fields; evaluating it walks a flat
// node array.

#include "expression.h"

#include <QVariant>
#include <memory>
#include <vector>

namespace ds::report {

// The value of an expression.
struct Value {
    enum Kind : unsigned char { Null, Bool, Exact, Real, Text, Temporal };
    Kind kind = Null;
    bool flag = false; // Bool
    int scale = 0;     // Exact: digits / 10^scale
    qint64 digits = 0; // Exact
    double real = 0;   // Real
    QVariant other;    // Text: QString; Temporal: QDate, QTime or QDateTime

    static Value fromVariant(const QVariant& v);
    static Value boolean(bool b);
    static Value exact(qint64 digits, int scale = 0);
    static Value number(double d);
    static Value text(const QString& s);
    bool isNumber() const { return kind == Exact || kind == Real; }
    double toDouble() const;
    // Exact as a Decimal, Real as double, Text and Temporal as they are, Bool as bool.
    QVariant toVariant() const;
    // As a text shows it: numbers by numberFormat (German default), dates by dateFormat,
    // Bool as "Ja"/"Nein", Null as "".
    QString toText(const QString& numberFormat = {}, const QString& dateFormat = {}) const;
};

// What a formula reads: fields, parameters, variables and aggregates, each a Segment that
// the preparer has bound (Field, Parameter, Page, TotalPages, Date, Time, Line, Aggregate).
class FormulaContext {
public:
    virtual ~FormulaContext() = default;
    virtual Value valueOf(const Segment& reference) const = 0;
};

class Formula {
public:
    Formula();
    ~Formula();

    // Compiles an expression. Throws ExpressionError naming the expression, the position (from
    // 1) and what is wrong.
    static std::shared_ptr<Formula> compile(const QString& text);

    const QString& text() const { return text_; }
    // Throws ExpressionError on values that do not fit the operation ('a' * 2).
    Value evaluate(const FormulaContext& context) const;
    // A condition: true only for the Bool true; Null counts as false. Throws ExpressionError
    // when the value is no truth value.
    bool isTrue(const FormulaContext& context) const;
    // The fields, parameters, variables and aggregates the formula reads, to be bound.
    std::vector<Segment*> references();

    struct Node;

private:
    Value eval(int node, const FormulaContext& context) const;
    Value call(const Node& node, const FormulaContext& context) const;

    QString text_;
    std::vector<Node> nodes_;
    int root_ = -1;
    friend class FormulaParser;
};

} // namespace ds::report
