#include "pascal/lexer.h"

#include <QHash>

namespace ds::pascal {
namespace {

const QHash<QString, Tok>& keywords() {
    static const QHash<QString, Tok> k{{"and", Tok::KwAnd},
                                       {"array", Tok::KwArray},
                                       {"as", Tok::KwAs},
                                       {"begin", Tok::KwBegin},
                                       {"break", Tok::KwBreak},
                                       {"case", Tok::KwCase},
                                       {"class", Tok::KwClass},
                                       {"const", Tok::KwConst},
                                       {"continue", Tok::KwContinue},
                                       {"div", Tok::KwDiv},
                                       {"do", Tok::KwDo},
                                       {"downto", Tok::KwDownto},
                                       {"else", Tok::KwElse},
                                       {"end", Tok::KwEnd},
                                       {"except", Tok::KwExcept},
                                       {"exit", Tok::KwExit},
                                       {"finally", Tok::KwFinally},
                                       {"for", Tok::KwFor},
                                       {"forward", Tok::KwForward},
                                       {"function", Tok::KwFunction},
                                       {"if", Tok::KwIf},
                                       {"in", Tok::KwIn},
                                       {"is", Tok::KwIs},
                                       {"mod", Tok::KwMod},
                                       {"nil", Tok::KwNil},
                                       {"not", Tok::KwNot},
                                       {"of", Tok::KwOf},
                                       {"or", Tok::KwOr},
                                       {"out", Tok::KwOut},
                                       {"procedure", Tok::KwProcedure},
                                       {"program", Tok::KwProgram},
                                       {"raise", Tok::KwRaise},
                                       {"repeat", Tok::KwRepeat},
                                       {"shl", Tok::KwShl},
                                       {"shr", Tok::KwShr},
                                       {"then", Tok::KwThen},
                                       {"to", Tok::KwTo},
                                       {"try", Tok::KwTry},
                                       {"type", Tok::KwType},
                                       {"until", Tok::KwUntil},
                                       {"uses", Tok::KwUses},
                                       {"var", Tok::KwVar},
                                       {"while", Tok::KwWhile},
                                       {"with", Tok::KwWith},
                                       {"xor", Tok::KwXor},
                                       {"on", Tok::KwOn},
                                       {"record", Tok::KwRecord}};
    return k;
}

bool isIdentStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isIdentPart(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isHexDigit(QChar c) {
    return isDigit(c) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
}

} // namespace

Caret sourcePosToCaret(const QString& text, int offset) {
    Caret c;
    const int n = std::min<int>(std::max(offset, 0), text.size());
    for (int k = 0; k < n; ++k) {
        const QChar ch = text.at(k);
        if (ch == QLatin1Char('\r')) {
            ++c.line;
            c.column = 0;
        } else if (ch == QLatin1Char('\n')) {
            if (k == 0 || text.at(k - 1) != QLatin1Char('\r')) {
                ++c.line;
                c.column = 0;
            }
        } else {
            ++c.column;
        }
    }
    return c;
}

Lexer::Lexer(const QString& text) : m_text(text) {
    m_current = scan();
}

Token Lexer::next() {
    Token t = std::move(m_current);
    m_current = scan();
    return t;
}

void Lexer::fail(const QString& message, int pos) const {
    throw ScriptError(message, pos);
}

void Lexer::skipSpaceAndComments() {
    const int n = m_text.size();
    while (m_pos < n) {
        const QChar c = m_text.at(m_pos);
        if (c.isSpace()) {
            ++m_pos;
        } else if (c == QLatin1Char('{')) {
            const int close = m_text.indexOf(QLatin1Char('}'), m_pos + 1);
            if (close < 0)
                fail(QStringLiteral("Unterminated comment"), m_pos);
            m_pos = close + 1;
        } else if (c == QLatin1Char('(') && m_pos + 1 < n && m_text.at(m_pos + 1) == '*') {
            const int close = m_text.indexOf(QStringLiteral("*)"), m_pos + 2);
            if (close < 0)
                fail(QStringLiteral("Unterminated comment"), m_pos);
            m_pos = close + 2;
        } else if (c == QLatin1Char('/') && m_pos + 1 < n && m_text.at(m_pos + 1) == '/') {
            while (m_pos < n && m_text.at(m_pos) != '\r' && m_text.at(m_pos) != '\n')
                ++m_pos;
        } else {
            break;
        }
    }
}

Token Lexer::scan() {
    Token t = scanToken();
    // Advance the line count from the previous token to this one.
    for (int k = m_caretPos; k < t.pos; ++k) {
        const QChar ch = m_text.at(k);
        if (ch == QLatin1Char('\r') ||
            (ch == QLatin1Char('\n') && (k == 0 || m_text.at(k - 1) != QLatin1Char('\r')))) {
            ++m_caret.line;
            m_caret.column = 0;
        } else if (ch != QLatin1Char('\n')) {
            ++m_caret.column;
        }
    }
    m_caretPos = std::max(m_caretPos, t.pos);
    t.line = m_caret.line;
    t.column = m_caret.column + 1;
    return t;
}

Token Lexer::scanToken() {
    skipSpaceAndComments();
    Token t;
    t.pos = m_pos;
    const int n = m_text.size();
    if (m_pos >= n) {
        t.kind = Tok::End;
        return t;
    }
    const QChar c = m_text.at(m_pos);
    auto single = [&](Tok k, int len = 1) {
        t.kind = k;
        t.len = len;
        m_pos += len;
        return t;
    };
    auto nextIs = [&](char ch) { return m_pos + 1 < n && m_text.at(m_pos + 1) == QLatin1Char(ch); };

    if (isIdentStart(c)) {
        int e = m_pos + 1;
        while (e < n && isIdentPart(m_text.at(e)))
            ++e;
        t.text = m_text.mid(m_pos, e - m_pos);
        t.len = e - m_pos;
        m_pos = e;
        const auto it = keywords().constFind(t.text.toLower());
        t.kind = it == keywords().constEnd() ? Tok::Ident : it.value();
        return t;
    }
    if (isDigit(c) ||
        (c == QLatin1Char('$') && m_pos + 1 < n && isHexDigit(m_text.at(m_pos + 1)))) {
        int e = m_pos;
        bool ok = false;
        if (c == QLatin1Char('$')) {
            ++e;
            while (e < n && isHexDigit(m_text.at(e)))
                ++e;
            t.kind = Tok::IntLit;
            t.intValue = m_text.mid(m_pos + 1, e - m_pos - 1).toULongLong(&ok, 16);
        } else {
            while (e < n && isDigit(m_text.at(e)))
                ++e;
            bool isFloat = false;
            if (e + 1 < n && m_text.at(e) == QLatin1Char('.') && isDigit(m_text.at(e + 1))) {
                isFloat = true;
                ++e;
                while (e < n && isDigit(m_text.at(e)))
                    ++e;
            }
            if (e < n && m_text.at(e).toLower() == QLatin1Char('e')) {
                int k = e + 1;
                if (k < n && (m_text.at(k) == '+' || m_text.at(k) == '-'))
                    ++k;
                if (k < n && isDigit(m_text.at(k))) {
                    isFloat = true;
                    e = k;
                    while (e < n && isDigit(m_text.at(e)))
                        ++e;
                }
            }
            const QString digits = m_text.mid(m_pos, e - m_pos);
            if (isFloat) {
                t.kind = Tok::FloatLit;
                t.floatValue = digits.toDouble(&ok);
            } else {
                t.kind = Tok::IntLit;
                t.intValue = digits.toLongLong(&ok);
                if (!ok)
                    fail(QStringLiteral("Integer constant too large"), m_pos);
            }
        }
        if (!ok)
            fail(QStringLiteral("Invalid number"), m_pos);
        t.len = e - m_pos;
        m_pos = e;
        return t;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
        // A string constant: quoted parts and character codes, side by side.
        QString value;
        int e = m_pos;
        while (e < n && (m_text.at(e) == '\'' || m_text.at(e) == '#')) {
            if (m_text.at(e) == '\'') {
                ++e;
                for (;;) {
                    if (e >= n || m_text.at(e) == '\r' || m_text.at(e) == '\n')
                        fail(QStringLiteral("Unterminated string"), m_pos);
                    if (m_text.at(e) == '\'') {
                        if (e + 1 < n && m_text.at(e + 1) == '\'') {
                            value += QLatin1Char('\'');
                            e += 2;
                            continue;
                        }
                        ++e;
                        break;
                    }
                    value += m_text.at(e++);
                }
            } else {
                const int start = ++e;
                bool hex = false;
                if (e < n && m_text.at(e) == '$') {
                    hex = true;
                    ++e;
                }
                const int digitsStart = e;
                while (e < n && (hex ? isHexDigit(m_text.at(e)) : isDigit(m_text.at(e))))
                    ++e;
                bool ok = false;
                const uint code =
                    m_text.mid(digitsStart, e - digitsStart).toUInt(&ok, hex ? 16 : 10);
                if (!ok || code > 0xFFFF)
                    fail(QStringLiteral("Invalid character code"), start - 1);
                value += QChar(static_cast<char16_t>(code));
            }
        }
        t.kind = Tok::StringLit;
        t.text = value;
        t.len = e - m_pos;
        m_pos = e;
        return t;
    }
    switch (c.unicode()) {
    case '+':
        return single(Tok::Plus);
    case '-':
        return single(Tok::Minus);
    case '*':
        return single(Tok::Star);
    case '/':
        return single(Tok::Slash);
    case '=':
        return single(Tok::Eq);
    case '<':
        if (nextIs('>'))
            return single(Tok::NotEq, 2);
        if (nextIs('='))
            return single(Tok::LessEq, 2);
        return single(Tok::Less);
    case '>':
        if (nextIs('='))
            return single(Tok::GreaterEq, 2);
        return single(Tok::Greater);
    case '(':
        return single(Tok::LParen);
    case ')':
        return single(Tok::RParen);
    case '[':
        return single(Tok::LBracket);
    case ']':
        return single(Tok::RBracket);
    case ',':
        return single(Tok::Comma);
    case ';':
        return single(Tok::Semicolon);
    case ':':
        if (nextIs('='))
            return single(Tok::Assign, 2);
        return single(Tok::Colon);
    case '.':
        if (nextIs('.'))
            return single(Tok::DotDot, 2);
        return single(Tok::Dot);
    case '^':
        return single(Tok::Caret);
    case '@':
        return single(Tok::At);
    default:
        break;
    }
    fail(QStringLiteral("Unexpected character '%1'").arg(c), m_pos);
}

QString Lexer::describe(Tok kind) {
    switch (kind) {
    case Tok::End:
        return QStringLiteral("end of text");
    case Tok::Ident:
        return QStringLiteral("identifier");
    case Tok::IntLit:
    case Tok::FloatLit:
        return QStringLiteral("number");
    case Tok::StringLit:
        return QStringLiteral("string");
    case Tok::Plus:
        return "'+'";
    case Tok::Minus:
        return "'-'";
    case Tok::Star:
        return "'*'";
    case Tok::Slash:
        return "'/'";
    case Tok::Eq:
        return "'='";
    case Tok::NotEq:
        return "'<>'";
    case Tok::Less:
        return "'<'";
    case Tok::LessEq:
        return "'<='";
    case Tok::Greater:
        return "'>'";
    case Tok::GreaterEq:
        return "'>='";
    case Tok::LParen:
        return "'('";
    case Tok::RParen:
        return "')'";
    case Tok::LBracket:
        return "'['";
    case Tok::RBracket:
        return "']'";
    case Tok::Comma:
        return "','";
    case Tok::Semicolon:
        return "';'";
    case Tok::Colon:
        return "':'";
    case Tok::Dot:
        return "'.'";
    case Tok::DotDot:
        return "'..'";
    case Tok::Assign:
        return "':='";
    case Tok::Caret:
        return "'^'";
    case Tok::At:
        return "'@'";
    default:
        break;
    }
    for (auto it = keywords().constBegin(); it != keywords().constEnd(); ++it)
        if (it.value() == kind)
            return QLatin1Char('\'') + it.key() + QLatin1Char('\'');
    return QStringLiteral("token");
}

} // namespace ds::pascal
