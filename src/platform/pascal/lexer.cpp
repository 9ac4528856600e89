/*
 * Turns script text into tokens with one token of look-ahead: the constructor reads the first
 * token, peek shows it, and next hands it over while scanning the following one. Each scan skips
 * blanks and comments, then dispatches on the first character to the word, number, string or
 * symbol scanner, each of which advances m_pos past its token. scan then walks the text between
 * the previous token and this one to keep a running line and column. Malformed input throws
 * ScriptError with the offset where the problem starts.
 */
#include "platform/pascal/lexer.h"

#include <QHash>

namespace ds::pascal {
namespace {

// Built once on first use. The keys are lower case, so scanWord lowers a word before the lookup,
// and describe can map a keyword kind back to its spelling.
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

// QChar::isLetter accepts any Unicode letter, not only ASCII, so identifiers such as Größe are
// read as one word; digits may follow but cannot start one.
bool isIdentStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isIdentPart(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}
// Only ASCII 0 to 9, unlike isLetterOrNumber, so number scanning never takes other Unicode digits.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
// Case-insensitive, so $FF and $ff both qualify.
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

// Reads the first token at once so that peek is valid before any call to next; a lexical error in
// that token throws from the constructor.
Lexer::Lexer(const QString& text) : m_text(text) {
    m_current = scan();
}

// At the end of the text, every further call returns another End token, because scanToken yields
// End whenever m_pos has reached the text size.
Token Lexer::next() {
    Token t = std::move(m_current);
    m_current = scan();
    return t;
}

void Lexer::fail(const QString& message, int pos) const {
    throw ScriptError(message, pos);
}

// Loops because whitespace and comments may alternate. A brace comment ends at the first closing
// brace and a (* comment at the first *), so neither nests. A // comment stops before the line
// break and leaves it to the whitespace branch. An unterminated block comment fails at its opening
// offset.
void Lexer::skipSpaceAndComments() {
    const int n = m_text.size();
    while (m_pos < n) {
        const QChar c = m_text.at(m_pos);
        if (c.isSpace()) {
            ++m_pos;
        } else if (c == QLatin1Char('{')) {
            const int close = m_text.indexOf(QLatin1Char('}'), m_pos + 1);
            if (close < 0)
                fail(QStringLiteral("Kommentar ohne Ende"), m_pos);
            m_pos = close + 1;
        } else if (c == QLatin1Char('(') && m_pos + 1 < n && m_text.at(m_pos + 1) == '*') {
            const int close = m_text.indexOf(QStringLiteral("*)"), m_pos + 2);
            if (close < 0)
                fail(QStringLiteral("Kommentar ohne Ende"), m_pos);
            m_pos = close + 2;
        } else if (c == QLatin1Char('/') && m_pos + 1 < n && m_text.at(m_pos + 1) == '/') {
            while (m_pos < n && m_text.at(m_pos) != '\r' && m_text.at(m_pos) != '\n')
                ++m_pos;
        } else {
            break;
        }
    }
}

// The caret advances incrementally from m_caretPos, so tokens must be scanned in text order, which
// the constructor and next keep. The line rule is that of sourcePosToCaret: a CR or a lone LF
// starts a line, and an LF right after a CR adds nothing. Token columns count from 1, one more
// than the caret's.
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
    // max keeps the stored offset from moving back.
    m_caretPos = std::max(m_caretPos, t.pos);
    t.line = m_caret.line;
    t.column = m_caret.column + 1;
    return t;
}

// The token starts after any skipped blanks and comments, so pos is its first real character. A $
// counts as a number only when a hex digit follows; otherwise it reaches scanSymbol, which has no
// entry for it and fails.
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
    if (isIdentStart(c))
        scanWord(t);
    else if (isDigit(c) ||
             (c == QLatin1Char('$') && m_pos + 1 < n && isHexDigit(m_text.at(m_pos + 1))))
        scanNumber(t);
    else if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
        scanString(t);
    else
        scanSymbol(t);
    // len covers the source characters, including the quotes and codes of a string, not the length
    // of its value.
    t.len = m_pos - t.pos;
    return t;
}

// An identifier or a keyword.
void Lexer::scanWord(Token& t) {
    const int n = m_text.size();
    int e = m_pos + 1;
    while (e < n && isIdentPart(m_text.at(e)))
        ++e;
    t.text = m_text.mid(m_pos, e - m_pos);
    m_pos = e;
    // The text keeps the spelling as written while the kind comes from the lower-cased lookup, so
    // BEGIN and Begin both give KwBegin, and an identifier such as MyVar keeps its case.
    const auto it = keywords().constFind(t.text.toLower());
    t.kind = it == keywords().constEnd() ? Tok::Ident : it.value();
}

// A decimal or $hexadecimal integer, or a floating point number.
void Lexer::scanNumber(Token& t) {
    // Hex literals are converted as unsigned 64-bit values and decimals as signed ones. A decimal
    // integer that does not fit in qint64 fails with its own message before the general one.
    bool ok = false;
    int e = m_pos;
    if (m_text.at(m_pos) == QLatin1Char('$')) {
        e = skipDigits(m_pos + 1, true);
        t.kind = Tok::IntLit;
        // The $ is left out of the digits passed to the conversion.
        t.intValue = m_text.mid(m_pos + 1, e - m_pos - 1).toULongLong(&ok, 16);
    } else {
        bool isFloat = false;
        e = decimalEnd(isFloat);
        const QString digits = m_text.mid(m_pos, e - m_pos);
        if (isFloat) {
            t.kind = Tok::FloatLit;
            t.floatValue = digits.toDouble(&ok);
        } else {
            t.kind = Tok::IntLit;
            t.intValue = digits.toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("Integer-Konstante zu groß"), m_pos);
        }
    }
    if (!ok)
        fail(QStringLiteral("Ungültige Zahl"), m_pos);
    m_pos = e;
}

int Lexer::skipDigits(int from, bool hex) const {
    const int n = m_text.size();
    while (from < n && (hex ? isHexDigit(m_text.at(from)) : isDigit(m_text.at(from))))
        ++from;
    return from;
}

// The end of a decimal number at m_pos: digits, a fraction, an exponent.
int Lexer::decimalEnd(bool& isFloat) const {
    const int n = m_text.size();
    int e = skipDigits(m_pos, false);
    if (e + 1 < n && m_text.at(e) == QLatin1Char('.') && isDigit(m_text.at(e + 1))) {
        isFloat = true;
        e = skipDigits(e + 1, false);
    }
    if (e < n && m_text.at(e).toLower() == QLatin1Char('e')) {
        int k = e + 1;
        if (k < n && (m_text.at(k) == '+' || m_text.at(k) == '-'))
            ++k;
        if (k < n && isDigit(m_text.at(k))) {
            isFloat = true;
            e = skipDigits(k, false);
        }
    }
    return e;
}

// A string constant: quoted parts and character codes (#13, #$0A), side by side.
void Lexer::scanString(Token& t) {
    // Example: 'Line'#13#10 yields one token whose text is Line followed by CR and LF. The loop
    // stops at the first character that is neither a quote nor #, so a blank between parts ends
    // the literal.
    const int n = m_text.size();
    QString value;
    int e = m_pos;
    while (e < n && (m_text.at(e) == '\'' || m_text.at(e) == '#'))
        e = m_text.at(e) == '\'' ? quotedPart(e, value) : characterCode(e, value);
    t.kind = Tok::StringLit;
    t.text = value;
    m_pos = e;
}

// The quoted part starting at e ('It''s'); returns the offset after it.
int Lexer::quotedPart(int e, QString& value) const {
    // A doubled quote adds one quote and scanning goes on, so 'It''s' gives It's. The string must
    // close on the same line: a line break or the end of the text fails, reported at the offset
    // where the whole literal began.
    const int n = m_text.size();
    ++e;
    for (;;) {
        if (e >= n || m_text.at(e) == '\r' || m_text.at(e) == '\n')
            fail(QStringLiteral("String ohne Ende"), m_pos);
        if (m_text.at(e) == '\'') {
            if (e + 1 < n && m_text.at(e + 1) == '\'') {
                value += QLatin1Char('\'');
                e += 2;
                continue;
            }
            return e + 1;
        }
        value += m_text.at(e++);
    }
}

// The character code starting at e (#65, #$41); returns the offset after it.
int Lexer::characterCode(int e, QString& value) const {
    // start is the offset after the #, so errors point at the # itself. The code must parse in the
    // chosen base and be at most 0xFFFF: #65 and #$41 both give A, while #70000 fails. Each code
    // adds exactly one UTF-16 unit.
    const int start = ++e;
    const bool hex = e < m_text.size() && m_text.at(e) == '$';
    if (hex)
        ++e;
    const int digitsStart = e;
    e = skipDigits(e, hex);
    bool ok = false;
    const uint code = m_text.mid(digitsStart, e - digitsStart).toUInt(&ok, hex ? 16 : 10);
    if (!ok || code > 0xFFFF)
        fail(QStringLiteral("Ungültiger Zeichencode"), start - 1);
    value += QChar(static_cast<char16_t>(code));
    return e;
}

// Operators and punctuation of one or two characters.
void Lexer::scanSymbol(Token& t) {
    // The two-character entries come first so that <>, <=, >=, := and .. win over their
    // one-character prefixes, because the loop takes the first match. Example: for <= the first
    // entry fails on its second character and the second entry matches.
    static const struct {
        char first;
        char second; // 0: a symbol of one character
        Tok kind;
    } symbols[] = {
        {'<', '>', Tok::NotEq},  {'<', '=', Tok::LessEq}, {'>', '=', Tok::GreaterEq},
        {':', '=', Tok::Assign}, {'.', '.', Tok::DotDot}, {'+', 0, Tok::Plus},
        {'-', 0, Tok::Minus},    {'*', 0, Tok::Star},     {'/', 0, Tok::Slash},
        {'=', 0, Tok::Eq},       {'<', 0, Tok::Less},     {'>', 0, Tok::Greater},
        {'(', 0, Tok::LParen},   {')', 0, Tok::RParen},   {'[', 0, Tok::LBracket},
        {']', 0, Tok::RBracket}, {',', 0, Tok::Comma},    {';', 0, Tok::Semicolon},
        {':', 0, Tok::Colon},    {'.', 0, Tok::Dot},      {'^', 0, Tok::Caret},
        {'@', 0, Tok::At},
    };
    const QChar c = m_text.at(m_pos);
    // The null QChar used past the end never equals a listed second character, so a < at the very
    // end scans as Less.
    const QChar next = m_pos + 1 < m_text.size() ? m_text.at(m_pos + 1) : QChar();
    for (const auto& s : symbols) {
        if (c != QLatin1Char(s.first) || (s.second && next != QLatin1Char(s.second)))
            continue;
        t.kind = s.kind;
        m_pos += s.second ? 2 : 1;
        return;
    }
    fail(QStringLiteral("Unerwartetes Zeichen '%1'").arg(c), m_pos);
}

// Builds the names used in error texts. Symbols and literal kinds come from the switch. Keyword
// kinds fall through to a search of the keyword table, which gives their lower-case spelling in
// quotes, such as 'begin'. Any other kind yields the generic word token.
QString Lexer::describe(Tok kind) {
    switch (kind) {
    case Tok::End:
        return QStringLiteral("Ende des Textes");
    case Tok::Ident:
        return QStringLiteral("Bezeichner");
    case Tok::IntLit:
    case Tok::FloatLit:
        return QStringLiteral("Zahl");
    case Tok::StringLit:
        return QStringLiteral("String");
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
