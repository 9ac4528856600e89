#include "harness/fbtestenv.h"

#include "platform/firebird/dsql.h"
#include "platform/firebird/ibservices.h"
#include "steps/filesteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ds;

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A small database made by the embedded engine; marker tells the files apart.
void makeDatabase(const QString& path, int marker) {
    fbtest::createSampleDatabase(ds::fb::Local, path);
    fbtest::execute(ds::fb::Local, path,
                    QStringLiteral("update KUNDEN set KLEIN = %1 where ID = 1").arg(marker));
}

int markerOf(const QString& path) {
    return fbtest::scalar(ds::fb::Local, path, "select KLEIN from KUNDEN where ID = 1").toInt();
}

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestFileSteps : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_log;
    RunContext m_ctx;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void init() {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_log.clear();
        m_ctx = RunContext{};
        m_ctx.onLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_log << text;
        };
        m_ctx.databasePath = path("Kasse.gdb");
        m_ctx.oldDbFile = path("Kasse_ALT.GDB");
        m_ctx.newDbFile = path("Kasse_NEU.GDB");
    }

    void deleteRules() {
        QVERIFY(DeleteFileLogged(m_ctx, path("none")));
        QVERIFY(m_log.isEmpty());
        QDir(m_dir.path()).mkdir("folder.gbk");
        QVERIFY(DeleteFileLogged(m_ctx, path("folder.gbk")));
        QVERIFY(QFileInfo(path("folder.gbk")).isDir());
        writeFile(path("a.gbk"), "x");
        QVERIFY(DeleteFileLogged(m_ctx, path("a.gbk")));
        QCOMPARE(m_log, QStringList{"Datei <" + path("a.gbk") + "> gelöscht"});
    }

    void replaceFullCycle() {
        makeDatabase(m_ctx.databasePath, 1);
        makeDatabase(m_ctx.newDbFile, 2);
        writeFile(m_ctx.oldDbFile, "older");
        const ino_t liveInode = inodeOf(m_ctx.databasePath);
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QCOMPARE(markerOf(m_ctx.databasePath), 2);
        QCOMPARE(markerOf(m_ctx.oldDbFile), 1);
        // The old live file itself is the previous generation (never copied, never missing).
        QCOMPARE(inodeOf(m_ctx.oldDbFile), liveInode);
        QVERIFY(!QFile::exists(m_ctx.newDbFile));
        QCOMPARE(
            m_log,
            (QStringList{
                "Datei <" + m_ctx.oldDbFile + "> gelöscht",
                "Datei von <" + m_ctx.databasePath + "> in <" + m_ctx.oldDbFile + "> umbenannt ",
                "Datei von <" + m_ctx.newDbFile + "> in <" + m_ctx.databasePath + "> umbenannt ",
            }));
    }

    void replaceWithoutLiveFile() {
        makeDatabase(m_ctx.newDbFile, 2);
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QCOMPARE(markerOf(m_ctx.databasePath), 2);
        QCOMPARE(m_log.size(), 1);
    }

    void incompleteNewFileTouchesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty file") << "empty";
        QTest::newRow("cut database") << "cut";
        QTest::newRow("text file") << "text";
        QTest::newRow("shut down by a restore cut off") << "shutdown";
        QTest::newRow("header without tables") << "garbage";
    }
    void incompleteNewFileTouchesNothing() {
        // A 0-byte or half-written "_NEU" file (a killed restore, a full disk) never goes live.
        QFETCH(QString, kind);
        makeDatabase(m_ctx.databasePath, 1);
        writeFile(m_ctx.oldDbFile, "older");
        if (kind == "empty") {
            writeFile(m_ctx.newDbFile, "");
        } else if (kind == "text") {
            writeFile(m_ctx.newDbFile, QByteArray(64 * 1024, 'x'));
        } else {
            makeDatabase(m_ctx.newDbFile, 2);
            QFile file(m_ctx.newDbFile);
            if (kind == "cut") {
                QVERIFY(file.resize(file.size() / 2 + 100));
            } else if (kind == "shutdown") {
                // A restore keeps its database shut down until its last step.
                ds::fb::IBConfig config;
                config.setProtocol(ds::fb::Local);
                config.setCredentials(fbtest::credentialsFor(ds::fb::Local));
                config.setDatabaseName(m_ctx.newDbFile);
                config.setActive(true);
                config.shutdownDatabase(0);
                while (!config.eof())
                    config.getNextLine();
                config.setActive(false);
            } else {
                // The header page stays, every page after it is zeros.
                QVERIFY(file.open(QIODevice::ReadWrite));
                const qint64 size = file.size();
                file.seek(8192);
                file.write(QByteArray(int(size - 8192), '\0'));
            }
        }
        const QByteArray newBytes = readFile(m_ctx.newDbFile);
        const QByteArray liveBytes = readFile(m_ctx.databasePath);
        QVERIFY(!ReplaceDatabaseFile(m_ctx));
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.first().startsWith("--> Neue Datenbankdatei <" + m_ctx.newDbFile +
                                          "> ist keine vollständige Datenbank, nichts ersetzt: "),
                 qPrintable(m_log.first()));
        QCOMPARE(readFile(m_ctx.databasePath), liveBytes);
        QCOMPARE(readFile(m_ctx.newDbFile), newBytes);
        QCOMPARE(readFile(m_ctx.oldDbFile), QByteArray("older"));
    }

    void heldOpenDatabaseIsNotReplaced_data() {
        QTest::addColumn<bool>("holdLive");
        QTest::newRow("live file open") << true;
        QTest::newRow("new file open") << false;
    }
    void heldOpenDatabaseIsNotReplaced() {
        // An engine that still has a file open: a client's next commit would land in a file
        // that is no longer live.
        QFETCH(bool, holdLive);
        makeDatabase(m_ctx.databasePath, 1);
        makeDatabase(m_ctx.newDbFile, 2);
        ds::fb::Attachment client;
        ds::fb::AttachOptions options;
        options.config = ds::fb::providerConfig(ds::fb::Local);
        client.attach(holdLive ? m_ctx.databasePath : m_ctx.newDbFile,
                      fbtest::credentialsFor(ds::fb::Local), options);
        QVERIFY(!ReplaceDatabaseFile(m_ctx));
        const QString expected = holdLive
                                     ? "Datei kann nicht von <" + m_ctx.databasePath + "> in <" +
                                           m_ctx.oldDbFile + "> umbenannt werden !!!"
                                     : "Datei kann nicht von <" + m_ctx.newDbFile + "> in <" +
                                           m_ctx.databasePath + "> umbenannt werden !!!";
        QCOMPARE(m_log, QStringList{expected});
        client.detach();
        QVERIFY(!QFile::exists(m_ctx.oldDbFile));
        QCOMPARE(markerOf(m_ctx.databasePath), 1);
        QCOMPARE(markerOf(m_ctx.newDbFile), 2);
    }

    void replaceWithoutNewFileTouchesNothing() {
        writeFile(m_ctx.databasePath, "live");
        QVERIFY(!ReplaceDatabaseFile(m_ctx));
        QCOMPARE(readFile(m_ctx.databasePath), QByteArray("live"));
        QVERIFY(!QFile::exists(m_ctx.oldDbFile));
        QCOMPARE(m_log.size(), 1);
        QVERIFY(m_log.first().contains(m_ctx.newDbFile));
    }

    void abortTouchesNothing() {
        writeFile(m_ctx.databasePath, "live");
        writeFile(m_ctx.newDbFile, "new");
        m_ctx.abort = true;
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QVERIFY(DeleteFileLogged(m_ctx, m_ctx.databasePath));
        QCOMPARE(readFile(m_ctx.databasePath), QByteArray("live"));
        QCOMPARE(readFile(m_ctx.newDbFile), QByteArray("new"));
        QVERIFY(m_log.isEmpty());
    }

    void renameFailureIsLogged() {
        writeFile(path("src.gdb"), "x");
        const QString target = path("missing-folder/dst.gdb");
        QVERIFY(!RenameFileLogged(m_ctx, path("src.gdb"), target));
        QCOMPARE(m_log, QStringList{"Datei kann nicht von <" + path("src.gdb") + "> in <" + target +
                                    "> umbenannt werden !!!"});
        QCOMPARE(readFile(path("src.gdb")), QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestFileSteps)
#include "test_filesteps.moc"
