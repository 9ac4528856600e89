/*
 * Tests the run bookkeeping: file locks on the protocol, on each job and on the files a run
 * derives from its database, plus the protocol file's format, permissions and length, timestamped
 * log lines and reading one job's history back. initTestCase fixes the locale and the clock, so
 * every time the code writes is 22:10:05, and init deletes the protocol file so each test starts
 * without one. Locks are held in std::optional<FileLock>. Resetting the optional, or assigning an
 * empty value, releases the lock, and that is how the tests let a waiting or second taker through.
 */
#include "base/clock.h"
#include "platform/text/textfile.h"
#include "run/runlocks.h"
#include "run/runlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ds;

namespace {

// Names a uid the way the expected refusal messages do: the account name from getpwuid, or the
// bare number when there is no passwd entry, so the expected text also matches on hosts without an
// entry for uid 65534.
QString userName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

} // namespace

class TestRunLog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Protocol file in the temporary folder; init removes it before each test, so a test that
    // counts lines sees only its own writes.
    QString m_pro;

private slots:
    void initTestCase() {
        // The German locale and the fixed clock make the dates and times in expected protocol
        // lines independent of the host and of when the test runs.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Clock::setFixed(QDateTime(QDate(2004, 3, 5), QTime(22, 10, 5)));
        m_pro = m_dir.filePath("BackUp.Pro");
    }
    void init() { QFile::remove(m_pro); }

    // The protocol file is written only under its lock: a writer waits while another holds it.
    void protocolWaitsForItsLock() {
        // The protocol's lock is a separate file beside the protocol, taken here the way any other
        // writer would take it.
        std::optional<FileLock> held = FileLock::tryLock(ProtocolLockPath(m_pro));
        QVERIFY(held);
        QElapsedTimer waited;
        waited.start();
        // The thread drops the lock after 300 ms and WriteProtocol must block until then. The 250
        // ms check leaves 50 ms for timer granularity; a write that did not wait would give an
        // elapsed time near zero.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.reset();
        });
        WriteProtocol(m_pro, "Nacht", {"22:10:05 Erfolgreich beendet"});
        const qint64 elapsed = waited.elapsed();
        // Joined before the checks, because the thread uses held by reference.
        releaser.join();
        QVERIFY2(elapsed >= 250, qPrintable(QString::number(elapsed)));
        // The write went through once the lock was free: the protocol, absent before, now holds
        // exactly one line.
        QCOMPARE(text::readLines(m_pro)->size(), 1);
    }

    // One lock per job, whatever the letter case of the name; names that a file name cannot
    // hold stay in the program's folder.
    void jobRunLocks() {
        // The trailing slash matters: a lock path is this folder string followed directly by the
        // file name, as the expected path below shows.
        const QString folder = m_dir.path() + "/";
        std::optional<FileLock> nacht = LockJobRun(folder, "Nacht");
        QVERIFY(nacht);
        // Letter case does not separate jobs: "NACHT" is the job whose lock is already held.
        QVERIFY(!LockJobRun(folder, "NACHT"));
        QVERIFY(LockJobRun(folder, "Tag"));
        // Worked example of the file name: the job name is upper-cased, '/', ':' and '*' become
        // %2F, %3A and %2A, the blank stays, and "Job_" and ".lock" frame the result. No separator
        // survives, so the lock stays in the folder.
        QCOMPARE(JobRunLockPath(folder, "a/b: c*"), folder + "Job_A%2FB%3A C%2A.lock");
        QVERIFY(LockJobRun(folder, "a/b: c*"));
        nacht.reset();
        // Once released with reset, the lock can be taken again under another spelling of the
        // name.
        QVERIFY(LockJobRun(folder, "nacht"));
    }

    // Names share a lock exactly when they are one job (base/jobname.h): "Maß" and "MASS" are
    // two jobs and run side by side; "Maß" and "MAẞ" are one. No two lock names differ only in
    // letter case, so a file system that ignores case keeps them apart as well.
    void jobRunLocksFollowTheNameRule_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("sameJob");
        QTest::newRow("ß and SS") << "Maß"
                                  << "MASS" << false;
        QTest::newRow("ß and ss") << "Maß"
                                  << "mass" << false;
        QTest::newRow("ß and ẞ") << "Maß"
                                 << "MAẞ" << true;
        QTest::newRow("Straße and STRASSE") << "Straße"
                                            << "STRASSE" << false;
        QTest::newRow("umlauts") << "Süß"
                                 << "SÜß" << true;
        // The umlaut written as u plus a combining diaeresis is the same job as the precomposed
        // form.
        QTest::newRow("decomposed umlaut")
            << "Süß" << QString::fromUtf16(u"Su\u0308\u00df") << true;
        QTest::newRow("I and i") << "Izmir"
                                 << "izmir" << true;
        QTest::newRow("dotted İ and i") << "İzmir"
                                        << "izmir" << false;
        QTest::newRow("dotless ı and I") << "Izmir"
                                         << "ızmır" << false;
        // A name that reads like a percent-encoding stays a job of its own, so encoded lock names
        // never collide with literal text.
        QTest::newRow("encoding and its text") << "Maß"
                                               << "MA%C3%9F" << false;
    }
    void jobRunLocksFollowTheNameRule() {
        QFETCH(QString, held);
        QFETCH(QString, other);
        QFETCH(bool, sameJob);
        const QString folder = m_dir.path() + "/";
        const QString heldPath = JobRunLockPath(folder, held);
        const QString otherPath = JobRunLockPath(folder, other);
        // Lock paths are equal exactly for one job. The case-insensitive comparison must give the
        // same answer, so two jobs never get paths that differ only in case.
        QCOMPARE(heldPath == otherPath, sameJob);
        QCOMPARE(heldPath.compare(otherPath, Qt::CaseInsensitive) == 0, sameJob);
        std::optional<FileLock> lock = LockJobRun(folder, held);
        QVERIFY(lock);
        // Taking the second name fails exactly when it is the same job as the held one.
        QCOMPARE(!LockJobRun(folder, other), sameJob);
    }

    // The files a run derives from its database are locked as files, whichever job names
    // them: a job whose database derives the same backup file cannot take them meanwhile.
    void derivedFileLocks() {
        const QString folder = m_dir.path() + "/";
        // Context a names the database and its derived backup, new and old files. b shares all of
        // a's derived files and differs only in the database; c has its own set; d reaches a's
        // files over TCP to localhost through paths containing "..".
        RunContext a;
        a.protocol = fb::Local;
        a.databasePath = m_dir.filePath("db/Firma.2025.fdb");
        a.backupFile = m_dir.filePath("db/Firma.GBK");
        a.newDbFile = m_dir.filePath("db/Firma_NEU.GDB");
        a.oldDbFile = m_dir.filePath("db/Firma_ALT.GDB");
        RunContext b = a;
        b.databasePath = m_dir.filePath("db/Firma.2024.fdb");
        RunContext c = a;
        c.databasePath = m_dir.filePath("db/Kasse.fdb");
        c.backupFile = m_dir.filePath("db/Kasse.GBK");
        c.newDbFile = m_dir.filePath("db/Kasse_NEU.GDB");
        c.oldDbFile = m_dir.filePath("db/Kasse_ALT.GDB");
        // The same files over a server on this machine, written another way.
        RunContext d = a;
        d.protocol = fb::Tcp;
        d.serverName = "localhost/3050";
        d.databasePath = m_dir.filePath("db/../db/Firma.2023.fdb");
        d.backupFile = m_dir.filePath("db/../db/Firma.GBK");
        QVERIFY(QDir(m_dir.path()).mkpath("db"));
        DerivedFileLocks held = LockDerivedFiles(folder, a);
        QVERIFY(held.taken());
        // b's backup file is a's, so b is refused, and busyFile names the file as b spelled it.
        QCOMPARE(LockDerivedFiles(folder, b).busyFile, b.backupFile);
        // d's backup path differs from a's as text ("db/../db", over TCP to localhost), yet it is
        // refused the same way, so the text of the path alone does not decide.
        QCOMPARE(LockDerivedFiles(folder, d).busyFile, d.backupFile);
        // c shares no file with a, so it locks while a still holds its own files.
        QVERIFY(LockDerivedFiles(folder, c).taken());
        // Assigning an empty value releases all of a's locks at once.
        held = {};
        QVERIFY(LockDerivedFiles(folder, b).taken());
        // A database named like one of its own derived files is locked once, not against itself.
        RunContext e = c;
        e.databasePath = c.backupFile;
        // e's database path is its own backup file. That file is locked once, so the call does not
        // wait on itself.
        QVERIFY(LockDerivedFiles(folder, e).taken());
    }

    void stepsThatUseDerivedFiles_data() {
        QTest::addColumn<QString>("art");
        QTest::addColumn<bool>("uses");
        // Rows for StepsUseDerivedFiles: a label before "=" is ignored, blanks around codes are
        // trimmed, and a 0 ends the list, so "5,0,3" never reaches 3. In these rows true comes
        // only from a 3, 4, 6 or 7 listed before any 0.
        QTest::newRow("Sichern") << "Sichern=3,4,5" << true;
        QTest::newRow("Rücksichern") << "Rücksichern=6,7" << true;
        QTest::newRow("Zip") << "Zip=5" << false;
        QTest::newRow("Report and export") << "8,9" << false;
        QTest::newRow("after the end of the list") << "5,0,3" << false;
        QTest::newRow("blanks") << " 1 , 4 " << true;
        QTest::newRow("empty") << "" << false;
    }
    void stepsThatUseDerivedFiles() {
        QFETCH(QString, art);
        QFETCH(bool, uses);
        QCOMPARE(StepsUseDerivedFiles(art), uses);
    }

    void timedLines() {
        RunLog log;
        // Both CRLF and LF end a line, and the final newline adds no empty line, so three lines
        // result, each behind the fixed time.
        log.AddTimedLines("eins\r\nzwei\ndrei\n");
        QCOMPARE(log.lines(), (QStringList{"22:10:05 eins", "22:10:05 zwei", "22:10:05 drei"}));
        // An empty text adds nothing, not even an empty timestamped line.
        log.AddTimedLines("");
        QCOMPARE(log.lines().size(), 3);
        // text() joins the lines with CRLF and adds no line end after the last.
        QCOMPARE(log.text(), QStringLiteral("22:10:05 eins\r\n22:10:05 zwei\r\n22:10:05 drei"));
    }

    // A lock file is never opened through a link, never anything but a regular file of the
    // user's own, and never a second name of a lock this process holds (it would wait for
    // itself): each is refused at once with the reason in German.
    void unusableLockFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Both kinds of symbolic link give the same reason, whatever they point to.
        const QString link =
            "sie ist eine symbolische Verknüpfung; bitte die Verknüpfung entfernen";
        QTest::newRow("dangling link") << "dangling link" << link;
        QTest::newRow("link to a held lock") << "link to held" << link;
        // A hard link is the held lock's own file under a second name. The reason names the held
        // path, because taking it would make this process wait for itself.
        QTest::newRow("second name of a held lock")
            << "hard link to held"
            << "sie ist dieselbe Datei wie die Sperrdatei \"" + m_dir.filePath("Job_A.lock") +
                   "\", die dieser Lauf schon hält";
        QTest::newRow("pipe") << "pipe"
                              << "sie ist keine gewöhnliche Datei";
        QTest::newRow("folder") << "folder"
                                << "sie ist keine gewöhnliche Datei";
        // Changing a file's owner to uid 65534 needs root, so this row is skipped for other users.
        QTest::newRow("another user's")
            << "foreign"
            << "sie gehört dem Benutzer \"" + userName(65534) + "\", nicht \"" +
                   userName(::geteuid()) + "\"; bitte die Datei entfernen";
    }
    void unusableLockFilesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // The dangling link points into this separate folder, so the test can later check that no
        // refusal created the link's target.
        QTemporaryDir outside;
        const QString held = m_dir.filePath("Job_A.lock");
        const QString path = m_dir.filePath("Job_B.lock");
        // The name must be free before each row builds its own kind of file there.
        QFile::remove(path);
        // This held lock is the target of the "link to held" and "hard link to held" rows.
        std::optional<FileLock> first = FileLock::tryLock(held);
        QVERIFY(first);
        const QByteArray native = QFile::encodeName(path);
        if (kind == "dangling link")
            QVERIFY(QFile::link(outside.filePath("angelegt"), path));
        else if (kind == "link to held")
            QVERIFY(QFile::link(held, path));
        else if (kind == "hard link to held")
            QCOMPARE(::link(QFile::encodeName(held).constData(), native.constData()), 0);
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "foreign") {
            if (::geteuid() != 0)
                QSKIP("only root can give a file to another user");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        }
        // Removes the file, link or pipe. A folder cannot be removed as a file, so rmdir handles
        // that row. The guard also runs when a check fails.
        const auto cleanUp = qScopeGuard([&] {
            if (!QFile::remove(path))
                QDir().rmdir(path);
        });
        const QString expected = "Sperrdatei \"" + path + "\" wird nicht benutzt: " + reason;
        // Each of the three entry points must throw LockFileRefused with the same message:
        // tryLock, lock with a 30 second limit, and check.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                switch (attempt) {
                case 0:
                    FileLock::tryLock(path);
                    break;
                case 1:
                    FileLock::lock(path, std::chrono::seconds(30));
                    break;
                default:
                    FileLock::check(path);
                }
                // Reached only when no LockFileRefused was thrown.
                QFAIL(qPrintable(QString("not refused, attempt %1").arg(attempt)));
            } catch (const LockFileRefused& e) {
                QCOMPARE(QString::fromUtf8(e.what()), expected);
            }
        }
        // The dangling link's target still does not exist, so no entry point created a file
        // through the link.
        QVERIFY(!QFileInfo::exists(outside.filePath("angelegt")));
        // The held lock still works as before; the same name stays a plain wait.
        QVERIFY(!FileLock::tryLock(held));
        first.reset();
        QVERIFY(FileLock::tryLock(held));
    }

    // The protocol is for its owner's eyes only, whatever the umask; one that an older version
    // left readable by everyone becomes so at the next write.
    void protocolIsOwnerOnly() {
        // With umask 022 a new file would be readable by group and others. The guard restores the
        // caller's mask even when a check fails.
        const mode_t mask = ::umask(022);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        WriteProtocol(m_pro, "Nacht", {"22:10:05 Erfolgreich beendet"});
        QCOMPARE(QFile::permissions(m_pro),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // Group and other read bits are added, as a file left by an older version could have them;
        // the next write must remove them.
        QVERIFY(QFile::setPermissions(m_pro, QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ReadUser | QFile::WriteUser |
                                                 QFile::ReadGroup | QFile::ReadOther));
        WriteProtocol(m_pro, "Nacht", {"22:10:05 Erfolgreich beendet"});
        QCOMPARE(QFile::permissions(m_pro),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    void protocolLineFormat() {
        // Worked example: "Nacht Lauf" becomes "Nacht_Lauf", followed by "_", the fixed date, "_",
        // the time and "=". Each entry is followed by "~", so two entries give two tildes.
        WriteProtocol(m_pro, "Nacht Lauf",
                      {"22:09:58 Start BackUp", "22:10:05 Erfolgreich beendet"});
        QCOMPARE(*text::readLines(m_pro),
                 QStringList{"Nacht_Lauf_05.03.2004_22:10:05=22:09:58 Start BackUp~22:10:05 "
                             "Erfolgreich beendet~"});
        // A write without a job name adds no line; the file still holds only the earlier one.
        WriteProtocol(m_pro, "", {"x"});
        QCOMPARE(text::readLines(m_pro)->size(), 1);
    }

    void protocolKeepsLast500Lines() {
        QStringList lines;
        // Every third line (i divisible by 3) has no "=". The first kept line, index 9501, is one
        // of them, so such lines are kept and counted like any other.
        for (int i = 0; i < 10000; ++i)
            lines << (i % 3 ? QString("Alt_%1=x~").arg(i)
                            : QString("ohne Gleichheitszeichen %1").arg(i));
        text::writeLines(m_pro, lines);
        WriteProtocol(m_pro, "Nacht", {"z"});
        const QStringList after = *text::readLines(m_pro);
        // The file holds 10,000 old lines plus the new one. The last kMaxProtocolLines - 1 old
        // lines survive, from index 9501, and the new line comes last.
        QCOMPARE(after.size(), kMaxProtocolLines);
        QCOMPARE(after.first(), lines.at(10000 - 499));
        QVERIFY(after.last().startsWith("Nacht_"));
    }

    void historyPerJob() {
        // "a_" is another job than "A", so matching keeps letter case. Lines of other jobs, with
        // or without "=", are skipped, which leaves three entries for "A".
        text::writeLines(m_pro,
                         {"A_01.01.2004_10:00:00=eins~", "A_B_02.01.2004_10:00:00=zwei~mit~drei~",
                          "a_03.01.2004_10:00:00=klein~", "Nacht_Lauf_04.01.2004_10:00:00=lauf~",
                          "kaputte Zeile", "A_05.01.2004_10:00:00=fünf~"});
        const auto a = LoadHistory(m_pro, "A");
        QCOMPARE(a.size(), 3);
        // Newest first: the file's last line is the first entry, and each "~" in Text becomes a
        // newline.
        QCOMPARE(a.at(0).Datum, QStringLiteral("05.01.2004_10:00:00"));
        QCOMPARE(a.at(0).Text, QStringLiteral("fünf\n"));
        QCOMPARE(a.at(1).Datum, QStringLiteral("B_02.01.2004_10:00:0"));
        QCOMPARE(a.at(1).Text, QStringLiteral("zwei\nmit\ndrei\n"));
        QCOMPARE(LoadHistory(m_pro, "a").size(), 1);
        // The blank in the job name matches the underscore that the protocol writes.
        QCOMPARE(LoadHistory(m_pro, "Nacht Lauf").size(), 1);
        // A missing protocol file gives an empty history rather than an error.
        QVERIFY(LoadHistory(m_dir.filePath("fehlt.pro"), "A").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "test_runlog.moc"
