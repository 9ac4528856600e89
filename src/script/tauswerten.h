#pragma once
// The evaluator window "Evaluate": one expression at a time in the scope of the script
// interpreter (the stopped routine of a stepped script, else the script's globals), its value
// shown as text. Enter evaluates, Escape closes.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace ds::pascal {
class Interpreter;
}

namespace ds::script {

class TAuswerten : public QDialog {
    Q_OBJECT
public:
    TAuswerten(pascal::Interpreter& interpreter, QWidget* parent = nullptr);

    // Evaluates the text of ExpressionE and shows the value in ResultM (Enter).
    void Evaluate();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each showing starts with the expression selected and an empty result.
    void startFresh();
    // Enter evaluates, Escape closes; true when the key was handled.
    bool handleExpressionKey(int key);

    pascal::Interpreter& m_interpreter;
    QLabel* Label1 = nullptr;
    QLineEdit* ExpressionE = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* ResultM = nullptr;
};

} // namespace ds::script
