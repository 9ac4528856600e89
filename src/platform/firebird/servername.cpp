/*
 * Checks a job's server name and rewrites it into the prefix that the Firebird client library puts
 * before a database path or "service_mgr". parse trims the name, tells the inet URL forms from the
 * plain forms and hands the host-and-port part to splitHostPort. It then range-checks a numeric
 * port and, on refusal, writes German text to its out-parameter and returns an empty address.
 * serverNameProblem passes on only that text. serverPrefix throws it as Error, or else rebuilds
 * the name: brackets go back around IPv6 hosts, plain forms get "/port" before ":", and URL forms
 * get ":port" and a closing "/".
 */
#include "platform/firebird/servername.h"

#include "platform/firebird/fberror.h"
#include "platform/firebird/protocol.h"

#include <QRegularExpression>

#include <optional>

namespace ds::fb {
namespace {

struct ServerAddress {
    QString scheme; // empty, or inet / inet4 / inet6
    QString host;   // an IPv6 address without its brackets
    QString port;   // digits or a service name; empty for the default port
    // Set only when the bracketed pattern matched, so serverPrefix knows to put the brackets back
    // around host.
    bool ipv6 = false;
};

// Used whenever neither pattern matches, and for a "/port" inside a URL, so every malformed name
// gets the same list of accepted forms.
QString notUnderstood(const QString& name) {
    return QStringLiteral("Servername \"%1\" wird nicht verstanden. Möglich sind: Rechner, "
                          "Rechner/Port, Rechner:Port, [IPv6-Adresse]:Port, inet://Rechner:Port.")
        .arg(name);
}

// Host and port of "host", "host/port", "host:port", "[v6]", "[v6]/port", "[v6]:port".
// slashPort: whether "/port" is allowed (Firebird's form; not inside a URL).
std::optional<ServerAddress> splitHostPort(const QString& text, bool slashPort) {
    // Group 1 is the host and must hold at least one colon, so "[db]" is refused; a "%zone" suffix
    // is kept in the host. Group 2 is the slash alone, group 3 a port or service name after it,
    // and group 4 digits after a colon. Example: "[fe80::1%eth0]/gds_db" gives host "fe80::1%eth0"
    // and port "gds_db".
    static const QRegularExpression bracketed(QStringLiteral(
        R"(^\[([0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*(?:%[A-Za-z0-9_.-]+)?)\](?:(/)([A-Za-z0-9_-]+)|:([0-9]+))?$)"));
    // The host may hold no colon, so a bare IPv6 address such as "fe80::1" fails here, and also
    // fails the bracketed form.
    static const QRegularExpression plain(
        QStringLiteral(R"(^([A-Za-z0-9_.-]+)(?:(/)([A-Za-z0-9_-]+)|:([0-9]+))?$)"));
    for (const QRegularExpression* form : {&bracketed, &plain}) {
        const QRegularExpressionMatch match = form->match(text);
        if (!match.hasMatch())
            continue;
        // Group 2 is non-empty only for the "/port" form; inside a URL that is refused and parse
        // reports notUnderstood.
        if (!slashPort && !match.captured(2).isEmpty())
            return std::nullopt;
        ServerAddress address;
        address.host = match.captured(1);
        // Example: "db:3051" leaves groups 2 and 3 empty and takes "3051" from group 4; "db" alone
        // leaves port empty.
        address.port = match.captured(2).isEmpty() ? match.captured(4) : match.captured(3);
        address.ipv6 = form == &bracketed;
        return address;
    }
    return std::nullopt;
}

// The address, or the German refusal.
ServerAddress parse(const QString& serverName, QString* problem) {
    const QString name = serverName.trimmed();
    if (name.isEmpty()) {
        *problem = QStringLiteral(
            "Kein Servername: mit dem Protokoll TCP muss der Job den Datenbankserver nennen.");
        return {};
    }
    static const QRegularExpression url(QStringLiteral(R"(^([A-Za-z0-9]+)://(.*?)/?$)"));
    std::optional<ServerAddress> address;
    if (const QRegularExpressionMatch match = url.match(name); match.hasMatch()) {
        // Lower-cased here because this text goes into the prefix; "INET4" becomes "inet4".
        const QString scheme = match.captured(1).toLower();
        if (scheme != QLatin1String("inet") && scheme != QLatin1String("inet4") &&
            scheme != QLatin1String("inet6")) {
            *problem = QStringLiteral("Servername \"%1\": das Protokoll \"%2\" wird nicht "
                                      "unterstützt, nur TCP (inet://, inet4://, inet6://).")
                           .arg(name, match.captured(1));
            return {};
        }
        address = splitHostPort(match.captured(2), false);
        if (address)
            address->scheme = scheme;
    } else {
        address = splitHostPort(name, true);
    }
    if (!address) {
        *problem = notUnderstood(name);
        return {};
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Only digit ports are checked; a service name passes as written. Example: "70000" fails the
    // upper bound, "0" the lower one, and "000080" the length check although its value is 80.
    if (digits.match(address->port).hasMatch() &&
        (address->port.size() > 5 || address->port.toInt() < 1 || address->port.toInt() > 65535)) {
        *problem = QStringLiteral("Servername \"%1\": der Port \"%2\" ist keine Zahl von 1 bis "
                                  "65535.")
                       .arg(name, address->port);
        return {};
    }
    return *address;
}

} // namespace

QString serverNameProblem(const QString& serverName) {
    QString problem;
    // The address is discarded; only the refusal text matters here.
    parse(serverName, &problem);
    return problem;
}

QString serverPrefix(const QString& serverName) {
    QString problem;
    const ServerAddress address = parse(serverName, &problem);
    if (!problem.isEmpty())
        throw Error(problem);
    const QString host =
        address.ipv6 ? QLatin1Char('[') + address.host + QLatin1Char(']') : address.host;
    if (!address.scheme.isEmpty()) {
        const QString port = address.port.isEmpty() ? QString() : QLatin1Char(':') + address.port;
        return address.scheme + QStringLiteral("://") + host + port + QLatin1Char('/');
    }
    // Plain forms always leave with Firebird's slash port. Input "db:3051" becomes "db/3051:", and
    // "db" alone becomes "db:".
    const QString port = address.port.isEmpty() ? QString() : QLatin1Char('/') + address.port;
    return host + port + QLatin1Char(':');
}

QString databaseConnectionName(int protocol, const QString& serverName, const QString& path) {
    // For the local protocol the server name is not looked at at all, so even an unusable one
    // raises no Error.
    if (protocol == Local)
        return path;
    return serverPrefix(serverName) + path;
}

} // namespace ds::fb
