#pragma once
// The runner: turns the current job into one run of numbered steps and closes every run
// with the result mails, a final log line and the protocol entry.

#include "run/runcontext.h"

#include <QList>
#include <functional>

namespace ds {

// What the runner calls; an unset entry means the step is not available in this build.
struct StepHandlers {
    std::function<bool(bool start)> serverStopStart;                                   // 1, 2
    std::function<bool()> backupDatabase;                                              // 3
    std::function<bool()> restoreDatabase;                                             // 4
    std::function<bool(const QString& uncPath, const QString& lastFileName)> zipFiles; // 5
    std::function<bool(const QString& archive, const QString& uncPath)> unzipFiles;    // 6
    std::function<bool()> replaceDatabaseFile;                                         // 7
    std::function<QString()> reportFile;                                               // 8
    std::function<bool()> printReport;                                                 // 8
    std::function<bool(const QString& sqlExportFile)> exportSql;                       // 9
    std::function<bool(const QString& recipients, const QString& subject)> sendResultMail;
    std::function<void()> writeProtocol;
    std::function<void(bool running)> showActivity; // the animation
};

// Reads a field of the job table's current row at the moment of the call.
using JobFieldReader = std::function<QString(const QString& field)>;

// Copies the current job into the run context and derives the ".GBK", "_NEU.GDB" and
// "_ALT.GDB" names. protocol keeps its value unless Protocol is "TCP" or "LOCAL".
void FillRunContext(RunContext& ctx, const JobFieldReader& job);

// The code list of a step text: the part after "=" when there is one, else the whole text.
QString StepCodeList(const QString& steps);
// The step codes of a step text in order, as the runner walks them (up to the first that is
// no number).
QList<int> StepCodesOf(const QString& steps);

// Steps 3, 4 and 7 write and rename files beside the database under names derived from
// Datenpfad. A Datenpfad that is no full path (an alias of the server's databases.conf, or a
// path relative to wherever the server runs) gives names without a folder, which the server
// would put in its own working folder: such a job is refused. Empty when the job may run, else
// the German reason ("Datenpfad <firma> ist kein vollständiger Dateipfad (Alias?)").
QString FolderlessDatabaseProblem(const QString& databasePath, const QString& steps);

enum class RunOutcome { Succeeded, Refused, Failed, Aborted };

// Runs the prepared job. An error that escapes a step still gets the closing block and is
// then passed on (without a protocol entry).
RunOutcome RunJob(RunContext& ctx, const StepHandlers& steps, const JobFieldReader& job);

} // namespace ds
