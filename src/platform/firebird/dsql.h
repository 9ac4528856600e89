#pragma once
// DSQL over the client library: attachments, transactions, statements and blobs, each an
// RAII owner of its handle. Text travels in the connection character set (lc_ctype): UTF-8 for
// UTF8 and UNICODE_FSS, Windows-1252 for every other (WIN1252 by default).

#include "platform/firebird/credentials.h"
#include "platform/firebird/replywatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace ds::fb {

struct AttachOptions {
    QString lcCtype = QStringLiteral("WIN1252");
    QString role;
    int dialect = 3;
    QString config; // "Providers=..." or empty
};

class Attachment {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // databaseName: a path (embedded) or "server[/port]:path".
    void attach(const QString& databaseName, const Credentials& credentials,
                const AttachOptions& options = {});
    // Creates a new database (page size 4096, default character set WIN1252) and stays attached.
    void create(const QString& databaseName, const Credentials& credentials,
                const AttachOptions& options = {});
    void detach();
    bool isAttached() const { return m_handle != 0; }
    unsigned int* handle() { return &m_handle; }
    // The connection character set it was attached with (AttachOptions::lcCtype).
    const QString& characterSet() const { return m_characterSet; }
    // Over the network, every call on the attachment and its transactions, statements and
    // blobs waits at most defaultReplyLimit() (as it was at the attach) for the server's
    // answer; one that runs out cuts the connection and throws Error(noAnswerText(limit)).
    // Null for the embedded engine or without a limit.
    ReplyWatch* replyWatch() const { return m_watch.get(); }

private:
    // Sets up the watch for a new connection (before the attach or create).
    void watchConnection(const AttachOptions& options);

    unsigned int m_handle = 0;
    QString m_characterSet;
    std::unique_ptr<ReplyWatch> m_watch;
};

class Transaction {
public:
    Transaction() = default;
    ~Transaction(); // rolls back when still active
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // ReadOnly: the server refuses every change to the data inside it, also from procedures
    // and from autonomous transactions started within it.
    enum class Access { ReadWrite, ReadOnly };
    void start(Attachment& attachment, Access access = Access::ReadWrite);
    void commit();
    void rollback();
    bool isActive() const { return m_handle != 0; }
    unsigned int* handle() { return &m_handle; }
    Attachment* attachment() const { return m_attachment; }

private:
    unsigned int m_handle = 0;
    Attachment* m_attachment = nullptr;
};

// The description of one result column, as the server describes it.
struct Column {
    short sqltype = 0;    // without the nullable bit
    short sqlscale = 0;   // a text blob: its character set
    short sqlsubtype = 0; // CHAR, VARCHAR: the character set in the low byte
    short sqllen = 0;     // CHAR, VARCHAR: in bytes of its character set
    bool nullable = false;
    QString name;
    QString alias;
    QString relation;

    // True when the column's values are bytes, not text: a BLOB that is not of sub type text,
    // a CHAR or VARCHAR in character set OCTETS. Statement::value gives them as QByteArray.
    bool holdsBytes() const;
    // True when its text arrives in UTF-8: a CHAR, VARCHAR or text blob in UTF8 or
    // UNICODE_FSS (over a UTF8 connection, every column of a character set other than NONE
    // and OCTETS). Text in NONE arrives as stored.
    bool holdsUtf8() const;
    // Bytes per character of a CHAR or VARCHAR (4 for UTF8, 3 for UNICODE_FSS, else 1).
    int bytesPerCharacter() const;
};

class Blob {
public:
    // Reads a whole blob. Text blobs (sub-type 1) come back in the connection character set.
    static QByteArray read(Transaction& transaction, const void* blobId);
};

class Statement {
public:
    Statement();
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void prepare(Transaction& transaction, const QString& sql);
    const QList<Column>& columns() const;
    // Runs the statement; a select opens its cursor.
    void execute();
    // Next row of the cursor (forward only); false at the end.
    bool fetch();
    bool isNull(int column) const;
    // Values: integers as qint64 (scaled ones as double), texts as QString, dates and times as
    // QDate/QTime/QDateTime, booleans, text blobs as QString, other blobs as QByteArray.
    QVariant value(int column) const;
    // The bytes of a CHAR or VARCHAR column as stored, in the connection's character set
    // (CHAR with its trailing blanks). Empty for NULL; throws Error for a column of another type.
    QByteArray textBytes(int column) const;
    // Date and time of a TIMESTAMP column exactly as stored, as a QDateTime in UTC (in local
    // time, a time that falls into a daylight-saving gap is moved or invalid).
    // Invalid for NULL; throws Error for a column of another type.
    QDateTime storedTimestamp(int column) const;
    // Exact text of a numeric column ("-1234.5600" for NUMERIC(18,4)); other columns give
    // value(column).toString(). Empty for NULL.
    QString decimalText(int column) const;
    // The column's fetch buffer as the client library fills it (XSQLVAR sqldata: a VARCHAR
    // begins with its length as a short) and its null indicator (negative for NULL). Both stay
    // in place until the next prepare() or free(): readers that go through every row of a
    // large result take the values from there.
    const char* buffer(int column) const;
    const short* nullIndicator(int column) const;
    // Closes the cursor; the statement stays prepared.
    void close();
    void free();
    // True for statements that open a cursor: select, also "select ... for update/with lock".
    bool isSelect() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Executes a statement without results (DDL, insert, update) in its own prepared statement.
void executeImmediate(Transaction& transaction, const QString& sql);

} // namespace ds::fb
