/*
 * Wraps the client library's DSQL calls in owners of their handles. An Attachment owns a database
 * handle and, over the network, a ReplyWatch. A Transaction started on it owns a transaction
 * handle and points back to it. A Statement prepared in a transaction owns a statement handle and
 * an XSQLDA whose per-column buffers the library fills on each fetch. Calls go through exchange,
 * so the attachment's one watch times work done through it. The order is attach, start, prepare,
 * execute, then fetch and read values; Blob::read serves value() for blob columns and needs the
 * statement's transaction still active.
 */
#include "platform/firebird/dsql.h"

#include "platform/firebird/client.h"
#include "platform/firebird/enginelock.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/paramblock.h"
#include "platform/firebird/service.h"
#include "platform/text/windows1252.h"

#include <ibase.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstring>
#include <vector>

namespace ds::fb {
namespace {

constexpr short charsetNone = 0;
constexpr short charsetOctets = 1;
constexpr short charsetUnicodeFss = 3;
constexpr short charsetUtf8 = 4;

bool isUtf8Charset(const QString& name) {
    return name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("UNICODE_FSS"), Qt::CaseInsensitive) == 0;
}

// Names, statements and texts of a connection in its character set. NONE text comes as it is
// stored: read as Windows-1252, as the program has always stored it.
QByteArray encodeFor(bool utf8, const QString& text) {
    // Anything that is not a UTF-8 family character set is treated as Windows-1252.
    return utf8 ? text.toUtf8() : text::toWindows1252(text);
}

QString decodeFor(bool utf8, const QByteArray& bytes) {
    return utf8 ? QString::fromUtf8(bytes) : text::fromWindows1252(bytes);
}

QByteArray attachBlock(const Credentials& credentials, const AttachOptions& options) {
    // The block starts with the version byte; every later item is appended after it.
    ParamBlock dpb(QByteArray(1, char(isc_dpb_version1)));
    // The role of the credentials (the job's or the environment's) wins over the component's.
    Credentials login = credentials;
    // Example: credentials with role empty and options.role "READER" send "READER"; credentials
    // with role "ADMIN" send "ADMIN" whatever the options say.
    if (login.role.isEmpty())
        login.role = options.role;
    appendLogin(dpb, login, AttachBlock::Database);
    if (!options.lcCtype.isEmpty())
        dpb.shortString(isc_dpb_lc_ctype, options.lcCtype.toLatin1());
    dpb.shortNumber(isc_dpb_sql_dialect, quint32(options.dialect));
    if (!options.config.isEmpty())
        dpb.shortString(isc_dpb_config, options.config.toUtf8());
    return dpb.bytes();
}

// One call of the client library on the attachment's connection, under its reply watch.
template <typename Call> void exchange(const Attachment* attachment, Call&& call) {
    // Without an attachment or a watch the call runs untimed.
    ReplyWatch* watch = attachment ? attachment->replyWatch() : nullptr;
    if (!watch) {
        call();
        return;
    }
    {
        // The watch covers only the call itself; the expiry check follows once the call has
        // returned, so the status vector the call filled is discarded when the limit ran out.
        const ReplyWatch::Call watched(*watch);
        call();
    }
    if (watch->expired())
        throw Error(noAnswerText(watch->limit()));
}

QTime timeOf(ISC_TIME value) {
    struct tm parts {};
    isc_decode_sql_time(&value, &parts);
    // The library keeps time in ten-thousandths of a second and struct tm has none, so the
    // fraction comes from the raw value: a remainder of 1234 gives 123 milliseconds.
    return QTime(parts.tm_hour, parts.tm_min, parts.tm_sec, int((value % 10000) / 10));
}

QDate dateOf(ISC_DATE value) {
    struct tm parts {};
    isc_decode_sql_date(&value, &parts);
    // struct tm counts years from 1900 and months from 0, hence the corrections.
    return QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

QVariant scaled(qint64 value, short scale) {
    if (scale == 0)
        return QVariant(value);
    // A negative scale shifts the decimal point: 12345 with scale -2 becomes 123.45. The result is
    // a double, so decimalText is the exact alternative.
    return QVariant(double(value) * std::pow(10.0, scale));
}

} // namespace

// ---------------------------------------------------------------- Attachment

Attachment::~Attachment() {
    // Errors reported in the status vector are ignored here; only a timeout Error is caught, since
    // a destructor must not throw.
    if (m_handle) {
        ISC_STATUS_ARRAY status;
        try {
            exchange(this, [&] { isc_detach_database(status, &m_handle); });
        } catch (const Error&) {
            // The server did not answer; the connection is cut.
        }
    }
}

void Attachment::watchConnection(const AttachOptions& options) {
    // Any earlier watch is dropped first, so a reattach with an embedded configuration ends up
    // with none.
    m_watch.reset();
    // The embedded engine runs in this process: there is no server to wait for.
    if (options.config.contains(QStringLiteral("Engine")) || defaultReplyLimit().count() <= 0)
        return;
    // The limit is read once here, so a later change to defaultReplyLimit does not affect this
    // connection.
    m_watch = std::make_unique<ReplyWatch>();
    m_watch->setLimit(defaultReplyLimit());
    m_watch->beginConnect();
}

void Attachment::attach(const QString& databaseName, const Credentials& credentials,
                        const AttachOptions& options) {
    if (m_handle)
        detach();
    ensureCleanShutdown();
    ensureUtf8Names();
    // Only the exact local provider configuration counts as embedded for the lock folder check and
    // the already-opened message.
    const bool embedded = options.config == providerConfig(Local);
    if (embedded)
        checkEngineLockFolder();
    const QByteArray name = pathBytes(databaseName);
    const QByteArray dpb = attachBlock(credentials, options);
    ISC_STATUS_ARRAY status;
    // The handle is stored in m_handle only after checkStatus succeeds, so a failed attach leaves
    // the object detached.
    isc_db_handle handle = 0;
    watchConnection(options);
    exchange(this, [&] {
        isc_attach_database(status, short(name.size()), name.constData(), &handle,
                            short(dpb.size()), dpb.constData());
    });
    // Ends the connect phase of the watch whether the attach succeeded or not.
    if (m_watch)
        m_watch->endConnect();
    // status[0] == 1 with a nonzero status[1] is the library's sign of an error; this case is
    // rethrown with an explanation in front, keeping the SQL and GDS codes.
    if (embedded && status[0] == 1 && status[1] != 0) {
        const Error error = errorFromStatus(status);
        if (isAlreadyOpenedError(error.gdsCode(), error.text()))
            throw Error(heldByOtherProcessText(databaseName) + QLatin1Char('\n') + error.text(),
                        error.sqlCode(), error.gdsCode());
    }
    checkStatus(status);
    m_handle = handle;
    // Remembered so that statements prepared on this attachment choose UTF-8 or Windows-1252 text.
    m_characterSet = options.lcCtype;
}

void Attachment::create(const QString& databaseName, const Credentials& credentials,
                        const AttachOptions& options) {
    if (m_handle)
        detach();
    ensureCleanShutdown();
    ensureUtf8Names();
    // Starts from the same block as attach, so role, lc_ctype, dialect and config apply here too.
    ParamBlock dpb(attachBlock(credentials, options));
    dpb.shortNumber(isc_dpb_page_size, 4096);
    dpb.shortString(isc_dpb_set_db_charset, QByteArrayLiteral("WIN1252"));
    const QByteArray name = pathBytes(databaseName);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    watchConnection(options);
    exchange(this, [&] {
        isc_create_database(status, short(name.size()), name.constData(), &handle,
                            short(dpb.bytes().size()), dpb.bytes().constData(), 0);
    });
    if (m_watch)
        m_watch->endConnect();
    checkStatus(status);
    m_handle = handle;
    m_characterSet = options.lcCtype;
}

void Attachment::detach() {
    if (!m_handle)
        return;
    ISC_STATUS_ARRAY status;
    try {
        // The handle is cleared on every failure path as well, so the destructor does not try to
        // detach again.
        exchange(this, [&] { isc_detach_database(status, &m_handle); });
    } catch (const Error&) {
        m_handle = 0;
        throw;
    }
    if (status[0] == 1 && status[1] != 0) {
        m_handle = 0;
        throw errorFromStatus(status);
    }
    m_handle = 0;
}

// ---------------------------------------------------------------- Transaction

Transaction::~Transaction() {
    if (m_handle) {
        ISC_STATUS_ARRAY status;
        try {
            exchange(m_attachment, [&] { isc_rollback_transaction(status, &m_handle); });
        } catch (const Error&) {
            // The server did not answer; the connection is cut and the transaction with it.
        }
    }
}

void Transaction::start(Attachment& attachment, Access access) {
    // A transaction object carries one transaction at a time; a new one needs commit or rollback
    // first.
    if (m_handle)
        throw Error(QStringLiteral("Transaction already active"));
    if (!attachment.isAttached())
        throw Error(QStringLiteral("Database not attached"));
    // Read committed with record versions reads the latest committed version of each row; nowait
    // makes a lock conflict fail at once instead of waiting.
    const char tpb[] = {isc_tpb_version3,
                        access == Access::ReadOnly ? char(isc_tpb_read) : char(isc_tpb_write),
                        isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    ISC_STATUS_ARRAY status;
    exchange(&attachment, [&] {
        isc_start_transaction(status, &m_handle, 1, attachment.handle(), short(sizeof tpb), tpb);
    });
    checkStatus(status);
    // Set only after a successful start, because exchange in the other methods reads it for the
    // reply watch.
    m_attachment = &attachment;
}

void Transaction::commit() {
    if (!m_handle)
        throw Error(QStringLiteral("Transaction not active"));
    ISC_STATUS_ARRAY status;
    // A successful commit clears the handle, after which isActive is false; a failed one keeps it,
    // so the destructor will roll back.
    exchange(m_attachment, [&] { isc_commit_transaction(status, &m_handle); });
    checkStatus(status);
}

void Transaction::rollback() {
    // Rolling back an inactive transaction is a no-op, so cleanup code can call it
    // unconditionally.
    if (!m_handle)
        return;
    ISC_STATUS_ARRAY status;
    exchange(m_attachment, [&] { isc_rollback_transaction(status, &m_handle); });
    checkStatus(status);
}

// ---------------------------------------------------------------- Blob

QByteArray Blob::read(Transaction& transaction, const void* blobId) {
    if (!transaction.isActive())
        throw Error(QStringLiteral("Transaction not active"));
    ISC_QUAD id;
    // The blob id is copied out because the caller's pointer is a fetch buffer with no alignment
    // guarantee.
    std::memcpy(&id, blobId, sizeof id);
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    const Attachment* attachment = transaction.attachment();
    exchange(attachment, [&] {
        isc_open_blob2(status, transaction.attachment()->handle(), transaction.handle(), &blob, &id,
                       0, nullptr);
    });
    checkStatus(status);
    QByteArray data;
    // A segment is read at most this size per call; a longer segment arrives over several calls.
    char segment[32768];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS rc = 0;
        exchange(attachment,
                 [&] { rc = isc_get_segment(status, &blob, &got, sizeof segment, segment); });
        // 0 means a whole segment arrived and isc_segment means only part of it fit; both keep
        // their bytes and the loop goes on.
        if (rc == 0 || rc == isc_segment) {
            data.append(segment, got);
            continue;
        }
        if (rc == isc_segstr_eof)
            break;
        // The error is taken from the status before closing, and the close uses its own vector so
        // it cannot overwrite it.
        const Error error = errorFromStatus(status);
        ISC_STATUS_ARRAY ignored;
        isc_close_blob(ignored, &blob);
        throw error;
    }
    exchange(attachment, [&] { isc_close_blob(status, &blob); });
    checkStatus(status);
    return data;
}

// ---------------------------------------------------------------- Statement

struct Statement::Impl {
    Transaction* transaction = nullptr;
    isc_stmt_handle handle = 0;
    // Raw storage for the XSQLDA, whose length depends on the number of columns.
    std::vector<char> sqldaBytes;
    std::vector<std::vector<char>> buffers;
    std::vector<short> nulls;
    QList<Column> columns;
    // The statement type reported by the server after prepare; 0 when it was not reported.
    int type = 0;
    bool cursorOpen = false;
    // Set by execute for a procedure with outputs: its single row is already in the buffers, and
    // singletonDone marks it handed out.
    bool singletonPending = false;
    bool singletonDone = false;
    bool utf8 = false; // the connection's character set is UTF8

    XSQLDA* sqlda() { return reinterpret_cast<XSQLDA*>(sqldaBytes.data()); }
    const XSQLDA* sqlda() const { return reinterpret_cast<const XSQLDA*>(sqldaBytes.data()); }

    void allocate(int count) {
        // Allocates room for at least one column even when the count is zero.
        sqldaBytes.assign(XSQLDA_LENGTH(count < 1 ? 1 : count), '\0');
        sqlda()->version = SQLDA_VERSION1;
        sqlda()->sqln = short(count < 1 ? 1 : count);
    }
};

Statement::Statement() : d(std::make_unique<Impl>()) {}

Statement::~Statement() {
    if (d->handle) {
        ISC_STATUS_ARRAY status;
        // Dropped without the reply watch and with its status ignored, since a destructor must not
        // throw.
        isc_dsql_free_statement(status, &d->handle, DSQL_drop);
    }
}

void Statement::free() {
    if (!d->handle)
        return;
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &d->handle, DSQL_drop);
    // Cleared before checkStatus, so a throw still leaves the statement unprepared.
    d->handle = 0;
    d->cursorOpen = false;
    checkStatus(status);
}

void Statement::prepare(Transaction& transaction, const QString& sql) {
    if (d->handle) {
        // The old handle may belong to an attachment that is gone (and took it along).
        ISC_STATUS_ARRAY ignored;
        isc_dsql_free_statement(ignored, &d->handle, DSQL_drop);
        d->handle = 0;
        d->cursorOpen = false;
    }
    if (!transaction.isActive())
        throw Error(QStringLiteral("Transaction not active"));
    d->transaction = &transaction;
    ISC_STATUS_ARRAY status;
    const Attachment* attachment = transaction.attachment();
    exchange(attachment, [&] {
        isc_dsql_allocate_statement(status, transaction.attachment()->handle(), &d->handle);
    });
    checkStatus(status);
    // Room for 20 columns first; a larger result is described again below.
    d->allocate(20);
    d->utf8 = isUtf8Charset(transaction.attachment()->characterSet());
    const QByteArray text = encodeFor(d->utf8, sql);
    exchange(attachment, [&] {
        isc_dsql_prepare(status, transaction.handle(), &d->handle, 0, text.constData(),
                         SQL_DIALECT_V6, d->sqlda());
    });
    checkStatus(status);
    // sqld is how many columns the statement has and sqln how many the area holds; when it is
    // larger the area is resized and described a second time.
    if (d->sqlda()->sqld > d->sqlda()->sqln) {
        const int count = d->sqlda()->sqld;
        d->allocate(count);
        exchange(attachment, [&] { isc_dsql_describe(status, &d->handle, 1, d->sqlda()); });
        checkStatus(status);
    }
    const int count = d->sqlda()->sqld;
    d->buffers.assign(count, {});
    d->nulls.assign(count, 0);
    d->columns.clear();
    for (int i = 0; i < count; ++i) {
        XSQLVAR& var = d->sqlda()->sqlvar[i];
        Column column;
        // The low bit of sqltype is the nullable flag; Column keeps the type without it.
        column.sqltype = short(var.sqltype & ~1);
        column.nullable = var.sqltype & 1;
        column.sqlscale = var.sqlscale;
        column.sqlsubtype = var.sqlsubtype;
        column.sqllen = var.sqllen;
        column.name = decodeFor(d->utf8, QByteArray(var.sqlname, var.sqlname_length));
        column.alias = decodeFor(d->utf8, QByteArray(var.aliasname, var.aliasname_length));
        column.relation = decodeFor(d->utf8, QByteArray(var.relname, var.relname_length));
        d->columns << column;
        // A VARCHAR buffer is preceded by its length as a short, and one extra byte is added for
        // every type.
        std::size_t size = std::size_t(var.sqllen);
        if (column.sqltype == SQL_VARYING)
            size += sizeof(short);
        d->buffers[i].assign(size + 1, '\0');
        var.sqldata = d->buffers[i].data();
        var.sqlind = &d->nulls[i];
        // With the bit set the library writes the null indicator for every column, so isNull works
        // for columns that cannot be null.
        var.sqltype = short(var.sqltype | 1); // always receive the null indicator
    }
    static const char items[] = {isc_info_sql_stmt_type};
    char answer[16] = {};
    exchange(attachment, [&] {
        isc_dsql_sql_info(status, &d->handle, sizeof items, items, sizeof answer, answer);
    });
    checkStatus(status);
    // The answer is the item byte, a two-byte length, then the value: its two bytes start at
    // offset 3.
    d->type = answer[0] == isc_info_sql_stmt_type ? int(isc_vax_integer(answer + 3, 2)) : 0;
}

const QList<Column>& Statement::columns() const {
    return d->columns;
}

bool Statement::isSelect() const {
    return d->type == isc_info_sql_stmt_select || d->type == isc_info_sql_stmt_select_for_upd;
}

void Statement::execute() {
    if (!d->handle)
        throw Error(QStringLiteral("Statement not prepared"));
    // Closes any cursor left from an earlier run and resets the singleton state.
    close();
    ISC_STATUS_ARRAY status;
    // A procedure that returns values gives exactly one row, which execute2 writes straight into
    // the output buffers.
    if (d->type == isc_info_sql_stmt_exec_procedure && !d->columns.isEmpty()) {
        exchange(d->transaction->attachment(), [&] {
            isc_dsql_execute2(status, d->transaction->handle(), &d->handle, SQL_DIALECT_V6, nullptr,
                              d->sqlda());
        });
        checkStatus(status);
        d->singletonPending = true;
        d->singletonDone = false;
        return;
    }
    exchange(d->transaction->attachment(), [&] {
        isc_dsql_execute(status, d->transaction->handle(), &d->handle, SQL_DIALECT_V6, nullptr);
    });
    checkStatus(status);
    // Only selects open a cursor; for other statements fetch returns false at once.
    d->cursorOpen = isSelect();
}

bool Statement::fetch() {
    if (d->singletonPending) {
        // The first fetch after a procedure call reports its row; every later one reports the end.
        if (d->singletonDone)
            return false;
        d->singletonDone = true;
        return true;
    }
    if (!d->cursorOpen)
        return false;
    ISC_STATUS_ARRAY status;
    ISC_STATUS rc = 0;
    exchange(d->transaction->attachment(),
             [&] { rc = isc_dsql_fetch(status, &d->handle, SQL_DIALECT_V6, d->sqlda()); });
    // 100 is the library's end-of-cursor code; the cursor is closed so the next fetch returns
    // false without a call.
    if (rc == 100) {
        close();
        return false;
    }
    checkStatus(status);
    return true;
}

void Statement::close() {
    d->singletonPending = false;
    if (!d->cursorOpen)
        return;
    d->cursorOpen = false;
    ISC_STATUS_ARRAY status;
    // DSQL_close closes only the cursor; the handle stays prepared for another execute.
    isc_dsql_free_statement(status, &d->handle, DSQL_close);
    checkStatus(status);
}

bool Statement::isNull(int column) const {
    // at() throws std::out_of_range for a column index outside the result.
    return d->nulls.at(std::size_t(column)) < 0;
}

const char* Statement::buffer(int column) const {
    return d->buffers.at(std::size_t(column)).data();
}

const short* Statement::nullIndicator(int column) const {
    return &d->nulls.at(std::size_t(column));
}

QByteArray Statement::textBytes(int column) const {
    if (isNull(column))
        return {};
    const Column& info = d->columns.at(column);
    const char* data = d->buffers.at(std::size_t(column)).data();
    if (info.sqltype == SQL_TEXT)
        return QByteArray(data, info.sqllen);
    if (info.sqltype != SQL_VARYING)
        throw Error(QStringLiteral("Column \"%1\" is not a CHAR or VARCHAR").arg(info.alias));
    short length;
    // The length is copied out because the buffer has no guaranteed alignment for a short.
    std::memcpy(&length, data, sizeof length);
    return QByteArray(data + sizeof(short), length);
}

bool Column::holdsUtf8() const {
    short charset = charsetNone;
    if (sqltype == SQL_TEXT || sqltype == SQL_VARYING)
        charset = short(sqlsubtype & 0xFF);
    else if (sqltype == SQL_BLOB && sqlsubtype == isc_blob_text)
        charset = short(sqlscale & 0xFF);
    return charset == charsetUtf8 || charset == charsetUnicodeFss;
}

int Column::bytesPerCharacter() const {
    if (sqltype != SQL_TEXT && sqltype != SQL_VARYING)
        return 1;
    switch (sqlsubtype & 0xFF) {
    case charsetUtf8:
        return 4;
    case charsetUnicodeFss:
        return 3;
    default:
        return 1;
    }
}

bool Column::holdsBytes() const {
    switch (sqltype) {
    case SQL_TEXT:
    case SQL_VARYING:
        return (sqlsubtype & 0xFF) == charsetOctets;
    case SQL_BLOB:
        // Every blob subtype other than text, binary included, counts as bytes.
        return sqlsubtype != isc_blob_text;
    default:
        return false;
    }
}

QVariant Statement::value(int column) const {
    if (isNull(column))
        return {};
    const Column& info = d->columns.at(column);
    const char* data = d->buffers.at(std::size_t(column)).data();
    switch (info.sqltype) {
    case SQL_TEXT: {
        const QByteArray bytes(data, info.sqllen);
        if (info.holdsBytes())
            return bytes;
        QString text = decodeFor(info.holdsUtf8(), bytes);
        // A CHAR in UTF-8 is padded to four bytes a character: keep its declared length.
        const int length = info.sqllen / info.bytesPerCharacter();
        while (text.size() > length && text.endsWith(u' '))
            text.chop(1);
        return text;
    }
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, data, sizeof length);
        const QByteArray bytes(data + sizeof(short), length);
        if (info.holdsBytes())
            return bytes;
        return decodeFor(info.holdsUtf8(), bytes);
    }
    case SQL_SHORT: {
        short v;
        std::memcpy(&v, data, sizeof v);
        return scaled(v, info.sqlscale);
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, data, sizeof v);
        return scaled(v, info.sqlscale);
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, data, sizeof v);
        return scaled(v, info.sqlscale);
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, data, sizeof v);
        return double(v);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, data, sizeof v);
        return v;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, data, sizeof v);
        return dateOf(v);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, data, sizeof v);
        return timeOf(v);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, data, sizeof v);
        return QDateTime(dateOf(v.timestamp_date), timeOf(v.timestamp_time));
    }
    case SQL_BOOLEAN:
        return data[0] != 0;
    case SQL_BLOB: {
        // The buffer holds the blob id, and the contents are read now in the statement's
        // transaction, which must still be active.
        const QByteArray bytes = Blob::read(*d->transaction, data);
        if (info.holdsBytes())
            return bytes;
        return decodeFor(info.holdsUtf8(), bytes);
    }
    default:
        throw Error(QStringLiteral("Column type %1 of \"%2\" not supported")
                        .arg(info.sqltype)
                        .arg(info.alias));
    }
}

QDateTime Statement::storedTimestamp(int column) const {
    if (isNull(column))
        return {};
    const Column& info = d->columns.at(column);
    if (info.sqltype != SQL_TIMESTAMP)
        throw Error(QStringLiteral("Column \"%1\" is not a TIMESTAMP").arg(info.alias));
    ISC_TIMESTAMP v;
    std::memcpy(&v, d->buffers.at(std::size_t(column)).data(), sizeof v);
    // Qt::UTC keeps every stored date and time as it is; in local time a daylight-saving gap could
    // shift it.
    return QDateTime(dateOf(v.timestamp_date), timeOf(v.timestamp_time), Qt::UTC);
}

QString Statement::decimalText(int column) const {
    if (isNull(column))
        return {};
    const Column& info = d->columns.at(column);
    const char* data = d->buffers.at(std::size_t(column)).data();
    qint64 raw = 0;
    switch (info.sqltype) {
    case SQL_SHORT: {
        short v;
        std::memcpy(&v, data, sizeof v);
        raw = v;
        break;
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, data, sizeof v);
        raw = v;
        break;
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, data, sizeof v);
        raw = v;
        break;
    }
    default:
        return value(column).toString();
    }
    if (info.sqlscale >= 0)
        return QString::number(raw);
    // Example: raw -123456 with scale -4 gives digits "123456", a point before the last four,
    // "12.3456", then the sign: "-12.3456".
    const int places = -info.sqlscale;
    // Digits of the magnitude without overflow for the smallest value.
    QString digits = QString::number(quint64(raw < 0 ? -(raw + 1) : raw) + (raw < 0 ? 1 : 0));
    if (digits.size() <= places)
        digits = QString(places + 1 - digits.size(), QLatin1Char('0')) + digits;
    digits.insert(digits.size() - places, QLatin1Char('.'));
    return raw < 0 ? QLatin1Char('-') + digits : digits;
}

void executeImmediate(Transaction& transaction, const QString& sql) {
    // The statement is dropped by its destructor on return, and any rows it would give are never
    // fetched.
    Statement statement;
    statement.prepare(transaction, sql);
    statement.execute();
}

} // namespace ds::fb
