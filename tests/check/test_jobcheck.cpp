// The job check against a real Firebird server (the private test server and the embedded
// engine) and a real SMTP server on loopback: each check's failure, its order, and what the
// check leaves behind.

#include "harness/fbtestenv.h"
#include "harness/peers.h"
#include "harness/smtptestserver.h"

#include "base/messagedialog.h"
#include "check/jobcheck.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/service.h"
#include "report/tpprint.h"

#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace ds;

class TestJobCheck : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_serverFolder;
    // An ordinary user of the server, one per test process.
    const QString m_guest = QStringLiteral("JOBCHECK_%1").arg(QCoreApplication::applicationPid());
    QString m_guestPassword;
    SmtpTestServer m_smtp;
    QString m_smtpMissing; // why there is no SMTP server, or empty
    int m_closedPort = 0;

    QString serverDatabase() const { return m_serverFolder + "/Firma.fdb"; }
    QString localDatabase() const { return m_dir.filePath("Lokal.fdb"); }

    // Fills the placeholders of a job field.
    QString expand(QString value) const {
        const QHash<QString, QString> places{
            {"{fb}", fbtest::serverName()},
            {"{fb-down}", QStringLiteral("127.0.0.1/%1").arg(m_closedPort)},
            {"{fb-db}", serverDatabase()},
            {"{fb-missing}", m_serverFolder + "/Fehlt.fdb"},
            {"{local-db}", localDatabase()},
            {"{local-missing}", m_dir.filePath("Fehlt.fdb")},
            {"{dir}", m_dir.path()},
            {"{smtp}", m_smtp.host()},
            {"{smtp-down}", QStringLiteral("127.0.0.1:%1").arg(m_closedPort)},
        };
        for (auto it = places.begin(); it != places.end(); ++it)
            value.replace(it.key(), it.value());
        return value;
    }

private slots:
    void initTestCase() {
        m_closedPort = fbtest::closedPort();
        QDir(m_dir.path()).mkpath("unc");
        QDir(m_dir.path()).mkpath("ziel");
        fbtest::createSampleDatabase(fb::Local, localDatabase());
        if (fbtest::serverAvailable()) {
            m_serverFolder = fbtest::serverDataFolder() + "/jobcheck-" +
                             QString::number(QCoreApplication::applicationPid());
            QDir().mkpath(m_serverFolder);
            QFile::setPermissions(m_serverFolder, QFileDevice::Permissions(0x7777));
            fbtest::createSampleDatabase(fb::Tcp, serverDatabase());
            // An ordinary user: the service manager lets it attach but tells it nothing.
            m_guestPassword = QString::number(QRandomGenerator::global()->generate(), 36);
            fbtest::execute(fb::Tcp, serverDatabase(),
                            QStringLiteral("create or alter user %1 password '%2'")
                                .arg(m_guest, m_guestPassword));
        }
        m_smtpMissing = m_smtp.start(SmtpTestServer::Mode::Open);
    }

    void cleanupTestCase() {
        if (!m_serverFolder.isEmpty()) {
            fbtest::execute(fb::Tcp, serverDatabase(), QStringLiteral("drop user %1").arg(m_guest));
            QDir(m_serverFolder).removeRecursively();
        }
    }

    void init() { takeShownDialogs(); }

    void check_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("unc");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("asGuest");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");

        using S = JobCheckStep;
        const QString unc = "{dir}/unc";
        const QString zip = "{dir}/ziel/Sicherung.zip";
        // Each bad job is good up to the check that is to fail, so that the order shows.
        QTest::newRow("server down") << "TCP"
                                     << "{fb-down}"
                                     << "{fb-db}" << unc << zip << "{smtp}" << false
                                     << int(S::Server) << "Keine Server aktiv";
        QTest::newRow("configuration refused")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << zip << "{smtp}" << true << int(S::ServerConfig)
            << "Databaselocation nicht gefunden";
        QTest::newRow("database missing")
            << "TCP"
            << "{fb}"
            << "{fb-missing}" << unc << zip << "{smtp}" << false << int(S::Database) << "";
        QTest::newRow("UNC folder missing") << "TCP"
                                            << "{fb}"
                                            << "{fb-db}"
                                            << "{dir}/fehlt" << zip << "{smtp}" << false
                                            << int(S::UncFolder) << "UNC-Pfad nicht vorhanden";
        QTest::newRow("UNC folder empty")
            << "TCP"
            << "{fb}"
            << "{fb-db}"
            << "" << zip << "{smtp}" << false << int(S::UncFolder) << "UNC-Pfad nicht vorhanden";
        QTest::newRow("UNC names a file") << "TCP"
                                          << "{fb}"
                                          << "{fb-db}"
                                          << "{local-db}" << zip << "{smtp}" << false
                                          << int(S::UncFolder) << "UNC-Pfad nicht vorhanden";
        QTest::newRow("target folder missing")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << "{dir}/fehlt/Sicherung.zip"
            << "{smtp}" << false << int(S::TargetFolder) << "Ziel-Pfad nicht vorhanden";
        QTest::newRow("target without folder")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << "Sicherung.zip"
            << "{smtp}" << false << int(S::TargetFolder) << "Ziel-Pfad nicht vorhanden";
        QTest::newRow("target without file name")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << "{dir}/ziel/"
            << "{smtp}" << false << int(S::TargetFile) << "Ziel-Datei fehlt";
        QTest::newRow("mail server down") << "TCP"
                                          << "{fb}"
                                          << "{fb-db}" << unc << zip << "{smtp-down}" << false
                                          << int(S::MailServer) << "smtp-Server fehlerhaft";
        QTest::newRow("good job") << "TCP"
                                  << "{fb}"
                                  << "{fb-db}" << unc << zip << "{smtp}" << false << int(S::Passed)
                                  << "Eingegebene Daten sind ok !!";
        QTest::newRow("good job, protocol in lower case, no mail server")
            << "tcp"
            << "{fb}"
            << "{fb-db}" << unc << zip << "" << false << int(S::Passed)
            << "Eingegebene Daten sind ok !!";
        // The local protocol uses this machine's engine: the server name plays no part.
        QTest::newRow("local, good job") << "LOCAL"
                                         << "{fb-down}"
                                         << "{local-db}" << unc << zip << "{smtp}" << false
                                         << int(S::Passed) << "Eingegebene Daten sind ok !!";
        QTest::newRow("local, database missing")
            << "local"
            << "{fb-down}"
            << "{local-missing}" << unc << zip << "{smtp}" << false << int(S::Database) << "";
        // Any other protocol text keeps the protocol of the last run or check (local here).
        QTest::newRow("unknown protocol keeps the last one")
            << ""
            << "{fb-down}"
            << "{local-db}" << unc << zip << "" << false << int(S::Passed)
            << "Eingegebene Daten sind ok !!";
    }

    void check() {
        QFETCH(QString, protocol);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, unc);
        QFETCH(QString, target);
        QFETCH(QString, host);
        QFETCH(bool, asGuest);
        QFETCH(int, step);
        QFETCH(QString, message);
        const bool local = protocol.compare("TCP", Qt::CaseInsensitive) != 0;
        if (!local && !fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        if (host == "{smtp}" && !m_smtpMissing.isEmpty())
            DS_SKIP_OR_FAIL(qPrintable(m_smtpMissing));

        const QHash<QString, QString> job{{"Protocol", protocol},
                                          {"Servername", expand(server)},
                                          {"Datenpfad", expand(database)},
                                          {"UNCPfad", expand(unc)},
                                          {"Zielpfad", expand(target)},
                                          {"Host", expand(host)},
                                          {"Name", "Nacht"},
                                          {"EMailAn", "admin@example.org"}};
        const JobFieldReader reader = [&](const QString& field) { return job.value(field); };

        fb::ServerProp serverProp;
        serverProp.setCredentials(asGuest ? fb::Credentials{m_guest, m_guestPassword}
                                          : fbtest::credentialsFor(local ? fb::Local : fb::Tcp));
        TpPrint print(fbtest::credentialsFor(local ? fb::Local : fb::Tcp));
        print.IBDatabase->setDatabaseName("vorher");
        QStringList printLog;
        print.onLog = [&](bool, const QString& text) { printLog << text; };
        mail::SMTP smtp;
        RunContext ctx;
        ctx.protocol = fb::Local;
        QStringList runLog;
        ctx.onLog = [&](bool, const QString& text) { runLog << text; };
        const int smtpEvents = int(m_smtp.events().size());

        const JobCheckResult result = RunJobCheck(ctx, reader, {serverProp, print, smtp});

        QCOMPARE(int(result.step), step);
        QCOMPARE(result.message, message);
        const QList<DialogRequest> shown = takeShownDialogs();
        if (message.isEmpty()) {
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.at(0).kind, DialogRequest::Kind::Warning);
            QCOMPARE(shown.at(0).caption, QStringLiteral("BACKUP-TEST"));
            QCOMPARE(shown.at(0).message, message);
            QCOMPARE(shown.at(0).buttons, QList<int>{mrOk});
        }

        // What the check leaves behind.
        QCOMPARE(ctx.protocol, local ? int(fb::Local) : int(fb::Tcp));
        QVERIFY(!serverProp.active());
        QVERIFY(!smtp.connected());
        QVERIFY(runLog.isEmpty());
        const bool databaseReached = step >= int(JobCheckStep::Database);
        if (databaseReached) {
            QCOMPARE(print.IBDatabase->providers(), fb::providerConfig(ctx.protocol));
            QCOMPARE(print.IBDatabase->databaseName(),
                     local ? expand(database) : expand(server) + ":" + expand(database));
            QVERIFY(!print.IBDatabase->connected());
        } else {
            QCOMPARE(print.IBDatabase->databaseName(), QStringLiteral("vorher"));
        }
        // The database's own text went to the report module's log, and only there.
        QCOMPARE(printLog.size(), step == int(JobCheckStep::Database) ? 1 : 0);

        // The mail server is asked only when everything before it passed, and the connection
        // is closed again.
        const QStringList events = m_smtp.events().mid(smtpEvents);
        if (host == "{smtp}" && step >= int(JobCheckStep::MailServer)) {
            QVERIFY2(events.contains("CONNECT") && events.contains("QUIT"),
                     qPrintable(events.join(", ")));
        } else {
            QVERIFY2(events.isEmpty(), qPrintable(events.join(", ")));
        }
    }

    // An alias of the server's databases.conf opens, but the names derived from it have no
    // folder: a job that backs up, restores or replaces is told so; one that only prints or
    // exports passes.
    void aliasForFileSteps_data() {
        QTest::addColumn<QString>("art");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");
        const QString refused = "Datenpfad <%1> ist kein vollständiger Dateipfad (Alias?)";
        using S = JobCheckStep;
        QTest::newRow("backup") << "Sichern=3,4,5" << int(S::DatabasePath) << refused;
        QTest::newRow("replace") << "Rücksichern=6,7" << int(S::DatabasePath) << refused;
        QTest::newRow("export") << "SQLExport=9" << int(S::Passed)
                                << "Eingegebene Daten sind ok !!";
    }
    void aliasForFileSteps() {
        QFETCH(QString, art);
        QFETCH(int, step);
        QFETCH(QString, message);
        const QString alias = qEnvironmentVariable("DS_FB_ALIAS");
        const QString aliasFile = qEnvironmentVariable("DS_FB_ALIAS_FILE");
        if (!fbtest::serverAvailable() || alias.isEmpty())
            DS_SKIP_OR_FAIL("DS_FB_ALIAS not set: no private Firebird server with an alias");
        try {
            fbtest::execute(fb::Tcp, alias, "select 1 from RDB$DATABASE");
        } catch (const fb::Error&) {
            fbtest::createSampleDatabase(fb::Tcp, aliasFile);
        }
        const QHash<QString, QString> job{{"Protocol", "TCP"},
                                          {"Servername", fbtest::serverName()},
                                          {"Datenpfad", alias},
                                          {"Art", art},
                                          {"UNCPfad", m_dir.filePath("unc")},
                                          {"Zielpfad", m_dir.filePath("ziel/Sicherung.zip")},
                                          {"Name", "Nacht"}};
        const JobFieldReader reader = [&](const QString& field) { return job.value(field); };
        fb::ServerProp serverProp;
        serverProp.setCredentials(fbtest::credentialsFor(fb::Tcp));
        TpPrint print(fbtest::credentialsFor(fb::Tcp));
        mail::SMTP smtp;
        RunContext ctx;
        const JobCheckResult result = RunJobCheck(ctx, reader, {serverProp, print, smtp});
        QCOMPARE(int(result.step), step);
        QCOMPARE(result.message, message.arg(alias));
        QCOMPARE(takeShownDialogs().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestJobCheck)
#include "test_jobcheck.moc"
