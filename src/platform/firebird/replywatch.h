#pragma once
// A bound on how long one exchange with a database server may wait for its answer.
//
// The client library waits on its socket without end: a server that stops answering (a frozen
// process, a hung disk under it) would hold the program for ever, and with it the job's run
// lock. While a call is watched, a thread of the watch waits for the call's deadline; when it
// passes, the watch shuts down the connection's sockets, so that the library's read returns at
// once with an error, which the caller reports as the timeout. Every watched call starts the
// time anew, so a long service that keeps sending output lines never runs out.
//
// The connection's sockets are those that appeared in the process while it was attached.
// Only server connections over the network are watched: the embedded engine has no socket.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ds::fb {

class ReplyWatch {
public:
    ReplyWatch() = default;
    ~ReplyWatch();
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;

    // 0: no limit.
    void setLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    std::chrono::milliseconds limit() const { return m_limit; }

    // Around an attach: the sockets that appear between the two belong to the connection.
    void beginConnect();
    void endConnect();
    // The connection is gone.
    void forget();

    // True when the last watched call ran out of time; the connection is cut then.
    bool expired() const;

    // One watched call, from construction to destruction.
    class Call {
    public:
        explicit Call(ReplyWatch& watch);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        ReplyWatch& m_watch;
    };

    struct Socket {
        int fd;
        unsigned long inode;
    };

private:
    void arm();
    void disarm();
    void run();
    void cut();

    std::chrono::milliseconds m_limit{0};
    std::vector<Socket> m_before;     // sockets of the process before the attach
    std::vector<Socket> m_connection; // sockets of the connection
    bool m_connecting = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_armed = false;
    bool m_expired = false;
    bool m_stop = false;
    bool m_waitingForDeadline = false; // the thread sleeps until m_deadline (or a former one)
    std::chrono::steady_clock::time_point m_deadline;
};

// The limit of every connection that is not given one of its own (0: without end); the program
// sets it from the job that runs.
void setDefaultReplyLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds defaultReplyLimit();

// The failure text of a wait that ran out: "Der Server antwortet seit 30 Minuten nicht mehr
// (Serverwartezeit); Verbindung abgebrochen".
QString noAnswerText(std::chrono::milliseconds limit);

// The process's open sockets (Linux: /proc/self/fd); empty where the system names none.
std::vector<ReplyWatch::Socket> openSockets();

} // namespace ds::fb
