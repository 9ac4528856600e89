#pragma once
// One HTTP POST with a hard time limit, for the messages a run sends to web services. The
// address may carry secrets (a token in its path or query): only WebAddressForLog of it is
// ever shown.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace ds::remote {

struct HttpPost {
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers; // name, value
    QByteArray body;
    int timeoutSeconds = 5; // connecting, sending and the answer together
};

// What came of a POST: error empty when the server answered with a 2xx status; otherwise a
// German reason without the address ("HTTP-Status 500", "Zeitlimit überschritten", …).
struct HttpResult {
    long status = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Sends the request; never throws.
HttpResult Post(const HttpPost& request);

// Scheme and host (with a port when given) of url, "https://ntfy.example"; nothing of its
// user, path or query.
QString WebAddressForLog(const QString& url);

} // namespace ds::remote
