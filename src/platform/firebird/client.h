#pragma once
// Process-wide state of the client library. With the embedded engine loaded, a process that
// exits while the engine's threads still run can crash at exit; shutting the library down
// first (fb_shutdown) ends those threads cleanly.

namespace ds::fb {

// Registers the shutdown to run at normal process exit. Called by every handle that attaches;
// calling it again does nothing.
void ensureCleanShutdown();
// Shuts the client library down now (detaches whatever is still attached). Safe to call more
// than once; the library can be used again afterwards.
void shutdownClient();

// Number of threads of this process, or -1 where the system does not tell.
int processThreadCount();
// After a detach from the embedded service manager the engine's service thread still runs for
// a moment; a shutdown or exit in that moment crashes inside the engine. Waits (at most
// maxMilliseconds) until the process has no more threads than baseline. The service thread ends
// within a millisecond or two; a restore leaves a thread of the engine running for longer, so a
// long limit only made every embedded restore wait it out.
void waitForEngineThreads(int baseline, int maxMilliseconds = 300);

} // namespace ds::fb
