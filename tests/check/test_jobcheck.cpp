// The job check against a real Firebird server (the private test server and the embedded
// engine) and a real SMTP server on loopback: each check's failure, its order, and what the
// check leaves behind.

#include "harness/fbtestenv.h"
#include "harness/peers.h"
#include "harness/smtptestserver.h"

#include "base/messagedialog.h"
#include "check/jobcheck.h"
#include "platform/firebird/dsql.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/service.h"
#include "report/tpprint.h"

#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>

using namespace ds;

class TestJobCheck : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // A folder inside the server's data folder, named by process id; it stays empty when no server
    // is available, which tells cleanupTestCase to leave the server alone.
    QString m_serverFolder;
    // An ordinary user of the server, one per test process.
    const QString m_guest = QStringLiteral("JOBCHECK_%1").arg(QCoreApplication::applicationPid());
    // A user granted RDB$ADMIN in the job's database, and the owner of a database of its own.
    const QString m_admin = QStringLiteral("JOBADMIN_%1").arg(QCoreApplication::applicationPid());
    // Like the other two, this name carries the process id, so runs side by side on one server
    // each use users of their own.
    const QString m_owner = QStringLiteral("JOBOWNER_%1").arg(QCoreApplication::applicationPid());
    // Set in initTestCase from a random number written in base 36; it stays empty when no server
    // is available.
    QString m_guestPassword; // the password of all three
    // A loopback SMTP server whose events record what happened on it, CONNECT and QUIT among them.
    SmtpTestServer m_smtp;
    QString m_smtpMissing; // why there is no SMTP server, or empty
    // A port from fbtest::closedPort, used for both the database server and the mail server
    // addresses of the down rows.
    int m_closedPort = 0;

    // Paths as the server sees them, all inside m_serverFolder.
    QString serverDatabase() const { return m_serverFolder + "/Firma.fdb"; }
    QString ownedDatabase() const { return m_serverFolder + "/Eigen.fdb"; }
    // A folder and a file name outside ASCII, checked while the C locale is set.
    QString umlautDatabase() const {
        return m_serverFolder + QStringLiteral("/Bestände/Größe.fdb");
    }
    QString localDatabase() const { return m_dir.filePath("Lokal.fdb"); }

    // Fills the placeholders of a job field.
    QString expand(QString value) const {
        // Every key is fully braced, so {fb} never matches inside {fb-colon} or {fb-db}, whatever
        // order QHash visits the keys in. {fb-colon} writes the server name with a colon instead
        // of a slash.
        const QHash<QString, QString> places{
            {"{fb}", fbtest::serverName()},
            {"{fb-colon}", QString(fbtest::serverName()).replace('/', ':')},
            {"{fb-owned}", ownedDatabase()},
            {"{fb-umlaut}", umlautDatabase()},
            {"{guest}", m_guest},
            {"{admin}", m_admin},
            {"{sysdba}", fbtest::serverCredentials().user},
            {"{fb-down}", QStringLiteral("127.0.0.1/%1").arg(m_closedPort)},
            {"{fb-db}", serverDatabase()},
            {"{fb-missing}", m_serverFolder + "/Fehlt.fdb"},
            {"{local-db}", localDatabase()},
            {"{local-missing}", m_dir.filePath("Fehlt.fdb")},
            {"{dir}", m_dir.path()},
            {"{smtp}", m_smtp.host()},
            // What "Testen" tells of the plain test server.
            {"{smtp-report}", "\n\nSMTP-Server \"" + m_smtp.host() +
                                  "\": kein STARTTLS angeboten, unverschlüsselt\n"
                                  "Anmeldeverfahren: keine"},
            {"{smtp-down}", QStringLiteral("127.0.0.1:%1").arg(m_closedPort)},
        };
        for (auto it = places.begin(); it != places.end(); ++it)
            value.replace(it.key(), it.value());
        return value;
    }

private slots:
    void initTestCase() {
        // As cron starts the program: no locale (QCoreApplication took the environment's).
        std::setlocale(LC_ALL, "C");
        // Fetched first, since expand uses it even when no server is available.
        m_closedPort = fbtest::closedPort();
        QDir(m_dir.path()).mkpath("unc");
        QDir(m_dir.path()).mkpath("ziel");
        // The local database is made in every run; everything on the server is made only when one
        // is available.
        fbtest::createSampleDatabase(fb::Local, localDatabase());
        if (fbtest::serverAvailable()) {
            m_serverFolder = fbtest::serverDataFolder() + "/jobcheck-" +
                             QString::number(QCoreApplication::applicationPid());
            QDir().mkpath(m_serverFolder);
            // 0x7777 sets every Qt read, write and execute bit, so the server process can create
            // its databases here whatever user it runs as.
            QFile::setPermissions(m_serverFolder, QFileDevice::Permissions(0x7777));
            fbtest::createSampleDatabase(fb::Tcp, serverDatabase());
            QDir().mkpath(m_serverFolder + QStringLiteral("/Bestände"));
            QFile::setPermissions(m_serverFolder + QStringLiteral("/Bestände"),
                                  QFileDevice::Permissions(0x7777));
            fbtest::createSampleDatabase(fb::Tcp, umlautDatabase());
            // An ordinary user: the service manager lets it attach but tells it nothing.
            m_guestPassword = QString::number(QRandomGenerator::global()->generate(), 36);
            // create or alter reuses a user left over from an earlier run with the same name
            // instead of failing.
            for (const QString& user : {m_guest, m_admin, m_owner})
                fbtest::execute(fb::Tcp, serverDatabase(),
                                QStringLiteral("create or alter user %1 password '%2'")
                                    .arg(user, m_guestPassword));
            // The admin gets the role, but no credentials name it yet; the rows decide whether the
            // role is used.
            fbtest::execute(fb::Tcp, serverDatabase(),
                            QStringLiteral("grant RDB$ADMIN to %1").arg(m_admin));
            fbtest::execute(fb::Tcp, serverDatabase(),
                            QStringLiteral("grant create database to user %1").arg(m_owner));
            // Created under the owner's own login, which makes that user the owner of this
            // database.
            fb::Attachment owned;
            owned.create(fbtest::databaseName(fb::Tcp, ownedDatabase()),
                         {m_owner, m_guestPassword});
            owned.detach();
        }
        // start returns an empty text on success and the reason otherwise.
        m_smtpMissing = m_smtp.start(SmtpTestServer::Mode::Open);
    }

    void cleanupTestCase() {
        // Only undoes what initTestCase set up on the server; the users are dropped through
        // serverDatabase, so this happens before the folder holding it is removed.
        if (!m_serverFolder.isEmpty()) {
            for (const QString& user : {m_guest, m_admin, m_owner})
                fbtest::execute(fb::Tcp, serverDatabase(),
                                QStringLiteral("drop user %1").arg(user));
            QDir(m_serverFolder).removeRecursively();
        }
    }

    // Drops the dialogs recorded by earlier slots, so the counts below see only this row's.
    void init() { takeShownDialogs(); }

    void check_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("unc");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("login"); // sysdba, guest, wrong, admin, admin+role, owner
        // step is the JobCheckStep expected to fail, or Passed; message is the expected result
        // text, placeholders included.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");

        using S = JobCheckStep;
        // Placeholders too, filled in by expand in check.
        const QString unc = "{dir}/unc";
        const QString zip = "{dir}/ziel/Sicherung.zip";
        // Each bad job is good up to the check that is to fail, so that the order shows.
        QTest::newRow("server down") << "TCP"
                                     << "{fb-down}"
                                     << "{fb-db}" << unc << zip << "{smtp}"
                                     << "sysdba" << int(S::Server) << "Keine Server aktiv";
        // The configuration query needs SYSDBA; what a user may do shows at the database.
        const QString noRights = QStringLiteral(
            "Der Benutzer \"%1\" darf die Datenbank nicht herunterfahren, sichern oder "
            "zurücksichern: er ist weder SYSDBA noch ihr Eigentümer noch mit der Rolle RDB$ADMIN "
            "angemeldet.");
        // The guest can attach but holds none of the three rights.
        QTest::newRow("ordinary user may not maintain the database")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << zip << "{smtp}"
            << "guest" << int(S::DatabaseRights) << noRights.arg("{guest}");
        // The role is granted but not named in the credentials, so the same refusal gets a hint
        // appended.
        QTest::newRow("RDB$ADMIN granted, no role named")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << zip << "{smtp}"
            << "admin" << int(S::DatabaseRights)
            << noRights.arg("{admin}") +
                   "\nDie Rolle RDB$ADMIN ist ihm gewährt: im Job unter \"Rolle\" eintragen "
                   "(oder ISC_ROLE setzen).";
        // With the role named, the check passes, and the mail server's report follows the ok text.
        QTest::newRow("RDB$ADMIN with the role")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << zip << "{smtp}"
            << "admin+role" << int(S::Passed) << "Eingegebene Daten sind ok !!{smtp-report}";
        // The owner of Eigen.fdb passes without SYSDBA or the role.
        QTest::newRow("database owner")
            << "TCP"
            << "{fb}"
            << "{fb-owned}" << unc << zip << "{smtp}"
            << "owner" << int(S::Passed) << "Eingegebene Daten sind ok !!{smtp-report}";
        // The SYSDBA name with a wrong password is refused at the first check, the server.
        QTest::newRow("wrong password")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << zip << "{smtp}"
            << "wrong" << int(S::Server)
            << "Anmeldung am Server abgelehnt: Benutzer \"{sysdba}\" unbekannt oder Passwort "
               "falsch";
        // The non-ASCII path must pass although initTestCase set the C locale.
        QTest::newRow("umlauts in the path, no locale")
            << "TCP"
            << "{fb}"
            << "{fb-umlaut}" << unc << zip << "{smtp}"
            << "sysdba" << int(S::Passed) << "Eingegebene Daten sind ok !!{smtp-report}";
        // The same server, written host:port instead of host/port.
        QTest::newRow("server written host:port")
            << "TCP"
            << "{fb-colon}"
            << "{fb-db}" << unc << zip << "{smtp}"
            << "sysdba" << int(S::Passed) << "Eingegebene Daten sind ok !!{smtp-report}";
        // A trailing :x is no accepted form, so the server check fails and lists the forms it
        // takes.
        QTest::newRow("server name not understood")
            << "TCP"
            << "{fb-colon}:x"
            << "{fb-db}" << unc << zip << "{smtp}"
            << "sysdba" << int(S::Server)
            << "Servername \"{fb-colon}:x\" wird nicht verstanden. Möglich sind: Rechner, "
               "Rechner/Port, Rechner:Port, [IPv6-Adresse]:Port, inet://Rechner:Port.";
        // A missing database fails at its own step with an empty message, so no dialog appears.
        QTest::newRow("database missing") << "TCP"
                                          << "{fb}"
                                          << "{fb-missing}" << unc << zip << "{smtp}"
                                          << "sysdba" << int(S::Database) << "";
        QTest::newRow("UNC folder missing")
            << "TCP"
            << "{fb}"
            << "{fb-db}"
            << "{dir}/fehlt" << zip << "{smtp}"
            << "sysdba" << int(S::UncFolder) << "UNC-Pfad nicht vorhanden";
        // An empty UNC field fails like a missing folder.
        QTest::newRow("UNC folder empty")
            << "TCP"
            << "{fb}"
            << "{fb-db}"
            << "" << zip << "{smtp}"
            << "sysdba" << int(S::UncFolder) << "UNC-Pfad nicht vorhanden";
        // A path naming a file fails like a missing folder.
        QTest::newRow("UNC names a file")
            << "TCP"
            << "{fb}"
            << "{fb-db}"
            << "{local-db}" << zip << "{smtp}"
            << "sysdba" << int(S::UncFolder) << "UNC-Pfad nicht vorhanden";
        QTest::newRow("target folder missing")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << "{dir}/fehlt/Sicherung.zip"
            << "{smtp}"
            << "sysdba" << int(S::TargetFolder) << "Ziel-Pfad nicht vorhanden";
        // A target with no folder part fails at the folder check.
        QTest::newRow("target without folder")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << "Sicherung.zip"
            << "{smtp}"
            << "sysdba" << int(S::TargetFolder) << "Ziel-Pfad nicht vorhanden";
        // A folder ending in a separator has no file name.
        QTest::newRow("target without file name")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << "{dir}/ziel/"
            << "{smtp}"
            << "sysdba" << int(S::TargetFile) << "Ziel-Datei fehlt";
        // Every check before the mail server passes, so only this address fails.
        QTest::newRow("mail server down")
            << "TCP"
            << "{fb}"
            << "{fb-db}" << unc << zip << "{smtp-down}"
            << "sysdba" << int(S::MailServer)
            << "smtp-Server fehlerhaft\nSMTP-Server \"{smtp-down}\" nicht gefunden";
        QTest::newRow("good job") << "TCP"
                                  << "{fb}"
                                  << "{fb-db}" << unc << zip << "{smtp}"
                                  << "sysdba" << int(S::Passed)
                                  << "Eingegebene Daten sind ok !!{smtp-report}";
        // An empty host skips the mail check, so the report text is left out.
        QTest::newRow("good job, protocol in lower case, no mail server")
            << "tcp"
            << "{fb}"
            << "{fb-db}" << unc << zip << ""
            << "sysdba" << int(S::Passed) << "Eingegebene Daten sind ok !!";
        // The local protocol uses this machine's engine: the server name plays no part.
        QTest::newRow("local, good job")
            << "LOCAL"
            << "{fb-down}"
            << "{local-db}" << unc << zip << "{smtp}"
            << "sysdba" << int(S::Passed) << "Eingegebene Daten sind ok !!{smtp-report}";
        QTest::newRow("local, database missing") << "local"
                                                 << "{fb-down}"
                                                 << "{local-missing}" << unc << zip << "{smtp}"
                                                 << "sysdba" << int(S::Database) << "";
        // Any other protocol text keeps the protocol of the last run or check (local here).
        QTest::newRow("unknown protocol keeps the last one")
            << ""
            << "{fb-down}"
            << "{local-db}" << unc << zip << ""
            << "sysdba" << int(S::Passed) << "Eingegebene Daten sind ok !!";
    }

    // Builds one job from the row, runs RunJobCheck with fresh server properties, report module
    // and mail client, and compares the step, the message, the dialogs and everything the check
    // leaves behind.
    void check() {
        QFETCH(QString, protocol);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, unc);
        QFETCH(QString, target);
        QFETCH(QString, host);
        QFETCH(QString, login);
        QFETCH(int, step);
        QFETCH(QString, message);
        message = expand(message);
        // Any protocol other than TCP in any case, the empty one included, is treated as local
        // here.
        const bool local = protocol.compare("TCP", Qt::CaseInsensitive) != 0;
        // Rows that need a server or mail server that is not there end here.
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
        // Fields missing from the table read as empty, since QHash::value returns a default
        // QString.
        const JobFieldReader reader = [&](const QString& field) { return job.value(field); };

        // The harness credentials for the protocol, replaced or changed according to the login
        // column.
        fb::Credentials credentials = fbtest::credentialsFor(local ? fb::Local : fb::Tcp);
        // guest and owner log in as their own users, wrong keeps the name with a bad password, and
        // admin names the role RDB$ADMIN only in the admin+role row.
        if (login == "guest")
            credentials = {m_guest, m_guestPassword};
        else if (login == "wrong")
            credentials.password = QStringLiteral("falsch");
        else if (login.startsWith("admin"))
            credentials = fb::Credentials{m_admin, m_guestPassword}.withJobRole(
                login == "admin+role" ? QStringLiteral("RDB$ADMIN") : QString());
        else if (login == "owner")
            credentials = {m_owner, m_guestPassword};
        fb::ServerProp serverProp;
        serverProp.setCredentials(credentials);
        TpPrint print(credentials);
        // A marker name, so a check that stops before the database can be seen to leave the name
        // alone.
        print.IBDatabase->setDatabaseName("vorher");
        QStringList printLog;
        print.onLog = [&](bool, const QString& text) { printLog << text; };
        mail::SMTP smtp;
        RunContext ctx;
        // Starts local, so a row whose protocol is neither TCP nor local shows that the check
        // keeps it.
        ctx.protocol = fb::Local;
        QStringList runLog;
        ctx.onLog = [&](bool, const QString& text) { runLog << text; };
        // Only events after this count belong to this row.
        const int smtpEvents = int(m_smtp.events().size());

        const JobCheckResult result = RunJobCheck(ctx, reader, {serverProp, print, smtp});

        QCOMPARE(int(result.step), step);
        QCOMPARE(result.message, message);
        const QList<DialogRequest> shown = takeShownDialogs();
        // An empty message means no dialog; otherwise the message is shown once, as a warning with
        // Ok alone.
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
        // The server properties must be inactive, the mail client disconnected and the run log
        // still empty.
        QVERIFY(!serverProp.active());
        QVERIFY(!smtp.connected());
        QVERIFY(runLog.isEmpty());
        // The steps are in check order, so a step at or after Database means the check reached the
        // database and pointed the report module's database at it.
        const bool databaseReached = step >= int(JobCheckStep::Database);
        if (databaseReached) {
            QCOMPARE(print.IBDatabase->providers(), fb::providerConfig(ctx.protocol));
            QCOMPARE(print.IBDatabase->databaseName(),
                     local ? expand(database)
                           : fbtest::serverName() + ":" + expand(database)); // host/port form
            // The database is closed again after the check.
            QVERIFY(!print.IBDatabase->connected());
        } else {
            // Untouched when the check stopped earlier.
            QCOMPARE(print.IBDatabase->databaseName(), QStringLiteral("vorher"));
        }
        // The database's own text went to the report module's log, and only there.
        QCOMPARE(printLog.size(), step == int(JobCheckStep::Database) ? 1 : 0);

        // The mail server is asked only when everything before it passed, and the connection
        // is closed again.
        const QStringList events = m_smtp.events().mid(smtpEvents);
        // Only rows that use the running test server see events; down or empty hosts must leave it
        // silent.
        if (host == "{smtp}" && step >= int(JobCheckStep::MailServer)) {
            QVERIFY2(events.contains("CONNECT") && events.contains("QUIT"),
                     qPrintable(events.join(", ")));
        } else {
            QVERIFY2(events.isEmpty(), qPrintable(events.join(", ")));
        }
    }

    // Jobs whose databases derive the same backup, new and old files as this job's are named
    // in a warning before the checks; the check itself goes on to its end.
    void warnsOfJobsSharingDerivedFiles() {
        // A local job whose database name before the first dot is Lokal.
        const QHash<QString, QString> job{{"Protocol", "LOCAL"},
                                          {"Datenpfad", localDatabase()},
                                          {"UNCPfad", m_dir.filePath("unc")},
                                          {"Zielpfad", m_dir.filePath("ziel/x.zip")},
                                          {"Name", "Lokal"}};
        const JobFieldReader reader = [&](const QString& field) { return job.value(field); };
        // The same text before the first dot as Lokal.fdb, so the derived files coincide.
        const QString other = m_dir.filePath("Lokal.2024.fdb");
        // Of these only Vorjahr is warned about: Gleich names this very database, Fern carries
        // false and a server name, and Anders differs before the first dot.
        const QList<JobDatabase> others = {{"Gleich", {true, {}, localDatabase()}},
                                           {"Vorjahr", {true, {}, other}},
                                           {"Fern", {false, "fern", other}},
                                           {"Anders", {true, {}, m_dir.filePath("Lokal2024.fdb")}}};
        fb::ServerProp serverProp;
        serverProp.setCredentials(fbtest::credentialsFor(fb::Local));
        TpPrint print(fbtest::credentialsFor(fb::Local));
        mail::SMTP smtp;
        RunContext ctx;
        const JobCheckResult result = RunJobCheck(ctx, reader, {serverProp, print, smtp}, others);
        // The warning does not stop the check; the closing ok is shown as a second dialog.
        QVERIFY(result.passed());
        const QList<DialogRequest> shown = takeShownDialogs();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).kind, DialogRequest::Kind::Warning);
        QCOMPARE(shown.at(0).caption, QStringLiteral("BACKUP-TEST"));
        QCOMPARE(shown.at(0).message,
                 "Der Job \"Lokal\" (Datenbank <" + localDatabase() +
                     ">) und der Job \"Vorjahr\" (Datenbank <" + other +
                     ">) verwenden dieselben Dateien <Lokal.GBK>, <Lokal_NEU.GDB> und "
                     "<Lokal_ALT.GDB>. Die beiden Jobs laufen nie gleichzeitig, und eine "
                     "Rücksicherung nimmt nur eine Sicherung der eigenen Datenbank an. Besser: "
                     "verschiedene Namen vor dem ersten Punkt.");
        QCOMPARE(shown.at(1).message, QStringLiteral("Eingegebene Daten sind ok !!"));
    }

    // An alias of the server's databases.conf opens, but the names derived from it have no
    // folder: a job that backs up, restores or replaces is told so; one that only prints or
    // exports passes.
    void aliasForFileSteps_data() {
        QTest::addColumn<QString>("art");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");
        // %1 is filled in with the alias when the texts are compared.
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
        // If the alias does not open, the database it points to is created at DS_FB_ALIAS_FILE.
        try {
            fbtest::execute(fb::Tcp, alias, "select 1 from RDB$DATABASE");
        } catch (const fb::Error&) {
            fbtest::createSampleDatabase(fb::Tcp, aliasFile);
        }
        // Art decides which steps the job has, and with them whether a full file path is needed.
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
        // Either way exactly one dialog is shown, the refusal or the ok.
        QCOMPARE(takeShownDialogs().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestJobCheck)
#include "test_jobcheck.moc"
