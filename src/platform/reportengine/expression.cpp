#include "expression.h"

#include <QRegularExpression>

namespace ds::report {
namespace {

Segment parseItem(const QString& inner) {
    const QString item = inner.trimmed();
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
    else {
        static const QRegularExpression fieldRef(
            QStringLiteral(
                R"re(^(?:(SUM)\s*\(\s*)?(?:([A-Za-z_]\w*)\.)?(?:"([^"]+)"|([A-Za-z_]\w*))(\s*\))?$)re"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::UseUnicodePropertiesOption);
        const QRegularExpressionMatch m = fieldRef.match(item);
        const bool isSum = m.hasMatch() && !m.captured(1).isEmpty();
        const bool closed = m.hasMatch() && !m.captured(5).isEmpty();
        if (!m.hasMatch() || isSum != closed)
            throw ExpressionError(QStringLiteral("Ungültiger Ausdruck „[%1]“.").arg(inner));
        seg.type = isSum ? Segment::Sum : Segment::Field;
        seg.dataset = m.captured(2);
        seg.text = m.captured(3).isEmpty() ? m.captured(4) : m.captured(3);
    }
    return seg;
}

void addLiteral(std::vector<Segment>& segments, const QString& text) {
    if (text.isEmpty())
        return;
    if (!segments.empty() && segments.back().type == Segment::Literal)
        segments.back().text += text;
    else
        segments.push_back({Segment::Literal, text, {}, -1, -1});
}

} // namespace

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
        if (open + 1 < text.size() && text[open + 1] == QLatin1Char('[')) {
            addLiteral(result.segments, QStringLiteral("["));
            pos = open + 2;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            throw ExpressionError(
                QStringLiteral("Schließende Klammer „]“ fehlt in „%1“.").arg(text.mid(open)));
        result.segments.push_back(parseItem(text.mid(open + 1, close - open - 1)));
        pos = close + 1;
    }
    return result;
}

} // namespace ds::report
