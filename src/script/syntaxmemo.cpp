/*
 * Sets up the Pascal editor on QScintilla: a lexer that draws comments and strings in navy,
 * comments in italics and keywords in bold, all in Courier New, with every other style in the
 * palette's text colour. The gutter has two margins: line numbers, then a symbol margin that shows
 * only the arrow marker. Text goes in and out line by line, joined with CR LF. Caret positions are
 * counted from 1 at the interface, while QScintilla counts from 0. setActiveLine removes both
 * markers from every line, then puts the background marker and the arrow on one line.
 */
#include "script/syntaxmemo.h"

#include <Qsci/qscilexerpascal.h>

#include <QApplication>
#include <QPalette>

namespace ds::script {
namespace {

// Scintilla takes font sizes in points: 13 pixels at the standard 96 dots per inch.
QFont courier(int pixels) {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    // Points are pixels times 72 / 96: 13 pixels become 9.75 points and 11 become 8.25, kept as
    // fractional sizes.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    return font;
}

QsciLexerPascal* makeLexer(QObject* parent) {
    auto* lexer = new QsciLexerPascal(parent);
    const QFont font = courier(13);
    const QPalette palette = QApplication::palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor navy(0, 0, 128);
    lexer->setDefaultFont(font);
    // Style -1 applies to every style of the lexer at once, so the per-style colours and fonts
    // below must come after these calls or they would be overwritten.
    lexer->setFont(font, -1);
    lexer->setColor(text, -1);
    lexer->setPaper(palette.color(QPalette::Base), -1);
    QFont italic = font;
    italic.setItalic(true);
    for (int style : {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis,
                      QsciLexerPascal::CommentLine}) {
        lexer->setColor(navy, style);
        lexer->setFont(italic, style);
    }
    QFont bold = font;
    bold.setBold(true);
    lexer->setColor(text, QsciLexerPascal::Keyword);
    lexer->setFont(bold, QsciLexerPascal::Keyword);
    for (int style : {QsciLexerPascal::SingleQuotedString, QsciLexerPascal::UnclosedString,
                      QsciLexerPascal::Character})
        lexer->setColor(navy, style);
    return lexer;
}

} // namespace

SyntaxMemo::SyntaxMemo(QWidget* parent) : QsciScintilla(parent) {
    setObjectName(QStringLiteral("SyntaxMemo"));
    // Text is stored as UTF-8, so characters outside ASCII survive the round trip through text()
    // and setText().
    setUtf8(true);
    // Line ends typed in the editor become CR LF, the same ones setLines joins with.
    setEolMode(EolWindows);
    setLexer(makeLexer(this));
    // A new line starts at the indentation of the line before.
    setAutoIndent(true);
    const QPalette palette = QApplication::palette();
    setSelectionBackgroundColor(palette.color(QPalette::Highlight));
    setSelectionForegroundColor(palette.color(QPalette::HighlightedText));
    // Gutter: line numbers, then the marks of the current statement.
    setMarginsFont(courier(11));
    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);
    // The width is measured from the text "00000" in the margin font, so line numbers up to five
    // digits fit.
    setMarginWidth(0, QStringLiteral("00000"));
    setMarginType(1, SymbolMargin);
    setMarginWidth(1, 14);
    setMarginSensitivity(1, false);
    // The number that markerDefine returns is stored, and the markerAdd, markerDeleteAll and mask
    // calls use it.
    m_activeMarker = markerDefine(Background, m_activeMarker);
    setMarkerBackgroundColor(QColor(190, 210, 255), m_activeMarker);
    m_arrowMarker = markerDefine(RightArrow, m_arrowMarker);
    setMarkerBackgroundColor(QColor(0, 0, 160), m_arrowMarker);
    // The number margin shows no markers, and the symbol margin shows only the arrow; the
    // background marker appears as a line colour, not in a margin.
    setMarginMarkerMask(0, 0);
    setMarginMarkerMask(1, 1 << m_arrowMarker);
    setReadOnly(false);
    connect(this, &QsciScintilla::cursorPositionChanged, this,
            [this](int line, int index) { emit caretMoved(line + 1, index + 1); });
}

QStringList SyntaxMemo::lines() const {
    QStringList result;
    for (int k = 0; k < QsciScintilla::lines(); ++k) {
        QString line = text(k);
        // text(k) includes the line's end, so a line ending in CR LF loses both characters.
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        result << line;
    }
    return result;
}

void SyntaxMemo::setLines(const QStringList& lines) {
    // The mark is cleared before the text is replaced, so no marker is left on a line of the old
    // text.
    setActiveLine(-1);
    setText(lines.join(QStringLiteral("\r\n")));
}

void SyntaxMemo::setCaret(int column, int line) {
    // An empty editor still counts as one line, so the range 1..lastLine is never empty for
    // std::clamp.
    const int lastLine = std::max(QsciScintilla::lines(), 1);
    const int l = std::clamp(line, 1, lastLine) - 1;
    const int length = int(lines().value(l).size());
    const int c = std::clamp(column, 1, length + 1) - 1;
    setCursorPosition(l, c);
    ensureLineVisible(l);
    ensureCursorVisible();
}

int SyntaxMemo::caretLine() const {
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    return line + 1;
}

int SyntaxMemo::caretColumn() const {
    int line = 0;
    int index = 0;
    getCursorPosition(&line, &index);
    return index + 1;
}

void SyntaxMemo::setActiveLine(int line) {
    markerDeleteAll(m_activeMarker);
    markerDeleteAll(m_arrowMarker);
    // Any line outside the text, -1 included, only clears the marks and leaves m_activeLine at -1.
    m_activeLine = line >= 0 && line < QsciScintilla::lines() ? line : -1;
    if (m_activeLine < 0)
        return;
    markerAdd(m_activeLine, m_activeMarker);
    markerAdd(m_activeLine, m_arrowMarker);
    ensureLineVisible(m_activeLine);
}

} // namespace ds::script
