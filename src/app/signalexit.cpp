/*
 * Turns SIGTERM and SIGINT into an orderly end of the program. The signal handler only writes the
 * signal number as one byte into a self-pipe. A detached watcher thread blocks on that pipe, sets
 * the requested flag and queues the stop callback plus an exit of every event loop onto the
 * application's thread. It then waits up to graceSeconds for a second byte. When that byte arrives
 * or the time runs out, it closes the database client and ends the process with _exit(1).
 */
#include "app/signalexit.h"

#include "platform/firebird/client.h"
#include "platform/firebird/enginelock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace ds {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_requested{false};

// Keeps to write, which is async-signal-safe; errno is restored because the interrupted code may
// still read it.
void onSignal(int signal) {
    const char number = char(signal);
    const int saved = errno;
    (void)!::write(g_pipe[1], &number, 1);
    errno = saved;
}

// Only SIGINT and SIGTERM are installed, so any other value is named SIGTERM.
const char* signalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

// Closes every connection of the database client (bounded) and ends the process.
[[noreturn]] void endNow() {
    fb::shutdownClient(3000);
    fb::removeEngineLockFolder();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

void watch(std::function<void()> stop, int graceSeconds) {
    char number = 0;
    // A read interrupted by a signal is retried; any other failure ends the watcher without ending
    // the process.
    while (::read(g_pipe[0], &number, 1) != 1) {
        if (errno != EINTR)
            return;
    }
    g_requested = true;
    std::fprintf(stderr, "Signal %s empfangen: Datensicherung wird beendet.\n", signalName(number));
    std::fflush(stderr);
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [stop] {
                if (stop)
                    stop();
                QCoreApplication::exit(1); // every event loop, dialogs' included
            },
            Qt::QueuedConnection);
    // The window's thread ends the program in its own time unless it is stuck; a second
    // signal does not wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    // Polls every 100 ms, so the default of 10 seconds is about 100 tries; a second signal breaks
    // out at once.
    while (std::chrono::steady_clock::now() < deadline) {
        if (::read(g_pipe[0], &number, 1) == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "Datensicherung reagiert nicht: Verbindungen werden geschlossen.\n");
    endNow();
}

} // namespace

void InstallSignalExit(std::function<void()> stop, int graceSeconds) {
    // A second call, or a pipe2 that fails, installs nothing.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets calls interrupted in other threads resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    std::thread(watch, std::move(stop), graceSeconds).detach();
}

bool SignalExitRequested() {
    return g_requested;
}

} // namespace ds
