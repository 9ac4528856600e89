/*
 * Parses a whole script or a single expression by recursive descent into statement and expression
 * nodes created through make, and into a Program of scopes, routines and global variables. Tokens
 * come from the Lexer one at a time. at, accept and expect decide on the look-ahead token, and
 * every syntax or semantic error throws ScriptError with the offset of the token at fault.
 * Declarations add symbols to m_scope, and each routine gets its own Scope, linked to its parent
 * and one level deeper. m_withObjects, m_loopVars and m_loopDepth describe the enclosing with
 * targets and loops; routineBody saves and clears them for each nested body.
 */
#include "platform/pascal/parser.h"

#include "platform/pascal/library.h"

#include <limits>
#include <utility>

namespace ds::pascal {

// Maps a lower-case standard type name to a new TypeInfo, or returns null so that type() can go on
// to declared and class types. Integer, LongInt, Int64 and NativeInt all become signed 64-bit
// integers; only Byte, ShortInt, Word, SmallInt, Cardinal and LongWord keep a narrower width and
// their signedness. Every floating type, including Single and Currency, becomes Double.
TypeRef basicType(const QString& lower) {
    auto t = std::make_shared<TypeInfo>();
    auto integer = [&](int bits, bool isUnsigned) {
        t->st = SType::Int;
        t->bits = static_cast<std::uint8_t>(bits);
        t->isUnsigned = isUnsigned;
    };
    if (lower == "integer" || lower == "longint" || lower == "int64" || lower == "nativeint")
        integer(64, false);
    else if (lower == "byte")
        integer(8, true);
    else if (lower == "shortint")
        integer(8, false);
    else if (lower == "word")
        integer(16, true);
    else if (lower == "smallint")
        integer(16, false);
    else if (lower == "cardinal" || lower == "longword")
        integer(32, true);
    else if (lower == "double" || lower == "extended" || lower == "real" || lower == "single" ||
             lower == "currency")
        t->st = SType::Double;
    else if (lower == "string" || lower == "ansistring" || lower == "widestring" ||
             lower == "shortstring" || lower == "unicodestring")
        t->st = SType::String;
    else if (lower == "char" || lower == "ansichar" || lower == "widechar") {
        // A character is a string type marked isChar, so Char values share the string kind; for
        // loops and set types test isChar to tell them apart.
        t->st = SType::String;
        t->isChar = true;
    } else if (lower == "boolean")
        t->st = SType::Bool;
    else if (lower == "variant" || lower == "olevariant")
        t->st = SType::Variant;
    else if (lower == "tdatetime" || lower == "tdate" || lower == "ttime")
        t->st = SType::Date;
    else
        return nullptr;
    // A fresh object on every call, so a caller may rename or change it without touching any other
    // use.
    return t;
}

// Only stores the references, and nothing is parsed until parseProgram or
// parseStandaloneExpression is called. program, arena and env are kept by reference and must
// outlive the parser. The Lexer constructor already reads the first token and may throw.
Parser::Parser(const QString& text, Program& program, NodeArena& arena,
               const CompileEnvironment& env)
    : m_lex(text), m_program(program), m_arena(arena), m_env(env) {}

// Raised once for each statement, expression and factor entered, so deeply nested input such as
// thousands of parentheses fails with a message at the current token once kMaxNesting is passed.
Parser::NestingGuard::NestingGuard(Parser& p) : parser(p) {
    if (++parser.m_nesting > kMaxNesting)
        parser.fail(QStringLiteral("Zu tief verschachtelt"), parser.peek().pos);
}

// Consumes the token only on a match and leaves the look-ahead unchanged otherwise.
bool Parser::accept(Tok k) {
    if (!at(k))
        return false;
    m_lex.next();
    return true;
}

// Returns the consumed token so that callers can keep its text and offset, for example the
// position of begin for a compound statement.
Token Parser::expect(Tok k) {
    if (!at(k))
        expected(Lexer::describe(k));
    return m_lex.next();
}

Token Parser::expectIdent() {
    return expect(Tok::Ident);
}

void Parser::fail(const QString& message, int pos) const {
    throw ScriptError(message, pos);
}

// An identifier is shown by its own text in quotes, and any other token by its generic
// description. The error is placed at the unexpected token.
void Parser::expected(const QString& what) const {
    QString found = Lexer::describe(peek().kind);
    if (peek().kind == Tok::Ident)
        found = QLatin1Char('\'') + peek().text + QLatin1Char('\'');
    fail(QStringLiteral("%1 erwartet, aber %2 gefunden").arg(what, found), peek().pos);
}

// ---------------------------------------------------------------- declarations

// program = [ "program" ident ";" ] [ usesClause ] block "." .
void Parser::parseProgram() {
    // The global scope is created first and owned by m_program.scopes, so the raw pointers in
    // m_scope and m_program.global stay valid as long as the program.
    auto global = std::make_unique<Scope>();
    m_scope = global.get();
    m_program.global = global.get();
    m_program.scopes.push_back(std::move(global));
    // Host names become Variant globals before any script declaration, each with its own slot.
    // They are declared at offset 0 because they have no place in the text.
    for (const QString& name : m_env.hostNames) {
        Symbol& s = declare(name, Symbol::Kind::Var, 0);
        s.type = TypeInfo::variant();
        s.slot = m_scope->allocSlot();
    }
    if (accept(Tok::KwProgram)) {
        expectIdent();
        expect(Tok::Semicolon);
    }
    if (at(Tok::KwUses))
        usesClause();
    // Initializers of global var declarations are collected here instead of being emitted where
    // they are declared.
    std::vector<Stmt*> init;
    block(&init);
    // block stores the compoundStatement result as main for the global scope, so the cast holds.
    // Inserting at the front makes the initializers run before the main statements, in declaration
    // order.
    auto* main = static_cast<CompoundStmt*>(m_program.main);
    main->body.insert(main->body.begin(), init.begin(), init.end());
    // The closing dot may be left out when the text ends right after the final end; any other
    // token fails as a missing dot.
    if (!accept(Tok::Dot) && !at(Tok::End))
        expected(QStringLiteral("'.'"));
    if (!at(Tok::End))
        fail(QStringLiteral("Text nach dem Ende des Programms"), peek().pos);
}

// usesClause = "uses" ident [ "in" string ] { "," ident [ "in" string ] } ";" .
void Parser::usesClause() {
    // Unit names and their optional file strings are only checked for syntax; nothing is recorded.
    expect(Tok::KwUses);
    do {
        expectIdent();
        if (accept(Tok::KwIn))
            expect(Tok::StringLit);
    } while (accept(Tok::Comma));
    expect(Tok::Semicolon);
}

// block = { constSection | varSection | typeSection | routineDeclaration } compoundStatement .
void Parser::block(std::vector<Stmt*>* initOut) {
    // Sections may repeat and come in any order, for example var, procedure, then var again, until
    // the first token that starts none of them.
    for (;;) {
        if (at(Tok::KwConst))
            constSection();
        else if (at(Tok::KwVar))
            varSection(initOut);
        else if (at(Tok::KwType))
            typeSection();
        else if (at(Tok::KwProcedure) || at(Tok::KwFunction))
            routineDeclaration();
        else
            break;
    }
    if (!at(Tok::KwBegin))
        expected(QStringLiteral("'begin'"));
    Stmt* body = compoundStatement();
    // Only a routine's scope has its routine set, so its body goes to that routine; the global
    // block sets the main program instead.
    if (m_scope->routine) {
        // A body of one statement runs it directly (one dispatch less per call).
        auto* compound = static_cast<CompoundStmt*>(body);
        // compoundStatement always creates a CompoundStmt, so the cast holds. A body with two or
        // more statements, or with none, keeps the compound node.
        m_scope->routine->body = compound->body.size() == 1 ? compound->body.front() : body;
    } else {
        m_program.main = body;
    }
}

// constSection = "const" constDecl { constDecl } .
// constDecl = ident [ ":" type ] "=" expression ";" .
void Parser::constSection() {
    // A section holds one or more declarations and ends at the first token that is not an
    // identifier.
    expect(Tok::KwConst);
    do {
        const Token id = expectIdent();
        TypeRef t;
        if (accept(Tok::Colon))
            t = type();
        expect(Tok::Eq);
        // A typed constant of a static array type takes a parenthesized element list instead of an
        // expression. Records are stored as static arrays too, but they take the expression path.
        if (t && t->st == SType::Array && t->isStatic && !t->isRecord) {
            Symbol& s = declare(id.text, Symbol::Kind::Const, id.pos);
            s.value = arrayConstant(*t);
            s.type = t;
            expect(Tok::Semicolon);
            continue;
        }
        // The value is computed at parse time, so the expression may use only constants.
        Expr* e = expression();
        Value v = constantValue(e);
        // A conversion error is moved to the start of the value expression, so the message points
        // there.
        if (t) {
            try {
                coerce(v, *t);
            } catch (ScriptError& err) {
                err.setPos(e->pos);
                throw;
            }
        }
        Symbol& s = declare(id.text, Symbol::Kind::Const, id.pos);
        s.value = v;
        // The recorded type follows the expression's kind even when a type was written; only the
        // value was converted to that type.
        s.type = TypeInfo::ofKind(e->type);
        expect(Tok::Semicolon);
    } while (at(Tok::Ident));
}

// arrayConstant = "(" element { "," element } ")", one element per index of the static
// array type t; an element of an inner array is itself such a list.
Value Parser::arrayConstant(const TypeInfo& t) {
    // Example: for array[1..3] of Integer, the text (4, 5, 6) gives the items 4, 5, 6 with low 1,
    // and the count must equal high - low + 1 = 3. For array[0..1, 0..1] of Integer, the text ((1,
    // 2), (3, 4)) recurses once per row.
    const int pos = expect(Tok::LParen).pos;
    auto* a = new ArrayData;
    // Wrapping the new array in a Value at once means result holds it before any later step can
    // throw.
    Value result(a);
    a->isStatic = true;
    a->low = t.low;
    a->elemType = t.elem;
    do {
        // An element that is itself a static array is read as a nested parenthesized list and is
        // not passed to coerce.
        if (t.elem && t.elem->st == SType::Array && t.elem->isStatic && !t.elem->isRecord) {
            a->items.push_back(arrayConstant(*t.elem));
            continue;
        }
        Expr* e = expression();
        Value v = constantValue(e);
        if (t.elem) {
            try {
                coerce(v, *t.elem);
            } catch (ScriptError& err) {
                err.setPos(e->pos);
                throw;
            }
        }
        a->items.push_back(std::move(v));
    } while (accept(Tok::Comma));
    expect(Tok::RParen);
    // The count is checked only after the closing parenthesis, so a list that is too long or too
    // short fails at its opening parenthesis.
    if (static_cast<qint64>(a->items.size()) != t.high - t.low + 1)
        fail(QStringLiteral("Anzahl der Elemente (%1) weicht von der Deklaration (%2) ab")
                 .arg(a->items.size())
                 .arg(t.high - t.low + 1),
             pos);
    return result;
}

// varSection = "var" varDecl { varDecl } .
// varDecl = identList ":" type [ "=" expression ] ";" .
void Parser::varSection(std::vector<Stmt*>* initOut) {
    expect(Tok::KwVar);
    do {
        std::vector<int> positions;
        // The offset of each name lets a redefinition error point at that name.
        const QStringList names = identList(&positions);
        expect(Tok::Colon);
        const TypeRef t = type();
        Expr* init = nullptr;
        int initPos = peek().pos;
        if (accept(Tok::Eq)) {
            // var a, b: Integer = 0 is rejected before the expression is read.
            if (names.size() != 1)
                fail(QStringLiteral("Nur eine Variable kann initialisiert werden"), initPos);
            // The initializer is parsed before the variable is declared, so inside it the name
            // still refers to any outer symbol.
            init = expression();
        }
        for (int k = 0; k < names.size(); ++k) {
            Symbol& s = declare(names[k], Symbol::Kind::Var, positions[k]);
            s.type = t;
            // Each variable gets the next slot of the current scope, and level ties the slot to
            // that scope.
            s.slot = m_scope->allocSlot();
            s.level = m_scope->level;
            LocalVar lv{names[k], t, s.slot};
            // Locals are listed on their routine and globals on the program, each with its slot.
            if (m_scope->routine)
                m_scope->routine->locals.push_back(lv);
            else
                m_program.globalVars.push_back(lv);
            // Initializers are accepted only at program level. Only parseProgram passes initOut to
            // block, and inside a routine scope the failing branch is always taken.
            if (init) {
                auto* a = make<AssignStmt>(initPos);
                a->target = varNode(s, positions[k]);
                a->value = init;
                if (initOut && !m_scope->routine)
                    initOut->push_back(a);
                else
                    fail(QStringLiteral("Lokale Variablen können nicht initialisiert werden"),
                         initPos);
            }
        }
        expect(Tok::Semicolon);
    } while (at(Tok::Ident));
}

// typeSection = "type" ident "=" type ";" { ident "=" type ";" } .
void Parser::typeSection() {
    expect(Tok::KwType);
    do {
        const Token id = expectIdent();
        expect(Tok::Eq);
        // type EFoo = class(...) declares a script exception class and is handled apart from other
        // types.
        if (accept(Tok::KwClass)) {
            classDeclaration(id);
            expect(Tok::Semicolon);
            continue;
        }
        TypeRef t = type();
        // An anonymous record type is copied and given the declared name, so type TPoint = record
        // ... end makes a type named TPoint. A record type reached through an existing name keeps
        // that name.
        if (t->isRecord && t->name == QLatin1String("record")) {
            auto named = std::make_shared<TypeInfo>(*t);
            named->name = id.text;
            t = named;
        }
        Symbol& s = declare(id.text, Symbol::Kind::Type, id.pos);
        s.type = t;
        expect(Tok::Semicolon);
    } while (at(Tok::Ident));
}

// classDeclaration = "class" [ "(" ident ")" ] [ "end" ] . Scripts declare exception classes
// of their own; their objects carry the name and the ancestors.
void Parser::classDeclaration(const Token& id) {
    // Without a parent list, the parent is TObject at the position of the class name.
    Token parent = id;
    parent.text = QStringLiteral("TObject");
    if (accept(Tok::LParen)) {
        parent = expectIdent();
        expect(Tok::RParen);
    }
    accept(Tok::KwEnd);
    const QString lowerParent = parent.text.toLower();
    QStringList chain;
    // A parent declared by the script contributes itself plus its own chain. Example: EApp =
    // class(Exception) stores [Exception], and then EDb = class(EApp) stores [EApp, Exception],
    // with the parent spelled as it was declared.
    if (auto it = m_program.scriptClasses.constFind(lowerParent);
        it != m_program.scriptClasses.constEnd()) {
        chain = QStringList{lookup(lowerParent)->type->name} + it.value();
    } else if (isExceptionClass(lowerParent)) {
        for (int k = 0; k < kExceptionClassCount; ++k)
            if (lowerParent.compare(QLatin1String(kExceptionClasses[k].name),
                                    Qt::CaseInsensitive) == 0)
                chain = QStringList{QString::fromLatin1(kExceptionClasses[k].name)};
    } else {
        // Any other parent fails, so script classes can only extend exception classes.
        fail(QStringLiteral("Eine Klasse des Skripts muss von Exception abstammen ('%1')")
                 .arg(parent.text),
             parent.pos);
    }
    Symbol& s = declare(id.text, Symbol::Kind::Type, id.pos);
    auto t = std::make_shared<TypeInfo>();
    t->st = SType::Object;
    t->name = id.text;
    s.type = t;
    // Stored under the lower-case name, so later class declarations find their parent regardless
    // of case.
    m_program.scriptClasses.insert(id.text.toLower(), chain);
}

// identList = ident { "," ident } .
QStringList Parser::identList(std::vector<int>* positions) {
    // Reads at least one identifier. A trailing comma fails at the token after it.
    QStringList names;
    do {
        const Token id = expectIdent();
        names << id.text;
        if (positions)
            positions->push_back(id.pos);
    } while (accept(Tok::Comma));
    return names;
}

// type = ident | "array" ... .
TypeRef Parser::type() {
    // Checks in this order: array, record and enumeration by their first token; then, for an
    // identifier, a set type, a type the script declared, a standard type, and finally a known
    // class. A declared type therefore wins over a standard name it reuses.
    const int pos = peek().pos;
    if (accept(Tok::KwArray))
        return arrayType(pos);
    if (accept(Tok::KwRecord))
        return recordType();
    if (at(Tok::LParen))
        return enumType();
    const Token id = expectIdent();
    const QString lower = id.text.toLower();
    // set is not a keyword. Only the pair set of starts a set type, and a lone set goes on to the
    // other checks.
    if (lower == QLatin1String("set") && accept(Tok::KwOf))
        return setType(id.pos);
    if (const Symbol* s = lookup(lower); s && s->kind == Symbol::Kind::Type)
        return s->type;
    // The standard type is copied so that it carries the name as written, such as LongInt.
    if (TypeRef t = basicType(lower)) {
        auto named = std::make_shared<TypeInfo>(*t);
        named->name = id.text;
        return named;
    }
    // Classes: the library's, the host's, or the usual ones of the Pascal class library.
    if (isKnownClass(lower)) {
        // A known class becomes an Object type named as written; no class details are kept here.
        auto t = std::make_shared<TypeInfo>();
        t->st = SType::Object;
        t->name = id.text;
        return t;
    }
    fail(QStringLiteral("Unbekannter Typ '%1'").arg(id.text), id.pos);
}

// arrayType = "array" [ "[" constExpr ".." constExpr { "," constExpr ".." constExpr } "]" ]
//             "of" type .
TypeRef Parser::arrayType(int pos) {
    // The bounds must be constants. Example: array[1..2, 0..3] of Real is built from the last
    // range outward: first an array 0..3 of Real, then an array 1..2 of that. a[i, j] therefore
    // steps through elem once per index.
    std::vector<std::pair<qint64, qint64>> bounds;
    if (accept(Tok::LBracket)) {
        do {
            Expr* lo = simpleExpression();
            expect(Tok::DotDot);
            Expr* hi = simpleExpression();
            const qint64 a = toInt(constantValue(lo));
            const qint64 b = toInt(constantValue(hi));
            // An empty range, or a span of more than ten million, fails at the low bound.
            if (b < a || b - a > 10'000'000)
                fail(QStringLiteral("Ungültige Array-Grenzen"), lo->pos);
            bounds.emplace_back(a, b);
        } while (accept(Tok::Comma));
        expect(Tok::RBracket);
    }
    expect(Tok::KwOf);
    TypeRef elem = type();
    // Without bounds the type is a dynamic array: not static, with the default bounds.
    if (bounds.empty()) {
        auto t = std::make_shared<TypeInfo>();
        t->st = SType::Array;
        t->elem = elem;
        t->name = QStringLiteral("array");
        return t;
    }
    for (auto it = bounds.rbegin(); it != bounds.rend(); ++it) {
        auto t = std::make_shared<TypeInfo>();
        t->st = SType::Array;
        t->isStatic = true;
        t->low = it->first;
        t->high = it->second;
        t->elem = elem;
        t->name = QStringLiteral("array");
        elem = t;
    }
    Q_UNUSED(pos);
    return elem;
}

// enumType = "(" ident { "," ident } ")" : the names become constants 0, 1, 2, ...
TypeRef Parser::enumType() {
    // Example: (Red, Green, Blue) declares the constants Red = 0, Green = 1 and Blue = 2 in the
    // current scope and returns an integer type with low 0 and high 2. The name enumeration is
    // what setType tests to recognise it.
    expect(Tok::LParen);
    std::vector<int> positions;
    const QStringList names = identList(&positions);
    expect(Tok::RParen);
    auto t = std::make_shared<TypeInfo>(*TypeInfo::ofKind(SType::Int));
    t->name = QStringLiteral("enumeration");
    t->low = 0;
    t->high = names.size() - 1;
    for (int k = 0; k < names.size(); ++k) {
        Symbol& s = declare(names[k], Symbol::Kind::Const, positions[k]);
        s.value = Value(static_cast<qint64>(k));
        s.type = t;
    }
    return t;
}

// setType = "set" "of" ( type | constExpr ".." constExpr ) : a bit mask of up to 64 elements.
TypeRef Parser::setType(int pos) {
    // Both forms reduce the base to a range low..high that must lie within 0..255.
    qint64 low = 0, high = -1;
    const QString next = peek().text.toLower();
    const Symbol* named = at(Tok::Ident) ? lookup(next) : nullptr;
    // The type path needs a declared type or a standard type name. Otherwise the text is read as
    // constant expressions, for example 'a'..'z'.
    if (at(Tok::Ident) && ((named && named->kind == Symbol::Kind::Type) || basicType(next))) {
        const TypeRef base = type();
        // Char and Byte span 0..255, and an enumeration keeps its own bounds; any other base type
        // fails.
        if (base->isChar || (base->st == SType::Int && base->bits == 8 && base->isUnsigned)) {
            high = 255; // Char, Byte
        } else if (base->st == SType::Int && base->name == QLatin1String("enumeration")) {
            low = base->low;
            high = base->high;
        } else {
            fail(QStringLiteral("Basistyp der Menge außerhalb des Bereichs"), pos);
        }
    } else {
        // A one-character string stands for its code, so 'a'..'z' gives 97..122; any other value
        // is converted to an integer.
        const auto ordinal = [this](Expr* e) {
            const Value v = constantValue(e);
            return v.kind == VKind::String && v.str().size() == 1 ? v.str().at(0).unicode()
                                                                  : toInt(v);
        };
        low = ordinal(simpleExpression());
        expect(Tok::DotDot);
        high = ordinal(simpleExpression());
    }
    if (low < 0 || high > 255 || high < low)
        fail(QStringLiteral("Basistyp der Menge außerhalb des Bereichs"), pos);
    // Up to 64 elements a bit mask in an Integer, beyond that in a string of 16 characters.
    auto t = std::make_shared<TypeInfo>(*TypeInfo::ofKind(high > 63 ? SType::String : SType::Int));
    // Example: set of 0..63 fits in an integer mask, while set of 'a'..'z' has high 122 and is
    // stored as a string.
    t->name = QStringLiteral("set");
    t->isSet = true;
    t->low = low;
    t->high = high;
    return t;
}

// recordType = "record" { identList ":" type ";" } "end" .
TypeRef Parser::recordType() {
    // A record is a static array with one element per field, in declaration order; fields keeps
    // the names for lookup by fieldIndex.
    auto t = std::make_shared<TypeInfo>();
    t->st = SType::Array;
    t->isStatic = true;
    t->isRecord = true;
    t->name = QStringLiteral("record");
    while (!at(Tok::KwEnd)) {
        std::vector<int> positions;
        const QStringList names = identList(&positions);
        expect(Tok::Colon);
        const TypeRef ft = type();
        for (int k = 0; k < names.size(); ++k) {
            // Each name is checked against all fields so far, including earlier names of the same
            // list.
            if (t->fieldIndex(names[k]) >= 0)
                fail(QStringLiteral("Bezeichner redefiniert: '%1'").arg(names[k]), positions[k]);
            t->fields.emplace_back(names[k], ft);
        }
        // The semicolon after the last field may be left out; without it, the next token must be
        // end.
        if (!accept(Tok::Semicolon))
            break;
    }
    expect(Tok::KwEnd);
    // low 0 and high fields - 1 give the element count, so an empty record gets high -1.
    t->low = 0;
    t->high = static_cast<qint64>(t->fields.size()) - 1;
    return t;
}

// routineDeclaration = ( "procedure" | "function" ) ident [ formalParameters ]
//                      [ ":" type ] ";" ( "forward" ";" | block ";" ) .
void Parser::routineDeclaration() {
    // The leading procedure or function token is consumed without a check; block calls this only
    // when one of the two is next.
    const bool isFunction = m_lex.next().kind == Tok::KwFunction;
    const Token id = expectIdent();
    // A definition after a forward declaration fills in the same Routine, so calls parsed in
    // between already point to it.
    Routine* r = declareRoutine(id);
    r->name = id.text;
    r->pos = id.pos;
    r->isFunction = isFunction;
    // The level is one more than that of the scope the routine is declared in.
    r->level = m_scope->level + 1;

    // Every declaration, a forward one included, gets a new scope owned by the program.
    auto scopeOwner = std::make_unique<Scope>();
    Scope* scope = scopeOwner.get();
    m_program.scopes.push_back(std::move(scopeOwner));
    scope->parent = m_scope;
    scope->level = r->level;
    scope->routine = r;

    // The earlier parameters are kept and the list is cleared. A definition that repeats its
    // parameter list replaces them, and one that omits the list gets the earlier parameters as
    // variables of its new scope.
    const bool hadParams = at(Tok::LParen);
    std::vector<Param> oldParams = r->params;
    r->params.clear();
    r->locals.clear();
    formalParameters(*r, *scope);
    // The definition after a forward declaration may leave the parameters out.
    if (!hadParams && !oldParams.empty())
        redeclareParameters(*r, *scope, oldParams);
    if (isFunction) {
        // A definition after a forward function may omit the result type; a first declaration
        // without one fails.
        if (accept(Tok::Colon))
            r->resultType = type();
        else if (!r->resultType)
            expected(QStringLiteral("':'"));
        // Result is declared after the parameters, so its slot follows theirs.
        declareResult(*r, *scope);
    } else {
        r->resultType = TypeInfo::ofKind(SType::Void);
    }
    expect(Tok::Semicolon);
    // A forward declaration stops here with defined still false, which lets declareRoutine find
    // the routine again for its definition.
    if (accept(Tok::KwForward)) {
        expect(Tok::Semicolon);
        return;
    }
    routineBody(*r, *scope);
    expect(Tok::Semicolon);
}

// The routine a definition fills in: the one declared forward under this name, else a new one.
Routine* Parser::declareRoutine(const Token& id) {
    // Only the current scope is searched, and only a routine still waiting for its definition is
    // reused; any other name goes to declare.
    if (auto it = m_scope->symbols.find(id.text.toLower());
        it != m_scope->symbols.end() && it->kind == Symbol::Kind::Routine && !it->routine->defined)
        return it->routine;
    // The Routine is owned by m_program.routines, and symbols hold plain pointers to it.
    auto owned = std::make_unique<Routine>();
    Routine* r = owned.get();
    m_program.routines.push_back(std::move(owned));
    Symbol& s = declare(id.text, Symbol::Kind::Routine, id.pos);
    s.routine = r;
    return r;
}

// The parameters of the forward declaration, as variables of the definition's scope.
void Parser::redeclareParameters(Routine& r, Scope& scope, const std::vector<Param>& declared) {
    // Each parameter is copied, given a slot in the new scope and appended to r.params again in
    // the earlier order, with var as a reference and const as read-only, as in formalParameters.
    // There is no duplicate check, since the names were checked when first declared.
    for (Param p : declared) {
        Symbol s;
        s.kind = Symbol::Kind::Var;
        s.name = p.name;
        s.type = p.type;
        s.slot = scope.allocSlot();
        s.level = scope.level;
        s.byRef = p.mode == ParamMode::Var;
        s.readOnly = p.mode == ParamMode::Const;
        p.slot = s.slot;
        scope.symbols.insert(p.name.toLower(), s);
        r.params.push_back(p);
    }
}

// A function's Result variable.
void Parser::declareResult(Routine& r, Scope& scope) {
    // Stored under the key result, so Result in any case finds it, and resultSlot records its slot
    // for the routine.
    Symbol s;
    s.kind = Symbol::Kind::Var;
    s.name = QStringLiteral("Result");
    s.type = r.resultType;
    s.slot = scope.allocSlot();
    s.level = scope.level;
    r.resultSlot = s.slot;
    scope.symbols.insert(QStringLiteral("result"), s);
}

// The routine's block, parsed in its scope without the with-objects and loops around the
// declaration.
void Parser::routineBody(Routine& r, Scope& scope) {
    // The nested body must not see the enclosing with targets or loop variables, and a break in it
    // must not count the enclosing loops. All three are saved, cleared, and restored after the
    // block.
    Scope* saved = m_scope;
    std::vector<Expr*> savedWith;
    savedWith.swap(m_withObjects);
    std::vector<std::pair<int, int>> savedLoopVars;
    savedLoopVars.swap(m_loopVars);
    const int savedLoopDepth = m_loopDepth;
    m_loopDepth = 0;
    m_scope = &scope;
    r.scope = &scope;
    r.defined = true;
    block(nullptr);
    // slotCount is read after the whole block, so it covers the parameters, Result, the locals,
    // and the hidden variables of with statements and exception handlers.
    r.slotCount = scope.slotCount;
    m_scope = saved;
    m_withObjects.swap(savedWith);
    m_loopVars.swap(savedLoopVars);
    m_loopDepth = savedLoopDepth;
}

// formalParameters = "(" [ paramGroup { ";" paramGroup } ] ")" .
// paramGroup = [ "var" | "const" | "out" ] identList [ ":" type ] [ "=" expression ] .
void Parser::formalParameters(Routine& r, Scope& scope) {
    // Without parentheses, or with (), this list adds no parameters.
    if (!accept(Tok::LParen))
        return;
    if (accept(Tok::RParen))
        return;
    do {
        ParamMode mode = ParamMode::Value;
        // out is treated exactly like var.
        if (accept(Tok::KwVar) || accept(Tok::KwOut))
            mode = ParamMode::Var;
        else if (accept(Tok::KwConst))
            mode = ParamMode::Const;
        std::vector<int> positions;
        const QStringList names = identList(&positions);
        // A group without a type is Variant.
        TypeRef t = TypeInfo::variant();
        if (accept(Tok::Colon))
            t = type();
        Expr* def = nullptr;
        // The default is parsed in the enclosing scope, so it cannot refer to the parameters, and
        // it becomes a constant at once. One default node is shared by every name of the group and
        // placed at the group's first name.
        if (accept(Tok::Eq)) {
            Scope* saved = m_scope;
            m_scope = scope.parent;
            def = makeConst(constantValue(expression()), positions.front());
            m_scope = saved;
        }
        for (int k = 0; k < names.size(); ++k) {
            // The check covers earlier groups as well, since all parameters go into the same
            // scope.
            if (scope.symbols.contains(names[k].toLower()))
                fail(QStringLiteral("Bezeichner redefiniert: '%1'").arg(names[k]), positions[k]);
            Symbol s;
            s.kind = Symbol::Kind::Var;
            s.name = names[k];
            s.type = t;
            s.slot = scope.allocSlot();
            s.level = scope.level;
            s.byRef = mode == ParamMode::Var;
            s.readOnly = mode == ParamMode::Const;
            scope.symbols.insert(names[k].toLower(), s);
            Param p;
            p.name = names[k];
            p.mode = mode;
            p.type = t;
            p.slot = s.slot;
            p.defaultValue = def;
            r.params.push_back(p);
            // hasVarParams marks a routine that takes any parameter by reference.
            if (mode == ParamMode::Var)
                r.hasVarParams = true;
        }
    } while (accept(Tok::Semicolon));
    expect(Tok::RParen);
}

// ---------------------------------------------------------------- statements

// compoundStatement = "begin" statementList "end" .
Stmt* Parser::compoundStatement() {
    const int pos = expect(Tok::KwBegin).pos;
    auto* c = make<CompoundStmt>(pos);
    c->body = statementList();
    expect(Tok::KwEnd);
    return c;
}

// statementList = statement { ";" statement } .
std::vector<Stmt*> Parser::statementList() {
    // Empty statements come back as null and are dropped, so begin ; ; end gives an empty body.
    // The loop ends at the first statement that is not followed by a semicolon.
    std::vector<Stmt*> list;
    for (;;) {
        if (Stmt* s = statement())
            list.push_back(s);
        if (!accept(Tok::Semicolon))
            break;
    }
    return list;
}

// statement = [ compoundStatement | ifStatement | caseStatement | forStatement
//             | whileStatement | repeatStatement | tryStatement | withStatement
//             | raiseStatement | exitStatement | "break" | "continue" | simpleStatement ] .
Stmt* Parser::statement() {
    // The guard lives for the whole call, so nested statements add to the depth.
    const NestingGuard guard(*this);
    const int pos = peek().pos;
    switch (peek().kind) {
    case Tok::KwBegin:
        return compoundStatement();
    case Tok::KwIf:
        return ifStatement();
    case Tok::KwCase:
        return caseStatement();
    case Tok::KwFor:
        return forStatement();
    case Tok::KwWhile:
        return whileStatement();
    case Tok::KwRepeat:
        return repeatStatement();
    case Tok::KwTry:
        return tryStatement();
    case Tok::KwWith:
        return withStatement();
    case Tok::KwRaise:
        return raiseStatement();
    case Tok::KwExit:
        return exitStatement();
    case Tok::KwBreak:
    case Tok::KwContinue:
        // m_loopDepth is zero outside any loop body, and again at the start of each routine body.
        if (m_loopDepth == 0)
            fail(QStringLiteral("BREAK oder CONTINUE außerhalb einer Schleife"), pos);
        if (m_lex.next().kind == Tok::KwBreak)
            return make<BreakStmt>(pos);
        return make<ContinueStmt>(pos);
    case Tok::Ident:
    case Tok::LParen:
        return simpleStatement();
    // These tokens end a statement, so finding one here means the statement is empty and the
    // caller gets null.
    case Tok::Semicolon:
    case Tok::KwEnd:
    case Tok::KwUntil:
    case Tok::KwExcept:
    case Tok::KwFinally:
    case Tok::KwElse:
        return nullptr; // empty statement
    default:
        expected(QStringLiteral("Anweisung"));
    }
}

// simpleStatement = designator [ ":=" expression ] .
Stmt* Parser::simpleStatement() {
    // The first identifier is consumed at once so that the function-name case can be decided on
    // the token after it.
    const int pos = peek().pos;
    Expr* target = nullptr;
    if (at(Tok::Ident)) {
        const Token id = m_lex.next();
        // Inside a function its name stands for the result on the left of ":=".
        if (at(Tok::Assign)) {
            // Example: inside function F, F := 5 assigns to Result. The search walks outward
            // through the scopes, so from a routine nested in F it reaches F's own Result. Inside
            // a with body the identifier is parsed as a designator instead.
            const Symbol* s = lookup(id.text.toLower());
            if (s && s->kind == Symbol::Kind::Routine && s->routine->isFunction &&
                m_withObjects.empty()) {
                for (Scope* sc = m_scope; sc; sc = sc->parent) {
                    if (sc->routine == s->routine) {
                        target = varNode(sc->symbols.value(QStringLiteral("result")), id.pos);
                        break;
                    }
                }
            }
        }
        if (!target)
            target = designator(id);
    } else {
        // A statement may also begin with a parenthesized expression, such as (obj).Method(x).
        target = expression();
    }
    if (at(Tok::Assign))
        return assignment(target, pos);
    // Without an assignment, only a call may stand as a statement; x + 1 alone fails.
    if (!target->isCall())
        fail(QStringLiteral("Anweisung erwartet, kein Ausdruck"), pos);
    auto* s = make<ExprStmt>(pos);
    s->expr = target;
    return s;
}

// n := n + c and n := n - c on a plain integer variable: changed in place.
Stmt* Parser::integerStep(Expr* target, Expr* value, int pos) {
    // Example: n := n + 5 on an integer n gives a step of 5, and n := n - 5 a step of -5. The
    // value must be an IntVarConstExpr with the target's slot and global flag; otherwise null
    // sends assignment on to its other forms.
    const TypeInfo* t = target->declaredType();
    auto* var = dynamic_cast<VarExpr*>(target);
    const bool global = dynamic_cast<GlobalVarExpr*>(target) != nullptr;
    // Only plain integer variables held in a local or global variable node qualify; other variable
    // nodes do not.
    if (!t || !t->isPlainInt() || !var || !(global || dynamic_cast<LocalVarExpr*>(target)))
        return nullptr;
    auto* e = dynamic_cast<IntVarConstBase*>(value);
    const bool add = dynamic_cast<IntVarConstExpr<Op::Add>*>(value) != nullptr;
    const bool sub = dynamic_cast<IntVarConstExpr<Op::Sub>*>(value) != nullptr;
    if (!e || !(add || sub) || e->slot != var->slot || e->global != global)
        return nullptr;
    // The negation of the smallest qint64 does not fit in a qint64, so that case keeps the general
    // assignment.
    if (sub && e->constant == std::numeric_limits<qint64>::min())
        return nullptr;
    auto* s = make<IntStepStmt>(pos);
    s->slot = var->slot;
    s->global = global;
    s->step = add ? e->constant : -e->constant;
    return s;
}

// The order matters. The target is checked before the value is parsed, so an illegal target is
// reported at :=. The value is then adapted to the target's declared type. Last, the most specific
// statement form is chosen: integer step, integer store to a global or local slot, in-place string
// append, and finally the general AssignStmt.
Stmt* Parser::assignment(Expr* target, int pos) {
    const int assignPos = expect(Tok::Assign).pos;
    requireWritable(target, assignPos);
    Expr* value = fromVariant(expression(), target->declaredTypeRef());
    const TypeInfo* t = target->declaredType();
    // A set constructor takes the wide form for a target of a large set type and the bit-mask form
    // for any other target that is not an array; for an array target it is left as it is.
    if (auto* set = dynamic_cast<SetExpr*>(value); set && t && t->isSet && t->st == SType::String)
        set->useAsWideSet();
    else if (set && !(t && t->st == SType::Array))
        set->useAsMask();
    const bool plainVar =
        dynamic_cast<LocalVarExpr*>(target) || dynamic_cast<GlobalVarExpr*>(target);
    if (Stmt* step = integerStep(target, value, pos))
        return step;
    if (t && t->isPlainInt() && value->type == SType::Int && dynamic_cast<GlobalVarExpr*>(target)) {
        auto* a = make<AssignIntGlobalStmt>(pos);
        a->slot = static_cast<GlobalVarExpr*>(target)->slot;
        a->value = value;
        return a;
    }
    if (t && t->isPlainInt() && value->type == SType::Int && dynamic_cast<LocalVarExpr*>(target)) {
        auto* a = make<AssignIntLocalStmt>(pos);
        a->slot = static_cast<LocalVarExpr*>(target)->slot;
        a->value = value;
        return a;
    }
    if (t && t->isPlainInt() && value->type == SType::Int && plainVar) {
        auto* a = make<AssignIntStmt>(pos);
        a->target = target;
        a->value = value;
        return a;
    }
    // Applies only to string targets that are not Char and that have an address.
    if (t && t->st == SType::String && !t->isChar && target->isAddressable()) {
        // s := s + a + b ... appends in place.
        std::vector<Expr*> parts;
        // a + b + c parses left-nested, so walking left while the operator is + collects the right
        // operands in source order. Example: s := s + a + b gives parts [a, b] and stops at s.
        Expr* e = value;
        while (auto* b = dynamic_cast<BinaryExpr*>(e)) {
            if (b->op != Op::Add)
                break;
            parts.insert(parts.begin(), b->right);
            e = b->left;
        }
        auto* v = dynamic_cast<VarExpr*>(e);
        auto* tv = dynamic_cast<VarExpr*>(target);
        // The leftmost operand must be the same class of variable node in the same slot as the
        // target; for outer variables the level distance and the global flag must match too. whole
        // keeps the full expression.
        if (v && tv && !parts.empty() && typeid(*v) == typeid(*tv) && v->slot == tv->slot) {
            bool sameLevel = true;
            if (auto* o1 = dynamic_cast<OuterVarExpr*>(v)) {
                auto* o2 = static_cast<OuterVarExpr*>(tv);
                sameLevel = o1->levels == o2->levels && o1->global == o2->global;
            }
            if (sameLevel) {
                auto* a = make<AppendStmt>(pos);
                a->target = target;
                a->parts = parts;
                a->whole = value;
                return a;
            }
        }
    }
    // Every other case, including concatenations that do not start with the target.
    auto* a = make<AssignStmt>(pos);
    a->target = target;
    a->value = value;
    return a;
}

// ifStatement = "if" expression "then" statement [ "else" statement ] .
Stmt* Parser::ifStatement() {
    // Each call reads its own else right after its then statement, so an else belongs to the
    // innermost if still open.
    auto* s = make<IfStmt>(expect(Tok::KwIf).pos);
    s->cond = expression();
    // Only Boolean or Variant conditions pass, so an Integer condition fails at compile time.
    requireBoolean(s->cond);
    expect(Tok::KwThen);
    s->thenStmt = statement();
    if (accept(Tok::KwElse))
        s->elseStmt = statement();
    return s;
}

// caseStatement = "case" expression "of" caseBranch { ";" caseBranch } [ ";" ]
//                 [ "else" statementList ] "end" .
// caseBranch = caseLabel { "," caseLabel } ":" statement .
// caseLabel = expression [ ".." expression ] .
Stmt* Parser::caseStatement() {
    // Example: case x of 1, 3..5: A; 7: B; else C; D end gives two branches, the first with the
    // labels (1) and (3, 5), and an else list of two statements. Labels are ordinary expressions
    // here.
    auto* s = make<CaseStmt>(expect(Tok::KwCase).pos);
    s->selector = expression();
    expect(Tok::KwOf);
    while (!at(Tok::KwElse) && !at(Tok::KwEnd)) {
        CaseStmt::Branch b;
        do {
            Expr* lo = expression();
            Expr* hi = accept(Tok::DotDot) ? expression() : nullptr;
            b.labels.emplace_back(lo, hi);
        } while (accept(Tok::Comma));
        expect(Tok::Colon);
        b.body = statement();
        s->branches.push_back(b);
        // A semicolon after the last branch is allowed, because the loop checks for else or end
        // again.
        if (!accept(Tok::Semicolon))
            break;
    }
    if (accept(Tok::KwElse)) {
        s->hasElse = true;
        s->elseBody = statementList();
    }
    expect(Tok::KwEnd);
    return s;
}

// forStatement = "for" ident ":=" expression ( "to" | "downto" ) expression "do" statement .
Stmt* Parser::forStatement() {
    auto* s = make<ForStmt>(expect(Tok::KwFor).pos);
    const Token id = expectIdent();
    // The loop variable must be a variable of an integer, Char or Variant type; constants,
    // routines and unknown names fail at the identifier.
    const Symbol* sym = lookup(id.text.toLower());
    if (!sym || sym->kind != Symbol::Kind::Var)
        fail(QStringLiteral("Schleifenvariable erwartet"), id.pos);
    const TypeInfo& t = *sym->type;
    if (!(t.st == SType::Int || (t.st == SType::String && t.isChar) || t.st == SType::Variant))
        fail(QStringLiteral("Die Schleifenvariable muss von einem ordinalen Typ sein"), id.pos);
    // After the check above, a string kind here can only be Char.
    s->isChar = t.st == SType::String;
    s->var = varNode(*sym, id.pos);
    // Runs before this loop's own variable is recorded below.
    requireWritable(s->var, id.pos);
    expect(Tok::Assign);
    s->from = expression();
    if (accept(Tok::KwDownto))
        s->down = true;
    else
        expect(Tok::KwTo);
    s->to = expression();
    expect(Tok::KwDo);
    // The variable is recorded by level and slot only while the body is parsed.
    m_loopVars.emplace_back(sym->level, sym->slot);
    ++m_loopDepth;
    s->body = bodyAfterDo();
    --m_loopDepth;
    m_loopVars.pop_back();
    return s;
}

// The statement after "do": an empty one where the source has none.
Stmt* Parser::bodyAfterDo() {
    // Gives a loop or with statement a body even for while x do ; where the empty statement is
    // placed at the following token.
    Stmt* body = statement();
    return body ? body : make<EmptyStmt>(peek().pos);
}

// whileStatement = "while" expression "do" statement .
Stmt* Parser::whileStatement() {
    auto* s = make<WhileStmt>(expect(Tok::KwWhile).pos);
    s->cond = expression();
    requireBoolean(s->cond);
    expect(Tok::KwDo);
    ++m_loopDepth;
    s->body = bodyAfterDo();
    --m_loopDepth;
    return s;
}

// repeatStatement = "repeat" statementList "until" expression .
Stmt* Parser::repeatStatement() {
    // The depth covers only the statements; the until condition lies outside the loop body.
    auto* s = make<RepeatStmt>(expect(Tok::KwRepeat).pos);
    ++m_loopDepth;
    s->body = statementList();
    --m_loopDepth;
    expect(Tok::KwUntil);
    s->cond = expression();
    requireBoolean(s->cond);
    return s;
}

// tryStatement = "try" statementList ( "except" exceptPart | "finally" statementList ) "end" .
// exceptPart = handler { ";" handler } [ ";" ] [ "else" statementList ] | statementList .
// handler = "on" [ ident ":" ] ident "do" statement .
Stmt* Parser::tryStatement() {
    // A try has either a finally part or an except part, not both.
    const int pos = expect(Tok::KwTry).pos;
    std::vector<Stmt*> body = statementList();
    if (accept(Tok::KwFinally)) {
        auto* s = make<TryFinallyStmt>(pos);
        s->stops = false;
        s->body = std::move(body);
        s->finallyBody = statementList();
        expect(Tok::KwEnd);
        return s;
    }
    if (!accept(Tok::KwExcept))
        expected(QStringLiteral("'except' oder 'finally'"));
    auto* s = make<TryExceptStmt>(pos);
    s->stops = false;
    s->body = std::move(body);
    // Without on, the whole except part is a list of statements, marked plain and kept in
    // elseBody.
    if (!at(Tok::KwOn)) {
        s->plain = true;
        s->elseBody = statementList();
        expect(Tok::KwEnd);
        return s;
    }
    // Handlers are separated by semicolons, and one after the last handler is allowed.
    while (accept(Tok::KwOn)) {
        s->handlers.push_back(exceptionHandler());
        if (!accept(Tok::Semicolon))
            break;
    }
    if (accept(Tok::KwElse))
        s->elseBody = statementList();
    expect(Tok::KwEnd);
    return s;
}

// handler (after "on"): the variable, if named, is known only in the handler's statement.
TryExceptStmt::Handler Parser::exceptionHandler() {
    // Example: on E: EConvertError do X declares E for X only, while on Exception do X names the
    // class alone. The class name is stored in lower case and must be known.
    TryExceptStmt::Handler h;
    const Token first = expectIdent();
    Token cls = first;
    bool hasVar = false;
    if (accept(Tok::Colon)) {
        cls = expectIdent();
        hasVar = true;
    }
    h.className = cls.text.toLower();
    if (!isKnownClass(h.className))
        fail(QStringLiteral("Unbekannter Typ '%1'").arg(cls.text), cls.pos);
    expect(Tok::KwDo);
    if (!hasVar) {
        h.body = statement();
        return h;
    }
    // Any symbol of the same name in the current scope is saved and restored after the handler, so
    // E is visible only in the handler's statement.
    const QString key = first.text.toLower();
    const bool shadowed = m_scope->symbols.contains(key);
    const Symbol old = m_scope->symbols.value(key);
    Symbol s;
    s.kind = Symbol::Kind::Var;
    s.name = first.text;
    auto t = std::make_shared<TypeInfo>();
    t->st = SType::Object;
    t->name = cls.text;
    s.type = t;
    // The variable takes a new slot that stays allocated after the handler and is listed among the
    // locals or globals like a declared variable.
    s.slot = m_scope->allocSlot();
    s.level = m_scope->level;
    m_scope->symbols.insert(key, s);
    if (m_scope->routine)
        m_scope->routine->locals.push_back({first.text, t, s.slot});
    else
        m_program.globalVars.push_back({first.text, t, s.slot});
    h.variable = varNode(s, first.pos);
    h.body = statement();
    if (shadowed)
        m_scope->symbols.insert(key, old);
    else
        m_scope->symbols.remove(key);
    return h;
}

// raiseStatement = "raise" [ expression ] .
Stmt* Parser::raiseStatement() {
    auto* s = make<RaiseStmt>(expect(Tok::KwRaise).pos);
    // A bare raise is one followed by a token that ends the statement, and its value stays null.
    if (!at(Tok::Semicolon) && !at(Tok::KwEnd) && !at(Tok::KwElse) && !at(Tok::KwUntil) &&
        !at(Tok::KwExcept) && !at(Tok::KwFinally))
        s->value = expression();
    return s;
}

// exitStatement = "exit" [ "(" [ expression ] ")" ] .
Stmt* Parser::exitStatement() {
    // Exit and Exit() leave without a value; Exit(v) needs a function and stores v through Result.
    auto* s = make<ExitStmt>(expect(Tok::KwExit).pos);
    if (accept(Tok::LParen)) {
        if (!at(Tok::RParen)) {
            const int vpos = peek().pos;
            s->value = expression();
            // Only the current scope's routine is checked; declareResult stored its Result under
            // the key result.
            const Symbol* r = m_scope->routine && m_scope->routine->isFunction
                                  ? &*m_scope->symbols.find(QStringLiteral("result"))
                                  : nullptr;
            if (!r)
                fail(QStringLiteral("Exit mit einem Wert außerhalb einer Funktion"), vpos);
            s->result = varNode(*r, vpos);
        }
        expect(Tok::RParen);
    }
    return s;
}

// withStatement = "with" expression { "," expression } "do" statement .
Stmt* Parser::withStatement() {
    // Each with target pushes one entry onto m_withObjects, and exactly that many are removed
    // after the body, so the entries of an outer with remain.
    auto* s = make<WithStmt>(expect(Tok::KwWith).pos);
    size_t pushed = 0;
    do {
        Expr* e = expression();
        WithStmt::Target target;
        target.value = e;
        const TypeInfo* t = e->declaredType();
        // Example: in with P do X := 1, where P is a TPoint variable, the hidden variable refers
        // to P and X resolves to P's field during parsing. A record without an address, such as a
        // function result, is held as a copy, and the view is read-only whenever the expression
        // cannot be assigned.
        if (t && t->isRecord) {
            // The body names the record's fields: they are found now, through a hidden
            // variable that refers to the record (or holds a copy of a record-valued result).
            target.byRef = e->isAddressable();
            const Symbol hidden = hiddenSymbol(QStringLiteral("with"), e->declaredTypeRef());
            Symbol view = hidden;
            view.byRef = target.byRef;
            view.readOnly = !e->isAssignable();
            Symbol cell = hidden;
            // For a reference the cell is Variant, while the view used by the body keeps the
            // record type.
            if (target.byRef)
                cell.type = TypeInfo::variant(); // holds the reference itself
            target.cell = varNode(cell, e->pos);
            m_withObjects.push_back(varNode(view, e->pos));
        } else {
            // Any other target, such as an object, goes into a Variant cell that also serves as
            // the body's entry in m_withObjects.
            target.cell =
                varNode(hiddenSymbol(QStringLiteral("with"), TypeInfo::variant()), e->pos);
            m_withObjects.push_back(target.cell);
        }
        s->objects.push_back(target);
        ++pushed;
    } while (accept(Tok::Comma));
    expect(Tok::KwDo);
    s->body = bodyAfterDo();
    m_withObjects.resize(m_withObjects.size() - pushed);
    return s;
}

// ---------------------------------------------------------------- expressions

// expression = simpleExpression [ relOp simpleExpression ] .
// relOp = "=" | "<>" | "<" | "<=" | ">" | ">=" | "in" | "is" .
Expr* Parser::expression() {
    // Reads at most one relational operator: a < b < c parses a < b and returns, leaving the
    // second < to the caller.
    const NestingGuard guard(*this);
    Expr* left = simpleExpression();
    const Token& t = peek();
    const int pos = t.pos;
    Op op;
    switch (t.kind) {
    case Tok::Eq:
        op = Op::Eq;
        break;
    case Tok::NotEq:
        op = Op::NotEq;
        break;
    case Tok::Less:
        op = Op::Less;
        break;
    case Tok::LessEq:
        op = Op::LessEq;
        break;
    case Tok::Greater:
        op = Op::Greater;
        break;
    case Tok::GreaterEq:
        op = Op::GreaterEq;
        break;
    // in takes the elements of a set constructor directly; any other right side is kept as a mask
    // expression.
    case Tok::KwIn: {
        m_lex.next();
        auto* in = make<InExpr>(pos);
        in->type = SType::Bool;
        in->value = left;
        Expr* right = simpleExpression();
        if (auto* set = dynamic_cast<SetExpr*>(right))
            in->items = set->items;
        else
            in->mask = right;
        return in;
    }
    // The right side of is must be a class name known to isKnownClass and is stored in lower case.
    case Tok::KwIs: {
        m_lex.next();
        auto* is = make<IsExpr>(pos);
        is->type = SType::Bool;
        is->value = left;
        const Token cls = expectIdent();
        is->className = cls.text.toLower();
        if (!isKnownClass(is->className))
            fail(QStringLiteral("Unbekannter Typ '%1'").arg(cls.text), cls.pos);
        return is;
    }
    default:
        return left;
    }
    // The operator token is consumed only after the switch, because in and is return earlier.
    m_lex.next();
    return makeBinary(op, left, simpleExpression(), pos);
}

// simpleExpression = term { ( "+" | "-" | "or" | "xor" ) term } .
Expr* Parser::simpleExpression() {
    // Operators on one level group to the left, so a - b - c becomes (a - b) - c. A chain longer
    // than kMaxChain fails.
    Expr* left = term();
    for (int count = 0;; ++count) {
        if (count > kMaxChain)
            fail(QStringLiteral("Ausdruck zu lang"), peek().pos);
        const int pos = peek().pos;
        Op op;
        switch (peek().kind) {
        case Tok::Plus:
            op = Op::Add;
            break;
        case Tok::Minus:
            op = Op::Sub;
            break;
        case Tok::KwOr:
            op = Op::Or;
            break;
        case Tok::KwXor:
            op = Op::Xor;
            break;
        default:
            return left;
        }
        m_lex.next();
        left = makeBinary(op, left, term(), pos);
    }
}

// term = factor { ( "*" | "/" | "div" | "mod" | "and" | "shl" | "shr" | "as" ) factor } .
Expr* Parser::term() {
    Expr* left = factor();
    for (int count = 0;; ++count) {
        if (count > kMaxChain)
            fail(QStringLiteral("Ausdruck zu lang"), peek().pos);
        const int pos = peek().pos;
        Op op;
        switch (peek().kind) {
        case Tok::Star:
            op = Op::Mul;
            break;
        case Tok::Slash:
            op = Op::Divide;
            break;
        case Tok::KwDiv:
            op = Op::IntDiv;
            break;
        case Tok::KwMod:
            op = Op::Mod;
            break;
        case Tok::KwAnd:
            op = Op::And;
            break;
        case Tok::KwShl:
            op = Op::Shl;
            break;
        case Tok::KwShr:
            op = Op::Shr;
            break;
        // as converts the left operand through classCast, reads the class name at once, and makes
        // no binary node.
        case Tok::KwAs:
            m_lex.next();
            left = classCast(left, expectIdent(), true);
            continue;
        default:
            return left;
        }
        m_lex.next();
        left = makeBinary(op, left, factor(), pos);
    }
}

// factor = number | string | "nil" | setConstructor | "(" expression ")" | "not" factor
//        | ( "-" | "+" ) factor | designator .
Expr* Parser::factor() {
    // Unary operators recurse into factor, so - - x and not not b are allowed and each adds to the
    // nesting count.
    const NestingGuard guard(*this);
    const Token& t = peek();
    const int pos = t.pos;
    switch (t.kind) {
    case Tok::IntLit:
        return makeConst(Value(m_lex.next().intValue), pos);
    case Tok::FloatLit:
        return makeConst(Value(m_lex.next().floatValue), pos);
    case Tok::StringLit:
        return makeConst(Value(m_lex.next().text), pos);
    case Tok::KwNil:
        m_lex.next();
        return makeConst(Value::nil(), pos);
    case Tok::LBracket: {
        std::vector<std::pair<Expr*, Expr*>> items;
        return setConstructor(items);
    }
    case Tok::LParen: {
        m_lex.next();
        Expr* e = expression();
        expect(Tok::RParen);
        // (expr).Member, (expr).Method(args) and (expr)[i]
        return selectors(e);
    }
    case Tok::KwNot: {
        m_lex.next();
        auto* u = make<UnaryExpr>(pos);
        u->op = UnOp::Not;
        u->operand = factor();
        // not gives an Integer on an Integer operand, a Boolean on a Boolean, and Variant
        // otherwise.
        u->type = u->operand->type == SType::Int    ? SType::Int
                  : u->operand->type == SType::Bool ? SType::Bool
                                                    : SType::Variant;
        return fold(u);
    }
    case Tok::Minus:
    case Tok::Plus: {
        const bool neg = m_lex.next().kind == Tok::Minus;
        Expr* operand = factor();
        // A unary plus leaves the operand unchanged and adds no node.
        if (!neg)
            return operand;
        auto* u = make<UnaryExpr>(pos);
        u->op = UnOp::Neg;
        u->operand = operand;
        u->type = operand->type == SType::Int || operand->type == SType::Double ? operand->type
                                                                                : SType::Variant;
        return fold(u);
    }
    case Tok::Ident: {
        const Token id = m_lex.next();
        return designator(id);
    }
    default:
        expected(QStringLiteral("Ausdruck"));
    }
}

// setConstructor = "[" [ setElement { "," setElement } ] "]" .
// setElement = expression [ ".." expression ] .
Expr* Parser::setConstructor(std::vector<std::pair<Expr*, Expr*>>& items) {
    // Example: [1, 3..5] gives the items (1, none) and (3, 5), and [] gives no items. The caller's
    // items vector is filled as well.
    const int pos = expect(Tok::LBracket).pos;
    if (!at(Tok::RBracket)) {
        do {
            Expr* lo = expression();
            Expr* hi = accept(Tok::DotDot) ? expression() : nullptr;
            items.emplace_back(lo, hi);
        } while (accept(Tok::Comma));
    }
    expect(Tok::RBracket);
    auto* s = make<SetExpr>(pos);
    s->items = items;
    return s;
}

// argumentList = "(" [ expression { "," expression } ] ")" .
std::vector<Expr*> Parser::argumentList() {
    // () gives an empty argument list.
    expect(Tok::LParen);
    std::vector<Expr*> args;
    if (!at(Tok::RParen)) {
        do
            args.push_back(expression());
        while (accept(Tok::Comma));
    }
    expect(Tok::RParen);
    return args;
}

// designator = ident [ argumentList ] { "." ident [ argumentList ] | "[" expression
//              { "," expression } "]" } .
Expr* Parser::designator(const Token& first) {
    // m_typeArgument is set only while the arguments of High, Low or SizeOf are parsed and is
    // cleared right after.
    std::vector<Expr*> args;
    const bool hadParens = at(Tok::LParen);
    if (hadParens) {
        const QString lower = first.text.toLower();
        m_typeArgument = lower == QLatin1String("high") || lower == QLatin1String("low") ||
                         lower == QLatin1String("sizeof");
        args = argumentList();
        m_typeArgument = false;
    }
    // hadParens lets identifier tell F() from F.
    return selectors(identifier(first, &args, hadParens));
}

// selectors = { "." ident [ argumentList ] | "[" expression { "," expression } "]" } .
Expr* Parser::selectors(Expr* cur) {
    for (;;) {
        if (accept(Tok::Dot)) {
            const Token name = expectIdent();
            // Record fields are resolved through the declared type at parse time; any other member
            // becomes a member or method-call node that keeps the name.
            if (const TypeInfo* rt = cur->declaredType(); rt && rt->isRecord) {
                cur = recordField(cur, *rt, name);
                continue;
            }
            if (at(Tok::LParen)) {
                auto* c = make<MethodCallExpr>(name.pos);
                c->object = cur;
                c->name = name.text;
                c->lowerName = name.text.toLower();
                c->args = argumentList();
                cur = c;
            } else {
                auto* m = make<MemberExpr>(name.pos);
                m->object = cur;
                m->name = name.text;
                m->lowerName = name.text.toLower();
                cur = m;
            }
        } else if (at(Tok::LBracket)) {
            const int pos = m_lex.next().pos;
            auto* ix = make<IndexExpr>(pos);
            ix->base = cur;
            do
                ix->index.push_back(expression());
            while (accept(Tok::Comma));
            expect(Tok::RBracket);
            // The element type, when the base is a typed array (or a string).
            if (const TypeInfo* t = cur->declaredType()) {
                // Example: for a: array of array of Integer, a[i, j] steps through elem once for
                // each index after the first, giving Integer. A single index into a string gives a
                // string type.
                if (t->st == SType::Array) {
                    TypeRef et = t->elem;
                    for (size_t k = 1; k < ix->index.size() && et; ++k)
                        et = et->elem;
                    ix->elemType = et;
                    if (et)
                        ix->type = et->st;
                } else if (t->st == SType::String && ix->index.size() == 1) {
                    ix->type = SType::String;
                }
            }
            cur = ix;
        } else if (at(Tok::LParen)) {
            // Parentheses after anything but an identifier or a member name, such as a[1](x), fail
            // here.
            fail(QStringLiteral("Dieser Ausdruck kann nicht aufgerufen werden"), peek().pos);
        } else {
            return cur;
        }
    }
}

// Variant is accepted as well as Boolean.
void Parser::requireBoolean(Expr* e) {
    if (e->type != SType::Bool && e->type != SType::Variant)
        fail(QStringLiteral("Ausdruckstyp muss BOOLEAN sein"), e->pos);
}

// The loop-variable and const-parameter checks come first, so those cases get their own messages
// before the general one.
void Parser::requireWritable(Expr* e, int pos) {
    if (auto* v = dynamic_cast<VarExpr*>(e)) {
        if (v->loopControl)
            fail(QStringLiteral("Der FOR-Schleifenvariablen '%1' kann nichts zugewiesen werden")
                     .arg(v->name),
                 pos);
        if (v->readOnly)
            fail(
                QStringLiteral("Konstanter Parameter '%1' kann nicht geändert werden").arg(v->name),
                pos);
    }
    if (!e->isAssignable())
        fail(QStringLiteral("Der linken Seite kann nichts zugewiesen werden"), pos);
}

// Parses one expression against an existing scope instead of a program; the whole text must be
// that expression.
Expr* Parser::parseStandaloneExpression(Scope* scope) {
    m_scope = scope;
    // Empty text fails as a missing expression, and any tokens left over fail at the first of
    // them.
    if (at(Tok::End))
        expected(QStringLiteral("Ausdruck"));
    Expr* e = expression();
    if (!at(Tok::End))
        fail(QStringLiteral("Text nach dem Ende des Ausdrucks"), peek().pos);
    return e;
}

} // namespace ds::pascal
