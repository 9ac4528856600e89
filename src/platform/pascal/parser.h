#pragma once
// Recursive-descent parser: one function per grammar rule. It builds the syntax tree and
// resolves every identifier to a slot, a routine, a constant or a library routine while
// parsing, since the language declares names before their use.

#include "platform/pascal/lexer.h"
#include "platform/pascal/program.h"

namespace ds::pascal {

// The simple type a predeclared type name (in lower case) stands for: Integer, String, ...;
// null for any other name.
TypeRef basicType(const QString& lowerName);

// The parser's functions live in three files: parser.cpp (the grammar), resolve.cpp (what
// names stand for) and constfold.cpp (typed operators and constant folding).
class Parser {
public:
    Parser(const QString& text, Program& program, NodeArena& arena, const CompileEnvironment& env);

    // Compiles the whole script into program. Throws ScriptError with the position.
    void parseProgram();
    // Compiles one expression in scope (for the evaluator); the nodes go to the arena.
    Expr* parseStandaloneExpression(Scope* scope);

private:
    template <typename T> T* make(int pos) {
        auto node = std::make_unique<T>();
        node->pos = pos;
        T* raw = node.get();
        m_arena.push_back(std::move(node));
        return raw;
    }

    // token helpers
    const Token& peek() const { return m_lex.peek(); }
    bool at(Tok k) const { return m_lex.peek().kind == k; }
    bool accept(Tok k);
    Token expect(Tok k);
    Token expectIdent();
    [[noreturn]] void fail(const QString& message, int pos) const;
    [[noreturn]] void expected(const QString& what) const;

    // declarations
    void block(std::vector<Stmt*>* initOut);
    void usesClause();
    void constSection();
    void varSection(std::vector<Stmt*>* initOut);
    void typeSection();
    void routineDeclaration();
    Routine* declareRoutine(const Token& id);
    void redeclareParameters(Routine& r, Scope& scope, const std::vector<Param>& declared);
    void declareResult(Routine& r, Scope& scope);
    void routineBody(Routine& r, Scope& scope);
    void formalParameters(Routine& r, Scope& scope);
    TypeRef type();
    TypeRef arrayType(int pos);
    TypeRef recordType();
    TypeRef enumType();
    TypeRef setType(int pos);
    void classDeclaration(const Token& id);
    Value arrayConstant(const TypeInfo& t);
    ClassFactory scriptClassFactory(const QString& name) const;
    Expr* classCast(Expr* value, const Token& cls, bool checked);
    Expr* fromVariant(Expr* value, const TypeRef& to);
    QStringList identList(std::vector<int>* positions);

    // statements
    std::vector<Stmt*> statementList();
    Stmt* statement();
    Stmt* bodyAfterDo();
    Stmt* simpleStatement();
    Stmt* assignment(Expr* target, int pos);
    Stmt* integerStep(Expr* target, Expr* value, int pos);
    Stmt* compoundStatement();
    Stmt* ifStatement();
    Stmt* caseStatement();
    Stmt* forStatement();
    Stmt* whileStatement();
    Stmt* repeatStatement();
    Stmt* tryStatement();
    TryExceptStmt::Handler exceptionHandler();
    Stmt* raiseStatement();
    Stmt* withStatement();
    Stmt* exitStatement();

    // expressions
    Expr* expression();
    Expr* simpleExpression();
    Expr* term();
    Expr* factor();
    Expr* setConstructor(std::vector<std::pair<Expr*, Expr*>>& items);
    Expr* designator(const Token& first);
    Expr* selectors(Expr* base);
    Expr* identifier(const Token& id, std::vector<Expr*>* args, bool hadParens);
    Expr* declaredName(const Symbol& s, const Token& id, std::vector<Expr*>& args, bool hadParens,
                       bool typeArgument);
    Expr* classCreation(const Token& id, const ClassFactory& factory, bool hadParens);
    std::vector<Expr*> argumentList();

    // resolution and tree building
    const Symbol* lookup(const QString& lowerName) const;
    Expr* varNode(const Symbol& s, int pos);
    Expr* makeBinary(Op op, Expr* l, Expr* r, int pos);
    Expr* varConstOperation(Op op, Expr* l, Expr* r, int pos);
    Expr* setOperation(Op op, Expr* l, Expr* r, int pos);
    Expr* makeConst(Value v, int pos);
    Expr* fold(Expr* e);
    Expr* routineCall(Routine* r, std::vector<Expr*> args, int pos);
    Expr* builtinCall(const Builtin* b, std::vector<Expr*> args, int pos);
    Expr* compiledApart(const QString& lowerName, const std::vector<Expr*>& args, int pos);
    Expr* typeQuery(const QString& lowerRoutine, const TypeInfo& t, int pos);
    Symbol& declare(const QString& name, Symbol::Kind kind, int pos);
    Symbol hiddenSymbol(const QString& name, const TypeRef& type);
    Expr* hiddenVariable(const QString& name, int pos);
    Expr* withMember(const Token& id, std::vector<Expr*>* args, bool hadParens);
    Expr* recordField(Expr* record, const TypeInfo& rt, const Token& name);
    Value constantValue(Expr* e);
    // Compile errors for what Pascal refuses: a condition that is not a truth value, a
    // constant or loop variable where a variable is changed, a class name nobody knows.
    void requireBoolean(Expr* e);
    void requireWritable(Expr* e, int pos);
    bool isKnownClass(const QString& lowerName) const;
    bool isExceptionClass(const QString& lowerName) const;

    Lexer m_lex;
    Program& m_program;
    NodeArena& m_arena;
    const CompileEnvironment& m_env;
    Scope* m_scope = nullptr;
    std::vector<Expr*> m_withObjects; // hidden variables of enclosing "with", innermost last
    int m_hiddenCount = 0;
    bool m_typeArgument = false; // the next identifier may name a type (High, Low, SizeOf)
    int m_loopDepth = 0;         // loops around the statement being parsed
    std::vector<std::pair<int, int>> m_loopVars; // (level, slot) of enclosing for loops

    // Bounds the recursion of the parser (and so of the evaluator) on deeply nested text.
    static constexpr int kMaxNesting = 128;
    static constexpr int kMaxChain = 256; // operators of one level in a row
    int m_nesting = 0;
    struct NestingGuard {
        explicit NestingGuard(Parser& p);
        ~NestingGuard() { --parser.m_nesting; }
        Parser& parser;
    };
};

} // namespace ds::pascal
