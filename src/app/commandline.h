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

// Whether the first argument after the program is one of the options (it begins with "--").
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

} // namespace ds
