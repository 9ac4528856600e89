#include "platform/firebird/client.h"

#include <ibase.h>

#include <QDir>
#include <QThread>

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

int processThreadCount() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return -1;
    return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

void waitForEngineThreads(int baseline, int maxMilliseconds) {
    if (baseline < 0)
        return;
    for (int waited = 0; waited < maxMilliseconds; ++waited) {
        const int count = processThreadCount();
        if (count < 0 || count <= baseline)
            return;
        QThread::msleep(1);
    }
}

} // namespace ds::fb
