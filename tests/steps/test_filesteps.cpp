/*
 * Tests the steps that delete, rename and swap in a restored database file, checking each result
 * on disk and the exact run-log lines. A rename(2) interposer can fail one chosen source path with
 * EIO, and an inotify watch records names that leave a folder, so a test can prove the live
 * database name never vanishes during the swap. Each test starts from an emptied temporary folder
 * and a fresh RunContext whose log callback collects lines and fails on status-only text.
 * Databases come from the embedded engine and are told apart by a marker value in one row.
 */
#include "harness/fbtestenv.h"
#include "harness/nolinkfs.h"
#include "harness/peers.h"

#include "platform/firebird/dsql.h"
#include "platform/firebird/ibservices.h"
#include "steps/filesteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <cerrno>
#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ds;

namespace {

// A fault injected for a test: rename(2) of this path fails with EIO, as on a failing disk or
// a share that drops the connection.
QByteArray g_failRenameOf;

} // namespace

// Every rename of the process passes here (the test program's own definition comes before the
// C library's).
extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*);
    // RTLD_NEXT skips this definition and finds the next one in search order, the C library's; the
    // static keeps that lookup to the first call.
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    // An empty g_failRenameOf injects nothing; otherwise only a rename whose source equals it byte
    // for byte fails, whatever the target.
    if (!g_failRenameOf.isEmpty() && g_failRenameOf == from) {
        // errno is set as rename(2) itself reports failures, so the step under test logs the disk
        // I/O error as its reason.
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

namespace {

// Records which names leave a folder (renamed away or deleted) while it watches.
class FolderWatch {
public:
    // Non-blocking, so gone() stops when the queue is empty instead of waiting. If init fails,
    // m_fd is negative and m_ok stays false.
    explicit FolderWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // A failed add_watch also leaves ok() false; the test checks ok() before it trusts an
        // empty result from gone().
        if (m_fd >= 0)
            m_ok = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                       IN_MOVED_FROM | IN_DELETE) >= 0;
    }
    ~FolderWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted because two copies would close the same descriptor twice.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const { return m_ok; }
    // Drains every queued event until read returns 0 or -1 (EAGAIN once the non-blocking queue is
    // empty). Names both moved away and deleted are collected, duplicates included; nameless
    // events are skipped.
    QStringList gone() {
        QStringList names;
        // alignas keeps the cast at offset 0 aligned for inotify_event; 64 KiB holds many events
        // per read.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return names;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                // Each record is the fixed header plus len bytes of padded name; with a 16-byte
                // header and len 16 the next event starts 32 bytes on.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

private:
    int m_fd;
    // True only once the watch is in place.
    bool m_ok = false;
};

// A failed open marks the test failed but only returns from this helper; the caller carries on.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file reads as "<missing>", which an empty file (empty array) never
    // does.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A small database made by the embedded engine; marker tells the files apart.
void makeDatabase(const QString& path, int marker) {
    // Every database starts identical; only the marker written into row 1 distinguishes them.
    fbtest::createSampleDatabase(ds::fb::Local, path);
    fbtest::execute(ds::fb::Local, path,
                    QStringLiteral("update KUNDEN set KLEIN = %1 where ID = 1").arg(marker));
}

// Reads through the engine, so the file must open as a database.
int markerOf(const QString& path) {
    return fbtest::scalar(ds::fb::Local, path, "select KLEIN from KUNDEN where ID = 1").toInt();
}

ino_t inodeOf(const QString& path) {
    struct stat info {};
    // 0 stands for a failed stat.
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
    // Runs before each test function and each data row; the one temporary folder is shared, so it
    // is emptied and recreated.
    void init() {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_log.clear();
        m_ctx = RunContext{};
        // These steps must send everything to the run log: a status-only line (toLog false) fails
        // the test.
        m_ctx.onLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_log << text;
        };
        // Live name, previous generation (_ALT) and restored file (_NEU) all sit in one folder.
        m_ctx.databasePath = path("Kasse.gdb");
        m_ctx.oldDbFile = path("Kasse_ALT.GDB");
        m_ctx.newDbFile = path("Kasse_NEU.GDB");
    }

    // A missing file counts as deleted with no log line; a directory of that name stays and still
    // reports success; a real file is deleted with one line.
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
        // Taken before the swap, so the later comparison proves _ALT is the former live file
        // itself.
        const ino_t liveInode = inodeOf(m_ctx.databasePath);
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QCOMPARE(markerOf(m_ctx.databasePath), 2);
        QCOMPARE(markerOf(m_ctx.oldDbFile), 1);
        // The old live file itself is the previous generation (never copied, never missing).
        QCOMPARE(inodeOf(m_ctx.oldDbFile), liveInode);
        QVERIFY(!QFile::exists(m_ctx.newDbFile));
        // The trailing space after "umbenannt" is part of the expected text.
        QCOMPARE(
            m_log,
            (QStringList{
                "Datei <" + m_ctx.oldDbFile + "> gelöscht",
                "Datei von <" + m_ctx.databasePath + "> in <" + m_ctx.oldDbFile + "> umbenannt ",
                "--> Tatsächlich: <" + m_ctx.oldDbFile +
                    "> ist ein zweiter Name (harter Link) der Datei <" + m_ctx.databasePath +
                    ">; <" + m_ctx.databasePath +
                    "> bleibt, bis die neue Datei an ihre Stelle tritt",
                "Datei von <" + m_ctx.newDbFile + "> in <" + m_ctx.databasePath + "> umbenannt ",
            }));
    }

    // The live name never leaves the folder: it holds the old database until one rename puts
    // the new one in its place, with hard links and on a file system without them (FAT,
    // exFAT), where the previous generation is a verified copy. When that last rename fails,
    // the old database is still live.
    void replaceNeverMovesTheLiveName_data() {
        // Four rows cross hard links against none with a final rename that succeeds or fails.
        QTest::addColumn<bool>("hardLinks");
        QTest::addColumn<bool>("renameFails");
        QTest::newRow("hard links") << true << false;
        QTest::newRow("hard links, rename of new file fails") << true << true;
        QTest::newRow("no hard links") << false << false;
        QTest::newRow("no hard links, rename of new file fails") << false << true;
    }
    void replaceNeverMovesTheLiveName() {
        QFETCH(bool, hardLinks);
        QFETCH(bool, renameFails);
        // Optional, so the no-hard-link mount exists only for those rows; declared before the
        // watch, it is destroyed after it.
        std::optional<nolinkfs::NoHardLinkFileSystem> disk;
        if (!hardLinks) {
            disk.emplace(path("fat"), m_dir.path() + "/fat.img");
            if (!disk->mounted())
                DS_SKIP_OR_FAIL(qPrintable("no file system without hard links: " + disk->why()));
            qInfo("file system without hard links: %s", qPrintable(disk->kind()));
            // All three paths move into the mount so every rename stays on that file system.
            m_ctx.databasePath = path("fat/Kasse.gdb");
            m_ctx.oldDbFile = path("fat/Kasse_ALT.GDB");
            m_ctx.newDbFile = path("fat/Kasse_NEU.GDB");
        }
        makeDatabase(m_ctx.databasePath, 1);
        makeDatabase(m_ctx.newDbFile, 2);
        writeFile(m_ctx.oldDbFile, "older");
        const ino_t liveInode = inodeOf(m_ctx.databasePath);
        // Started after setup, so only what happens during the swap is recorded.
        FolderWatch watch(QFileInfo(m_ctx.databasePath).path());
        QVERIFY(watch.ok());
        // Only the rename of the new file fails; the fault is cleared before any QCOMPARE, so an
        // early return cannot leave it set for later renames.
        if (renameFails)
            g_failRenameOf = QFile::encodeName(m_ctx.newDbFile);
        const bool ok = ReplaceDatabaseFile(m_ctx);
        g_failRenameOf.clear();
        QCOMPARE(ok, !renameFails);
        // Kasse.gdb in the list means it was moved away or deleted for some moment.
        QVERIFY2(!watch.gone().contains("Kasse.gdb"), "the live name was missing for a moment");

        const QString live = m_ctx.databasePath;
        const QString old = m_ctx.oldDbFile;
        QStringList expected{
            "Datei <" + old + "> gelöscht", "Datei von <" + live + "> in <" + old + "> umbenannt ",
            hardLinks
                ? "--> Tatsächlich: <" + old +
                      "> ist ein zweiter Name (harter Link) der "
                      "Datei <" +
                      live + ">; <" + live + "> bleibt, bis die neue Datei an ihre Stelle tritt"
                : "--> Tatsächlich: Datei <" + live + "> nach <" + old +
                      "> kopiert und verglichen (das Dateisystem kennt keine harten "
                      "Links); <" +
                      live + "> bleibt, bis die neue Datei an ihre Stelle tritt"};
        // A failing last rename replaces the success line with the failure line and its reason.
        if (renameFails)
            expected << "Datei kann nicht von <" + m_ctx.newDbFile + "> in <" + live +
                            "> umbenannt werden !!!"
                     << "--> Grund: Ein-/Ausgabefehler des Datenträgers";
        else
            expected << "Datei von <" + m_ctx.newDbFile + "> in <" + live + "> umbenannt ";
        QCOMPARE(m_log, expected);
        // With the fault, the live file still holds marker 1 and _NEU stays with marker 2.
        QCOMPARE(markerOf(live), renameFails ? 1 : 2);
        QCOMPARE(markerOf(old), 1);
        if (renameFails)
            QCOMPARE(markerOf(m_ctx.newDbFile), 2);
        else
            QVERIFY(!QFile::exists(m_ctx.newDbFile));
        if (hardLinks)
            QCOMPARE(inodeOf(old), liveInode);
        // Nothing else is left behind (no temporary copy).
        QCOMPARE(QDir(QFileInfo(live).path()).entryList(QDir::Files).size(), renameFails ? 3 : 2);
    }

    void replaceWithoutLiveFile() {
        makeDatabase(m_ctx.newDbFile, 2);
        // With no live file there is nothing to move to _ALT, so only the one rename is logged.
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
        // The "older" _ALT must survive, so the check of _NEU runs before that file is deleted.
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
                // Half the size plus 100 bytes cuts the file in the middle of its pages.
                QVERIFY(file.resize(file.size() / 2 + 100));
            } else if (kind == "shutdown") {
                // A restore keeps its database shut down until its last step.
                ds::fb::IBConfig config;
                config.setProtocol(ds::fb::Local);
                config.setCredentials(fbtest::credentialsFor(ds::fb::Local));
                config.setDatabaseName(m_ctx.newDbFile);
                config.setActive(true);
                config.shutdownDatabase(0);
                // The service output is read to its end before deactivating.
                while (!config.eof())
                    config.getNextLine();
                config.setActive(false);
            } else {
                // The header page stays, every page after it is zeros.
                QVERIFY(file.open(QIODevice::ReadWrite));
                const qint64 size = file.size();
                // Everything after the first 8192 bytes becomes zeros; a 1 MiB file gets 1,040,384
                // zero bytes.
                file.seek(8192);
                file.write(QByteArray(int(size - 8192), '\0'));
            }
        }
        // Captured before the call, so the comparisons show that not a byte changed.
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
        // The attachment holds the file open throughout ReplaceDatabaseFile and is detached only
        // after the log is checked.
        client.attach(holdLive ? m_ctx.databasePath : m_ctx.newDbFile,
                      fbtest::credentialsFor(ds::fb::Local), options);
        QVERIFY(!ReplaceDatabaseFile(m_ctx));
        const QString held = holdLive ? m_ctx.databasePath : m_ctx.newDbFile;
        // Holding the live file makes the move to _ALT fail; holding the new file makes the final
        // rename fail.
        const QString expected = holdLive
                                     ? "Datei kann nicht von <" + m_ctx.databasePath + "> in <" +
                                           m_ctx.oldDbFile + "> umbenannt werden !!!"
                                     : "Datei kann nicht von <" + m_ctx.newDbFile + "> in <" +
                                           m_ctx.databasePath + "> umbenannt werden !!!";
        // The Part's text, then why.
        QCOMPARE(m_log,
                 (QStringList{expected, "--> Grund: <" + held +
                                            "> ist noch von einem Datenbankserver (oder einem "
                                            "Programm mit eigener Datenbank-Engine) geöffnet; "
                                            "Datenbank zuerst herunterfahren und alle Verbindungen "
                                            "trennen"}));
        client.detach();
        // In both rows no _ALT file exists afterwards and both databases keep their markers.
        QVERIFY(!QFile::exists(m_ctx.oldDbFile));
        QCOMPARE(markerOf(m_ctx.databasePath), 1);
        QCOMPARE(markerOf(m_ctx.newDbFile), 2);
    }

    void replaceWithoutNewFileTouchesNothing() {
        writeFile(m_ctx.databasePath, "live");
        // Without _NEU nothing moves: the live file stays, no _ALT appears, and the one log line
        // names the missing file.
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
        // With abort set both steps return true yet touch nothing and log nothing.
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QVERIFY(DeleteFileLogged(m_ctx, m_ctx.databasePath));
        QCOMPARE(readFile(m_ctx.databasePath), QByteArray("live"));
        QCOMPARE(readFile(m_ctx.newDbFile), QByteArray("new"));
        QVERIFY(m_log.isEmpty());
    }

    void renameFailureIsLogged() {
        writeFile(path("src.gdb"), "x");
        const QString target = path("missing-folder/dst.gdb");
        // A target in a folder that does not exist makes the rename fail; the one failure line is
        // logged and the source keeps its content.
        QVERIFY(!RenameFileLogged(m_ctx, path("src.gdb"), target));
        QCOMPARE(m_log, QStringList{"Datei kann nicht von <" + path("src.gdb") + "> in <" + target +
                                    "> umbenannt werden !!!"});
        QCOMPARE(readFile(path("src.gdb")), QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestFileSteps)
#include "test_filesteps.moc"
