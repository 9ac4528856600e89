#pragma once
// The state of a running script: the value stack with its frames, the globals, the hook
// that is called before each statement, and the host's callbacks.

#include "platform/pascal/types.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ds::pascal {

struct Stmt;
struct Scope;
class Runtime;

enum class Flow { Normal, Break, Continue, Exit };

// Thrown when the host ends the script; script handlers do not see it.
struct Terminated {};
// Thrown by Halt: the script ends at once, as a normal end.
struct Halted {};

enum class ParamMode : std::uint8_t { Value, Var, Const };

struct Param {
    QString name;
    ParamMode mode = ParamMode::Value;
    TypeRef type;
    int slot = 0;
    struct Expr* defaultValue = nullptr;
};

struct LocalVar {
    QString name;
    TypeRef type;
    int slot = 0;
};

// A procedure or function of the script.
struct Routine {
    QString name;
    int pos = 0;
    bool isFunction = false;
    TypeRef resultType;
    std::vector<Param> params;
    std::vector<LocalVar> locals; // declared variables (not parameters)
    int resultSlot = -1;
    int slotCount = 0;
    int level = 1; // 1 for routines of the program, deeper for nested ones
    Stmt* body = nullptr;
    Scope* scope = nullptr;
    bool defined = false;      // false while only declared forward
    bool hasVarParams = false; // var parameters need the bookkeeping of a full call
};

// The cells of the frames: chunks that are never moved, so pointers into them stay valid
// (var parameters). Cells above the top are always empty.
class ValueStack {
public:
    struct Mark {
        size_t chunk = 0;
        size_t top = 0;
    };
    static constexpr size_t kChunk = 16384;
    static constexpr size_t kMaxChunks = 64;

    Mark mark() const { return {m_chunk, m_top}; }
    // Returns n empty cells; nullptr when the stack is exhausted.
    [[gnu::always_inline]] Value* push(size_t n) {
        if (m_base && m_top + n <= kChunk)
            [[likely]] { // the common case: room in the current chunk
            Value* cells = m_base + m_top;
            m_top += n;
            return cells;
        }
        return pushChunk(n);
    }
    [[gnu::noinline]] Value* pushChunk(size_t n) {
        if (m_top + n > kChunk) {
            if (n > kChunk || m_chunk + 1 >= kMaxChunks)
                return nullptr;
            ++m_chunk;
            m_top = 0;
        }
        if (m_chunk >= m_chunks.size())
            m_chunks.push_back(std::make_unique<Value[]>(kChunk));
        m_base = m_chunks[m_chunk].get();
        Value* cells = m_base + m_top;
        m_top += n;
        return cells;
    }
    // Empties the cells pushed since mark m and returns to it.
    [[gnu::always_inline]] void popTo(const Mark& m) {
        if (m_chunk == m.chunk && m_top >= m.top) [[likely]] { // within one chunk
            for (size_t k = m.top; k < m_top; ++k)
                m_base[k].reset();
            m_top = m.top;
            return;
        }
        popChunks(m);
    }
    [[gnu::noinline]] void popChunks(const Mark& m) {
        while (m_chunk > m.chunk || m_top > m.top) {
            Value* base = m_chunks[m_chunk].get();
            const size_t low = m_chunk == m.chunk ? m.top : 0;
            for (size_t k = low; k < m_top; ++k)
                base[k].reset();
            if (m_chunk == m.chunk) {
                m_top = m.top;
                break;
            }
            --m_chunk;
            m_top = kChunk;
        }
        m_base = m_chunks.empty() ? nullptr : m_chunks[m_chunk].get();
    }
    void clear() { popTo({}); }

private:
    std::vector<std::unique_ptr<Value[]>> m_chunks;
    Value* m_base = nullptr; // the current chunk
    size_t m_chunk = 0;
    size_t m_top = 0;
};

struct Frame {
    Value* cells = nullptr;
    Frame* outer = nullptr;           // frame of the enclosing routine (static link)
    const Routine* routine = nullptr; // null for the main program
    Frame* caller = nullptr;
    int level = 0;
};

// A routine of the standard library. Arguments of var parameters come as VKind::Ref.
using BuiltinFn = void (*)(Runtime&, Value* args, int count, Value& result);
struct Builtin {
    const char* name;
    int minArgs;
    int maxArgs;
    unsigned varMask; // bit k set: argument k is a var parameter
    SType result;
    BuiltinFn fn;
};
const Builtin* findBuiltin(const QString& lowerName);
// Predefined constants (True, False, Null, mrOk, mbYes, mtInformation, ...).
bool findBuiltinConstant(const QString& lowerName, Value& out);

// A class that scripts can create with ClassName.Create(...).
using ClassFactory = std::function<Object*(Runtime&, Args&)>;

// Host callbacks for messages and dialogs.
using OutputHandler = std::function<void(const QString&)>;
// Returns the pressed button's code (mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, ...).
using DialogHandler = std::function<int(const QString& message, int dialogType, int buttons)>;

class Runtime {
public:
    Runtime();

    ValueStack stack;
    std::vector<Value> globals;
    Frame globalFrame;
    Frame* frame = &globalFrame;
    int depth = 0;
    // Script calls starting below this machine stack address give "Stack overflow".
    const char* stackFloor = nullptr;

    std::function<void(int pos)> hook;
    std::atomic<bool> attention{false}; // a hook is bound or a stop is requested
    std::atomic<bool> stopRequested{false};
    int hookSuspended = 0;
    bool hookLive = false; // a hook is bound and not suspended
    int inHook = 0;
    bool hookPending = false;
    std::function<void(int pos)> pendingHook;
    int currentPos = -1; // the statement being executed (errors without position get it)

    OutputHandler output;
    OutputHandler writeOutput;
    QString pendingWrite; // text of Write that waits for the end of its line
    void writeLine(const QString& line) const {
        if (writeOutput)
            writeOutput(line);
        else
            show(line);
    }
    void flushWrite() {
        if (!pendingWrite.isEmpty())
            writeLine(std::exchange(pendingWrite, QString()));
    }
    DialogHandler dialog;

    // The array whose element the last IndexExpr::ref returned (to pin it for var parameters).
    ArrayData* lastRefArray = nullptr;

    // Exceptions being handled (innermost last), for "raise;" without an object.
    std::vector<Value> handling;

    void updateAttention() {
        hookLive = hookSuspended == 0 && static_cast<bool>(hook);
        attention = stopRequested || static_cast<bool>(hook);
    }
    void suspendHook() {
        ++hookSuspended;
        hookLive = false;
    }
    void resumeHook() {
        --hookSuspended;
        updateAttention();
    }
    void onStatement(int pos) {
        if (hookLive && !stopRequested.load(std::memory_order_relaxed)) {
            ++inHook;
            try {
                hook(pos);
            } catch (...) {
                hookReturned();
                throw;
            }
            hookReturned();
        }
        if (stopRequested.load(std::memory_order_relaxed))
            throw Terminated();
    }
    void hookReturned() {
        if (--inHook == 0 && hookPending) [[unlikely]]
            applyPendingHook();
    }
    [[gnu::noinline]] void applyPendingHook() {
        hookPending = false;
        hook = std::move(pendingHook);
        pendingHook = nullptr;
        updateAttention();
    }
    // Replaces the hook; from inside the hook the change waits until the hook returns, so
    // the running hook is not destroyed under its own feet.
    void setHook(std::function<void(int)> h) {
        if (inHook > 0) {
            pendingHook = std::move(h);
            hookPending = true;
            return;
        }
        hook = std::move(h);
        updateAttention();
    }
    void checkStop() {
        if (stopRequested)
            throw Terminated();
    }
    void show(const QString& text) const;
    int showDialog(const QString& text, int type, int buttons) const;

    static constexpr int kMaxDepth = 3000;
};

} // namespace ds::pascal
