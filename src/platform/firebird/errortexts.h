#pragma once
// German texts for the engine's errors that a user meets: a database file that is not there or
// may not be read, a wrong user or password, a server that cannot be reached, a database in use
// or shut down, a lock folder that cannot be written, another engine instance holding the file.
// The engine's own text and codes stay behind the German one for the expert. The window's
// messages and the run log use the same texts.

#include "platform/firebird/fberror.h"

#include <QString>

namespace ds::fb {

// The German sentence for the error, or an empty text when it is not one of the table's.
// Found by the error's GDS codes (and, for a failed open, the system's error number); errors
// that only carry the engine's text (the service console's lines) by that text.
QString GermanErrorText(const Error& error);

// What the user reads: the German sentence, then on a line of its own the engine's text with
// its code ("Firebird-Fehler 335544344: I/O error …"); the engine's text alone when the table
// has no sentence for it.
QString UserErrorText(const Error& error);

} // namespace ds::fb
