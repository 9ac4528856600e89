#pragma once
// Database classes that scripts create themselves, over our Firebird layer:
// TIBDatabase, TIBTransaction and TIBQuery with the members scripts of the IBX components use
// (DatabaseName, Connected, Open, Close, DefaultTransaction, DefaultDatabase, StartTransaction,
// Commit, Rollback, Database, Transaction, SQL, Open, ExecSQL, Eof, Next, FieldByName).

#include "platform/firebird/credentials.h"
#include "platform/pascal/interpreter.h"

namespace ds::script {

// Registers the three classes; every database attaches with credentials (never shown to
// scripts).
void RegisterIbxClasses(pascal::Interpreter& interpreter, const fb::Credentials& credentials);

} // namespace ds::script
