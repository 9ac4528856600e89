/*
 * Tests the archive steps: how archive names get their time stamp, which targets span media, how
 * zip masks are parsed, zipping with a comment, password and test, unzipping archives from other
 * tools, and failures that must leave old archives and live databases untouched. Before each test,
 * init builds a fresh temporary folder with a source tree "unc" and a new Zip tied to a new
 * RunContext. The context's log callback splits messages into m_log (toLog) and m_status. The
 * clock is fixed, so every stamp in an expected name is known in advance. Results are checked with
 * external unzip, zip and 7z runs and with the embedded database engine.
 */
#include "base/clock.h"
#include "base/messagedialog.h"
#include "harness/archive_peers.h"
#include "harness/fbtestenv.h"
#include "harness/fulldisk.h"
#include "platform/firebird/dsql.h"
#include "platform/text/atomicfile.h"
#include "steps/archive/archivename.h"
#include "steps/archive/archivesteps.h"
#include "steps/archive/zipevents.h"
#include "steps/filesteps.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace ds;
using namespace peers;

namespace {

// A small database made by the embedded engine; marker tells the copies apart.
void makeDatabase(const QString& path, int marker) {
    // Creates the parent folder first, since callers pass paths such as "alt/..." whose folder
    // does not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    fbtest::createSampleDatabase(ds::fb::Local, path);
    fbtest::execute(ds::fb::Local, path,
                    QStringLiteral("update KUNDEN set KLEIN = %1 where ID = 1").arg(marker));
}

// Reads back the marker that makeDatabase wrote into row 1, so after renames a test can tell which
// generation a file holds.
int markerOf(const QString& path) {
    return fbtest::scalar(ds::fb::Local, path, "select KLEIN from KUNDEN where ID = 1").toInt();
}

} // namespace

class TestArchiveSteps : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Passed to every step under test; init replaces it for each test, which clears abort,
    // databasePath and the other fields tests set.
    RunContext m_ctx;
    // Only these lines are compared exactly in most tests; progress output goes to m_status, so it
    // never disturbs those comparisons.
    QStringList m_log;    // toLog = true
    QStringList m_status; // status line only
    // Recreated for each test, so a handler one test installs (such as the cancelling
    // OnFileProgress) or media set on it never reaches the next test.
    std::unique_ptr<archive::Zip> m_zip;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    // The source tree that init fills and that most zips pack.
    QString source() const { return path("unc"); }

    // Sets only the target path and Mandant; the default Mandant "0" keeps the name as given, so
    // the archive lands exactly at zielpfad.
    ArchiveJob job(const QString& zielpfad, const QString& mandant = "0") const {
        ArchiveJob j;
        j.Zielpfad = zielpfad;
        j.Mandant = mandant;
        return j;
    }

    // Error lines are logged as "-> Zip-Fehler" or "-> UnZip-Fehler" followed by the quoted
    // reason; tests build the exact expected line with these.
    static QString zipError(const QString& text) { return "-> Zip-Fehler \"" + text + "\""; }
    static QString unzipError(const QString& text) { return "-> UnZip-Fehler \"" + text + "\""; }

private slots:
    // Qt runs this before every test function: a 200000-byte Firma_NEU.GDB, a top-level and a
    // nested ini, and an empty "archiv" folder.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        writeFile(source() + "/Firma_NEU.GDB", someData(200000));
        writeFile(source() + "/setup.ini", "a=1");
        writeFile(source() + "/sub/user.ini", "b=2");
        m_log.clear();
        m_status.clear();
        m_ctx = RunContext{};
        // Lines with toLog set go to m_log, all others to m_status.
        m_ctx.onLog = [this](bool toLog, const QString& text) {
            (toLog ? m_log : m_status) << text;
        };
        m_zip = std::make_unique<archive::Zip>();
        // Ties m_zip to m_ctx here, before any test changes either, so zip events reach the
        // context's callbacks.
        WireZipEvents(*m_zip, m_ctx);
        QDir().mkpath(path("archiv"));
        // 2005-12-11 14:07:33 yields the stamp "111205_1407" (ddMMyy_hhmm) in archive names and
        // "111205_140733" in names of kept databases.
        Clock::setFixed(QDateTime(QDate(2005, 12, 11), QTime(14, 7, 33)));
    }

    // Write rights come back first, because a read-only test may leave "archiv" locked and the
    // temporary folder could not be removed otherwise; the global removable-root hook is cleared
    // because spanning tests install one that captures locals by reference.
    void cleanup() {
        makeWritable(path("archiv"));
        setRemovableRootCheck({});
        m_zip.reset();
        m_dir.reset();
        Clock::reset();
    }

    void archiveName_data() {
        QTest::addColumn<QString>("zielpfad");
        QTest::addColumn<QString>("mandant");
        QTest::addColumn<QString>("expected");
        // Mandant "1" inserts "_" plus the stamp before the extension.
        QTest::newRow("stamp") << "E:\\Archiv\\Kunde.zip"
                               << "1"
                               << "E:\\Archiv\\Kunde_111205_1407.zip";
        QTest::newRow("as given") << "E:\\Archiv\\Kunde.zip"
                                  << "0"
                                  << "E:\\Archiv\\Kunde.zip";
        // A trailing separator means no file name, so "Backup" is used.
        QTest::newRow("no name, stamp") << "E:\\Archiv\\"
                                        << "1"
                                        << "E:\\Archiv\\Backup_111205_1407.zip";
        QTest::newRow("no name") << "E:\\Archiv\\"
                                 << "0"
                                 << "E:\\Archiv\\Backup.zip";
        // Without an extension the stamp goes at the very end.
        QTest::newRow("no extension") << "E:\\Archiv"
                                      << "1"
                                      << "E:\\Archiv_111205_1407";
        // Only the exact string "1" stamps: empty or " 1" leave the name as given.
        QTest::newRow("empty Mandant") << "E:\\Archiv\\Kunde.zip"
                                       << ""
                                       << "E:\\Archiv\\Kunde.zip";
        QTest::newRow("Mandant 1 with blank") << "E:\\Archiv\\Kunde.zip"
                                              << " 1"
                                              << "E:\\Archiv\\Kunde.zip";
        // Only the last extension is split off: "Kunde.tar" + "_111205_1407" + ".zip".
        QTest::newRow("name only") << "Kunde.tar.zip"
                                   << "1"
                                   << "Kunde.tar_111205_1407.zip";
        // An empty target still yields a bare "Backup.zip".
        QTest::newRow("empty") << ""
                               << "0"
                               << "Backup.zip";
        // Forward slashes end a folder just as backslashes do.
        QTest::newRow("unix folder") << "/srv/archiv/"
                                     << "1"
                                     << "/srv/archiv/Backup_111205_1407.zip";
    }

    void archiveName() {
        QFETCH(QString, zielpfad);
        QFETCH(QString, mandant);
        QFETCH(QString, expected);
        // Clock::now() returns the time fixed in init.
        QCOMPARE(ArchivePath(zielpfad, mandant, Clock::now()), expected);
    }

    void spanningTarget_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("spans");
        // Only the root of upper-case drive A or B spans; a lower-case letter, a subfolder on A,
        // another drive and a Unix path do not.
        QTest::newRow("A root") << "A:\\backup.zip" << true;
        QTest::newRow("B root") << "B:\\Backup_111205_1407.zip" << true;
        QTest::newRow("small letter") << "a:\\backup.zip" << false;
        QTest::newRow("folder on A") << "A:\\Archiv\\backup.zip" << false;
        QTest::newRow("C root") << "C:\\backup.zip" << false;
        QTest::newRow("fixed disk") << "/tmp/backup.zip" << false;
    }

    void spanningTarget() {
        QFETCH(QString, archive);
        QFETCH(bool, spans);
        QCOMPARE(IsSpanningTarget(archive), spans);
    }

    // ZipMasks puts the file name first, then the include items split at ';' and at blanks outside
    // quotes, dropping empty items, with at most 21 item positions.
    void masks_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("include");
        QTest::addColumn<QStringList>("expected");
        QStringList many, manyMasks;
        // many holds m1.ini to m23.ini, manyMasks only the first 21 of them.
        for (int i = 1; i <= 23; ++i) {
            many << QString("m%1.ini").arg(i);
            if (i <= 21)
                manyMasks << QString("m%1.ini").arg(i);
        }
        QTest::newRow("nothing") << ""
                                 << "" << QStringList{};
        QTest::newRow("file only") << "Firma.GBK"
                                   << "" << QStringList{"Firma.GBK"};
        QTest::newRow("blanks and empty item")
            << "Firma.GBK"
            << "a.ini; b.ini;;c.ini" << QStringList{"Firma.GBK", "a.ini", "b.ini", "c.ini"};
        QTest::newRow("blank splits unquoted")
            << ""
            << "C:\\Program Files\\x.ini" << QStringList{"C:\\Program", "Files\\x.ini"};
        QTest::newRow("quotes keep blanks") << ""
                                            << "\"C:\\Program Files\\x.ini\";y.ini"
                                            << QStringList{"C:\\Program Files\\x.ini", "y.ini"};
        // With 23 items only m1.ini to m21.ini survive.
        QTest::newRow("21 items at most") << "" << many.join(';') << manyMasks;
        // The two empty leading items are dropped but still use up positions: 2 empty + 19 names =
        // 21, so only m1.ini to m19.ini remain.
        QTest::newRow("empty items count") << ""
                                           << ";;" + many.join(';') << manyMasks.mid(0, 19);
    }

    void masks() {
        QFETCH(QString, fileName);
        QFETCH(QString, include);
        QFETCH(QStringList, expected);
        QCOMPARE(ZipMasks(fileName, include), expected);
    }

    // Mandant "1" stamps the name; "fehlt.txt" matches nothing and still must not fail the zip,
    // and "*.ini" also picks up sub/user.ini in the subfolder.
    void zipWritesCommentsAndTests() {
        ArchiveJob j = job(path("archiv/Kunde.zip"), "1");
        j.Kommentar = "Sicherung der Firma";
        j.Include = "*.ini; fehlt.txt";
        QVERIFY(ZipFiles(m_ctx, *m_zip, j, source(), "Firma_NEU.GDB"));
        const QString archive = path("archiv/Kunde_111205_1407.zip");
        // The test line names the file passed to ZipFiles, and it comes after the "gezipt" line.
        QCOMPARE(m_log, (QStringList{"Datei <" + source() + "> nach <" + archive + "> gezipt",
                                     "Test <Firma_NEU.GDB> ok"}));
        QVERIFY(!m_status.isEmpty());
        // The first status line is progress text from the wired zip events.
        QVERIFY(m_status.first().startsWith("Zip: "));
        // Both unzip and 7z must accept the archive.
        const Result unzip = unzipTest(archive);
        QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
        const Result sevenZip = sevenZipTest(archive);
        QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));
        const Result listing = run("unzip", {"-l", archive});
        // unzip -l prints the archive comment, which proves Kommentar was written.
        QVERIFY(listing.output.contains("Sicherung der Firma"));
        QVERIFY(listing.output.contains("sub/user.ini"));
        // Only the stamped archive remains; no staging file is left beside it.
        QCOMPARE(filesBelow(path("archiv")), QStringList{"Kunde_111205_1407.zip"});
    }

    // An empty file name logs no "Test" line, and the folder target falls back to Backup.zip.
    void emptyArchiveWithoutTest() {
        QVERIFY(ZipFiles(m_ctx, *m_zip, job(path("archiv/")), source(), ""));
        QCOMPARE(m_log, QStringList{"Datei <" + source() + "> nach <" + path("archiv/Backup.zip") +
                                    "> gezipt"});
        QVERIFY(sevenZipTest(path("archiv/Backup.zip")).exitCode == 0);
    }

    void passwordRoundTrip() {
        ArchiveJob j = job(path("archiv/Kunde.zip"));
        j.Password = "Geheim!";
        QVERIFY(ZipFiles(m_ctx, *m_zip, j, source(), "Firma_NEU.GDB"));
        const QString archive = path("archiv/Kunde.zip");
        const Result sevenZip = sevenZipTest(archive, "Geheim!");
        QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));
        // 7z's technical listing must report AES-256 for the entry.
        QVERIFY(run("7z", {"l", "-slt", archive}).output.contains("AES-256"));

        m_log.clear();
        // Unzipping with the same job's password restores the packed file byte for byte.
        QVERIFY(UnzipFiles(m_ctx, *m_zip, j, archive, path("ziel")));
        QCOMPARE(m_log, QStringList{"Datei <" + archive + "> nach <" + path("ziel") + "> entzipt"});
        QCOMPARE(readFile(path("ziel/Firma_NEU.GDB")), readFile(source() + "/Firma_NEU.GDB"));
    }

    // The same m_zip packs twice; the second job has no password, so plain unzip must read it
    // without one.
    void passwordOfAnEarlierJobIsNotReused() {
        ArchiveJob secret = job(path("archiv/Geheim.zip"));
        secret.Password = "Geheim!";
        QVERIFY(ZipFiles(m_ctx, *m_zip, secret, source(), "Firma_NEU.GDB"));
        QVERIFY(ZipFiles(m_ctx, *m_zip, job(path("archiv/Offen.zip")), source(), "Firma_NEU.GDB"));
        const Result unzip = unzipTest(path("archiv/Offen.zip"));
        QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
    }

    // Archives packed by zip -P and by 7z with AES, the latter also stored uncompressed; a wrong
    // or empty password must fail.
    void unzipArchivesOfOtherPrograms_data() {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        const QStringList pkware{"zip", "-q", "-P", "Fremd", "../peer.zip", "Firma_NEU.GDB"};
        const QStringList aes{"7z",      "a",           "-tzip",        "-mem=AES256",
                              "-pFremd", "../peer.zip", "Firma_NEU.GDB"};
        QStringList aesStored = aes;
        // Index 4 puts "-mx=0" just before "-pFremd".
        aesStored.insert(4, "-mx=0"); // how 7-Zip stores random data
        QTest::newRow("zip -P, right") << pkware << "Fremd" << true;
        QTest::newRow("zip -P, wrong") << pkware << "Falsch" << false;
        QTest::newRow("zip -P, none") << pkware << "" << false;
        QTest::newRow("7z AES, right") << aes << "Fremd" << true;
        QTest::newRow("7z AES, wrong") << aes << "Falsch" << false;
        QTest::newRow("7z AES, none") << aes << "" << false;
        QTest::newRow("7z AES stored, right") << aesStored << "Fremd" << true;
        QTest::newRow("7z AES stored, wrong") << aesStored << "Falsch" << false;
    }

    void unzipArchivesOfOtherPrograms() {
        QFETCH(QStringList, command);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        // Runs inside the source folder, so "../peer.zip" lands at path("peer.zip").
        const Result made = run(command.first(), command.mid(1), source());
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        ArchiveJob j;
        j.Password = password;
        const QString archive = path("peer.zip");
        QCOMPARE(UnzipFiles(m_ctx, *m_zip, j, archive, path("ziel")), ok);
        if (ok) {
            QCOMPARE(readFile(path("ziel/Firma_NEU.GDB")), readFile(source() + "/Firma_NEU.GDB"));
        } else {
            // A rejected password gives one error line and leaves nothing below the target.
            QCOMPARE(m_log, QStringList{unzipError("  Passwort für Datei Firma_NEU.GDB falsch")});
            QCOMPARE(filesBelow(path("ziel")), QStringList{});
        }
    }

    // A fixed-name archive is replaced only by a tested new one.
    void failedZipKeepsOldArchive_data() {
        // Each row names one way the zip is made to fail.
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing source folder") << "source";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("packed file missing") << "file";
    }

    // A fixed-name archive with known content already exists; whatever the failure, ZipFiles must
    // return false, log one error, keep that content and leave no staging files.
    void failedZipKeepsOldArchive() {
        QFETCH(QString, failure);
        QString archive = path("archiv/Kunde.zip");
        writeFile(archive, "good old archive");
        QString folder = source();
        QString fileName = "Firma_NEU.GDB";
        QString expected;
        if (failure == "source") {
            folder = path("fehlt");
            expected = zipError("Verzeichnis <" + folder + "> nicht gefunden");
        } else if (failure == "cancel") {
            // Replaces the progress handler that init wired, so the first progress event cancels.
            m_zip->OnFileProgress = [](const QString&, double, archive::Operation, bool& cancel) {
                cancel = true;
            };
            expected = zipError("Operation cancelled");
        } else if (failure == "read-only") {
            // For read-only, expected stays empty and only the error prefix is checked, since the
            // reason depends on how the folder refuses writes.
            if (qEnvironmentVariableIsSet("DS_TEST_NO_IMMUTABLE") ||
                !makeReadOnly(path("archiv"))) {
                // Rights that ignore folder permissions and no immutable flag (root in a
                // container): a name that leaves no room for the staging file's ending makes
                // the archive's folder refuse it just as well.
                makeWritable(path("archiv"));
                QFile::remove(archive);
                // A 240-character stem plus ".zip" gives a 244-character name.
                archive = path("archiv/") + QString(240, u'K') + ".zip";
                writeFile(archive, "good old archive");
            }
        } else {
            // Firma.GBK is not in the source, so the test after packing fails.
            fileName = "Firma.GBK";
            expected = zipError("Datei <Firma.GBK> nicht im Archiv");
        }
        QVERIFY(!ZipFiles(m_ctx, *m_zip, job(archive), folder, fileName));
        QCOMPARE(m_log.size(), 1); // no "gezipt": the archive never took its place
        if (!expected.isEmpty())
            QCOMPARE(m_log.last(), expected);
        else
            QVERIFY(m_log.last().startsWith("-> Zip-Fehler \""));
        // The old archive's bytes are unchanged.
        QCOMPARE(readFile(archive), QByteArray("good old archive"));
        // Write rights come back before the folder is listed.
        makeWritable(path("archiv"));
        QCOMPARE(filesBelow(path("archiv")), QStringList{QFileInfo(archive).fileName()});
        // No .tmp file is left in the source folder either.
        QCOMPARE(filesBelow(source()).filter(".tmp"), QStringList{});
    }

    // "Rücksichern=6,7" onto a (nearly) full disk: the step fails with the German reason and
    // the database file that was there stays whole, so step 7 never runs on a cut one.
    void unzipOntoFullDiskFails_data() {
        // Bytes left free on the target file system.
        QTest::addColumn<qint64>("room");
        QTest::newRow("full") << qint64(0);
        QTest::newRow("nearly full") << qint64(150000);
    }

    void unzipOntoFullDiskFails() {
        QFETCH(qint64, room);
        const QString archive = path("archiv/Kunde.zip");
        QVERIFY(ZipFiles(m_ctx, *m_zip, job(archive), source(), "Firma_NEU.GDB"));
        // A 1 MiB file system at "platte"; where it cannot be mounted, the same free space is
        // simulated with injected write faults in the text layer.
        fulldisk::SmallFileSystem disk(path("platte"), 1024 * 1024);
        const QString target = path("platte/unc");
        // The live file the unzip must not cut short.
        writeFile(target + "/Firma_NEU.GDB", "ganze alte Datenbank");
        if (disk.mounted())
            disk.fill(room);
        else
            text::SetWriteFaults({.freeBytes = room});
        m_log.clear();
        const bool ok = UnzipFiles(m_ctx, *m_zip, job(archive), archive, target);
        // Faults are cleared at once, so later checks and tests write normally.
        text::SetWriteFaults({});
        QVERIFY(!ok);
        // The reason names the file that could not be written and says the disk is full.
        QCOMPARE(m_log, QStringList{unzipError("Datei \"" + target +
                                               "/Firma_NEU.GDB\" kann nicht geschrieben werden: "
                                               "kein Platz auf dem Datenträger")});
        QCOMPARE(readFile(target + "/Firma_NEU.GDB"), QByteArray("ganze alte Datenbank"));
        // Besides the old file being whole, no partial or staging file is left.
        QCOMPARE(filesBelow(target), QStringList{"Firma_NEU.GDB"});
    }

    // "Rücksichern=6,7" with an archive that holds, beside the new file, an older copy under
    // the live database's own name: the live database is a file the unzip replaces.
    QString archiveWithLiveName() {
        // Marker 2 is the older copy under the live name, marker 3 the new file; zip -j stores
        // both without folders, so they unpack straight into the target.
        makeDatabase(path("alt/Kasse.gdb"), 2);
        makeDatabase(path("alt/Kasse_NEU.GDB"), 3);
        const QString archive = path("archiv/Kasse.zip");
        const Result zip =
            run("zip", {"-j", "-q", archive, path("alt/Kasse.gdb"), path("alt/Kasse_NEU.GDB")});
        // A failed zip only warns here; the checks that follow then fail on the missing archive.
        if (zip.exitCode != 0)
            qWarning("%s", qPrintable(zip.output));
        return archive;
    }

    // An engine holds the live database open with a client's work not yet committed: the
    // unzip touches nothing, and the client's commit lands in the live file.
    void unzipNeverReplacesADatabaseInUse() {
        // The live database carries marker 1 before the client changes it.
        const QString archive = archiveWithLiveName();
        const QString live = path("unc/Kasse.gdb");
        makeDatabase(live, 1);
        const quint64 liveInode = inodeOf(live);
        fb::Attachment client;
        fb::AttachOptions options;
        options.config = fb::providerConfig(fb::Local);
        // Attaches through the local provider, as makeDatabase created the file.
        client.attach(live, fbtest::credentialsFor(fb::Local), options);
        fb::Transaction work;
        work.start(client);
        fb::Statement update;
        update.prepare(work, "update KUNDEN set KLEIN = 7 where ID = 1");
        // The update to 7 runs inside a transaction left open; only the statement is freed.
        update.execute();
        update.free();

        // The unzip must see the file is open and fail before unpacking anything, so Kasse_NEU.GDB
        // never appears.
        QVERIFY(!UnzipFiles(m_ctx, *m_zip, job(archive), archive, source()));
        QCOMPARE(m_log, QStringList{unzipError(
                            "Datei <" + live +
                            "> ist noch von einem Datenbankserver (oder einem Programm mit eigener "
                            "Datenbank-Engine) geöffnet; Datenbank zuerst herunterfahren und alle "
                            "Verbindungen trennen; nichts entpackt")});
        QCOMPARE(filesBelow(source()),
                 (QStringList{"Firma_NEU.GDB", "Kasse.gdb", "setup.ini", "sub/user.ini"}));
        // Same inode: the live file was neither replaced nor renamed over.
        QCOMPARE(inodeOf(live), liveInode);
        work.commit();
        client.detach();
        // The commit after the failed unzip lands, which shows the client was still writing the
        // same file.
        QCOMPARE(markerOf(live), 7);
    }

    // Without an engine the unzip goes ahead but keeps the database it replaces; step 7 then
    // puts the new file in place, and all three generations are still there.
    void unzipKeepsTheDatabaseItReplaces() {
        // With no engine attached the unzip succeeds.
        const QString archive = archiveWithLiveName();
        const QString live = path("unc/Kasse.gdb");
        makeDatabase(live, 1);
        const quint64 liveInode = inodeOf(live);
        QVERIFY(UnzipFiles(m_ctx, *m_zip, job(archive), archive, source()));
        // The kept name is the live stem, "_VOR_UNZIP_", the stamp with seconds and the original
        // extension: Kasse.gdb becomes Kasse_VOR_UNZIP_111205_140733.gdb.
        const QString kept = path("unc/Kasse_VOR_UNZIP_111205_140733.gdb");
        QCOMPARE(m_log,
                 (QStringList{"Bisherige Datenbank <" + live + "> als <" + kept + "> behalten",
                              "Datei <" + archive + "> nach <" + source() + "> entzipt"}));
        QCOMPARE(markerOf(kept), 1);
        // The kept copy has the old inode, so the live database was moved aside, not copied.
        QCOMPARE(inodeOf(kept), liveInode);
        // The live name now holds the archive's older copy, marker 2.
        QCOMPARE(markerOf(live), 2);

        // Step 7 swaps files: the live one moves to oldDbFile and newDbFile takes the live name.
        m_ctx.databasePath = live;
        m_ctx.oldDbFile = path("unc/Kasse_ALT.GDB");
        m_ctx.newDbFile = path("unc/Kasse_NEU.GDB");
        QVERIFY(ReplaceDatabaseFile(m_ctx));
        // After the swap the live name holds marker 3, Kasse_ALT.GDB marker 2, and the kept copy
        // still marker 1.
        QCOMPARE(markerOf(live), 3);
        QCOMPARE(markerOf(m_ctx.oldDbFile), 2);
        QCOMPARE(markerOf(kept), 1);

        // A second unzip in the same second keeps the then live database under a name of its
        // own.
        m_log.clear();
        // The fixed clock makes the stamp repeat, so a "_2" suffix keeps the then live database,
        // marker 3, from overwriting the first kept copy.
        QVERIFY(UnzipFiles(m_ctx, *m_zip, job(archive), archive, source()));
        const QString kept2 = path("unc/Kasse_VOR_UNZIP_111205_140733_2.gdb");
        QCOMPARE(markerOf(kept2), 3);
        QCOMPARE(markerOf(kept), 1);
    }

    // An unzip that fails (here a full disk, injected behind the file layer) replaced nothing,
    // so it keeps nothing either: no stamped copy is left beside the database.
    void failedUnzipKeepsNothing() {
        // Only 1000 free bytes are injected, so writing the unpacked database fails.
        const QString archive = archiveWithLiveName();
        const QString live = path("unc/Kasse.gdb");
        makeDatabase(live, 1);
        const quint64 liveInode = inodeOf(live);
        text::SetWriteFaults({.freeBytes = 1000});
        const bool ok = UnzipFiles(m_ctx, *m_zip, job(archive), archive, source());
        text::SetWriteFaults({});
        QVERIFY(!ok);
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.first().startsWith("-> UnZip-Fehler \""), qPrintable(m_log.first()));
        // The listing is unchanged: no kept copy and no Kasse_NEU.GDB appear.
        QCOMPARE(filesBelow(source()),
                 (QStringList{"Firma_NEU.GDB", "Kasse.gdb", "setup.ini", "sub/user.ini"}));
        QCOMPARE(inodeOf(live), liveInode);
        // The live file keeps both its inode and marker 1.
        QCOMPARE(markerOf(live), 1);
    }

    // A missing archive fails with its own reason, and the target folder is not even created.
    void unzipOfMissingArchiveFails() {
        const QString archive = path("archiv/Kunde.zip");
        QVERIFY(!UnzipFiles(m_ctx, *m_zip, job(archive), archive, path("ziel")));
        QCOMPARE(m_log, QStringList{unzipError("Archiv <" + archive + "> nicht gefunden")});
        QVERIFY(!QFile::exists(archive));
        QVERIFY(!QFile::exists(path("ziel")));
    }

    // A folder given as the archive fails; only the error prefix is checked.
    void unzipOfFolderFails() {
        QDir().mkpath(path("archiv"));
        QVERIFY(!UnzipFiles(m_ctx, *m_zip, job(""), path("archiv/"), path("ziel")));
        QCOMPARE(m_log.size(), 1);
        QVERIFY(m_log.first().startsWith("-> UnZip-Fehler \""));
    }

    // "a/ziel/../../evil.txt" would resolve to path("evil.txt"); the whole unzip is refused before
    // even ok.txt is written.
    void unzipRefusesNamesLeavingTheTarget() {
        const QString archive = path("boese.zip");
        QVERIFY(writeRawArchive(archive, {"ok.txt", "../../evil.txt"}));
        QVERIFY(!UnzipFiles(m_ctx, *m_zip, job(""), archive, path("a/ziel")));
        QCOMPARE(m_log,
                 QStringList{unzipError("Unzulässiger Dateiname im Archiv <../../evil.txt>")});
        QVERIFY(!QFile::exists(path("evil.txt")));
        QVERIFY(!QFile::exists(path("a/ziel/ok.txt")));
    }

    // Progress text is "Zip: ", the name, three blanks and the number in shortest form: 100/3
    // shows 15 significant digits, 33.3333333333333.
    void progressText_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "Zip: x.gdb   0";
        QTest::newRow("whole") << 100.0 << "Zip: x.gdb   100";
        QTest::newRow("fraction") << 12.5 << "Zip: x.gdb   12.5";
        QTest::newRow("long") << 100.0 / 3 << "Zip: x.gdb   33.3333333333333";
    }

    void progressText() {
        QFETCH(double, progress);
        QFETCH(QString, expected);
        bool cancel = false;
        // Called directly: it writes only a status line and leaves cancel false.
        ZipFileProgress(m_ctx, "x.gdb", progress, archive::Operation::Add, cancel);
        QCOMPARE(m_status, QStringList{expected});
        QVERIFY(m_log.isEmpty());
        QVERIFY(!cancel);
    }

    // A full disk cancels, sets the run's abort flag and logs the volume name.
    void diskFullAborts() {
        bool cancel = false;
        ZipDiskFull(m_ctx, 2, "A:\\Kunde.z02", cancel);
        QVERIFY(cancel);
        QVERIFY(m_ctx.abort);
        QCOMPARE(m_log, QStringList{"Platte Voll <A:\\Kunde.z02>"});
    }

    // The archive's folder is a removable medium: spanned over three, read back side by side.
    void spannedArchiveRoundTrip() {
        // 250000 random bytes from a fixed seed hardly compress, so 100000-byte media need three
        // volumes; fillRange writes 62500 words.
        QByteArray noise(250000, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        writeFile(source() + "/Firma_NEU.GDB", noise);
        auto media =
            std::make_shared<ShelfMedia>(path("medien"), QList<qint64>{100000, 100000, 100000});
        // Only the media folder counts as a removable root, which makes the zip span although the
        // path is no A or B root; the lambda holds locals by reference, so cleanup clears it.
        setRemovableRootCheck([&](const QString& folder) { return folder == media->folder(); });
        m_zip->setMedia(media);
        ArchiveJob j = job(media->folder() + "/Kunde.zip");
        j.Kommentar = "Disketten";
        // "gezipt" comes once every volume is on its medium.
        QList<QStringList> mediaWhenLogged;
        // This callback replaces init's and snapshots the media contents when "gezipt" is logged.
        m_ctx.onLog = [&](bool toLog, const QString& text) {
            (toLog ? m_log : m_status) << text;
            if (text.endsWith("> gezipt"))
                mediaWhenLogged = media->media();
        };
        QVERIFY(ZipFiles(m_ctx, *m_zip, j, source(), "Firma_NEU.GDB"));
        QCOMPARE(m_log.last(), QString("Test <Firma_NEU.GDB> ok"));
        // Each volume sits on its own medium: .z01, .z02, and the closing .zip on the last one.
        QCOMPARE(mediaWhenLogged,
                 (QList<QStringList>{{"Kunde.z01"}, {"Kunde.z02"}, {"Kunde.zip"}}));
        QCOMPARE(media->media().size(), 3);
        QVERIFY(!m_ctx.abort);

        // Gathers all volumes into one folder so 7z and UnzipFiles can read them side by side.
        const QString set = media->collect();
        const Result sevenZip = sevenZipTest(set + "/Kunde.zip");
        QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));
        m_log.clear();
        QVERIFY(UnzipFiles(m_ctx, *m_zip, j, set + "/Kunde.zip", path("ziel")));
        QCOMPARE(m_log,
                 QStringList{"Datei <" + set + "/Kunde.zip> nach <" + path("ziel") + "> entzipt"});
        QCOMPARE(readFile(path("ziel/Firma_NEU.GDB")), noise);
    }

    // 150000 random bytes exceed the first 100000-byte medium, and the 10-byte second one cannot
    // take Kunde.z02.
    void fullMediumAbortsTheRun() {
        QByteArray noise(150000, Qt::Uninitialized);
        QRandomGenerator(9).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        writeFile(source() + "/Firma_NEU.GDB", noise);
        auto media = std::make_shared<ShelfMedia>(path("medien"), QList<qint64>{100000, 10});
        setRemovableRootCheck([&](const QString& folder) { return folder == media->folder(); });
        m_zip->setMedia(media);
        QVERIFY(!ZipFiles(m_ctx, *m_zip, job(media->folder() + "/Kunde.zip"), source(),
                          "Firma_NEU.GDB"));
        // The full medium sets the abort flag for the whole run.
        QVERIFY(m_ctx.abort);
        const QString volume = media->folder() + "/Kunde.z02";
        // Nothing says "gezipt" of an archive that never reached its media.
        QCOMPARE(m_log, (QStringList{"Platte Voll <" + volume + ">",
                                     zipError("Datenträger für <" + volume + "> ist voll")}));
    }

    void nextMediumIsAsked() {
        // The first call returns false; after setNextDialogAnswer(mrOk) the second returns true,
        // and both dialogs are recorded with the volume number in the message.
        QVERIFY(!ZipNextMedium(2, "A:\\Kunde.z02")); // no display: the default button cancels
        setNextDialogAnswer(mrOk);
        QVERIFY(ZipNextMedium(2, "A:\\Kunde.z02"));
        const QList<DialogRequest> shown = takeShownDialogs();
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.last().message.contains("Teil 2"));
    }
};

// The tests need no widgets, and the moc include supplies the Q_OBJECT code for this class
// declared in the .cpp.
QTEST_GUILESS_MAIN(TestArchiveSteps)
#include "test_archivesteps.moc"
