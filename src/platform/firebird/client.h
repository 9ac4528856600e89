#pragma once
// Process-wide state of the client library. With the embedded engine loaded, a process that
// exits while the engine's threads still run can crash at exit; shutting the library down
// first (fb_shutdown) ends those threads cleanly.

#include <vector>

namespace ds::fb {

// Chooses the embedded engine's lock folder (enginelock.h) and registers the shutdown to run at
// normal process exit. Called by every handle that attaches; calling it again does nothing.
void ensureCleanShutdown();
// The client library turns file names into the character set of the process's locale
// (nl_langinfo(CODESET)) on every database attachment, even when the block declares them
// UTF-8. Without a locale (cron, LANG=C) that is ASCII and every "ä" fails with "Cannot
// transliterate character between character sets". When the locale's character set is not
// UTF-8, this switches the character type category (LC_CTYPE only; numbers, dates and messages
// stay as they are) to a UTF-8 locale, C.UTF-8 where the system has it. Called before the first
// attachment (the library reads the character set once); later calls do nothing. Returns
// whether names now travel as UTF-8.
bool ensureUtf8Names();
// Shuts the client library down now (detaches whatever is still attached), waiting at most
// timeoutMs for calls still under way. Safe to call more than once; the library can be used
// again afterwards.
void shutdownClient(unsigned int timeoutMs = 10000);

// Ids of this process's threads; empty where the system does not tell.
std::vector<long> processThreadIds();
// After a detach from the embedded service manager the engine's service thread still runs for
// a moment; a shutdown or exit in that moment crashes inside the engine. Waits (at most
// maxMilliseconds) until none of the given threads (those the service start brought) runs any
// more. The service thread ends within a millisecond or two; other engine threads that a
// restore leaves running end with the library's shutdown and are no reason to wait.
void waitForThreadsToEnd(const std::vector<long>& threads, int maxMilliseconds = 300);

} // namespace ds::fb
