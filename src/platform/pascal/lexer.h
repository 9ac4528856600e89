#pragma once
// Splits script text into tokens, one token of look-ahead. Identifiers and keywords are
// case-insensitive; strings are single-quoted ('' for a quote) and may be joined with
// character codes (#13#10, #$41); comments are { }, (* *) and //.

#include "platform/pascal/object.h"

#include <QString>

namespace ds::pascal {

enum class Tok {
    End,
    Ident,
    IntLit,
    FloatLit,
    StringLit,
    // symbols
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    NotEq,
    Less,
    LessEq,
    Greater,
    GreaterEq,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Comma,
    Semicolon,
    Colon,
    Dot,
    DotDot,
    Assign,
    Caret,
    At,
    // keywords
    KwAnd,
    KwArray,
    KwAs,
    KwBegin,
    KwBreak,
    KwCase,
    KwClass,
    KwConst,
    KwContinue,
    KwDiv,
    KwDo,
    KwDownto,
    KwElse,
    KwEnd,
    KwExcept,
    KwExit,
    KwFinally,
    KwFor,
    KwForward,
    KwFunction,
    KwIf,
    KwIn,
    KwIs,
    KwMod,
    KwNil,
    KwNot,
    KwOf,
    KwOr,
    KwOut,
    KwProcedure,
    KwProgram,
    KwRaise,
    KwRepeat,
    KwShl,
    KwShr,
    KwThen,
    KwTo,
    KwTry,
    KwType,
    KwUntil,
    KwUses,
    KwVar,
    KwWhile,
    KwWith,
    KwXor,
    KwOn,
    KwRecord
};

struct Token {
    Tok kind = Tok::End;
    int pos = 0; // character offset of the first character
    int len = 0;
    int line = 1;   // from 1, as sourcePosToCaret counts
    int column = 1; // from 1
    QString text;   // identifier as written, or the value of a string literal
    qint64 intValue = 0;
    double floatValue = 0;
};

// Line (from 1) and column (from 0) after the first offset characters of text. A CR ends a
// line, and so does an LF that does not follow a CR; any other character counts one column.
struct Caret {
    int column = 0;
    int line = 1;
};
Caret sourcePosToCaret(const QString& text, int offset);

class Lexer {
public:
    explicit Lexer(const QString& text);
    const Token& peek() const { return m_current; }
    Token next(); // returns the current token and reads the one after it
    static QString describe(Tok kind);

private:
    Token scan();
    Token scanToken();
    // Scanners per kind of token: each reads from m_pos and leaves m_pos after the token.
    void scanWord(Token& t);
    void scanNumber(Token& t);
    void scanString(Token& t);
    void scanSymbol(Token& t);
    int skipDigits(int from, bool hex) const;
    int decimalEnd(bool& isFloat) const;
    int quotedPart(int e, QString& value) const;
    int characterCode(int e, QString& value) const;
    void skipSpaceAndComments();
    [[noreturn]] void fail(const QString& message, int pos) const;

    const QString m_text;
    int m_pos = 0;
    Token m_current;
    int m_caretPos = 0; // the offset m_caret belongs to
    Caret m_caret;
};

} // namespace ds::pascal
