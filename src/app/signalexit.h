#pragma once
// Ends the program on SIGTERM and SIGINT in whatever state it is: a run going on, a dialog or
// the report designer open, a call into the database engine that does not return.

#include <functional>

namespace ds {

// Installs the handlers. On a signal the program says so on standard error and calls stop on
// the window's thread (which asks a running job to stop), then leaves every event loop. Should
// the window's thread not get there within graceSeconds (blocked in a call), the database
// connections are closed from another thread and the process ends with exit code 1; a second
// signal ends it at once the same way.
void InstallSignalExit(std::function<void()> stop, int graceSeconds = 10);
// True once a signal arrived; the process's exit code is then 1.
bool SignalExitRequested();

} // namespace ds
