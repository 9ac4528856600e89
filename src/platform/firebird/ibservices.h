#pragma once
// Service components in the manner of the form components the program's steps use: settings as
// Qt properties (reachable through the meta-object system), Active attaches and detaches.

#include "platform/firebird/credentials.h"
#include "platform/firebird/service.h"

#include <QObject>
#include <QStringList>

namespace ds::fb {

class IBService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int protocol READ protocol WRITE setProtocol)
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName)
    Q_PROPERTY(bool active READ active WRITE setActive)
    Q_PROPERTY(bool loginPrompt READ loginPrompt WRITE setLoginPrompt)
    Q_PROPERTY(QString userName READ userName)
    Q_PROPERTY(bool eof READ eof)
public:
    explicit IBService(QObject* parent = nullptr);

    int protocol() const { return m_protocol; }
    void setProtocol(int protocol) { m_protocol = protocol; }
    QString serverName() const { return m_serverName; }
    void setServerName(const QString& name) { m_serverName = name; }
    bool loginPrompt() const { return false; }
    void setLoginPrompt(bool) {} // there is no prompt: credentials come from setCredentials
    QString userName() const { return m_credentials.user; }
    void setCredentials(const Credentials& credentials) { m_credentials = credentials; }
    const Credentials& credentials() const { return m_credentials; }

    // How long any exchange with the server may wait for its answer (0: without end); a
    // service's output lines each start the time anew (ServiceManager::setReplyLimit).
    void setReplyLimit(std::chrono::milliseconds limit) { m_service.setReplyLimit(limit); }
    std::chrono::milliseconds replyLimit() const { return m_service.replyLimit(); }

    bool active() const { return m_service.isAttached(); }
    // true attaches (throws Error on failure); false detaches and never throws: a detach that
    // the library refuses still leaves the component inactive.
    void setActive(bool active);
    Q_INVOKABLE void attach();
    Q_INVOKABLE void detach();

    // End-of-output flag of the running service.
    bool eof() const { return m_eof; }
    // One line of the service's output; at the end an empty line, and eof becomes true.
    Q_INVOKABLE virtual QString getNextLine();

protected:
    void startRequest(const QByteArray& request);
    ServiceManager& service() { return m_service; }

private:
    int m_protocol = Tcp;
    QString m_serverName;
    Credentials m_credentials;
    ServiceManager m_service;
    bool m_eof = false;
};

class IBBackup : public IBService {
    Q_OBJECT
    Q_PROPERTY(QString databaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(QStringList backupFile READ backupFile WRITE setBackupFile)
    Q_PROPERTY(bool verbose READ verbose WRITE setVerbose)
    Q_PROPERTY(int blockingFactor READ blockingFactor WRITE setBlockingFactor)
    Q_PROPERTY(int options READ options WRITE setOptions)
public:
    explicit IBBackup(QObject* parent = nullptr);

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& name) { m_databaseName = name; }
    QStringList backupFile() const { return m_backupFile; }
    void setBackupFile(const QStringList& files) { m_backupFile = files; }
    bool verbose() const { return m_verbose; }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    int blockingFactor() const { return m_blockingFactor; }
    void setBlockingFactor(int factor) { m_blockingFactor = factor; }
    int options() const { return m_options; }
    void setOptions(int options) { m_options = options; }

    Q_INVOKABLE void serviceStart();

private:
    QString m_databaseName;
    QStringList m_backupFile;
    bool m_verbose = true;
    int m_blockingFactor = 0;
    int m_options = 0;
};

class IBRestore : public IBService {
    Q_OBJECT
    Q_PROPERTY(QStringList databaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(QStringList backupFile READ backupFile WRITE setBackupFile)
    Q_PROPERTY(bool verbose READ verbose WRITE setVerbose)
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize)
    Q_PROPERTY(int pageBuffers READ pageBuffers WRITE setPageBuffers)
    Q_PROPERTY(bool replace READ replace WRITE setReplace)
    Q_PROPERTY(bool createNewDB READ createNewDB WRITE setCreateNewDB)
public:
    explicit IBRestore(QObject* parent = nullptr);

    QStringList databaseName() const { return m_databaseName; }
    void setDatabaseName(const QStringList& files) { m_databaseName = files; }
    QStringList backupFile() const { return m_backupFile; }
    void setBackupFile(const QStringList& files) { m_backupFile = files; }
    bool verbose() const { return m_verbose; }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    int pageSize() const { return m_pageSize; }
    void setPageSize(int size) { m_pageSize = size; }
    int pageBuffers() const { return m_pageBuffers; }
    void setPageBuffers(int buffers) { m_pageBuffers = buffers; }
    bool replace() const { return m_replace; }
    void setReplace(bool on) { m_replace = on; }
    bool createNewDB() const { return m_createNewDB; }
    void setCreateNewDB(bool on) { m_createNewDB = on; }

    Q_INVOKABLE void serviceStart();

private:
    QStringList m_databaseName;
    QStringList m_backupFile;
    bool m_verbose = true;
    int m_pageSize = 4096;
    int m_pageBuffers = 0;
    bool m_replace = true;
    bool m_createNewDB = true;
};

class IBConfig : public IBService {
    Q_OBJECT
    Q_PROPERTY(QString databaseName READ databaseName WRITE setDatabaseName)
public:
    explicit IBConfig(QObject* parent = nullptr);

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& name) { m_databaseName = name; }

    // Forced shutdown: attachments and transactions end after waitSeconds.
    Q_INVOKABLE void shutdownDatabase(int waitSeconds);
    Q_INVOKABLE void bringDatabaseOnline();

private:
    QString m_databaseName;
};

// The server's configuration as the service manager reports it.
struct ServerConfig {
    QString baseLocation;
    QString lockFileLocation;
    QString messageFileLocation;
    QString securityDatabaseLocation;
    // Items the server refused, each with the library's message.
    QStringList refusedItems;
    // How many of them it refused only because the login is not SYSDBA.
    int refusedForWantOfSysdba = 0;
};

class ServerProp : public IBService {
    Q_OBJECT
    Q_PROPERTY(QString baseLocation READ baseLocation)
    Q_PROPERTY(QString lockFileLocation READ lockFileLocation)
    Q_PROPERTY(QString messageFileLocation READ messageFileLocation)
    Q_PROPERTY(QString securityDatabaseLocation READ securityDatabaseLocation)
public:
    explicit ServerProp(QObject* parent = nullptr);

    // Asks the attached server item by item (a combined query fails on some servers).
    Q_INVOKABLE void fetchConfigParams();
    const ServerConfig& configParams() const { return m_config; }
    QString baseLocation() const { return m_config.baseLocation; }
    QString lockFileLocation() const { return m_config.lockFileLocation; }
    QString messageFileLocation() const { return m_config.messageFileLocation; }
    QString securityDatabaseLocation() const { return m_config.securityDatabaseLocation; }

private:
    ServerConfig m_config;
};

} // namespace ds::fb
