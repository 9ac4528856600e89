/*
 * Tests the mail layer: address-list parsing, host and port splitting, conversion to Latin-1 text,
 * the checks made while composing a message, and whole SMTP sessions against a local
 * SmtpTestServer. The server runs in one mode per test: open, login required, silent, refusing
 * EHLO, stalling after DATA, TLS with good or faulty certificates, or token login. Each session
 * test starts the server through startServer, then drives SMTP in the order connect, authenticate,
 * sendMessage, quit. It then compares what the server recorded: parsed messages as JSON, raw
 * bytes, an event log, and the bytes it received before TLS. cleanup stops the server after every
 * test function, so no test sees another's server or messages.
 */
#include "harness/peers.h"
#include "harness/smtptestserver.h"
#include "platform/mail/mailaddress.h"
#include "platform/mail/mailerror.h"
#include "platform/mail/mimetext.h"
#include "platform/mail/msg.h"
#include "platform/mail/smtp.h"
#include "platform/mail/tokencommand.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSysInfo>
#include <QTest>

using namespace ds::mail;

namespace {

// Builds 1000 bytes where byte i is i*7 mod 256, for example i=37 gives 259 % 256 = 3. Because 7
// and 256 share no factor, the first 256 bytes hit every value from 0 to 255 once, including NUL
// and the bytes at or above 0x80, so an attachment round trip shows that no byte value is altered.
QByteArray binaryContent() {
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data += char(i * 7 % 256);
    return data;
}

// "name|address" per entry, or "error".
QStringList parsed(const QString& list) {
    // parseAddressList either returns the whole list or throws MailError. The catch turns any
    // throw into the single entry "error", so data rows can expect a failure the same way as a
    // result. An empty input yields an empty list, not an error.
    try {
        QStringList out;
        for (const MailAddress& a : parseAddressList(list))
            out << a.name + '|' + a.address;
        return out;
    } catch (const MailError&) {
        return {"error"};
    }
}

} // namespace

// One SmtpTestServer object serves every test function and is restarted by each test that needs
// it. Attachment files go into a temporary directory that lives as long as the test object.
class TestMail : public QObject {
    Q_OBJECT

    SmtpTestServer m_server;
    // Files written here are removed together with the directory when the test object is
    // destroyed.
    QTemporaryDir m_files;

    // Returns true only when start reported no problem text. The text is printed as a warning so
    // that a skipped or failed run shows why the server could not start. User and password stay
    // empty for modes without login.
    bool startServer(SmtpTestServer::Mode mode, const QString& user = {},
                     const QString& password = {},
                     SmtpTestServer::Tls tls = SmtpTestServer::Tls::None,
                     SmtpTestServer::Cert cert = SmtpTestServer::Cert::Good) {
        const QString problem = m_server.start(mode, user, password, tls, cert);
        if (!problem.isEmpty())
            qWarning("%s", qPrintable(problem));
        return problem.isEmpty();
    }

    // The smallest message compose accepts: a sender, one recipient, a subject and one text line.
    // Tests change a single field of it to provoke one refusal or one injection attempt.
    static Msg simpleMessage(const QString& to = "admin@firma.de") {
        Msg msg;
        msg.UserName = "Backup";
        msg.From = "backup@firma.de";
        msg.SendTo = to;
        msg.Subject = "Test";
        msg.Text = {"Zeile"};
        return msg;
    }

private slots:
    // Qt Test calls this after every test function, so a server started by one test never answers
    // the next. stop is also reached when a test skipped before starting the server.
    void cleanup() { m_server.stop(); }

    // The rows show the rules: a port written into the host ("host:port") wins over the port
    // field. A port field that is not a number, or is above 65535 as with 70000, falls back to 25.
    // An unusable port in the host falls back to the port field (26). A bracketed IPv6 host keeps
    // its brackets and is split after ']', while a bare IPv6 address with several colons is taken
    // whole.
    void endpoint_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expectedHost");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("plain") << "mail.firma.de"
                               << "25"
                               << "mail.firma.de" << 25;
        QTest::newRow("port text") << "mail"
                                   << "587"
                                   << "mail" << 587;
        QTest::newRow("port no number") << "mail"
                                        << "smtp"
                                        << "mail" << 25;
        QTest::newRow("port out of range") << "mail"
                                           << "70000"
                                           << "mail" << 25;
        QTest::newRow("host with port") << "mail:2525"
                                        << "25"
                                        << "mail" << 2525;
        QTest::newRow("host with bad port") << "mail:x"
                                            << "26"
                                            << "mail" << 26;
        QTest::newRow("ipv6 with port") << "[::1]:2525"
                                        << "25"
                                        << "[::1]" << 2525;
        QTest::newRow("bare ipv6") << "::1"
                                   << "25"
                                   << "::1" << 25;
    }
    void endpoint() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, expectedHost);
        QFETCH(int, expectedPort);
        // endpoint returns the host and port as a pair, unpacked here and compared field by field.
        const auto [h, p] = SMTP::endpoint(host, port);
        QCOMPARE(h, expectedHost);
        QCOMPARE(p, expectedPort);
    }

    // The comma is the only separator. Blanks around entries and empty entries between commas are
    // dropped, and quotes protect a comma inside a name. A semicolon, a line break, text after the
    // closing bracket, or a non-ASCII address makes the whole list an error, not just that entry.
    void addressList_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("bare") << "a@x.de" << QStringList{"|a@x.de"};
        QTest::newRow("names and blanks")
            << " Hans Meier <hm@x.de> ,b@y.de,, " << QStringList{"Hans Meier|hm@x.de", "|b@y.de"};
        QTest::newRow("quoted comma")
            << "\"Huber, Eva\" <eh@x.de>, c@z.de" << QStringList{"Huber, Eva|eh@x.de", "|c@z.de"};
        QTest::newRow("semicolon does not separate") << "a@x.de; b@y.de" << QStringList{"error"};
        QTest::newRow("line break") << "a@x.de\r\nBcc: e@v.de" << QStringList{"error"};
        QTest::newRow("text after bracket") << "A <a@x.de> b" << QStringList{"error"};
        QTest::newRow("non-ascii address") << "jürgen@x.de" << QStringList{"error"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void addressList() {
        QFETCH(QString, list);
        QFETCH(QStringList, expected);
        QCOMPARE(parsed(list), expected);
    }

    // Latin-1 characters pass unchanged. Some characters outside Latin-1 become ASCII words or
    // signs (€ becomes "EUR", the dash "-", typographic quotes '"', the ellipsis "...", œ "oe").
    // Letters whose base letter exists lose only their accent (ź to z, ő to o). Anything else
    // becomes '?': Ł, and a character outside the BMP, which gives one '?' even though a QString
    // holds it as two UTF-16 units.
    void latin1Text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("latin-1 stays") << "Größe äöüß é"
                                       << "Größe äöüß é";
        QTest::newRow("windows-1252 extras") << "5 € – „gut“ … œ"
                                             << "5 EUR - \"gut\" ... oe";
        QTest::newRow("accents dropped") << "Łódź ő"
                                         << "?ódz o";
        QTest::newRow("outside the BMP") << "ok \U0001F600"
                                         << "ok ?";
    }
    void latin1Text() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(toLatin1Text(text), expected);
    }

    // messageStart is compared as a prefix only, so the rest of each error text may vary. In the
    // line-break row, CR and LF appear as two spaces in the message, so the refused address is
    // never echoed with a raw line break. " , " holds only separators and blanks, so it parses to
    // zero recipients.
    void composeRefuses_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("empty sender") << ""
                                      << "a@x.de"
                                      << ""
                                      << "Absenderadresse fehlt";
        QTest::newRow("sender without at") << "backup"
                                           << "a@x.de"
                                           << ""
                                           << "Absenderadresse \"backup\" ungültig";
        QTest::newRow("sender with line break") << "b@x.de\r\nRCPT TO:<e@v.de>"
                                                << "a@x.de"
                                                << ""
                                                << "Absenderadresse \"b@x.de  RCPT";
        QTest::newRow("no recipient") << "b@x.de"
                                      << " , "
                                      << ""
                                      << "Keine Empfängeradresse";
        QTest::newRow("missing attachment") << "b@x.de"
                                            << "a@x.de"
                                            << "/nicht/da.zip"
                                            << "Anhang \"/nicht/da.zip\" kann nicht";
    }
    // compose must throw MailError; reaching QFAIL means it returned normally. addAttachment is
    // called outside the try, so for a missing file it must not throw; the file is checked only
    // when compose runs.
    void composeRefuses() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, attachment);
        QFETCH(QString, messageStart);
        Msg msg = simpleMessage(to);
        msg.From = from;
        if (!attachment.isEmpty())
            msg.addAttachment(attachment);
        try {
            msg.compose();
            QFAIL("composed");
        } catch (const MailError& e) {
            QVERIFY2(e.message().startsWith(messageStart), qPrintable(e.message()));
        }
    }

    // The whole message as a mail reader sees it: envelope, headers, charset, body, attachment.
    void sendsComposedMessage() {
        // DS_SKIP_OR_FAIL from the harness handles a server that cannot start, so this test never
        // runs against nothing.
        if (!startServer(SmtpTestServer::Mode::Open))
            DS_SKIP_OR_FAIL("no SMTP test server");
        // The file name has non-ASCII letters, spaces and parentheses and is long, so the header
        // carrying it must be encoded to stay 7-bit within the line limit checked below. The
        // server must still decode the name back unchanged.
        const QString attachmentPath =
            m_files.filePath("Übersicht der nächtlichen Sicherung vom 13.12.2026 (Server Ä).zip");
        QFile file(attachmentPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(binaryContent());
        file.close();

        Msg msg;
        // A non-ASCII display name must come back unchanged in the From header, even though the
        // text parts are converted to Latin-1.
        msg.UserName = "Jürgen Müller";
        msg.From = "backup@firma.de";
        msg.ReplyTo = "backup@firma.de";
        msg.SendTo = "Hans Meier <hm@firma.de>, \"Huber, Eva\" <eh@firma.de>,ops@firma.de";
        // The en dash and the euro sign must come back as "-" and "EUR": the subject goes through
        // the same Latin-1 conversion as the body, and the double space is kept.
        msg.Subject = "Sicherung vom 13.12.2026 Job: Nächtlich – 5 €  F E H L E R !";
        msg.Mailer = "QOR-Backup-Programm 1.0";
        // A fixed time with an offset of 3600 s, so the Date header must show "+0100" and the
        // weekday derived from the date, not the machine's clock or zone.
        msg.Date = QDateTime(QDate(2026, 12, 13), QTime(8, 30, 5), Qt::OffsetFromUTC, 3600);
        // "Prüfung " is 8 characters; 30 copies give 240, and trimming the last blank gives 239.
        // That is far above the 78 allowed per wire line, yet body_lines expects it back as one
        // line, so the line has to be broken and rejoined in transit.
        const QString longLine = QString("Prüfung ").repeated(30).trimmed();
        // The lines exercise SMTP dot handling: a line starting with "." and a line that is only
        // ".", which unescaped would end the DATA phase. They also check an empty line and
        // trailing blanks in "Ende  ", all of which must arrive as written.
        msg.Text = {"Größe: 5 €", "", ".Punkt am Anfang", ".", longLine, "Ende  "};
        msg.addAttachment(attachmentPath);

        // No encryption, user or password is set, so the session has no STARTTLS or login step.
        // After quit, connected() must report false.
        SMTP smtp;
        smtp.Host = m_server.host();
        QVERIFY2(smtp.connect(), qPrintable(smtp.ErrorText()));
        QVERIFY2(smtp.sendMessage(msg), qPrintable(smtp.ErrorText()));
        smtp.quit();
        QVERIFY(!smtp.connected());

        QCOMPARE(m_server.messageCount(), 1);
        // The server numbers received messages from 1.
        const QJsonObject m = m_server.message(1);
        QCOMPARE(m.value("mail_from").toString(), "backup@firma.de");
        // The envelope recipients are the bare addresses from the To list, in order, with the
        // display names dropped.
        QCOMPARE(strings(m.value("rcpt_tos")),
                 (QStringList{"hm@firma.de", "eh@firma.de", "ops@firma.de"}));
        QCOMPARE(header(m, "From"), "Jürgen Müller <backup@firma.de>");
        QCOMPARE(header(m, "Reply-To"), "backup@firma.de");
        // The To header is rebuilt from the parsed entries joined with ", ". The quoted name keeps
        // its quotes and the missing blank before the last entry is added.
        QCOMPARE(header(m, "To"),
                 "Hans Meier <hm@firma.de>, \"Huber, Eva\" <eh@firma.de>, ops@firma.de");
        QCOMPARE(header(m, "Subject"),
                 "Sicherung vom 13.12.2026 Job: Nächtlich - 5 EUR  F E H L E R !");
        QCOMPARE(header(m, "X-Mailer"), "QOR-Backup-Programm 1.0");
        QCOMPARE(header(m, "Date"), "Sun, 13 Dec 2026 08:30:05 +0100");
        // Only the end of the Message-ID is checked: its domain part is the sender's domain, and
        // the rest varies per message.
        QVERIFY(header(m, "Message-ID").endsWith("@firma.de>"));
        QCOMPARE(m.value("charset").toString(), "iso-8859-1");
        // body_lines ends with one more empty entry than msg.Text has. The converted euro shows
        // the body went through Latin-1, and the dot lines show dot-stuffing was undone.
        QCOMPARE(
            strings(m.value("body_lines")),
            (QStringList{"Größe: 5 EUR", "", ".Punkt am Anfang", ".", longLine, "Ende  ", ""}));
        const QJsonArray attachments = m.value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments[0].toObject().value("filename").toString(),
                 "Übersicht der nächtlichen Sicherung vom 13.12.2026 (Server Ä).zip");
        // The decoded attachment must equal binaryContent byte for byte, so every one of the 256
        // byte values survived encoding.
        QCOMPARE(m_server.attachment(attachments[0].toObject()), binaryContent());

        // On the wire: 7-bit, short lines, the charset declared.
        const QByteArray raw = m_server.raw(1);
        QVERIFY(raw.contains("Content-Type: text/plain; charset=ISO-8859-1\r\n"));
        // Splitting on LF leaves every piece but the last ending in CR, so no bare LF went out.
        // The piece after the final LF is empty and passes through isEmpty.
        for (const QByteArray& line : raw.split('\n')) {
            QVERIFY2(line.endsWith('\r') || line.isEmpty(), line.constData());
            QVERIFY2(line.size() <= 79, line.constData()); // 78 and the CR
            // Every byte must be below 0x80: headers, Latin-1 body and binary attachment are all
            // encoded to 7 bits.
            for (char c : line)
                QVERIFY(uchar(c) < 0x80);
        }
        // The event log records session steps, not MAIL, RCPT or DATA. With no credentials and no
        // encryption, only the greeting exchange and QUIT appear, and the EHLO name is the
        // machine's host name.
        QCOMPARE(m_server.events(),
                 (QStringList{"CONNECT", "EHLO " + QSysInfo::machineHostName(), "QUIT"}));
    }

    // Values from a job cannot add header lines.
    void headerValuesCannotAddHeaders() {
        if (!startServer(SmtpTestServer::Mode::Open))
            DS_SKIP_OR_FAIL("no SMTP test server");
        // Each value carries a different line break: CR LF in the recipient's display name, LF
        // alone in UserName, CR LF in the subject, and CR alone in the mailer name.
        Msg msg = simpleMessage("Ops\r\nBcc: e@v.de <ops@firma.de>");
        msg.UserName = "Backup\nX-Injected: 1";
        msg.Subject = "Job: A\r\nBcc: evil@v.de";
        msg.Mailer = "M\rX-Other: 2";
        SMTP smtp;
        smtp.Host = m_server.host();
        QVERIFY(smtp.connect());
        QVERIFY2(smtp.sendMessage(msg), qPrintable(smtp.ErrorText()));
        smtp.quit();
        const QJsonObject m = m_server.message(1);
        // header_names lists every header the server parsed. None of the names smuggled in through
        // a line break may appear among them.
        const QStringList names = strings(m.value("header_names"));
        QVERIFY2(!names.contains("Bcc") && !names.contains("X-Injected") &&
                     !names.contains("X-Other"),
                 qPrintable(names.join(',')));
        // Only the address inside the brackets becomes a recipient; the "Bcc: ..." text stays part
        // of the display name.
        QCOMPARE(strings(m.value("rcpt_tos")), QStringList{"ops@firma.de"});
        // CR and LF each become one space, so "\r\n" turns into two spaces and the injected text
        // stays inside the subject.
        QCOMPARE(header(m, "Subject"), "Job: A  Bcc: evil@v.de");
    }

    // event is the line the server logs for the AUTH attempt. The row without login leaves it
    // empty, so no event is checked there.
    void login_data() {
        QTest::addColumn<bool>("serverWantsLogin");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("event");
        QTest::newRow("right password") << true << "Geh3im!" << true << "AUTH PLAIN ok sicherung";
        QTest::newRow("wrong password")
            << true << "falsch" << false << "AUTH PLAIN refused sicherung";
        QTest::newRow("no login offered") << false << "Geh3im!" << false << "";
    }
    // A server that wants a login gets it inside STARTTLS, with the best mechanism it offers.
    void login() {
        QFETCH(bool, serverWantsLogin);
        QFETCH(QString, password);
        QFETCH(bool, loggedIn);
        QFETCH(QString, event);
        // A server that wants a login runs in Auth mode behind STARTTLS, with the same user and
        // password the right-password row sends. Otherwise it is an open server without TLS.
        const bool started = serverWantsLogin
                                 ? startServer(SmtpTestServer::Mode::Auth, "sicherung", "Geh3im!",
                                               SmtpTestServer::Tls::StartTls)
                                 : startServer(SmtpTestServer::Mode::Open);
        if (!started)
            DS_SKIP_OR_FAIL("no SMTP test server");
        SMTP smtp;
        smtp.Host = m_server.host();
        // Setting the server's CA file lets its certificate pass verification. For the open server
        // it is set as well, but no TLS is negotiated there.
        smtp.CaFile = m_server.caFile();
        smtp.UserId = "sicherung";
        smtp.UserPasswd = password;
        QVERIFY(smtp.connect());
        // For both the wrong password and a server offering no login, authenticate returns false
        // instead of throwing.
        QCOMPARE(smtp.authenticate(), loggedIn);
        if (loggedIn) {
            QVERIFY2(smtp.sendMessage(simpleMessage()), qPrintable(smtp.ErrorText()));
        } else {
            // A failed login must leave an error text that contains neither the password nor its
            // Base64 form, which is how the AUTH exchange carries it.
            QVERIFY(!smtp.ErrorText().isEmpty());
            QVERIFY(!smtp.ErrorText().contains(password));
            QVERIFY(!smtp.ErrorText().contains(password.toUtf8().toBase64()));
        }
        smtp.quit();
        // Rows without an expected event skip this check; the message count and QUIT are checked
        // for all rows.
        if (!event.isEmpty())
            QVERIFY2(m_server.events().contains(event), qPrintable(m_server.events().join(',')));
        QCOMPARE(m_server.messageCount(), loggedIn ? 1 : 0);
        // QUIT is sent even after a refused login, so the session still ends cleanly.
        QVERIFY(m_server.events().contains("QUIT"));
    }

    // A server that requires login, and a client with no credentials: connect succeeds, and
    // sendMessage returns false with the server's 530 reply in ErrorText. Nothing is delivered.
    void sendWithoutLoginIsRefused() {
        if (!startServer(SmtpTestServer::Mode::Auth, "u", "p"))
            DS_SKIP_OR_FAIL("no SMTP test server");
        SMTP smtp;
        smtp.Host = m_server.host();
        QVERIFY(smtp.connect());
        QVERIFY(!smtp.sendMessage(simpleMessage()));
        QVERIFY2(smtp.ErrorText().contains("530"), qPrintable(smtp.ErrorText()));
        smtp.quit();
        QCOMPARE(m_server.messageCount(), 0);
    }

    // Three ways to fail: nothing accepts on port 1; a host string containing '@' and '/' cannot
    // be used; and "silent", which stands for a live server that accepts the connection but never
    // sends a greeting.
    void connectFails_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("nothing listening") << "127.0.0.1:1";
        QTest::newRow("host not usable in a URL") << "user@mail/x";
        QTest::newRow("server never answers") << "silent";
    }
    void connectFails() {
        QFETCH(QString, host);
        SMTP smtp;
        // 1500 ms, so the silent server is given up on quickly.
        smtp.Timeout = 1500;
        if (host == "silent") {
            if (!startServer(SmtpTestServer::Mode::Silent))
                DS_SKIP_OR_FAIL("no SMTP test server");
            host = m_server.host();
        }
        smtp.Host = host;
        int waits = 0;
        // OnWait is called while connect waits for the server, so the counter shows the wait kept
        // serving the caller's event handling.
        smtp.OnWait = [&waits] { ++waits; };
        QVERIFY(!smtp.connect());
        QVERIFY(smtp.Failed());
        QVERIFY(!smtp.connected());
        QVERIFY(!smtp.ErrorText().isEmpty());
        smtp.quit(); // nothing to close
        // Only the silent row connects to the test server, so only it has events to check.
        if (host == m_server.host()) {
            QCOMPARE(m_server.events(), QStringList{"CONNECT"});
            QVERIFY(waits > 0); // the window kept being served while the server stayed silent
        }
    }

    // The NoEhlo server refuses EHLO. The client retries with HELO and the same name on the same
    // connection, as the single CONNECT shows, and then delivers normally.
    void heloWhenEhloIsRefused() {
        if (!startServer(SmtpTestServer::Mode::NoEhlo))
            DS_SKIP_OR_FAIL("no SMTP test server");
        SMTP smtp;
        smtp.Host = m_server.host();
        QVERIFY2(smtp.connect(), qPrintable(smtp.ErrorText()));
        QVERIFY2(smtp.sendMessage(simpleMessage()), qPrintable(smtp.ErrorText()));
        smtp.quit();
        const QString name = QSysInfo::machineHostName();
        QCOMPARE(m_server.events(),
                 (QStringList{"CONNECT", "EHLO " + name, "HELO " + name, "QUIT"}));
        QCOMPARE(m_server.messageCount(), 1);
    }

    // A server that goes quiet in the middle: the wait ends after the time-out with the
    // component's own error, and closing does not wait a second time.
    void serverStallsAfterData() {
        if (!startServer(SmtpTestServer::Mode::StallData))
            DS_SKIP_OR_FAIL("no SMTP test server");
        SMTP smtp;
        // The error text below shows the timeout in seconds with one decimal: 1500 ms becomes "1.5
        // s".
        smtp.Timeout = 1500;
        smtp.Host = m_server.host();
        QVERIFY(smtp.connect());
        try {
            // A timeout makes sendMessage throw MailError, while a refusal such as 530 only makes
            // it return false.
            smtp.sendMessage(simpleMessage());
            QFAIL("sent");
        } catch (const MailError& e) {
            QCOMPARE(e.message(), "Keine Antwort vom SMTP-Server innerhalb von 1.5 s");
        }
        // quit must finish in less than the timeout, so it does not wait a second full 1.5 s for
        // the stalled server.
        QElapsedTimer closing;
        closing.start();
        smtp.quit();
        QVERIFY(!smtp.connected());
        QVERIFY(closing.elapsed() < smtp.Timeout);
        // The server logs "DATA stalled" as its last event, so the client stopped after DATA
        // without sending anything the server recorded.
        QCOMPARE(m_server.events().last(), "DATA stalled");
    }
    // STARTTLS and TLS from the start: delivered with the certificate of the job's CA; a
    // certificate that fails the check ends the exchange before any login, with the reason.
    void tls_data() {
        using T = SmtpTestServer::Tls;
        using C = SmtpTestServer::Cert;
        // The enum values are stored as int in the data columns and converted back in tls().
        QTest::addColumn<int>("tls");
        QTest::addColumn<int>("cert");
        QTest::addColumn<bool>("withCa");
        QTest::addColumn<QString>("error"); // empty: delivered
        // Both TLS modes are combined with a good, expired or wrong-name certificate, and with a
        // missing CA. withCa false leaves CaFile empty, so the test CA is not trusted and even the
        // good certificate fails.
        QTest::newRow("STARTTLS") << int(T::StartTls) << int(C::Good) << true << "";
        QTest::newRow("TLS") << int(T::Implicit) << int(C::Good) << true << "";
        QTest::newRow("STARTTLS, expired") << int(T::StartTls) << int(C::Expired) << true
                                           << "Zertifikat des SMTP-Servers ist abgelaufen";
        QTest::newRow("TLS, expired") << int(T::Implicit) << int(C::Expired) << true
                                      << "Zertifikat des SMTP-Servers ist abgelaufen";
        QTest::newRow("STARTTLS, wrong name")
            << int(T::StartTls) << int(C::WrongName) << true
            << "Zertifikat des SMTP-Servers gilt nicht für \"127.0.0.1\"";
        QTest::newRow("TLS, wrong name") << int(T::Implicit) << int(C::WrongName) << true
                                         << "Zertifikat des SMTP-Servers gilt nicht für "
                                            "\"127.0.0.1\"";
        QTest::newRow("STARTTLS, unknown CA")
            << int(T::StartTls) << int(C::Good) << false
            << "Zertifikat des SMTP-Servers stammt von einer unbekannten Zertifizierungsstelle";
        QTest::newRow("TLS, unknown CA")
            << int(T::Implicit) << int(C::Good) << false
            << "Zertifikat des SMTP-Servers stammt von einer unbekannten Zertifizierungsstelle";
    }
    void tls() {
        QFETCH(int, tls);
        QFETCH(int, cert);
        QFETCH(bool, withCa);
        QFETCH(QString, error);
        const auto mode = SmtpTestServer::Tls(tls);
        if (!startServer(SmtpTestServer::Mode::Auth, "sicherung", "Geh3im!", mode,
                         SmtpTestServer::Cert(cert)))
            DS_SKIP_OR_FAIL("no SMTP test server with TLS");
        SMTP smtp;
        smtp.Host = m_server.host();
        // Implicit TLS on the server maps to SmtpSecurity::Tls; every other row uses StartTls.
        smtp.Encryption =
            mode == SmtpTestServer::Tls::Implicit ? SmtpSecurity::Tls : SmtpSecurity::StartTls;
        if (withCa)
            smtp.CaFile = m_server.caFile();
        smtp.UserId = "sicherung";
        smtp.UserPasswd = "Geh3im!";
        // The certificate is checked inside connect, before any login. A failure makes connect
        // return false, sets SecurityFailed, gives the exact reason, and leaves no AUTH event and
        // no message.
        if (!error.isEmpty()) {
            QVERIFY(!smtp.connect());
            QVERIFY(smtp.SecurityFailed());
            QCOMPARE(smtp.ErrorText(), error);
            QVERIFY(!smtp.connected());
            QVERIFY(m_server.events().filter("AUTH").isEmpty());
            QCOMPARE(m_server.messageCount(), 0);
            return;
        }
        QVERIFY2(smtp.connect(), qPrintable(smtp.ErrorText()));
        // offers() reports the session: encrypted, startTls only where the server advertised it
        // (false for implicit TLS), the login mechanisms offered, and the certificate's expiry as
        // dd.MM.yyyy. The good test certificate ends 30 days from today in UTC.
        QVERIFY(smtp.offers().encrypted);
        QCOMPARE(smtp.offers().startTls, mode == SmtpTestServer::Tls::StartTls);
        QCOMPARE(smtp.offers().mechanisms, (QStringList{"LOGIN", "PLAIN"}));
        QCOMPARE(smtp.offers().certificateExpiry,
                 QDateTime::currentDateTimeUtc().addDays(30).toString("dd.MM.yyyy"));
        // The server offers LOGIN and PLAIN and logs AUTH PLAIN, so the client chose PLAIN from
        // that pair.
        QVERIFY(smtp.authenticate());
        // The password went over TLS, so SecretSentInClear stays false.
        QVERIFY(!smtp.SecretSentInClear());
        QVERIFY2(smtp.sendMessage(simpleMessage()), qPrintable(smtp.ErrorText()));
        smtp.quit();
        QCOMPARE(m_server.messageCount(), 1);
        QVERIFY2(m_server.events().contains("AUTH PLAIN ok sicherung"),
                 qPrintable(m_server.events().join(',')));
        // Before TLS the server heard nothing but the greeting's EHLO and STARTTLS.
        const QByteArray plain = m_server.plainReceived();
        QVERIFY(!plain.contains("Geh3im!"));
        // The AUTH PLAIN payload is NUL, user, NUL, password: 1+9+1+7 = 18 bytes. The length is
        // given explicitly because the literal contains NULs, and the payload is checked in its
        // Base64 form.
        QVERIFY(!plain.contains(QByteArray("\0sicherung\0Geh3im!", 18).toBase64()));
        QVERIFY(!plain.contains("AUTH"));
        // Only STARTTLS has a plain phase whose exact content is known: the EHLO with the host
        // name, then STARTTLS.
        if (mode == SmtpTestServer::Tls::StartTls)
            QCOMPARE(plain, "EHLO " + QSysInfo::machineHostName().toUtf8() + "\r\nSTARTTLS\r\n");
    }

    // A server without STARTTLS learns no password: the login stops before a word of it is
    // sent, unless plain text is allowed for the job (then the client says so afterwards).
    void noPasswordWithoutTls_data() {
        // The second row passes allowPlain with StartTls, but noPasswordWithoutTls only lets it
        // through with None, so it must still be refused with the STARTTLS message.
        QTest::addColumn<int>("encryption");
        QTest::addColumn<bool>("allowPlain");
        QTest::addColumn<QString>("error"); // empty: logged in
        QTest::newRow("STARTTLS not offered")
            << int(SmtpSecurity::StartTls) << false
            << "Der SMTP-Server bietet kein STARTTLS an: das Passwort wird nicht unverschlüsselt "
               "gesendet";
        QTest::newRow("STARTTLS not offered, plain allowed only with \"keine\"")
            << int(SmtpSecurity::StartTls) << true
            << "Der SMTP-Server bietet kein STARTTLS an: das Passwort wird nicht unverschlüsselt "
               "gesendet";
        QTest::newRow("keine, not allowed")
            << int(SmtpSecurity::None) << false
            << "Das Passwort wird nicht unverschlüsselt gesendet: Verschlüsselung \"keine\" mit "
               "Passwort nur für einen SMTP-Server auf diesem Rechner oder wenn für den Job "
               "ausdrücklich erlaubt";
        QTest::newRow("keine, allowed") << int(SmtpSecurity::None) << true << "";
    }
    void noPasswordWithoutTls() {
        QFETCH(int, encryption);
        QFETCH(bool, allowPlain);
        QFETCH(QString, error);
        // Auth mode without TLS: the server requires login but offers no STARTTLS.
        if (!startServer(SmtpTestServer::Mode::Auth, "sicherung", "Geh3im!"))
            DS_SKIP_OR_FAIL("no SMTP test server");
        SMTP smtp;
        smtp.Host = m_server.host();
        smtp.Encryption = SmtpSecurity(encryption);
        // Plain text is allowed only where the job chose "keine".
        smtp.AllowPlainLogin = allowPlain && smtp.Encryption == SmtpSecurity::None;
        smtp.UserId = "sicherung";
        smtp.UserPasswd = "Geh3im!";
        QVERIFY(smtp.connect());
        // No row gets encryption, since the server has none to give.
        QVERIFY(!smtp.offers().encrypted);
        if (error.isEmpty()) {
            QVERIFY(smtp.authenticate());
            QVERIFY(smtp.SecretSentInClear());
        } else {
            // This refusal throws MailError, unlike a wrong password, which makes authenticate
            // return false.
            try {
                smtp.authenticate();
                QFAIL("logged in");
            } catch (const MailError& e) {
                QCOMPARE(e.message(), error);
            }
            QVERIFY(!smtp.SecretSentInClear());
            // Nothing was sent: not even the AUTH command appears among the bytes the server
            // received.
            QVERIFY(!m_server.plainReceived().contains("AUTH"));
        }
        smtp.quit();
        // Only the allowed row logs in, with PLAIN; the refused rows leave no AUTH event at all.
        QCOMPARE(m_server.events().filter("AUTH"),
                 error.isEmpty() ? QStringList{"AUTH PLAIN ok sicherung"} : QStringList{});
    }

    // OAuth2: the token goes with OAUTHBEARER inside TLS; a refused one fails the login
    // without breaking the connection.
    void token_data() {
        // A server in Token mode offers OAUTHBEARER and XOAUTH2, and the client picks OAUTHBEARER.
        // A server in TokenXoauth2Only mode offers only XOAUTH2, which the client then uses.
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("xoauth2Only");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("event");
        QTest::newRow("right token")
            << "ya29.Zugang-123" << false << true << "AUTH OAUTHBEARER ok backup@firma.de";
        QTest::newRow("wrong token")
            << "ya29.abgelaufen" << false << false << "AUTH OAUTHBEARER refused backup@firma.de";
        QTest::newRow("XOAUTH2 alone, right token")
            << "ya29.Zugang-123" << true << true << "AUTH XOAUTH2 ok backup@firma.de";
        QTest::newRow("XOAUTH2 alone, wrong token")
            << "ya29.abgelaufen" << true << false << "AUTH XOAUTH2 refused backup@firma.de";
    }
    void token() {
        QFETCH(QString, token);
        QFETCH(bool, xoauth2Only);
        QFETCH(bool, loggedIn);
        QFETCH(QString, event);
        // The server's secret is the right token and its user is the account name; the token is
        // only sent after STARTTLS.
        if (!startServer(xoauth2Only ? SmtpTestServer::Mode::TokenXoauth2Only
                                     : SmtpTestServer::Mode::Token,
                         "backup@firma.de", "ya29.Zugang-123", SmtpTestServer::Tls::StartTls))
            DS_SKIP_OR_FAIL("no SMTP test server with TLS");
        SMTP smtp;
        smtp.Host = m_server.host();
        smtp.CaFile = m_server.caFile();
        smtp.UserId = "backup@firma.de";
        // OAuthToken is set instead of UserPasswd, and authenticate sends it with a token
        // mechanism.
        smtp.OAuthToken = token;
        QVERIFY2(smtp.connect(), qPrintable(smtp.ErrorText()));
        // A refused token makes authenticate return false without throwing, and ErrorText must not
        // echo the token.
        QCOMPARE(smtp.authenticate(), loggedIn);
        QVERIFY(!smtp.ErrorText().contains(token));
        if (loggedIn)
            QVERIFY2(smtp.sendMessage(simpleMessage()), qPrintable(smtp.ErrorText()));
        smtp.quit();
        // There is exactly one AUTH attempt: after a refusal the client does not retry with
        // another mechanism.
        QCOMPARE(m_server.events().filter("AUTH"), QStringList{event});
        QCOMPARE(m_server.messageCount(), loggedIn ? 1 : 0);
        // QUIT is the last event even after a refused token, so the connection stayed usable.
        QCOMPARE(m_server.events().last(), "QUIT");
        QVERIFY(!m_server.plainReceived().contains(token.toUtf8()));
    }

    // The token command runs without a shell; what it prints is the token, its faults are
    // told without its output.
    void tokenCommand_data() {
        // The first row takes only the first output line as the token. The quotes in the second
        // row group the words and keep the double blank. $HOME and ";id" reach echo literally, so
        // no shell expands them. Exit code 3 is reported without the printed output. A program
        // that prints nothing, or cannot be started, is an error too.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("result"); // the token, or "error: " and the message
        QTest::newRow("first line") << "printf \"tok-1\\nrest\\n\""
                                    << "tok-1";
        QTest::newRow("quoted argument") << "echo \"a  b\""
                                         << "a  b";
        QTest::newRow("no shell") << "echo $HOME;id"
                                  << "$HOME;id";
        QTest::newRow("fails") << "sh -c \"echo geheim; exit 3\""
                               << "error: Token-Befehl \"sh\" ist mit Fehler 3 beendet";
        QTest::newRow("prints nothing") << "true"
                                        << "error: Token-Befehl \"true\" hat kein Token ausgegeben";
        QTest::newRow("missing program") << "/nicht/da/token"
                                         << "error: Token-Befehl \"/nicht/da/token\" kann nicht "
                                            "gestartet werden";
    }
    void tokenCommand() {
        QFETCH(QString, command);
        QFETCH(QString, result);
        try {
            QCOMPARE(fetchOAuthToken(command, 10000), result);
        } catch (const MailError& e) {
            // Errors are compared with the "error: " prefix, so one column holds both a token and
            // an error.
            QCOMPARE("error: " + e.message(), result);
        }
    }
};

QTEST_GUILESS_MAIN(TestMail)
#include "test_mail.moc"
