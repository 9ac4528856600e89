#pragma once
// One connection to an SMTP server. libcurl opens it: name lookup, TCP, the 220 greeting and
// EHLO (HELO when EHLO is refused), TLS from the start or after STARTTLS with the server's
// certificate and name checked, and EHLO again inside TLS. The commands after that travel over
// the same connection, encrypted when TLS is in place. Every wait for the server is bounded by
// the time-out and calls the wait hook meanwhile.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace ds::mail {

enum class SmtpSecurity {
    StartTls, // STARTTLS whenever the server offers it
    Tls,      // TLS from the first byte (port 465)
    None      // plain text
};

// What the server offered and how the connection is secured, as learnt while opening it.
struct SmtpOffers {
    bool extended = false;     // EHLO was answered (otherwise HELO)
    bool startTls = false;     // the server offered STARTTLS
    bool encrypted = false;    // the connection runs over TLS, the certificate was accepted
    QStringList mechanisms;    // AUTH mechanisms offered (inside TLS when encrypted)
    QString certificateExpiry; // the server certificate's end of validity, as the library tells it
};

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

    // Connects to host:port and greets with heloName, secured as security says; caFile (when
    // not empty) holds the certificates of the authorities to trust instead of the system's.
    // Returns an empty text on success, otherwise a description of the failure: a German
    // sentence for a certificate or TLS failure (securityFailed() then tells so), libcurl's
    // words for the others. A failed TLS check never falls back to plain text.
    QString open(const QString& host, int port, const QString& heloName, SmtpSecurity security,
                 const QString& caFile = {});
    bool securityFailed() const { return m_securityFailed; }
    const SmtpOffers& offers() const { return m_offers; }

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
    QString tlsFailure(int curlCode, const QString& host, const QString& caFile) const;
    void learnOffers(SmtpSecurity security);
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
    bool m_securityFailed = false;
    SmtpOffers m_offers;
};

} // namespace ds::mail
