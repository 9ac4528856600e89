#pragma once
// The script editor: Pascal colouring in Courier New, a gutter with line numbers and a mark
// for the line of the current statement, CR LF line ends. Caret and active line are set the
// way the script tab needs them at every stop of a stepped script.

#include <Qsci/qsciscintilla.h>

#include <QStringList>

namespace ds::script {

class SyntaxMemo : public QsciScintilla {
    Q_OBJECT
    Q_PROPERTY(int activeLine READ activeLine WRITE setActiveLine)
public:
    explicit SyntaxMemo(QWidget* parent = nullptr);

    // The text line by line (without line ends), and replacing it.
    QStringList lines() const;
    void setLines(const QStringList& lines);

    // Caret to column and line, both counted from 1 and clamped to the text; scrolled into view.
    void setCaret(int column, int line);
    // Column and line of the caret, both from 1.
    int caretLine() const;
    int caretColumn() const;

    // The 0-based line marked as the line of the current statement; -1 marks none.
    int activeLine() const { return m_activeLine; }
    void setActiveLine(int line);

signals:
    void caretMoved(int line, int column);

private:
    int m_activeLine = -1;
    int m_activeMarker = 0;
    int m_arrowMarker = 1;
};

} // namespace ds::script
