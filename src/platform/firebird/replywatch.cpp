/*
 * Puts a time limit on each watched call to a database server. Around an attach, beginConnect and
 * endConnect compare the process's sockets before and after, and keep the new ones as the
 * connection. Each Call arms a deadline that a lazily started thread waits on. If the call is
 * still armed when the deadline passes, the thread marks it expired and shuts down those sockets,
 * so that the blocked read fails. The thread, the caller and the destructor share the state under
 * one mutex, and a condition variable wakes the thread when a call is armed or when it must stop.
 * The default limit and the German failure text are process-wide helpers.
 */
#include "platform/firebird/replywatch.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>

#include <sys/socket.h>
#include <unistd.h>

namespace ds::fb {
namespace {

// The inode of a socket descriptor ("socket:[12345]"), 0 for anything else.
unsigned long socketInode(const QString& fdPath) {
    // readlink leaves no terminating NUL and returns -1 on failure, so one byte is kept spare and
    // a failed read gives an empty link, hence 0.
    const QByteArray path = QFile::encodeName(fdPath);
    char buffer[64] = {};
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
    const QByteArray link(buffer, n > 0 ? n : 0);
    if (!link.startsWith("socket:[") || !link.endsWith(']'))
        return 0;
    // "socket:[12345]" has 14 bytes; mid(8, 5) gives "12345".
    return link.mid(8, link.size() - 9).toULong();
}

// The fd and the inode must both match, so a descriptor number reused for another socket counts as
// a different socket.
bool contains(const std::vector<ReplyWatch::Socket>& list, const ReplyWatch::Socket& s) {
    return std::any_of(list.begin(), list.end(), [&](const ReplyWatch::Socket& o) {
        return o.fd == s.fd && o.inode == s.inode;
    });
}

// Atomic, so the program can set the limit while connections on other threads read it.
std::atomic<qint64> g_defaultLimitMs{0};

} // namespace

void setDefaultReplyLimit(std::chrono::milliseconds limit) {
    g_defaultLimitMs = qint64(limit.count());
}

std::chrono::milliseconds defaultReplyLimit() {
    return std::chrono::milliseconds(g_defaultLimitMs.load());
}

QString noAnswerText(std::chrono::milliseconds limit) {
    const qint64 ms = limit.count();
    QString span;
    // 1800000 ms gives "30 Minuten", 90000 gives "90 Sekunden", and 1500 gives "1,5 Sekunden" with
    // a German decimal comma.
    if (ms % 60000 == 0)
        span =
            ms == 60000 ? QStringLiteral("1 Minute") : QStringLiteral("%1 Minuten").arg(ms / 60000);
    else if (ms % 1000 == 0)
        span =
            ms == 1000 ? QStringLiteral("1 Sekunde") : QStringLiteral("%1 Sekunden").arg(ms / 1000);
    else
        span = QStringLiteral("%1 Sekunden")
                   .arg(QString::number(double(ms) / 1000.0, 'f', 1).replace(u'.', u','));
    return QStringLiteral("Der Server antwortet seit %1 nicht mehr (Serverwartezeit); "
                          "Verbindung abgebrochen")
        .arg(span);
}

std::vector<ReplyWatch::Socket> openSockets() {
    std::vector<ReplyWatch::Socket> sockets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed to list links whose target is not a real file, such as "socket:[…]".
    for (const QString& entry : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const int fd = entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        if (const unsigned long inode = socketInode(fds.filePath(entry)))
            sockets.push_back({fd, inode});
    }
    return sockets;
}

ReplyWatch::~ReplyWatch() {
    {
        // m_stop is set under the mutex, so the thread cannot miss it between checking it and
        // starting to wait.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ReplyWatch::beginConnect() {
    const std::lock_guard lock(m_mutex);
    // With no limit nothing is watched, so the directory scan is skipped.
    m_before = m_limit.count() > 0 ? openSockets() : std::vector<Socket>{};
    m_connection.clear();
    m_connecting = true;
}

void ReplyWatch::endConnect() {
    const std::lock_guard lock(m_mutex);
    m_connection.clear();
    // Sockets open now that were not open before the attach are taken to be the connection's own.
    if (m_limit.count() > 0)
        for (const Socket& s : openSockets())
            if (!contains(m_before, s))
                m_connection.push_back(s);
    m_before.clear();
    m_connecting = false;
}

void ReplyWatch::forget() {
    const std::lock_guard lock(m_mutex);
    m_connection.clear();
    m_before.clear();
    m_connecting = false;
}

bool ReplyWatch::expired() const {
    const std::lock_guard lock(m_mutex);
    return m_expired;
}

void ReplyWatch::arm() {
    // Unlimited calls never start the thread; only the expired flag is reset.
    if (m_limit.count() <= 0) {
        const std::lock_guard lock(m_mutex);
        m_expired = false;
        return;
    }
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_expired = false;
        m_armed = true;
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        // The thread starts with the first armed call and lives until the destructor.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        // A thread asleep until an earlier deadline finds the later one when it wakes: calls
        // of a long fetch loop cost no switch to the thread each.
        wake = !m_waitingForDeadline;
    }
    if (wake)
        m_wake.notify_all();
}

void ReplyWatch::disarm() {
    const std::lock_guard lock(m_mutex);
    m_armed = false;
}

void ReplyWatch::run() {
    std::unique_lock lock(m_mutex);
    // Unarmed, the thread sleeps until an arm or the stop; armed, it sleeps until the deadline and
    // then checks again, because arm() may have moved the deadline later.
    while (!m_stop) {
        if (!m_armed) {
            m_wake.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_deadline) {
            m_waitingForDeadline = true;
            m_wake.wait_until(lock, m_deadline);
            m_waitingForDeadline = false;
            continue;
        }
        // Still armed past the deadline: the call waits for a server that does not answer.
        m_armed = false;
        // The flag stays set until the next arm, so the caller can still read it after its call
        // fails.
        m_expired = true;
        cut();
    }
}

// Called with the mutex held.
void ReplyWatch::cut() {
    // While an attach is still running, the sockets that appeared since beginConnect are cut too,
    // so a hung attach is also released.
    std::vector<Socket> sockets = m_connection;
    if (m_connecting)
        for (const Socket& s : openSockets())
            if (!contains(m_before, s))
                sockets.push_back(s);
    // Read again so that only descriptors still holding the same socket are shut down.
    const std::vector<Socket> open = openSockets();
    for (const Socket& s : sockets)
        if (contains(open, s)) // still the same socket behind the number
            ::shutdown(s.fd, SHUT_RDWR);
}

ReplyWatch::Call::Call(ReplyWatch& watch) : m_watch(watch) {
    // Each Call restarts the deadline from now, so a loop of calls only expires when a single call
    // waits too long.
    m_watch.arm();
}

ReplyWatch::Call::~Call() {
    // Disarming does not clear expired, so the result of the call stays readable afterwards.
    m_watch.disarm();
}

} // namespace ds::fb
