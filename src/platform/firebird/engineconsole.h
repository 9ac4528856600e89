#pragma once
// A private console for the embedded engine while it runs a service in this process.
//
// The engine's backup tool talks to the process's terminal when a backup file ends before its
// last record: it prints a prompt for the next volume on standard output (or /dev/tty) and waits
// for an answer on standard input (or /dev/tty), and when there is none it prints "ERROR: Backup
// incomplete" and ends the service without an error status. For the time of an embedded service
// the console is therefore a pseudo terminal of our own: the tool finds a terminal on standard
// input and output, reads the end of input at once, and what it prints is kept here instead of
// reaching the program's output. Anything it printed means the service did not end well.

#include <QString>

namespace ds::fb {

class EngineConsole {
public:
    // Puts the pseudo terminal in place of standard input and output.
    EngineConsole();
    ~EngineConsole();
    EngineConsole(const EngineConsole&) = delete;
    EngineConsole& operator=(const EngineConsole&) = delete;

    // Gives standard input and output back and returns what the engine printed (empty when
    // nothing). Later calls return the same text.
    QString finish();

private:
    int m_master = -1;
    int m_slave = -1;
    int m_savedIn = -1;
    int m_savedOut = -1;
    bool m_finished = false;
    QString m_printed;
};

// The line of a console text that says what went wrong ("ERROR: Backup incomplete"), else the
// whole text on one line.
QString consoleErrorText(const QString& printed);

} // namespace ds::fb
