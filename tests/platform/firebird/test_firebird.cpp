// The client layer against the private server (TCP) and the embedded engine (LOCAL).

#include "harness/fbtestenv.h"
#include "harness/peers.h"

#include "platform/firebird/client.h"
#include "platform/firebird/credentials.h"
#include "platform/firebird/databasefile.h"
#include "platform/firebird/dsql.h"
#include "platform/firebird/enginelock.h"
#include "platform/firebird/errortexts.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/health.h"
#include "platform/firebird/ibdatabase.h"
#include "platform/firebird/ibservices.h"
#include "platform/firebird/servername.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <ibase.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Skips the test (row) when it needs the private server and there is none.
#define REQUIRE_PROTOCOL(protocol)                                                                 \
    if ((protocol) == 0 && !fbtest::serverAvailable())                                             \
    DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server")

using namespace ds::fb;

// The test class runs the client layer against both database engines. Each private slot is one
// test, and a slot ending in _data supplies its rows. Most rows come in pairs, TCP for the private
// server and LOCAL for the embedded engine. REQUIRE_PROTOCOL skips or fails a TCP row when no
// server is configured, and a LOCAL row needs no server.
class TestFirebird : public QObject {
    Q_OBJECT

private:
    // Holds the files of LOCAL rows. QTemporaryDir deletes the folder when the test object goes
    // away, and initTestCase checks that it could be created.
    QTemporaryDir m_localDir;
    // Stays empty when no server is configured. cleanupTestCase uses that to decide whether there
    // is anything on the server side to remove.
    QString m_serverDir; // our own folder inside the server's data folder
    // freshPath pre-increments this counter, so every path made in one run is distinct even across
    // tests. roleOnEveryAttachment also folds it into a password.
    int m_counter = 0;

    // A fresh path for a file of the protocol's side.
    QString freshPath(int protocol, const QString& suffix) {
        // Only Local selects the temporary folder; Tcp and any other value select the server
        // folder, which is empty when no server exists.
        const QString base = protocol == Local ? m_localDir.path() : m_serverDir;
        // Example: with base "/tmp/t", a counter standing at 2 and suffix ".gbk", the result is
        // "/tmp/t/f3.gbk". The first path of a run therefore ends in f1.
        return QStringLiteral("%1/f%2%3").arg(base).arg(++m_counter).arg(suffix);
    }

    // Works for any component that offers setProtocol, setServerName and setCredentials; here that
    // is IBBackup, IBRestore, IBConfig and ServerProp. The credentials come from the harness for
    // the given protocol.
    template <class Service> void prepare(Service& service, int protocol) {
        service.setProtocol(protocol);
        // A LOCAL row gets an empty server name, because the embedded engine is addressed by file
        // path alone.
        service.setServerName(protocol == Local ? QString() : fbtest::serverName());
        service.setCredentials(fbtest::credentialsFor(protocol));
    }

    // Reads the service's output to its end; returns the lines.
    static QStringList drain(IBService& service) {
        // Collects every line, including the one returned by the read that reaches the end. Any
        // Error thrown by getNextLine leaves this function and reaches the caller's try block.
        QStringList lines;
        while (!service.eof())
            lines << service.getNextLine();
        return lines;
    }

    // Runs one complete backup service. The order is: configure, activate, start, drain,
    // deactivate. Because the output is drained before deactivating, the backup has finished when
    // this returns.
    void backup(int protocol, const QString& database, const QString& backupFile,
                QStringList* lines = nullptr) {
        IBBackup bkp;
        prepare(bkp, protocol);
        bkp.setDatabaseName(database);
        bkp.setBackupFile({backupFile});
        bkp.setActive(true);
        bkp.serviceStart();
        // Draining the output is what waits for the service. A caller that wants the lines passes
        // a pointer; with nullptr the output is discarded.
        const QStringList out = drain(bkp);
        bkp.setActive(false);
        if (lines)
            *lines = out;
    }

    // Mirrors backup with the restore service. IBRestore's defaults have replace and createNewDB
    // switched on (see componentsExposeTheirSettings), so an existing target file is overwritten;
    // the second restore in backupAndRestoreKeepEveryRow relies on this.
    void restore(int protocol, const QString& backupFile, const QString& database,
                 QStringList* lines = nullptr) {
        IBRestore rst;
        prepare(rst, protocol);
        rst.setBackupFile({backupFile});
        rst.setDatabaseName({database});
        rst.setActive(true);
        rst.serviceStart();
        const QStringList out = drain(rst);
        rst.setActive(false);
        if (lines)
            *lines = out;
    }

    // Shared body for the _data slots that only vary the protocol. The enum values are cast to int
    // because the column is declared as int, and QFETCH must read it with the same type.
    static void addProtocols() {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << int(Tcp);
        QTest::newRow("LOCAL") << int(Local);
    }

private slots:
    void initTestCase() {
        // QTemporaryDir reports invalid when it could not create its folder; every LOCAL path
        // would then point nowhere.
        QVERIFY(m_localDir.isValid());
        m_serverDir = fbtest::makeServerFolder(QStringLiteral("platform-"));
        // Checks that the harness made a server folder exactly when a server is configured.
        // Because of this, an empty m_serverDir can stand for "no server" in cleanupTestCase.
        QVERIFY(m_serverDir.isEmpty() == !fbtest::serverAvailable());
    }

    void cleanupTestCase() {
        // Removes everything the TCP rows created inside the server's data folder. The local files
        // go with m_localDir.
        if (!m_serverDir.isEmpty())
            QDir(m_serverDir).removeRecursively();
    }

    // Saves the three ISC_ variables and clears them, then checks the defaults. It then sets the
    // variables, checks that they win over the defaults, and finally puts the old environment back
    // so later tests see the variables as they were.
    void credentialsFromEnvironment() {
        const Credentials defaults{QStringLiteral("SYSDBA"), QStringLiteral("plumbfern")};
        const QByteArray oldUser = qgetenv("ISC_USER");
        const QByteArray oldPassword = qgetenv("ISC_PASSWORD");
        const QByteArray oldRole = qgetenv("ISC_ROLE");
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
        qunsetenv("ISC_ROLE");
        // With no ISC_USER or ISC_PASSWORD set, user and password come from the defaults passed
        // in. The role stays empty because the defaults carry none.
        Credentials c = Credentials::fromEnvironment(defaults);
        QCOMPARE(c.user, defaults.user);
        QCOMPARE(c.password, defaults.password);
        QCOMPARE(c.role, QString());
        // A role of blanks only counts as no role, so withJobRole trims before it decides.
        QCOMPARE(c.withJobRole(QStringLiteral("  ")).role, QString());
        qputenv("ISC_USER", "BACKUP");
        qputenv("ISC_PASSWORD", "geheim");
        qputenv("ISC_ROLE", "RDB$ADMIN");
        c = Credentials::fromEnvironment(defaults);
        QCOMPARE(c.user, QStringLiteral("BACKUP"));
        QCOMPARE(c.password, QStringLiteral("geheim"));
        QCOMPARE(c.role, QStringLiteral("RDB$ADMIN"));
        // describe() is the text meant for logs; the password set just above must not appear in
        // it.
        QVERIFY(!c.describe().contains(QStringLiteral("geheim")));
        // A job's own role wins over the environment's; a job without one keeps it.
        QCOMPARE(c.withJobRole(QStringLiteral(" WARTUNG ")).role, QStringLiteral("WARTUNG"));
        QCOMPARE(c.withJobRole(QString()).role, QStringLiteral("RDB$ADMIN"));
        // Restores the saved values. A variable that was unset and one that was set but empty both
        // read back as an empty QByteArray, so both end up unset.
        qputenv("ISC_USER", oldUser);
        qputenv("ISC_PASSWORD", oldPassword);
        qputenv("ISC_ROLE", oldRole);
        if (oldUser.isEmpty())
            qunsetenv("ISC_USER");
        if (oldPassword.isEmpty())
            qunsetenv("ISC_PASSWORD");
        if (oldRole.isEmpty())
            qunsetenv("ISC_ROLE");
    }

    // Checks the Qt property interface: names, defaults, and that setProperty reaches the typed
    // setters. QObject::setProperty returns true only for a declared property, so the QVERIFY
    // calls also prove that the names exist.
    void componentsExposeTheirSettings() {
        // The script tab reaches the components through their properties.
        IBRestore rst;
        // IBRestore's defaults are page size 4096 and page buffers 0, with replace, createNewDB
        // and verbose all switched on.
        QCOMPARE(rst.property("pageSize").toInt(), 4096);
        QCOMPARE(rst.property("pageBuffers").toInt(), 0);
        QVERIFY(rst.property("replace").toBool());
        QVERIFY(rst.property("createNewDB").toBool());
        QVERIFY(rst.property("verbose").toBool());
        IBBackup bkp;
        // Each write through a property is read back through the typed getter, which proves that
        // the property and the accessor share one field.
        QVERIFY(bkp.setProperty("serverName", QStringLiteral("srv")));
        QCOMPARE(bkp.serverName(), QStringLiteral("srv"));
        QVERIFY(bkp.setProperty("backupFile", QStringList{QStringLiteral("a.gbk")}));
        QCOMPARE(bkp.backupFile(), QStringList{QStringLiteral("a.gbk")});
        QVERIFY(!bkp.property("active").toBool());
        IBDatabase db;
        // A new IBDatabase defaults to the WIN1252 character set and SQL dialect 3.
        QCOMPARE(db.property("lcCtype").toString(), QStringLiteral("WIN1252"));
        QCOMPARE(db.property("sqlDialect").toInt(), 3);
        // No property hands out the password.
        for (const QObject* object : {static_cast<QObject*>(&bkp), static_cast<QObject*>(&db)}) {
            // Walks every meta property of both objects. The search text "assword" matches both
            // "password" and "Password".
            const QMetaObject* meta = object->metaObject();
            for (int i = 0; i < meta->propertyCount(); ++i)
                QVERIFY(!QByteArray(meta->property(i).name()).contains("assword"));
        }
    }

    void backupAndRestoreKeepEveryRow_data() { addProtocols(); }
    // The three sample rows must survive a backup and restore unchanged on both protocols, and the
    // restored file must carry the restore default page size.
    void backupAndRestoreKeepEveryRow() {
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        const QString db = freshPath(protocol, ".fdb");
        const QString gbk = freshPath(protocol, ".gbk");
        // The restore target is a separate file, so "before" can be compared with what the restore
        // produced.
        const QString restored = freshPath(protocol, "_NEU.fdb");
        fbtest::createSampleDatabase(protocol, db);
        // The harness creates exactly three rows; later assertions compare whole row lists against
        // this snapshot.
        const QList<QVariantList> before = fbtest::sampleRows(protocol, db);
        QCOMPARE(before.size(), 3);

        QStringList lines;
        backup(protocol, db, gbk, &lines);
        // For TCP the server writes the .gbk file into the shared server folder, so this process
        // can also check its size.
        QVERIFY(QFileInfo(gbk).size() > 0);
        // Verbose output produces many lines starting with "gbak:"; more than five shows that the
        // progress output arrived. On failure all lines are printed, joined by '|'.
        QVERIFY2(lines.filter(QStringLiteral("gbak:")).size() > 5, qPrintable(lines.join('|')));
        QVERIFY(lines.last().isEmpty()); // the read that meets the end yields an empty line
        restore(protocol, gbk, restored, &lines);
        QVERIFY2(lines.filter(QStringLiteral("gbak:")).size() > 5, qPrintable(lines.join('|')));
        QCOMPARE(fbtest::sampleRows(protocol, restored), before);
        // The restore left the page size at its default, so the restored database reports 4096.
        QCOMPARE(
            fbtest::scalar(protocol, restored, "select MON$PAGE_SIZE from MON$DATABASE").toInt(),
            4096);
        // Restoring again replaces the existing file.
        restore(protocol, gbk, restored);
        QCOMPARE(fbtest::sampleRows(protocol, restored), before);
    }

    // The header figures follow the engine: a transaction held open stays the oldest active
    // while others commit, so the gap to the next transaction grows; once it ends, the gap
    // closes. Page size and file size are those of the file on disk.
    void healthFiguresFollowTheEngine_data() { addProtocols(); }
    // Keeps one transaction open on its own attachment and reads its id with current_transaction.
    // It then commits twelve updates through separate calls and reads the header figures. Finally
    // it ends the held transaction and reads them again.
    void healthFiguresFollowTheEngine() {
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        const QString db = freshPath(protocol, ".fdb");
        fbtest::createSampleDatabase(protocol, db);
        const QString name = fbtest::databaseName(protocol, db);
        AttachOptions options;
        // providerConfig selects the engine for the attachment. The same config is passed to
        // ReadDatabaseHealth, so both use one engine.
        options.config = providerConfig(protocol);
        Attachment holder;
        holder.attach(name, fbtest::credentialsFor(protocol), options);
        Transaction held;
        held.start(holder);
        Statement st;
        st.prepare(held, QStringLiteral("select current_transaction from rdb$database"));
        st.execute();
        QVERIFY(st.fetch());
        // The id of the held transaction is the reference point for all of the header comparisons
        // below.
        const qint64 heldId = st.value(0).toLongLong();
        st.close();
        // Each loop pass runs one update after the held transaction started, pushing the next
        // transaction number past heldId.
        constexpr int Others = 12;
        for (int i = 0; i < Others; ++i)
            fbtest::execute(protocol, db, QStringLiteral("update KUNDEN set NAME = NAME"));

        // Reads the database header by name with the same credentials and engine config as the
        // holder attachment.
        const DatabaseHealth h =
            ReadDatabaseHealth(name, fbtest::credentialsFor(protocol), options.config);
        QCOMPARE(h.pageSize, 4096);
        QVERIFY2(h.odsMajor >= 12, qPrintable(QString::number(h.odsMajor)));
        QVERIFY(h.oldestInteresting <= h.oldestActive);
        // The held transaction is still running, so the oldest active transaction can be at most
        // its id.
        QVERIFY2(h.oldestActive <= heldId, qPrintable(QString::number(h.oldestActive)));
        QVERIFY(h.oldestSnapshot <= heldId);
        // Twelve transactions started after heldId, so the next transaction number must exceed
        // heldId + 12.
        QVERIFY2(h.nextTransaction > heldId + Others,
                 qPrintable(QString::number(h.nextTransaction)));
        QVERIFY(h.activeGap() > Others);
        // The expected 20000 applies because the harness has just created the file and nothing has
        // changed the sweep interval.
        QCOMPARE(h.sweepInterval, qint64(20000)); // the engine's default for a new database
        // QFileInfo reads the path directly from this process. For TCP this works because the
        // server folder lies in a place both processes see.
        QCOMPARE(h.fileBytes, QFileInfo(db).size());
        // The first two space-separated fields are page size and ODS version. For example, ODS
        // 13.0 gives "page_size=4096B ods=13.0".
        QCOMPARE(HealthPerformanceData(h, 0, 0).section(u' ', 0, 1),
                 QStringLiteral("page_size=4096B ods=%1.%2").arg(h.odsMajor).arg(h.odsMinor));
        // With 5 and 0 as the extra arguments, the gap field carries them as "gap;5;;0". For
        // example, a gap of 14 gives " gap_next_oat=14;5;;0 ". The blanks around it show that the
        // field sits between others.
        QVERIFY(HealthPerformanceData(h, 5, 0).contains(
            QStringLiteral(" gap_next_oat=%1;5;;0 ").arg(h.activeGap())));

        held.commit();
        // One more transaction after the commit lets the engine move its oldest-active marker past
        // the ended transaction before the header is read again.
        fbtest::execute(protocol, db, QStringLiteral("update KUNDEN set NAME = NAME"));
        const DatabaseHealth after =
            ReadDatabaseHealth(name, fbtest::credentialsFor(protocol), options.config);
        QVERIFY2(after.oldestActive > heldId, qPrintable(QString::number(after.oldestActive)));
        QVERIFY(after.activeGap() < h.activeGap());
    }

    void valuesAndDescriptions_data() { addProtocols(); }
    // The first part checks the sample values as read by the harness. The second part checks the
    // column descriptions and the exact decimal text that Statement gives for scaled and
    // non-numeric columns.
    void valuesAndDescriptions() {
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        const QString db = freshPath(protocol, ".fdb");
        fbtest::createSampleDatabase(protocol, db);
        const QList<QVariantList> rows = fbtest::sampleRows(protocol, db);
        const QVariantList& r = rows.at(0);
        QCOMPARE(r.at(1).toLongLong(), -12);
        // 9007199254740993 is 2^53+1, which a double cannot hold exactly. The exact comparison
        // proves that the 64-bit integer was never passed through floating point.
        QCOMPARE(r.at(2).toLongLong(), Q_INT64_C(9007199254740993));
        QCOMPARE(r.at(3).toDouble(), 1234.56);
        QCOMPARE(r.at(4).toDouble(), -0.0001);
        QCOMPARE(r.at(5).toDouble(), 1.5);
        QCOMPARE(r.at(6).toDouble(), 2.25e10);
        QCOMPARE(r.at(7).toDate(), QDate(2024, 2, 29));
        QCOMPARE(r.at(8).toTime(), QTime(23, 59, 58, 123));
        QCOMPARE(r.at(9).toDateTime(), QDateTime(QDate(2005, 11, 3), QTime(7, 8, 9, 500)));
        // The fixed-length CHAR value comes back with its padding blanks kept, and the non-ASCII
        // letter survives the WIN1252 connection.
        QCOMPARE(r.at(10).toString(), QStringLiteral("Maß   "));
        QCOMPARE(r.at(11).toString(), QStringLiteral("Müller & Söhne GmbH – Straße"));
        QCOMPARE(r.at(12).toBool(), true);
        // The text blob keeps the euro sign, the CR LF pair and the umlauts.
        QCOMPARE(r.at(13).toString(), QStringLiteral("Erste Zeile€\r\nZweite Zeile äöü"));
        // Both binary columns come back as raw bytes, compared here against hexadecimal literals.
        QCOMPARE(r.at(14).toByteArray(), QByteArray::fromHex("00FF10FE"));
        QCOMPARE(r.at(15).toByteArray(), QByteArray::fromHex("DEADBEEF"));
        // The second sample row holds NULL in column 1, and its column 13 reads as an empty
        // string.
        QVERIFY(rows.at(1).at(1).isNull());
        QCOMPARE(rows.at(1).at(13).toString(), QString());
        // 1899-12-30 is stored and read back without any shift.
        QCOMPARE(rows.at(2).at(7).toDate(), QDate(1899, 12, 30));

        Attachment att;
        AttachOptions options;
        options.config = providerConfig(protocol);
        att.attach(fbtest::databaseName(protocol, db), fbtest::credentialsFor(protocol), options);
        Transaction tr;
        tr.start(att);
        Statement st;
        // BETRAG is selected under the alias EURO, so the description must keep the alias and the
        // field name apart.
        st.prepare(tr, QStringLiteral("select BETRAG as EURO, NAME, NOTIZ, BILD from KUNDEN"));
        QVERIFY(st.isSelect());
        const QList<Column>& cols = st.columns();
        QCOMPARE(cols.size(), 4);
        QCOMPARE(cols.at(0).alias, QStringLiteral("EURO"));
        QCOMPARE(cols.at(0).name, QStringLiteral("BETRAG"));
        // A numeric column described as SQL_LONG with scale -2 holds hundredths in a 32-bit
        // integer. For example, the stored integer 123456 stands for 1234.56.
        QCOMPARE(cols.at(0).sqltype, short(SQL_LONG));
        QCOMPARE(cols.at(0).sqlscale, short(-2));
        QCOMPARE(cols.at(1).sqltype, short(SQL_VARYING));
        // NAME is a VARYING column whose described length is 40 bytes.
        QCOMPARE(cols.at(1).sqllen, short(40));
        // Subtype 1 marks the NOTIZ blob as text; subtype 0 marks BILD as binary.
        QCOMPARE(cols.at(2).sqltype, short(SQL_BLOB));
        QCOMPARE(cols.at(2).sqlsubtype, short(1));
        QCOMPARE(cols.at(3).sqlsubtype, short(0));
        // decimalText turns each column into text without going through double. The first cast is
        // the smallest value numeric(18,4) can hold: -9223372036854775808 scaled by 10^-4. Column
        // 5 shows that a non-numeric column comes back as its text.
        Statement exact;
        exact.prepare(tr,
                      QStringLiteral("select BETRAG, MENGE, GROSS, cast(-922337203685477.5808 as "
                                     "numeric(18,4)), cast(0.05 as numeric(9,2)), NAME from KUNDEN "
                                     "where ID = 1"));
        exact.execute();
        QVERIFY(exact.fetch());
        const QStringList texts{exact.decimalText(0), exact.decimalText(1), exact.decimalText(2),
                                exact.decimalText(3), exact.decimalText(4), exact.decimalText(5)};
        QCOMPARE(texts,
                 (QStringList{"1234.56", "-0.0001", "9007199254740993", "-922337203685477.5808",
                              "0.05", QStringLiteral("Müller & Söhne GmbH – Straße")}));
        exact.close();
        // Commits the read-only transaction so that no transaction stays open when the test ends.
        tr.commit();
    }

    void sqlErrorsCarryCodes() {
        // Any protocol shows it; the embedded engine needs no server.
        const QString db = freshPath(Local, ".fdb");
        // Only the embedded engine is used, so this test runs with or without a server.
        fbtest::createSampleDatabase(Local, db);
        try {
            fbtest::execute(Local, db, QStringLiteral("select * from GIBTSNICHT"));
            // Reached only when execute did not throw.
            QFAIL("no error");
        } catch (const Error& e) {
            // SQLCODE -204 and the gds code isc_dsql_error are what the engine reports for an
            // unknown table name.
            QCOMPARE(e.sqlCode(), -204L);
            QCOMPARE(e.gdsCode(), long(isc_dsql_error));
            QVERIFY2(e.text().contains(QStringLiteral("GIBTSNICHT")), qPrintable(e.text()));
            // A line break in the text shows that the library's message lines are joined, not just
            // the first one kept.
            QVERIFY2(e.text().contains('\n'), qPrintable(e.text())); // every line of the library
        }
    }

    void offlineThenOnline_data() { addProtocols(); }
    // Takes a database offline with IBConfig, checks MON$SHUTDOWN_MODE, brings it back online,
    // checks again, and then expects a second online request to be refused.
    void offlineThenOnline() {
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        const QString db = freshPath(protocol, ".fdb");
        fbtest::createSampleDatabase(protocol, db);
        // The mode is read through an attachment after each service request, so it shows what the
        // engine applied.
        const QString mode = QStringLiteral("select MON$SHUTDOWN_MODE from MON$DATABASE");
        QCOMPARE(fbtest::scalar(protocol, db, mode).toInt(), 0);

        // Each request has its own activate, request, drain and deactivate cycle. The same
        // component is reused for all three requests.
        IBConfig config;
        prepare(config, protocol);
        config.setDatabaseName(db);
        config.setActive(true);
        config.shutdownDatabase(0);
        drain(config); // the request is done when its (empty) output ends
        config.setActive(false);
        // shutdownDatabase(0) leaves the database in mode 1; the attachment that reads the mode is
        // still allowed in.
        QCOMPARE(fbtest::scalar(protocol, db, mode).toInt(), 1); // multi-user maintenance

        config.setActive(true);
        config.bringDatabaseOnline();
        drain(config);
        config.setActive(false);
        QCOMPARE(fbtest::scalar(protocol, db, mode).toInt(), 0);

        // Online of an online database: the server refuses.
        try {
            // The refusal can come from either the request or the drain; both sit inside the try
            // block.
            config.setActive(true);
            config.bringDatabaseOnline();
            drain(config);
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QStringLiteral("Target shutdown mode is invalid")),
                     qPrintable(e.text()));
        }
        // Deactivating after the exception must still work and must leave the component inactive.
        config.setActive(false);
        QVERIFY(!config.active());
    }

    // The library's texts for the failures a job meets.
    void failureTexts_data() {
        // Each row gives a protocol, a keyword naming what to break, and a fragment expected in
        // the engine's error text. LOCAL has no rows for password or port, since those settings
        // only matter for the server.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TCP missing database") << int(Tcp) << "missing"
                                              << "No such file or directory";
        QTest::newRow("TCP wrong password") << int(Tcp) << "password"
                                            << "Your user name and password are not defined";
        QTest::newRow("TCP closed port") << int(Tcp) << "port"
                                         << "Unable to complete network request to host";
        QTest::newRow("TCP unwritable folder") << int(Tcp) << "folder"
                                               << "cannot open backup file";
        QTest::newRow("LOCAL missing database") << int(Local) << "missing"
                                                << "No such file or directory";
        QTest::newRow("LOCAL missing folder") << int(Local) << "folder"
                                              << "cannot open backup file";
    }
    // Builds one backup with exactly one broken setting, chosen by the keyword. It then requires
    // an Error whose text contains the expected fragment and never contains the server password.
    void failureTexts() {
        QFETCH(int, protocol);
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        REQUIRE_PROTOCOL(protocol);
        QString db = freshPath(protocol, ".fdb");
        QString gbk = freshPath(protocol, ".gbk");
        IBBackup bkp;
        prepare(bkp, protocol);
        if (failure == "missing") {
            // The "missing" path is freshly made and never created, so it cannot exist.
            db = freshPath(protocol, "_gibtsnicht.fdb");
        } else {
            fbtest::createSampleDatabase(protocol, db);
        }
        // Only the password is wrong; the user name is the server's real one, so the failure is
        // the login check.
        if (failure == "password")
            bkp.setCredentials({fbtest::serverCredentials().user, QStringLiteral("falsch")});
        // closedPort comes from the harness; the host/port form sends the service to a port where
        // nothing answers.
        if (failure == "port")
            bkp.setServerName(QStringLiteral("127.0.0.1/%1").arg(fbtest::closedPort()));
        // For TCP the folder gets read and execute bits for owner and others, but no write bit, so
        // the server cannot create the backup file in it.
        if (failure == "folder") {
            QString folder = freshPath(protocol, "_nurlesen");
            if (protocol == Local) {
                // The embedded engine runs as us; only a folder that is not there stops it.
                gbk = folder + QStringLiteral("/gibtsnicht/x.gbk");
            } else {
                QVERIFY(QDir().mkpath(folder));
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
                // The backup target lies directly in that unwritable folder.
                gbk = folder + QStringLiteral("/x.gbk");
            }
        }
        bkp.setDatabaseName(db);
        bkp.setBackupFile({gbk});
        QString text;
        QStringList lines;
        // The error may come from activation, from the start, or from reading the output. If none
        // comes, text stays empty and the collected lines are printed by the assertion below.
        try {
            bkp.setActive(true);
            bkp.serviceStart();
            while (!bkp.eof())
                lines << bkp.getNextLine();
        } catch (const Error& e) {
            text = e.text();
        }
        // Deactivating must still succeed after any of those failures.
        bkp.setActive(false);
        QVERIFY(!bkp.active());
        QVERIFY2(!text.isEmpty(), qPrintable(lines.join('|')));
        QVERIFY2(text.contains(expected), qPrintable(text));
        // An empty password is a substring of every text, so the check only applies when the
        // password has characters.
        QVERIFY(!text.contains(fbtest::serverCredentials().password) ||
                fbtest::serverCredentials().password.isEmpty());
    }

    // The engine's errors a user meets, met for real: the German sentence first, then the
    // engine's text with its code, the same for an attachment and for a service.
    void germanTextsForRealErrors_data() {
        // Each row gives a protocol, a failure keyword, whether to fail through a backup service
        // or a plain attachment, and the full German sentence expected from UserErrorText.
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("german");
        const QString missing =
            "Die Datenbankdatei wurde nicht gefunden: Datenpfad (und Servername) im Job prüfen.";
        const QString unreachable = "Der Datenbankserver ist nicht erreichbar: Servername prüfen, "
                                    "und ob der Firebird-Server dort läuft und über das Netz "
                                    "erreichbar ist.";
        const QString login = "Benutzername oder Passwort falsch: der Server kennt diese "
                              "Anmeldung nicht (ISC_USER und ISC_PASSWORD prüfen).";
        QTest::newRow("LOCAL missing, attach") << int(Local) << "missing" << false << missing;
        QTest::newRow("TCP missing, attach") << int(Tcp) << "missing" << false << missing;
        QTest::newRow("TCP wrong password, attach") << int(Tcp) << "password" << false << login;
        QTest::newRow("TCP wrong password, service") << int(Tcp) << "password" << true << login;
        QTest::newRow("TCP closed port, attach") << int(Tcp) << "port" << false << unreachable;
        QTest::newRow("TCP closed port, service") << int(Tcp) << "port" << true << unreachable;
        QTest::newRow("LOCAL no database, attach")
            << int(Local) << "garbage" << false
            << "Die Datei ist keine Firebird-Datenbank (oder eine beschädigte).";
    }
    // Causes real engine failures, catches the Error and checks the exact UserErrorText layout.
    // The layout is the German sentence, a line break, "Firebird-Fehler <gds code>: ", and then
    // the engine's own text.
    void germanTextsForRealErrors() {
        QFETCH(int, protocol);
        QFETCH(QString, failure);
        QFETCH(bool, service);
        QFETCH(QString, german);
        REQUIRE_PROTOCOL(protocol);
        QString db = freshPath(protocol, ".fdb");
        Credentials login = fbtest::credentialsFor(protocol);
        QString server = protocol == Local ? QString() : fbtest::serverName();
        if (failure == "missing")
            db = freshPath(protocol, "_gibtsnicht.fdb");
        else if (failure == "garbage") {
            QFile file(db);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        } else
            fbtest::createSampleDatabase(protocol, db);
        if (failure == "password")
            login = {fbtest::serverCredentials().user, QStringLiteral("falsch")};
        // Replaces the whole server name with the closed port, using the host/port form.
        if (failure == "port")
            server = QStringLiteral("127.0.0.1/%1").arg(fbtest::closedPort());
        QString text;
        try {
            // The service path goes through IBBackup and prepare; the server name and credentials
            // are then overwritten with the broken values.
            if (service) {
                IBBackup bkp;
                prepare(bkp, protocol);
                bkp.setServerName(server);
                bkp.setCredentials(login);
                bkp.setDatabaseName(db);
                bkp.setBackupFile({freshPath(protocol, ".gbk")});
                bkp.setActive(true);
                bkp.serviceStart();
                drain(bkp);
            } else {
                Attachment attachment;
                attachment.attach(protocol == Local ? db : server + u':' + db, login);
            }
            QFAIL("no error");
        } catch (const Error& e) {
            // A nonzero gds code shows the error came from the engine; UserErrorText puts that
            // code into its second part.
            QVERIFY2(e.gdsCode() != 0, qPrintable(e.text()));
            text = UserErrorText(e);
            // Example: for German sentence G, gds code 1234 and engine text E, the expected text
            // is "G\nFirebird-Fehler 1234: E".
            QCOMPARE(text,
                     german + QStringLiteral("\nFirebird-Fehler %1: ").arg(e.gdsCode()) + e.text());
        }
    }

    // Errors that need a machine in a certain state: found by their codes (and, for an open
    // that failed, the system's error number), or by the engine's text when a service console
    // gave only that; an error the table does not know keeps the engine's text alone.
    void germanTextsByCode_data() {
        // The rows build Error objects directly from a code list, an OS error number and an engine
        // text. This covers states such as missing rights or foreign locks that a test machine
        // cannot easily produce.
        QTest::addColumn<QList<long>>("codes");
        QTest::addColumn<int>("osError");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("german");
        // This row and the next both carry isc_io_error. Only the OS error number, EACCES here and
        // EIO there, picks which German sentence applies.
        QTest::newRow("no rights") << QList<long>{isc_io_error, isc_io_open_err} << EACCES
                                   << "I/O error during \"open\" operation for file \"/x.fdb\""
                                   << "Keine Berechtigung für die Datenbankdatei: der Benutzer, "
                                      "unter dem die Firebird-Engine läuft, darf sie nicht lesen "
                                      "und schreiben.";
        QTest::newRow("other I/O error")
            << QList<long>{isc_io_error} << EIO << "I/O error during \"read\""
            << "Die Datenbankdatei kann nicht geöffnet werden (Ein-/Ausgabefehler): Pfad und "
               "Rechte der Datei prüfen.";
        QTest::newRow("shut down") << QList<long>{isc_shutdown} << 0 << "database /x.fdb shutdown"
                                   << "Die Datenbank ist heruntergefahren (offline): erst wieder "
                                      "hochfahren (Schritt 2), dann erneut versuchen.";
        QTest::newRow("in use") << QList<long>{isc_lock_timeout, isc_obj_in_use} << 0
                                << "lock time-out on wait transaction"
                                << "Die Datenbank ist in Benutzung: eine Sperre wurde nicht "
                                   "rechtzeitig frei.";
        QTest::newRow("lock folder") << QList<long>{isc_lock_dir_access} << 0
                                     << "Can't access lock files' directory /tmp/firebird"
                                     << "Der Sperrordner der Firebird-Engine kann nicht "
                                        "beschrieben werden (Rechte des Ordners oder "
                                        "FIREBIRD_LOCK prüfen).";
        QTest::newRow("other engine instance")
            << QList<long>{isc_already_opened} << 0
            << "database /x.fdb is already opened with engine instance, incompatible with current"
            << "Die Datenbank ist von einer anderen, nicht verträglichen Firebird-Engine geöffnet "
               "(einem Server oder einem anderen Programm).";
        // With an empty code list, only the engine text is left to decide. The gbak console line
        // is recognised by its wording and gets the login sentence.
        QTest::newRow("console line, no code")
            << QList<long>{} << 0
            << "gbak: ERROR:Your user name and password are not defined. Ask your database "
               "administrator to set up a Firebird login."
            << "Benutzername oder Passwort falsch: der Server kennt diese Anmeldung nicht "
               "(ISC_USER und ISC_PASSWORD prüfen).";
        // A console line reporting shutdown maps to the same sentence as the isc_shutdown code
        // row.
        QTest::newRow("console line, shut down")
            << QList<long>{} << 0 << "gbak: ERROR:database /x.fdb shutdown"
            << "Die Datenbank ist heruntergefahren (offline): erst wieder hochfahren (Schritt 2), "
               "dann erneut versuchen.";
        // An empty expected string means the table has no sentence for isc_dsql_error.
        QTest::newRow("unknown") << QList<long>{isc_dsql_error} << 0 << "Dynamic SQL Error"
                                 << QString();
    }
    // Checks GermanErrorText alone and then the combined UserErrorText. The combined text is the
    // engine text alone when there is no German sentence; otherwise it is German, a line break, a
    // prefix and the engine text.
    void germanTextsByCode() {
        QFETCH(QList<long>, codes);
        QFETCH(int, osError);
        QFETCH(QString, engine);
        QFETCH(QString, german);
        // -902 is passed as the SQL code in every row; only codes, OS error and text vary.
        const Error error(engine, -902, codes, osError);
        QCOMPARE(GermanErrorText(error), german);
        // The prefix names the first code of the list. With no codes it is just "Firebird: ".
        const QString code = codes.isEmpty()
                                 ? QStringLiteral("Firebird: ")
                                 : QStringLiteral("Firebird-Fehler %1: ").arg(codes.first());
        // Example: the "console line, shut down" row has no codes, so the expected text is its
        // German sentence, "\nFirebird: ", and then the console line.
        QCOMPARE(UserErrorText(error), german.isEmpty() ? engine : german + u'\n' + code + engine);
    }

    // Reads the server's configuration through the service manager while active. The values must
    // still be readable after deactivation.
    void serverConfiguration() {
        REQUIRE_PROTOCOL(Tcp);
        ServerProp prop;
        prepare(prop, Tcp);
        prop.setActive(true);
        prop.fetchConfigParams();
        prop.setActive(false);
        QVERIFY2(prop.securityDatabaseLocation().endsWith(QStringLiteral("security3.fdb")),
                 qPrintable(prop.securityDatabaseLocation()));
        QVERIFY(!prop.baseLocation().isEmpty());
        QVERIFY(!prop.lockFileLocation().isEmpty());
        // refusedItems lists parameters the server would not report; on failure they are printed
        // joined by '|'.
        QVERIFY2(prop.configParams().refusedItems.isEmpty(),
                 qPrintable(prop.configParams().refusedItems.join('|')));
    }

    void embeddedServiceProcessExitsCleanly_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("backup") << false;
        QTest::newRow("backup and restore") << true;
    }
    // Starts the FB_EXITPROBE program eight times, once per loop pass, against one LOCAL database.
    // Each run must end normally with exit code 0.
    void embeddedServiceProcessExitsCleanly() {
        // Exiting right after detaching from the embedded service manager used to crash in
        // most runs; every run must end with status 0. A restore leaves engine threads
        // running that the detach does not wait for.
        QFETCH(bool, restore);
        const QString db = freshPath(Local, ".fdb");
        fbtest::createSampleDatabase(Local, db);
        for (int run = 0; run < 8; ++run) {
            // Every run gets a fresh backup path, and in restore rows a fresh restore target, so
            // no run depends on files from an earlier one.
            QStringList args{db, freshPath(Local, ".gbk")};
            if (restore)
                args << freshPath(Local, ".fdb");
            QProcess probe;
            probe.start(QStringLiteral(FB_EXITPROBE), args);
            // A run that takes longer than 60 seconds fails the test instead of blocking it.
            QVERIFY(probe.waitForFinished(60000));
            QVERIFY2(probe.exitStatus() == QProcess::NormalExit,
                     qPrintable(QStringLiteral("run %1 crashed").arg(run)));
            QCOMPARE(probe.exitCode(), 0);
        }
    }

    void namesOutsideAsciiWithoutLocale_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("TCP, empty environment") << int(Tcp) << QStringList();
        QTest::newRow("TCP, LANG=C") << int(Tcp) << QStringList{QStringLiteral("LANG=C")};
        QTest::newRow("TCP, LC_ALL=POSIX")
            << int(Tcp) << QStringList{QStringLiteral("LC_ALL=POSIX")};
        QTest::newRow("LOCAL, empty environment") << int(Local) << QStringList();
    }
    // Creates a database under a folder and file name with non-ASCII letters. It then runs
    // FB_LOCALEPROBE with a chosen environment and checks that its final restore target exists.
    void namesOutsideAsciiWithoutLocale() {
        // Cron starts programs without a locale. Paths with umlauts must still reach the
        // server: shutdown, online, backup, restore and attachments, in a process whose
        // environment is empty (as env -i leaves it) or names only the C locale.
        QFETCH(int, protocol);
        QFETCH(QStringList, environment);
        REQUIRE_PROTOCOL(protocol);
        // The suffix puts umlauts and a blank into the folder name itself, not only into the file
        // name.
        const QString folder = freshPath(protocol, QStringLiteral("-Größe Bestände"));
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        const QString db = folder + QStringLiteral("/Übersicht_ä.fdb");
        fbtest::createSampleDatabase(protocol, db);
        const Credentials login = fbtest::credentialsFor(protocol);
        // The probe receives "LOCAL" or the server name, then user, password, database, backup
        // file and restore target, in that order.
        const QStringList args{protocol == Local ? QStringLiteral("LOCAL") : fbtest::serverName(),
                               login.user,
                               login.password,
                               db,
                               folder + QStringLiteral("/Übersicht_ä.GBK"),
                               folder + QStringLiteral("/Übersicht_ä_NEU.GDB")};
        QProcess probe;
        // A default-constructed QProcessEnvironment has no variables at all. Only the row's
        // entries are added to it.
        QProcessEnvironment env; // empty, as env -i leaves it
        // Each entry is split at its first '=': section 0 is the name, and section 1 with no end
        // is everything after it. For example, "LANG=C" gives LANG and C.
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        // A sanitizer build's settings (leak checking off for the libraries' caches) are no
        // locale: they go along, as they would into any process of that build.
        const QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
        // Only these three sanitizer variables are copied from this process, and only when they
        // are set here.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (outer.contains(QLatin1String(name)))
                env.insert(QLatin1String(name), outer.value(QLatin1String(name)));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(FB_LOCALEPROBE), args);
        QVERIFY(probe.waitForFinished(120000));
        // The probe's standard error is printed when it crashed or returned nonzero.
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                 probe.readAllStandardError().constData());
        // The restore target is the last file the chain creates, so its presence shows that every
        // step reached the engine.
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Übersicht_ä_NEU.GDB")));
    }

    // Each row has either a connection prefix, for an accepted name, or a refusal message; never
    // both.
    void serverNameForms_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("prefix"); // empty: refused with the message
        QTest::addColumn<QString>("message");
        const QString forms = QStringLiteral(
            "Möglich sind: Rechner, Rechner/Port, Rechner:Port, [IPv6-Adresse]:Port, "
            "inet://Rechner:Port.");
        QTest::newRow("host") << "db1.firma.de"
                              << "db1.firma.de:"
                              << "";
        QTest::newRow("host/port") << "127.0.0.1/3051"
                                   << "127.0.0.1/3051:"
                                   << "";
        QTest::newRow("host/service") << "server/gds_db"
                                      << "server/gds_db:"
                                      << "";
        QTest::newRow("host:port") << "127.0.0.1:3051"
                                   << "127.0.0.1/3051:"
                                   << "";
        // Blanks around the name are dropped before parsing.
        QTest::newRow("blanks around") << " server:3051 "
                                       << "server/3051:"
                                       << "";
        QTest::newRow("IPv6") << "[::1]"
                              << "[::1]:"
                              << "";
        // A bracketed IPv6 address with a colon port gets the slash form, and the zone suffix
        // inside the brackets is kept.
        QTest::newRow("IPv6:port") << "[fe80::1%eth0]:3051"
                                   << "[fe80::1%eth0]/3051:"
                                   << "";
        QTest::newRow("IPv6/port") << "[::1]/3051"
                                   << "[::1]/3051:"
                                   << "";
        // URL forms keep their colon port and end in '/' instead of ':'.
        QTest::newRow("inet URL") << "inet://server:3051"
                                  << "inet://server:3051/"
                                  << "";
        // The scheme is lowercased, and a trailing slash the user already wrote is not doubled.
        QTest::newRow("inet4 URL with slash") << "INET4://127.0.0.1:3051/"
                                              << "inet4://127.0.0.1:3051/"
                                              << "";
        QTest::newRow("inet6 URL") << "inet6://[::1]"
                                   << "inet6://[::1]/"
                                   << "";
        // An empty name has a message of its own, separate from the "not understood" text.
        QTest::newRow("empty") << ""
                               << ""
                               << "Kein Servername: mit dem Protokoll TCP muss der Job den "
                                  "Datenbankserver nennen.";
        // Without brackets, the colons of an IPv6 address cannot be told apart from a port
        // separator, so the name is refused.
        QTest::newRow("IPv6 without brackets")
            << "::1:3051"
            << "" << QStringLiteral("Servername \"::1:3051\" wird nicht verstanden. ") + forms;
        QTest::newRow("host:service")
            << "server:gds_db"
            << "" << QStringLiteral("Servername \"server:gds_db\" wird nicht verstanden. ") + forms;
        QTest::newRow("host:port:more") << "server:3051:x"
                                        << ""
                                        << QStringLiteral("Servername \"server:3051:x\" wird "
                                                          "nicht verstanden. ") +
                                               forms;
        // Inside a URL only a colon may introduce the port.
        QTest::newRow("slash port inside URL")
            << "inet://server/3051"
            << ""
            << QStringLiteral("Servername \"inet://server/3051\" "
                              "wird nicht verstanden. ") +
                   forms;
        QTest::newRow("named pipe") << "\\\\server"
                                    << ""
                                    << QStringLiteral("Servername \"\\\\server\" wird nicht "
                                                      "verstanden. ") +
                                           forms;
        QTest::newRow("other protocol") << "xnet://server"
                                        << ""
                                        << "Servername \"xnet://server\": das Protokoll \"xnet\" "
                                           "wird nicht unterstützt, nur TCP (inet://, inet4://, "
                                           "inet6://).";
        // Ports outside 1 to 65535 are refused with the port quoted, whether written after ':' or
        // after '/'.
        QTest::newRow("port 0") << "server:0"
                                << ""
                                << "Servername \"server:0\": der Port \"0\" ist keine Zahl von 1 "
                                   "bis 65535.";
        QTest::newRow("port too large") << "server/65536"
                                        << ""
                                        << "Servername \"server/65536\": der Port \"65536\" ist "
                                           "keine Zahl von 1 bis 65535.";
    }
    // serverNameProblem gives the refusal message, or empty for an accepted name. A refused name
    // makes serviceManagerName throw an Error with the same text. An accepted one yields the
    // prefix for both the service manager and a database path.
    void serverNameForms() {
        QFETCH(QString, written);
        QFETCH(QString, prefix);
        QFETCH(QString, message);
        QCOMPARE(serverNameProblem(written), message);
        if (prefix.isEmpty()) {
            try {
                serviceManagerName(Tcp, written);
                QFAIL("accepted");
            } catch (const Error& e) {
                QCOMPARE(e.text(), message);
            }
            return;
        }
        QCOMPARE(serviceManagerName(Tcp, written), prefix + QStringLiteral("service_mgr"));
        QCOMPARE(databaseConnectionName(Tcp, written, QStringLiteral("/db/ä.fdb")),
                 prefix + QStringLiteral("/db/ä.fdb"));
        // With Local the server name is ignored, even a valid one, and the path is returned
        // unchanged.
        QCOMPARE(databaseConnectionName(Local, written, QStringLiteral("/db/ä.fdb")),
                 QStringLiteral("/db/ä.fdb"));
    }

    void serverReachedInEveryForm_data() {
        QTest::addColumn<QString>("form"); // %1 host, %2 port of the private server
        QTest::newRow("host/port") << "%1/%2";
        QTest::newRow("host:port") << "%1:%2";
        QTest::newRow("inet://host:port") << "inet://%1:%2";
        QTest::newRow("inet4://host:port/") << "inet4://%1:%2/";
    }
    void serverReachedInEveryForm() {
        // The private server listens on a port of its own; nothing listens on 3050. Every
        // form must reach this server, for the service manager and for a database.
        REQUIRE_PROTOCOL(Tcp);
        QFETCH(QString, form);
        const QString server =
            form.arg(qEnvironmentVariable("DS_FB_HOST", QStringLiteral("127.0.0.1")),
                     qEnvironmentVariable("DS_FB_PORT"));
        const QString db = freshPath(Tcp, ".fdb");
        fbtest::createSampleDatabase(Tcp, db);
        // The service manager is reached through the written form, not through the harness's own
        // server name.
        ServerProp prop;
        prop.setProtocol(Tcp);
        prop.setServerName(server);
        prop.setCredentials(fbtest::serverCredentials());
        prop.setActive(true);
        prop.fetchConfigParams();
        prop.setActive(false);
        QVERIFY(prop.configParams().refusedItems.isEmpty());
        IBDatabase database;
        database.setCredentials(fbtest::serverCredentials());
        // The database path is built by databaseConnectionName from the same written form; open
        // and close must both succeed.
        database.setDatabaseName(databaseConnectionName(Tcp, server, db));
        database.open();
        database.close();
    }

    // Creates a user granted only RDB$ADMIN and checks three things: shutdown and select fail
    // without the role, while shutdown, select and backup all work with it.
    void roleOnEveryAttachment() {
        // A user who may maintain the database only through RDB$ADMIN: nothing works
        // without the role, everything with it.
        REQUIRE_PROTOCOL(Tcp);
        const QString db = freshPath(Tcp, ".fdb");
        fbtest::createSampleDatabase(Tcp, db);
        // The process id keeps the user name distinct between test runs, for example ROLLE_4711.
        const QString user = QStringLiteral("ROLLE_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("pw%1").arg(m_counter);
        fbtest::execute(
            Tcp, db, QStringLiteral("create or alter user %1 password '%2'").arg(user, password));
        // The guard drops the user whenever this function is left, including on a failed
        // assertion, since QVERIFY and QFAIL return from the function.
        const auto dropUser = qScopeGuard(
            [&] { fbtest::execute(Tcp, db, QStringLiteral("drop user %1").arg(user)); });
        fbtest::execute(Tcp, db, QStringLiteral("grant RDB$ADMIN to %1").arg(user));

        const Credentials withoutRole{user, password};
        // The role is passed in lowercase; the engine must still accept it as RDB$ADMIN.
        const Credentials withRole = withoutRole.withJobRole(QStringLiteral("rdb$admin"));
        // Goes offline and back online, each request with its own activation and drain, so a
        // successful call leaves the database online.
        auto shutdown = [&](const Credentials& login) {
            IBConfig config;
            prepare(config, Tcp);
            config.setCredentials(login);
            config.setDatabaseName(db);
            config.setActive(true);
            config.shutdownDatabase(0);
            drain(config);
            config.setActive(false);
            config.setActive(true);
            config.bringDatabaseOnline();
            drain(config);
            config.setActive(false);
        };
        // Wires database and transaction to each other and the query to both, then opens the
        // database before the query. Returns the row count from the query's first column.
        auto select = [&](const Credentials& login) {
            IBDatabase database;
            database.setCredentials(login);
            database.setDatabaseName(fbtest::databaseName(Tcp, db));
            IBTrans trans;
            trans.setDefaultDatabase(&database);
            database.setDefaultTransaction(&trans);
            IBQuery query;
            query.setDatabase(&database);
            query.setTransaction(&trans);
            query.setSql(QStringLiteral("select count(*) from KUNDEN"));
            database.open();
            query.open();
            const int rows = query.value(0).toInt();
            query.close();
            database.close();
            return rows;
        };
        // Without the role, the service manager refuses the shutdown and the engine text says so.
        try {
            shutdown(withoutRole);
            QFAIL("shut down without the role");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QStringLiteral("no permission for shutdown")),
                     qPrintable(e.text()));
        }
        try {
            select(withoutRole);
            QFAIL("read without the role");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QStringLiteral("no permission for SELECT")),
                     qPrintable(e.text()));
        }
        // The same calls with the role must succeed: shutdown and online, a read of the sample
        // rows, and a full backup.
        shutdown(withRole);
        QVERIFY(select(withRole) > 0);
        IBBackup bkp;
        prepare(bkp, Tcp);
        bkp.setCredentials(withRole);
        bkp.setDatabaseName(db);
        bkp.setBackupFile({freshPath(Tcp, ".gbk")});
        bkp.setActive(true);
        bkp.serviceStart();
        drain(bkp);
        bkp.setActive(false);
    }

    // Creates a LOCAL database first so the embedded engine has started in this process. Only then
    // are the lock folder, its environment variable, its mode and its owner checked.
    void engineLockFolderIsThisProcesss() {
        // The embedded engine coordinates through a folder of this process, readable by this
        // user only, never through the machine's /tmp/firebird.
        const QString db = freshPath(Local, ".fdb");
        fbtest::createSampleDatabase(Local, db);
        QVERIFY(engineLockFolderIsPrivate());
        const QString folder = engineLockFolder();
        // The folder from engineLockFolder is the one exported as FIREBIRD_LOCK.
        QCOMPARE(qEnvironmentVariable("FIREBIRD_LOCK"), folder);
        QVERIFY(folder.startsWith(QDir::tempPath() + "/datensicherung-firebird."));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // Masking with 07777 keeps the setuid, setgid and sticky bits as well, so the folder must
        // be exactly 0700 with none of them set.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QCOMPARE(info.st_uid, ::getuid());
        QVERIFY(QFileInfo::exists(folder + "/fb_init")); // the engine uses it
    }

    // Holds an exclusive flock on fb_init in a temporary folder and expects checkSharedLockFolder
    // to give up after the allowed second. Once the lock is released, the same call must pass.
    void sharedLockFolderWaitIsBounded() {
        // Where the engine must share the machine's lock folder, a start-up lock that another
        // process keeps is waited for a bounded time, then the step fails in German.
        QTemporaryDir shared;
        const QString init = shared.filePath("fb_init");
        // O_CLOEXEC keeps the locked descriptor out of any child process.
        const int fd =
            ::open(QFile::encodeName(init).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        QVERIFY(fd >= 0);
        // flock locks belong to the open file description, so any separate open of fb_init, even
        // in this process, cannot take the lock while this descriptor holds it.
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        QString text;
        try {
            // The limit passed is 1, and that number appears in the expected German message as
            // "seit 1 Sekunden".
            checkSharedLockFolder(shared.path(), 1);
        } catch (const Error& e) {
            text = e.text();
        }
        QCOMPARE(text, "Die eingebettete Firebird-Engine kann nicht starten: ein anderer Prozess "
                       "hält die Sperre <" +
                           init + "> seit 1 Sekunden.");
        ::close(fd);
        // With the descriptor closed, the lock is free and the call must return without throwing.
        checkSharedLockFolder(shared.path(), 1); // free again: no complaint
    }

    void twoEnginesNeverOpenOneFile_data() {
        QTest::addColumn<bool>("serverFirst");
        QTest::newRow("server holds it, embedded engine comes") << true;
        QTest::newRow("embedded engine holds it, server comes") << false;
    }
    // One engine attaches first, then the other tries the same file and must be refused with the
    // engine's "already opened" text. Afterwards the first detaches and the data is checked
    // through the server.
    void twoEnginesNeverOpenOneFile() {
        // The private server has a lock folder of its own, this process's engine another: the
        // engine that has the file open holds Firebird's exclusive lock on it, and the second
        // is refused before it reads or writes a page.
        QFETCH(bool, serverFirst);
        REQUIRE_PROTOCOL(Tcp);
        const QString db = freshPath(Tcp, ".fdb");
        fbtest::createSampleDatabase(Tcp, db);
        AttachOptions local;
        local.config = providerConfig(Local);
        Attachment first;
        Attachment second;
        // The server side uses the harness's TCP name and default options; the embedded side uses
        // the plain path with the Local provider config.
        first.attach(serverFirst ? fbtest::databaseName(Tcp, db) : db,
                     fbtest::credentialsFor(serverFirst ? Tcp : Local),
                     serverFirst ? AttachOptions{} : local);
        try {
            second.attach(serverFirst ? db : fbtest::databaseName(Tcp, db),
                          fbtest::credentialsFor(serverFirst ? Local : Tcp),
                          serverFirst ? local : AttachOptions{});
            QFAIL("a second engine opened the file");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains("already opened with engine instance"),
                     qPrintable(e.text()));
            // Only a refusal met by the embedded engine carries the German head naming the file
            // and the holding process.
            if (serverFirst) {
                // Our own refusal says who holds the file.
                const QString head =
                    "Die Datenbank <" + db + "> ist von einem anderen Prozess geöffnet: ";
                QVERIFY2(e.text().startsWith(head), qPrintable(e.text()));
                // Only the first line of the text is searched for " (Prozess ".
                QVERIFY2(e.text().section('\n', 0, 0).contains(" (Prozess "), qPrintable(e.text()));
            }
        }
        first.detach();
        // After the first engine detaches, the server still reads all three rows, so the refused
        // attempt changed nothing.
        QCOMPARE(fbtest::scalar(Tcp, db, "select count(*) from KUNDEN").toInt(), 3);
    }

    // Starts isql-fb with a lock folder of its own so that its embedded engine holds the file. The
    // test then attaches here and expects the German refusal to name isql-fb and its process id.
    void heldDatabaseNamesTheProcess() {
        // Another program's embedded engine (with a lock folder of its own) holds the file:
        // the refusal names it in German.
        if (QStandardPaths::findExecutable("isql-fb").isEmpty())
            DS_SKIP_OR_FAIL("isql-fb not installed");
        const QString db = freshPath(Local, ".fdb");
        fbtest::createSampleDatabase(Local, db);
        QTemporaryDir otherLocks;
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A separate FIREBIRD_LOCK keeps the other engine from sharing this process's lock folder.
        env.insert("FIREBIRD_LOCK", otherLocks.path());
        holder.setProcessEnvironment(env);
        holder.setProcessChannelMode(QProcess::MergedChannels);
        holder.start("isql-fb", {"-user", "SYSDBA", db});
        holder.write("select 'offen' from RDB$DATABASE;\n");
        // Polls isHeldByEngine for up to 30 seconds, so the attach below meets a file that is
        // already held.
        QTRY_VERIFY_WITH_TIMEOUT(isHeldByEngine(db), 30000);
        // The process id is read while isql-fb is still running, before quit is sent.
        const qint64 holderPid = holder.processId();
        AttachOptions local;
        local.config = providerConfig(Local);
        Attachment att;
        QString text;
        try {
            att.attach(db, fbtest::credentialsFor(Local), local);
        } catch (const Error& e) {
            text = e.text();
        }
        // quit and the closed write channel let isql-fb end before the text is compared.
        holder.write("quit;\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        // Only the first line is compared. Example: db "/tmp/t/f9.fdb" and pid 4711 give "Die
        // Datenbank </tmp/t/f9.fdb> ist von einem anderen Prozess geöffnet: isql-fb (Prozess
        // 4711)."
        QCOMPARE(text.section('\n', 0, 0),
                 QStringLiteral("Die Datenbank <%1> ist von einem anderen Prozess geöffnet: "
                                "isql-fb (Prozess %2).")
                     .arg(db)
                     .arg(holderPid));
    }

    // Attaches with the Local provider config to a name in host:path form, and requires an Error
    // with non-empty text.
    void embeddedAttachNeverFallsBackToAServer() {
        // With the engine asked for explicitly, a server path name is no way out.
        Attachment att;
        AttachOptions options;
        options.config = providerConfig(Local);
        try {
            att.attach(QStringLiteral("127.0.0.1:/tmp/x.fdb"), fbtest::credentialsFor(Local),
                       options);
            QFAIL("attached");
        } catch (const Error& e) {
            QVERIFY(!e.text().isEmpty());
        }
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication and runs the private slots in declaration order.
// Including the moc output is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFirebird)
#include "test_firebird.moc"
