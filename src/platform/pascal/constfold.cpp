// The parser's typed operators and constant folding: operator nodes chosen by the operands'
// types (integer, truth value, set), operators over constants replaced by their value, and
// the values of constant expressions (const declarations, set bounds).

#include "platform/pascal/library.h"
#include "platform/pascal/parser.h"

namespace ds::pascal {

namespace {

bool isOrdinalType(SType t) {
    return t == SType::Int;
}

// Constant-folded nodes: literals and operators over them.
struct ConstMark {
    // Only a ConstExpr counts, so folding works bottom-up. An operand that makeBinary has already
    // folded arrives as a ConstExpr, so (1 + 2) * 3 folds first to 3 and then to 9.
    static bool of(const Expr* e) { return dynamic_cast<const ConstExpr*>(e) != nullptr; }
};

} // namespace

// The static type follows the value's kind, so a folded 1 + 2 is again an Int node and keeps
// selecting the integer operators in later makeBinary calls; any kind not listed becomes Variant.
Expr* Parser::makeConst(Value v, int pos) {
    auto* c = make<ConstExpr>(pos);
    switch (v.kind) {
    case VKind::Int:
        c->type = SType::Int;
        break;
    case VKind::Double:
        c->type = SType::Double;
        break;
    case VKind::Bool:
        c->type = SType::Bool;
        break;
    case VKind::String:
        c->type = SType::String;
        break;
    case VKind::Date:
        c->type = SType::Date;
        break;
    default:
        c->type = SType::Variant;
        break;
    }
    c->value = std::move(v);
    return c;
}

// Replaces an operator over constants by its value.
Expr* Parser::fold(Expr* e) {
    // Only these five node classes are checked, so set operations and the variable-with-constant
    // nodes are returned unchanged. Every operand must already be a ConstExpr before the node
    // counts as constant.
    bool constant = false;
    if (auto* b = dynamic_cast<BinaryExpr*>(e))
        constant = ConstMark::of(b->left) && ConstMark::of(b->right);
    else if (auto* i = dynamic_cast<IntBinaryExpr*>(e))
        constant = ConstMark::of(i->left) && ConstMark::of(i->right);
    else if (auto* c = dynamic_cast<IntCompareExpr*>(e))
        constant = ConstMark::of(c->left) && ConstMark::of(c->right);
    else if (auto* l = dynamic_cast<BoolLogicExpr*>(e))
        constant = ConstMark::of(l->left) && ConstMark::of(l->right);
    else if (auto* u = dynamic_cast<UnaryExpr*>(e))
        constant = ConstMark::of(u->operand);
    if (!constant)
        return e;
    // A fresh Runtime is enough because constant operands read no variables.
    Runtime rt;
    try {
        return makeConst(e->eval(rt), e->pos);
    } catch (ScriptError& err) {
        // An error raised by the evaluation always gets the operator's position before it is
        // rethrown, so the message points at the expression being compiled.
        err.setPos(e->pos);
        throw;
    }
}

// A literal's stored value is returned directly. Any other expression is evaluated only when it is
// a listed library call or a set constructor built from literals; everything else is rejected with
// the same message.
Value Parser::constantValue(Expr* e) {
    auto* c = dynamic_cast<ConstExpr*>(e);
    if (!c) {
        // Also allow set constructors and library calls over constants, e.g. Chr(13).
        Runtime rt;
        try {
            if (auto* b = dynamic_cast<BuiltinCallExpr*>(e)) {
                // Only routines without side effects run while compiling.
                static const QStringList pure{"chr",       "ord",  "length",       "uppercase",
                                              "lowercase", "trim", "copy",         "pos",
                                              "inttostr",  "abs",  "round",        "trunc",
                                              "sqrt",      "pi",   "stringofchar", "format"};
                // The builtin's name is lower-cased before the lookup, so CHR and chr are both
                // accepted.
                if (!pure.contains(QString::fromLatin1(b->builtin->name).toLower()))
                    fail(QStringLiteral("Konstanter Ausdruck erwartet"), e->pos);
                // Each argument must itself be a literal: Chr(13) passes, while Chr(Ord('A'))
                // fails because the inner call stays a BuiltinCallExpr.
                for (Expr* a : b->args)
                    if (!dynamic_cast<ConstExpr*>(a))
                        fail(QStringLiteral("Konstanter Ausdruck erwartet"), e->pos);
                return e->eval(rt);
            }
            if (auto* s = dynamic_cast<SetExpr*>(e)) {
                // hi is null for a single element; for a range a..b both bounds must be literals.
                for (auto& [lo, hi] : s->items)
                    if (!dynamic_cast<ConstExpr*>(lo) || (hi && !dynamic_cast<ConstExpr*>(hi)))
                        fail(QStringLiteral("Konstanter Ausdruck erwartet"), e->pos);
                return e->eval(rt);
            }
        } catch (ScriptError& err) {
            // Unlike fold, a position the evaluation already set is kept, and only a missing
            // (negative) one is filled in.
            if (err.pos() < 0)
                err.setPos(e->pos);
            throw;
        }
        fail(QStringLiteral("Konstanter Ausdruck erwartet"), e->pos);
    }
    return c->value;
}

// A set held in a variable or computed from sets; a constructor [a, b] counts where the
// other operand is a set.
// The declared set type of a variable or of a function's result.
static const TypeInfo* setTypeOf(Expr* e) {
    // A call's declared result type overrides what declaredType reports; the result is null unless
    // the type is a set.
    const TypeInfo* t = e->declaredType();
    if (auto* call = dynamic_cast<CallExpr*>(e); call && call->routine->resultType)
        t = call->routine->resultType.get();
    return t && t->isSet ? t : nullptr;
}

// A plain constructor [a, b] is not a set value here. makeBinary lets it through only when both
// sides are constructors or the other side passes this test.
static bool isSetValue(Expr* e) {
    return dynamic_cast<SetOpExpr*>(e) || setTypeOf(e);
}

// A set is wide when an inner set operation was built wide or when the set type's st is String, so
// wideness spreads outward through nested set operations.
static bool isWideSet(Expr* e) {
    if (auto* op = dynamic_cast<SetOpExpr*>(e))
        return op->wide;
    const TypeInfo* t = setTypeOf(e);
    return t && t->st == SType::String;
}

Expr* Parser::setOperation(Op op, Expr* l, Expr* r, int pos) {
    // The result is wide if either side is, so a wide variable combined with [1, 2] turns the
    // constructor into a wide set as well.
    const bool wide = isWideSet(l) || isWideSet(r);
    const auto operand = [&](Expr* e) {
        if (auto* set = dynamic_cast<SetExpr*>(e))
            wide ? set->useAsWideSet() : set->useAsMask();
        else if (!isSetValue(e))
            fail(QStringLiteral("Inkompatible Typen: Menge erwartet"), e->pos);
    };
    // Only union, difference, intersection, equality, inequality and the two inclusion tests are
    // accepted; < and > on sets fail here.
    if (op != Op::Add && op != Op::Sub && op != Op::Mul && op != Op::Eq && op != Op::NotEq &&
        op != Op::LessEq && op != Op::GreaterEq)
        fail(QStringLiteral("Operator ist auf Mengen nicht anwendbar"), pos);
    // Operands are converted only after wide is known, because the conversion of a constructor
    // depends on it.
    operand(l);
    operand(r);
    auto* e = make<SetOpExpr>(pos);
    e->op = op;
    e->wide = wide;
    e->left = l;
    e->right = r;
    // Comparisons give a Bool. Union, difference and intersection keep the operands'
    // representation: String for wide sets and Int for masks.
    e->type = op >= Op::Eq ? SType::Bool : wide ? SType::String : SType::Int;
    return e;
}

namespace {

// Builds the node with the operator as a template argument and hands ownership to the arena. The
// returned raw pointer stays valid while the arena lives; any op not listed gets the GreaterEq
// node.
template <template <Op> class Node> IntVarConstBase* makeFor(Op op, NodeArena& arena) {
    std::unique_ptr<IntVarConstBase> n;
    switch (op) {
    case Op::Add:
        n = std::make_unique<Node<Op::Add>>();
        break;
    case Op::Sub:
        n = std::make_unique<Node<Op::Sub>>();
        break;
    case Op::Mul:
        n = std::make_unique<Node<Op::Mul>>();
        break;
    case Op::Eq:
        n = std::make_unique<Node<Op::Eq>>();
        break;
    case Op::NotEq:
        n = std::make_unique<Node<Op::NotEq>>();
        break;
    case Op::Less:
        n = std::make_unique<Node<Op::Less>>();
        break;
    case Op::LessEq:
        n = std::make_unique<Node<Op::LessEq>>();
        break;
    case Op::Greater:
        n = std::make_unique<Node<Op::Greater>>();
        break;
    default:
        n = std::make_unique<Node<Op::GreaterEq>>();
        break;
    }
    // The raw pointer is taken before the move, because n is empty afterwards.
    IntVarConstBase* raw = n.get();
    arena.push_back(std::move(n));
    return raw;
}

} // namespace

// An integer variable of this routine or a global one with an integer constant: a node that
// reads both in place (i + 1, n < 2).
Expr* Parser::varConstOperation(Op op, Expr* l, Expr* r, int pos) {
    const bool compare = op >= Op::Eq;
    // Returns null for other operators so that makeBinary falls back to the general nodes.
    if (!compare && op != Op::Add && op != Op::Sub && op != Op::Mul)
        return nullptr;
    auto* var = dynamic_cast<VarExpr*>(l);
    auto* c = dynamic_cast<ConstExpr*>(r);
    // For + and * the operands may be swapped, so 2 * i becomes the same node as i * 2.
    // Subtraction and comparisons need the variable on the left.
    if ((op == Op::Add || op == Op::Mul) && !(var && c)) {
        var = dynamic_cast<VarExpr*>(r);
        c = dynamic_cast<ConstExpr*>(l);
    }
    const bool local = dynamic_cast<LocalVarExpr*>(var) != nullptr;
    const bool global = dynamic_cast<GlobalVarExpr*>(var) != nullptr;
    // If the operand is not a variable, var is null and both casts fail, so null is returned here;
    // a constant of any kind other than Int also returns null.
    if (!c || c->value.kind != VKind::Int || !(local || global))
        return nullptr;
    IntVarConstBase* e = compare ? makeFor<IntVarConstCompareExpr>(op, m_arena)
                                 : makeFor<IntVarConstExpr>(op, m_arena);
    e->pos = pos;
    e->slot = var->slot;
    e->global = global;
    // The constant is copied into the node, which then reads the variable's slot directly.
    e->constant = c->value.i;
    e->type = compare ? SType::Bool : SType::Int;
    return e;
}

Expr* Parser::makeBinary(Op op, Expr* l, Expr* r, int pos) {
    const bool lSet = isSetValue(l), rSet = isSetValue(r);
    // Set handling comes first. A constructor beside a non-set operand falls through to the
    // general BinaryExpr.
    if (lSet || rSet || (dynamic_cast<SetExpr*>(l) && dynamic_cast<SetExpr*>(r)))
        return setOperation(op, l, r, pos);
    const bool ints = l->type == SType::Int && r->type == SType::Int;
    const bool compare = op >= Op::Eq;
    // The variable-with-constant node is tried first; it is never folded because one operand is a
    // variable.
    if (ints)
        if (Expr* e = varConstOperation(op, l, r, pos))
            return e;
    // Every non-comparison operator on two integers except / becomes an integer node; / falls
    // through and yields a Double.
    if (ints && op != Op::Divide && !compare) {
        auto* e = make<IntBinaryExpr>(pos);
        e->op = op;
        e->left = l;
        e->right = r;
        e->type = SType::Int;
        return fold(e);
    }
    if (ints && compare) {
        auto* e = make<IntCompareExpr>(pos);
        e->op = op;
        e->left = l;
        e->right = r;
        e->type = SType::Bool;
        return fold(e);
    }
    if ((op == Op::And || op == Op::Or || op == Op::Xor) && l->type == SType::Bool &&
        r->type == SType::Bool) {
        auto* e = make<BoolLogicExpr>(pos);
        e->op = op;
        e->left = l;
        e->right = r;
        e->type = SType::Bool;
        return fold(e);
    }
    auto* e = make<BinaryExpr>(pos);
    e->op = op;
    e->left = l;
    e->right = r;
    // variant marks a Variant operand, and a variant + rules out the String result below.
    e->variant = l->type == SType::Variant || r->type == SType::Variant;
    // For example, 'x' + 1 gives String, 1.5 * 2 gives Double and 3 / 2 gives Double; any other
    // combination keeps the node's default type.
    if (compare)
        e->type = SType::Bool;
    else if (op == Op::Divide)
        e->type = SType::Double;
    else if (op == Op::Add && !e->variant && (l->type == SType::String || r->type == SType::String))
        e->type = SType::String;
    else if ((op == Op::Add || op == Op::Sub || op == Op::Mul) &&
             ((l->type == SType::Double && (r->type == SType::Int || r->type == SType::Double)) ||
              (r->type == SType::Double && l->type == SType::Int)))
        e->type = SType::Double;
    else if ((op == Op::And || op == Op::Or || op == Op::Xor) &&
             (l->type == SType::Bool || r->type == SType::Bool))
        e->type = SType::Bool;
    Q_UNUSED(isOrdinalType);
    return fold(e);
}

} // namespace ds::pascal
