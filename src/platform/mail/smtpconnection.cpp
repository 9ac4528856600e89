/*
 * Opens an SMTP connection through libcurl and then talks to the server directly over the socket
 * libcurl leaves open. open() drives an easy handle in connect-only mode through a multi handle,
 * so libcurl does the greeting, EHLO, STARTTLS or TLS and the certificate check while OnWait keeps
 * running. Meanwhile a debug hook records the EHLO answers from which learnOffers derives the
 * offered extensions and AUTH mechanisms. After that, command() and sendData() write with
 * curl_easy_send and read CR LF reply lines with curl_easy_recv, each exchange under its own
 * deadline. open() reports failures as text, with TLS failures reworded, while a failure during an
 * exchange marks the connection broken and throws MailError.
 */
#include "platform/mail/smtpconnection.h"

#include "platform/mail/mailerror.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace ds::mail {
namespace {

// No wait blocks longer than this, so onWait runs about every 50 ms.
constexpr int kPollSliceMs = 50;
// A buffer that grows past 64 KiB without a line end is treated as an invalid reply instead of
// being read further.
constexpr qsizetype kMaxReplyLine = 64 * 1024;

void initCurlOnce() {
    static std::once_flag once;
    // curl_global_init must run once per process before the first handle is made, and call_once
    // also covers concurrent first calls.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Waits up to ms for the socket to be readable or writable. True also when poll reports an error
// state, and the following recv or send then returns that error.
bool socketReady(curl_socket_t socket, bool forWrite, int ms) {
#ifdef _WIN32
    WSAPOLLFD p{socket, short(forWrite ? POLLWRNORM : POLLRDNORM), 0};
    return WSAPoll(&p, 1, ms) > 0;
#else
    pollfd p{socket, short(forWrite ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, ms) > 0;
#endif
}

// A host name, an IPv4 address or an IPv6 address (bare or in brackets) as the URL wants
// it; empty when the text could change the meaning of the URL.
QString urlHost(const QString& host) {
    QString h = host;
    // Example: "[::1]" and "::1" both give "[::1]", "mail.example.org" stays as it is, and "a/b"
    // or "user@host" give an empty result. Only letters, digits, '.', '-', '_' and ':' are
    // allowed, so the text cannot add a user, path or query to the URL.
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    if (h.isEmpty())
        return {};
    bool colon = false;
    for (QChar c : h) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '_' || u == ':';
        if (!ok)
            return {};
        colon = colon || u == ':';
    }
    return colon ? '[' + h + ']' : h;
}

QString printable(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        // Control characters and DEL become blanks, so server text shown in messages stays on one
        // line.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return text.trimmed();
}

// The server's answers to EHLO as libcurl passes them by: only these lines are kept, and only
// while the connection opens (the debug hook is removed before anything secret is sent).
struct EhloCapture {
    // True while the last command libcurl sent was EHLO, so only EHLO answers are collected.
    bool inEhlo = false;
    // Set once HELO was sent at all, which means EHLO was refused and no extensions are known.
    bool helo = false;
    bool startTls = false;
    bool startTlsSent = false;
    // Set when EHLO or HELO follows a sent STARTTLS, which is how learnOffers knows the session is
    // encrypted.
    bool ehloInsideTls = false; // libcurl greets again only after a completed TLS handshake
    // Holds an incoming line until its LF arrives, since libcurl may hand replies over in pieces.
    QByteArray partial;
    QList<QByteArray> lines; // of the latest EHLO answer
};

// libcurl calls this for each piece of traffic it logs: HEADER_OUT pieces are commands sent, and
// HEADER_IN pieces are server reply text.
int captureEhlo(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* c = static_cast<EhloCapture*>(user);
    const QByteArray bytes(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        const QByteArray verb = bytes.left(5).toUpper();
        c->inEhlo = verb.startsWith("EHLO");
        c->helo = c->helo || verb.startsWith("HELO");
        if (c->startTlsSent && (c->inEhlo || verb.startsWith("HELO")))
            c->ehloInsideTls = true;
        c->startTlsSent = c->startTlsSent || bytes.toUpper().startsWith("STARTTLS");
        // Each new EHLO starts a fresh list, so after STARTTLS the answer given inside TLS
        // replaces the earlier one.
        if (c->inEhlo)
            c->lines.clear();
        c->partial.clear();
    } else if (type == CURLINFO_HEADER_IN && c->inEhlo) {
        c->partial += bytes;
        qsizetype end = 0;
        while ((end = c->partial.indexOf('\n')) >= 0) {
            const QByteArray line = c->partial.left(end).trimmed();
            c->partial.remove(0, end + 1);
            c->lines << line;
            // mid(4) drops the "250-" or "250 " prefix before the keyword is compared.
            if (line.size() > 4 && line.mid(4).trimmed().toUpper() == "STARTTLS")
                c->startTls = true;
        }
    }
    // libcurl requires the debug callback to return 0.
    return 0;
}

// The AUTH mechanisms named in an EHLO answer ("250-AUTH PLAIN LOGIN", "250-AUTH=LOGIN").
QStringList authMechanisms(const QList<QByteArray>& lines) {
    QStringList out;
    for (const QByteArray& line : lines) {
        // "250-AUTH PLAIN LOGIN" gives "AUTH PLAIN LOGIN" here and then PLAIN and LOGIN;
        // "250-AUTH=LOGIN" gives LOGIN. Names are uppercased and duplicates dropped, so two AUTH
        // lines merge.
        const QByteArray text = line.mid(4).trimmed();
        if (!text.toUpper().startsWith("AUTH") || text.size() < 5 ||
            (text.at(4) != ' ' && text.at(4) != '='))
            continue;
        for (const QByteArray& m : text.mid(5).simplified().split(' ')) {
            const QString name = QString::fromLatin1(m).toUpper();
            if (!name.isEmpty() && !out.contains(name))
                out << name;
        }
    }
    return out;
}

// "Jan  3 04:40:00 2027 GMT" as OpenSSL prints it, as "03.01.2027"; as it is when unreadable.
QString germanDate(const QByteArray& text) {
    // simplified() folds the double blank of a one-digit day, so "Jan  3" matches the "MMM d"
    // format.
    const QString simple = QString::fromLatin1(text).simplified();
    const QDateTime time =
        QLocale::c().toDateTime(simple, QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy")) : simple;
}

// The codes counted as TLS or certificate failures. For them open() sets securityFailed and words
// the message through tlsFailure.
bool isTlsError(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
        return true;
    default:
        return false;
    }
}

// Verification results of OpenSSL (X509_V_ERR_...) that libcurl hands on.
constexpr long kUnspecified = 1;
constexpr long kUnableToGetIssuer = 2;
constexpr long kNotYetValid = 9;
constexpr long kExpired = 10;
constexpr long kSelfSigned = 18;
constexpr long kSelfSignedInChain = 19;
constexpr long kIssuerNotLocal = 20;
constexpr long kLeafNotVerifiable = 21;
constexpr long kHostnameMismatch = 62;
constexpr long kIpMismatch = 64;

} // namespace

// Owns the libcurl handles of one open connection and everything libcurl points into: the error
// buffer and the EHLO capture are passed to libcurl by address. They therefore live in this heap
// object, which must not be destroyed while the easy handle is in use.
struct SmtpConnection::Handles {
    struct MultiDeleter {
        void operator()(CURLM* m) const { curl_multi_cleanup(m); }
    };
    struct EasyDeleter {
        void operator()(CURL* e) const { curl_easy_cleanup(e); }
    };
    std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
    std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
    // Records whether the easy handle joined the multi handle, so the destructor removes it only
    // then.
    bool added = false;
    // The socket libcurl leaves open after connecting; commands and replies go over it.
    curl_socket_t socket = CURL_SOCKET_BAD;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Reset at each exchange by sendData and checked while waiting.
    QDeadlineTimer deadline;
    EhloCapture ehlo;

    ~Handles() {
        // The easy handle leaves the multi handle before either is cleaned up; cleaning up
        // the easy handle closes the connection.
        if (added)
            curl_multi_remove_handle(multi.get(), easy.get());
    }
};

SmtpConnection::SmtpConnection(int timeoutMs, std::function<void()> onWait)
    : m_timeoutMs(timeoutMs), m_onWait(std::move(onWait)) {}

SmtpConnection::~SmtpConnection() = default;

QString SmtpConnection::open(const QString& host, int port, const QString& heloName,
                             SmtpSecurity security, const QString& caFile) {
    // Any earlier connection is closed first, so an open() that fails leaves no handles behind.
    close();
    m_securityFailed = false;
    m_offers = {};
    const QString hostPart = urlHost(host);
    if (hostPart.isEmpty())
        return QStringLiteral("ungültiger Servername");
    initCurlOnce();
    m_handles = std::make_unique<Handles>();
    Handles& h = *m_handles;
    if (!h.multi || !h.easy)
        throw MailError(QStringLiteral("libcurl kann nicht initialisiert werden"));

    const QByteArray scheme = security == SmtpSecurity::Tls ? "smtps://" : "smtp://";
    // libcurl presents the URL path as the EHLO or HELO domain, so the percent-encoded heloName
    // goes there. An empty path would leave the choice to libcurl.
    const QByteArray url = scheme + hostPart.toLatin1() + ":" + QByteArray::number(port) + "/" +
                           QUrl::toPercentEncoding(heloName);
    CURL* e = h.easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // STARTTLS whenever offered; whether a password may go without it is decided before
    // AUTH. A certificate that fails the check ends the connection in either case.
    curl_easy_setopt(e, CURLOPT_USE_SSL,
                     long(security == SmtpSecurity::None ? CURLUSESSL_NONE : CURLUSESSL_TRY));
    // Peer and host-name checks are both on for STARTTLS and for implicit TLS.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps the certificate details that learnOffers reads the expiry date from.
    curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
    const QByteArray caPath = QFile::encodeName(caFile);
    if (!caFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, caPath.constData());
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, captureEhlo);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &h.ehlo);
    // Verbose mode is what makes libcurl call the debug hook at all.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, ""); // straight to the server, whatever the environment says
    // libcurl stops after greeting, EHLO and TLS and hands the socket over instead of running a
    // mail transfer itself.
    curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
    // Keeps libcurl from using signals for its time-outs, since this runs inside an application
    // thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeoutMs));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(m_timeoutMs));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h.errorBuffer);
    if (curl_multi_add_handle(h.multi.get(), e) != CURLM_OK)
        throw MailError(QStringLiteral("libcurl kann nicht initialisiert werden"));
    h.added = true;

    // libcurl keeps its own time-out; the deadline is a backstop a little later.
    const QDeadlineTimer backstop(m_timeoutMs + 2000);
    // Starts as a time-out, so a loop ended by the backstop or with no transfer running but no
    // done message reports a time-out.
    CURLcode result = CURLE_OPERATION_TIMEDOUT;
    bool done = false;
    for (;;) {
        int running = 0;
        curl_multi_perform(h.multi.get(), &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(h.multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        // Ends when libcurl reports the transfer done, runs nothing more, or the backstop passes.
        if (done || running == 0 || backstop.hasExpired())
            break;
        curl_multi_poll(h.multi.get(), nullptr, 0, kPollSliceMs, nullptr);
        if (m_onWait)
            m_onWait();
    }
    if (result == CURLE_OK)
        curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &h.socket);
    // The hook is switched off here, after connecting, so later commands and their replies are
    // never captured.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, nullptr);
    if (result != CURLE_OK || h.socket == CURL_SOCKET_BAD) {
        QString message = h.errorBuffer[0] ? QString::fromUtf8(h.errorBuffer)
                                           : QString::fromUtf8(curl_easy_strerror(result));
        // tlsFailure reads the verify result and the error buffer from the handles, so it must run
        // before close() below destroys them.
        if (isTlsError(result)) {
            m_securityFailed = true;
            message = tlsFailure(int(result), host, caFile);
        }
        close();
        return message;
    }
    learnOffers(security);
    return {};
}

void SmtpConnection::learnOffers(SmtpSecurity security) {
    Handles& h = *m_handles;
    // Extensions are known only when EHLO was accepted; after a HELO fallback the mechanism list
    // stays empty.
    m_offers.extended = !h.ehlo.helo;
    m_offers.startTls = h.ehlo.startTls;
    m_offers.mechanisms = m_offers.extended ? authMechanisms(h.ehlo.lines) : QStringList();
    m_offers.encrypted = security == SmtpSecurity::Tls || h.ehlo.ehloInsideTls;
    curl_certinfo* certs = nullptr;
    if (m_offers.encrypted &&
        curl_easy_getinfo(h.easy.get(), CURLINFO_CERTINFO, &certs) == CURLE_OK && certs &&
        certs->num_of_certs > 0) {
        // certinfo[0] is the server's own certificate; its "Expire date:" entry, 12 characters
        // long, is cut off before the date is converted.
        for (curl_slist* item = certs->certinfo[0]; item; item = item->next) {
            const QByteArray entry(item->data);
            if (entry.startsWith("Expire date:"))
                m_offers.certificateExpiry = germanDate(entry.mid(12));
        }
    }
}

QString SmtpConnection::tlsFailure(int curlCode, const QString& host, const QString& caFile) const {
    long verify = 0;
    // Stays 0 when libcurl has no verification result to give.
    curl_easy_getinfo(m_handles->easy.get(), CURLINFO_SSL_VERIFYRESULT, &verify);
    const QString detail = m_handles->errorBuffer[0]
                               ? QString::fromUtf8(m_handles->errorBuffer)
                               : QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode)));
    // Only CA file and peer verification failures get their own wording; every other TLS code
    // falls through to the general message with libcurl's detail.
    if (curlCode == CURLE_SSL_CACERT_BADFILE)
        return QStringLiteral("CA-Datei \"%1\" kann nicht gelesen werden").arg(caFile);
    if (curlCode == CURLE_PEER_FAILED_VERIFICATION) {
        switch (verify) {
        case kExpired:
            return QStringLiteral("Zertifikat des SMTP-Servers ist abgelaufen");
        case kNotYetValid:
            return QStringLiteral("Zertifikat des SMTP-Servers ist noch nicht gültig");
        case kUnableToGetIssuer:
        case kSelfSigned:
        case kSelfSignedInChain:
        case kIssuerNotLocal:
        case kLeafNotVerifiable:
            return QStringLiteral(
                "Zertifikat des SMTP-Servers stammt von einer unbekannten Zertifizierungsstelle");
        case 0:
        case kUnspecified: // the chain holds; libcurl's own check of the name refused it
        case kHostnameMismatch:
        case kIpMismatch:
            return QStringLiteral("Zertifikat des SMTP-Servers gilt nicht für \"%1\"").arg(host);
        default:
            return QStringLiteral("Zertifikat des SMTP-Servers nicht anerkannt (%1): %2")
                .arg(verify)
                .arg(detail);
        }
    }
    return QStringLiteral("TLS-Verbindung zum SMTP-Server fehlgeschlagen: %1").arg(detail);
}

void SmtpConnection::close() {
    // Destroying the handles closes the connection. Clearing broken lets open() on the same object
    // start over.
    m_handles.reset();
    m_buffer.clear();
    m_broken = false;
}

void SmtpConnection::breakOff(const QString& message) {
    // Marked broken before throwing, so every later sendData refuses at once and SMTP::quit skips
    // QUIT.
    m_broken = true;
    throw MailError(message);
}

SmtpReply SmtpConnection::command(const QByteArray& line) {
    // A CR or LF inside the line could make the server read a second command, so such a line is
    // refused before anything is sent.
    if (line.contains('\r') || line.contains('\n'))
        throw MailError(QStringLiteral("SMTP-Befehl mit Zeilenumbruch abgewiesen"));
    return sendData(line + "\r\n");
}

SmtpReply SmtpConnection::sendData(const QByteArray& data) {
    if (!m_handles || m_broken)
        throw MailError(QStringLiteral("Keine Verbindung zum SMTP-Server"));
    // One deadline covers sending and the whole reply, so a slow multi-line answer cannot exceed
    // the timeout in total.
    m_handles->deadline = QDeadlineTimer(m_timeoutMs);
    sendAll(data);
    return readReply();
}

void SmtpConnection::waitFor(bool forWrite) {
    Handles& h = *m_handles;
    while (!socketReady(h.socket, forWrite, kPollSliceMs)) {
        if (m_onWait)
            m_onWait();
        if (h.deadline.hasExpired())
            breakOff(QStringLiteral("Keine Antwort vom SMTP-Server innerhalb von %1 s")
                         .arg(m_timeoutMs / 1000.0));
    }
}

void SmtpConnection::sendAll(const QByteArray& data) {
    qsizetype offset = 0;
    while (offset < data.size()) {
        size_t sent = 0;
        const CURLcode rc = curl_easy_send(m_handles->easy.get(), data.constData() + offset,
                                           size_t(data.size() - offset), &sent);
        // The socket is not ready for more data, so wait until it is writable and then try again
        // from the same offset.
        if (rc == CURLE_AGAIN) {
            waitFor(true);
            continue;
        }
        if (rc != CURLE_OK)
            breakOff(QStringLiteral("Verbindung zum SMTP-Server unterbrochen (%1)")
                         .arg(QString::fromUtf8(curl_easy_strerror(rc))));
        // curl_easy_send may take only part of the data; the rest goes in the next round.
        offset += qsizetype(sent);
    }
}

QByteArray SmtpConnection::readLine() {
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            // Replies end in CR LF, but a bare LF is accepted too, with the CR dropped when
            // present.
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        if (m_buffer.size() > kMaxReplyLine)
            breakOff(QStringLiteral("Ungültige Antwort vom SMTP-Server"));
        char chunk[4096];
        size_t got = 0;
        const CURLcode rc = curl_easy_recv(m_handles->easy.get(), chunk, sizeof chunk, &got);
        if (rc == CURLE_AGAIN) {
            waitFor(false);
            continue;
        }
        // A receive that returns OK with zero bytes means the server closed the connection.
        if (rc != CURLE_OK || got == 0)
            breakOff(QStringLiteral("Verbindung zum SMTP-Server unterbrochen"));
        m_buffer.append(chunk, qsizetype(got));
    }
}

SmtpReply SmtpConnection::readReply() {
    SmtpReply reply;
    QStringList texts;
    for (;;) {
        const QByteArray line = readLine();
        bool ok = line.size() >= 3;
        // A reply line must start with three digits; "25x" or a line shorter than three characters
        // ends the connection as invalid.
        const int code = ok ? line.left(3).toInt(&ok) : 0;
        if (!ok || (line.size() > 3 && line.at(3) != ' ' && line.at(3) != '-'))
            breakOff(QStringLiteral("Ungültige Antwort vom SMTP-Server"));
        reply.code = code;
        texts << printable(line.mid(4));
        // A '-' after the code announces another line. Example: "250-mail" then "250 ok" gives
        // code 250 and text "mail ok", with the code taken from the last line.
        if (line.size() == 3 || line.at(3) == ' ')
            break;
    }
    reply.text = texts.join(u' ');
    return reply;
}

} // namespace ds::mail
