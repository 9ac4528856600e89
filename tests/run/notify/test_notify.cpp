// Messages of a run's result to web services: what each kind of webhook receives, byte for
// byte, at a real HTTP server on loopback; who is told after a good and after a failed run; and
// that a server that fails, hangs or is not there costs one log line and no more than the time
// limit, without naming the secrets of its address.

#include "harness/httptestserver.h"
#include "harness/peers.h"
#include "run/notify/notification.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

using namespace ds;

class TestNotify : public QObject {
    Q_OBJECT

    HttpTestServer m_server;

    // A start at 02:00 at UTC+1 plus 312 seconds gives the end 02:05:12 seen in every expected
    // text; only a good run carries an archive, and the last log line tells the two kinds apart.
    static JournalEntry run(bool good) {
        JournalEntry e;
        e.job = QStringLiteral("Nacht Kunde");
        e.start = QDateTime(QDate(2026, 12, 13), QTime(2, 0, 0), QTimeZone(3600));
        e.end = e.start.addSecs(312);
        e.result = good ? kJournalOk : kJournalFailed;
        e.exitCode = good ? 0 : 1;
        e.steps = {3, 5};
        if (good) {
            e.archivePath = QStringLiteral("/srv/archiv/Kunde_131226_0200.zip");
            e.archiveBytes = 123456;
        }
        e.log = {QStringLiteral("02:00:00 Start BackUp"),
                 good ? QStringLiteral("02:05:12 Erfolgreich beendet")
                      : QStringLiteral("02:05:12 Größe der Sicherung 0 Byte")};
        return e;
    }

    // The webhooks of a section given as "key=value" lines.
    static WebhookList hooks(const QStringList& lines) {
        // ReadWebhooks asks for one key at a time; the lambda returns what follows the first line
        // starting with the key and '=', or an empty string, so an absent key reads as empty, and
        // the '=' keeps "Benachrichtigung.1.Art" from matching a line of slot 10.
        return ReadWebhooks([&](const QString& key) {
            for (const QString& line : lines)
                if (line.startsWith(key + u'='))
                    return line.mid(key.size() + 1);
            return QString();
        });
    }

    // Every text handed to the log is kept whatever its flag; timeout is the limit passed on to
    // SendWebhooks.
    static QStringList send(const WebhookList& list, const JournalEntry& entry, int timeout = 5) {
        QStringList log;
        SendWebhooks(
            list, entry, [&](bool, const QString& text) { log << text; }, timeout);
        return log;
    }

private slots:
    void initTestCase() {
        // The expected texts are German, and the default locale is set to German before any
        // webhook text is built.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString why = m_server.start();
        // Without the loopback server no slot here can run, so the whole case stops.
        if (!why.isEmpty())
            DS_SKIP_OR_FAIL(qPrintable(why));
    }

    void init() {
        // Every slot but readSettings, which sends nothing, gets a freshly started server, so
        // requestCount and request(1) count only that slot's requests.
        if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("readSettings"))
            QVERIFY(m_server.start().isEmpty());
    }

    void eachKindReceivesItsBody_data() {
        QTest::addColumn<QString>("art");
        QTest::addColumn<bool>("good");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("headers"); // "Name: value" that must arrive
        QTest::addColumn<QByteArray>("body");

        // A failed run's text holds verdict, begin, end and exit code, then a blank line, then the
        // log lines, with the last one written as its UTF-8 bytes.
        const QByteArray failedText =
            "Programm Abbruch\nBeginn: 13.12.2026 02:00:00\nEnde: 13.12.2026 02:05:12\n"
            "Exit-Code: 1\n\n02:00:00 Start BackUp\n02:05:12 Gr\xc3\xb6\xc3\x9f"
            "e der Sicherung 0 Byte";
        // The title ends with two spaces and the spaced-out word, which the good title replaces
        // with OK.
        const QByteArray failedTitle = "QOR-Datensicherung vom 13.12.2026 02:05:12 Job: Nacht "
                                       "Kunde  F E H L E R !";
        // A good run's text lists no log lines and ends with the archive path.
        const QByteArray goodText = "Erfolgreich beendet\nBeginn: 13.12.2026 02:00:00\nEnde: "
                                    "13.12.2026 02:05:12\nExit-Code: 0\nArchiv: "
                                    "/srv/archiv/Kunde_131226_0200.zip";
        const QByteArray goodTitle =
            "QOR-Datensicherung vom 13.12.2026 02:05:12 Job: Nacht Kunde  OK !";
        // In the JSON bodies each line end arrives as the two characters backslash and n.
        auto jsonText = [](QByteArray text) { return text.replace('\n', "\\n"); };

        // ntfy takes the text as a plain body, with title and priority as headers.
        QTest::newRow("ntfy, failed") << "ntfy" << false << "/datensicherung"
                                      << QStringList{"Title: " + failedTitle, "Priority: high",
                                                     "Content-Type: text/plain; charset=utf-8"}
                                      << failedText;
        // The good ntfy row lists no Priority header, and the test below checks that none arrives.
        QTest::newRow("ntfy, good") << "ntfy" << true << "/datensicherung"
                                    << QStringList{"Title: " + goodTitle} << goodText;
        // The address ends in "/" yet the request must arrive at /message, with the Token setting
        // in X-Gotify-Key and priority 8 in the body.
        QTest::newRow("gotify") << "gotify" << false << "/message"
                                << QStringList{"X-Gotify-Key: AbCdEf",
                                               "Content-Type: application/json"}
                                << "{\"message\":\"" + jsonText(failedText) +
                                       "\",\"priority\":8,\"title\":\"" + failedTitle + "\"}";
        // Slack gets title and text in one field, joined by an escaped line end.
        QTest::newRow("slack") << "slack" << false << "/services/T0/B0/xyz"
                               << QStringList{"Content-Type: application/json"}
                               << "{\"text\":\"" + failedTitle + "\\n" + jsonText(failedText) +
                                      "\"}";
        QByteArray teamsText = failedText;
        teamsText.replace('\n', "  \\n");
        // Teams gets two spaces before each escaped line end, the title twice, and a theme color
        // for the good run.
        QTest::newRow("teams") << "teams" << true << "/webhookb2/abc"
                               << QStringList{"Content-Type: application/json"}
                               << "{\"@context\":\"https://schema.org/extensions\",\"@type\":"
                                  "\"MessageCard\",\"summary\":\"" +
                                      goodTitle + "\",\"text\":\"" +
                                      QByteArray(goodText).replace('\n', "  \\n") +
                                      "\",\"themeColor\":\"2E7D32\",\"title\":\"" + goodTitle +
                                      "\"}";
        // The json kind posts the run's journal line unchanged, and the query stays part of the
        // request path.
        QTest::newRow("json") << "json" << false << "/hooks/datensicherung?key=1"
                              << QStringList{"Content-Type: application/json"}
                              << JournalLine(run(false));
    }
    void eachKindReceivesItsBody() {
        QFETCH(QString, art);
        QFETCH(bool, good);
        QFETCH(QString, path);
        QFETCH(QStringList, headers);
        QFETCH(QByteArray, body);
        // Slot 3 is set to "immer", so good and failed rows both send; the Token line matters only
        // for gotify.
        const WebhookList list =
            hooks({"Benachrichtigung.3.Art=" + art,
                   "Benachrichtigung.3.Adresse=" + m_server.url(art == "gotify" ? "/" : path),
                   "Benachrichtigung.3.Wann=immer", "Benachrichtigung.3.Token=AbCdEf"});
        QCOMPARE(list.problems, QStringList());
        // A send that succeeds logs nothing.
        QCOMPARE(send(list, run(good)), QStringList());
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.request(1).value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(m_server.request(1).value("path").toString(), path);
        for (const QString& h : headers) {
            const qsizetype colon = h.indexOf(u':');
            // The value starts two characters after the colon, skipping the colon and the space.
            QCOMPARE(m_server.header(1, h.left(colon)).toUtf8(), h.mid(colon + 2).toUtf8());
        }
        // A good ntfy message carries no Priority header at all, not even an empty one.
        if (art == "ntfy" && good)
            QVERIFY(m_server.header(1, "Priority").isNull());
        QCOMPARE(m_server.body(1), body);
    }

    // A title with letters beyond ASCII reaches ntfy as an RFC 2047 word.
    void ntfyTitleBeyondAscii() {
        JournalEntry entry = run(false);
        // A job name outside ASCII puts such a letter into the title.
        entry.job = QStringLiteral("Bücher");
        // Without a Wann line the hook still sends for this failed run.
        send(hooks({"Benachrichtigung.1.Art=ntfy",
                    "Benachrichtigung.1.Adresse=" + m_server.url("/t")}),
             entry);
        QCOMPARE(m_server.requestCount(), 1);
        // The expected value is built from WebhookTitle itself, so only the encoding is checked
        // here, not the title's words.
        QCOMPARE(m_server.header(1, "Title"),
                 "=?UTF-8?B?" + WebhookTitle(entry).toUtf8().toBase64() + "?=");
    }

    // A failed run goes to every webhook, a good one only to those with "immer".
    void goodRunOnlyToAlways_data() {
        QTest::addColumn<bool>("good");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("failed") << false << QStringList{"/a", "/b", "/c"};
        QTest::newRow("good") << true << QStringList{"/b"};
    }
    void goodRunOnlyToAlways() {
        QFETCH(bool, good);
        QFETCH(QStringList, paths);
        // Slots 1, 2 and 4 give three webhooks even though slot 3 is absent; slot 4 has no Wann
        // and is treated like "fehler".
        const WebhookList list = hooks(
            {"Benachrichtigung.1.Art=slack", "Benachrichtigung.1.Adresse=" + m_server.url("/a"),
             "Benachrichtigung.1.Wann=fehler", "Benachrichtigung.2.Art=ntfy",
             "Benachrichtigung.2.Adresse=" + m_server.url("/b"), "Benachrichtigung.2.Wann=immer",
             "Benachrichtigung.4.Art=json", "Benachrichtigung.4.Adresse=" + m_server.url("/c")});
        QCOMPARE(list.webhooks.size(), 3);
        QCOMPARE(send(list, run(good)), QStringList());
        QStringList arrived;
        for (int n = 1; n <= m_server.requestCount(); ++n)
            arrived << m_server.request(n).value("path").toString();
        // Requests arrive in slot order, so a failed run gives /a, /b and /c, and a good one gives
        // only /b.
        QCOMPARE(arrived, paths);
    }

    // One German line naming scheme and host only; the next webhook is still sent.
    void failureLogsOneLine_data() {
        // how picks the failing server's behaviour, and reason gives the German words that the log
        // line must end with.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("HTTP error") << "500"
                                    << "HTTP-Status 500";
        QTest::newRow("no server") << "closed"
                                   << "keine Verbindung";
        QTest::newRow("hangs") << "hang"
                               << "Zeitlimit überschritten";
    }
    void failureLogsOneLine() {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        HttpTestServer failing;
        int port = 0;
        if (how == "closed") {
            // A port where a server listened a moment ago and nobody listens now.
            QVERIFY(failing.start().isEmpty());
            port = QUrl(failing.url("/")).port();
            failing.stop();
        } else {
            // "hang" starts a server that does not answer in time; otherwise the number in how,
            // here 500, is the status the server answers with.
            QVERIFY(failing
                        .start(how == "hang" ? HttpTestServer::Mode::Hang
                                             : HttpTestServer::Mode::Answer,
                               how.toInt())
                        .isEmpty());
            port = QUrl(failing.url("/")).port();
        }
        // The path and query carry secrets that must not reach the log; only scheme, host and port
        // may appear there.
        const QString secretUrl =
            QStringLiteral("http://127.0.0.1:%1/geheimes-thema?auth=TOKEN123").arg(port);
        const WebhookList list = hooks(
            {"Benachrichtigung.1.Art=ntfy", "Benachrichtigung.1.Adresse=" + secretUrl,
             "Benachrichtigung.2.Art=slack", "Benachrichtigung.2.Adresse=" + m_server.url("/s")});
        QElapsedTimer clock;
        clock.start();
        // A limit of 1 is set against a server that hangs.
        const QStringList log = send(list, run(false), 1);
        // The hanging server answers after two minutes; the run waits no longer than the limit
        // (with room for a slow machine).
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // Exactly one line is logged, naming the slot number and the address cut down to scheme,
        // host and port, followed by the reason.
        QCOMPARE(log, QStringList{QStringLiteral("Benachrichtigung 1 an http://127.0.0.1:%1 "
                                                 "fehlgeschlagen: %2")
                                      .arg(port)
                                      .arg(reason)});
        // Webhook 2 is still sent to the main server after webhook 1 fails.
        QCOMPARE(m_server.requestCount(), 1);
    }

    // Settings as written: secrets from the environment, and what cannot be sent, by field.
    void readSettings_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("problems");
        // An "env:" value is read from the named environment variable, and the kind is accepted in
        // other letter case; with no Wann, the webhook does not send after good runs.
        QTest::newRow("from environment") << QStringList{"Benachrichtigung.9.Art=Gotify",
                                                         "Benachrichtigung.9.Adresse=env:DS_T_URL",
                                                         "Benachrichtigung.9.Token=env:DS_T_TOKEN"}
                                          << "https://gotify.example"
                                          << "geheim" << QStringList{};
        // A missing variable drops the webhook and adds one problem line.
        QTest::newRow("variable missing")
            << QStringList{"Benachrichtigung.1.Art=ntfy",
                           "Benachrichtigung.1.Adresse=env:DS_T_NONE"}
            << QString() << QString()
            << QStringList{"Benachrichtigung 1: eine Umgebungsvariable fehlt"};
        // An unknown kind drops the webhook, and the problem line lists the known kinds.
        QTest::newRow("unknown kind")
            << QStringList{"Benachrichtigung.2.Art=telegram", "Benachrichtigung.2.Adresse=x"}
            << QString() << QString()
            << QStringList{"Benachrichtigung 2: Art \"telegram\" unbekannt (ntfy, gotify, slack, "
                           "teams oder json)"};
        // A webhook without an address is dropped.
        QTest::newRow("no address")
            << QStringList{"Benachrichtigung.3.Art=json"} << QString() << QString()
            << QStringList{"Benachrichtigung 3: Adresse fehlt"};
        // An unknown Wann keeps the webhook with its address and falls back to sending after
        // failures only, as the problem line says.
        QTest::newRow("unknown when")
            << QStringList{"Benachrichtigung.5.Art=slack", "Benachrichtigung.5.Adresse=http://s",
                           "Benachrichtigung.5.Wann=taeglich"}
            << "http://s" << QString()
            << QStringList{"Benachrichtigung 5: Wann \"taeglich\" unbekannt (immer oder fehler), "
                           "gesendet wird nach einem Fehler"};
        // gotify needs a token, and without one the webhook is dropped.
        QTest::newRow("gotify without token")
            << QStringList{"Benachrichtigung.4.Art=gotify", "Benachrichtigung.4.Adresse=http://g"}
            << QString() << QString() << QStringList{"Benachrichtigung 4: Token fehlt"};
    }
    void readSettings() {
        QFETCH(QStringList, lines);
        QFETCH(QString, address);
        QFETCH(QString, token);
        QFETCH(QStringList, problems);
        // The variables are set for every row; only the first row reads them, and the second names
        // one this slot does not set.
        qputenv("DS_T_URL", "https://gotify.example");
        qputenv("DS_T_TOKEN", "geheim");
        const WebhookList list = hooks(lines);
        QCOMPARE(list.problems, problems);
        // A row with an expected address keeps one webhook, and any other row keeps none.
        QCOMPARE(list.webhooks.size(), address.isEmpty() ? 0 : 1);
        if (!address.isEmpty()) {
            QCOMPARE(list.webhooks.at(0).address, address);
            QCOMPARE(list.webhooks.at(0).token, token);
            // No row keeps a webhook with "immer", so each kept webhook sends after failures only.
            QVERIFY(!list.webhooks.at(0).always);
        }
    }
};

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestNotify)
#include "test_notify.moc"
