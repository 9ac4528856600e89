// The report data module's connection: database name rule, connect, test, failures.

#include "harness/fbtestenv.h"
#include "harness/peers.h"

#include "report/tpprint.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace ds;

class TestTpPrint : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every text the module passes to onLog, in order; init empties it, so the counts checked
    // below belong to one test function alone.
    QStringList m_log;

    // Builds the module with the credentials for the protocol and binds onLog to m_log; the
    // callback fails the test when a text arrives with its first argument false, so every text
    // reported here must be one meant for the log.
    std::unique_ptr<TpPrint> module(int protocol) {
        auto print = std::make_unique<TpPrint>(fbtest::credentialsFor(protocol));
        print->onLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_log << text;
        };
        return print;
    }

    // A local run gets an empty server name and any other run gets the test server's name, so
    // under the databaseName rule a local run names the bare path.
    static ReportRun pointAt(int protocol, const QString& path) {
        ReportRun run;
        run.protocol = protocol;
        run.serverName = protocol == fb::Local ? QString() : fbtest::serverName();
        run.databasePath = path;
        return run;
    }

    // Local files go into the temporary directory, which is removed with the test object; the
    // others go into a folder under the server's data folder named after this process id, which
    // cleanupTestCase removes again.
    QString databasePath(int protocol, const QString& name) {
        const QString folder = protocol == fb::Local
                                   ? m_dir.path()
                                   : fbtest::serverDataFolder() + "/report-" +
                                         QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(folder);
        // The mask 0x7777 sets every read, write and execute flag Qt defines, so the folder is
        // open to a server process running under another account.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        return folder + "/" + name;
    }

private slots:
    // Only a configured server ever got a folder there; local files go away with m_dir.
    void cleanupTestCase() {
        if (fbtest::serverAvailable())
            QDir(fbtest::serverDataFolder() + "/report-" +
                 QString::number(QCoreApplication::applicationPid()))
                .removeRecursively();
    }

    void init() { m_log.clear(); }

    // Needs no server: it checks the names in the object tree, that findChild returns the same
    // objects as the public members, and the fixed settings of connection, transaction and query.
    void components() {
        TpPrint print({"SYSDBA", "x"});
        QCOMPARE(print.objectName(), QStringLiteral("pPrint"));
        QCOMPARE(print.findChild<QObject*>("IBDatabase"), print.IBDatabase);
        QCOMPARE(print.findChild<QObject*>("IBTrans"), print.IBTrans);
        QCOMPARE(print.findChild<QObject*>("IBQuery"), print.IBQuery);
        QCOMPARE(print.IBDatabase->property("lcCtype").toString(), QStringLiteral("WIN1252"));
        QCOMPARE(print.IBDatabase->property("sqlRoleName").toString(), QStringLiteral("1"));
        QCOMPARE(print.IBDatabase->property("sqlDialect").toInt(), 3);
        QCOMPARE(print.IBDatabase->defaultTransaction(), print.IBTrans);
        QCOMPARE(print.IBQuery->property("bufferChunks").toInt(), 1000);
        QVERIFY(print.IBQuery->property("uniDirectional").toBool());
    }

    // Only the first row's protocol gives the bare path; any other value, here 0 and 1, gives
    // server, colon and path, and an empty server still leaves the colon in front.
    void databaseName_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("local") << 3 << "srv"
                               << "C:\\db\\a.gdb";
        QTest::newRow("tcp") << 0 << "srv"
                             << "srv:C:\\db\\a.gdb";
        QTest::newRow("other counts as tcp") << 1 << "srv"
                                             << "srv:C:\\db\\a.gdb";
        QTest::newRow("tcp, no server") << 0 << ""
                                        << ":C:\\db\\a.gdb";
    }
    // databaseName works on the run's fields alone and opens no connection.
    void databaseName() {
        QFETCH(int, protocol);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        ReportRun run;
        run.protocol = protocol;
        run.serverName = server;
        run.databasePath = QStringLiteral("C:\\db\\a.gdb");
        QCOMPARE(run.databaseName(), expected);
    }

    void connectAndTest_data() {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << int(fb::Tcp);
        QTest::newRow("LOCAL") << int(fb::Local);
    }
    void connectAndTest() {
        QFETCH(int, protocol);
        if (protocol == fb::Tcp && !fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        const QString first = databasePath(protocol, "Eins.gdb");
        const QString second = databasePath(protocol, "Zwei.gdb");
        // Both files start as the same sample; the delete leaves the second with one row fewer in
        // KUNDEN, so the counts 3 and 2 tell which file a query reached.
        fbtest::createSampleDatabase(protocol, first);
        fbtest::createSampleDatabase(protocol, second);
        fbtest::execute(protocol, second, "delete from KUNDEN where ID = 1");
        auto print = module(protocol);

        const ReportRun firstRun = pointAt(protocol, first);
        // TestDatabase succeeds and leaves the connection closed, while ConnectDatabase keeps it
        // open.
        QVERIFY(print->TestDatabase(firstRun));
        QVERIFY(!print->IBDatabase->connected());
        QVERIFY(print->ConnectDatabase(firstRun));
        QVERIFY(print->IBDatabase->connected()); // left open for the step
        print->IBQuery->setSql("select count(*), current_role from KUNDEN");
        print->IBQuery->open();
        // Three rows prove the first file answers; the engine reports the role NONE for this
        // connection.
        QCOMPARE(print->IBQuery->value(0).toInt(), 3);
        QCOMPARE(print->IBQuery->value(1).toString().trimmed(), QStringLiteral("NONE"));

        // A connection left open by an earlier step does not stand in for the new database.
        QVERIFY(print->ConnectDatabase(pointAt(protocol, second)));
        print->IBQuery->setSql("select count(*) from KUNDEN");
        print->IBQuery->open();
        // Two rows show the connection moved to the second file instead of staying on the first.
        QCOMPARE(print->IBQuery->value(0).toInt(), 2);
        print->IBDatabase->close();
        // A successful connect and test write nothing to the log.
        QVERIFY(m_log.isEmpty());
    }

    void failuresAreLogged_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("expected");
        // Both protocols must pass on the same operating system text.
        QTest::newRow("TCP") << int(fb::Tcp) << "No such file or directory";
        QTest::newRow("LOCAL") << int(fb::Local) << "No such file or directory";
    }
    void failuresAreLogged() {
        QFETCH(int, protocol);
        QFETCH(QString, expected);
        if (protocol == fb::Tcp && !fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        auto print = module(protocol);
        // databasePath makes the folder but never the file, so the path names a missing database.
        const ReportRun missing = pointAt(protocol, databasePath(protocol, "Fehlt.gdb"));
        QVERIFY(!print->ConnectDatabase(missing));
        // One failed connect gives exactly one log line.
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.at(0).contains(expected), qPrintable(m_log.at(0)));
        // The run log tells it in German first, the engine's text and code after it.
        QVERIFY2(m_log.at(0).startsWith(QStringLiteral(
                     "Die Datenbankdatei wurde nicht gefunden: Datenpfad (und Servername) im Job "
                     "prüfen.\nFirebird-Fehler 335544344: I/O error")),
                 qPrintable(m_log.at(0)));
        // TestDatabase reports the same failure with one more line and leaves nothing connected.
        QVERIFY(!print->TestDatabase(missing));
        QCOMPARE(m_log.size(), 2);
        QVERIFY(!print->IBDatabase->connected());
        // Without a bound callback the failure is still a plain false.
        print->onLog = nullptr;
        QVERIFY(!print->TestDatabase(missing));
    }
};

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestTpPrint)
#include "test_tpprint.moc"
