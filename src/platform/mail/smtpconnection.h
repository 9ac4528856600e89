#pragma once
// One connection to an SMTP server. libcurl opens it (name lookup, TCP, the 220 greeting and
// EHLO, or HELO when EHLO is refused); the commands after that travel over the same socket.
// Every wait for the server is bounded by the time-out and calls the wait hook meanwhile.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace ds::mail {

struct SmtpReply {
    int code = 0;
    QString text; // the reply lines without their codes, joined by blanks
    bool is(int expected) const { return code == expected; }
    QString describe() const { return QString::number(code) + ' ' + text; }
};

class SmtpConnection {
public:
    // timeoutMs bounds the opening as a whole and every later wait for the server.
    SmtpConnection(int timeoutMs, std::function<void()> onWait);
    ~SmtpConnection();
    SmtpConnection(const SmtpConnection&) = delete;
    SmtpConnection& operator=(const SmtpConnection&) = delete;

    // Connects to host:port and greets with heloName. Returns an empty text on success,
    // otherwise libcurl's description of the failure.
    QString open(const QString& host, int port, const QString& heloName);

    // Sends one command line (CR LF is added) and reads the reply. Throws MailError when the
    // connection breaks or the server does not answer in time. The line itself never
    // appears in an error text.
    SmtpReply command(const QByteArray& line);
    // Sends data as it is and reads the reply (the end of DATA).
    SmtpReply sendData(const QByteArray& data);

    // Closes the socket without a word to the server.
    void close();
    // True after a wait timed out or the connection broke: nothing more can be said on it.
    bool broken() const { return m_broken; }

private:
    struct Handles;
    void sendAll(const QByteArray& data);
    SmtpReply readReply();
    QByteArray readLine();
    void waitFor(bool forWrite);
    [[noreturn]] void breakOff(const QString& message);

    int m_timeoutMs;
    std::function<void()> m_onWait;
    std::unique_ptr<Handles> m_handles;
    QByteArray m_buffer;
    bool m_broken = false;
};

} // namespace ds::mail
