/*
 * Compiles, runs and inspects scripts for the host application, owning one Runtime, the compiled
 * Program and a shared HostRegistry. The code puts host object k into global slot k in the order
 * the objects were added, the same order environment() hands the parser. compile() replaces the
 * program and drops its globals, and execute() builds the globals afresh, runs the main block and
 * turns each kind of exception into an ErrorInfo before resetting the runtime. While a run is
 * stopped in the run-line hook, the frame accessors and evaluate() work on that run. Outside a
 * run, evaluate() uses the last run's globals or a scratch program.
 */
#include "platform/pascal/interpreter.h"

#include "platform/pascal/library.h"
#include "platform/pascal/parser.h"
#include "platform/pascal/stackguard.h"

namespace ds::pascal {

QString ErrorInfo::text() const {
    // With no position the message stands alone; otherwise a German line and column prefix is
    // added, e.g. "Zeile 3, Spalte 5: ...".
    if (pos < 0)
        return message;
    return QStringLiteral("Zeile %1, Spalte %2: %3").arg(line).arg(column).arg(message);
}

Interpreter::Interpreter()
    : m_rt(std::make_unique<Runtime>()), m_registry(std::make_shared<HostRegistry>()) {
    // The library classes are in the class table from the start, so every compile environment sees
    // them.
    registerLibraryClasses(m_classes);
}

Interpreter::~Interpreter() {
    // Values may point to objects whose code lives here; drop them first.
    m_rt->globals.clear();
    m_rt->stack.clear();
}

void Interpreter::clear() {
    // Ignored while a script runs; the program and the host objects stay in place.
    if (m_running)
        return;
    m_rt->globals.clear();
    // The cells pointer pointed into the freed globals vector and must not be left dangling.
    m_rt->globalFrame.cells = nullptr;
    m_program.reset();
    m_hostNames.clear();
    m_hostObjects.clear();
    m_globalsReady = false;
    m_error = {};
}

void Interpreter::addObject(const QString& name, QObject* object) {
    // Names match without regard to case, and the last match wins. Re-adding "FORM" after "Form"
    // swaps the object but keeps the first spelling and the slot index.
    int k = -1;
    for (int j = 0; j < m_hostNames.size(); ++j)
        if (m_hostNames[j].compare(name, Qt::CaseInsensitive) == 0)
            k = j;
    if (k >= 0) {
        m_hostObjects[k] = object;
    } else {
        m_hostNames << name;
        m_hostObjects << object;
    }
    // globalVariables() shows nothing and evaluate() outside a run rebuilds the globals until they
    // are prepared again.
    m_globalsReady = false;
}

void Interpreter::addAdapter(const QString& qtClassName, AdapterFactory factory) {
    m_registry->addAdapter(qtClassName, std::move(factory));
}

void Interpreter::addAlias(const QString& qtClassName, const QString& scriptName,
                           const QString& qtName) {
    m_registry->addAlias(qtClassName, scriptName, qtName);
}

void Interpreter::addClassName(const QString& qtClassName, const QString& scriptName) {
    m_registry->addClassName(qtClassName, scriptName);
}

// env.classes is a pointer into m_classes, so the environment is only valid while this interpreter
// lives.
CompileEnvironment Interpreter::environment() const {
    CompileEnvironment env;
    env.hostNames = m_hostNames;
    env.classes = &m_classes;
    env.hostClassNames = m_registry->scriptClassNames();
    return env;
}

void Interpreter::registerClass(const QString& name, ClassFactory factory) {
    // Stored under the lower-cased name.
    m_classes.emplace(name.toLower(), std::move(factory));
}

ErrorInfo Interpreter::makeError(const QString& message, int pos, const QString& text,
                                 bool runtime) const {
    ErrorInfo e;
    e.message = message;
    e.pos = pos;
    e.runtime = runtime;
    if (pos >= 0) {
        const Caret c = sourcePosToCaret(text, pos);
        e.line = c.line;
        // The caret's column is made 1-based here; the line is taken as sourcePosToCaret gives it.
        e.column = c.column + 1;
    }
    return e;
}

bool Interpreter::compile(const QString& text) {
    // Compiling during a run is refused, because the running code lives in m_program.
    if (m_running) {
        m_error = makeError(QStringLiteral("Ein Skript läuft"), -1, text, false);
        return false;
    }
    // The old program and its globals are dropped before parsing, so a failed compile leaves
    // isCompiled() false.
    m_rt->globals.clear();
    m_rt->globalFrame.cells = nullptr;
    m_program.reset();
    m_globalsReady = false;
    m_error = {};
    auto program = std::make_unique<Program>();
    program->text = text;
    const CompileEnvironment env = environment();
    try {
        Parser parser(text, *program, program->nodes, env);
        parser.parseProgram();
    } catch (const ScriptError& e) {
        // A negative error position is clamped to 0, so a compile error always gets a line and
        // column.
        m_error = makeError(e.message(), e.pos() < 0 ? 0 : e.pos(), text, false);
        return false;
    }
    m_program = std::move(program);
    return true;
}

void Interpreter::prepareGlobals() {
    Runtime& rt = *m_rt;
    rt.globals.clear();
    if (!m_program) {
        rt.globalFrame.cells = nullptr;
        return;
    }
    // The vector is sized to the program's slot count before any slot is written.
    rt.globals.resize(static_cast<size_t>(m_program->global->slotCount));
    for (int k = 0; k < m_hostNames.size(); ++k)
        rt.globals[static_cast<size_t>(k)] = m_registry->wrap(m_hostObjects[k].data());
    for (const LocalVar& v : m_program->globalVars)
        rt.globals[static_cast<size_t>(v.slot)] = defaultValue(*v.type);
    // The cells pointer is taken only after resize, because resize may move the storage.
    rt.globalFrame.cells = rt.globals.data();
    m_globalsReady = true;
}

bool Interpreter::execute() {
    if (m_running) {
        m_error = makeError(QStringLiteral("Es läuft bereits ein Skript"), -1, {}, true);
        return false;
    }
    if (!m_program) {
        m_error = makeError(QStringLiteral("Kein Programm übersetzt"), -1, {}, true);
        return false;
    }
    Runtime& rt = *m_rt;
    m_error = {};
    // Globals are rebuilt on every run, so values assigned in a previous run are lost.
    prepareGlobals();
    rt.stopRequested = false;
    rt.hookSuspended = 0;
    rt.updateAttention();
    rt.frame = &rt.globalFrame;
    rt.depth = 0;
    rt.stackFloor = scriptStackFloor();
    rt.currentPos = -1;
    rt.handling.clear();
    rt.stack.clear();
    m_running = true;
    bool ok = false;
    // Buffered Write output is cleared before the run and flushed after it, on success and on
    // every error path.
    rt.pendingWrite.clear();
    try {
        run(rt, m_program->main);
        ok = true;
    } catch (const Halted&) {
        ok = true;
    } catch (ScriptError& e) {
        // Abort ends a script quietly, as it ends a Pascal program's action.
        const Object* raised = e.object().obj();
        // EAbort is recognised by the raised object's class ancestry, or by class name when no
        // object was raised.
        if (raised ? raised->inherits(QStringLiteral("eabort"))
                   : e.className() == QLatin1String("EAbort")) {
            ok = true;
        } else {
            placeError(rt, e);
            m_error = makeError(e.message(), e.pos(), m_program->text, true);
        }
    } catch (const std::bad_alloc&) {
        // The position is that of the last statement reached.
        m_error = makeError(QStringLiteral("Zu wenig Arbeitsspeicher"), rt.currentPos,
                            m_program->text, true);
    } catch (const Terminated&) {
        m_error =
            makeError(QStringLiteral("Skript abgebrochen"), rt.currentPos, m_program->text, true);
        m_error.terminated = true;
    } catch (const std::exception& e) {
        m_error =
            makeError(QStringLiteral("Fehler der Anwendung: %1").arg(QString::fromUtf8(e.what())),
                      rt.currentPos, m_program->text, true);
    }
    // After the run the globals are kept, so globalVariables() and evaluate() still see their last
    // values.
    rt.flushWrite();
    rt.frame = &rt.globalFrame;
    rt.stack.clear();
    rt.handling.clear();
    rt.depth = 0;
    rt.stopRequested = false;
    rt.updateAttention();
    m_running = false;
    return ok;
}

void Interpreter::setRunLineHook(RunLineHook hook) {
    m_rt->setHook(std::move(hook));
}

void Interpreter::requestStop() {
    // Only meaningful during a run; the flag is seen through updateAttention before the next
    // statement.
    if (!m_running)
        return;
    m_rt->stopRequested = true;
    m_rt->updateAttention();
}

int Interpreter::currentPos() const {
    return m_running ? m_rt->currentPos : -1;
}

Frame* Interpreter::stoppedFrame() const {
    return m_running ? m_rt->frame : nullptr;
}

QString Interpreter::currentRoutine() const {
    const Frame* f = stoppedFrame();
    // The main program's frame has no routine, so the result is empty there.
    return f && f->routine ? f->routine->name : QString();
}

namespace {

VariableInfo describeSlot(const QString& name, const QString& kind, const TypeRef& type,
                          const Value& v0) {
    // A var parameter holds a Ref, so its target is shown instead.
    const Value& v = v0.kind == VKind::Ref ? *v0.ref : v0;
    VariableInfo info;
    info.name = name;
    info.kind = kind;
    // The declared type's name is used when it has one; otherwise the name comes from the value
    // itself.
    info.typeName = type && !type->name.isEmpty() ? type->name : typeName(v);
    info.valueText = displayText(v);
    info.value = toVariant(v);
    return info;
}

} // namespace

QList<VariableInfo> Interpreter::frameVariables() const {
    QList<VariableInfo> list;
    const Frame* f = stoppedFrame();
    if (!f || !f->routine)
        return list;
    const Routine& r = *f->routine;
    // Entries appear in this order: parameters, then Result, then locals; names beginning with '$'
    // are left out.
    for (const Param& p : r.params)
        list << describeSlot(p.name,
                             p.mode == ParamMode::Var ? QStringLiteral("var parameter")
                                                      : QStringLiteral("parameter"),
                             p.type, f->cells[p.slot]);
    if (r.resultSlot >= 0)
        list << describeSlot(QStringLiteral("Result"), QStringLiteral("result"), r.resultType,
                             f->cells[r.resultSlot]);
    for (const LocalVar& l : r.locals)
        if (!l.name.startsWith(QLatin1Char('$')))
            list << describeSlot(l.name, QStringLiteral("local"), l.type, f->cells[l.slot]);
    return list;
}

QList<VariableInfo> Interpreter::globalVariables() const {
    QList<VariableInfo> list;
    // Empty until globals have been prepared, and again after compile(), clear() or addObject().
    if (!m_program || !m_globalsReady)
        return list;
    for (const LocalVar& v : m_program->globalVars)
        if (!v.name.startsWith(QLatin1Char('$')))
            list << describeSlot(v.name, QStringLiteral("global"), v.type,
                                 m_rt->globals[static_cast<size_t>(v.slot)]);
    return list;
}

namespace {

// What evaluating an expression changes in the runtime, put back when it ends (also when the
// host ends the run from inside it).
class EvaluationState {
public:
    // Captures the stack mark, depth, position and frame before evaluation changes them.
    // stackFloor and stopRequested are not saved.
    explicit EvaluationState(Runtime& rt)
        : m_rt(rt), m_top(rt.stack.mark()), m_depth(rt.depth), m_pos(rt.currentPos),
          m_frame(rt.frame) {}
    void restore() {
        // Pairs with the suspendHook call in evaluateCompiled.
        m_rt.resumeHook();
        m_rt.frame = m_frame;
        m_rt.stack.popTo(m_top);
        m_rt.depth = m_depth;
        m_rt.currentPos = m_pos;
    }

private:
    Runtime& m_rt;
    const ValueStack::Mark m_top;
    const int m_depth;
    const int m_pos;
    Frame* const m_frame;
};

} // namespace

EvalResult Interpreter::evaluate(const QString& expression) {
    EvalResult result;
    // Without a program the expression sees the added objects and the library.
    std::unique_ptr<Program> scratch;
    // Without a program, parsing an empty "begin end." gives a global scope that knows the host
    // names and library classes.
    if (!m_program) {
        scratch = std::make_unique<Program>();
        const CompileEnvironment env = environment();
        Parser p(QStringLiteral("begin end."), *scratch, scratch->nodes, env);
        p.parseProgram();
    }
    Program& program = scratch ? *scratch : *m_program;
    // The expression's nodes live in this local arena and are freed when evaluate returns, apart
    // from the program's own nodes.
    NodeArena arena;
    Expr* expr = compileExpression(expression, program, arena, result);
    if (!expr)
        return result;

    // Outside a run, the expression works on the globals of the last run (or fresh ones).
    std::vector<Value> savedGlobals;
    const bool outside = !m_running;
    if (outside)
        enterGlobals(scratch.get(), savedGlobals);
    evaluateCompiled(*expr, expression, outside, result);
    if (scratch) {
        Runtime& rt = *m_rt;
        // The scratch globals are discarded and the last run's globals swapped back, with the
        // cells pointer refreshed, or nullptr when there are none.
        rt.globals.swap(savedGlobals);
        rt.globalFrame.cells = rt.globals.empty() ? nullptr : rt.globals.data();
    }
    return result;
}

Expr* Interpreter::compileExpression(const QString& expression, Program& program, NodeArena& arena,
                                     EvalResult& result) const {
    const Frame* frame = stoppedFrame();
    // In a stopped routine its scope is used; in the main program or outside a run, the global
    // scope.
    Scope* scope = frame && frame->routine ? frame->routine->scope : program.global;
    const CompileEnvironment env = environment();
    try {
        Parser parser(expression, program, arena, env);
        return parser.parseStandaloneExpression(scope);
    } catch (const ScriptError& e) {
        result.compileError = true;
        result.error = makeError(e.message(), e.pos() < 0 ? 0 : e.pos(), expression, false);
        result.text = result.error.message;
        return nullptr;
    }
}

// Gives an evaluation outside a run its globals: fresh ones holding the added objects for the
// scratch program (the last run's are kept in saved), else those of the last run.
void Interpreter::enterGlobals(const Program* scratch, std::vector<Value>& saved) {
    Runtime& rt = *m_rt;
    if (scratch) {
        // The last run's globals move into saved, and the scratch globals hold only the host
        // objects.
        saved.swap(rt.globals);
        rt.globals.resize(static_cast<size_t>(scratch->global->slotCount));
        for (int k = 0; k < m_hostNames.size(); ++k)
            rt.globals[static_cast<size_t>(k)] = m_registry->wrap(m_hostObjects[k].data());
        rt.globalFrame.cells = rt.globals.data();
    } else if (!m_globalsReady) {
        prepareGlobals();
    }
    rt.frame = &rt.globalFrame;
    rt.stopRequested = false;
    rt.updateAttention();
}

void Interpreter::evaluateCompiled(Expr& expr, const QString& expression, bool outside,
                                   EvalResult& result) {
    Runtime& rt = *m_rt;
    EvaluationState state(rt);
    // Inside a run the running script's stack floor is kept.
    if (outside)
        rt.stackFloor = scriptStackFloor();
    rt.currentPos = -1;
    // The hook is suspended so statements run by the expression do not re-enter the run-line hook.
    rt.suspendHook();
    // Setting m_running here makes execute() and compile() refuse during the evaluation;
    // afterwards it returns to !outside.
    m_running = true;
    try {
        const Value v = expr.eval(rt);
        result.ok = true;
        result.value = toVariant(v);
        result.text = displayText(v.kind == VKind::Ref ? *v.ref : v);
    } catch (const ScriptError& e) {
        // Without its own position an error points at the expression's start.
        result.error = makeError(e.message(), e.pos() < 0 ? expr.pos : e.pos(), expression, true);
        result.text = result.error.message;
    } catch (const std::exception& e) {
        result.error =
            makeError(QStringLiteral("Fehler der Anwendung: %1").arg(QString::fromUtf8(e.what())),
                      expr.pos, expression, true);
        result.text = result.error.message;
    } catch (const Halted&) {
        // A Halt inside the expression counts as success, with no value set.
        result.ok = true;
    } catch (const Terminated&) {
        // On a host stop the state is restored and the exception rethrown so it ends the
        // surrounding run.
        state.restore();
        m_running = !outside;
        throw;
    }
    m_running = !outside;
    state.restore();
}

void Interpreter::setOutputHandler(OutputHandler handler) {
    m_rt->output = std::move(handler);
}

void Interpreter::setWriteHandler(OutputHandler handler) {
    m_rt->writeOutput = std::move(handler);
}

void Interpreter::setDialogHandler(DialogHandler handler) {
    m_rt->dialog = std::move(handler);
}

const QString& Interpreter::text() const {
    // The static empty string keeps the returned reference valid when no program exists.
    static const QString empty;
    return m_program ? m_program->text : empty;
}

} // namespace ds::pascal
