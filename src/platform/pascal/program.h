#pragma once
// A compiled script: its syntax tree, routines and scopes. The scopes stay after compiling
// so that expressions can be compiled later in the scope of a stopped routine.

#include "platform/pascal/ast.h"

#include <QHash>
#include <memory>
#include <vector>

namespace ds::pascal {

struct Symbol {
    enum class Kind { Var, Const, Routine, Type };
    Kind kind = Kind::Var;
    QString name;
    TypeRef type;
    int slot = 0;
    int level = 0; // 0: global
    bool byRef = false;
    bool readOnly = false;      // a const parameter
    Value value;                // Const
    Routine* routine = nullptr; // Routine
};

struct Scope {
    Scope* parent = nullptr;
    int level = 0;
    Routine* routine = nullptr;     // null for the program's global scope
    QHash<QString, Symbol> symbols; // by lower-case name
    int slotCount = 0;
    int allocSlot() { return slotCount++; }
};

using NodeArena = std::vector<std::unique_ptr<Node>>;

// The declared variable of a frame, for inspection.
struct SlotInfo {
    QString name;
    QString kind; // "global", "parameter", "local", "result"
    int slot = 0;
    bool byRef = false;
    TypeRef type;
};

struct Program {
    NodeArena nodes;
    std::vector<std::unique_ptr<Routine>> routines;
    std::vector<std::unique_ptr<Scope>> scopes;
    Scope* global = nullptr;
    std::vector<LocalVar> globalVars; // declared globals of the script (hidden ones start with '$')
    Stmt* main = nullptr;
    QString text;
    // Exception classes the script declares (type EMein = class(Exception)): by lower-case
    // name, the names of their ancestors, nearest first, up to a class of the library.
    QHash<QString, QStringList> scriptClasses;
};

// What a compile sees besides the script: the host's objects (fixed global cells) and the
// classes scripts can create.
struct CompileEnvironment {
    QStringList hostNames; // host object k lives in global slot k
    const QHash<QString, ClassFactory>* classes = nullptr;
    QStringList hostClassNames; // script class names of host objects (TMemo, TButton, ...)
};

} // namespace ds::pascal
