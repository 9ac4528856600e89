#pragma once
// The SMTP client: connect (greeting, EHLO/HELO, STARTTLS or TLS from the start, the server's
// certificate checked), log in with the best mechanism the server offers (OAUTHBEARER or
// XOAUTH2 with a token; PLAIN or LOGIN with a password), send a Msg (MAIL FROM, RCPT TO for
// each recipient, DATA) and quit. All calls block; while they wait for the server they call
// OnWait, so a window can keep painting.
//
// A password or token goes only over TLS, unless AllowPlainLogin says otherwise.
//
// Failures the server or the network report come back as false with the reason in
// ErrorText(). Faults of the message itself, a login that would send a secret in the clear and
// connections that break off in the middle of an exchange raise MailError. Neither ever carries
// the password or the token.

#include "platform/mail/msg.h"
#include "platform/mail/smtpconnection.h"

#include <QString>
#include <functional>
#include <memory>

namespace ds::mail {

class SMTP {
public:
    QString Host;        // name or address, optionally with ":port"
    QString Port = "25"; // a text; one that is no port number means 25 (465 for Tls)
    QString UserId;      // the login name
    QString UserPasswd;  // for AUTH PLAIN or LOGIN; never logged or shown
    QString OAuthToken;  // an OAuth2 access token, used in place of the password; never shown
    SmtpSecurity Encryption = SmtpSecurity::StartTls;
    QString CaFile; // certificates of the authorities to trust; empty: the system's
    // A password or token may go over a connection without TLS.
    bool AllowPlainLogin = false;
    int Timeout = 60000; // ms for connecting and for each answer of the server
    std::function<void()> OnWait;

    SMTP();
    ~SMTP();
    SMTP(const SMTP&) = delete;
    SMTP& operator=(const SMTP&) = delete;

    // Opens the connection to Host: greeting (220) and EHLO, HELO when EHLO is refused, TLS as
    // Encryption says. Returns false when the server is not reached, does not greet in time or
    // the TLS connection fails; Failed() then tells the same, SecurityFailed() whether TLS
    // (the certificate) was the reason.
    bool connect();
    bool SecurityFailed() const { return m_securityFailed; }
    // What the server offered at the last connect(); kept after quit().
    const SmtpOffers& offers() const { return m_offers; }
    bool Failed() const { return m_failed; }
    bool connected() const;
    // Why the last operation failed (libcurl's or the server's words).
    QString ErrorText() const { return m_errorText; }

    // Logs in as UserId with OAuthToken (OAUTHBEARER, else XOAUTH2) when set, otherwise with
    // UserPasswd (PLAIN, else LOGIN). False when the server refuses the credentials or offers
    // none of these mechanisms; MailError when the connection is not encrypted and
    // AllowPlainLogin is false (nothing is sent then), or when the exchange breaks off.
    bool authenticate();
    // The last authenticate() sent the password or token over a connection without TLS.
    bool SecretSentInClear() const { return m_secretInClear; }

    // Transfers msg: MAIL FROM, RCPT TO for each recipient, DATA. False when the server
    // refuses one of them; MailError when the message cannot be composed or the connection
    // breaks off.
    bool sendMessage(const Msg& msg);

    // Sends QUIT and closes the connection; does nothing when not connected.
    void quit() noexcept;

    // The host and port that connect() uses for host and port texts as described above.
    static std::pair<QString, int> endpoint(const QString& host, const QString& port);
    // True for a host name or address that stays on this machine (localhost, 127.x, ::1).
    static bool isLoopback(const QString& host);

private:
    std::pair<QString, int> target() const;
    bool fail(const QString& text);
    QString withoutSecrets(QString text) const;
    bool bearerLogin(const QString& mechanism);
    bool passwordLogin(const QString& mechanism);

    std::unique_ptr<SmtpConnection> m_connection;
    bool m_failed = false;
    bool m_securityFailed = false;
    bool m_secretInClear = false;
    QString m_errorText;
    SmtpOffers m_offers;
};

} // namespace ds::mail
