#pragma once
// The designer's access to a job's database: through the report module of the program, whose
// run fields (protocol, server, database path) name the job's database.

#include "designerwindow.h"

namespace ds {
class TpPrint;
}

namespace ds::designer {

// A provider that connects print's IBDatabase on first use (and again after it was closed)
// and reads through it as the print step does. print must outlive the designer window.
DatabaseProvider jobDatabase(TpPrint* print);

} // namespace ds::designer
