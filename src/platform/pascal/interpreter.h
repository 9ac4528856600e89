#pragma once
// The script interpreter as the application uses it: add host objects, compile, execute,
// step through a run with a run-line hook, look at the stopped routine, evaluate
// expressions in its scope, and stop a run from the host.

#include "platform/pascal/hostbinding.h"
#include "platform/pascal/lexer.h"
#include "platform/pascal/runtime.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace ds::pascal {

struct Program;
struct CompileEnvironment;
struct Expr;
struct Node;
using NodeArena = std::vector<std::unique_ptr<Node>>;

struct ErrorInfo {
    QString message; // without position
    int pos = -1;    // character offset into the script (or the expression)
    int line = 0;    // from 1 (sourcePosToCaret)
    int column = 0;  // from 1
    bool runtime = false;
    bool terminated = false; // the host stopped the run
    // "Line <l>, column <c>: <message>"
    QString text() const;
};

struct VariableInfo {
    QString name;
    QString kind; // "parameter", "var parameter", "result", "local", "global"
    QString typeName;
    QString valueText;
    QVariant value;
};

struct EvalResult {
    bool ok = false;
    bool compileError = false;
    QVariant value;
    QString text; // the value as text, or the error message
    ErrorInfo error;
};

class Interpreter {
public:
    using RunLineHook = std::function<void(int sourcePos)>;

    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Removes the compiled program, its variables and the added objects.
    void clear();
    // Makes object visible to scripts as a global variable called name.
    void addObject(const QString& name, QObject* object);
    // Gives objects of qtClassName (or derived) a script surface of their own.
    void addAdapter(const QString& qtClassName, AdapterFactory factory);
    // Lets scripts use scriptName for the member qtName of qtClassName (and descendants).
    void addAlias(const QString& qtClassName, const QString& scriptName, const QString& qtName);
    // Scripts see host objects of qtClassName (and descendants) as class scriptName.
    void addClassName(const QString& qtClassName, const QString& scriptName);
    // The adapters and aliases, for host objects that classes of registerClass create.
    std::shared_ptr<const HostRegistry> hostRegistry() const { return m_registry; }
    // Lets scripts create objects with Name.Create(args).
    void registerClass(const QString& name, ClassFactory factory);

    // Compiles text; on failure lastError() holds the message and the offset.
    bool compile(const QString& text);
    bool isCompiled() const { return m_program != nullptr; }
    // Runs the compiled program; false on a run-time error or a stop (see lastError()).
    bool execute();
    bool isRunning() const { return m_running; }
    const ErrorInfo& lastError() const { return m_error; }

    // Called before each statement with its character offset; may wait in a nested event
    // loop. Can be set or removed while the script runs (e.g. from inside the hook).
    void setRunLineHook(RunLineHook hook);
    // Ends a running script before its next statement (also from inside the hook).
    void requestStop();

    // While stopped in the hook: the statement's offset, the routine, its variables.
    int currentPos() const;
    QString currentRoutine() const; // empty in the main program
    QList<VariableInfo> frameVariables() const;
    QList<VariableInfo> globalVariables() const;

    // Evaluates expression in the scope of the stopped routine (else the globals), with the
    // hook suspended.
    EvalResult evaluate(const QString& expression);

    // ShowMessage (default: standard output), WriteLn (default: like ShowMessage) and
    // MessageDlg (default: print, answer with the first offered button).
    void setOutputHandler(OutputHandler handler);
    void setWriteHandler(OutputHandler handler);
    void setDialogHandler(DialogHandler handler);

    const QString& text() const;

private:
    void prepareGlobals();
    CompileEnvironment environment() const;
    ErrorInfo makeError(const QString& message, int pos, const QString& text, bool runtime) const;
    Frame* stoppedFrame() const;
    // The parts of evaluate: the expression compiled in the stopped routine's scope (nullptr
    // and the error in result when it does not compile), the globals outside a run, the run.
    Expr* compileExpression(const QString& expression, Program& program, NodeArena& arena,
                            EvalResult& result) const;
    void enterGlobals(const Program* scratch, std::vector<Value>& saved);
    void evaluateCompiled(Expr& expr, const QString& expression, bool outside, EvalResult& result);

    std::unique_ptr<Runtime> m_rt;
    std::unique_ptr<Program> m_program;
    std::shared_ptr<HostRegistry> m_registry;
    QHash<QString, ClassFactory> m_classes;
    QStringList m_hostNames;
    QList<QPointer<QObject>> m_hostObjects;
    ErrorInfo m_error;
    bool m_running = false;
    bool m_globalsReady = false;
};

} // namespace ds::pascal
