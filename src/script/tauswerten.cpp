/*
 * Builds the fixed-size "Evaluate" tool window from widgets at fixed positions. An event filter on
 * the expression field sends Enter to Evaluate and Escape to reject. Every show selects the
 * expression, clears the result and focuses the field. Evaluate passes the field's text to the
 * interpreter. A value or a compile error goes into the result box; any other failure goes to a
 * message dialog. A Terminated exception closes the window.
 */
#include "script/tauswerten.h"

#include "base/messagedialog.h"
#include "platform/pascal/interpreter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace ds::script {

TAuswerten::TAuswerten(pascal::Interpreter& interpreter, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_interpreter(interpreter) {
    setObjectName(QStringLiteral("Auswerten"));
    setWindowTitle(QStringLiteral("Evaluate"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(281, 163);
    Label1 = new QLabel(QStringLiteral("Expression"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(4, 4);
    ExpressionE = new QLineEdit(this);
    ExpressionE->setObjectName(QStringLiteral("ExpressionE"));
    ExpressionE->setGeometry(4, 20, 273, 21);
    // The filter sees Enter and Escape before the line edit handles them.
    ExpressionE->installEventFilter(this);
    Label2 = new QLabel(QStringLiteral("Result"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(4, 52);
    ResultM = new QPlainTextEdit(this);
    ResultM->setObjectName(QStringLiteral("ResultM"));
    ResultM->setGeometry(4, 68, 273, 89);
}

void TAuswerten::showEvent(QShowEvent* event) {
    // startFresh runs after the base handler on every show, not only the first.
    QDialog::showEvent(event);
    startFresh();
}

void TAuswerten::startFresh() {
    ExpressionE->selectAll();
    ResultM->clear();
    ExpressionE->setFocus();
}

bool TAuswerten::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ExpressionE && event->type() == QEvent::KeyPress &&
        handleExpressionKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool TAuswerten::handleExpressionKey(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Evaluate();
        return true;
    }
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

void TAuswerten::Evaluate() {
    pascal::EvalResult result;
    try {
        result = m_interpreter.evaluate(ExpressionE->text());
    } catch (const pascal::Terminated&) {
        // The script is being ended (the program closes): nothing left to look at.
        reject();
        return;
    }
    // A success and a compile error both go to ResultM; any other failure is shown in a dialog,
    // and ResultM keeps its earlier text.
    if (result.ok || result.compileError) {
        ResultM->setPlainText(result.text);
    } else {
        MessageDialog(QStringLiteral("X"), QStringLiteral("Datensicherung"), QStringLiteral("%s"),
                      {result.text});
    }
    // With the expression selected, the next typed text replaces it.
    ExpressionE->selectAll();
}

} // namespace ds::script
