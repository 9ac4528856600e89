/*
 * Tests the layer that turns a backup job's settings (MailJob) and its run log into a result mail:
 * ResultMailBody, SendResultMail, TestMailServer and CheckMailServer, run against a local
 * SmtpTestServer. One SMTP object, message, job, run log and log callback are shared by all slots.
 * init resets the job and the log state before each test and fixes the Clock; cleanup stops the
 * server and releases the Clock. startServer writes the server's host, CA file and, for implicit
 * TLS, the encryption into the job, so tests set only credentials or the one thing they change.
 * The log callback also appends each line to the run log, so a second mail carries the first
 * mail's log line. Tests check one log line per failure, no secret in the server's plain bytes or
 * the run log, and credentials cleared from the SMTP object afterwards.
 */
#include "base/clock.h"
#include "harness/peers.h"
#include "harness/smtptestserver.h"
#include "run/mail/resultmail.h"

#include <QJsonArray>
#include <QTest>

using namespace ds;

namespace {
// The token the Token-mode server accepts; it counts as a secret that must never appear in plain
// text.
constexpr const char* kToken = "ya29.Zugang-123";
}

class TestResultMail : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    QTemporaryDir m_files;
    // A member, not reset in init apart from its Timeout, so it carries over between tests. Tests
    // check that a send leaves UserPasswd and OAuthToken empty and the connection closed.
    mail::SMTP m_smtp;
    mail::Msg m_msg;
    MailJob m_job;
    // The run log that forms the mail body. m_onLog also appends to it, as the main window does.
    QStringList m_runLog;
    // Every line handed to m_onLog, without the time prefix, so tests can compare log output
    // exactly.
    QStringList m_logged;
    TLogEvent m_onLog;

    // The user is always "sicherung", and the secret is kToken for Token mode and the password
    // otherwise. Host is written into the job even when the start fails. CADatei is set only with
    // TLS, and "TLS" only for implicit TLS. For STARTTLS the job's default encryption is kept,
    // which the rows without STARTTLS show requires it before a password is sent.
    bool startServer(SmtpTestServer::Mode mode = SmtpTestServer::Mode::Open,
                     SmtpTestServer::Tls tls = SmtpTestServer::Tls::None,
                     SmtpTestServer::Cert cert = SmtpTestServer::Cert::Good) {
        const QString secret =
            mode == SmtpTestServer::Mode::Token ? QString(kToken) : QStringLiteral("Geh3im!");
        const QString problem = m_server.start(mode, "sicherung", secret, tls, cert);
        if (!problem.isEmpty())
            qWarning("%s", qPrintable(problem));
        m_job.Host = m_server.host();
        if (tls != SmtpTestServer::Tls::None)
            m_job.CADatei = m_server.caFile(); // the company's own CA
        if (tls == SmtpTestServer::Tls::Implicit)
            m_job.Verschluesselung = "TLS";
        return problem.isEmpty();
    }

    // Neither the password nor the token reached the server before TLS, nor the run log.
    void verifyNoSecretInClear() const {
        const QByteArray plain = m_server.plainReceived();
        // "Geh3im" is part of both the right and the wrong password, so one raw check covers both.
        // The others are the Base64 of the wrong password, the Base64 AUTH PLAIN payload (18 bytes
        // because of the NULs) and the token. Each is looked for in the server's plain bytes and
        // in every run-log line.
        for (const QByteArray& secret :
             {QByteArray("Geh3im"), QByteArray("Falsch-Geh3im").toBase64(),
              QByteArray("\0sicherung\0Geh3im!", 18).toBase64(), QByteArray(kToken)}) {
            QVERIFY2(!plain.contains(secret), secret.constData());
            for (const QString& line : m_runLog)
                QVERIFY2(!line.toUtf8().contains(secret), qPrintable(line));
        }
    }

    // Passes the shared SMTP object, message, job, run log and callback, so a test varies only
    // recipients and subject.
    bool send(const QString& recipients, const QString& subject = "Betreff") {
        return SendResultMail(m_smtp, m_msg, m_job, m_runLog, m_onLog, recipients, subject);
    }

private slots:
    // Qt Test calls this before every test function, so each starts from the same job and run log.
    void init() {
        m_smtp.Timeout = 1500; // the never-answering server gives up quickly
        m_job = MailJob{};
        m_job.Name = "Nacht";
        m_job.Servername = "dbserver";
        m_job.Datenpfad = "E:\\DB\\Firma.gdb";
        m_job.UNCPfad = "\\\\dbserver\\sicherung";
        m_job.Username = "Datensicherung Büro";
        m_job.EMailAbsender = "backup@firma.de";
        // Port 1 on the local host, where nothing listens. Tests that start a server overwrite it;
        // tests that don't get a connect failure.
        m_job.Host = "127.0.0.1:1";
        // The run-log lines contain angle brackets and the euro sign, so the body shows both kept
        // and converted.
        m_runLog = QStringList{"08:00:01 Sicherung <E:\\DB\\Firma.gdb> gestartet",
                               "08:03:10 Größe geprüft: 5 € gespart"};
        m_logged.clear();
        // Like the main window: every logged line also goes into the run log.
        m_onLog = [this](bool toLog, const QString& text) {
            // Every call must ask for logging; a call with toLog false fails the running test.
            QVERIFY(toLog);
            m_logged << text;
            m_runLog << "08:04:00 " + text;
        };
        // A fixed time in UTC, so the Date header reads "+0000" whatever the machine's zone.
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(8, 4, 0), Qt::UTC));
    }
    // Clock::reset releases the fixed time, so no other code keeps it after the test.
    void cleanup() {
        m_server.stop();
        Clock::reset();
    }

    // The head is four lines from the job's fields plus an empty separator line, then the run log
    // follows. A line break in a field or a log entry starts a new body line, whether it is CR LF,
    // CR alone or LF alone.
    void body_data() {
        QTest::addColumn<QString>("kommentar");
        QTest::addColumn<QStringList>("runLog");
        QTest::addColumn<QStringList>("expected");
        const QStringList head{"Job: Nacht", "Komentar:<>",
                               "Servername:<dbserver>  Datenpfad:<E:\\DB\\Firma.gdb>",
                               "UNCPfad:<\\\\dbserver\\sicherung>", ""};
        QTest::newRow("empty log") << "" << QStringList{} << head;
        QTest::newRow("log lines")
            << "" << QStringList{"a", "", "b"} << head + QStringList{"a", "", "b"};
        QStringList broken = head;
        broken.replace(1, "Komentar:<erste");
        broken.insert(2, "zweite");
        broken.insert(3, "dritte>");
        QTest::newRow("line breaks in a field")
            << "erste\r\nzweite\rdritte" << QStringList{"x\ny"} << broken + QStringList{"x", "y"};
    }
    void body() {
        QFETCH(QString, kommentar);
        QFETCH(QStringList, runLog);
        QFETCH(QStringList, expected);
        m_job.Kommentar = kommentar;
        QCOMPARE(ResultMailBody(m_job, runLog), expected);
    }

    // The message as the server received it.
    void sendsRunLog() {
        if (!startServer())
            DS_SKIP_OR_FAIL("no SMTP test server");
        const QString attachment = m_files.filePath("Firma.log");
        QFile file(attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // CR LF and the single non-ASCII byte 0xE4 must arrive as written: the attachment is sent
        // as bytes, not converted like the body.
        file.write("Protokoll\r\nZeile 2 \xE4\r\n");
        file.close();
        m_job.Anhang = attachment;
        const QString recipients =
            "Hans Meier <hm@firma.de>, \"Huber, Eva\" <eh@firma.de>,ops@firma.de";
        const QString subject = "QOR-Datensicherung vom 13.12.2026 08:04:00 Job: Nacht  OK !";

        QVERIFY(send(recipients, subject));
        // A successful send logs exactly one line, with the recipient string as given, names and
        // quotes included.
        QCOMPARE(m_logged, QStringList{"eMail an <" + recipients + "> versendet"});

        QCOMPARE(m_server.messageCount(), 1);
        const QJsonObject m = m_server.message(1);
        QCOMPARE(m.value("mail_from").toString(), "backup@firma.de");
        QCOMPARE(strings(m.value("rcpt_tos")),
                 (QStringList{"hm@firma.de", "eh@firma.de", "ops@firma.de"}));
        // From combines the job's Username and EMailAbsender, and Reply-To repeats the sender.
        // X-Mailer is filled in by SendResultMail. Date comes from the fixed Clock.
        QCOMPARE(header(m, "From"), "Datensicherung Büro <backup@firma.de>");
        QCOMPARE(header(m, "Reply-To"), "backup@firma.de");
        QCOMPARE(header(m, "Subject"), subject);
        QCOMPARE(header(m, "X-Mailer"), "QOR-Backup-Programm 1.0");
        QCOMPARE(header(m, "Date"), "Sun, 13 Dec 2026 08:04:00 +0000");
        QCOMPARE(m.value("charset").toString(), "iso-8859-1");
        // The four head lines and the separator, then the run log converted to Latin-1 (€ to
        // "EUR"), then one trailing empty entry.
        QCOMPARE(strings(m.value("body_lines")),
                 (QStringList{"Job: Nacht", "Komentar:<>",
                              "Servername:<dbserver>  Datenpfad:<E:\\DB\\Firma.gdb>",
                              "UNCPfad:<\\\\dbserver\\sicherung>", "",
                              "08:00:01 Sicherung <E:\\DB\\Firma.gdb> gestartet",
                              "08:03:10 Größe geprüft: 5 EUR gespart", ""}));
        const QJsonArray attachments = m.value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments[0].toObject().value("filename").toString(), "Firma.log");
        QCOMPARE(m_server.attachment(attachments[0].toObject()),
                 QByteArray("Protokoll\r\nZeile 2 \xE4\r\n"));
        QCOMPARE(m_server.events().last(), "QUIT");
    }

    // In the second row a user is set but the password is empty, so no login is attempted, and the
    // open server delivers anyway.
    void login_data() {
        QTest::addColumn<bool>("serverWantsLogin");
        QTest::addColumn<QString>("authUser");
        QTest::addColumn<QString>("authPass");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QStringList>("authEvents");
        QTest::newRow("login") << true << "sicherung"
                               << "Geh3im!" << true << QStringList{"AUTH PLAIN ok sicherung"};
        QTest::newRow("no password: no login, even with a user") << false << "sicherung"
                                                                 << "" << true << QStringList{};
    }
    void login() {
        QFETCH(bool, serverWantsLogin);
        QFETCH(QString, authUser);
        QFETCH(QString, authPass);
        QFETCH(bool, sent);
        QFETCH(QStringList, authEvents);
        if (!(serverWantsLogin
                  ? startServer(SmtpTestServer::Mode::Auth, SmtpTestServer::Tls::StartTls)
                  : startServer(SmtpTestServer::Mode::Open)))
            DS_SKIP_OR_FAIL("no SMTP test server");
        m_job.AuthUser = authUser;
        m_job.AuthPass = authPass;
        // Both rows send, and each delivers exactly one message.
        QCOMPARE(send("ops@firma.de"), sent);
        QCOMPARE(m_server.messageCount(), 1);
        QStringList auth = m_server.events().filter("AUTH");
        QCOMPARE(auth, authEvents);
        // UserPasswd is cleared after the send, so the password does not stay in the shared SMTP
        // object.
        QVERIFY(m_smtp.UserPasswd.isEmpty());
    }

    // Each failure: false, exactly one log line, no mail, and no password anywhere.
    void failures_data() {
        // none, open, auth, silent; starttls and tls with a good, expired or wrongname
        // certificate; token (STARTTLS)
        QTest::addColumn<QString>("server");
        // change names the single job change that failures() applies. expected may hold %host,
        // %dir or %tlsfail, which are filled in there.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        // A refused connection and a server that never answers give the same "nicht gefunden"
        // text.
        QTest::newRow("nothing listening")
            << "none"
            << ""
            << "-> eMail-Fehler \"SMTP-Server \"127.0.0.1:1\" nicht gefunden\"";
        QTest::newRow("server never answers")
            << "silent"
            << ""
            << "-> eMail-Fehler \"SMTP-Server \"%host\" nicht gefunden\"";
        QTest::newRow("wrong password")
            << "starttls"
            << "pass"
            << "-> eMail-Fehler \"SMTP-Server Authentifizierungsfehler\"";
        // The auth server has no TLS, and the job's default encryption will not send the password
        // without STARTTLS.
        QTest::newRow("no STARTTLS: the password stays home")
            << "auth"
            << "rightpass"
            << "-> eMail-Fehler \"Der SMTP-Server bietet kein STARTTLS an: das Passwort wird "
               "nicht unverschlüsselt gesendet\"";
        QTest::newRow("STARTTLS, certificate expired")
            << "starttls-expired"
            << "rightpass"
            << "-> eMail-Fehler \"Zertifikat des SMTP-Servers ist abgelaufen\"";
        QTest::newRow("TLS, certificate for another name")
            << "tls-wrongname"
            << "rightpass"
            << "-> eMail-Fehler \"Zertifikat des SMTP-Servers gilt nicht für \"127.0.0.1\"\"";
        QTest::newRow("STARTTLS, CA not named")
            << "starttls"
            << "noca"
            << "-> eMail-Fehler \"Zertifikat des SMTP-Servers stammt von einer unbekannten "
               "Zertifizierungsstelle\"";
        // A CA file path inside the temporary directory that was never written.
        QTest::newRow("CA file missing")
            << "starttls"
            << "badca"
            << "-> eMail-Fehler \"CA-Datei \"%dir/fehlt.pem\" kann nicht gelesen werden\"";
        // Implicit TLS against a plain server: the reason at the end comes from the TLS library,
        // so only the text before %tlsfail is compared.
        QTest::newRow("TLS to a server without it")
            << "open"
            << "tls"
            << "-> eMail-Fehler \"TLS-Verbindung zum SMTP-Server fehlgeschlagen: %tlsfail\"";
        QTest::newRow("wrong token") << "token"
                                     << "wrongtoken"
                                     << "-> eMail-Fehler \"SMTP-Server Authentifizierungsfehler\"";
        QTest::newRow("token command fails")
            << "token"
            << "tokenfails"
            << "-> eMail-Fehler \"Token-Befehl \"false\" ist mit Fehler 1 beendet\"";
        QTest::newRow("unknown encryption")
            << "open"
            << "ssl3"
            << "-> eMail-Fehler \"Verschlüsselung \"SSL3\" unbekannt (STARTTLS, TLS oder "
               "keine)\"";
        // A password is given but the server offers no login: this is reported as an
        // authentication error, not skipped.
        QTest::newRow("server offers no login")
            << "open"
            << "rightpass"
            << "-> eMail-Fehler \"SMTP-Server Authentifizierungsfehler\"";
        // No password means no login. The server then refuses the mail, which shows only as the
        // general sending error.
        QTest::newRow("login required, none given")
            << "auth"
            << ""
            << "-> eMail-Fehler \"eMail-Fehler beim Versenden\"";
        // The message ends with the system's text for the failed open.
        QTest::newRow("missing attachment")
            << "open"
            << "attachment"
            << "-> eMail-Fehler \"Anhang \"%dir/fehlt.zip\" kann nicht geöffnet werden: No such "
               "file or directory\"";
        QTest::newRow("sender without at")
            << "open"
            << "sender"
            << "-> eMail-Fehler \"Absenderadresse \"backup\" ungültig\"";
        // A semicolon does not separate addresses, so the whole string is refused as one
        // recipient.
        QTest::newRow("unusable recipient")
            << "open"
            << "recipient"
            << "-> eMail-Fehler \"Empfängeradresse \"a@x.de; b@y.de\" ungültig\"";
    }
    void failures() {
        QFETCH(QString, server);
        QFETCH(QString, change);
        QFETCH(QString, expected);
        if (server == "open" && !startServer(SmtpTestServer::Mode::Open))
            DS_SKIP_OR_FAIL("no SMTP test server");
        if (server == "auth" && !startServer(SmtpTestServer::Mode::Auth))
            DS_SKIP_OR_FAIL("no SMTP test server");
        if (server == "silent" && !startServer(SmtpTestServer::Mode::Silent))
            DS_SKIP_OR_FAIL("no SMTP test server");
        using T = SmtpTestServer::Tls;
        using C = SmtpTestServer::Cert;
        // Computed for every row but used only for servers starting with "starttls" or "tls".
        // "tls-wrongname" gets Implicit and a WrongName certificate.
        const T tls = server.startsWith("starttls") ? T::StartTls : T::Implicit;
        const C cert = server.endsWith("expired")     ? C::Expired
                       : server.endsWith("wrongname") ? C::WrongName
                                                      : C::Good;
        if ((server.startsWith("starttls") || server.startsWith("tls")) &&
            !startServer(SmtpTestServer::Mode::Auth, tls, cert))
            DS_SKIP_OR_FAIL("no SMTP test server with TLS");
        if (server == "token" && !startServer(SmtpTestServer::Mode::Token, T::StartTls))
            DS_SKIP_OR_FAIL("no SMTP test server with TLS");
        QString recipients = "ops@firma.de";
        // A user is always set, but a password only with "pass" or "rightpass", so the other rows
        // test a user without a password.
        m_job.AuthUser = "sicherung";
        if (change == "pass")
            m_job.AuthPass = "Falsch-Geh3im";
        if (change == "rightpass")
            m_job.AuthPass = "Geh3im!";
        if (change == "attachment")
            m_job.Anhang = m_files.filePath("fehlt.zip");
        if (change == "sender")
            m_job.EMailAbsender = "backup";
        if (change == "recipient")
            recipients = "a@x.de; b@y.de";
        if (change == "noca")
            m_job.CADatei.clear();
        if (change == "badca")
            m_job.CADatei = m_files.filePath("fehlt.pem");
        if (change == "tls")
            m_job.Verschluesselung = "TLS";
        if (change == "wrongtoken")
            m_job.TokenBefehl = "echo ya29.abgelaufen";
        if (change == "tokenfails")
            m_job.TokenBefehl = "false";
        if (change == "ssl3")
            m_job.Verschluesselung = "SSL3";
        // %host becomes the job's host, which is the server's address or port 1 for "none"; %dir
        // becomes the temporary directory.
        expected.replace("%host", m_job.Host).replace("%dir", m_files.path());
        // m_logged must be empty before the send, so the single line counted afterwards comes from
        // this send.
        if (expected.contains("%tlsfail")) {
            // OpenSSL's words for a server that answers TLS in plain text.
            QVERIFY(m_logged.isEmpty());
            QVERIFY(!send(recipients));
            QCOMPARE(m_logged.size(), 1);
            QVERIFY2(m_logged.at(0).startsWith(expected.left(expected.indexOf("%tlsfail"))),
                     qPrintable(m_logged.at(0)));
            return;
        }

        QVERIFY(!send(recipients));
        QCOMPARE(m_logged, QStringList{expected});
        // With no server started, the server has nothing to count.
        if (server != "none")
            QCOMPARE(m_server.messageCount(), 0);
        // An unknown encryption setting causes no connection at all. Rows whose certificate or CA
        // fails, and the silent and none rows, are not checked for QUIT.
        if (change == "ssl3")
            QCOMPARE(m_server.events(), QStringList{}); // no connection for an unknown setting
        else if (server == "open" || server == "auth" || server == "token" ||
                 (server == "starttls" && change != "noca" && change != "badca"))
            QCOMPARE(m_server.events().last(), "QUIT"); // the connection was closed politely
        verifyNoSecretInClear();
        // For certificate failures, a missing or unknown CA, and the auth server without STARTTLS,
        // the client gives up before AUTH.
        if (server.contains("expired") || server.contains("wrongname") || change == "noca" ||
            change == "badca" || server == "auth")
            QCOMPARE(m_server.events().filter("AUTH"), QStringList{});
        // After every failure, password and token are cleared and the connection is closed.
        QVERIFY(m_smtp.UserPasswd.isEmpty());
        QVERIFY(m_smtp.OAuthToken.isEmpty());
        QVERIFY(!m_smtp.connected());
    }

    // The second row clears Username, the display name, not the sender address.
    void nothingWithoutHostOrSender_data() {
        QTest::addColumn<bool>("emptyHost");
        QTest::newRow("empty host") << true;
        QTest::newRow("empty user name") << false;
    }
    void nothingWithoutHostOrSender() {
        QFETCH(bool, emptyHost);
        if (!startServer())
            DS_SKIP_OR_FAIL("no SMTP test server");
        if (emptyHost)
            m_job.Host.clear();
        else
            m_job.Username.clear();
        // Without a host or a username, send returns false at once: no log line, and the server
        // sees no connection.
        QVERIFY(!send("ops@firma.de"));
        QVERIFY(m_logged.isEmpty());
        QVERIFY(m_server.events().isEmpty());
    }

    // The closing block of a failed run: ErrorAn first, then EMailAn with the same subject.
    void failedRunMailsTwice() {
        if (!startServer())
            DS_SKIP_OR_FAIL("no SMTP test server");
        const QString subject =
            "QOR-Datensicherung vom 13.12.2026 08:04:00 Job: Nacht  F E H L E R !";
        // Each send is logged through m_onLog, and each log line is also appended to the run log
        // used by the next send.
        QVERIFY(send("Leitung <chef@firma.de>", subject));
        QVERIFY(send("ops@firma.de", subject));
        QCOMPARE(m_logged, (QStringList{"eMail an <Leitung <chef@firma.de>> versendet",
                                        "eMail an <ops@firma.de> versendet"}));
        QCOMPARE(m_server.messageCount(), 2);
        const QStringList first = strings(m_server.message(1).value("body_lines"));
        const QStringList second = strings(m_server.message(2).value("body_lines"));
        // The last entry of each body is the trailing empty one, so at size-2 sits the last
        // run-log line present at that send.
        QCOMPARE(first.at(first.size() - 2), "08:03:10 Größe geprüft: 5 EUR gespart");
        // The first body has 5 head lines, 2 log lines and the empty one, 8 in all; the second has
        // 9. Their first 7 match, and the second's line at index 7 is the first send's log line
        // with the fixed "08:04:00 " prefix.
        QCOMPARE(second.mid(0, first.size() - 1), first.mid(0, first.size() - 1));
        QCOMPARE(second.at(second.size() - 2),
                 "08:04:00 eMail an <Leitung <chef@firma.de>> versendet");
        QCOMPARE(header(m_server.message(2), "Subject"), subject);
        QCOMPARE(strings(m_server.message(1).value("rcpt_tos")), QStringList{"chef@firma.de"});
        QCOMPARE(strings(m_server.message(2).value("rcpt_tos")), QStringList{"ops@firma.de"});
    }

    // An empty host counts as success without any connection. The events column is compared only
    // for the open and silent rows.
    void testMailServer_data() {
        QTest::addColumn<QString>("server"); // empty host, open, none, silent
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("empty host") << "" << true << QStringList{};
        QTest::newRow("server answers")
            << "open" << true
            << QStringList{"CONNECT", "EHLO " + QSysInfo::machineHostName(), "QUIT"};
        QTest::newRow("nothing listening") << "none" << false << QStringList{};
        QTest::newRow("server never answers") << "silent" << false << QStringList{"CONNECT"};
    }
    void testMailServer() {
        QFETCH(QString, server);
        QFETCH(bool, expected);
        QFETCH(QStringList, events);
        // "none" uses port 1 on the local host, the empty row keeps an empty host, and the open
        // and silent rows take the started server's address.
        QString host = server == "none" ? "127.0.0.1:1" : "";
        if (server == "open" || server == "silent") {
            if (!startServer(server == "open" ? SmtpTestServer::Mode::Open
                                              : SmtpTestServer::Mode::Silent))
                DS_SKIP_OR_FAIL("no SMTP test server");
            host = m_server.host();
        }
        // TestMailServer takes a host string rather than the job. Whatever the result, the
        // connection is closed afterwards and nothing is logged.
        QCOMPARE(TestMailServer(m_smtp, host), expected);
        QVERIFY(!m_smtp.connected());
        if (!server.isEmpty() && server != "none")
            QCOMPARE(m_server.events(), events);
        QVERIFY(m_logged.isEmpty());
    }
    // The result mail of a failed run reaches a server that wants STARTTLS (port 587) and one
    // that speaks TLS from the start (465), with a password or an OAuth2 token.
    void deliversOverTls_data() {
        QTest::addColumn<int>("tls");
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("auth");
        QTest::newRow("STARTTLS, password")
            << int(SmtpTestServer::Tls::StartTls) << false << "AUTH PLAIN ok sicherung";
        QTest::newRow("TLS, password")
            << int(SmtpTestServer::Tls::Implicit) << false << "AUTH PLAIN ok sicherung";
        // The event shows the job's AuthUser, so the token login uses it as the account name.
        QTest::newRow("STARTTLS, token")
            << int(SmtpTestServer::Tls::StartTls) << true << "AUTH OAUTHBEARER ok sicherung";
        QTest::newRow("TLS, token")
            << int(SmtpTestServer::Tls::Implicit) << true << "AUTH OAUTHBEARER ok sicherung";
    }
    void deliversOverTls() {
        QFETCH(int, tls);
        QFETCH(bool, token);
        QFETCH(QString, auth);
        if (!startServer(token ? SmtpTestServer::Mode::Token : SmtpTestServer::Mode::Auth,
                         SmtpTestServer::Tls(tls)))
            DS_SKIP_OR_FAIL("no SMTP test server with TLS");
        m_job.AuthUser = "sicherung";
        // The command prints the token, so the token path goes through the token command and not
        // through a stored value.
        if (token)
            m_job.TokenBefehl = QStringLiteral("echo %1").arg(kToken);
        else
            m_job.AuthPass = "Geh3im!";
        const QString subject =
            "QOR-Datensicherung vom 13.12.2026 08:04:00 Job: Nacht  F E H L E R !";
        QVERIFY(send("ops@firma.de", subject));
        QCOMPARE(m_logged, QStringList{"eMail an <ops@firma.de> versendet"});
        QCOMPARE(m_server.messageCount(), 1);
        const QJsonObject m = m_server.message(1);
        QCOMPARE(header(m, "Subject"), subject);
        QCOMPARE(m.value("charset").toString(), "iso-8859-1");
        // The same body as over a plain connection: TLS and the login method do not change the
        // content.
        QCOMPARE(strings(m.value("body_lines")),
                 (QStringList{"Job: Nacht", "Komentar:<>",
                              "Servername:<dbserver>  Datenpfad:<E:\\DB\\Firma.gdb>",
                              "UNCPfad:<\\\\dbserver\\sicherung>", "",
                              "08:00:01 Sicherung <E:\\DB\\Firma.gdb> gestartet",
                              "08:03:10 Größe geprüft: 5 EUR gespart", ""}));
        // Exactly one AUTH: the password rows use PLAIN and the token rows OAUTHBEARER, both
        // inside TLS, which verifyNoSecretInClear confirms.
        QCOMPARE(m_server.events().filter("AUTH"), QStringList{auth});
        verifyNoSecretInClear();
    }

    // "keine": a server on this machine gets the password in plain text, and the run log
    // says so.
    void plainPasswordToLocalServer() {
        if (!startServer(SmtpTestServer::Mode::Auth))
            DS_SKIP_OR_FAIL("no SMTP test server");
        // "keine" means no encryption. The server runs on this machine, so the password may be
        // sent in plain text.
        m_job.Verschluesselung = "keine";
        m_job.AuthUser = "sicherung";
        m_job.AuthPass = "Geh3im!";
        QVERIFY(send("ops@firma.de"));
        // The warning about the plain password is logged before the success line, and both reach
        // the run log.
        QCOMPARE(m_logged, (QStringList{"Achtung: Passwort unverschlüsselt an SMTP-Server \"" +
                                            m_job.Host + "\" gesendet",
                                        "eMail an <ops@firma.de> versendet"}));
        QCOMPARE(m_server.events().filter("AUTH"), QStringList{"AUTH PLAIN ok sicherung"});
    }

    // "Testen": what the server offers, whether the certificate holds, and whether the job's
    // password would be sent.
    void checkMailServer_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("report");
        // The good test certificate expires 30 days from today in UTC, in the same dd.MM.yyyy form
        // the report uses.
        const QString until = QDateTime::currentDateTimeUtc().addDays(30).toString("dd.MM.yyyy");
        QTest::newRow("STARTTLS") << "starttls" << true << true
                                  << "SMTP-Server \"%host\": STARTTLS angeboten, verschlüsselt, "
                                     "Zertifikat gültig bis " +
                                         until + "\nAnmeldeverfahren: LOGIN PLAIN";
        QTest::newRow("TLS")
            << "tls" << true << true
            << "SMTP-Server \"%host\": TLS, verschlüsselt, Zertifikat gültig bis " + until +
                   "\nAnmeldeverfahren: LOGIN PLAIN";
        QTest::newRow("expired certificate")
            << "starttls-expired" << false << false << "Zertifikat des SMTP-Servers ist abgelaufen";
        // Without TLS and without a password the check succeeds. With a password it fails and adds
        // a line saying the password would not be sent.
        QTest::newRow("no STARTTLS, no password")
            << "auth" << false << true
            << "SMTP-Server \"%host\": kein STARTTLS angeboten, unverschlüsselt\n"
               "Anmeldeverfahren: LOGIN PLAIN";
        QTest::newRow("no STARTTLS, password")
            << "auth" << true << false
            << "SMTP-Server \"%host\": kein STARTTLS angeboten, unverschlüsselt\n"
               "Anmeldeverfahren: LOGIN PLAIN\n"
               "Das Passwort würde ohne Verschlüsselung nicht gesendet";
        QTest::newRow("not reached")
            << "none" << false << false << "SMTP-Server \"127.0.0.1:1\" nicht gefunden";
    }
    void checkMailServer() {
        QFETCH(QString, server);
        QFETCH(bool, password);
        QFETCH(bool, ok);
        QFETCH(QString, report);
        using T = SmtpTestServer::Tls;
        // The "none" row needs no server and keeps started true.
        bool started = true;
        if (server == "auth")
            started = startServer(SmtpTestServer::Mode::Auth);
        else if (server != "none")
            started = startServer(SmtpTestServer::Mode::Auth,
                                  server.startsWith("tls") ? T::Implicit : T::StartTls,
                                  server.endsWith("expired") ? SmtpTestServer::Cert::Expired
                                                             : SmtpTestServer::Cert::Good);
        if (!started)
            DS_SKIP_OR_FAIL("no SMTP test server");
        if (password) {
            m_job.AuthUser = "sicherung";
            m_job.AuthPass = "Geh3im!";
        }
        // CheckMailServer reports offers and certificate only. No row logs in, so there are no
        // AUTH events, nothing is logged, and the connection is closed afterwards.
        const MailServerTest result = CheckMailServer(m_smtp, m_job);
        // replace changes the fetched copy in place before the comparison, so %host becomes the
        // job's host.
        QCOMPARE(result.report, report.replace("%host", m_job.Host));
        QCOMPARE(result.ok, ok);
        QVERIFY(!m_smtp.connected());
        QCOMPARE(m_server.events().filter("AUTH"), QStringList{});
        QVERIFY(m_logged.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestResultMail)
#include "test_resultmail.moc"
