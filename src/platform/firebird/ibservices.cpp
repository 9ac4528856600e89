/*
 * Provides Qt objects for the service manager: backup, restore, shutdown or online, and reading
 * the server's configuration. IBService owns the ServiceManager and its attach, and it tracks an
 * end-of-output flag. The subclasses only build a request block from their properties and pass it
 * to startRequest. The caller then reads output with getNextLine until eof. ServerProp instead
 * queries single info items on an attached manager and gathers them into a ServerConfig, recording
 * each item the server refused.
 */
#include "platform/firebird/ibservices.h"

#include "platform/firebird/fberror.h"
#include "platform/firebird/servicerequests.h"

#include <ibase.h>

namespace ds::fb {

// ---------------------------------------------------------------- IBService

IBService::IBService(QObject* parent) : QObject(parent) {}

void IBService::setActive(bool active) {
    if (active) {
        attach();
        return;
    }
    try {
        detach();
    } catch (const Error&) {
        // The handle is released either way; a caller that needs the detach's answer calls
        // detach() itself.
    }
}

void IBService::attach() {
    // A fresh attach clears any end flag left over from an earlier service.
    m_eof = false;
    // The service manager's name and the provider configuration are both derived from m_protocol,
    // so the same server name reaches it over TCP or through the local engine.
    m_service.attach(serviceManagerName(m_protocol, m_serverName), m_credentials,
                     providerConfig(m_protocol));
}

void IBService::detach() {
    m_service.detach();
}

void IBService::startRequest(const QByteArray& request) {
    // Each new request clears eof, so getNextLine reads its output from the start.
    m_eof = false;
    m_service.start(request);
}

QString IBService::getNextLine() {
    // Once the end has been seen, the library is not asked again; the call returns an empty
    // string.
    if (m_eof)
        return {};
    bool end = false;
    const QString line = m_service.nextLine(&end);
    // The end flag comes from the library together with the line, so the line that ends the output
    // can itself be empty.
    m_eof = end;
    return line;
}

// ---------------------------------------------------------------- IBBackup

IBBackup::IBBackup(QObject* parent) : IBService(parent) {
    setObjectName("IBBackup");
}

void IBBackup::serviceStart() {
    // The options property is passed as flag bits; a negative int becomes a large unsigned value.
    startRequest(backupRequest(m_databaseName, m_backupFile, quint32(m_options), m_verbose));
}

// ---------------------------------------------------------------- IBRestore

IBRestore::IBRestore(QObject* parent) : IBService(parent) {
    setObjectName("IBRestore");
}

void IBRestore::serviceStart() {
    // Both flags are set by default, so the request carries replace and create together; with both
    // false the options are 0.
    quint32 options = 0;
    if (m_replace)
        options |= restoreReplaceOption();
    if (m_createNewDB)
        options |= restoreCreateOption();
    // Page size and page buffers go into the request as they are set, 4096 and 0 by default.
    startRequest(restoreRequest(m_backupFile, m_databaseName, options, m_verbose, m_pageSize,
                                m_pageBuffers));
}

// ---------------------------------------------------------------- IBConfig

IBConfig::IBConfig(QObject* parent) : IBService(parent) {
    setObjectName("IBConfig");
}

void IBConfig::shutdownDatabase(int waitSeconds) {
    // The wait is sent as an unsigned count of seconds, so 60 gives attachments a minute to end.
    startRequest(forcedShutdownRequest(m_databaseName, quint32(waitSeconds)));
}

void IBConfig::bringDatabaseOnline() {
    startRequest(onlineRequest(m_databaseName));
}

// ---------------------------------------------------------------- ServerProp

ServerProp::ServerProp(QObject* parent) : IBService(parent) {
    setObjectName("ServerProp");
}

void ServerProp::fetchConfigParams() {
    // Fails before any query, so m_config keeps the result of the last fetch.
    if (!active())
        throw Error(QStringLiteral("Service manager not attached"));
    ServerConfig config;
    // Each entry pairs an info item with the ServerConfig member it fills and the name used in a
    // refusal message.
    const struct {
        char item;
        QString ServerConfig::*field;
        const char* name;
    } items[] = {
        {char(isc_info_svc_get_env), &ServerConfig::baseLocation, "base location"},
        {char(isc_info_svc_get_env_lock), &ServerConfig::lockFileLocation, "lock file location"},
        {char(isc_info_svc_get_env_msg), &ServerConfig::messageFileLocation,
         "message file location"},
        {char(isc_info_svc_user_dbpath), &ServerConfig::securityDatabaseLocation,
         "security database location"},
    };
    for (const auto& entry : items) {
        try {
            // Assigned through the member pointer; a failing item is recorded and the loop goes on
            // to the next one.
            config.*entry.field = service().queryText(entry.item);
        } catch (const Error& error) {
            config.refusedItems << QStringLiteral("%1: %2").arg(QString::fromLatin1(entry.name),
                                                                error.text());
            // Privilege refusals are also counted, so a caller can tell "needs SYSDBA" from other
            // failures, for example 4 refused items of which 4 are for want of privileges.
            if (error.gdsCode() == isc_insufficient_svc_privileges)
                ++config.refusedForWantOfSysdba;
        }
    }
    // Replaced as a whole, so values and refusals from an earlier fetch do not linger.
    m_config = config;
}

} // namespace ds::fb
