#pragma once
// The options of the command line, all without a window: --list, --check, --history,
// --version and --help; --designer [file] opens the report designer alone. A job name as the
// first argument still runs that job (main window).

#include <QString>
#include <QStringList>

class QTextStream;

namespace ds {

// Exit codes of --check, as monitoring systems read them.
enum CheckState { CheckOk = 0, CheckWarning = 1, CheckCritical = 2, CheckUnknown = 3 };

// The arguments as the process got them (before an application object exists).
QStringList ArgumentList(int argc, char* argv[]);

// Whether the first argument after the program is one of the options (it begins with "--", or
// is "-h").
bool IsCommandLineOption(const QStringList& arguments);

// Carries out the option in arguments (the program's name first); answers to out, messages
// to err. jobFilePath: Backup.ini; the journal lies beside it. Returns the exit code.
int RunCommandLine(const QStringList& arguments, const QString& jobFilePath, QTextStream& out,
                   QTextStream& err);

// The program entry for an option: an application without windows, the settings store,
// RunCommandLine on the standard streams.
int CommandLineMain(int argc, char* argv[]);

// The names of the jobs in Backup.ini's lines, in file order, as the main window loads them.
QStringList JobNames(const QStringList& jobFileLines);

// How a session of the main window ended, as far as the process's exit code tells it.
enum class SessionEnd {
    Interactive, // no run, or the user's session
    Succeeded,   // the job ran and succeeded
    Failed,      // the job ran and failed, or was refused (it runs already, the job list or an
                 // import from the clipboard is incomplete)
    NoSuchJob,   // unattended without a display: no job has the name
    Error        // an error escaped the run
};

// The exit code of a session: 0 for success and for interactive use, so that a scheduler
// sees every unattended run that did not succeed.
int SessionExitCode(SessionEnd end);

} // namespace ds
