#pragma once
// The syntax tree. Each node evaluates itself (a tree-walking evaluator); variables are
// resolved to cells when the tree is built, so no name is looked up while a script runs,
// except the members of objects, which are late-bound.

#include "platform/pascal/runtime.h"

#include <memory>
#include <vector>

namespace ds::pascal {

struct Node {
    int pos = 0;
    virtual ~Node() = default;
};

struct Expr : Node {
    SType type = SType::Variant;

    virtual Value eval(Runtime& rt) = 0;
    virtual qint64 evalInt(Runtime& rt) { return toInt(eval(rt)); }
    virtual double evalDouble(Runtime& rt) { return toDouble(eval(rt)); }
    virtual bool evalBool(Runtime& rt) { return toBool(eval(rt)); }

    // Storage of variables and array elements (var parameters, Inc, for loops).
    virtual bool isAddressable() const { return false; }
    virtual Value* ref(Runtime&) { return nullptr; }
    // Whether an assignment to the expression is possible (variables, properties).
    virtual bool isAssignable() const { return isAddressable(); }
    virtual void assign(Runtime& rt, Value v);
    // Indexed access: a[i], s[i], obj.Prop[i], obj[i].
    virtual Value evalIndexed(Runtime& rt, const Args& index) {
        return Object::indexValue(eval(rt), index);
    }
    virtual void assignIndexed(Runtime& rt, const Args& index, Value v);
    // The declared type when the expression is a typed variable.
    virtual TypeRef declaredTypeRef() const { return nullptr; }
    const TypeInfo* declaredType() const { return declaredTypeRef().get(); }
    // A call, so the expression may stand as a statement.
    virtual bool isCall() const { return false; }
    // Whether evaluating the expression can neither run script code nor read the variable
    // stored at target (used to append to strings in place).
    virtual bool isPureFor(const Value* target, Runtime& rt) const {
        Q_UNUSED(target);
        Q_UNUSED(rt);
        return false;
    }
};

struct Stmt : Node {
    bool stops = true; // the run-line hook is called before it
    virtual Flow exec(Runtime& rt) = 0;
};

// Runs one statement: notes its position (for errors) and calls the run-line hook.
[[gnu::always_inline]] inline Flow run(Runtime& rt, Stmt* s) {
    if (s->stops) {
        rt.currentPos = s->pos;
        if (rt.attention.load(std::memory_order_relaxed))
            rt.onStatement(s->pos);
    }
    return s->exec(rt);
}

// Gives an error without a position the position of the statement that raised it.
inline void placeError(Runtime& rt, ScriptError& e) {
    if (e.pos() < 0)
        e.setPos(rt.currentPos);
}

// ---------------------------------------------------------------- constants and variables

struct ConstExpr : Expr {
    Value value;
    Value eval(Runtime&) override { return value; }
    qint64 evalInt(Runtime&) override { return value.kind == VKind::Int ? value.i : toInt(value); }
    bool evalBool(Runtime&) override { return value.kind == VKind::Bool ? value.b : toBool(value); }
    bool isPureFor(const Value*, Runtime&) const override { return true; }
};

struct VarExpr : Expr {
    TypeRef vtype;
    int slot = 0;
    QString name;
    bool readOnly = false;    // a const parameter
    bool loopControl = false; // the variable of an enclosing for loop
    TypeRef declaredTypeRef() const override { return vtype; }
    bool isAddressable() const override { return true; }
    bool isAssignable() const override { return !readOnly && !loopControl; }
    void assign(Runtime& rt, Value v) override {
        coerceIfTyped(v, *vtype);
        *ref(rt) = std::move(v);
    }
    Value eval(Runtime& rt) override { return *ref(rt); }
    qint64 evalInt(Runtime& rt) override {
        const Value* p = ref(rt);
        return p->kind == VKind::Int ? p->i : toInt(*p);
    }
    bool evalBool(Runtime& rt) override {
        const Value* p = ref(rt);
        return p->kind == VKind::Bool ? p->b : toBool(*p);
    }
    bool isPureFor(const Value* target, Runtime& rt) const override {
        return const_cast<VarExpr*>(this)->ref(rt) != target;
    }
};

struct LocalVarExpr final : VarExpr {
    Value* ref(Runtime& rt) override { return rt.frame->cells + slot; }
    Value eval(Runtime& rt) override { return rt.frame->cells[slot]; }
    qint64 evalInt(Runtime& rt) override {
        const Value& v = rt.frame->cells[slot];
        return v.kind == VKind::Int ? v.i : toInt(v);
    }
};

struct GlobalVarExpr final : VarExpr {
    Value* ref(Runtime& rt) override { return rt.globalFrame.cells + slot; }
    Value eval(Runtime& rt) override { return rt.globalFrame.cells[slot]; }
    qint64 evalInt(Runtime& rt) override {
        const Value& v = rt.globalFrame.cells[slot];
        return v.kind == VKind::Int ? v.i : toInt(v);
    }
};

// A variable of an enclosing routine (levels static links up), or a var parameter.
struct OuterVarExpr final : VarExpr {
    int levels = 0; // 0: the current frame
    bool byRef = false;
    bool global = false;
    Value* ref(Runtime& rt) override {
        Value* p;
        if (global) {
            p = rt.globalFrame.cells + slot;
        } else {
            Frame* f = rt.frame;
            for (int k = 0; k < levels; ++k)
                f = f->outer;
            p = f->cells + slot;
        }
        return byRef ? p->ref : p;
    }
};

// ---------------------------------------------------------------- operators

enum class Op {
    Add,
    Sub,
    Mul,
    Divide,
    IntDiv,
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr,
    Eq,
    NotEq,
    Less,
    LessEq,
    Greater,
    GreaterEq
};

Value binaryOp(Op op, const Value& a, const Value& b);
int compareValues(const Value& a, const Value& b, bool equalityOnly);

// An operator on values of any kind (Variants, strings, dates, floating point). With a
// Variant operand, a string meets a number as Delphi's Variants do: converted to a number.
Value variantOp(Op op, const Value& a, const Value& b);

struct BinaryExpr : Expr {
    Op op = Op::Add;
    Expr* left = nullptr;
    Expr* right = nullptr;
    bool variant = false; // an operand is a Variant
    Value eval(Runtime& rt) override {
        if (variant)
            return variantOp(op, left->eval(rt), right->eval(rt));
        if (op == Op::And || op == Op::Or) {
            Value a = left->eval(rt);
            if (a.kind == VKind::Bool) {
                if (op == Op::And ? !a.b : a.b)
                    return a;
                return Value(toBool(right->eval(rt)));
            }
            return binaryOp(op, a, right->eval(rt));
        }
        Value a = left->eval(rt);
        Value b = right->eval(rt);
        return binaryOp(op, a, b);
    }
    bool isPureFor(const Value* target, Runtime& rt) const override {
        return left->isPureFor(target, rt) && right->isPureFor(target, rt);
    }
};

[[noreturn]] void divisionByZero();
[[noreturn]] void floatDivisionByZero();
[[noreturn]] void integerOverflow();

// Integer arithmetic of the language: 64 bits, an overflow is an error.
inline qint64 checkedAdd(qint64 a, qint64 b) {
    qint64 r;
    if (__builtin_add_overflow(a, b, &r))
        integerOverflow();
    return r;
}
inline qint64 checkedSub(qint64 a, qint64 b) {
    qint64 r;
    if (__builtin_sub_overflow(a, b, &r))
        integerOverflow();
    return r;
}
inline qint64 checkedMul(qint64 a, qint64 b) {
    qint64 r;
    if (__builtin_mul_overflow(a, b, &r))
        integerOverflow();
    return r;
}
inline qint64 checkedNeg(qint64 a) {
    return checkedSub(0, a);
}

// Both operands are integers.
struct IntBinaryExpr final : Expr {
    Op op = Op::Add;
    Expr* left = nullptr;
    Expr* right = nullptr;
    qint64 evalInt(Runtime& rt) override {
        const qint64 a = left->evalInt(rt);
        const qint64 b = right->evalInt(rt);
        switch (op) {
        case Op::Add:
            return checkedAdd(a, b);
        case Op::Sub:
            return checkedSub(a, b);
        case Op::Mul:
            return checkedMul(a, b);
        case Op::IntDiv:
            if (b == 0)
                divisionByZero();
            return b == -1 ? checkedNeg(a) : a / b;
        case Op::Mod:
            if (b == 0)
                divisionByZero();
            return b == -1 ? 0 : a % b;
        case Op::And:
            return a & b;
        case Op::Or:
            return a | b;
        case Op::Xor:
            return a ^ b;
        case Op::Shl:
            return static_cast<qint64>(static_cast<quint64>(a) << (b & 63));
        case Op::Shr:
            return static_cast<qint64>(static_cast<quint64>(a) >> (b & 63));
        default:
            return 0;
        }
    }
    Value eval(Runtime& rt) override { return Value(evalInt(rt)); }
    double evalDouble(Runtime& rt) override { return static_cast<double>(evalInt(rt)); }
    bool isPureFor(const Value* target, Runtime& rt) const override {
        return left->isPureFor(target, rt) && right->isPureFor(target, rt);
    }
};

// Both operands are integers; the result is a truth value.
struct IntCompareExpr final : Expr {
    Op op = Op::Eq;
    Expr* left = nullptr;
    Expr* right = nullptr;
    bool evalBool(Runtime& rt) override {
        const qint64 a = left->evalInt(rt);
        const qint64 b = right->evalInt(rt);
        switch (op) {
        case Op::Eq:
            return a == b;
        case Op::NotEq:
            return a != b;
        case Op::Less:
            return a < b;
        case Op::LessEq:
            return a <= b;
        case Op::Greater:
            return a > b;
        default:
            return a >= b;
        }
    }
    Value eval(Runtime& rt) override { return Value(evalBool(rt)); }
    bool isPureFor(const Value* target, Runtime& rt) const override {
        return left->isPureFor(target, rt) && right->isPureFor(target, rt);
    }
};

// An integer variable (of this routine or global) and an integer constant: i + 1, n - 2,
// i < 10. The commonest operations of loops and recursive calls, without a call per operand.
struct IntVarConstBase : Expr {
    int slot = 0;
    bool global = false;
    qint64 constant = 0;
    qint64 variable(Runtime& rt) const {
        const Value& v = (global ? rt.globalFrame.cells : rt.frame->cells)[slot];
        return v.kind == VKind::Int ? v.i : toInt(v);
    }
};

template <Op O> struct IntVarConstExpr final : IntVarConstBase {
    qint64 evalInt(Runtime& rt) override {
        const qint64 a = variable(rt);
        if constexpr (O == Op::Add)
            return checkedAdd(a, constant);
        else if constexpr (O == Op::Sub)
            return checkedSub(a, constant);
        else
            return checkedMul(a, constant);
    }
    Value eval(Runtime& rt) override { return Value(evalInt(rt)); }
    double evalDouble(Runtime& rt) override { return static_cast<double>(evalInt(rt)); }
    bool isPureFor(const Value* target, Runtime& rt) const override {
        return (global ? rt.globalFrame.cells : rt.frame->cells) + slot != target;
    }
};

template <Op O> struct IntVarConstCompareExpr final : IntVarConstBase {
    bool evalBool(Runtime& rt) override {
        const qint64 a = variable(rt);
        if constexpr (O == Op::Eq)
            return a == constant;
        else if constexpr (O == Op::NotEq)
            return a != constant;
        else if constexpr (O == Op::Less)
            return a < constant;
        else if constexpr (O == Op::LessEq)
            return a <= constant;
        else if constexpr (O == Op::Greater)
            return a > constant;
        else
            return a >= constant;
    }
    Value eval(Runtime& rt) override { return Value(evalBool(rt)); }
    bool isPureFor(const Value* target, Runtime& rt) const override {
        return (global ? rt.globalFrame.cells : rt.frame->cells) + slot != target;
    }
};

// Both operands are truth values; and/or evaluate the right side only when needed.
struct BoolLogicExpr final : Expr {
    Op op = Op::And;
    Expr* left = nullptr;
    Expr* right = nullptr;
    bool evalBool(Runtime& rt) override {
        switch (op) {
        case Op::And:
            return left->evalBool(rt) && right->evalBool(rt);
        case Op::Or:
            return left->evalBool(rt) || right->evalBool(rt);
        default:
            return left->evalBool(rt) != right->evalBool(rt);
        }
    }
    Value eval(Runtime& rt) override { return Value(evalBool(rt)); }
};

enum class UnOp { Neg, Not, Plus };

struct UnaryExpr : Expr {
    UnOp op = UnOp::Neg;
    Expr* operand = nullptr;
    Value eval(Runtime& rt) override;
    qint64 evalInt(Runtime& rt) override {
        if (type == SType::Int)
            return op == UnOp::Neg
                       ? checkedNeg(operand->evalInt(rt))
                       : (op == UnOp::Not ? ~operand->evalInt(rt) : operand->evalInt(rt));
        return toInt(eval(rt));
    }
    bool evalBool(Runtime& rt) override {
        if (op == UnOp::Not && operand->type == SType::Bool)
            return !operand->evalBool(rt);
        return toBool(eval(rt));
    }
    bool isPureFor(const Value* target, Runtime& rt) const override {
        return operand->isPureFor(target, rt);
    }
};

// [a, b..c]: an array of its elements (e.g. the arguments of Format), or, where a set of
// small integers is wanted (assigned to an integer, the buttons of MessageDlg), a bit mask.
struct SetExpr : Expr {
    std::vector<std::pair<Expr*, Expr*>> items; // second is null for a single element
    bool asMask = false;
    SetExpr() { type = SType::Array; }
    bool asWide = false; // a set of up to 256 elements (set of Char)
    void useAsMask() {
        asMask = true;
        type = SType::Int;
    }
    void useAsWideSet() {
        asWide = true;
        type = SType::String;
    }
    Value eval(Runtime& rt) override;
};

// Union (+), difference (-) and intersection (*) of two sets held as bit masks, and their
// comparison: = and <>, <= (subset) and >= (superset). A set of up to 64 elements is an
// Integer; a wider one (elements 0..255, set of Char) is a string of 16 characters of 16 bits.
struct SetOpExpr : Expr {
    Op op = Op::Add;
    bool wide = false;
    Expr* left = nullptr;
    Expr* right = nullptr;
    Value eval(Runtime& rt) override;
};

// Include(S, x) and Exclude(S, x)
struct SetIncludeExpr : Expr {
    Expr* target = nullptr;
    Expr* element = nullptr;
    bool exclude = false;
    bool wide = false;
    bool isCall() const override { return true; }
    Value eval(Runtime& rt) override;
};

// value in [a, b..c, ...], or value in a set held in a variable
struct InExpr : Expr {
    Expr* value = nullptr;
    std::vector<std::pair<Expr*, Expr*>> items;
    Expr* mask = nullptr; // when the right side is not a set constructor
    Value eval(Runtime& rt) override { return Value(evalBool(rt)); }
    bool evalBool(Runtime& rt) override;
};

// obj is TClass
struct IsExpr : Expr {
    Expr* value = nullptr;
    QString className; // lower case
    Value eval(Runtime& rt) override;
};

// A Variant stored into a variable of a simple type (or passed as its value parameter):
// converted as Delphi converts Variants ('12' to 12, 5 to '5'); EVariantTypeCastError when
// the value cannot become the type.
struct VariantCastExpr : Expr {
    TypeRef to;
    Expr* value = nullptr;
    Value eval(Runtime& rt) override;
};
Value variantTo(const Value& v, const TypeInfo& to);

// obj as TClass (checked: EInvalidCast when obj is of another class) and TClass(obj) (a hard
// cast: only a value that is no object at all is refused). nil stays nil.
struct ClassCastExpr : Expr {
    Expr* value = nullptr;
    QString className; // lower case
    bool checked = false;
    ClassCastExpr() { type = SType::Object; }
    Value eval(Runtime& rt) override;
};

// ---------------------------------------------------------------- calls

Value invokeRoutine(Runtime& rt, const Routine& r, Expr* const* args, int count);

struct CallExpr : Expr {
    Routine* routine = nullptr;
    std::vector<Expr*> args;
    bool isCall() const override { return true; }
    TypeRef declaredTypeRef() const override { return routine->resultType; }
    Value eval(Runtime& rt) override {
        const int callerPos = rt.currentPos;
        Value v = invokeRoutine(rt, *routine, args.data(), static_cast<int>(args.size()));
        rt.currentPos = callerPos;
        return v;
    }
    qint64 evalInt(Runtime& rt) override {
        const Value v = eval(rt);
        return v.kind == VKind::Int ? v.i : toInt(v);
    }
};

struct BuiltinCallExpr : Expr {
    const Builtin* builtin = nullptr;
    std::vector<Expr*> args;
    bool isCall() const override { return true; }
    Value eval(Runtime& rt) override;
    bool isPureFor(const Value* target, Runtime& rt) const override {
        if (builtin->varMask)
            return false;
        for (Expr* a : args)
            if (!a->isPureFor(target, rt))
                return false;
        return true;
    }
};

// Inc(x[, n]) and Dec(x[, n])
struct IncDecExpr : Expr {
    Expr* target = nullptr;
    Expr* delta = nullptr;
    bool dec = false;
    bool isCall() const override { return true; }
    Value eval(Runtime& rt) override;
};

// A type named where High, Low or SizeOf take one: High(Integer).
struct TypeNameExpr : Expr {
    TypeRef named;
    Value eval(Runtime&) override {
        throw ScriptError(QStringLiteral("'%1' ist ein Typ").arg(named->name), pos);
    }
};

// A value cast to a simple type: Char(66), Integer('A'), Byte(300), Boolean(1).
struct CastExpr : Expr {
    TypeRef to;
    Expr* value = nullptr;
    Value eval(Runtime& rt) override;
};

// SetLength(a, n): new elements get the empty value of the element type; an array shared with
// another variable is copied first, so only this variable sees the change.
struct SetLengthExpr : Expr {
    Expr* target = nullptr;
    Expr* length = nullptr;
    TypeRef elemType; // when the target is a typed dynamic array
    bool isCall() const override { return true; }
    Value eval(Runtime& rt) override;
};

struct CreateExpr : Expr {
    ClassFactory factory;
    QString className;
    bool formatted = false; // CreateFmt(format, [args]) of an exception class
    std::vector<Expr*> args;
    bool isCall() const override { return true; }
    Value eval(Runtime& rt) override;
};

// obj.Name (a property, or a method called without arguments)
struct MemberExpr : Expr {
    Expr* object = nullptr;
    QString name;      // as written
    QString lowerName; // as looked up
    Object* target(Runtime& rt, Value& holder);
    Value eval(Runtime& rt) override;
    bool isAssignable() const override { return true; }
    bool isCall() const override { return true; }
    void assign(Runtime& rt, Value v) override;
    Value evalIndexed(Runtime& rt, const Args& index) override;
    void assignIndexed(Runtime& rt, const Args& index, Value v) override;
};

// obj.Name(args)
struct MethodCallExpr : Expr {
    Expr* object = nullptr;
    QString name;
    QString lowerName;
    std::vector<Expr*> args;
    bool isCall() const override { return true; }
    Value eval(Runtime& rt) override;
};

// base[i, j]
struct IndexExpr : Expr {
    Expr* base = nullptr;
    std::vector<Expr*> index;
    TypeRef elemType; // when the base is a typed array (or a record: the field's type)
    TypeRef declaredTypeRef() const override { return elemType; }
    Args evalIndex(Runtime& rt);
    Value eval(Runtime& rt) override;
    bool isAddressable() const override { return base->isAddressable(); }
    bool isAssignable() const override {
        // The elements of a const open array cannot change; a for loop's Char (string) may.
        auto* v = dynamic_cast<const VarExpr*>(base);
        return v ? !v->readOnly : base->isAssignable();
    }
    Value* ref(Runtime& rt) override;
    void assign(Runtime& rt, Value v) override;
};

// An identifier inside "with": a member of one of the with-objects, else what it is outside.
struct WithMemberExpr : Expr {
    std::vector<Expr*> objects; // innermost first
    QString name;
    QString lowerName;
    bool hasArgs = false;
    std::vector<Expr*> args;
    Expr* fallback = nullptr;
    Object* find(Runtime& rt, Value& holder);
    bool isCall() const override { return true; }
    bool isAssignable() const override { return true; }
    bool isAddressable() const override { return fallback && fallback->isAddressable(); }
    Value* ref(Runtime& rt) override;
    Value eval(Runtime& rt) override;
    void assign(Runtime& rt, Value v) override;
    Value evalIndexed(Runtime& rt, const Args& index) override;
    void assignIndexed(Runtime& rt, const Args& index, Value v) override;
};

// ---------------------------------------------------------------- statements

struct EmptyStmt : Stmt {
    Flow exec(Runtime&) override { return Flow::Normal; }
};

struct ExprStmt : Stmt {
    Expr* expr = nullptr;
    Flow exec(Runtime& rt) override {
        expr->eval(rt);
        return Flow::Normal;
    }
};

struct CompoundStmt : Stmt {
    std::vector<Stmt*> body;
    CompoundStmt() { stops = false; }
    Flow exec(Runtime& rt) override {
        for (Stmt* s : body) {
            const Flow f = run(rt, s);
            if (f != Flow::Normal)
                return f;
        }
        return Flow::Normal;
    }
};

struct AssignStmt : Stmt {
    Expr* target = nullptr;
    Expr* value = nullptr;
    Flow exec(Runtime& rt) override {
        target->assign(rt, value->eval(rt));
        return Flow::Normal;
    }
};

// Integer variable := integer expression.
struct AssignIntStmt : Stmt {
    Expr* target = nullptr;
    Expr* value = nullptr;
    Flow exec(Runtime& rt) override {
        const qint64 v = value->evalInt(rt);
        target->ref(rt)->setInt(v);
        return Flow::Normal;
    }
};

// Local integer variable := integer expression.
struct AssignIntLocalStmt : Stmt {
    int slot = 0;
    Expr* value = nullptr;
    Flow exec(Runtime& rt) override {
        const qint64 v = value->evalInt(rt);
        rt.frame->cells[slot].setInt(v);
        return Flow::Normal;
    }
};

// Global integer variable := integer expression.
struct AssignIntGlobalStmt : Stmt {
    int slot = 0;
    Expr* value = nullptr;
    Flow exec(Runtime& rt) override {
        const qint64 v = value->evalInt(rt);
        rt.globalFrame.cells[slot].setInt(v);
        return Flow::Normal;
    }
};

// n := n + c and n := n - c on an integer variable of this routine or a global one.
struct IntStepStmt : Stmt {
    int slot = 0;
    bool global = false;
    qint64 step = 0;
    Flow exec(Runtime& rt) override {
        Value& v = (global ? rt.globalFrame.cells : rt.frame->cells)[slot];
        v.setInt(checkedAdd(v.kind == VKind::Int ? v.i : toInt(v), step));
        return Flow::Normal;
    }
};

// s := s + a + b: appends to the string in place.
struct AppendStmt : Stmt {
    Expr* target = nullptr;
    std::vector<Expr*> parts;
    Expr* whole = nullptr; // the full right side, used when appending in place is not safe
    Flow exec(Runtime& rt) override;
};

struct IfStmt : Stmt {
    Expr* cond = nullptr;
    Stmt* thenStmt = nullptr;
    Stmt* elseStmt = nullptr;
    Flow exec(Runtime& rt) override {
        if (cond->evalBool(rt))
            return thenStmt ? run(rt, thenStmt) : Flow::Normal;
        return elseStmt ? run(rt, elseStmt) : Flow::Normal;
    }
};

struct WhileStmt : Stmt {
    Expr* cond = nullptr;
    Stmt* body = nullptr;
    Flow exec(Runtime& rt) override {
        while (cond->evalBool(rt)) {
            const Flow f = run(rt, body);
            if (f == Flow::Break)
                break;
            if (f == Flow::Exit)
                return f;
        }
        return Flow::Normal;
    }
};

struct RepeatStmt : Stmt {
    std::vector<Stmt*> body;
    Expr* cond = nullptr;
    Flow exec(Runtime& rt) override {
        for (;;) {
            if (rt.attention.load(std::memory_order_relaxed))
                rt.checkStop();
            for (Stmt* s : body) {
                const Flow f = run(rt, s);
                if (f == Flow::Break)
                    return Flow::Normal;
                if (f == Flow::Exit)
                    return f;
                if (f == Flow::Continue)
                    break;
            }
            if (cond->evalBool(rt))
                return Flow::Normal;
        }
    }
};

struct ForStmt : Stmt {
    Expr* var = nullptr;
    Expr* from = nullptr;
    Expr* to = nullptr;
    bool down = false;
    bool isChar = false;
    Stmt* body = nullptr;
    Flow exec(Runtime& rt) override;
};

struct CaseStmt : Stmt {
    struct Branch {
        std::vector<std::pair<Expr*, Expr*>> labels;
        Stmt* body = nullptr;
    };
    Expr* selector = nullptr;
    std::vector<Branch> branches;
    std::vector<Stmt*> elseBody;
    bool hasElse = false;
    Flow exec(Runtime& rt) override;
};

struct BreakStmt : Stmt {
    Flow exec(Runtime&) override { return Flow::Break; }
};
struct ContinueStmt : Stmt {
    Flow exec(Runtime&) override { return Flow::Continue; }
};
struct ExitStmt : Stmt {
    Expr* value = nullptr;
    Expr* result = nullptr; // the Result variable, when Exit(value) is used
    Flow exec(Runtime& rt) override {
        if (value)
            result->assign(rt, value->eval(rt));
        return Flow::Exit;
    }
};

struct TryExceptStmt : Stmt {
    struct Handler {
        QString className; // lower case; empty: any
        Expr* variable = nullptr;
        Stmt* body = nullptr;
    };
    std::vector<Stmt*> body;
    std::vector<Handler> handlers;
    std::vector<Stmt*> elseBody; // "else" after handlers, or the plain except part
    bool plain = false;          // except without "on" handlers
    Flow exec(Runtime& rt) override;
};

struct TryFinallyStmt : Stmt {
    std::vector<Stmt*> body;
    std::vector<Stmt*> finallyBody;
    Flow exec(Runtime& rt) override;
};

struct RaiseStmt : Stmt {
    Expr* value = nullptr;
    Flow exec(Runtime& rt) override;
};

// with a, b do ...: each object (or record) is evaluated once into a hidden variable. A record
// variable is held by reference there, so the body changes the record itself.
struct WithStmt : Stmt {
    struct Target {
        Expr* cell = nullptr;  // the hidden variable
        Expr* value = nullptr; // the expression after "with"
        bool byRef = false;    // an addressable record: the cell refers to it
    };
    std::vector<Target> objects;
    Stmt* body = nullptr;
    Flow exec(Runtime& rt) override;
};

Flow runList(Runtime& rt, const std::vector<Stmt*>& list);

} // namespace ds::pascal
