#include "steps/filesteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
        m_ctx.FOnLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_log << text;
        };
        m_ctx.FDatabasePath = path("Kasse.gdb");
        m_ctx.FOldDbFile = path("Kasse_ALT.GDB");
        m_ctx.FNewDbFile = path("Kasse_NEU.GDB");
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
        writeFile(m_ctx.FDatabasePath, "live");
        writeFile(m_ctx.FNewDbFile, "new");
        writeFile(m_ctx.FOldDbFile, "older");
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QCOMPARE(readFile(m_ctx.FDatabasePath), QByteArray("new"));
        QCOMPARE(readFile(m_ctx.FOldDbFile), QByteArray("live"));
        QVERIFY(!QFile::exists(m_ctx.FNewDbFile));
        QCOMPARE(
            m_log,
            (QStringList{
                "Datei <" + m_ctx.FOldDbFile + "> gelöscht",
                "Datei von <" + m_ctx.FDatabasePath + "> in <" + m_ctx.FOldDbFile + "> umbenannt ",
                "Datei von <" + m_ctx.FNewDbFile + "> in <" + m_ctx.FDatabasePath + "> umbenannt ",
            }));
    }

    void replaceWithoutLiveFile() {
        writeFile(m_ctx.FNewDbFile, "new");
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QCOMPARE(readFile(m_ctx.FDatabasePath), QByteArray("new"));
        QCOMPARE(m_log.size(), 1);
    }

    void replaceWithoutNewFileTouchesNothing() {
        writeFile(m_ctx.FDatabasePath, "live");
        QVERIFY(!ReplaceDatabaseFile(m_ctx));
        QCOMPARE(readFile(m_ctx.FDatabasePath), QByteArray("live"));
        QVERIFY(!QFile::exists(m_ctx.FOldDbFile));
        QCOMPARE(m_log.size(), 1);
        QVERIFY(m_log.first().contains(m_ctx.FNewDbFile));
    }

    void abortTouchesNothing() {
        writeFile(m_ctx.FDatabasePath, "live");
        writeFile(m_ctx.FNewDbFile, "new");
        m_ctx.FAbort = true;
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QVERIFY(DeleteFileLogged(m_ctx, m_ctx.FDatabasePath));
        QCOMPARE(readFile(m_ctx.FDatabasePath), QByteArray("live"));
        QCOMPARE(readFile(m_ctx.FNewDbFile), QByteArray("new"));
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
