/*
 * Implements the Store operations against an SFTP server, with one libcurl easy handle per
 * operation wrapped in Request. Request applies the destination's login, host-key pinning,
 * timeouts and permissions, and turns libcurl's result into RemoteError. put uploads under a
 * temporary name and uses post-transfer quote commands to replace the old file. get and list
 * stream the answer through receiveInto, and remove sends a single quote command. Exceptions
 * thrown by the caller's Reader or Sink inside libcurl callbacks are parked in Request::failure
 * and rethrown by perform once libcurl returns.
 */
#include "platform/remote/sftpstore.h"

#include "platform/remote/remoteerror.h"
#include "platform/text/stagename.h"

#include <QFile>
#include <QUrl>
#include <curl/curl.h>
#include <exception>
#include <memory>
#include <mutex>

namespace ds::remote {
namespace {

constexpr long kConnectSeconds = 30;
// A transfer that moves less than 1 byte per second for this many seconds is aborted. libcurl
// reports that as a timeout, which perform classes as transient, so UploadVerified retries it.
constexpr long kStallSeconds = 120;
constexpr long kUploadBuffer = 512L * 1024;

// curl_global_init must run before any handle exists and must not run twice at once; call_once
// holds that even when several threads build their first Request together.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SList = std::unique_ptr<curl_slist, ListDeleter>;

// curl_slist_append returns the head of the list, which is the new node when the list was empty,
// or null on failure, in which case list still owns the unchanged list. The head is released
// before reset because reset(next) with the same pointer would otherwise free the whole list
// through ListDeleter.
void append(SList& list, const QByteArray& line) {
    curl_slist* next = curl_slist_append(list.get(), line.constData());
    if (!next)
        throw std::bad_alloc();
    (void)list.release();
    list.reset(next);
}

// True when the known_hosts file already names host (by itself or as "[host]:port").
bool hostIsKnown(const QString& knownHosts, const QString& host, int port) {
    // A missing or unreadable file counts as "host not known", so the first connection pins the
    // key.
    QFile file(knownHosts);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray plain = host.toUtf8();
    const QByteArray withPort = '[' + plain + "]:" + QByteArray::number(port);
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Only the first field of a line, up to the first space, is taken as the comma-separated
        // host list. Example: "example.org,[example.org]:2222 ssh-ed25519 …" matches example.org
        // on any port, and also port 2222 through the bracketed form.
        const QByteArray hosts = line.left(line.indexOf(' '));
        for (const QByteArray& h : hosts.split(','))
            if (h == plain || h == withPort)
                return true;
    }
    return false;
}

} // namespace

// One transfer: the handle with the destination's login and host-key rules, the error text and
// an exception raised inside a callback, carried past libcurl.
struct SftpStore::Request {
    std::unique_ptr<CURL, EasyDeleter> easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Holds the exception a read or write callback caught; perform rethrows it before looking at
    // libcurl's code.
    std::exception_ptr failure;
    // Set by onHostKey when it rejects the server's key, so perform can report the host-key
    // message instead of libcurl's generic error.
    bool keyChanged = false;
    QString knownHosts;
    QString host;
    int port = 22;
    QByteArray strings[6]; // values libcurl keeps pointers to

    // The Request must stay at the address it was built at while the handle lives: this is the
    // host-key callback's data, and errorBuffer and strings are handed to libcurl by address.
    Request(const Destination& d, const QString& knownHostsFile, const QByteArray& url) {
        initCurlOnce();
        easy.reset(curl_easy_init());
        if (!easy)
            throw RemoteError(QStringLiteral("SFTP-Fehler: libcurl kann nicht beginnen"));
        knownHosts = knownHostsFile;
        host = d.host;
        port = d.port;
        CURL* e = easy.get();
        strings[0] = url;
        strings[1] = d.user.toUtf8();
        strings[2] = d.password.toUtf8();
        strings[3] = QFile::encodeName(d.keyFile);
        strings[4] = d.passphrase.toUtf8();
        strings[5] = QFile::encodeName(knownHosts);
        curl_easy_setopt(e, CURLOPT_URL, strings[0].constData());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "sftp");
        // Keeps libcurl from using signals for its timeouts, as transfers may run on threads other
        // than the main one.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(e, CURLOPT_USERNAME, strings[1].constData());
        // auth offers each method the destination has material for: public key when a key file is
        // set, password and keyboard-interactive when a password is set, or both.
        long auth = 0;
        if (!d.keyFile.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, strings[3].constData());
            if (!d.passphrase.isEmpty())
                curl_easy_setopt(e, CURLOPT_KEYPASSWD, strings[4].constData());
            auth |= CURLSSH_AUTH_PUBLICKEY;
        }
        if (!d.password.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_PASSWORD, strings[2].constData());
            auth |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
        }
        curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, auth);
        curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, strings[5].constData());
        curl_easy_setopt(e, CURLOPT_SSH_KEYFUNCTION, &Request::onHostKey);
        curl_easy_setopt(e, CURLOPT_SSH_KEYDATA, this);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
        // Files and folders the server creates for this program get owner-only permissions.
        curl_easy_setopt(e, CURLOPT_NEW_FILE_PERMS, 0600L);
        curl_easy_setopt(e, CURLOPT_NEW_DIRECTORY_PERMS, 0700L);
    }

    // libcurl calls this after checking the server's key against the known_hosts file. A rejected
    // key, whether it differs from the pinned one or is missing while the host is listed under
    // another key type, sets keyChanged and refuses the connection.
    static int onHostKey(CURL*, const curl_khkey*, const curl_khkey*, enum curl_khmatch match,
                         void* data) {
        auto* self = static_cast<Request*>(data);
        if (match == CURLKHMATCH_OK)
            return CURLKHSTAT_FINE;
        // Missing: pinned now, unless a key of another type is pinned for the host already.
        if (match == CURLKHMATCH_MISSING && !hostIsKnown(self->knownHosts, self->host, self->port))
            return CURLKHSTAT_FINE_ADD_TO_FILE;
        self->keyChanged = true;
        return CURLKHSTAT_REJECT;
    }

    // Runs the transfer; throws RemoteError (or what a callback raised) on failure.
    void perform() {
        // Order matters: a callback that aborted makes libcurl return an abort or write error that
        // would hide the real cause, so failure is checked first, then keyChanged.
        const CURLcode code = curl_easy_perform(easy.get());
        if (failure)
            std::rethrow_exception(failure);
        if (code == CURLE_OK)
            return;
        if (keyChanged)
            throw RemoteError(QStringLiteral("der Host-Schlüssel von %1:%2 stimmt nicht mit dem "
                                             "in <%3> gespeicherten überein: Verbindung abgelehnt")
                                  .arg(host)
                                  .arg(port)
                                  .arg(knownHosts));
        // libcurl's error buffer, filled during the transfer, is more specific than the generic
        // text for the code; it is used whenever it is not empty.
        const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer).trimmed()
                                              : QString::fromUtf8(curl_easy_strerror(code));
        // Only the connection faults listed below are marked transient, which is what
        // UploadVerified retries on; a denied login, a full disk and every other code are final.
        switch (code) {
        case CURLE_LOGIN_DENIED:
            throw RemoteError(QStringLiteral("Anmeldung abgelehnt (%1)").arg(detail));
        case CURLE_REMOTE_DISK_FULL:
            throw RemoteError(QStringLiteral("kein Platz auf dem Server (%1)").arg(detail));
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SSH: // the session broke off (a reset connection, a server that died)
            throw RemoteError(QStringLiteral("SFTP-Verbindung gestört: %1").arg(detail), true);
        default:
            throw RemoteError(QStringLiteral("SFTP-Fehler: %1").arg(detail));
        }
    }
};

SftpStore::SftpStore(Destination destination, QString knownHosts)
    : m_d(std::move(destination)), m_knownHosts(std::move(knownHosts)) {}

QString SftpStore::address() const {
    return m_d.address();
}

// sftp://host:port/abs/folder/name, or /~/folder/name for a folder relative to the home.
QByteArray SftpStore::url(const QString& name) const {
    QByteArray path;
    QString folder = m_d.folder;
    if (!folder.startsWith(u'/'))
        path = "/~";
    for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts))
        path += '/' + QUrl::toPercentEncoding(part);
    path += '/' + QUrl::toPercentEncoding(name);
    QString host = m_d.host;
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return "sftp://" + QUrl::toAce(host) + ':' + QByteArray::number(m_d.port) + path;
}

// The path of name in a quote command: absolute, or "/~/…", in double quotes.
QByteArray SftpStore::quotedPath(const QString& name) const {
    QString path = m_d.folder;
    if (!path.startsWith(u'/'))
        path.prepend(QStringLiteral("/~/"));
    if (!path.endsWith(u'/'))
        path += u'/';
    path += name;
    QByteArray quoted = path.toUtf8();
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + quoted + '"';
}

void SftpStore::put(const QString& name, qint64 size, const Reader& read) {
    // The bytes go only to this temporary name, so a broken transfer leaves no partial file under
    // name itself.
    const QString temporary = text::StagePrefix(name) + QStringLiteral("part");
    Request r(m_d, m_knownHosts, url(temporary));
    CURL* e = r.easy.get();
    // Source lives on put's stack and is reached through READDATA; it outlives perform, the only
    // time libcurl calls onRead.
    struct Source {
        const Reader* read;
        Request* request;
    } source{&read, &r};
    // The unary + turns the captureless lambda into a plain function pointer, the form libcurl's
    // variadic setopt expects. An exception from the Reader is kept in failure, and
    // CURL_READFUNC_ABORT stops the transfer.
    auto onRead = +[](char* buffer, size_t unit, size_t count, void* data) -> size_t {
        auto* s = static_cast<Source*>(data);
        try {
            return size_t((*s->read)(buffer, qint64(unit * count)));
        } catch (...) {
            s->request->failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    };
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(e, CURLOPT_READDATA, &source);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
    // Missing folders along the path are created, with the 0700 permissions set in Request.
    curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    // The server's rename does not replace: an older file of the name goes first ("*": its
    // absence is no error). Runs only after the whole file has been acknowledged.
    SList after;
    append(after, "*rm " + quotedPath(name));
    append(after, "rename " + quotedPath(temporary) + ' ' + quotedPath(name));
    // after must stay alive until perform returns, because the handle only points to it; it is
    // freed when put ends.
    curl_easy_setopt(e, CURLOPT_POSTQUOTE, after.get());
    try {
        r.perform();
    } catch (...) {
        // Any failure, including a rethrown Reader exception, first tries to delete the temporary
        // file and then rethrows the original error.
        cleanUp(temporary);
        throw;
    }
}

// remove opens a Request of its own. Only RemoteError is swallowed, so the error that put rethrows
// is the one from the transfer, and any other exception passes through.
void SftpStore::cleanUp(const QString& temporary) {
    try {
        remove(temporary);
    } catch (const RemoteError&) {
        // The connection is gone or the file never came: the next run's clean-up takes it.
    }
}

namespace {

// Shared by get and list. Returning 0, which is less than the bytes delivered, makes libcurl abort
// with a write error, and perform then rethrows what the sink threw.
void receiveInto(SftpStore::Request& r, const Sink& sink) {
    struct Target {
        const Sink* sink;
        SftpStore::Request* request;
    } target{&sink, &r};
    auto onWrite = +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* t = static_cast<Target*>(user);
        try {
            (*t->sink)(data, qint64(size * count));
            return size * count;
        } catch (...) {
            t->request->failure = std::current_exception();
            return 0;
        }
    };
    curl_easy_setopt(r.easy.get(), CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(r.easy.get(), CURLOPT_WRITEDATA, &target);
    r.perform();
}

} // namespace

void SftpStore::get(const QString& name, const Sink& sink) {
    Request r(m_d, m_knownHosts, url(name));
    receiveInto(r, sink);
}

QStringList SftpStore::list() {
    QByteArray text;
    Request r(m_d, m_knownHosts, url(QString()));
    // The empty name addresses the folder, and DIRLISTONLY asks for bare entry names, one per
    // line.
    curl_easy_setopt(r.easy.get(), CURLOPT_DIRLISTONLY, 1L);
    receiveInto(r, [&](const char* data, qint64 n) { text.append(data, n); });
    QStringList names;
    for (const QByteArray& line : text.split('\n')) {
        // trimmed also drops a trailing carriage return. "." and ".." are skipped, and the names
        // are sorted so callers get a stable order.
        const QString name = QString::fromUtf8(line.trimmed());
        if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    names.sort();
    return names;
}

void SftpStore::remove(const QString& name) {
    // The URL is the folder. QUOTE runs the rm before the transfer, and NOBODY keeps libcurl from
    // listing or downloading anything, so the command is the whole operation. Without the "*" used
    // in put, a missing file makes rm fail and perform throw.
    Request r(m_d, m_knownHosts, url(QString()));
    SList commands;
    append(commands, "rm " + quotedPath(name));
    curl_easy_setopt(r.easy.get(), CURLOPT_QUOTE, commands.get());
    curl_easy_setopt(r.easy.get(), CURLOPT_NOBODY, 1L);
    r.perform();
}

} // namespace ds::remote
