// Destinations off the machine: the settings of a job's destinations, copies into a folder
// (synced, renamed, read back; a full file system at the destination), and an SFTP server
// (OpenSSH on loopback from scripts/services.sh): host keys pinned and a changed one refused,
// a wrong user key refused.

#include "harness/fulldisk.h"
#include "harness/peers.h"
#include "platform/remote/destination.h"
#include "platform/remote/remoteerror.h"
#include "platform/remote/store.h"
#include "platform/text/atomicfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ds::remote;

namespace {

// Any right of the group or of others: copies are readable by their owner only.
const QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteOther | QFileDevice::ExeOther;

QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

SettingReader settings(const QHash<QString, QString>& values) {
    return [values](const QString& key) { return values.value(key); };
}

// The SFTP server of the services script, or nothing.
std::optional<Destination> sftpDestination(const QString& folder) {
    if (!qEnvironmentVariableIsSet("DS_SFTP_PORT"))
        return std::nullopt;
    Destination d;
    d.kind = Kind::Sftp;
    d.host = qEnvironmentVariable("DS_SFTP_HOST");
    d.port = qEnvironmentVariableIntValue("DS_SFTP_PORT");
    d.user = qEnvironmentVariable("DS_SFTP_USER");
    d.keyFile = qEnvironmentVariable("DS_SFTP_KEY");
    d.folder = qEnvironmentVariable("DS_SFTP_ROOT") + u'/' + folder;
    QDir(d.folder).removeRecursively(); // what an earlier run of the test left
    d.name = d.address();
    return d;
}

// A free loopback port (bound once, then given back), or whether something listens on one.
int loopbackPort(int port, bool connectOnly) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    int result = 0;
    if (connectOnly) {
        result = ::connect(fd, raw, sizeof address) == 0 ? port : 0;
    } else if (::bind(fd, raw, sizeof address) == 0) {
        socklen_t length = sizeof address;
        ::getsockname(fd, raw, &length);
        result = ntohs(address.sin_port);
    }
    ::close(fd);
    return result;
}

// The processes below pid (an sshd's connection processes), children first.
QList<qint64> descendants(qint64 pid) {
    QList<qint64> found;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readFile("/proc/" + entry + "/stat");
        // "pid (name) state ppid ...": the name may hold blanks, the part after ")" does not.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid)
            found = descendants(child) + QList<qint64>{child} + found;
    }
    return found;
}

// An sshd of the test's own, made from the configuration of the services script's one, on
// another port: the test kills it in the middle of a copy.
struct OwnSshd {
    QProcess process;
    int port = 0;
    QString config;

    bool start(const QString& folder) {
        const QString serviceDir = QFileInfo(qEnvironmentVariable("DS_SFTP_ROOT")).path();
        QByteArray text = readFile(serviceDir + "/sshd_config");
        if (text.isEmpty())
            return false;
        port = loopbackPort(0, false);
        text.replace(QByteArray("ListenAddress 127.0.0.1:") + qgetenv("DS_SFTP_PORT"),
                     "ListenAddress 127.0.0.1:" + QByteArray::number(port));
        text.replace(QByteArray("PidFile ") + serviceDir.toUtf8() + "/sshd.pid",
                     "PidFile " + folder.toUtf8() + "/sshd.pid");
        config = folder + "/sshd_config";
        writeFile(config, text);
        process.start("/usr/sbin/sshd", {"-D", "-e", "-f", config});
        if (!process.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) {
            if (loopbackPort(port, true) == port)
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    // The listener and every connection it serves, at once: a cut network, a crashed server.
    void kill() {
        for (qint64 pid : descendants(process.processId()))
            ::kill(pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished();
    }
    ~OwnSshd() {
        if (process.state() != QProcess::NotRunning)
            kill();
    }
};

} // namespace

class TestRemote : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        setRetryPause([](int) {});
    }

    // What a job's section says about its destinations, and what cannot be used as written.
    void readsDestinations_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("folder and sftp, numbers with gaps")
            << QStringList{"Auslagerung.1.Art=ordner",
                           "Auslagerung.1.Pfad=/mnt/nas/kunde",
                           "Auslagerung.3.Art=SFTP",
                           "Auslagerung.3.Host=backup.example",
                           "Auslagerung.3.Port=2222",
                           "Auslagerung.3.Benutzer=sicherung",
                           "Auslagerung.3.Passwort=env:DS_TEST_SFTP_PASSWORT",
                           "Auslagerung.3.Pfad=kunde"}
            << QStringList{"/mnt/nas/kunde/", "sftp://sicherung@backup.example:2222/kunde/"}
            << QStringList{};
        QTest::newRow("s3 keys from the credentials file")
            << QStringList{"Auslagerung.2.Art=s3", "Auslagerung.2.Endpunkt=http://127.0.0.1:9000",
                           "Auslagerung.2.Bucket=sicherung", "Auslagerung.2.Praefix=kunde/",
                           "Auslagerung.2.Profil=nacht"}
            << QStringList{"s3://sicherung/kunde/"} << QStringList{};
        QTest::newRow("what is missing")
            << QStringList{"Auslagerung.1.Art=ordner", "Auslagerung.2.Art=sftp",
                           "Auslagerung.2.Host=h",     "Auslagerung.2.Port=70000",
                           "Auslagerung.2.Benutzer=u", "Auslagerung.2.Passwort=env:DS_TEST_FEHLT",
                           "Auslagerung.4.Art=ftp"}
            << QStringList{"/", "sftp://u@h:70000/"}
            << QStringList{"Auslagerung 1: der Ordner fehlt",
                           "Auslagerung 2: Port \"70000\" ist keine Portnummer",
                           "Auslagerung 2: eine Umgebungsvariable für das Passwort fehlt",
                           "Auslagerung 4: Art \"ftp\" ist unbekannt (ordner, sftp oder s3)"};
    }
    void readsDestinations() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, problems);
        qputenv("DS_TEST_SFTP_PASSWORT", "geheim");
        qunsetenv("DS_TEST_FEHLT");
        qunsetenv("AWS_ACCESS_KEY_ID");
        qunsetenv("AWS_SECRET_ACCESS_KEY");
        writeFile(path("credentials"), "[default]\naws_access_key_id = FALSCH\n"
                                       "[nacht]\naws_access_key_id = AKIDNACHT\n"
                                       "aws_secret_access_key = geheimnis\n");
        qputenv("AWS_SHARED_CREDENTIALS_FILE", path("credentials").toLocal8Bit());
        QHash<QString, QString> values;
        for (const QString& line : lines)
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        const DestinationList list = ReadDestinations(settings(values));
        QStringList got;
        for (const Destination& d : list.destinations)
            got << d.address();
        QCOMPARE(got, addresses);
        QCOMPARE(list.problems, problems);
        for (const Destination& d : list.destinations) {
            // A destination with a problem is not tried.
            QCOMPARE(
                d.usable,
                list.problems.filter(QStringLiteral("Auslagerung %1:").arg(d.number)).isEmpty());
            if (d.kind == Kind::Sftp && d.host == QLatin1String("backup.example"))
                QCOMPARE(d.password, QStringLiteral("geheim"));
            if (d.kind == Kind::S3) {
                QCOMPARE(d.accessKey, QStringLiteral("AKIDNACHT"));
                QCOMPARE(d.secret, QStringLiteral("geheimnis"));
            }
        }
    }

    // A copy into a folder lands whole under its name, readable by its owner only, with its
    // checksum beside it and no temporary file left; fetched back it is the same bytes.
    void folderCopyIsVerifiedAndFetchedBack() {
        QDir().mkpath(path("nas"));
        const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 17);
        writeFile(path("Kunde_131226_2323.zip"), bytes);
        Destination d;
        d.folder = path("nas");
        const auto store = OpenStore(d, path("known_hosts"));
        qint64 lastProgress = 0;
        const Verified v =
            UploadVerified(*store, path("Kunde_131226_2323.zip"), "Kunde_131226_2323.zip",
                           [&](qint64 done) { lastProgress = done; });
        QCOMPARE(v.bytes, bytes.size());
        QCOMPARE(v.sha256, sha256Hex(bytes));
        QCOMPARE(lastProgress, bytes.size());
        QCOMPARE(store->list(),
                 (QStringList{"Kunde_131226_2323.zip", "Kunde_131226_2323.zip.sha256"}));
        QCOMPARE(readFile(path("nas/Kunde_131226_2323.zip")), bytes);
        QCOMPARE(QFile::permissions(path("nas/Kunde_131226_2323.zip")) & kOthers,
                 QFileDevice::Permissions());
        QCOMPARE(readFile(path("nas/Kunde_131226_2323.zip.sha256")),
                 sha256Hex(bytes) + "  Kunde_131226_2323.zip\n");

        QDir().mkpath(path("back"));
        const Verified back = DownloadVerified(*store, "Kunde_131226_2323.zip",
                                               path("back/Kunde_131226_2323.zip"), {});
        QCOMPARE(back.sha256, v.sha256);
        QCOMPARE(readFile(path("back/Kunde_131226_2323.zip")), bytes);
    }

    // A copy that changed at the destination is not fetched: the error names the checksums
    // and the file already in the folder stays as it was.
    void damagedCopyIsNotFetched() {
        QDir().mkpath(path("nas2"));
        QDir().mkpath(path("back2"));
        writeFile(path("a.zip"), "echte Daten");
        Destination d;
        d.folder = path("nas2");
        const auto store = OpenStore(d, {});
        UploadVerified(*store, path("a.zip"), "a.zip", {});
        writeFile(path("nas2/a.zip"), "falsche Daten");
        writeFile(path("back2/a.zip"), "alt");
        try {
            DownloadVerified(*store, "a.zip", path("back2/a.zip"), {});
            QFAIL("fetched a damaged copy");
        } catch (const RemoteError& e) {
            QCOMPARE(e.message(), QStringLiteral("SHA-256 der geholten Datei %1 statt %2")
                                      .arg(QString::fromLatin1(sha256Hex("falsche Daten")),
                                           QString::fromLatin1(sha256Hex("echte Daten"))));
        }
        QCOMPARE(readFile(path("back2/a.zip")), QByteArray("alt"));
        QCOMPARE(QDir(path("back2")).entryList(QDir::Files), QStringList{"a.zip"});
    }

    // "Testen" of a destination: a probe written, read back and deleted, or what failed.
    void probeSaysWhatFailed() {
        QDir().mkpath(path("probe"));
        Destination d;
        d.folder = path("probe");
        ProbeStore(*OpenStore(d, {}));
        QCOMPARE(QDir(path("probe")).entryList(QDir::Files | QDir::Hidden), QStringList());
        d.folder = path("probe/fehlt");
        try {
            ProbeStore(*OpenStore(d, {}));
            QFAIL("probed a missing folder");
        } catch (const RemoteError& e) {
            QCOMPARE(e.message(),
                     "Schreiben: der Ordner <" + path("probe/fehlt") + "> ist nicht vorhanden");
        }
        if (const std::optional<Destination> sftp = sftpDestination("probe")) {
            ProbeStore(*OpenStore(*sftp, path("probe_known_hosts")));
            QCOMPARE(QDir(sftp->folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }

    // A destination folder that is missing (an unmounted share) is never created.
    void missingFolderIsNotCreated() {
        writeFile(path("b.zip"), "x");
        Destination d;
        d.folder = path("nicht/da");
        const auto store = OpenStore(d, {});
        try {
            UploadVerified(*store, path("b.zip"), "b.zip", {});
            QFAIL("copied into a missing folder");
        } catch (const RemoteError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("der Ordner <%1> ist nicht vorhanden").arg(path("nicht/da")));
        }
        QVERIFY(!QFileInfo::exists(path("nicht")));
    }

    // A full file system at the destination: the copy fails with the German reason, nothing
    // of it is left there, an older copy of the name stays, and the local file is untouched.
    void fullDestinationLeavesNothing() {
        fulldisk::SmallFileSystem fs(path("klein"), 2 * 1024 * 1024);
        // Where no tmpfs can be mounted, the same limit behind the file layer.
        if (!fs.mounted())
            ds::text::SetWriteFaults({0, 2 * 1024 * 1024, 0, 0});
        const auto noFaults = qScopeGuard([] { ds::text::SetWriteFaults({}); });
        const QByteArray bytes = randomBytes(3 * 1024 * 1024);
        writeFile(path("gross.zip"), bytes);
        writeFile(fs.path() + "/gross.zip", "ältere Kopie");
        Destination d;
        d.folder = fs.path();
        const auto store = OpenStore(d, {});
        try {
            UploadVerified(*store, path("gross.zip"), "gross.zip", {});
            QFAIL("copied onto a full file system");
        } catch (const RemoteError& e) {
            QVERIFY2(e.message().endsWith(QStringLiteral("kein Platz auf dem Datenträger")),
                     qPrintable(e.message()));
            QVERIFY(!e.transient());
        }
        QCOMPARE(QDir(fs.path()).entryList(QDir::Files), QStringList{"gross.zip"});
        QCOMPARE(readFile(fs.path() + "/gross.zip"), QByteArray("ältere Kopie"));
        QCOMPARE(readFile(path("gross.zip")), bytes);
    }

    // SFTP: a copy into a folder the server creates, its key pinned on first use, listed,
    // read back and removed.
    void sftpCopyPinsTheHostKey() {
        const std::optional<Destination> d = sftpDestination("kunde/nacht");
        if (!d)
            DS_SKIP_OR_FAIL("no SFTP server (scripts/services.sh start)");
        const QString knownHosts = path("sftp_known_hosts");
        QFile::remove(knownHosts);
        const QByteArray bytes = randomBytes(2 * 1024 * 1024 + 5);
        writeFile(path("Kunde_010126_0100.zip"), bytes);
        const auto store = OpenStore(*d, knownHosts);
        const Verified v =
            UploadVerified(*store, path("Kunde_010126_0100.zip"), "Kunde_010126_0100.zip", {});
        QCOMPARE(v.sha256, sha256Hex(bytes));
        const QString remote = d->folder + "/Kunde_010126_0100.zip";
        QCOMPARE(readFile(remote), bytes);
        QCOMPARE(QFile::permissions(remote) & kOthers, QFileDevice::Permissions());
        QCOMPARE(store->list(),
                 (QStringList{"Kunde_010126_0100.zip", "Kunde_010126_0100.zip.sha256"}));
        // The key now pinned is the server's.
        const QByteArray hostKey =
            readFile(qEnvironmentVariable("DS_SFTP_HOST_KEY")).split(' ').value(1);
        QVERIFY(!hostKey.isEmpty());
        QVERIFY2(readFile(knownHosts).contains(hostKey), readFile(knownHosts).constData());
        store->remove("Kunde_010126_0100.zip.sha256");
        store->remove("Kunde_010126_0100.zip");
        QCOMPARE(store->list(), QStringList());
    }

    // A server whose key differs from the pinned one is refused before anything is sent.
    void sftpChangedHostKeyIsRefused() {
        const std::optional<Destination> d = sftpDestination("geaendert");
        if (!d)
            DS_SKIP_OR_FAIL("no SFTP server (scripts/services.sh start)");
        const QString knownHosts = path("changed_known_hosts");
        const QList<QByteArray> other =
            readFile(qEnvironmentVariable("DS_SFTP_OTHER_HOST_KEY")).split(' ');
        writeFile(knownHosts,
                  d->host.toUtf8() + ' ' + other.value(0) + ' ' + other.value(1) + '\n');
        const QByteArray before = readFile(knownHosts);
        writeFile(path("c.zip"), "Daten");
        const auto store = OpenStore(*d, knownHosts);
        try {
            UploadVerified(*store, path("c.zip"), "c.zip", {});
            QFAIL("sent to a server with a changed host key");
        } catch (const RemoteError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("der Host-Schlüssel von %1:%2 stimmt nicht mit dem in <%3> "
                                    "gespeicherten überein: Verbindung abgelehnt")
                         .arg(d->host)
                         .arg(d->port)
                         .arg(knownHosts));
        }
        QCOMPARE(readFile(knownHosts), before);
        QVERIFY(!QFileInfo::exists(d->folder));
    }

    // The server dies in the middle of a copy: the copy fails with a German line after its
    // retries, no file appears under the archive's name, and once the server is back the next
    // copy of the name succeeds.
    void sftpServerKilledInTheMiddle() {
        std::optional<Destination> d = sftpDestination("abgerissen");
        if (!d)
            DS_SKIP_OR_FAIL("no SFTP server (scripts/services.sh start)");
        QDir().mkpath(path("ownsshd"));
        OwnSshd server;
        QVERIFY(server.start(path("ownsshd")));
        d->port = server.port;
        const QByteArray bytes = randomBytes(24 * 1024 * 1024);
        writeFile(path("e.zip"), bytes);
        const auto store = OpenStore(*d, path("killed_known_hosts"));
        int attempts = 0;
        setRetryPause([&](int) { ++attempts; });
        bool killed = false;
        try {
            UploadVerified(*store, path("e.zip"), "e.zip", [&](qint64 done) {
                if (!killed && done > 4 * 1024 * 1024) {
                    killed = true;
                    server.kill();
                }
            });
            QFAIL("a copy counted although the server died");
        } catch (const RemoteError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("SFTP-Verbindung gestört: ")),
                     qPrintable(e.message()));
        }
        setRetryPause([](int) {});
        QVERIFY(killed);
        QCOMPARE(attempts, 2);
        QVERIFY(!QFileInfo::exists(d->folder + "/e.zip"));
        QVERIFY(!QFileInfo::exists(d->folder + "/e.zip.sha256"));

        OwnSshd again;
        QVERIFY(again.start(path("ownsshd")));
        d->port = again.port;
        const auto second = OpenStore(*d, path("killed_known_hosts"));
        UploadVerified(*second, path("e.zip"), "e.zip", {});
        QCOMPARE(readFile(d->folder + "/e.zip"), bytes);
    }

    // A user key the server does not know, and a server that does not answer.
    void sftpRefusals_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("transient");
        QTest::newRow("wrong key") << "key"
                                   << "Anmeldung abgelehnt" << false;
        QTest::newRow("no server") << "port"
                                   << "SFTP-Verbindung gestört: " << true;
    }
    void sftpRefusals() {
        QFETCH(QString, fault);
        QFETCH(QString, start);
        QFETCH(bool, transient);
        std::optional<Destination> d = sftpDestination("abgelehnt");
        if (!d)
            DS_SKIP_OR_FAIL("no SFTP server (scripts/services.sh start)");
        if (fault == QLatin1String("key")) {
            QFile::remove(path("fremd_ed25519"));
            QCOMPARE(QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f",
                                                      path("fremd_ed25519")}),
                     0);
            d->keyFile = path("fremd_ed25519");
        } else {
            d->port = 1; // nothing listens there
        }
        writeFile(path("d.zip"), "Daten");
        const auto store = OpenStore(*d, path("refusal_known_hosts"));
        int attempts = 0;
        setRetryPause([&](int) { ++attempts; });
        try {
            UploadVerified(*store, path("d.zip"), "d.zip", {});
            QFAIL("copied without a valid login or server");
        } catch (const RemoteError& e) {
            QVERIFY2(e.message().startsWith(start), qPrintable(e.message()));
            QCOMPARE(e.transient(), transient);
        }
        QCOMPARE(attempts, transient ? 2 : 0);
        setRetryPause([](int) {});
        QVERIFY(!QFileInfo::exists(d->folder));
    }
};

QTEST_GUILESS_MAIN(TestRemote)
#include "test_remote.moc"
