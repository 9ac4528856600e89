/*
 * Wraps a database connection, a transaction and a forward-only query as Qt objects whose settings
 * are properties. IBDatabase holds the connection settings and the Attachment, and it rolls back
 * its default transaction before it detaches. IBTrans starts its Transaction on the attachment of
 * the database it is given. IBQuery uses its own IBTrans, or else the database's default one, and
 * starts it when it is inactive. It then prepares its SQL on that transaction and walks the result
 * one row at a time.
 */
#include "platform/firebird/ibdatabase.h"

#include "platform/firebird/fberror.h"

namespace ds::fb {

// ---------------------------------------------------------------- IBDatabase

IBDatabase::IBDatabase(QObject* parent) : QObject(parent) {
    setObjectName("IBDatabase");
}

IBDatabase::~IBDatabase() {
    // Destructors are noexcept, so an Error escaping close() here would terminate the process.
    try {
        close();
    } catch (const Error&) {
        // Nothing left to tell anyone; the attachment's own destructor tries once more.
    }
}

void IBDatabase::setConnected(bool connected) {
    if (connected)
        open();
    else
        close();
}

void IBDatabase::open() {
    // Already attached: nothing happens, so settings changed after the attach only apply after
    // close() and a new open().
    if (m_attachment.isAttached())
        return;
    // A copy, so the providers string goes into this one attach without being stored in m_options.
    AttachOptions options = m_options;
    options.config = m_providers;
    m_attachment.attach(m_databaseName, m_credentials, options);
}

void IBDatabase::close() {
    // m_defaultTransaction is a QPointer, so a transaction object that was destroyed reads as null
    // here and is skipped.
    if (m_defaultTransaction && m_defaultTransaction->active()) {
        try {
            m_defaultTransaction->rollback();
        } catch (const Error&) {
            // The detach below reports what matters; a dead connection fails both.
        }
    }
    // Runs even when the rollback failed, so a detach is always tried.
    m_attachment.detach();
}

// ---------------------------------------------------------------- IBTrans

IBTrans::IBTrans(QObject* parent) : QObject(parent) {
    setObjectName("IBTrans");
}

void IBTrans::startTransaction() {
    if (!m_database)
        throw Error(QStringLiteral("Transaction has no database"));
    m_transaction.start(m_database->attachment());
}

void IBTrans::commit() {
    m_transaction.commit();
}

void IBTrans::rollback() {
    m_transaction.rollback();
}

// ---------------------------------------------------------------- IBQuery

IBQuery::IBQuery(QObject* parent) : QObject(parent) {
    setObjectName("IBQuery");
}

Transaction& IBQuery::readyTransaction() {
    // A transaction set on the query wins; the database's default is the fallback.
    IBTrans* trans = m_transaction ? m_transaction.data()
                                   : (m_database ? m_database->defaultTransaction() : nullptr);
    if (!trans)
        throw Error(QStringLiteral("Query has no transaction"));
    // Started lazily, so a query can be opened without starting its transaction first.
    if (!trans->active())
        trans->startTransaction();
    return trans->transaction();
}

void IBQuery::open() {
    // Closing first lets open() be called again on a running query without leaving its earlier
    // cursor open.
    close();
    Transaction& transaction = readyTransaction();
    m_statement.prepare(transaction, m_sql);
    m_statement.execute();
    m_active = true;
    // The first row is fetched at once, so eof is already true for an empty result and a "while
    // (!eof)" loop runs no times.
    m_eof = !m_statement.fetch();
}

void IBQuery::execSQL() {
    close();
    Transaction& transaction = readyTransaction();
    m_statement.prepare(transaction, m_sql);
    m_statement.execute();
    // m_active stays false after this, so next() does nothing and eof stays true.
    m_statement.close();
}

void IBQuery::next() {
    // Past the end, or on a closed query, no further fetch reaches the library.
    if (!m_active || m_eof)
        return;
    m_eof = !m_statement.fetch();
}

void IBQuery::close() {
    if (m_active)
        m_statement.close();
    m_active = false;
    // eof is true after close, so a loop over a closed query stops at once.
    m_eof = true;
}

QVariant IBQuery::fieldByName(const QString& alias) const {
    const QList<Column>& cols = m_statement.columns();
    for (int i = 0; i < cols.size(); ++i) {
        // Matched without regard to case; the first column with that alias wins when aliases
        // repeat, and no match throws.
        if (cols.at(i).alias.compare(alias, Qt::CaseInsensitive) == 0)
            return m_statement.value(i);
    }
    throw Error(QStringLiteral("Field \"%1\" not found").arg(alias));
}

} // namespace ds::fb
