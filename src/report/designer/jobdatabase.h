#pragma once
// The designer's access to a job's database: a connection of its own, made as the print step
// makes its one (the report module of the program, with the job's protocol, server and
// database path), open while the designer window lives.

#include "designerwindow.h"

#include "platform/firebird/credentials.h"
#include "report/reportrun.h"

namespace ds::designer {

// A provider over a report module of its own that connects on first use (and again after the
// connection was lost) and reads as the print step does. Before each connection setFields
// writes the job's database (protocol, serverName, databasePath) into the run it connects
// for. The connection closes when the last copy of the provider (the designer window) is gone.
DatabaseProvider jobDatabase(const fb::Credentials& credentials,
                             std::function<void(ReportRun&)> setFields);

} // namespace ds::designer
