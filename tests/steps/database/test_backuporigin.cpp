// A restore takes only a backup of the job's own database: two databases of one folder whose
// names begin alike ("Firma.2024.fdb", "Firma.2025.fdb") derive the same "Firma.GBK", and a
// backup of the one must never become the other. Real backups of the embedded engine and the
// private server.

#include "harness/fbtestenv.h"
#include "harness/peers.h"

#include "base/derivednames.h"
#include "platform/firebird/ibservices.h"
#include "steps/database/backuporigin.h"
#include "steps/database/databasesteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ds;

class TestBackupOrigin : public QObject {
    Q_OBJECT

    QTemporaryDir m_localDir;
    QString m_serverDir;
    int m_counter = 0;
    QStringList m_log;
    fb::IBBackup m_backup;
    fb::IBRestore m_restore;

    // The run context of a job on database name (in a fresh folder per test) as the runner
    // fills it.
    RunContext jobOn(int protocol, const QString& folder, const QString& name) {
        RunContext ctx;
        ctx.protocol = protocol;
        ctx.serverName = protocol == fb::Local ? QString() : fbtest::serverName();
        ctx.databasePath = folder + "/" + name;
        const DerivedFiles derived = DeriveFiles(ctx.databasePath);
        ctx.backupFile = derived.backupFile;
        ctx.newDbFile = derived.newDbFile;
        ctx.oldDbFile = derived.oldDbFile;
        ctx.onLog = [this](bool toLog, const QString& text) {
            if (toLog)
                m_log << text;
        };
        return ctx;
    }

    QString freshFolder(int protocol) {
        const QString folder = QStringLiteral("%1/jahr%2")
                                   .arg(protocol == fb::Local ? m_localDir.path() : m_serverDir)
                                   .arg(++m_counter);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::Permissions(0x7777));
        return folder;
    }

    static void addProtocols() {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << int(fb::Tcp);
        QTest::newRow("LOCAL") << int(fb::Local);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_localDir.isValid());
        m_serverDir = fbtest::makeServerFolder(QStringLiteral("origin-"));
    }

    void cleanupTestCase() {
        if (!m_serverDir.isEmpty())
            QDir(m_serverDir).removeRecursively();
    }

    void init() { m_log.clear(); }

    // "3" for 2025, then "4" for 2024: the backup of 2025 lies under the name 2024 derives too.
    // The restore refuses it and touches nothing; 2025's own restore takes it.
    void backupOfAnotherDatabaseIsRefused_data() { addProtocols(); }
    void backupOfAnotherDatabaseIsRefused() {
        QFETCH(int, protocol);
        if (protocol == fb::Tcp && !fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        const QString folder = freshFolder(protocol);
        RunContext y2025 = jobOn(protocol, folder, "Firma.2025.fdb");
        RunContext y2024 = jobOn(protocol, folder, "Firma.2024.fdb");
        QCOMPARE(y2024.backupFile, y2025.backupFile);
        fbtest::createSampleDatabase(protocol, y2025.databasePath, 5);
        fbtest::createSampleDatabase(protocol, y2024.databasePath);
        const fb::Credentials credentials = fbtest::credentialsFor(protocol);
        m_backup.setCredentials(credentials);
        m_restore.setCredentials(credentials);

        QVERIFY(BackupDatabase(y2025, m_backup));
        QCOMPARE(BackupSourceDatabase(y2025.backupFile).value_or(QString()), y2025.databasePath);
        m_log.clear();
        QVERIFY(!RestoreDatabase(y2024, m_restore));
        QCOMPARE(m_log,
                 (QStringList{"Start Restore", "--> Rücksicherung abgelehnt: <" + y2024.backupFile +
                                                   "> ist eine Sicherung der Datenbank <" +
                                                   y2025.databasePath + ">, nicht der Datenbank <" +
                                                   y2024.databasePath + "> dieses Jobs"}));
        QVERIFY(QFile::exists(y2025.backupFile));
        QVERIFY(!QFile::exists(y2024.newDbFile));
        QVERIFY(!m_restore.active());

        m_log.clear();
        QVERIFY(RestoreDatabase(y2025, m_restore));
        QCOMPARE(fbtest::scalar(protocol, y2025.newDbFile, "select count(*) from KUNDEN").toInt(),
                 8);
        QVERIFY(!QFile::exists(y2025.backupFile));
    }

    // A backup whose origin cannot be told (a backup tool that wrote no name, or a file not
    // visible from here) restores as before; the job's own backup under another spelling of
    // its path, or in other letter case, is still its own.
    void originUnknownOrSpelledOtherwise_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("no name in the header") << "no name";
        QTest::newRow("path spelled otherwise") << "spelling";
        QTest::newRow("other letter case") << "case";
    }
    void originUnknownOrSpelledOtherwise() {
        QFETCH(QString, change);
        const QString folder = freshFolder(fb::Local);
        RunContext job = jobOn(fb::Local, folder, "Kasse.fdb");
        fbtest::createSampleDatabase(fb::Local, job.databasePath);
        m_backup.setCredentials(fbtest::credentialsFor(fb::Local));
        m_restore.setCredentials(fbtest::credentialsFor(fb::Local));
        RunContext backup = job;
        if (change == "spelling")
            backup.databasePath = folder + "/./Kasse.fdb";
        QVERIFY(BackupDatabase(backup, m_backup));
        if (change == "no name") {
            // Without the name attribute (kind 7, length, name), as a tool that wrote none.
            QFile file(job.backupFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray bytes = file.readAll();
            file.close();
            const QByteArray name = job.databasePath.toUtf8();
            const qsizetype at = bytes.indexOf(char(name.size()) + name);
            QVERIFY(at > 1 && bytes.at(at - 1) == 7);
            bytes.remove(at - 1, 2 + name.size());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), bytes.size());
            file.close();
            QVERIFY(!BackupSourceDatabase(job.backupFile));
        }
        if (change == "case")
            job.databasePath = folder + "/KASSE.FDB";
        QVERIFY2(RestoreDatabase(job, m_restore), qPrintable(m_log.join('\n')));
        QCOMPARE(fbtest::sampleRows(fb::Local, job.newDbFile).size(), 3);
    }

    void headerReader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::newRow("name") << QByteArray("\x00\x02\x04\x0a\x00\x00\x00\x07\x05/a/b1\x00", 15)
                              << "/a/b1";
        QTest::newRow("no record of the tool") << QByteArray("\x01\x07\x05/a/b1\x00", 9) << "";
        QTest::newRow("cut name") << QByteArray("\x00\x07\x09/a/b1", 8) << "";
        QTest::newRow("end before a name") << QByteArray("\x00\x02\x01\x0a\x00\x07\x01x", 8) << "";
        QTest::newRow("empty name") << QByteArray("\x00\x07\x00\x00", 4) << "";
        QTest::newRow("empty file") << QByteArray() << "";
        QTest::newRow("text") << QByteArray("Hallo Welt") << "";
    }
    void headerReader() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        const QString file = m_localDir.filePath("kopf.gbk");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QCOMPARE(BackupSourceDatabase(file).value_or(QString()), name);
        QVERIFY(!BackupSourceDatabase(m_localDir.filePath("fehlt.gbk")));
    }
};

QTEST_GUILESS_MAIN(TestBackupOrigin)
#include "test_backuporigin.moc"
