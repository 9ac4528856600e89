#pragma once
// The main window's script interpreter component ("fsScript1"): the interpreter with the
// adapters of the window's components, the database classes, and ShowMessage / MessageDlg
// shown through the program's message dialog.

#include "platform/pascal/interpreter.h"

#include <QObject>

namespace ds::script {

class ScriptEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString syntaxType READ syntaxType)
public:
    explicit ScriptEngine(QObject* parent = nullptr);

    QString syntaxType() const { return QStringLiteral("PascalScript"); }
    pascal::Interpreter& interpreter() { return m_interpreter; }

private:
    pascal::Interpreter m_interpreter;
};

} // namespace ds::script
