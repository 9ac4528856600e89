/*
 * Gives the Firebird tests their surroundings: server settings come from environment variables,
 * and every test process picks a private engine lock folder when it loads. databaseName,
 * credentialsFor and optionsFor turn a protocol and a path into what an attachment needs, and the
 * other helpers build on them. createSampleDatabase, execute and scalar each open their own
 * attachment and transaction, commit, and detach before they return. sampleRows reads the data
 * back through the IB query components instead, so tests can compare the two paths.
 */
#include "harness/fbtestenv.h"

#include "platform/firebird/dsql.h"
#include "platform/firebird/enginelock.h"
#include "platform/firebird/ibdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fbtest {

using namespace ds::fb;

namespace {

// The embedded engine of every test process (and of the tools it starts, which inherit
// FIREBIRD_LOCK) coordinates through a lock folder of its own: a process elsewhere on the
// machine that holds the machine's lock folder cannot make a test wait.
const bool g_privateLockFolder = [] {
    // The lambda runs when this file's statics are initialised; the bool exists only to carry that
    // call.
    chooseEngineLockFolder(LockFolderChoice::Private);
    return true;
}();

} // namespace

// Only the port decides, because host and user fall back to defaults and the port has none.
bool serverAvailable() {
    return !qEnvironmentVariable("DS_FB_PORT").isEmpty();
}

QString serverName() {
    return qEnvironmentVariable("DS_FB_HOST", QStringLiteral("127.0.0.1")) + QLatin1Char('/') +
           qEnvironmentVariable("DS_FB_PORT");
}

Credentials serverCredentials() {
    return {qEnvironmentVariable("DS_FB_USER", QStringLiteral("SYSDBA")),
            qEnvironmentVariable("DS_FB_PASSWORD")};
}

QString serverDataFolder() {
    return qEnvironmentVariable("DS_FB_DATA");
}

int closedPort() {
    // Bind a port and give it back: nothing listens there right afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0 from the value initialisation, so bind lets the kernel choose a free
    // loopback port, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port comes back in network byte order and is turned into a plain number here.
    return ntohs(address.sin_port);
}

QString databaseName(int protocol, const QString& path) {
    return protocol == Local ? path : serverName() + QLatin1Char(':') + path;
}

Credentials credentialsFor(int protocol) {
    return protocol == Local ? Credentials{QStringLiteral("SYSDBA"), QStringLiteral("any")}
                             : serverCredentials();
}

namespace {

AttachOptions optionsFor(int protocol) {
    AttachOptions options;
    options.config = providerConfig(protocol);
    return options;
}

} // namespace

void createSampleDatabase(int protocol, const QString& path, int extraRows) {
    Attachment db;
    // create makes the database file and attaches to it, so the transactions below can start on db
    // at once.
    db.create(databaseName(protocol, path), credentialsFor(protocol), optionsFor(protocol));
    {
        Transaction ddl;
        ddl.start(db);
        executeImmediate(
            ddl, QStringLiteral(
                     "create table KUNDEN (ID integer not null primary key, KLEIN smallint, "
                     "GROSS bigint, BETRAG numeric(9,2), MENGE numeric(18,4), F float, "
                     "D double precision, TAG date, ZEIT time, STEMPEL timestamp, KURZ char(6), "
                     "NAME varchar(40), AKTIV boolean, NOTIZ blob sub_type text, "
                     "BILD blob sub_type binary, KENNUNG char(4) character set octets)"));
        // The table is committed in its own transaction before the inserts in the next one use it.
        ddl.commit();
    }
    Transaction tr;
    tr.start(db);
    // Row 1 fills every column with edge values; rows 2 and 3 leave most columns NULL, and row 2
    // has an empty text blob.
    executeImmediate(
        tr, QStringLiteral(
                "insert into KUNDEN values (1, -12, 9007199254740993, 1234.56, -0.0001, 1.5, "
                "2.25e10, '2024-02-29', '23:59:58.1234', '2005-11-03 07:08:09.5', 'Maß', "
                "'Müller & Söhne GmbH – Straße', true, 'Erste Zeile€\r\nZweite Zeile äöü', "
                "x'00FF10FE', x'DEADBEEF')"));
    executeImmediate(
        tr, QStringLiteral("insert into KUNDEN (ID, NAME, NOTIZ) values (2, 'Nur Name', '')"));
    executeImmediate(
        tr, QStringLiteral(
                "insert into KUNDEN (ID, KLEIN, AKTIV, TAG) values (3, 0, false, '1899-12-30')"));
    // Extra rows get IDs from 100 up, so sampleRows, which reads only IDs below 100, still sees
    // just the three fixed rows.
    if (extraRows > 0) {
        executeImmediate(
            tr, QStringLiteral("execute block as declare i integer = 0; begin "
                               "while (i < %1) do begin "
                               "insert into KUNDEN (ID, NAME, BETRAG, KURZ) values (100 + :i, "
                               "'Zeile ' || :i, :i / 3.0, 'äöü'); "
                               "i = i + 1; end end")
                    .arg(extraRows));
    }
    tr.commit();
    db.detach();
}

QList<QVariantList> sampleRows(int protocol, const QString& path) {
    IBDatabase database;
    IBTrans trans;
    IBQuery query;
    // The database and the transaction are linked both ways, and the query is linked to both,
    // before open is called.
    database.setDefaultTransaction(&trans);
    trans.setDefaultDatabase(&database);
    query.setDatabase(&database);
    query.setTransaction(&trans);
    database.setDatabaseName(databaseName(protocol, path));
    database.setCredentials(credentialsFor(protocol));
    database.setProviders(providerConfig(protocol));
    database.open();
    query.setSql(QStringLiteral("select * from KUNDEN where ID < 100 order by ID"));
    query.open();
    QList<QVariantList> rows;
    while (!query.eof()) {
        QVariantList row;
        // Each value is taken by column index in table order, as select * returns it.
        for (int i = 0; i < query.fieldCount(); ++i)
            row << query.value(i);
        rows << row;
        query.next();
    }
    query.close();
    database.close();
    return rows;
}

void execute(int protocol, const QString& path, const QString& sql) {
    Attachment db;
    db.attach(databaseName(protocol, path), credentialsFor(protocol), optionsFor(protocol));
    Transaction tr;
    tr.start(db);
    executeImmediate(tr, sql);
    tr.commit();
    db.detach();
}

QVariant scalar(int protocol, const QString& path, const QString& sql) {
    Attachment db;
    db.attach(databaseName(protocol, path), credentialsFor(protocol), optionsFor(protocol));
    Transaction tr;
    tr.start(db);
    Statement st;
    st.prepare(tr, sql);
    st.execute();
    QVariant result;
    // A select without rows leaves result as a null QVariant.
    if (st.fetch())
        result = st.value(0);
    st.close();
    st.free();
    tr.commit();
    db.detach();
    return result;
}

QString makeServerFolder(const QString& prefix) {
    if (!serverAvailable())
        return {};
    // With prefix "dump" and pid 4242 the folder is "<data>/dump4242", so parallel test processes
    // never share one.
    const QString folder =
        serverDataFolder() + u'/' + prefix + QString::number(QCoreApplication::applicationPid());
    if (!QDir().mkpath(folder))
        return {};
    // 0x7777 sets read, write and execute for owner, user, group and others, so a server running
    // under another account can use the folder.
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return folder;
}

} // namespace fbtest
