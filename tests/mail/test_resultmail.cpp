#include "base/clock.h"
#include "harness/peers.h"
#include "harness/smtptestserver.h"
#include "run/mail/resultmail.h"

#include <QJsonArray>
#include <QTest>

using namespace ds;

class TestResultMail : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    QTemporaryDir m_files;
    mail::SMTP m_smtp;
    mail::Msg m_msg;
    MailJob m_job;
    QStringList m_runLog;
    QStringList m_logged;
    TLogEvent m_onLog;

    bool startServer(SmtpTestServer::Mode mode = SmtpTestServer::Mode::Open) {
        const QString problem = m_server.start(mode, "sicherung", "Geh3im!");
        if (!problem.isEmpty())
            qWarning("%s", qPrintable(problem));
        m_job.Host = m_server.host();
        return problem.isEmpty();
    }

    bool send(const QString& recipients, const QString& subject = "Betreff") {
        return SendResultMail(m_smtp, m_msg, m_job, m_runLog, m_onLog, recipients, subject);
    }

private slots:
    void init() {
        m_smtp.Timeout = 1500; // the never-answering server gives up quickly
        m_job = MailJob{};
        m_job.Name = "Nacht";
        m_job.Servername = "dbserver";
        m_job.Datenpfad = "E:\\DB\\Firma.gdb";
        m_job.UNCPfad = "\\\\dbserver\\sicherung";
        m_job.Username = "Datensicherung Büro";
        m_job.EMailAbsender = "backup@firma.de";
        m_job.Host = "127.0.0.1:1";
        m_runLog = QStringList{"08:00:01 Sicherung <E:\\DB\\Firma.gdb> gestartet",
                               "08:03:10 Größe geprüft: 5 € gespart"};
        m_logged.clear();
        // Like the main window: every logged line also goes into the run log.
        m_onLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_logged << text;
            m_runLog << "08:04:00 " + text;
        };
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(8, 4, 0), Qt::UTC));
    }
    void cleanup() {
        m_server.stop();
        Clock::reset();
    }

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
        file.write("Protokoll\r\nZeile 2 \xE4\r\n");
        file.close();
        m_job.Anhang = attachment;
        const QString recipients =
            "Hans Meier <hm@firma.de>, \"Huber, Eva\" <eh@firma.de>,ops@firma.de";
        const QString subject = "QOR-Datensicherung vom 13.12.2026 08:04:00 Job: Nacht  OK !";

        QVERIFY(send(recipients, subject));
        QCOMPARE(m_logged, QStringList{"eMail an <" + recipients + "> versendet"});

        QCOMPARE(m_server.messageCount(), 1);
        const QJsonObject m = m_server.message(1);
        QCOMPARE(m.value("mail_from").toString(), "backup@firma.de");
        QCOMPARE(strings(m.value("rcpt_tos")),
                 (QStringList{"hm@firma.de", "eh@firma.de", "ops@firma.de"}));
        QCOMPARE(header(m, "From"), "Datensicherung Büro <backup@firma.de>");
        QCOMPARE(header(m, "Reply-To"), "backup@firma.de");
        QCOMPARE(header(m, "Subject"), subject);
        QCOMPARE(header(m, "X-Mailer"), "QOR-Backup-Programm 1.0");
        QCOMPARE(header(m, "Date"), "Sun, 13 Dec 2026 08:04:00 +0000");
        QCOMPARE(m.value("charset").toString(), "iso-8859-1");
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

    void login_data() {
        QTest::addColumn<bool>("serverWantsLogin");
        QTest::addColumn<QString>("authUser");
        QTest::addColumn<QString>("authPass");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QStringList>("authEvents");
        QTest::newRow("login") << true << "sicherung"
                               << "Geh3im!" << true << QStringList{"AUTH LOGIN ok sicherung"};
        QTest::newRow("no password: no login, even with a user") << false << "sicherung"
                                                                 << "" << true << QStringList{};
    }
    void login() {
        QFETCH(bool, serverWantsLogin);
        QFETCH(QString, authUser);
        QFETCH(QString, authPass);
        QFETCH(bool, sent);
        QFETCH(QStringList, authEvents);
        if (!startServer(serverWantsLogin ? SmtpTestServer::Mode::Auth
                                          : SmtpTestServer::Mode::Open))
            DS_SKIP_OR_FAIL("no SMTP test server");
        m_job.AuthUser = authUser;
        m_job.AuthPass = authPass;
        QCOMPARE(send("ops@firma.de"), sent);
        QCOMPARE(m_server.messageCount(), 1);
        QStringList auth = m_server.events().filter("AUTH");
        QCOMPARE(auth, authEvents);
        QVERIFY(m_smtp.UserPasswd.isEmpty());
    }

    // Each failure: false, exactly one log line, no mail, and no password anywhere.
    void failures_data() {
        QTest::addColumn<QString>("server"); // none, open, auth, silent
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing listening")
            << "none"
            << ""
            << "-> eMail-Fehler \"SMTP-Server \"127.0.0.1:1\" nicht gefunden\"";
        QTest::newRow("server never answers")
            << "silent"
            << ""
            << "-> eMail-Fehler \"SMTP-Server \"%host\" nicht gefunden\"";
        QTest::newRow("wrong password")
            << "auth"
            << "pass"
            << "-> eMail-Fehler \"SMTP-Server Authentifizierungsfehler\"";
        QTest::newRow("server offers no login")
            << "open"
            << "rightpass"
            << "-> eMail-Fehler \"SMTP-Server Authentifizierungsfehler\"";
        QTest::newRow("login required, none given")
            << "auth"
            << ""
            << "-> eMail-Fehler \"eMail-Fehler beim Versenden\"";
        QTest::newRow("missing attachment")
            << "open"
            << "attachment"
            << "-> eMail-Fehler \"Anhang \"%dir/fehlt.zip\" kann nicht geöffnet werden: No such "
               "file or directory\"";
        QTest::newRow("sender without at")
            << "open"
            << "sender"
            << "-> eMail-Fehler \"Absenderadresse \"backup\" ungültig\"";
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
        QString recipients = "ops@firma.de";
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
        expected.replace("%host", m_job.Host).replace("%dir", m_files.path());

        QVERIFY(!send(recipients));
        QCOMPARE(m_logged, QStringList{expected});
        if (server != "none")
            QCOMPARE(m_server.messageCount(), 0);
        if (server == "open" || server == "auth")
            QCOMPARE(m_server.events().last(), "QUIT"); // the connection was closed politely
        for (const QString& line : m_runLog) {
            QVERIFY(!line.contains("Geh3im"));
            QVERIFY(!line.contains(QByteArray("Falsch-Geh3im").toBase64()));
        }
        QVERIFY(m_smtp.UserPasswd.isEmpty());
        QVERIFY(!m_smtp.connected());
    }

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
        QVERIFY(send("Leitung <chef@firma.de>", subject));
        QVERIFY(send("ops@firma.de", subject));
        QCOMPARE(m_logged, (QStringList{"eMail an <Leitung <chef@firma.de>> versendet",
                                        "eMail an <ops@firma.de> versendet"}));
        QCOMPARE(m_server.messageCount(), 2);
        const QStringList first = strings(m_server.message(1).value("body_lines"));
        const QStringList second = strings(m_server.message(2).value("body_lines"));
        QCOMPARE(first.at(first.size() - 2), "08:03:10 Größe geprüft: 5 EUR gespart");
        QCOMPARE(second.mid(0, first.size() - 1), first.mid(0, first.size() - 1));
        QCOMPARE(second.at(second.size() - 2),
                 "08:04:00 eMail an <Leitung <chef@firma.de>> versendet");
        QCOMPARE(header(m_server.message(2), "Subject"), subject);
        QCOMPARE(strings(m_server.message(1).value("rcpt_tos")), QStringList{"chef@firma.de"});
        QCOMPARE(strings(m_server.message(2).value("rcpt_tos")), QStringList{"ops@firma.de"});
    }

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
        QString host = server == "none" ? "127.0.0.1:1" : "";
        if (server == "open" || server == "silent") {
            if (!startServer(server == "open" ? SmtpTestServer::Mode::Open
                                              : SmtpTestServer::Mode::Silent))
                DS_SKIP_OR_FAIL("no SMTP test server");
            host = m_server.host();
        }
        QCOMPARE(TestMailServer(m_smtp, host), expected);
        QVERIFY(!m_smtp.connected());
        if (!server.isEmpty() && server != "none")
            QCOMPARE(m_server.events(), events);
        QVERIFY(m_logged.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestResultMail)
#include "test_resultmail.moc"
