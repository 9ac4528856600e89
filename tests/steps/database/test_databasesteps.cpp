// Steps 1 to 4 against the private server (TCP) and the embedded engine (LOCAL).

#include "harness/fbtestenv.h"
#include "harness/fulldisk.h"
#include "harness/peers.h"

#include "base/helpers.h"
#include "platform/firebird/databasefile.h"
#include "platform/firebird/dsql.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/ibservices.h"
#include "steps/database/databasesteps.h"
#include "steps/filesteps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Skips the test (row) when it needs the private server and there is none.
#define REQUIRE_PROTOCOL(protocol)                                                                 \
    if ((protocol) == 0 && !fbtest::serverAvailable())                                             \
    DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server")

using namespace ds;

namespace {

// Points this process's standard output at a file and its standard input at a pipe that holds
// one empty line and then ends, for the time of one step: what an engine running in-process
// prints or reads shows (and an engine that reads it never waits).
class StdioProbe {
public:
    // Flushes stdout, saves the real stdout and stdin, then replaces stdout with an unnamed
    // temporary file and stdin with a pipe; finish() undoes this and collects the results, and the
    // destructor calls finish() in case a check returns early.
    StdioProbe() {
        // Flushing first keeps text that stdio had buffered before the probe out of the capture;
        // otherwise it could be written later into the capture file and be taken for the engine's
        // output.
        std::fflush(stdout);
        // Duplicates of the real descriptors are kept because dup2 below closes the originals'
        // slots; finish() puts these duplicates back.
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedIn = ::dup(STDIN_FILENO);
        // Only the descriptor of the temporary file is needed: its duplicate keeps the unnamed
        // file open after fclose, and the capture is then read through raw reads, not through
        // stdio buffers.
        std::FILE* capture = std::tmpfile();
        m_capture = ::dup(fileno(capture));
        std::fclose(capture);
        ::dup2(m_capture, STDOUT_FILENO);
        // The pipe gets one newline and both ends are closed once stdin refers to the read end, so
        // a reader of stdin gets one empty line and then end of file instead of blocking.
        int fds[2];
        if (::pipe(fds) == 0) {
            (void)!::write(fds[1], "\n", 1);
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            // A second descriptor on the pipe's read end outlives the restore of stdin; finish()
            // reads it to learn whether the newline was still there.
            m_inputReader = ::dup(STDIN_FILENO);
        }
    }
    // A probe left without finish(), for example when a QVERIFY returns between construction and
    // finish, still puts stdout and stdin back.
    ~StdioProbe() { finish(); }
    // Restores the streams; returns what was printed meanwhile.
    QByteArray finish() {
        // m_savedOut is -1 after the first finish(), so a second call, or the destructor after
        // finish(), only returns the text already collected.
        if (m_savedOut < 0)
            return m_printed;
        // Whatever stdio still buffers is pushed into the capture before stdout is switched back,
        // so it counts as printed during the probe.
        std::fflush(stdout);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedIn, STDIN_FILENO);
        ::close(m_savedOut);
        ::close(m_savedIn);
        // Marks the probe finished; the test at the top of finish() relies on it.
        m_savedOut = m_savedIn = -1;
        ::lseek(m_capture, 0, SEEK_SET);
        // The capture is read from its start in 4096-byte chunks until read returns 0 or an error.
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_capture, buffer, sizeof buffer)) > 0)
            m_printed.append(buffer, int(n));
        ::close(m_capture);
        ::fcntl(m_inputReader, F_SETFL, O_NONBLOCK);
        char c;
        // The read end is non-blocking, so this read returns at once: a byte read means the
        // newline was never consumed; if something read stdin, only end of file is left (the write
        // end is closed) and the result is false.
        m_inputLeft = ::read(m_inputReader, &c, 1) == 1;
        ::close(m_inputReader);
        return m_printed;
    }
    // True only if the newline written in the constructor was still unread when finish() ran.
    bool inputUntouched() const { return m_inputLeft; }

private:
    // -1 both before capture and after finish(); finish() uses it to tell the two states apart
    // from an active probe.
    int m_savedOut = -1;
    int m_savedIn = -1;
    // Descriptor of the unnamed file that serves as stdout while the probe is active.
    int m_capture = -1;
    // Read end of the stdin pipe kept for the check in finish().
    int m_inputReader = -1;
    // Result of that check, set once in finish().
    bool m_inputLeft = false;
    // Kept so that repeated finish() calls return the same bytes.
    QByteArray m_printed;
};

// A service whose output carries one error line in the middle and then goes on to its normal
// end, as a server that reports a problem without failing the service does.
template <class Service> class ErrorLineService : public Service {
public:
    // The real line is read first, so the wrapped service keeps consuming its output; only the
    // third line read is replaced by an error line, and every other line passes through unchanged.
    QString getNextLine() override {
        const QString line = Service::getNextLine();
        if (++m_read == 3)
            return QStringLiteral("gbak: error: Fehlerzeile des Servers");
        return line;
    }

private:
    // Counts getNextLine calls; the pre-increment makes the third call the one that returns the
    // error text, once per object.
    int m_read = 0;
};

// A restore that loses a row of the sample table on its way (as a restore of a cut backup
// did): the service ends normally, the database lacks the row.
class RowLosingRestore : public fb::IBRestore {
public:
    // When the wrapped service first reports end of output, the row with ID 2 is deleted from the
    // database named in m_database; the restore itself still ends normally.
    QString getNextLine() override {
        const QString line = fb::IBRestore::getNextLine();
        // m_done limits the deletion to the first line read after end of output, so further calls
        // after eof do not run the statement again.
        if (eof() && !m_done) {
            m_done = true;
            fbtest::execute(m_protocol, m_database, "delete from KUNDEN where ID = 2");
        }
        return line;
    }
    // Set by the test before the restore; restoreCheck points m_database at the new file the
    // restore writes.
    int m_protocol = 0;
    QString m_database;

private:
    // Guards the one-time deletion in getNextLine.
    bool m_done = false;
};

// One call of the context's onLog sink: toLog separates the lines meant for the log (logged())
// from the lines only shown (shown()).
struct LogLine {
    bool toLog;
    QString text;
};

} // namespace

// Runs the database steps against both engines and checks what they log, which files they leave
// and whether the services end inactive; setUpRun builds each test's context and init resets the
// context and the log sink.
class TestDatabaseSteps : public QObject {
    Q_OBJECT

    QTemporaryDir m_localDir;
    // Empty when no private server is available; initTestCase checks that pairing.
    QString m_serverDir;
    // Incremented by every freshBase call, across protocols, so no two tests share database or
    // backup files.
    int m_counter = 0;
    // Every onLog call in order; logged() and shown() split it by its flag.
    QList<LogLine> m_log;
    // The context every step gets; init() clears it before each test, so flags such as abort or
    // lastFileName never carry over.
    RunContext m_ctx;
    // These three services are reused by all tests; setUpRun sets their credentials for the
    // protocol, and verifyInactive checks them after each step.
    fb::IBBackup m_backup;
    fb::IBRestore m_restore;
    fb::IBConfig m_config;

    // Example: the third call in the local folder returns "<temp dir>/Firma3"; setUpRun and some
    // tests append suffixes to it.
    QString freshBase(int protocol) {
        const QString base = protocol == fb::Local ? m_localDir.path() : m_serverDir;
        return QStringLiteral("%1/Firma%2").arg(base).arg(++m_counter);
    }

    // A run context as the runner fills it, on a fresh sample database.
    void setUpRun(int protocol, bool createDatabase = true) {
        // For base ".../Firma2" the context gets Firma2.gdb, Firma2.GBK, Firma2_NEU.GDB and
        // Firma2_ALT.GDB, named directly here rather than through DeriveFiles.
        const QString base = freshBase(protocol);
        m_ctx.protocol = protocol;
        m_ctx.serverName = protocol == fb::Local ? QString() : fbtest::serverName();
        m_ctx.databasePath = base + QStringLiteral(".gdb");
        m_ctx.backupFile = base + QStringLiteral(".GBK");
        m_ctx.newDbFile = base + QStringLiteral("_NEU.GDB");
        m_ctx.oldDbFile = base + QStringLiteral("_ALT.GDB");
        // All three services get the protocol's credentials on every call, so a test that sets a
        // wrong password leaves no wrong one for the next test.
        const fb::Credentials credentials = fbtest::credentialsFor(protocol);
        m_backup.setCredentials(credentials);
        m_restore.setCredentials(credentials);
        m_config.setCredentials(credentials);
        // With createDatabase false the database path stays free, for tests that need it missing
        // or that build their own database.
        if (createDatabase)
            fbtest::createSampleDatabase(protocol, m_ctx.databasePath);
    }

    // The toLog lines in call order, as the run's log would hold them.
    QStringList logged() const {
        QStringList lines;
        for (const LogLine& line : m_log)
            if (line.toLog)
                lines << line.text;
        return lines;
    }

    // The lines with toLog false in call order: what a step shows of the service output.
    QStringList shown() const {
        QStringList lines;
        for (const LogLine& line : m_log)
            if (!line.toLog)
                lines << line.text;
        return lines;
    }

    // Only the member services are checked here; tests that create their own service check it
    // themselves.
    void verifyInactive() {
        QVERIFY(!m_backup.active());
        QVERIFY(!m_restore.active());
        QVERIFY(!m_config.active());
    }

    // The line a failed restore writes before it deletes the cut database at the new file's name;
    // compared in stripRestoreCleanup and in the full-disk test.
    QString removalText() const {
        return "--> Unvollständige Datenbankdatei <" + m_ctx.newDbFile +
               "> des gescheiterten Restores wird gelöscht";
    }

    // Takes the lines of a failed restore's cleanup off the end of lines: a cut database that
    // the restore left is removed (and the log says so) or, while the server still holds it,
    // marked as unusable; else what stands under the new file's name is a whole database.
    void stripRestoreCleanup(QStringList& lines) {
        // Text a failed restore writes when the server still holds the cut database open and it
        // cannot be deleted.
        const QString stillHeld = "--> Datenbankdatei <" + m_ctx.newDbFile +
                                  "> des gescheiterten Restores ist unvollständig und noch vom "
                                  "Datenbankserver geöffnet: nicht verwenden";
        // Deleted case: the removal line is second to last and the deletion line last; the file
        // must be gone, and both lines are cut off so the caller sees only the step's own lines.
        if (lines.size() >= 2 && lines.at(lines.size() - 2) == removalText()) {
            QCOMPARE(lines.last(), "Datei <" + m_ctx.newDbFile + "> gelöscht");
            QVERIFY(!QFileInfo::exists(m_ctx.newDbFile));
            lines.resize(lines.size() - 2);
        } else if (!lines.isEmpty() && lines.last() == stillHeld) {
            // Held case: only the warning line is removed; the file may still exist.
            lines.removeLast();
        } else {
            // No cleanup lines: anything still standing at the new file's name must pass the
            // header check; the joined lines become the failure message.
            QVERIFY2(!QFileInfo::exists(m_ctx.newDbFile) || isWholeDatabase(m_ctx.newDbFile),
                     qPrintable(lines.join('|')));
        }
    }

    // True when checkDatabaseHeader throws no fb::Error; any other exception is not caught here.
    static bool isWholeDatabase(const QString& path) {
        try {
            fb::checkDatabaseHeader(path);
            return true;
        } catch (const fb::Error&) {
            return false;
        }
    }

    // One row per protocol; the TCP row is skipped or failed by REQUIRE_PROTOCOL when no private
    // server is running.
    static void addProtocols() {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << int(fb::Tcp);
        QTest::newRow("LOCAL") << int(fb::Local);
    }

private slots:
    // Runs once before all tests; cleanupTestCase removes the server folder made here.
    void initTestCase() {
        QVERIFY(m_localDir.isValid());
        m_serverDir = fbtest::makeServerFolder(QStringLiteral("steps-"));
        // makeServerFolder must return an empty path exactly when no server is available;
        // cleanupTestCase and freshBase rely on that pairing.
        QVERIFY(m_serverDir.isEmpty() == !fbtest::serverAvailable());
    }

    void cleanupTestCase() {
        if (!m_serverDir.isEmpty())
            QDir(m_serverDir).removeRecursively();
    }

    // Runs before each test function and each data row.
    void init() {
        m_log.clear();
        // A fresh context drops the previous test's paths, abort flag and lastFileName.
        m_ctx = RunContext{};
        // The default sink records every call with its flag; some tests replace it to act on a
        // given line.
        m_ctx.onLog = [this](bool toLog, const QString& text) { m_log << LogLine{toLog, text}; };
    }

    // The marker counts only as its own token, "ERROR:" at the line's start or after the tool's
    // name, in any letter case; glued to a word or without the colon it does not, and the empty
    // line that ends the output is no error.
    void errorMarker_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("error");
        QTest::newRow("after the tool's name") << "gbak: ERROR:cannot open" << true;
        QTest::newRow("at the start of the line") << "ERROR: cannot open" << true;
        QTest::newRow("small letters") << "gbak: error: cannot open" << true;
        QTest::newRow("glued to a word") << "gbak:XERROR: nothing" << false;
        QTest::newRow("without colon") << "gbak: ERRORS 0" << false;
        QTest::newRow("end of output") << "" << false;
    }
    void errorMarker() {
        // The test runs on the text as shown: prefix plus the upper-cased line.
        QFETCH(QString, line);
        QFETCH(bool, error);
        // Both prefixes are checked because backup and restore show their lines under different
        // prefixes, and the marker must be found after either.
        QCOMPARE(IsServerErrorText("BackUP " + line.toUpper()), error);
        QCOMPARE(IsServerErrorText("Restore " + line.toUpper()), error);
    }

    void backupThenRestore_data() { addProtocols(); }
    // Full backup and restore on one protocol, with exact log lines and the content compared row
    // by row.
    void backupThenRestore() {
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        setUpRun(protocol);
        // Rows are taken before the backup, so the restored database is compared with what the
        // live one held.
        const QList<QVariantList> rows = fbtest::sampleRows(protocol, m_ctx.databasePath);

        QVERIFY(BackupDatabase(m_ctx, m_backup));
        // Only the start and success lines are logged; the service's output goes to shown().
        QCOMPARE(logged(), (QStringList{"Start BackUp", "Backup erfolgreich"}));
        // After a backup lastFileName holds the file name part of the backup file.
        QCOMPARE(m_ctx.lastFileName, FileNamePart(m_ctx.backupFile));
        const QStringList backupLines = shown();
        QVERIFY(backupLines.size() > 5);
        // The last shown line is the bare prefix, the empty line that ends the service output, as
        // in errorMarker's last row.
        QCOMPARE(backupLines.last(), QStringLiteral("BackUP "));
        for (const QString& line : backupLines) {
            QVERIFY2(line.startsWith("BackUP "), qPrintable(line));
            // Everything after the seven-character "BackUP " prefix is shown upper-cased.
            QCOMPARE(line.mid(7), line.mid(7).toUpper());
        }
        QVERIFY(QFileInfo::exists(m_ctx.backupFile));
        verifyInactive();

        m_log.clear();
        // The same context restores into newDbFile from the backup just written.
        QVERIFY(RestoreDatabase(m_ctx, m_restore));
        // The check line comes before the deletion line: the backup file is deleted only after the
        // restored database was found to hold what was backed up.
        QCOMPARE(logged(), (QStringList{"Start Restore", "Restore erfolgreich",
                                        "Prüfung <" + m_ctx.newDbFile +
                                            ">: 1 Tabellen, 3 Zeilen wie gesichert",
                                        "Datei <" + m_ctx.backupFile + "> gelöscht"}));
        // As with the backup, the shown output ends with the bare prefix.
        QCOMPARE(shown().last(), QStringLiteral("Restore "));
        QCOMPARE(m_ctx.lastFileName, FileNamePart(m_ctx.newDbFile));
        // A restore that passed its check removes the backup file.
        QVERIFY(!QFileInfo::exists(m_ctx.backupFile));
        // The new database holds exactly the rows the original held before the backup.
        QCOMPARE(fbtest::sampleRows(protocol, m_ctx.newDbFile), rows);
        verifyInactive();
    }

    // The embedded engine writes the backup file in this process: under the usual umask 022 it
    // is still readable by its owner only, a new one as well as one that a run before left
    // readable by everyone; a backup that fails leaves no empty file behind.
    void localBackupIsOwnerOnly() {
        REQUIRE_PROTOCOL(fb::Local);
        // The umask is set for this test only and the guard puts the old one back, so the expected
        // mode does not depend on how the test was started.
        const mode_t mask = ::umask(022);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        // Returns the permission bits of the path, or -1 when lstat fails, for example when the
        // file does not exist.
        auto modeOf = [](const QString& path) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777)
                                                                          : -1;
        };
        setUpRun(fb::Local);
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        QCOMPARE(modeOf(m_ctx.backupFile), 0600);
        // Making the existing backup readable by everyone checks that the next backup narrows an
        // existing file too, not only a new one.
        QVERIFY(::chmod(QFile::encodeName(m_ctx.backupFile).constData(), 0644) == 0);
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        QCOMPARE(modeOf(m_ctx.backupFile), 0600);
        m_log.clear();
        // The restore shows that the file written over twice is a complete, usable backup.
        QVERIFY(RestoreDatabase(m_ctx, m_restore)); // the file is a whole backup

        // A fresh base with no database makes the backup fail, so the check below covers the
        // failed case.
        setUpRun(fb::Local, false); // no database to back up
        QVERIFY(!BackupDatabase(m_ctx, m_backup));
        // A failed backup leaves no file at the backup path, not even an empty one.
        QVERIFY(!QFileInfo::exists(m_ctx.backupFile));
    }

    void offlineThenOnline_data() { addProtocols(); }
    // Offline, then online, then online again on an online database, each with its exact log lines
    // and the shutdown mode read back.
    void offlineThenOnline() {
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        setUpRun(protocol);
        // For LOCAL the server name is empty, so the expected text is ":<path>".
        const QString where = m_ctx.serverName + ":" + m_ctx.databasePath;
        const QString mode = QStringLiteral("select MON$SHUTDOWN_MODE from MON$DATABASE");

        // The wait lets the event loop run: a timer posted before the step fires inside it.
        bool timerFired = false;
        // The zero-delay timer is queued before the step; timerFired can only be true if the step
        // ran the event loop while waiting.
        QTimer::singleShot(0, this, [&] { timerFired = true; });
        QVERIFY(ServerStopStart(m_ctx, m_config, false));
        QVERIFY(timerFired);
        QCOMPARE(logged(), QStringList{"Herunterfahren \"" + where + "\""});
        // The offline step leaves the database with shutdown mode 1 as read back here.
        QCOMPARE(fbtest::scalar(protocol, m_ctx.databasePath, mode).toInt(), 1);
        verifyInactive();

        m_log.clear();
        QVERIFY(ServerStopStart(m_ctx, m_config, true));
        QCOMPARE(logged(), QStringList{"Hochfahren \"" + where + "\""});
        // The online step brings the mode back to 0.
        QCOMPARE(fbtest::scalar(protocol, m_ctx.databasePath, mode).toInt(), 0);

        // Online again: the server refuses, and the step says so.
        m_log.clear();
        // A second online on an already online database fails: the log holds the announcement and
        // the error line.
        QVERIFY(!ServerStopStart(m_ctx, m_config, true));
        const QStringList lines = logged();
        QCOMPARE(lines.size(), 2);
        // Stop and start errors have a space before the newline, unlike backup and restore errors
        // (see the formats in failures()).
        QVERIFY2(lines.at(1).startsWith("-->Fehler beim Hochfahren \"" + where +
                                        "\"! \nSystemfehler: \""),
                 qPrintable(lines.at(1)));
        QVERIFY2(lines.at(1).contains("Target shutdown mode is invalid"), qPrintable(lines.at(1)));
        QVERIFY(lines.at(1).endsWith('"'));
        verifyInactive();
    }

    // Each row names the protocol, the step, the kind of failure to provoke and the engine text
    // the error line must contain.
    void failures_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TCP backup, missing database") << int(fb::Tcp) << "backup"
                                                      << "missing"
                                                      << "No such file or directory";
        QTest::newRow("TCP backup, wrong password")
            << int(fb::Tcp) << "backup"
            << "password"
            << "Your user name and password are not defined";
        QTest::newRow("TCP backup, closed port") << int(fb::Tcp) << "backup"
                                                 << "port"
                                                 << "Unable to complete network request";
        QTest::newRow("TCP backup, unwritable folder") << int(fb::Tcp) << "backup"
                                                       << "folder"
                                                       << "cannot open backup file";
        QTest::newRow("TCP restore, missing backup") << int(fb::Tcp) << "restore"
                                                     << "missing"
                                                     << "cannot open backup file";
        QTest::newRow("TCP offline, missing database") << int(fb::Tcp) << "offline"
                                                       << "missing"
                                                       << "No such file or directory";
        QTest::newRow("TCP offline, closed port") << int(fb::Tcp) << "offline"
                                                  << "port"
                                                  << "Unable to complete network request";
        QTest::newRow("LOCAL backup, missing database") << int(fb::Local) << "backup"
                                                        << "missing"
                                                        << "No such file or directory";
        QTest::newRow("LOCAL backup, missing folder") << int(fb::Local) << "backup"
                                                      << "folder"
                                                      << "cannot open backup file";
        QTest::newRow("LOCAL restore, missing backup") << int(fb::Local) << "restore"
                                                       << "missing"
                                                       << "cannot open backup file";
        QTest::newRow("LOCAL online, missing database") << int(fb::Local) << "online"
                                                        << "missing"
                                                        << "No such file or directory";
    }
    // Provokes one failure per row and checks the two log lines, the German explanation where one
    // applies, lastFileName and that the services end inactive.
    void failures() {
        QFETCH(int, protocol);
        QFETCH(QString, step);
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        REQUIRE_PROTOCOL(protocol);
        // Rows of kind "missing" create no database, so backup, offline and online find no file
        // and the restore finds no backup.
        setUpRun(protocol, failure != "missing");
        if (failure == "password") {
            // The wrong password goes to the backup and the config service, the ones the
            // "password" rows run.
            m_backup.setCredentials({fbtest::serverCredentials().user, "falsch"});
            m_config.setCredentials({fbtest::serverCredentials().user, "falsch"});
        }
        if (failure == "port")
            m_ctx.serverName = QStringLiteral("127.0.0.1/%1").arg(fbtest::closedPort());
        if (failure == "folder") {
            // TCP: a folder that can be read and entered but has no write bits; LOCAL: a path
            // through a subfolder that does not exist. Either way the backup file cannot be
            // created.
            const QString folder = freshBase(protocol) + "_Sicherung";
            if (protocol == fb::Tcp) {
                QVERIFY(QDir().mkpath(folder));
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
                m_ctx.backupFile = folder + "/Firma.GBK";
            } else {
                m_ctx.backupFile = folder + "/fehlt/Firma.GBK";
            }
        }
        // "vorher" shows which steps overwrite lastFileName: backup and restore set it even when
        // they fail, stop and start leave it as it was.
        const QString lastFile = m_ctx.lastFileName = QStringLiteral("vorher");
        QString format;
        // The error names the database for backup, offline and online, and the new file for the
        // restore.
        QString file = m_ctx.databasePath;
        bool ok = true;
        if (step == "backup") {
            ok = BackupDatabase(m_ctx, m_backup);
            format =
                "Start BackUp|--> Fehler beim BackUp der Datenbank \"%1:%2\"!\nSystemfehler: \"";
            QCOMPARE(m_ctx.lastFileName, FileNamePart(m_ctx.backupFile));
        } else if (step == "restore") {
            ok = RestoreDatabase(m_ctx, m_restore);
            format =
                "Start Restore|--> Fehler beim Restore der Datenbank \"%1:%2\"!\nSystemfehler: \"";
            file = m_ctx.newDbFile;
            QCOMPARE(m_ctx.lastFileName, FileNamePart(m_ctx.newDbFile));
        } else {
            ok = ServerStopStart(m_ctx, m_config, step == "online");
            format =
                step == "online"
                    ? "Hochfahren \"%1:%2\"|-->Fehler beim Hochfahren \"%1:%2\"! \nSystemfehler: \""
                    : "Herunterfahren \"%1:%2\"|-->Fehler beim Herunterfahren \"%1:%2\"! "
                      "\nSystemfehler: \"";
            QCOMPARE(m_ctx.lastFileName, lastFile);
        }
        QVERIFY(!ok);
        // The format is filled with server name and file and split at '|': for a TCP backup the
        // first element is "Start BackUp", the second the start of the error line, up to and
        // including "Systemfehler: \"".
        const QStringList expectedStart = format.arg(m_ctx.serverName, file).split('|');
        const QStringList lines = logged();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), expectedStart.at(0));
        QVERIFY2(lines.at(1).startsWith(expectedStart.at(1)), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(1).contains(expected), qPrintable(lines.at(1)));
        QVERIFY(lines.at(1).endsWith('"'));
        // The password must not appear in the message; an empty password is contained in any text,
        // hence the exception.
        QVERIFY(!lines.at(1).contains(fbtest::serverCredentials().password) ||
                fbtest::serverCredentials().password.isEmpty());
        // The errors a user meets are told in German first, the engine's text after it.
        QString german;
        // A missing backup for the restore gets no German explanation here; the other rows without
        // a case below get none either.
        if (failure == "password")
            german = "Benutzername oder Passwort falsch: der Server kennt diese Anmeldung nicht "
                     "(ISC_USER und ISC_PASSWORD prüfen).";
        else if (failure == "port")
            german = "Der Datenbankserver ist nicht erreichbar: Servername prüfen, und ob der "
                     "Firebird-Server dort läuft und über das Netz erreichbar ist.";
        else if (failure == "missing" && step != "restore")
            german = "Die Datenbankdatei wurde nicht gefunden: Datenpfad (und Servername) im Job "
                     "prüfen.";
        // Where expected, the German text follows right after the error line's start and is
        // followed by a newline and the engine's text beginning with "Firebird".
        if (!german.isEmpty())
            QVERIFY2(lines.at(1).startsWith(expectedStart.at(1) + german + "\nFirebird"),
                     qPrintable(lines.at(1)));
        verifyInactive();
    }

    void truncatedBackupFailsTheRestore_data() { addProtocols(); }
    // Cuts a real backup in half and checks the restore fails, prints nothing, reads no input,
    // keeps the backup and leaves nothing that can go live.
    void truncatedBackupFailsTheRestore() {
        // A backup file cut in half (a full disk, a copy broken off) must fail the restore,
        // whatever engine runs it, and the engine must neither print into this process's
        // output nor read its standard input.
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        setUpRun(protocol, false);
        // 20000 rows make the backup large enough for the size check below, so half the file ends
        // inside the written data.
        fbtest::createSampleDatabase(protocol, m_ctx.databasePath, 20000);
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        QFile backupFile(m_ctx.backupFile);
        const qint64 fullSize = backupFile.size();
        QVERIFY(fullSize > 100000);
        // The backup file keeps its first half only.
        QVERIFY(backupFile.resize(fullSize / 2));

        m_log.clear();
        // Only the restore runs under the probe, so only its output and its use of stdin are
        // measured.
        StdioProbe probe;
        const bool ok = RestoreDatabase(m_ctx, m_restore);
        // finish() comes right after the step so that the checks below print to the real stdout
        // again.
        const QByteArray printed = probe.finish();
        QVERIFY2(printed.isEmpty(), printed.constData());
        QVERIFY(probe.inputUntouched());
        QVERIFY(!ok);
        QStringList lines = logged();
        stripRestoreCleanup(lines);
        // A QVERIFY inside stripRestoreCleanup returns only from that helper; this check stops the
        // test once it has failed.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lines.first(), QStringLiteral("Start Restore"));
        const QString restoreFailed = "--> Fehler beim Restore der Datenbank \"" +
                                      m_ctx.serverName + ":" + m_ctx.newDbFile +
                                      "\"!\nSystemfehler: \"";
        // The embedded engine's result is exact: start line and one error line with the engine's
        // message.
        if (protocol == fb::Local) {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines.at(1), restoreFailed + "ERROR: Backup incomplete\"");
        } else {
            // The server's copy of the tool prompts on the server's console; depending on what
            // it reads there the service breaks off or ends without an error status, and then
            // the check of the restored database fails the step.
            QVERIFY2(lines.last().startsWith(restoreFailed) ||
                         lines.last().startsWith("--> Prüfung <" + m_ctx.newDbFile + ">"),
                     qPrintable(lines.join('|')));
        }
        // The backup stays for another try.
        QCOMPARE(QFileInfo(m_ctx.backupFile).size(), fullSize / 2);
        // Besides the kept backup, no service may stay active after the failed restore.
        verifyInactive();

        // What the restore left behind never goes live.
        if (QFileInfo::exists(m_ctx.newDbFile) && protocol == fb::Local) {
            // Replacing the live database with what the failed restore left must be refused: the
            // live file stays and no old-file copy is made.
            m_log.clear();
            QVERIFY(!ReplaceDatabaseFile(m_ctx));
            QVERIFY(QFileInfo::exists(m_ctx.databasePath));
            QVERIFY(!QFileInfo::exists(m_ctx.oldDbFile));
        }
    }

    // A restore that breaks off on a full disk leaves no cut database under the new file's
    // name, where it could be taken for a good one; the backup stays for another try.
    void restoreOntoFullDiskLeavesNoCutDatabase() {
        // Runs on the embedded engine only; the backup is written in the usual temporary folder.
        setUpRun(fb::Local, false);
        fbtest::createSampleDatabase(fb::Local, m_ctx.databasePath, 20000);
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        const qint64 databaseSize = QFileInfo(m_ctx.databasePath).size();
        // A file system of half the database's size cannot hold the restored database, so the
        // restore fails partway.
        fulldisk::SmallFileSystem disk(m_localDir.filePath("platte"), databaseSize / 2);
        if (!disk.mounted())
            DS_SKIP_OR_FAIL("a small file system needs root (mount)");
        // Only the new database goes onto the small file system; the backup stays where it was
        // written.
        m_ctx.newDbFile = disk.path() + "/Firma_NEU.GDB";
        m_log.clear();
        QVERIFY(!RestoreDatabase(m_ctx, m_restore));
        const QStringList lines = logged();
        // Four lines: start, error, removal notice and deletion.
        QVERIFY2(lines.size() == 4, qPrintable(lines.join('|')));
        // The server name is empty for LOCAL, so the error names ":<new file>".
        QVERIFY2(lines.at(1).startsWith("--> Fehler beim Restore der Datenbank \":" +
                                        m_ctx.newDbFile + "\"!\nSystemfehler: \""),
                 qPrintable(lines.at(1)));
        QCOMPARE(lines.mid(2),
                 (QStringList{removalText(), "Datei <" + m_ctx.newDbFile + "> gelöscht"}));
        QVERIFY(!QFileInfo::exists(m_ctx.newDbFile));
        QVERIFY(QFileInfo::exists(m_ctx.backupFile));
        verifyInactive();
    }

    // A client attached through the server must make the replace step refuse, and the live
    // database must keep taking writes.
    void replaceRefusesADatabaseTheServerHoldsOpen() {
        // Without the offline step a client of the server may still be connected: its next
        // commit would land in the file that is no longer live.
        REQUIRE_PROTOCOL(fb::Tcp);
        setUpRun(fb::Tcp);
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        // A finished backup and restore leave a new file, so the replace would otherwise go ahead.
        QVERIFY(RestoreDatabase(m_ctx, m_restore));
        // This attachment holds the live database open on the server until detach().
        fb::Attachment client;
        client.attach(fbtest::databaseName(fb::Tcp, m_ctx.databasePath),
                      fbtest::credentialsFor(fb::Tcp));
        m_log.clear();
        QVERIFY(!ReplaceDatabaseFile(m_ctx));
        // The refusal names both paths and, as reason, the text HeldByEngineText gives for the
        // live database.
        QCOMPARE(logged(), (QStringList{"Datei kann nicht von <" + m_ctx.databasePath + "> in <" +
                                            m_ctx.oldDbFile + "> umbenannt werden !!!",
                                        "--> Grund: " + HeldByEngineText(m_ctx.databasePath)}));
        // Writing through the server after the refusal and reading the value back from the same
        // path after detach shows the live file was never moved.
        fbtest::execute(fb::Tcp, m_ctx.databasePath, "update KUNDEN set KLEIN = 7 where ID = 1");
        client.detach();
        QVERIFY(!QFileInfo::exists(m_ctx.oldDbFile));
        QVERIFY(QFileInfo::exists(m_ctx.newDbFile));
        QCOMPARE(
            fbtest::scalar(fb::Tcp, m_ctx.databasePath, "select KLEIN from KUNDEN where ID = 1")
                .toInt(),
            7);
    }

    // Each row runs one service wrapped in ErrorLineService on one protocol.
    void errorLineFailsTheStep_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("restore");
        QTest::newRow("TCP backup") << int(fb::Tcp) << false;
        QTest::newRow("TCP restore") << int(fb::Tcp) << true;
        QTest::newRow("LOCAL backup") << int(fb::Local) << false;
        QTest::newRow("LOCAL restore") << int(fb::Local) << true;
    }
    // The wrapped service injects the error line as its third line; the step must fail with that
    // line as the system error even though the service ends normally.
    void errorLineFailsTheStep() {
        QFETCH(int, protocol);
        QFETCH(bool, restore);
        REQUIRE_PROTOCOL(protocol);
        setUpRun(protocol);
        const fb::Credentials credentials = fbtest::credentialsFor(protocol);
        bool ok = true;
        QString expected;
        if (restore) {
            QVERIFY(BackupDatabase(m_ctx, m_backup));
            m_log.clear();
            // The wrapped service is local, so verifyInactive does not cover it; it is checked
            // right after the step.
            ErrorLineService<fb::IBRestore> service;
            service.setCredentials(credentials);
            ok = RestoreDatabase(m_ctx, service);
            QVERIFY(!service.active());
            // The system error is the injected line as shown: upper-cased behind the "Restore "
            // prefix.
            expected = "--> Fehler beim Restore der Datenbank \"" + m_ctx.serverName + ":" +
                       m_ctx.newDbFile +
                       "\"!\nSystemfehler: \"Restore GBAK: ERROR: FEHLERZEILE DES SERVERS\"";
            // The backup stays.
            QVERIFY(QFileInfo::exists(m_ctx.backupFile));
        } else {
            // The backup variant of the same wrapper, checked the same way.
            ErrorLineService<fb::IBBackup> service;
            service.setCredentials(credentials);
            ok = BackupDatabase(m_ctx, service);
            QVERIFY(!service.active());
            expected = "--> Fehler beim BackUp der Datenbank \"" + m_ctx.serverName + ":" +
                       m_ctx.databasePath +
                       "\"!\nSystemfehler: \"BackUP GBAK: ERROR: FEHLERZEILE DES SERVERS\"";
        }
        QVERIFY(!ok);
        QStringList lines = logged();
        // For a backup nothing exists at the new file's name, so stripRestoreCleanup removes
        // nothing and only checks that.
        stripRestoreCleanup(lines);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1), expected);
        // Three shown lines: the step stops at the third, the injected error line.
        QCOMPARE(shown().size(), 3);
    }

    // "backup" checks the restore against the counts the backup wrote, "live" against the live
    // database because the backup file counts as changed, "none" with no live database either,
    // where only readability is checked.
    void restoreCheck_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("differs");
        QTest::newRow("TCP, as backed up") << int(fb::Tcp) << "backup" << false;
        QTest::newRow("TCP, a row lost") << int(fb::Tcp) << "backup" << true;
        QTest::newRow("LOCAL, as backed up") << int(fb::Local) << "backup" << false;
        QTest::newRow("LOCAL, a row lost") << int(fb::Local) << "backup" << true;
        QTest::newRow("LOCAL, no backup in the run") << int(fb::Local) << "live" << false;
        QTest::newRow("LOCAL, no backup, live differs") << int(fb::Local) << "live" << true;
        QTest::newRow("LOCAL, no backup, no live database") << int(fb::Local) << "none" << false;
    }
    // The row's source and differs decide both the restore used and the exact check line expected.
    void restoreCheck() {
        // After a good restore the new database must hold every row the backup wrote.
        QFETCH(int, protocol);
        QFETCH(QString, source);
        QFETCH(bool, differs);
        REQUIRE_PROTOCOL(protocol);
        setUpRun(protocol);
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        // Setting the backup's modification time five seconds ahead makes the file newer than the
        // backup step left it; opening it read-write gives setFileTime an open handle.
        if (source != "backup") {
            // A backup file that came from elsewhere (changed since this program wrote it).
            QFile file(m_ctx.backupFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                     QFileDevice::FileModificationTime));
        }
        // With ID 2 deleted, the live database has 2 rows while the restore yields 3.
        if (source == "live" && differs)
            fbtest::execute(protocol, m_ctx.databasePath, "delete from KUNDEN where ID = 2");
        // Renaming the live database away leaves nothing to compare against.
        if (source == "none")
            QVERIFY(QFile::rename(m_ctx.databasePath, m_ctx.databasePath + ".weg"));
        RowLosingRestore restore;
        restore.setCredentials(fbtest::credentialsFor(protocol));
        restore.m_protocol = protocol;
        // Only the row-losing rows give the wrapper a database; the others use m_restore instead.
        restore.m_database = source == "backup" && differs ? m_ctx.newDbFile : QString();
        m_log.clear();
        const bool ok = source == "backup" && differs ? RestoreDatabase(m_ctx, restore)
                                                      : RestoreDatabase(m_ctx, m_restore);
        const QString checked = "Prüfung <" + m_ctx.newDbFile + ">";
        const QString live = "in <" + m_ctx.databasePath + ">";
        QStringList expected{"Start Restore", "Restore erfolgreich"};
        // Worked example: the row-losing restore leaves 2 rows where the backup wrote 3, hence
        // "hat 2 Zeilen, gesichert 3"; the live row reverses it, 3 restored against 2 live.
        if (source == "backup" && differs)
            expected << "--> " + checked + ": Tabelle KUNDEN hat 2 Zeilen, gesichert 3";
        else if (source == "backup")
            expected << checked + ": 1 Tabellen, 3 Zeilen wie gesichert";
        else if (source == "live" && differs)
            expected << "--> " + checked + ": Tabelle KUNDEN hat 3 Zeilen, " + live + " 2";
        else if (source == "live")
            expected << checked + ": 1 Tabellen, 3 Zeilen wie " + live;
        else
            expected << checked + ": 1 Tabellen lesbar, 3 Zeilen";
        // The backup file is deleted only after a passing check.
        if (!differs)
            expected << "Datei <" + m_ctx.backupFile + "> gelöscht";
        QCOMPARE(logged(), expected);
        // The step's result follows the check alone: it fails exactly when the counts differ.
        QCOMPARE(ok, !differs);
        // A failed check keeps the backup for another try.
        QCOMPARE(QFileInfo::exists(m_ctx.backupFile), differs);
        verifyInactive();
    }

    // Runs an isql script (character set UTF8) on a database of the protocol: table names
    // outside Windows-1252 cannot be written through our own connection.
    static bool isql(int protocol, const QString& database, const QString& script) {
        // Runs isql-fb with the protocol's credentials, feeds the script on stdin and closes it so
        // isql reaches the end of input.
        QProcess process;
        const fb::Credentials credentials = fbtest::credentialsFor(protocol);
        QStringList arguments{
            "-q",  "-b",  "-user", credentials.user, "-password", credentials.password,
            "-ch", "UTF8"};
        // With an empty database the script itself must open or create one, as
        // restoreCheckTableKinds does with create database.
        if (!database.isEmpty())
            arguments << fbtest::databaseName(protocol, database);
        process.start("isql-fb", arguments);
        process.write(script.toUtf8());
        process.closeWriteChannel();
        // The process gets up to 60 seconds to finish.
        process.waitForFinished(60000);
        const QByteArray output = process.readAll();
        // Besides a crash or a non-zero exit, any printed output counts as failure; it is written
        // as a warning for the test log.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
            !output.trimmed().isEmpty()) {
            qWarning("isql: %s", output.constData());
            return false;
        }
        return true;
    }

    // The same database checked against the backup's counts or, with the backup marked as changed,
    // against the live database.
    void restoreCheckTableKinds_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("fromBackup");
        QTest::newRow("TCP, counts of the backup") << int(fb::Tcp) << true;
        QTest::newRow("TCP, counts of the live database") << int(fb::Tcp) << false;
        QTest::newRow("LOCAL, counts of the backup") << int(fb::Local) << true;
        QTest::newRow("LOCAL, counts of the live database") << int(fb::Local) << false;
    }
    // The kinds of table the check must skip or count, built through isql because of the table
    // name outside Windows-1252.
    void restoreCheckTableKinds() {
        // Global temporary tables of both kinds, an external table, a view and a table named
        // outside Windows-1252 in a UTF8 database: the backup lists the temporary tables with
        // no rows, the restored database keeps none of them; the named table is counted.
        QFETCH(int, protocol);
        QFETCH(bool, fromBackup);
        REQUIRE_PROTOCOL(protocol);
        // Without isql-fb the database cannot be built, so the test is skipped or failed as
        // DS_SKIP_OR_FAIL decides.
        if (QStandardPaths::findExecutable("isql-fb").isEmpty())
            DS_SKIP_OR_FAIL("isql-fb not installed");
        setUpRun(protocol, false);
        // The external table's data file goes next to the database.
        const QString folder = QFileInfo(m_ctx.databasePath).absolutePath();
        // Creates the database itself (hence no database argument): KUNDEN with two rows, two
        // temporary tables with one row each, the named table with one row, a view and an external
        // table.
        QVERIFY(isql(protocol, QString(),
                     "create database '" + fbtest::databaseName(protocol, m_ctx.databasePath) +
                         "' user '" + fbtest::credentialsFor(protocol).user + "' password '" +
                         fbtest::credentialsFor(protocol).password +
                         "' default character set UTF8;\n"
                         "create table KUNDEN (ID integer);\n"
                         "create global temporary table ZWISCHEN (ID integer) "
                         "on commit delete rows;\n"
                         "create global temporary table BLEIBT (ID integer) "
                         "on commit preserve rows;\n"
                         "create table \"Łódź\" (ID integer, ORT varchar(20));\n"
                         "create view SICHT as select * from KUNDEN;\n"
                         "create table EXTERN external file '" +
                         folder +
                         "/extern.dat' (ID char(4));\n"
                         "commit;\n"
                         "insert into KUNDEN values (1);\n"
                         "insert into KUNDEN values (2);\n"
                         "insert into ZWISCHEN values (1);\n"
                         "insert into BLEIBT values (1);\n"
                         "insert into \"Łódź\" values (1, 'Łódź');\n"
                         "commit;\n"));
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        // The backup's output shows data being written for the temporary table ZWISCHEN, though
        // the check must not count it.
        QVERIFY(!shown().filter("WRITING DATA FOR TABLE ZWISCHEN").isEmpty());
        const QString checked = "Prüfung <" + m_ctx.newDbFile + ">";
        QStringList expected{"Start Restore", "Restore erfolgreich"};
        // Two tables with 3 rows: KUNDEN's two and the named table's one; the temporary tables,
        // the view and the external table are not counted.
        if (fromBackup) {
            expected << checked + ": 2 Tabellen, 3 Zeilen wie gesichert"
                     << "Datei <" + m_ctx.backupFile + "> gelöscht";
        } else {
            // A backup from elsewhere, checked against the live database, which has lost the
            // row of the table with that name since: the table is named as it is written.
            QFile file(m_ctx.backupFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                     QFileDevice::FileModificationTime));
            // The delete runs through isql, because the table's name cannot be written through the
            // program's own connection.
            QVERIFY(isql(protocol, m_ctx.databasePath, "delete from \"Łódź\";\ncommit;\n"));
            // The named table appears as it is written: 1 row restored, 0 in the live database.
            expected << "--> " + checked + ": Tabelle Łódź hat 1 Zeilen, in <" +
                            m_ctx.databasePath + "> 0";
        }
        m_log.clear();
        QCOMPARE(RestoreDatabase(m_ctx, m_restore), fromBackup);
        QCOMPARE(logged(), expected);
        verifyInactive();
    }

    void abortBeforeEachStep_data() { addProtocols(); }
    // With abort set before each step, all four return false at once.
    void abortBeforeEachStep() {
        QFETCH(int, protocol);
        REQUIRE_PROTOCOL(protocol);
        setUpRun(protocol);
        // No step logs anything, sets lastFileName, writes a backup or changes the shutdown mode,
        // as the checks below show.
        m_ctx.abort = true;
        m_ctx.lastFileName = QStringLiteral("vorher");
        QVERIFY(!ServerStopStart(m_ctx, m_config, false));
        QVERIFY(!ServerStopStart(m_ctx, m_config, true));
        QVERIFY(!BackupDatabase(m_ctx, m_backup));
        QVERIFY(!RestoreDatabase(m_ctx, m_restore));
        QVERIFY(m_log.isEmpty());
        QCOMPARE(m_ctx.lastFileName, QStringLiteral("vorher"));
        QVERIFY(!QFileInfo::exists(m_ctx.backupFile));
        QCOMPARE(fbtest::scalar(protocol, m_ctx.databasePath,
                                "select MON$SHUTDOWN_MODE from MON$DATABASE")
                     .toInt(),
                 0);
        verifyInactive();
    }

    // Sets abort from inside the sink while the backup reads its output, and checks the step stops
    // without an error line.
    void abortWhileReadingStopsTheStep() {
        // The abort flag is also looked at between output lines.
        setUpRun(fb::Local);
        // Entries arrive as "Start BackUp" (logged), then shown lines; the fourth entry is the
        // third shown line, and abort is set there.
        m_ctx.onLog = [this](bool toLog, const QString& text) {
            m_log << LogLine{toLog, text};
            if (!toLog && m_log.size() == 4)
                m_ctx.abort = true;
        };
        QVERIFY(!BackupDatabase(m_ctx, m_backup));
        // An aborted step logs no error: only the start line.
        QCOMPARE(logged(), QStringList{"Start BackUp"});
        // No further line is read after the abort, so exactly three lines were shown.
        QCOMPARE(shown().size(), 3);
        verifyInactive();
    }

    // The full replace sequence over TCP, with the old file kept and the restored one live.
    void replaceRunLeavesTheRestoredDatabaseLive() {
        // "Ersetzen=1,3,4,7": offline, backup, restore, then the restored file takes the live
        // file's place and the old one stays as "_ALT.GDB".
        REQUIRE_PROTOCOL(fb::Tcp);
        setUpRun(fb::Tcp);
        const QList<QVariantList> rows = fbtest::sampleRows(fb::Tcp, m_ctx.databasePath);
        // Offline first, so the live file is not in use when it is replaced.
        QVERIFY(ServerStopStart(m_ctx, m_config, false));
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        QVERIFY(RestoreDatabase(m_ctx, m_restore));
        // The restored file takes the live name and the old live file moves to the old-file name.
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        QVERIFY(QFileInfo::exists(m_ctx.oldDbFile));
        QVERIFY(!QFileInfo::exists(m_ctx.newDbFile));
        QCOMPARE(fbtest::sampleRows(fb::Tcp, m_ctx.databasePath), rows);
        const QString mode = QStringLiteral("select MON$SHUTDOWN_MODE from MON$DATABASE");
        QCOMPARE(fbtest::scalar(fb::Tcp, m_ctx.databasePath, mode).toInt(), 0);
        // The old file keeps the shutdown mode of the offline step; the restored file now under
        // the live name is at 0.
        QCOMPARE(fbtest::scalar(fb::Tcp, m_ctx.oldDbFile, mode).toInt(), 1);
        verifyInactive();
    }

    // Builds the demo database with the script, runs backup and restore on it and reads two texts
    // with umlauts back.
    void demoDatabaseBackupAndRestore() {
        // The README demo: the example database, "3,4" over LOCAL.
        if (QStandardPaths::findExecutable("isql-fb").isEmpty())
            DS_SKIP_OR_FAIL("isql-fb not installed");
        // freshBase gives a new base name; the demo files are placed below it.
        const QString base = freshBase(fb::Local);
        const QString db = base + "/Demo.gdb";
        // The script gets the database path; exit code 0 means it was created.
        QCOMPARE(QProcess::execute("bash", {DS_SOURCE_DIR "/scripts/make-demo-db.sh", db}), 0);
        // An existing file is never overwritten.
        QVERIFY(QProcess::execute("bash", {DS_SOURCE_DIR "/scripts/make-demo-db.sh", db}) != 0);
        // The context is filled by hand; server name and old-file name keep what init() left.
        m_ctx.protocol = fb::Local;
        m_ctx.databasePath = db;
        m_ctx.backupFile = base + "/Demo.GBK";
        m_ctx.newDbFile = base + "/Demo_NEU.GDB";
        m_backup.setCredentials(fbtest::credentialsFor(fb::Local));
        m_restore.setCredentials(fbtest::credentialsFor(fb::Local));
        QVERIFY(BackupDatabase(m_ctx, m_backup));
        QVERIFY(RestoreDatabase(m_ctx, m_restore));
        QVERIFY(!QFileInfo::exists(m_ctx.backupFile));
        // Non-ASCII text survives backup and restore unchanged.
        QCOMPARE(fbtest::scalar(fb::Local, m_ctx.newDbFile,
                                "select NAME from KUNDEN where KUNDENNR = 1001")
                     .toString(),
                 QStringLiteral("Bäckerei Müller GmbH"));
        QVERIFY(fbtest::scalar(fb::Local, m_ctx.newDbFile,
                               "select BEMERKUNG from KUNDEN where KUNDENNR = 1001")
                    .toString()
                    .contains(QStringLiteral("Frau Jürgens")));
    }

    // Kills a server of its own while it writes the backup, and checks the step fails with one
    // error line and the services end inactive.
    void serverKilledDuringBackup() {
        if (!fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        // A server of its own, so that killing it disturbs no other test.
        QTemporaryDir state;
        // The script starts a server whose state, environment file and pid file live in the
        // temporary folder.
        const QString script = QStringLiteral(DS_SOURCE_DIR "/scripts/services/firebird.sh");
        QCOMPARE(QProcess::execute("bash", {script, "start", state.path()}), 0);
        // The guard stops that server even when a check returns early.
        auto stopServer = qScopeGuard([&] {
            QProcess::execute("bash", {script, "stop", state.path()});
        });
        // Each line "KEY=VALUE" is split at its first '='; lines without '=' are skipped.
        QFile envFile(state.filePath("env"));
        QVERIFY(envFile.open(QIODevice::ReadOnly));
        QMap<QString, QString> env;
        for (const QByteArray& line : envFile.readAll().split('\n'))
            if (line.contains('='))
                env[QString::fromUtf8(line.left(line.indexOf('=')))] =
                    QString::fromUtf8(line.mid(line.indexOf('=') + 1));
        QFile pidFile(state.filePath("firebird.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        // The server's process id, read from its pid file; the next check requires it to be
        // positive.
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        QVERIFY(pid > 0);

        // Host and port in the host/port form the steps take as server name.
        const QString server = env["DS_FB_HOST"] + "/" + env["DS_FB_PORT"];
        const fb::Credentials credentials{env["DS_FB_USER"], env["DS_FB_PASSWORD"]};
        const QString db = env["DS_FB_DATA"] + "/Gross.gdb";
        {
            // Built over TCP with the sample tables and many more rows, on that server.
            const QByteArray oldPort = qgetenv("DS_FB_PORT");
            // The environment points at this server only inside the block; the guard puts the old
            // values back, so later tests use the shared server again.
            const QByteArray oldPassword = qgetenv("DS_FB_PASSWORD");
            qputenv("DS_FB_PORT", env["DS_FB_PORT"].toUtf8());
            qputenv("DS_FB_PASSWORD", env["DS_FB_PASSWORD"].toUtf8());
            auto restoreEnv = qScopeGuard([&] {
                qputenv("DS_FB_PORT", oldPort);
                qputenv("DS_FB_PASSWORD", oldPassword);
            });
            // 20000 rows make the backup run long enough to be killed in the middle of writing the
            // table's data.
            fbtest::createSampleDatabase(fb::Tcp, db, 20000);
        }
        m_ctx.protocol = fb::Tcp;
        m_ctx.serverName = server;
        m_ctx.databasePath = db;
        m_ctx.backupFile = env["DS_FB_DATA"] + "/Gross.GBK";
        m_backup.setCredentials(credentials);
        // The server dies while it writes the data of the big table.
        bool killed = false;
        // The sink kills the server on the first shown line that starts writing KUNDEN's data; the
        // flag makes that happen once.
        m_ctx.onLog = [&](bool toLog, const QString& text) {
            m_log << LogLine{toLog, text};
            if (!toLog && !killed && text.contains("WRITING DATA FOR TABLE KUNDEN")) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        };
        // The dead server must fail the backup, not leave it waiting.
        QVERIFY(!BackupDatabase(m_ctx, m_backup));
        const QStringList lines = logged();
        // Start line and one error line naming host/port and database.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(1).startsWith("--> Fehler beim BackUp der Datenbank \"" + server + ":" +
                                        db + "\"!\nSystemfehler: \""),
                 qPrintable(lines.at(1)));
        QVERIFY(killed);
        verifyInactive();
    }

    // A server that stops answering (frozen with SIGSTOP, as a hung disk under it would) in
    // the middle of a backup, at the attach of the online step, and in a query of a database
    // connection (the restore check's, the report's, the SQL export's): each exchange ends
    // after the limit with the German reason, the step fails and the component is inactive.
    // The limit is per exchange: the backup's many output lines before the freeze do not add
    // up to it.
    void frozenServerEndsTheStep_data() {
        // Each row freezes the server at a different exchange: during the backup's output, at the
        // online step's attach, or inside a query.
        QTest::addColumn<QString>("when");
        QTest::newRow("backup, while writing data") << "backup";
        QTest::newRow("online step, at the attach") << "attach";
        QTest::newRow("database connection, in a query") << "query";
    }
    // Each row must end after the reply limit with the German reason, within a bounded time.
    void frozenServerEndsTheStep() {
        QFETCH(QString, when);
        if (!fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        // A server of its own, so that freezing it disturbs no other test.
        QTemporaryDir state;
        const QString script = QStringLiteral(DS_SOURCE_DIR "/scripts/services/firebird.sh");
        QCOMPARE(QProcess::execute("bash", {script, "start", state.path()}), 0);
        QFile pidFile(state.filePath("firebird.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        QVERIFY(pid > 0);
        // SIGCONT comes before the stop script, so a server frozen by a failed or finished row can
        // be stopped.
        auto stopServer = qScopeGuard([&] {
            ::kill(pid, SIGCONT);
            QProcess::execute("bash", {script, "stop", state.path()});
        });
        QFile envFile(state.filePath("env"));
        QVERIFY(envFile.open(QIODevice::ReadOnly));
        QMap<QString, QString> env;
        for (const QByteArray& line : envFile.readAll().split('\n'))
            if (line.contains('='))
                env[QString::fromUtf8(line.left(line.indexOf('=')))] =
                    QString::fromUtf8(line.mid(line.indexOf('=') + 1));
        const QString server = env["DS_FB_HOST"] + "/" + env["DS_FB_PORT"];
        const fb::Credentials credentials{env["DS_FB_USER"], env["DS_FB_PASSWORD"]};
        const QString db = env["DS_FB_DATA"] + "/Gross.gdb";
        {
            const QByteArray oldPort = qgetenv("DS_FB_PORT");
            const QByteArray oldPassword = qgetenv("DS_FB_PASSWORD");
            qputenv("DS_FB_PORT", env["DS_FB_PORT"].toUtf8());
            qputenv("DS_FB_PASSWORD", env["DS_FB_PASSWORD"].toUtf8());
            auto restoreEnv = qScopeGuard([&] {
                qputenv("DS_FB_PORT", oldPort);
                qputenv("DS_FB_PASSWORD", oldPassword);
            });
            // Many rows only for the backup row, so the freeze falls during its output; the other
            // rows need only the tables.
            fbtest::createSampleDatabase(fb::Tcp, db, when == "backup" ? 20000 : 0);
        }
        m_ctx.protocol = fb::Tcp;
        m_ctx.serverName = server;
        m_ctx.databasePath = db;
        m_ctx.backupFile = env["DS_FB_DATA"] + "/Gross.GBK";
        // 1500 ms, the limit the expected text gives as "1,5 Sekunden".
        const std::chrono::milliseconds limit(1500);
        const QString noAnswer = "Der Server antwortet seit 1,5 Sekunden nicht mehr "
                                 "(Serverwartezeit); Verbindung abgebrochen";
        // Started at the moment of the freeze; the check at the end measures from there.
        QElapsedTimer waited;
        if (when == "backup") {
            m_backup.setCredentials(credentials);
            // The limit set on the backup service itself, per exchange.
            m_backup.setReplyLimit(limit);
            bool frozen = false;
            m_ctx.onLog = [&](bool toLog, const QString& text) {
                m_log << LogLine{toLog, text};
                if (!toLog && !frozen && text.contains("WRITING DATA FOR TABLE KUNDEN")) {
                    ::kill(pid, SIGSTOP);
                    frozen = true;
                    waited.start();
                }
            };
            QVERIFY(!BackupDatabase(m_ctx, m_backup));
            QVERIFY(frozen);
            QCOMPARE(logged(),
                     (QStringList{"Start BackUp", "--> Fehler beim BackUp der Datenbank \"" +
                                                      server + ":" + db + "\"!\nSystemfehler: \"" +
                                                      noAnswer + "\""}));
        } else if (when == "query") {
            // The limit every connection takes that is not given its own, as a run sets it.
            fb::setDefaultReplyLimit(limit);
            // The guard clears the default limit again, so later connections have none.
            auto noLimit = qScopeGuard([] { fb::setDefaultReplyLimit({}); });
            // Attach, transaction and prepare run before the freeze, so only execute and fetch
            // meet the frozen server.
            fb::Attachment connection;
            connection.attach(server + ":" + db, credentials);
            fb::Transaction transaction;
            transaction.start(connection);
            fb::Statement statement;
            statement.prepare(transaction, "select count(*) from KUNDEN");
            ::kill(pid, SIGSTOP);
            waited.start();
            try {
                statement.execute();
                statement.fetch();
                QFAIL("the query came back from a frozen server");
            } catch (const fb::Error& e) {
                // The error's text is exactly the German reason.
                QCOMPARE(e.text(), noAnswer);
            }
        } else {
            fb::IBConfig config;
            config.setCredentials(credentials);
            // The config service gets its own limit; the online step attaches to the frozen
            // server.
            config.setReplyLimit(limit);
            ::kill(pid, SIGSTOP);
            waited.start();
            QVERIFY(!ServerStopStart(m_ctx, config, true));
            QCOMPARE(logged(), (QStringList{"Hochfahren \"" + server + ":" + db + "\"",
                                            "-->Fehler beim Hochfahren \"" + server + ":" + db +
                                                "\"! \nSystemfehler: \"" + noAnswer + "\""}));
            // The config service made for this row ends inactive too.
            QVERIFY(!config.active());
        }
        // Bounded, and not much later than the limit (the server stays frozen meanwhile).
        QVERIFY2(waited.elapsed() < 30000, qPrintable(QString::number(waited.elapsed())));
        // The member services were not used in the query and attach rows, and must be inactive in
        // every row.
        verifyInactive();
    }

    void serverWaitLimitSetting_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<qint64>("ms");
        // The value expected for every setting that is not accepted: kDefaultServerWaitMinutes
        // converted to milliseconds.
        const qint64 fallback = qint64(kDefaultServerWaitMinutes) * 60000;
        QTest::newRow("empty") << "" << fallback;
        // The setting is in minutes: 30 gives 1800000 ms, " 0,5 " (surrounding spaces, decimal
        // comma) gives 30000, "0.025" gives 1500.
        QTest::newRow("minutes") << "30" << qint64(1800000);
        QTest::newRow("decimal comma") << " 0,5 " << qint64(30000);
        QTest::newRow("decimal point") << "0.025" << qint64(1500);
        // Zero is kept as 0 ms, meaning the wait has no end.
        QTest::newRow("zero waits without end") << "0" << qint64(0);
        QTest::newRow("negative") << "-5" << fallback;
        QTest::newRow("text") << "lang" << fallback;
        // 20000 minutes is more than a week (10080 minutes), so it falls back like negative values
        // and text.
        QTest::newRow("more than a week") << "20000" << fallback;
    }
    void serverWaitLimitSetting() {
        QFETCH(QString, setting);
        QFETCH(qint64, ms);
        // ServerWaitLimit's duration counted in milliseconds, as the rows expect.
        QCOMPARE(qint64(ServerWaitLimit(setting).count()), ms);
    }
};

// Generates main(), which runs all test functions of the object without a GUI application.
QTEST_GUILESS_MAIN(TestDatabaseSteps)
#include "test_databasesteps.moc"
