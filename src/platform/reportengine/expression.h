#pragma once
// The expressions inside a text object: "[NAME]", "[Table1.NAME]", "[Table1.\"NAME\"]",
// the variables [PAGE#], [TOTALPAGES], [DATE], [TIME], [LINE#] and the aggregates
// [SUM(UMSATZ)], [COUNT()], [AVG(F, GROUP)], [MIN(F, PAGE)], [MAX(F, REPORT)], [SUM(A * B)],
// and any other expression ([UMSATZ * 1.19], [IIF(...)]), compiled by formula.h. "[[" stands
// for a literal "[".

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ds::report {

class Formula;

class ExpressionError : public std::runtime_error {
public:
    explicit ExpressionError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct Segment {
    // Parameter: a report parameter (bound from a Field when the template declares the name);
    // Computed: any other expression, compiled into formula; Aggregate: formula is the
    // expression aggregated, SUM(MENGE * PREIS), or null for a field or the rows.
    enum Type {
        Literal,
        Field,
        Page,
        TotalPages,
        Date,
        Time,
        Line,
        Aggregate,
        Parameter,
        Computed
    };
    enum Function { Sum, Count, Avg, Min, Max };
    // Over which rows an aggregate runs: by the band it stands in (a group's rows in group
    // bands, else all rows so far), or as named.
    enum Scope { ByBand, Group, PageRows, Report };
    Type type = Literal;
    QString text;    // Literal: the text; Field/Aggregate: the field name (empty: COUNT of rows)
    QString dataset; // Field/Aggregate: the dataset name when given
    Function function = Sum;
    Scope scope = ByBand;
    int datasetIndex = -1;
    int fieldIndex = -1;
    std::shared_ptr<Formula> formula;
};

struct TextExpression {
    std::vector<Segment> segments;
    bool isLiteral() const {
        return segments.empty() || (segments.size() == 1 && segments[0].type == Segment::Literal);
    }
};

// The reset scope an aggregate names after its field: GROUP, PAGE or REPORT (any letter case);
// nothing for any other name.
std::optional<Segment::Scope> aggregateScope(const QString& name);

// Splits a text into literal parts and expressions. Throws ExpressionError on an unclosed
// bracket or an expression with a syntax error (with its position).
TextExpression parseText(const QString& text);

} // namespace ds::report
