/*
 * Sends one blocking HTTP POST with libcurl and reports its status, or a German reason when it
 * fails. Post sets up curl's global state once per process and builds the header list from the
 * request. It leaves out curl's Expect header, allows only http and https, and applies one timeout
 * to both the connection and the whole transfer. It throws the answer's body away. A transport
 * failure or a status outside 200 to 299 fills result.error. WebAddressForLog reduces an address
 * to scheme, host and port for the log.
 */
#include "platform/remote/httppost.h"

#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace ds::remote {
namespace {

void initCurlOnce() {
    static std::once_flag once;
    // std::call_once runs curl_global_init once, even when several threads post at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let the easy handle and the header list be freed on every return path.
struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The answer's body is not needed; reading it keeps curl from printing it.
size_t discard(char* /*data*/, size_t size, size_t count, void* /*user*/) {
    return size * count;
}

// Common failures get short German reasons; all others fall to curl's own text.
QString reasonOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Zeitlimit überschritten");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Rechner nicht gefunden");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("keine Verbindung");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Adresse ungültig");
    default:
        // curl's own texts name no address.
        return QString::fromUtf8(curl_easy_strerror(code));
    }
}

} // namespace

HttpResult Post(const HttpPost& request) {
    initCurlOnce();
    HttpResult result;
    const Easy easy(curl_easy_init());
    if (!easy) {
        result.error = QStringLiteral("curl nicht verfügbar");
        return result;
    }
    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        const QByteArray line = name + ": " + value;
        // On failure the list is unchanged and still owned by headers, so returning frees it.
        curl_slist* grown = curl_slist_append(headers.get(), line.constData());
        if (grown == nullptr) {
            result.error = QStringLiteral("zu wenig Speicher");
            return result;
        }
        (void)headers.release(); // the list grew in place: grown owns it now
        headers.reset(grown);
    }
    // curl sends "Expect: 100-continue" for larger bodies and waits for the answer: not here.
    curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
    if (grown != nullptr) {
        (void)headers.release();
        headers.reset(grown);
    }
    const QByteArray url = request.url.toUtf8();
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, as libcurl requires when threads share the
    // process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // curl reads the body in place rather than copying it, so request.body must live until
    // curl_easy_perform returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_TIMEOUT, long(request.timeoutSeconds));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(request.timeoutSeconds));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK) {
        result.error = reasonOf(code);
        return result;
    }
    // Any status outside 200 to 299 counts as a failure, and the number is kept in result.status.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
    if (result.status < 200 || result.status > 299)
        result.error = QStringLiteral("HTTP-Status %1").arg(result.status);
    return result;
}

QString WebAddressForLog(const QString& url) {
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return QStringLiteral("(ungültige Adresse)");
    // Path, query, user name and password are dropped, so no credential or token carried in the
    // address reaches the log.
    QString address = parsed.scheme() + QStringLiteral("://") + parsed.host();
    if (parsed.port() > 0)
        address += u':' + QString::number(parsed.port());
    return address;
}

} // namespace ds::remote
