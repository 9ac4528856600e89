#pragma once
// A job's Servername in the forms Firebird users write, turned into the one form the client
// library reads without doubt. Accepted:
//   host                       host name, IPv4 address
//   host/port, host/service    Firebird's own form (a service name of /etc/services)
//   host:port                  port in digits; the library itself would take the port for the
//                              start of the path and go to port 3050
//   [v6], [v6]/port, [v6]:port an IPv6 address in brackets
//   inet://host[:port][/]      and inet4://, inet6:// (which fix the address family)
// Anything else (no name, a bare IPv6 address, named pipes, other protocols, a port out of
// range) is refused with a German text: the program never connects to a server the user did
// not name.

#include <QString>

namespace ds::fb {

// What goes before the path or "service_mgr": "host/port:" ("host:" without a port), or
// "inet4://host:port/" for the URL forms. Throws Error (German text) for a name it refuses.
QString serverPrefix(const QString& serverName);
// The German refusal for serverName; empty when serverPrefix takes it.
QString serverNameProblem(const QString& serverName);
// The database name of an attachment: the path alone for the local protocol, otherwise the
// server's prefix and the path. Throws Error for a server name that is refused.
QString databaseConnectionName(int protocol, const QString& serverName, const QString& path);

} // namespace ds::fb
