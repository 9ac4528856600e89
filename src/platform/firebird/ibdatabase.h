#pragma once
// Database components: a connection, its transaction and a forward-only query, with their
// settings as Qt properties.

#include "platform/firebird/credentials.h"
#include "platform/firebird/dsql.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

namespace ds::fb {

class IBTrans;

class IBDatabase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString databaseName READ databaseName WRITE setDatabaseName)
    Q_PROPERTY(bool connected READ connected WRITE setConnected)
    Q_PROPERTY(bool loginPrompt READ loginPrompt WRITE setLoginPrompt)
    Q_PROPERTY(QString userName READ userName)
    Q_PROPERTY(QString lcCtype READ lcCtype WRITE setLcCtype)
    Q_PROPERTY(QString sqlRoleName READ sqlRoleName WRITE setSqlRoleName)
    Q_PROPERTY(int sqlDialect READ sqlDialect WRITE setSqlDialect)
    Q_PROPERTY(int idleTimer READ idleTimer WRITE setIdleTimer)
    Q_PROPERTY(QString providers READ providers WRITE setProviders)
public:
    explicit IBDatabase(QObject* parent = nullptr);
    // Closes as close() does: a detach with the default transaction still open is refused by
    // the library, and the database would stay open until the process ends.
    ~IBDatabase() override;

    QString databaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& name) { m_databaseName = name; }
    bool loginPrompt() const { return false; }
    void setLoginPrompt(bool) {}
    QString userName() const { return m_credentials.user; }
    void setCredentials(const Credentials& credentials) { m_credentials = credentials; }
    QString lcCtype() const { return m_options.lcCtype; }
    void setLcCtype(const QString& charset) { m_options.lcCtype = charset; }
    QString sqlRoleName() const { return m_options.role; }
    void setSqlRoleName(const QString& role) { m_options.role = role; }
    int sqlDialect() const { return m_options.dialect; }
    void setSqlDialect(int dialect) { m_options.dialect = dialect; }
    int idleTimer() const { return 0; }
    void setIdleTimer(int) {}
    // Attachment configuration "Providers=..." (empty: the library's order).
    QString providers() const { return m_providers; }
    void setProviders(const QString& providers) { m_providers = providers; }

    IBTrans* defaultTransaction() const { return m_defaultTransaction; }
    void setDefaultTransaction(IBTrans* transaction) { m_defaultTransaction = transaction; }

    bool connected() const { return m_attachment.isAttached(); }
    // true opens (throws Error), false closes (throws Error when the library refuses).
    void setConnected(bool connected);
    Q_INVOKABLE void open();
    // Ends the default transaction (rollback) and detaches.
    Q_INVOKABLE void close();

    Attachment& attachment() { return m_attachment; }

private:
    QString m_databaseName;
    Credentials m_credentials;
    AttachOptions m_options;
    QString m_providers;
    QPointer<IBTrans> m_defaultTransaction;
    Attachment m_attachment;
};

class IBTrans : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active)
public:
    explicit IBTrans(QObject* parent = nullptr);

    IBDatabase* defaultDatabase() const { return m_database; }
    void setDefaultDatabase(IBDatabase* database) { m_database = database; }

    bool active() const { return m_transaction.isActive(); }
    Q_INVOKABLE void startTransaction();
    Q_INVOKABLE void commit();
    Q_INVOKABLE void rollback();

    Transaction& transaction() { return m_transaction; }

private:
    QPointer<IBDatabase> m_database;
    Transaction m_transaction;
};

class IBQuery : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sql READ sql WRITE setSql)
    Q_PROPERTY(bool active READ active)
    Q_PROPERTY(bool eof READ eof)
    Q_PROPERTY(bool uniDirectional READ uniDirectional)
    Q_PROPERTY(int bufferChunks READ bufferChunks WRITE setBufferChunks)
    Q_PROPERTY(int fieldCount READ fieldCount)
public:
    explicit IBQuery(QObject* parent = nullptr);

    IBDatabase* database() const { return m_database; }
    void setDatabase(IBDatabase* database) { m_database = database; }
    IBTrans* transaction() const { return m_transaction; }
    void setTransaction(IBTrans* transaction) { m_transaction = transaction; }

    QString sql() const { return m_sql; }
    void setSql(const QString& sql) { m_sql = sql; }
    bool uniDirectional() const { return true; }
    int bufferChunks() const { return m_bufferChunks; }
    void setBufferChunks(int chunks) { m_bufferChunks = chunks; }

    // Prepares and runs sql, starting the transaction when it is not active, and positions on
    // the first row (eof when there is none).
    Q_INVOKABLE void open();
    // Runs a statement without result rows.
    Q_INVOKABLE void execSQL();
    Q_INVOKABLE void next();
    Q_INVOKABLE void close();
    bool active() const { return m_active; }
    bool eof() const { return m_eof; }

    int fieldCount() const { return int(m_statement.columns().size()); }
    const QList<Column>& columns() const { return m_statement.columns(); }
    Q_INVOKABLE QVariant value(int column) const { return m_statement.value(column); }
    Q_INVOKABLE QString decimalText(int column) const { return m_statement.decimalText(column); }
    Q_INVOKABLE QVariant fieldByName(const QString& alias) const;

private:
    Transaction& readyTransaction();

    QPointer<IBDatabase> m_database;
    QPointer<IBTrans> m_transaction;
    QString m_sql;
    int m_bufferChunks = 1000;
    Statement m_statement;
    bool m_active = false;
    bool m_eof = true;
};

} // namespace ds::fb
