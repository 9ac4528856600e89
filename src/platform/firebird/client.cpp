#include "firebird/client.h"

#include <ibase.h>

#include <cstdlib>
#include <mutex>

namespace ds::fb {

void shutdownClient() {
    fb_shutdown(0, fb_shutrsn_app_stopped);
}

void ensureCleanShutdown() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { shutdownClient(); }); });
}

} // namespace ds::fb
