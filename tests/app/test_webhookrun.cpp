// An unattended run and its webhooks, the program started as a user starts it: a webhook that
// is not there or does not answer costs one German line and leaves the exit code as it is; a
// good run reaches only the webhooks that want every run.

#include "harness/httptestserver.h"
#include "harness/peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestWebhookRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    HttpTestServer m_server;

    QString home(const QString& name = {}) const { return m_dir.filePath("home/" + name); }

    struct Result {
        int exitCode;
        QString out;
    };

    Result run(const QString& job) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.insert("DATENSICHERUNG_HOME", home());
        env.insert("DS_TEST_HOOK", m_server.url("/geheim?token=T0K3N"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(DS_PROGRAM, {job});
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return {-1, QStringLiteral("hangs")};
        }
        return {p.exitCode(), QString::fromUtf8(p.readAll())};
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // "Fehl" backs up into a folder that is not there; "Gut" has no step and ends well.
    void writeJobs(const QByteArray& conf) {
        const QByteArray unc = home("unc").toUtf8();
        const QByteArray rest(15, '~');
        write(home("Backup.ini"),
              "JOB_Fehl=Sichern=3~LOCAL~~/nix/k.gdb~~" + unc + "-fehlt~~~~~~x~" + rest + "\r\n" +
                  "JOB_Gut=~LOCAL~~/nix/k.gdb~~" + unc + "~~~~~~x~" + rest + "\r\n");
        write(home("Datensicherung.conf"), conf);
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(home("unc")));
        const QString why = m_server.start();
        if (!why.isEmpty())
            DS_SKIP_OR_FAIL(qPrintable(why));
    }

    // The exit code of each job without webhooks, then with one that is not there, one that
    // hangs, and one that answers: the same code, one line per failed webhook.
    void exitCodeStands_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("requests");
        QTest::newRow("failed run") << "Fehl" << 1;
        QTest::newRow("good run") << "Gut" << 0;
    }
    void exitCodeStands() {
        QFETCH(QString, job);
        QFETCH(int, requests);
        writeJobs({});
        const Result plain = run(job);
        QVERIFY(plain.exitCode != -1);

        HttpTestServer hanging;
        QVERIFY(hanging.start(HttpTestServer::Mode::Hang).isEmpty());
        HttpTestServer gone;
        QVERIFY(gone.start().isEmpty());
        const QString goneUrl = gone.url("/weg?token=T0K3N");
        gone.stop();
        m_server.start();
        const QByteArray section = "[" + job.toUtf8() + "]\r\n";
        writeJobs(section +
                  "Benachrichtigung.1.Art=ntfy\r\nBenachrichtigung.1.Adresse=" + goneUrl.toUtf8() +
                  "\r\nBenachrichtigung.2.Art=slack\r\nBenachrichtigung.2.Adresse=" +
                  hanging.url("/h?token=T0K3N").toUtf8() +
                  "\r\nBenachrichtigung.3.Art=json\r\nBenachrichtigung.3.Adresse=env:DS_TEST_HOOK"
                  "\r\nBenachrichtigung.4.Art=teams\r\nBenachrichtigung.4.Wann=immer"
                  "\r\nBenachrichtigung.4.Adresse=env:DS_TEST_HOOK\r\n");
        const Result told = run(job);
        QCOMPARE(told.exitCode, plain.exitCode);
        QVERIFY2(!told.out.contains("T0K3N") && !told.out.contains("weg") &&
                     !told.out.contains("geheim"),
                 qPrintable(told.out));
        if (job == "Fehl") {
            QVERIFY2(told.out.contains(QStringLiteral("Benachrichtigung 1 an %1 fehlgeschlagen: "
                                                      "keine Verbindung")
                                           .arg(goneUrl.section('/', 0, 2))),
                     qPrintable(told.out));
            QVERIFY2(told.out.contains(QStringLiteral("Benachrichtigung 2 an %1 fehlgeschlagen: "
                                                      "Zeitlimit überschritten")
                                           .arg(hanging.url({}))),
                     qPrintable(told.out));
        } else {
            QVERIFY2(!told.out.contains("Benachrichtigung"), qPrintable(told.out));
        }
        QCOMPARE(m_server.requestCount(), 1 + requests);
        QCOMPARE(m_server.request(m_server.requestCount()).value("path").toString(),
                 QStringLiteral("/geheim?token=T0K3N"));
    }
};

QTEST_GUILESS_MAIN(TestWebhookRun)
#include "test_webhookrun.moc"
