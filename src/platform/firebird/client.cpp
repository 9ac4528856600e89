/*
 * Holds process-wide client-library state. It switches the character-type locale to UTF-8 for file
 * names, arranges the library's shutdown at exit, and reads thread ids from /proc to wait for
 * engine threads to end. ensureUtf8Names and ensureCleanShutdown each do their work at most once
 * per process, through a static initializer and std::call_once respectively.
 */
#include "platform/firebird/client.h"

#include "platform/firebird/enginelock.h"

#include <ibase.h>

#include <QThread>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <langinfo.h>
#include <memory>
#include <mutex>

namespace ds::fb {

void shutdownClient(unsigned int timeoutMs) {
    // 0 would wait without limit for attachments that a stuck thread still uses.
    fb_shutdown(std::max(timeoutMs, 1U), fb_shutrsn_app_stopped);
}

namespace {

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    // Only the exact spellings "UTF-8" and "utf8" count.
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

} // namespace

bool ensureUtf8Names() {
    // The lambda runs on the first call only and its result is kept, so later locale changes go
    // unseen.
    static const bool utf8 = [] {
        if (localeIsUtf8())
            return true;
        // The candidates are tried in order, and the first one that both sets and reports UTF-8
        // wins.
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "de_DE.UTF-8"})
            if (std::setlocale(LC_CTYPE, name) && localeIsUtf8())
                return true;
        return false;
    }();
    return utf8;
}

void ensureCleanShutdown() {
    static std::once_flag once;
    std::call_once(once, [] {
        chooseEngineLockFolder(); // before the engine's first use; its cleanup runs last
        // The handler uses the default timeout of 10000 ms.
        std::atexit([] { shutdownClient(); });
    });
}

std::vector<long> processThreadIds() {
    std::vector<long> ids;
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), ::closedir);
    if (!tasks)
        return ids;
    while (const dirent* entry = ::readdir(tasks.get()))
        if (entry->d_name[0] != '.')
            ids.push_back(std::strtol(entry->d_name, nullptr, 10));
    // Sorting lets waitForThreadsToEnd use binary_search.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void waitForThreadsToEnd(const std::vector<long>& threads, int maxMilliseconds) {
    // Each round sleeps about 1 ms, so maxMilliseconds limits the number of rounds, not the exact
    // time.
    for (int waited = 0; !threads.empty() && waited < maxMilliseconds; ++waited) {
        const std::vector<long> running = processThreadIds();
        const bool anyLeft = std::any_of(threads.begin(), threads.end(), [&](long id) {
            return std::binary_search(running.begin(), running.end(), id);
        });
        // An empty list means /proc could not be read, so waiting would tell nothing.
        if (running.empty() || !anyLeft)
            return;
        QThread::msleep(1);
    }
}

} // namespace ds::fb
