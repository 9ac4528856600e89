/*
 * Runs an SMTP session over an SmtpConnection: connect() resolves the host and port texts and
 * opens the connection, authenticate() picks a login mechanism from what the server offered,
 * sendMessage() runs the envelope and DATA exchange, and quit() ends it. authenticate() and
 * sendMessage() need a successful connect() first and throw otherwise. Every server refusal goes
 * through fail(), which sets the failed flag and keeps an error text with the password and token
 * masked. The destructor quits, so an open connection is always closed.
 */
#include "platform/mail/smtp.h"

#include "platform/mail/mailerror.h"
#include "platform/mail/smtpconnection.h"

#include <QSysInfo>

namespace ds::mail {
namespace {

// Port for plain SMTP and STARTTLS.
constexpr int kDefaultPort = 25;
// Port for TLS from the start, used when Encryption is Tls and no other port is given.
constexpr int kDefaultTlsPort = 465;

int portNumber(const QString& text, int fallback) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    // " 587 " gives 587, while "0", "70000" and "abc" give the fallback.
    return ok && port > 0 && port < 65536 ? port : fallback;
}

QString heloName() {
    const QString name = QSysInfo::machineHostName();
    for (QChar c : name) {
        // Any character other than an ASCII letter, digit, dot or hyphen (for example "pc_01" or a
        // name with umlauts) sends "localhost" as the EHLO name instead.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            return QStringLiteral("localhost");
    }
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

// Lines starting with a dot get a second one; the data ends with CR LF "." CR LF.
QByteArray dotStuffed(const QByteArray& message) {
    QByteArray out = message;
    // Example: ".x\r\n..y" becomes "..x\r\n...y\r\n.\r\n". The first line is handled separately
    // because it has no CR LF before it.
    out.replace("\r\n.", "\r\n..");
    if (out.startsWith('.'))
        out.prepend('.');
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out + ".\r\n";
}

} // namespace

SMTP::SMTP() = default;
SMTP::~SMTP() {
    quit();
}

// Examples: "[::1]:2525" gives "[::1]" and 2525, "mail.example.org:587" gives 587, and a bare
// "::1" keeps the default port. A port inside the host text wins over the port text.
std::pair<QString, int> SMTP::endpoint(const QString& host, const QString& port) {
    const int defaultPort = portNumber(port, kDefaultPort);
    const QString h = host.trimmed();
    if (h.startsWith(u'[')) { // [IPv6]:port
        const qsizetype close = h.indexOf(u']');
        if (close > 0 && h.mid(close + 1).startsWith(u':'))
            return {h.left(close + 1), portNumber(h.mid(close + 2), defaultPort)};
        return {h, defaultPort};
    }
    // Exactly one colon is read as host:port. A bare IPv6 address has several colons and stays
    // whole.
    if (h.count(u':') == 1) {
        const qsizetype colon = h.indexOf(u':');
        return {h.left(colon), portNumber(h.mid(colon + 1), defaultPort)};
    }
    return {h, defaultPort};
}

bool SMTP::connected() const {
    return m_connection != nullptr;
}

bool SMTP::fail(const QString& text) {
    // Always returns false, so callers can write "return fail(...)".
    m_failed = true;
    m_errorText = withoutSecrets(text);
    return false;
}

QString SMTP::withoutSecrets(QString text) const {
    for (const QString& secret : {UserPasswd, OAuthToken}) {
        if (secret.isEmpty())
            continue;
        text.replace(secret, QLatin1String("***"));
        // The secrets are also masked in the base64 of their UTF-8, the form in which
        // passwordLogin sends the bare password during AUTH LOGIN.
        text.replace(QString::fromLatin1(secret.toUtf8().toBase64()), QLatin1String("***"));
    }
    return text;
}

bool SMTP::isLoopback(const QString& host) {
    QString h = host.trimmed().toLower();
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("localhost") || h == QLatin1String("::1"))
        return true;
    const QStringList parts = h.split(u'.');
    bool numeric = parts.size() == 4;
    for (const QString& part : parts) {
        bool ok = false;
        const int n = part.toInt(&ok);
        numeric = numeric && ok && n >= 0 && n <= 255;
    }
    return numeric && parts.first() == QLatin1String("127");
}

std::pair<QString, int> SMTP::target() const {
    // A Port text that is 25, or no port at all, becomes 465 under Tls. Any other port number is
    // kept.
    const bool defaultPort = portNumber(Port, kDefaultPort) == kDefaultPort;
    return endpoint(Host, Encryption == SmtpSecurity::Tls && defaultPort
                              ? QString::number(kDefaultTlsPort)
                              : Port);
}

bool SMTP::connect() {
    // Reconnecting first closes any open connection and clears the state of the previous attempt,
    // offers included.
    quit();
    m_failed = false;
    m_securityFailed = false;
    m_errorText.clear();
    m_offers = {};
    const auto [host, portNumber] = target();
    // The connection stays local until open() succeeds, so after a failure connected() is false.
    auto connection = std::make_unique<SmtpConnection>(Timeout, OnWait);
    const QString error = connection->open(host, portNumber, heloName(), Encryption, CaFile);
    if (!error.isEmpty()) {
        m_securityFailed = connection->securityFailed();
        return fail(error);
    }
    m_offers = connection->offers();
    m_connection = std::move(connection);
    return true;
}

bool SMTP::authenticate() {
    if (!m_connection)
        throw MailError(QStringLiteral("Keine Verbindung zum SMTP-Server"));
    m_failed = false;
    m_secretInClear = false;
    m_errorText.clear();
    // A token, when set, wins over the password, and only the token mechanisms are tried then.
    const bool bearer = !OAuthToken.isEmpty();
    const QStringList wanted =
        bearer ? QStringList{QStringLiteral("OAUTHBEARER"), QStringLiteral("XOAUTH2")}
               : QStringList{QStringLiteral("PLAIN"), QStringLiteral("LOGIN")};
    QString mechanism;
    // The first wanted mechanism the server offers is used, so OAUTHBEARER comes before XOAUTH2
    // and PLAIN before LOGIN.
    for (const QString& m : wanted) {
        if (m_offers.mechanisms.contains(m)) {
            mechanism = m;
            break;
        }
    }
    if (mechanism.isEmpty())
        return fail(QStringLiteral("Der SMTP-Server bietet keine Anmeldung mit %1 an")
                        .arg(wanted.join(QStringLiteral(" oder "))));
    // This is checked before any AUTH command, so a refused clear-text login sends nothing.
    if (!m_offers.encrypted && !AllowPlainLogin) {
        throw MailError(
            Encryption == SmtpSecurity::StartTls
                ? QStringLiteral("Der SMTP-Server bietet kein STARTTLS an: das Passwort wird "
                                 "nicht unverschlüsselt gesendet")
                : QStringLiteral("Das Passwort wird nicht unverschlüsselt gesendet: "
                                 "Verschlüsselung \"keine\" mit Passwort nur für einen "
                                 "SMTP-Server auf diesem Rechner oder wenn für den Job "
                                 "ausdrücklich erlaubt"));
    }
    // Set before the exchange, so it stays true even when the server then refuses the login.
    m_secretInClear = !m_offers.encrypted;
    return bearer ? bearerLogin(mechanism) : passwordLogin(mechanism);
}

bool SMTP::passwordLogin(const QString& mechanism) {
    if (mechanism == QLatin1String("PLAIN")) {
        // PLAIN sends NUL, user, NUL, password as one base64 response and expects 235 at once.
        const QByteArray response = '\0' + UserId.toUtf8() + '\0' + UserPasswd.toUtf8();
        const SmtpReply done = m_connection->command("AUTH PLAIN " + response.toBase64());
        if (!done.is(235))
            return fail(QStringLiteral("Anmeldung abgelehnt: ") + done.describe());
        return true;
    }
    // Any mechanism other than PLAIN is LOGIN: two 334 prompts, answered with the base64 user and
    // then the password, and then 235.
    const SmtpReply start = m_connection->command("AUTH LOGIN");
    if (!start.is(334))
        return fail(QStringLiteral("Anmeldung nicht möglich: ") + start.describe());
    const SmtpReply user = m_connection->command(UserId.toUtf8().toBase64());
    if (!user.is(334))
        return fail(QStringLiteral("Benutzer abgelehnt: ") + user.describe());
    const SmtpReply done = m_connection->command(UserPasswd.toUtf8().toBase64());
    if (!done.is(235))
        return fail(QStringLiteral("Anmeldung abgelehnt: ") + done.describe());
    return true;
}

// RFC 7628 (OAUTHBEARER) and Google's XOAUTH2: one initial response; a refusal comes as a 334
// with the reason, which the client answers with an empty line before the final reply.
bool SMTP::bearerLogin(const QString& mechanism) {
    const QByteArray bearer = "auth=Bearer " + OAuthToken.toUtf8() + "\x01\x01";
    QByteArray response;
    if (mechanism == QLatin1String("OAUTHBEARER")) {
        const auto [host, port] = target();
        // OAUTHBEARER: the GS2 header "n,a=user," then \x01-separated host, port and bearer parts,
        // ending in \x01\x01. The host and port are those of target(), so a bracketed IPv6 host
        // keeps its brackets.
        response = "n,a=" + UserId.toUtf8() + ",\x01host=" + host.toUtf8() +
                   "\x01port=" + QByteArray::number(port) + "\x01" + bearer;
    } else {
        response = "user=" + UserId.toUtf8() + "\x01" + bearer;
    }
    SmtpReply done =
        m_connection->command("AUTH " + mechanism.toLatin1() + ' ' + response.toBase64());
    // The empty line answers a 334 refusal, and its reply (normally an error) becomes the final
    // verdict.
    if (done.is(334))
        done = m_connection->command(QByteArray());
    if (!done.is(235))
        return fail(QStringLiteral("Anmeldung abgelehnt: ") + done.describe());
    return true;
}

bool SMTP::sendMessage(const Msg& msg) {
    if (!m_connection)
        throw MailError(QStringLiteral("Keine Verbindung zum SMTP-Server"));
    m_failed = false;
    m_errorText.clear();
    const QString sender = msg.senderAddress();
    const QStringList recipients = msg.recipientAddresses();
    // All message checks and composing happen before MAIL FROM, so a faulty message throws without
    // starting a transaction.
    const QByteArray data = dotStuffed(msg.compose());

    const SmtpReply from = m_connection->command("MAIL FROM:<" + sender.toLatin1() + ">");
    if (!from.is(250))
        return fail(QStringLiteral("MAIL FROM abgelehnt: ") + from.describe());
    // The first refused recipient ends the transfer; 251 (forwarded) counts as accepted.
    for (const QString& recipient : recipients) {
        const SmtpReply to = m_connection->command("RCPT TO:<" + recipient.toLatin1() + ">");
        if (!to.is(250) && !to.is(251))
            return fail(QStringLiteral("RCPT TO <%1> abgelehnt: ").arg(recipient) + to.describe());
    }
    const SmtpReply start = m_connection->command("DATA");
    if (!start.is(354))
        return fail(QStringLiteral("DATA abgelehnt: ") + start.describe());
    // The dot-stuffed data already ends in CR LF "." CR LF, so it is sent as it is and the
    // server's verdict is read.
    const SmtpReply end = m_connection->sendData(data);
    if (!end.is(250))
        return fail(QStringLiteral("Nachricht abgelehnt: ") + end.describe());
    return true;
}

void SMTP::quit() noexcept {
    if (!m_connection)
        return;
    try {
        // QUIT is skipped on a broken connection, since sending on it would only throw. Its reply
        // is not checked.
        if (!m_connection->broken())
            m_connection->command("QUIT");
    } catch (...) {
        // The server may already have gone; the connection is closed either way.
    }
    // Resetting closes the connection whether or not QUIT went through.
    m_connection.reset();
}

} // namespace ds::mail
