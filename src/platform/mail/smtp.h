#pragma once
// The SMTP client: connect (greeting and EHLO/HELO), log in with AUTH LOGIN, send a Msg
// (MAIL FROM, RCPT TO for each recipient, DATA) and quit. All calls block; while they wait
// for the server they call OnWait, so a window can keep painting.
//
// Failures the server or the network report come back as false with the reason in
// ErrorText(). Faults of the message itself and connections that break off in the middle of
// an exchange raise MailError. Neither ever carries the password.

#include "platform/mail/msg.h"

#include <QString>
#include <functional>
#include <memory>

namespace ds::mail {

class SmtpConnection;

class SMTP {
public:
    QString Host;        // name or address, optionally with ":port"
    QString Port = "25"; // a text; one that is no port number means 25
    QString UserId;      // for AUTH LOGIN
    QString UserPasswd;  // for AUTH LOGIN; never logged or shown
    int Timeout = 60000; // ms for connecting and for each answer of the server
    std::function<void()> OnWait;

    SMTP();
    ~SMTP();
    SMTP(const SMTP&) = delete;
    SMTP& operator=(const SMTP&) = delete;

    // Opens the connection to Host: greeting (220) and EHLO, HELO when EHLO is refused.
    // Returns false when the server is not reached or does not greet in time; Failed() then
    // tells the same.
    bool connect();
    bool Failed() const { return m_failed; }
    bool connected() const;
    // Why the last operation failed (libcurl's or the server's words).
    QString ErrorText() const { return m_errorText; }

    // AUTH LOGIN with UserId and UserPasswd (replies 334, 334, 235). False when the server
    // refuses the credentials or offers no login; MailError when the exchange breaks off.
    bool authenticate();

    // Transfers msg: MAIL FROM, RCPT TO for each recipient, DATA. False when the server
    // refuses one of them; MailError when the message cannot be composed or the connection
    // breaks off.
    bool sendMessage(const Msg& msg);

    // Sends QUIT and closes the connection; does nothing when not connected.
    void quit() noexcept;

    // The host and port that connect() uses for host and port texts as described above.
    static std::pair<QString, int> endpoint(const QString& host, const QString& port);

private:
    bool fail(const QString& text);
    QString withoutSecrets(QString text) const;

    std::unique_ptr<SmtpConnection> m_connection;
    bool m_failed = false;
    QString m_errorText;
};

} // namespace ds::mail
