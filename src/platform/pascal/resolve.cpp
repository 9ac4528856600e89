// The parser's name resolution: what an identifier stands for (a with-member, a variable, a
// constant, a routine, a library routine, a type, a class), the nodes of calls and variables,
// and the names of classes scripts may use.

#include "platform/pascal/library.h"
#include "platform/pascal/parser.h"

#include <limits>
#include <utility>

namespace ds::pascal {

// Resolves a name (with its arguments, if any): with-members, variables, constants,
// routines, library routines, classes.
Expr* Parser::identifier(const Token& id, std::vector<Expr*>* args, bool hadParens) {
    // The flag is read and cleared in one step, so only the identifier directly after High, Low or
    // SizeOf may be a type; every later identifier, including any recursive call from withMember,
    // sees false.
    const QString lower = id.text.toLower();
    const bool typeArgument = std::exchange(m_typeArgument, false);
    // A predeclared type name becomes a type node only if no script symbol shadows it and no
    // parentheses follow. For example, High(Byte) gives a TypeNameExpr named "Byte", which
    // builtinCall turns into the constant 255 through typeQuery.
    if (!hadParens && typeArgument && !lookup(lower)) {
        if (TypeRef t = basicType(lower)) {
            auto* e = make<TypeNameExpr>(id.pos);
            // The basic TypeInfo is copied so that setting the name to the spelling written does
            // not change the shared basic type; typeQuery later matches on that name.
            auto named = std::make_shared<TypeInfo>(*t);
            named->name = id.text;
            e->named = named;
            return e;
        }
    }
    // Inside any "with", withMember decides first. It calls back here with the with-stack trimmed,
    // so with-members shadow declared names.
    if (!m_withObjects.empty())
        return withMember(id, args, hadParens);
    // The order of these checks is the order of shadowing: script symbols, library routines, casts
    // to basic types, class casts, class creation, library constants. On these paths args is
    // dereferenced, so callers pass a vector even when no parentheses followed.
    if (const Symbol* s = lookup(lower))
        return declaredName(*s, id, *args, hadParens, typeArgument);
    if (const Builtin* b = findBuiltin(lower))
        return builtinCall(b, *args, id.pos);
    // Integer(x) and similar: a cast to a basic type takes exactly one argument, and the node's
    // type is that type's simple type.
    if (TypeRef t = basicType(lower); t && hadParens) {
        if (args->size() != 1)
            fail(QStringLiteral("Falsche Anzahl von Argumenten für %1").arg(id.text), id.pos);
        auto* c = make<CastExpr>(id.pos);
        auto named = std::make_shared<TypeInfo>(*t);
        named->name = id.text;
        c->to = named;
        c->value = args->front();
        c->type = t->st;
        return c;
    }
    // A known class name with one argument, as in TButton(Sender), is an unchecked class cast.
    if (hadParens && isKnownClass(lower)) {
        if (args->size() != 1)
            fail(QStringLiteral("Falsche Anzahl von Argumenten für %1").arg(id.text), id.pos);
        return classCast(args->front(), id, false);
    }
    // A class the host registered, without parentheses, must go on as Name.Create. The
    // parenthesised form was already taken as a cast above, because isKnownClass also checks these
    // classes.
    if (m_env.classes) {
        if (auto it = m_env.classes->constFind(lower); it != m_env.classes->constEnd())
            return classCreation(id, it.value(), hadParens);
    }
    // Library constants come last, and calling one like a routine is an error.
    Value constant;
    if (findBuiltinConstant(lower, constant)) {
        if (hadParens)
            fail(QStringLiteral("'%1' ist keine Routine").arg(id.text), id.pos);
        return makeConst(constant, id.pos);
    }
    fail(QStringLiteral("Unbekannter Bezeichner '%1'").arg(id.text), id.pos);
}

// A name the script declared: a variable, a constant, a routine's call, a type (cast to it
// with one argument, or the argument of High, Low, SizeOf).
Expr* Parser::declaredName(const Symbol& s, const Token& id, std::vector<Expr*>& args,
                           bool hadParens, bool typeArgument) {
    // Var and Const either return or fail inside the switch, and Routine always returns. Only Type
    // symbols that are not script classes reach the code after it.
    switch (s.kind) {
    case Symbol::Kind::Var: {
        // The variable node is built before the parentheses check, which fails for a call like
        // V(1).
        Expr* v = varNode(s, id.pos);
        if (hadParens)
            fail(QStringLiteral("'%1' ist keine Routine").arg(id.text), id.pos);
        return v;
    }
    case Symbol::Kind::Const:
        if (hadParens)
            fail(QStringLiteral("'%1' ist keine Routine").arg(id.text), id.pos);
        return makeConst(s.value, id.pos);
    // Without parentheses args is empty; routineCall checks the count against the parameters and
    // their defaults.
    case Symbol::Kind::Routine:
        return routineCall(s.routine, args, id.pos);
    case Symbol::Kind::Type:
        // Script exception classes are Type symbols. Name(x) with one argument casts; otherwise
        // the text must be Name.Create, and its factory comes from the class's declared name.
        if (m_program.scriptClasses.contains(id.text.toLower())) {
            if (hadParens && args.size() == 1)
                return classCast(args.front(), id, false);
            return classCreation(id, scriptClassFactory(s.type->name), hadParens);
        }
        break;
    }
    // Type(x) casts a value to a declared type other than an array or object type, taking the
    // type's simple type as the result.
    if (hadParens && args.size() == 1 && s.type->st != SType::Array &&
        s.type->st != SType::Object) {
        auto* c = make<CastExpr>(id.pos);
        c->to = s.type;
        c->value = args.front();
        c->type = s.type->st;
        return c;
    }
    // A bare declared type as the argument of High, Low or SizeOf shares the declared TypeInfo,
    // which already carries its name.
    if (!hadParens && typeArgument) {
        auto* e = make<TypeNameExpr>(id.pos);
        e->named = s.type;
        return e;
    }
    fail(QStringLiteral("'%1' ist ein Typ").arg(id.text), id.pos);
}

// ClassName.Create(args), for exception classes also ClassName.CreateFmt(text, args).
Expr* Parser::classCreation(const Token& id, const ClassFactory& factory, bool hadParens) {
    // Parentheses directly after a class name are neither a cast nor a creation here.
    if (hadParens)
        fail(QStringLiteral("'%1' ist eine Klasse").arg(id.text), id.pos);
    expect(Tok::Dot);
    const Token ctor = expectIdent();
    // CreateFmt is accepted only for exception classes, script or library; any other class allows
    // only Create. Both names are compared without regard to case.
    const bool formatted =
        ctor.text.compare(QLatin1String("createfmt"), Qt::CaseInsensitive) == 0 &&
        isExceptionClass(id.text.toLower());
    if (ctor.text.compare(QLatin1String("create"), Qt::CaseInsensitive) != 0 && !formatted)
        fail(QStringLiteral("Auf der Klasse %1 kann nur Create aufgerufen werden").arg(id.text),
             ctor.pos);
    auto* c = make<CreateExpr>(id.pos);
    c->formatted = formatted;
    c->factory = factory;
    c->className = id.text;
    c->type = SType::Object;
    // The argument list is optional; without it args stays empty.
    if (at(Tok::LParen))
        c->args = argumentList();
    return c;
}

// The ancestor chain is looked up once while compiling and captured by value together with the
// name. The factory passes the first argument, converted to text, as the message, and ignores any
// further ones.
ClassFactory Parser::scriptClassFactory(const QString& name) const {
    const QStringList chain = m_program.scriptClasses.value(name.toLower());
    return [name, chain](Runtime&, Args& a) -> Object* {
        return new ExceptionObject(name, a.empty() ? QString() : toText(a[0]), chain);
    };
}

// A Variant given where a simple type is declared converts as Delphi's Variants do.
Expr* Parser::fromVariant(Expr* value, const TypeRef& to) {
    // The value is left unchanged when no type is declared, the value is not a Variant, the target
    // is a set, or the value is a set constructor.
    if (!to || value->type != SType::Variant || to->isSet || dynamic_cast<SetExpr*>(value))
        return value;
    // Only these five simple types get a conversion node; arrays, records, objects and Variant
    // targets take the value as it is.
    switch (to->st) {
    case SType::Int:
    case SType::Double:
    case SType::Bool:
    case SType::String:
    case SType::Date:
        break;
    default:
        return value;
    }
    // The node carries the target's simple type, so later checks see the converted type rather
    // than Variant.
    auto* c = make<VariantCastExpr>(value->pos);
    c->to = to;
    c->value = value;
    c->type = to->st;
    return c;
}

// The class name is stored in lower case. The checked flag comes from the caller, and every call
// in this file passes false.
Expr* Parser::classCast(Expr* value, const Token& cls, bool checked) {
    const QString lower = cls.text.toLower();
    if (!isKnownClass(lower))
        fail(QStringLiteral("Unbekannter Typ '%1'").arg(cls.text), cls.pos);
    auto* c = make<ClassCastExpr>(cls.pos);
    c->value = value;
    c->className = lower;
    c->checked = checked;
    return c;
}

// A name inside "with", innermost first: a field of a record (found now), a member of an
// object (looked up while running), else what the name means outside that "with".
Expr* Parser::withMember(const Token& id, std::vector<Expr*>* args, bool hadParens) {
    // Entries are popped below while identifier recurses, so a copy of the with-stack is put back
    // by a destructor on every exit, including when fail throws.
    const std::vector<Expr*> saved = m_withObjects;
    struct Restore {
        std::vector<Expr*>& with;
        const std::vector<Expr*>& saved;
        ~Restore() { with = saved; }
    } restore{m_withObjects, saved};
    const auto isRecord = [](const Expr* e) {
        const TypeInfo* t = e->declaredType();
        return t && t->isRecord;
    };
    // Only the innermost with-object decides. For a record whose fields lack the name, it is
    // popped and the name is resolved again against the outer withs and the declared names. For
    // example, in "with R do X" where R has no field X, X means what it means outside.
    Expr* inner = m_withObjects.back();
    if (isRecord(inner)) {
        const TypeInfo& rt = *inner->declaredType();
        // The pop comes before the field check so that the recursive identifier call no longer
        // sees this record.
        m_withObjects.pop_back();
        if (rt.fieldIndex(id.text) < 0)
            return identifier(id, args, hadParens);
        if (hadParens)
            fail(QStringLiteral("'%1' ist keine Routine").arg(id.text), id.pos);
        return recordField(inner, rt, id);
    }
    // Each non-record with-object next to the top of the stack is collected, innermost first,
    // until a record or the bottom is reached; their members are looked up while running. The name
    // is then resolved against what remains as a fallback.
    auto* w = make<WithMemberExpr>(id.pos);
    while (!m_withObjects.empty() && !isRecord(m_withObjects.back())) {
        w->objects.push_back(m_withObjects.back());
        m_withObjects.pop_back();
    }
    w->name = id.text;
    w->lowerName = id.text.toLower();
    w->hasArgs = hadParens;
    // The argument pointers are copied into this node and also handed to the fallback, so both
    // nodes share the same argument expressions.
    w->args = *args;
    try {
        w->fallback = identifier(id, args, hadParens);
    } catch (const ScriptError&) {
        // A name with no meaning outside the with-objects is not a compile error here; the node
        // then has no fallback.
        w->fallback = nullptr;
    }
    // A record is never a member of a with-object here: the record itself, so that its
    // fields are found while compiling (with L do with P do ..., with L do P.x := 1).
    if (w->fallback && isRecord(w->fallback))
        return w->fallback;
    return w;
}

// A field of a record: its element, found while compiling.
Expr* Parser::recordField(Expr* record, const TypeInfo& rt, const Token& name) {
    // A field becomes an index with a constant position. For a record with fields (A, B), field B
    // gives index 1 and the element type of fields[1].
    const int k = rt.fieldIndex(name.text);
    if (k < 0)
        fail(QStringLiteral("Record %1 hat kein Feld '%2'").arg(rt.name, name.text), name.pos);
    auto* field = make<IndexExpr>(name.pos);
    field->base = record;
    field->index.push_back(makeConst(Value(qint64(k)), name.pos));
    field->elemType = rt.fields[static_cast<size_t>(k)].second;
    field->type = field->elemType->st;
    return field;
}

Expr* Parser::routineCall(Routine* r, std::vector<Expr*> args, int pos) {
    // Parameters without a default are required. For P(a; b = 1), one or two arguments are
    // accepted and three are refused.
    int required = 0;
    for (const Param& p : r->params)
        if (!p.defaultValue)
            ++required;
    if (static_cast<int>(args.size()) < required || args.size() > r->params.size())
        fail(QStringLiteral("Falsche Anzahl von Argumenten für %1").arg(r->name), pos);
    // A var parameter needs an addressable and writable argument, so a constant, a const parameter
    // or a for-loop variable is refused.
    for (size_t k = 0; k < args.size(); ++k)
        if (r->params[k].mode == ParamMode::Var) {
            if (!args[k]->isAddressable())
                fail(QStringLiteral("Variable erforderlich"), args[k]->pos);
            requireWritable(args[k], args[k]->pos);
        } else if (auto* set = dynamic_cast<SetExpr*>(args[k]);
                   set && r->params[k].type && r->params[k].type->isSet) {
            // A set parameter takes a constructor as a set, not as an array.
            r->params[k].type->st == SType::String ? set->useAsWideSet() : set->useAsMask();
        } else {
            // Every other argument is converted from Variant to the parameter's declared simple
            // type.
            args[k] = fromVariant(args[k], r->params[k].type);
        }
    auto* c = make<CallExpr>(pos);
    c->routine = r;
    c->args = std::move(args);
    // Procedures, and functions without a result type, give Void.
    c->type = r->isFunction && r->resultType ? r->resultType->st : SType::Void;
    return c;
}

Expr* Parser::builtinCall(const Builtin* b, std::vector<Expr*> args, int pos) {
    const int n = static_cast<int>(args.size());
    // The counts come from the library table; the bounds are inclusive.
    if (n < b->minArgs || n > b->maxArgs)
        fail(QStringLiteral("Falsche Anzahl von Argumenten für %1")
                 .arg(QString::fromLatin1(b->name)),
             pos);
    // Bit k of varMask marks argument k as taken by reference. With mask 1, only the first
    // argument, as in Inc(x), must be a writable variable.
    for (int k = 0; k < n; ++k)
        if (b->varMask & (1u << k)) {
            if (!args[k]->isAddressable())
                fail(QStringLiteral("Variable erforderlich"), args[k]->pos);
            requireWritable(args[k], args[k]->pos);
        }
    const QString lower = QString::fromLatin1(b->name).toLower();
    // A single type-name argument is answered while compiling, for example SizeOf(Word) gives 2.
    // This happens after the var checks, because a type node is not addressable.
    if (n == 1)
        if (auto* t = dynamic_cast<TypeNameExpr*>(args[0]))
            return typeQuery(lower, *t->named, pos);
    // Anywhere else a type name is not a value.
    for (Expr* a : args)
        if (dynamic_cast<TypeNameExpr*>(a))
            fail(QStringLiteral("'%1' ist ein Typ").arg(static_cast<TypeNameExpr*>(a)->named->name),
                 a->pos);
    // Inc, Dec, Include, Exclude and SetLength get nodes of their own and skip the generic call
    // node.
    if (Expr* e = compiledApart(lower, args, pos))
        return e;
    // For MessageDlg, a set constructor in the third argument is taken as a bit mask.
    if (lower == QLatin1String("messagedlg"))
        if (auto* set = dynamic_cast<SetExpr*>(args[2]))
            set->useAsMask();
    auto* c = make<BuiltinCallExpr>(pos);
    c->builtin = b;
    c->type = b->result;
    // Copy on an array gives an array; on anything other than a string or an array it gives a
    // Variant; on a string it keeps the table's result type.
    if (lower == QLatin1String("copy") && args[0]->type != SType::String)
        c->type = args[0]->type == SType::Array ? SType::Array : SType::Variant;
    c->args = std::move(args);
    return c;
}

// The library routines that get nodes of their own: Inc, Dec, Include, Exclude, SetLength;
// nullptr for the others.
Expr* Parser::compiledApart(const QString& lower, const std::vector<Expr*>& args, int pos) {
    // Without a second argument delta stays null, as in Inc(x); Inc(x, 5) carries 5.
    if (lower == QLatin1String("inc") || lower == QLatin1String("dec")) {
        auto* e = make<IncDecExpr>(pos);
        e->target = args[0];
        e->delta = args.size() > 1 ? args[1] : nullptr;
        e->dec = lower == QLatin1String("dec");
        e->type = SType::Void;
        return e;
    }
    // Include and Exclude need a target whose declared type is a set. A set whose simple type is
    // String is the wide kind, the same rule routineCall uses for set parameters.
    if (lower == QLatin1String("include") || lower == QLatin1String("exclude")) {
        const TypeInfo* t = args[0]->declaredType();
        if (!t || !t->isSet)
            fail(QStringLiteral("Mengenvariable erforderlich"), args[0]->pos);
        auto* e = make<SetIncludeExpr>(pos);
        e->target = args[0];
        e->element = args[1];
        e->exclude = lower == QLatin1String("exclude");
        e->wide = t->st == SType::String;
        e->type = SType::Void;
        return e;
    }
    // Only an array target records its element type; for other targets elemType stays unset.
    if (lower == QLatin1String("setlength")) {
        auto* e = make<SetLengthExpr>(pos);
        e->target = args[0];
        e->length = args[1];
        if (const TypeInfo* t = args[0]->declaredType(); t && t->st == SType::Array)
            e->elemType = t->elem;
        e->type = SType::Void;
        return e;
    }
    return nullptr;
}

// High(T), Low(T) and SizeOf(T) of a simple type T, as Pascal's 32-bit types have them.
Expr* Parser::typeQuery(const QString& routine, const TypeInfo& t, int pos) {
    // Types are matched by their lower-cased name, which is why basic type nodes carry the name as
    // written.
    const QString name = t.name.toLower();
    struct Range {
        const char* name;
        qint64 low, high, size;
    };
    // High and Low read the bounds; SizeOf reads the byte size. For example, High(Word) gives
    // 65535 and SizeOf(Cardinal) gives 4.
    static const Range ranges[] = {
        {"integer", -2147483648LL, 2147483647LL, 4},
        {"longint", -2147483648LL, 2147483647LL, 4},
        {"int64", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 8},
        {"nativeint", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 8},
        {"byte", 0, 255, 1},
        {"shortint", -128, 127, 1},
        {"word", 0, 65535, 2},
        {"smallint", -32768, 32767, 2},
        {"cardinal", 0, 4294967295LL, 4},
        {"longword", 0, 4294967295LL, 4},
        {"char", 0, 255, 1},
        {"ansichar", 0, 255, 1},
        {"widechar", 0, 65535, 2},
        {"boolean", 0, 1, 1},
    };
    // These types have no range, so only SizeOf applies; strings and pointers count 4 bytes. For
    // example, High(Double) falls through to the error.
    static const std::pair<const char*, qint64> sizes[] = {
        {"double", 8},     {"extended", 10}, {"real", 8},   {"single", 4}, {"currency", 8},
        {"tdatetime", 8},  {"tdate", 8},     {"ttime", 8},  {"string", 4}, {"ansistring", 4},
        {"widestring", 4}, {"variant", 16},  {"pointer", 4}};
    for (const Range& r : ranges) {
        if (name != QLatin1String(r.name))
            continue;
        if (routine == QLatin1String("sizeof"))
            return makeConst(Value(r.size), pos);
        const qint64 v = routine == QLatin1String("high") ? r.high : r.low;
        // Boolean bounds become truth values, so High(Boolean) gives true; char types give a
        // one-character string, so High(Char) gives the character with code 255.
        if (t.st == SType::Bool)
            return makeConst(Value(v != 0), pos);
        if (t.isChar)
            return makeConst(Value(QString(QChar(static_cast<char16_t>(v)))), pos);
        return makeConst(Value(v), pos);
    }
    if (routine == QLatin1String("sizeof"))
        for (const auto& [n, size] : sizes)
            if (name == QLatin1String(n))
                return makeConst(Value(size), pos);
    // A type named "enumeration" has size 1, and its bounds come from the TypeInfo.
    if (name == QLatin1String("enumeration")) {
        if (routine == QLatin1String("sizeof"))
            return makeConst(Value(qint64(1)), pos);
        return makeConst(Value(routine == QLatin1String("high") ? t.high : t.low), pos);
    }
    // A static array answers High and Low with its bounds; SizeOf of any array is refused.
    if (t.st == SType::Array && t.isStatic && routine != QLatin1String("sizeof"))
        return makeConst(Value(routine == QLatin1String("high") ? t.high : t.low), pos);
    fail(QStringLiteral("%1 ist auf den Typ '%2' nicht anwendbar")
             .arg(routine == QLatin1String("sizeof") ? QStringLiteral("SizeOf")
                  : routine == QLatin1String("high") ? QStringLiteral("High")
                                                     : QStringLiteral("Low"),
                  t.name),
         pos);
}

const Symbol* Parser::lookup(const QString& lowerName) const {
    // The innermost scope is searched first, so an inner declaration hides an outer one of the
    // same name.
    for (const Scope* s = m_scope; s; s = s->parent) {
        auto it = s->symbols.constFind(lowerName);
        if (it != s->symbols.constEnd())
            return &it.value();
    }
    return nullptr;
}

Expr* Parser::varNode(const Symbol& s, int pos) {
    VarExpr* v;
    // A global by value gets a global node, and a by-value symbol of the current level gets a
    // local one. Everything else reaches across frames: a level-1 variable used at level 3 gives
    // levels 2. A by-reference parameter always takes this form, even at its own level (levels 0).
    if (s.level == 0 && !s.byRef) {
        v = make<GlobalVarExpr>(pos);
    } else if (s.level == m_scope->level && !s.byRef) {
        v = make<LocalVarExpr>(pos);
    } else {
        auto* o = make<OuterVarExpr>(pos);
        o->global = s.level == 0;
        o->levels = m_scope->level - s.level;
        o->byRef = s.byRef;
        v = o;
    }
    v->slot = s.slot;
    v->readOnly = s.readOnly;
    // The node is marked when it names the variable of an enclosing for loop, so an assignment to
    // it can be refused. By-reference symbols are never marked.
    for (const auto& [level, slot] : m_loopVars)
        if (level == s.level && slot == s.slot && !s.byRef)
            v->loopControl = true;
    // A symbol without a type is treated as a Variant.
    v->vtype = s.type ? s.type : TypeInfo::variant();
    v->type = v->vtype->st;
    v->name = s.name;
    return v;
}

// Only the current scope is checked, so a nested routine may reuse an outer name. The key is lower
// case, so names that differ only in case clash. The slot is left for the caller to set.
Symbol& Parser::declare(const QString& name, Symbol::Kind kind, int pos) {
    const QString key = name.toLower();
    if (m_scope->symbols.contains(key))
        fail(QStringLiteral("Bezeichner redefiniert: '%1'").arg(name), pos);
    Symbol s;
    s.kind = kind;
    s.name = name;
    s.level = m_scope->level;
    return *m_scope->symbols.insert(key, s);
}

// The '$' prefix and the counter make each name unique, for example a third hidden variable named
// "$with3". The symbol goes into no scope's table, so lookup never finds it. Its slot is
// registered with the routine's locals or the program's globals, so the frame reserves it.
Symbol Parser::hiddenSymbol(const QString& name, const TypeRef& type) {
    Symbol s;
    s.kind = Symbol::Kind::Var;
    s.name = QStringLiteral("$%1%2").arg(name).arg(++m_hiddenCount);
    s.type = type;
    s.slot = m_scope->allocSlot();
    s.level = m_scope->level;
    if (m_scope->routine)
        m_scope->routine->locals.push_back({s.name, s.type, s.slot});
    else
        m_program.globalVars.push_back({s.name, s.type, s.slot});
    return s;
}

Expr* Parser::hiddenVariable(const QString& name, int pos) {
    return varNode(hiddenSymbol(name, TypeInfo::variant()), pos);
}

// Every script-declared class counts; library exception classes are compared without regard to
// case.
bool Parser::isExceptionClass(const QString& lower) const {
    if (m_program.scriptClasses.contains(lower))
        return true;
    for (int k = 0; k < kExceptionClassCount; ++k)
        if (lower.compare(QLatin1String(kExceptionClasses[k].name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Parser::isKnownClass(const QString& lower) const {
    // The table is in lower case and matched exactly, so callers pass lower-case names.
    static const QStringList library{"tobject",
                                     "tpersistent",
                                     "tcomponent",
                                     "tstrings",
                                     "tstream",
                                     "tcontrol",
                                     "twincontrol",
                                     "tform",
                                     "tbutton",
                                     "tbitbtn",
                                     "tspeedbutton",
                                     "tlabel",
                                     "tedit",
                                     "tmemo",
                                     "tpagecontrol",
                                     "ttabsheet",
                                     "tpanel",
                                     "tcheckbox",
                                     "tradiobutton",
                                     "tcombobox",
                                     "tlistbox",
                                     "tdataset",
                                     "tfield",
                                     "tstringfield",
                                     "tintegerfield",
                                     "tfloatfield",
                                     "tdatetimefield",
                                     "tdbgrid",
                                     "tdatasource",
                                     "tkbmmemtable",
                                     "tfsscript",
                                     "tfssyntaxmemo",
                                     "topendialog",
                                     "tsavedialog",
                                     "timage",
                                     "tshape",
                                     "tbevel",
                                     "tstatusbar",
                                     "ttreeview",
                                     "tlistview",
                                     "ttimer",
                                     "tanimate",
                                     "tibdatabase",
                                     "tibtransaction",
                                     "tibquery",
                                     "tibtable",
                                     "tibstoredproc",
                                     "tibbackupservice",
                                     "tibrestoreservice",
                                     "tibconfigservice",
                                     "tibserverproperties",
                                     "tclass"};
    // Host class names are kept as written, such as TMemo, so they are compared without regard to
    // case.
    if (library.contains(lower) || (m_env.classes && m_env.classes->contains(lower)) ||
        m_program.scriptClasses.contains(lower))
        return true;
    for (const QString& name : m_env.hostClassNames)
        if (name.compare(lower, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace ds::pascal
