#pragma once
// One attachment to a server's service manager (RAII over the service handle).

#include "platform/firebird/credentials.h"
#include "platform/firebird/engineconsole.h"
#include "platform/firebird/protocol.h"
#include "platform/firebird/replywatch.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace ds::fb {

// "server:service_mgr" for TCP (the server name in any form servername.h takes; throws Error
// for one it refuses), "service_mgr" for the local protocol (the embedded engine on this
// machine).
QString serviceManagerName(int protocol, const QString& serverName);
// Attachment configuration for a protocol: the local protocol asks for the embedded engine
// explicitly, so that it never falls back to a server on this machine.
QString providerConfig(int protocol);

class ServiceManager {
public:
    ServiceManager() = default;
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;
    ServiceManager(ServiceManager&& other) noexcept;
    ServiceManager& operator=(ServiceManager&& other) noexcept;

    // Bounds every wait for the server's answer (attach, start, each output line, queries,
    // detach) over the network; 0 waits without end. A wait that runs out cuts the connection
    // and throws Error(noAnswerText(limit)).
    void setReplyLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds replyLimit() const;

    // config: an attachment configuration text ("Providers=..."), or empty.
    void attach(const QString& serviceName, const Credentials& credentials,
                const QString& config = {});
    // Throws when the library reports a failure; the handle is gone either way.
    void detach();
    bool isAttached() const { return m_handle != 0; }

    // Starts a service; request is an action byte followed by its items (servicerequests.h).
    void start(const QByteArray& request);
    // One line of the running service's output. Sets *endOfOutput and returns an empty line
    // when the service has nothing more to say. Blocks until the server answers. Throws when
    // the embedded engine ended the service by printing an error on its console.
    QString nextLine(bool* endOfOutput);
    // Raw query: the answer buffer for the given request items.
    QByteArray query(const QByteArray& items, int bufferSize = 65536);
    // One text item (isc_info_svc_get_env and friends) asked on its own.
    QString queryText(char item);

private:
    bool watching() const;
    // Runs one call of the client library under the reply watch; throws when it ran out.
    template <typename Call> void exchange(Call&& call);
    void release();
    // What the embedded engine printed during the service; empty when there was no console.
    QString finishConsole();
    // The service said its last line: throws when the engine printed on its console.
    void endOfService();
    // Keeps the threads that are new since before (taken just before a service start).
    void rememberNewThreads(const std::vector<long>& before);

    unsigned int m_handle = 0;
    bool m_embedded = false;
    std::vector<long> m_serviceThreads; // threads the service starts brought (embedded engine)
    std::unique_ptr<EngineConsole> m_console; // while an embedded service runs
    std::unique_ptr<ReplyWatch> m_watch;      // with a reply limit
};

} // namespace ds::fb
