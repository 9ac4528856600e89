/*
 * Tests the Zip archiver against its own reader and the outside tools zip, unzip, 7z and python3.
 * The tests cover packing by masks, passwords (traditional and AES), extraction that refuses
 * unsafe names and links, failures that must leave older files untouched, removal of abandoned
 * staging files, spanning onto media, equal output for any thread count, and zip64 records. Before
 * each test, init builds a fresh temporary folder with a source tree and points TMPDIR at its tmp
 * subfolder. After each test, cleanup demands that tmp is empty. A Zip is driven by setFileName,
 * then openArchive (Create or Existing), then addFiles, testFiles or extractFiles, and finally
 * closeArchive or discardArchive.
 */
#include "harness/archive_peers.h"
#include "harness/fulldisk.h"
#include "platform/archive/splitarchive.h"
#include "platform/archive/zip.h"
#include "platform/archive/zipformat.h"
#include "platform/text/atomicfile.h"
#include "platform/text/stagename.h"
#include "platform/text/windows1252.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace ds::archive;
using namespace peers;

namespace {

// Returns all permission bits, including set-user-ID, set-group-ID and sticky, because of the
// 07777 mask; a regular file of mode 0100644 gives 0644. Returns -1 if stat fails.
int modeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The id of a process that has ended (a child that exited and was reaped).
qint64 endedProcess() {
    // The child exits at once and the parent reaps it, so the returned id belongs to no running
    // process unless the system hands it out again.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // waitpid reaps the child, so it does not stay behind as a zombie that would still count as
    // existing.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

// Test fixture: every slot runs on a fresh m_dir, which init creates and cleanup drops, so no test
// sees another's files.
class TestZip : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // All test paths lie inside the per-test temporary folder, so removing m_dir removes
    // everything the test wrote.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // The folder that init fills and that most packing tests use as base folder.
    QString source() const { return path("quelle"); }

    // Packs the source folder with masks into archive.
    void pack(const QString& archive, const QStringList& masks, const QString& password = {},
              const QString& comment = {}) {
        // The archive becomes a real file only at closeArchive; before that, the data sit in a
        // staging file. An empty password packs without encryption, as the plain tests expect.
        Zip zip;
        zip.setFileName(archive);
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(source());
        zip.setComment(comment);
        zip.fileMasks() = masks;
        zip.setPassword(password);
        zip.addFiles();
        zip.closeArchive();
    }

    // Files at the edges of the blocks the deflate threads take (128 KiB each).
    QString blockEdges() {
        // Builds five files whose sizes sit at the block edges: 0 bytes, 1 byte, exactly 131072,
        // exactly 262144, and a large file.
        const QString folder = path("bloecke");
        constexpr qsizetype block = 128 * 1024;
        writeFile(folder + "/leer.gdb", {});
        writeFile(folder + "/ein_byte.gdb", "x");
        writeFile(folder + "/ein_block.gdb", someData(block, 11));
        writeFile(folder + "/zwei_bloecke.gdb", someData(2 * block, 12));
        // 5 × 131072 + 4321 = 659681 bytes, extended below by the first 393216 bytes to 1052897
        // bytes. The last block is therefore not full.
        QByteArray many = someData(5 * block + 4321, 13);
        many.append(many.left(3 * block)); // repeats reach back over many blocks
        writeFile(folder + "/viele_bloecke.gdb", many);
        return folder;
    }

    // Name, CRC, compressed and plain size of every entry of the set of volumes.
    static QStringList centralListing(const QStringList& volumes) {
        // The end record is read first because it tells ReadCentralDirectory where the directory
        // lies in the set. Volumes must come in set order, which the caller gets by sorting names
        // (.z01, .z02 before .zip).
        VolumeSet set(volumes);
        QStringList listing;
        // The CRC is read little-endian at byte 16 of the entry's fixed header and printed as
        // eight hex digits, so 0x1a2b becomes "00001a2b".
        for (const CentralEntry& e : ReadCentralDirectory(set, ReadEndRecord(set)))
            listing << QString("%1 %2 %3 %4")
                           .arg(QString::fromUtf8(e.name))
                           .arg(qFromLittleEndian<quint32>(e.fixed.constData() + 16), 8, 16,
                                QChar('0'))
                           .arg(e.compressedSize)
                           .arg(e.uncompressedSize);
        // One line per entry in directory order, so two listings compare equal only if entries,
        // order, CRCs and sizes all match.
        return listing;
    }

private slots:
    void init() {
        // A new QTemporaryDir per test; the previous one was removed in cleanup.
        m_dir = std::make_unique<QTemporaryDir>();
        // Staging files of spanned archives go to the temporary folder: watch it.
        QDir().mkpath(path("tmp"));
        // Setting TMPDIR before any Zip runs makes staging files of spanned archives land in tmp,
        // where cleanup can check that none remain.
        qputenv("TMPDIR", path("tmp").toLocal8Bit());
        // The 300000-byte size matters for the disk-full tests below, which leave 280000 bytes of
        // room so the file cannot fit.
        writeFile(source() + "/Firma_NEU.GDB", someData(300000));
        // The CRLF line ends let the extraction tests compare bytes exactly, so any change of line
        // ends would show.
        writeFile(source() + "/setup.ini", "[x]\r\na=1\r\n");
        writeFile(source() + "/sub/deeper/other.ini", "b=2");
        // Not matched by *.ini, so the masked tests leave it out; *.* masks do take it.
        writeFile(source() + "/sub/notes.txt", "not packed");
        // A file whose name starts with a dot; the first test shows that masks take it like any
        // other.
        writeFile(source() + "/.hidden.ini", "hidden");
    }

    void cleanup() {
        // Read-only folders must be writable again so that the temporary dir can go.
        makeWritable(source());
        // Every test, including failing and cancelled ones, must leave tmp empty; a staging file
        // left behind fails the test here.
        QCOMPARE(filesBelow(path("tmp")), QStringList{});
        // TMPDIR is unset before m_dir goes, so no later code uses the removed folder.
        qunsetenv("TMPDIR");
        m_dir.reset();
    }

    void packsMaskedFilesRelativeToBase() {
        // The archive lies inside the base folder and matches a mask: it is left out.
        const QString archive = source() + "/Sicherung.zip";
        // *.ini matches at every depth and takes .hidden.ini, while notes.txt matches no mask.
        pack(archive, {"Firma_NEU.GDB", "*.ini", "*.zip"}, {}, "Tagessicherung");
        // Both outside tools must accept the archive; their output is shown if they fail.
        const Result unzip = unzipTest(archive);
        QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
        const Result sevenZip = sevenZipTest(archive);
        QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));

        Zip zip;
        zip.setFileName(archive);
        zip.openArchive(OpenMode::Existing);
        QStringList names = zip.entryNames();
        names.sort();
        // Names are relative to the base folder, use forward slashes, and are sorted first because
        // the archive order is not checked.
        QCOMPARE(names, (QStringList{".hidden.ini", "Firma_NEU.GDB", "setup.ini",
                                     "sub/deeper/other.ini"}));
        QCOMPARE(zip.comment(), QString("Tagessicherung"));
        zip.testFiles("firma_neu.gdb"); // masks ignore letter case
        zip.closeArchive();
        // After closing, no staging file ending in .tmp is left beside the archive in the source
        // folder.
        QCOMPARE(filesBelow(source()).filter(".tmp"), QStringList{});
    }

    void missingBaseFolderFails() {
        Zip zip;
        zip.setFileName(path("a.zip"));
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(path("gibtsnicht"));
        zip.fileMasks() = {"*.*"};
        // The error comes from addFiles, not from setBaseDir, so a wrong base folder shows up only
        // when files are gathered.
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.addFiles());
        // discardArchive after a failed add leaves no archive file at all, not even an empty one.
        zip.discardArchive();
        QVERIFY(!QFile::exists(path("a.zip")));
    }

    void emptyArchiveWithComment() {
        // An empty mask list gives an archive with no entries that still carries the comment.
        pack(path("leer.zip"), {}, {}, "nichts");
        const Result sevenZip = sevenZipTest(path("leer.zip"));
        QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));
        Zip zip;
        zip.setFileName(path("leer.zip"));
        zip.openArchive(OpenMode::Existing);
        QCOMPARE(zip.entryNames(), QStringList{});
        QCOMPARE(zip.comment(), QString("nichts"));
    }

    void aesArchivePassesSevenZip() {
        const QString archive = path("geheim.zip");
        // A non-empty password gives AES entries, which the 7z listing confirms by reporting
        // AES-256.
        pack(archive, {"*.*"}, "Geheim 42");
        const Result right = sevenZipTest(archive, "Geheim 42");
        QVERIFY2(right.exitCode == 0, qPrintable(right.output));
        QVERIFY(run("7z", {"l", "-slt", archive}).output.contains("AES-256"));
        // The wrong password must make 7z fail, which proves the entries really are encrypted and
        // not just flagged.
        QVERIFY(sevenZipTest(archive, "falsch").exitCode != 0);

        Zip zip;
        zip.setFileName(archive);
        zip.openArchive(OpenMode::Existing);
        // The password can change on an open archive; each testFiles call uses the one set last.
        zip.setPassword("Geheim 42");
        zip.testFiles("*.*");
        zip.setPassword("falsch");
        // With the wrong password, testFiles throws instead of reporting success on garbage data.
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.testFiles("*.*"));
    }

    void readsArchivesOfOtherPrograms_data() {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        // Info-ZIP's -P gives traditional encryption; the aes rows use 7-Zip's AES with normal
        // compression.
        const QStringList pkware{"zip", "-q", "-r", "-P", "Fremd", "peer.zip", "."};
        const QStringList aes{"7z", "a", "-tzip", "-mem=AES256", "-pFremd", "peer.zip", "."};
        // 7-Zip stores small or random files without compression; such AES entries carry no
        // CRC either.
        const QStringList aesStored{"7z",    "a",       "-tzip",    "-mem=AES256",
                                    "-mx=0", "-pFremd", "peer.zip", "."};
        // Each row gives the password to use and whether test and extraction should succeed; a
        // wrong or empty password must fail.
        QTest::newRow("zip -P, right") << pkware << "Fremd" << true;
        QTest::newRow("zip -P, wrong") << pkware << "fremd" << false;
        QTest::newRow("zip -P, none") << pkware << "" << false;
        QTest::newRow("7z AES, right") << aes << "Fremd" << true;
        QTest::newRow("7z AES, wrong") << aes << "Anders" << false;
        QTest::newRow("7z AES, none") << aes << "" << false;
        QTest::newRow("7z AES stored, right") << aesStored << "Fremd" << true;
        QTest::newRow("7z AES stored, wrong") << aesStored << "Anders" << false;
        QStringList aes128Stored = aesStored;
        // Index 3 is the -mem switch, so this row differs from aesStored only in the key length.
        aes128Stored[3] = "-mem=AES128";
        QTest::newRow("7z AES-128 stored, right") << aes128Stored << "Fremd" << true;
    }

    void readsArchivesOfOtherPrograms() {
        QFETCH(QStringList, command);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        // The archive is built inside the source folder from ".", so it holds the whole source
        // tree, including the sub folders.
        const Result made = run(command.first(), command.mid(1), source());
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        const QString archive = source() + "/peer.zip";

        Zip zip;
        QStringList asked;
        // The handler records the entry it was asked about and then throws. That ends extraction
        // at the first entry whose password fails, with a message that starts with the given
        // prefix.
        zip.OnPassword = [&](const QString& fileName, QString&, bool& skip) {
            asked << fileName;
            skip = true;
            throw ZipError("Passwort falsch: " + fileName);
        };
        zip.setFileName(archive);
        zip.setBaseDir(path("ziel"));
        zip.setPassword(password);
        zip.openArchive(OpenMode::Existing);
        // With the right password the handler is never asked, and every file extracted matches its
        // source byte for byte.
        if (ok) {
            zip.testFiles("*.*");
            zip.extractFiles("*.*");
            QCOMPARE(readFile(path("ziel/Firma_NEU.GDB")), readFile(source() + "/Firma_NEU.GDB"));
            QCOMPARE(readFile(path("ziel/sub/deeper/other.ini")), QByteArray("b=2"));
            QVERIFY(asked.isEmpty());
        } else {
            try {
                zip.extractFiles("*.*");
                QFAIL("extracted with a wrong password");
            } catch (const ZipError& e) {
                QVERIFY2(e.message().startsWith("Passwort falsch: "), qPrintable(e.message()));
            }
            // Exactly one call means extraction stopped at the first failing entry instead of
            // asking again for every entry.
            QCOMPARE(asked.size(), 1);
            // No file is written for an entry whose password failed.
            QVERIFY(!QFile::exists(path("ziel/Firma_NEU.GDB")));
        }
    }

    void passwordHandlerMayGiveAnother() {
        pack(path("p.zip"), {"setup.ini"}, "zwei");
        Zip zip;
        // The handler gives a new password instead of skipping; testFiles passes only if Zip
        // retries with it after "eins" fails.
        zip.OnPassword = [](const QString&, QString& newPassword, bool&) { newPassword = "zwei"; };
        zip.setFileName(path("p.zip"));
        zip.setPassword("eins");
        zip.openArchive(OpenMode::Existing);
        zip.testFiles("*.*");
    }

    void flippedByteIsFound_data() {
        QTest::addColumn<QString>("password");
        // Run once plain and once with AES, since damage must show in both the deflate and CRC
        // check and the AES check.
        QTest::newRow("plain") << "";
        QTest::newRow("AES") << "Geheim";
    }

    void flippedByteIsFound() {
        QFETCH(QString, password);
        const QString archive = path("kaputt.zip");
        pack(archive, {"Firma_NEU.GDB"}, password);
        QByteArray bytes = readFile(archive);
        // XOR with 0x10 flips one bit of the middle byte. In an archive of 200000 bytes that is
        // byte 100000, which lies in the entry data of the 300000-byte file.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();

        Zip zip;
        zip.setFileName(archive);
        zip.setPassword(password);
        zip.openArchive(OpenMode::Existing);
        try {
            zip.testFiles("Firma_NEU.GDB");
            QFAIL("damaged entry passed the test");
        } catch (const ZipError& e) {
            // The message starts with the entry name, so the user learns which file is damaged.
            QVERIFY2(e.message().startsWith("Firma_NEU.GDB: "), qPrintable(e.message()));
        }
    }

    void testOfMissingEntryFails() {
        pack(path("a.zip"), {"setup.ini"});
        Zip zip;
        zip.setFileName(path("a.zip"));
        zip.openArchive(OpenMode::Existing);
        // Asking to test a name the archive lacks is an error, not a silent pass.
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.testFiles("Firma_NEU.GDB"));
    }

    // Cancelling in the middle and a folder that cannot be written to: the older archive
    // stays as it was and nothing is left behind.
    void failureKeepsOldArchive_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("read-only folder") << false;
    }

    void failureKeepsOldArchive() {
        QFETCH(bool, cancel);
        // 8 << 20 is 8388608 bytes, big enough that progress is reported many times before the
        // cancel point above 30 %.
        writeFile(source() + "/big.gdb", someData(8 << 20, 7));
        QString archive = source() + "/Sicherung.zip";
        // Placeholder contents that must survive every failure below.
        writeFile(archive, "old archive");

        Zip zip;
        int calls = 0;
        // Progress is a percentage. In the cancel row, stop turns true once it passes 30, so
        // cancelling happens in the middle of adding.
        zip.OnFileProgress = [&](const QString&, double progress, Operation op, bool& stop) {
            QCOMPARE(op, Operation::Add);
            ++calls;
            stop = cancel && progress > 30;
        };
        // In the read-only row, the source folder is made read-only. If the environment variable
        // is set or makeReadOnly fails, the long-name route below is used instead.
        if (!cancel &&
            (qEnvironmentVariableIsSet("DS_TEST_NO_IMMUTABLE") || !makeReadOnly(source()))) {
            // Rights that ignore folder permissions and no immutable flag (root in a
            // container): a name that leaves no room for the staging file's ending makes the
            // folder refuse the new archive just as well.
            makeWritable(source());
            QFile::remove(archive);
            // 240 letters plus ".zip" give a 244-character name, to which the staging name adds
            // its own ending.
            archive = source() + "/" + QString(240, u'S') + ".zip";
            writeFile(archive, "old archive");
        }
        // Snapshot taken after the fallback setup, so the check at the end compares against the
        // folder as it was just before packing.
        const QStringList before = filesBelow(source());
        zip.setFileName(archive);
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(source());
        zip.fileMasks() = {"*.gdb"};
        try {
            zip.addFiles();
            QFAIL("add succeeded");
        } catch (const ZipError& e) {
            // Any failure must carry a message; only cancelling has a fixed one.
            QVERIFY(!e.message().isEmpty());
            if (cancel)
                QCOMPARE(e.message(), QString("Operation cancelled"));
        }
        // discardArchive after the exception removes the staging file; the file-list check below
        // would find one left behind.
        zip.discardArchive();
        // More than one progress call proves cancelling happened partway through, not before the
        // first report.
        QVERIFY(cancel ? calls > 1 : true);
        // The older archive keeps its bytes, because the new one was never moved into place.
        QCOMPARE(readFile(archive), QByteArray("old archive"));
        QCOMPARE(filesBelow(source()), before);
    }

    void replacesOldArchiveOnClose() {
        const QString archive = path("Sicherung.zip");
        writeFile(archive, "old archive");
        Zip zip;
        zip.setFileName(archive);
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(source());
        zip.fileMasks() = {"setup.ini"};
        zip.addFiles();
        zip.testFiles("setup.ini");
        // Even after addFiles and testFiles, the file on disk is still the old one; testFiles read
        // the staged data.
        QCOMPARE(readFile(archive), QByteArray("old archive"));
        // Only closeArchive puts the new archive in place of the old one.
        zip.closeArchive();
        QVERIFY(unzipTest(archive).exitCode == 0);
        // The whole temporary tree is checked, covering staging files beside the archive and in
        // tmp.
        QCOMPARE(filesBelow(m_dir->path()).filter(".tmp"), QStringList{});
    }

    void progressMovesForEveryOperation() {
        // 6 << 20 is 6291456 bytes, enough for many progress steps in each operation.
        writeFile(source() + "/big.gdb", someData(6 << 20, 3));
        QList<double> added, tested, extracted;
        Zip zip;
        zip.OnFileProgress = [&](const QString& name, double progress, Operation op, bool&) {
            // Progress names the entry by its name inside the archive, not by its full path.
            QCOMPARE(name, QString("big.gdb"));
            (op == Operation::Add ? added : op == Operation::Test ? tested : extracted) << progress;
        };
        zip.setFileName(path("p.zip"));
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(source());
        zip.fileMasks() = {"big.gdb"};
        zip.addFiles();
        zip.testFiles("big.gdb");
        zip.closeArchive();
        // The same Zip object is reopened for reading after closeArchive, with a new base folder
        // as extraction target.
        zip.setBaseDir(path("ziel"));
        zip.openArchive(OpenMode::Existing);
        zip.extractFiles("*.*");
        for (const QList<double>* list : {&added, &tested, &extracted}) {
            // Each operation reports at least ten times, never goes back, and ends at exactly 100.
            QVERIFY(list->size() >= 10);
            QVERIFY(std::is_sorted(list->begin(), list->end()));
            QCOMPARE(list->last(), 100.0);
        }
    }

    void extractOverwritesAndCreatesFolders() {
        pack(path("a.zip"), {"*.ini"});
        // An existing file at the target is replaced, not kept or renamed.
        writeFile(path("ziel/setup.ini"), "older content");
        Zip zip;
        zip.setFileName(path("a.zip"));
        zip.setBaseDir(path("ziel"));
        zip.openArchive(OpenMode::Existing);
        zip.extractFiles("*.*");
        QCOMPARE(readFile(path("ziel/setup.ini")), QByteArray("[x]\r\na=1\r\n"));
        // sub/deeper is created on the way, since ziel holds only setup.ini before extraction.
        QCOMPARE(readFile(path("ziel/sub/deeper/other.ini")), QByteArray("b=2"));
    }

    void missingArchiveIsNotCreated() {
        Zip zip;
        zip.setFileName(path("fehlt.zip"));
        try {
            zip.openArchive(OpenMode::Existing);
            QFAIL("opened a missing archive");
        } catch (const ZipError& e) {
            // The error names the full path that could not be opened.
            QVERIFY(e.message().contains(path("fehlt.zip")));
        }
        // Opening an archive that does not exist for reading must not create an empty file there.
        QVERIFY(!QFile::exists(path("fehlt.zip")));
    }

    void namesLeavingTheTargetAreRefused_data() {
        QTest::addColumn<QString>("name");
        // Each row is an entry name that would land outside the target folder if it were joined to
        // it unchecked.
        QTest::newRow("parent") << "../evil.txt";
        QTest::newRow("deeper parent") << "sub/../../evil.txt";
        // The placeholder is replaced at run time with the absolute temporary path.
        QTest::newRow("absolute") << "<dir>/evil.txt";
        QTest::newRow("backslash parent") << "..\\evil.txt";
        QTest::newRow("drive letter") << "C:/evil.txt";
    }

    void namesLeavingTheTargetAreRefused() {
        QFETCH(QString, name);
        // Turns the absolute row into a real path inside the temporary folder, whose evil.txt is
        // then checked below.
        name.replace("<dir>", m_dir->path());
        const QString archive = path("boese.zip");
        // writeRawArchive stores the names exactly as given; harmless.txt comes first.
        QVERIFY(writeRawArchive(archive, {"harmless.txt", name}));
        // The target is two levels deep, so "../" and "sub/../../" would land in a/b, which is
        // checked below.
        const QString target = path("a/b/ziel");
        Zip zip;
        zip.setFileName(archive);
        zip.setBaseDir(target);
        zip.openArchive(OpenMode::Existing);
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.extractFiles("*.*"));
        // Not even harmless.txt, listed first, is left below a, so a refused name leaves the whole
        // extraction with nothing written.
        QCOMPARE(filesBelow(path("a")), QStringList{});
        QVERIFY(!QFile::exists(path("evil.txt")));
        QVERIFY(!QFile::exists(path("a/b/evil.txt")));
    }

    void linkInTargetDoesNotLeadOut() {
        QVERIFY(writeRawArchive(path("link.zip"), {"out/evil.txt"}));
        QDir().mkpath(path("ziel"));
        QDir().mkpath(path("draussen"));
        // ziel/out is a symbolic link to draussen; an entry out/evil.txt joined naively would be
        // written there.
        QVERIFY(QFile::link(path("draussen"), path("ziel/out")));
        Zip zip;
        zip.setFileName(path("link.zip"));
        zip.setBaseDir(path("ziel"));
        zip.openArchive(OpenMode::Existing);
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.extractFiles("*.*"));
        // The file would have appeared through the link; its absence shows the link was not
        // followed.
        QVERIFY(!QFile::exists(path("draussen/evil.txt")));
    }

    // The code at the end of a stored AES entry proves its data: one changed byte fails.
    void damagedStoredAesEntryIsFound() {
        const Result made = run(
            "7z", {"a", "-tzip", "-mem=AES256", "-mx=0", "-pFremd", "../peer.zip", "Firma_NEU.GDB"},
            source());
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QByteArray bytes = readFile(path("peer.zip"));
        // XOR 0x01 changes only the lowest bit of the middle byte, which lies inside the stored
        // data.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        writeFile(path("peer.zip"), bytes);
        Zip zip;
        zip.setFileName(path("peer.zip"));
        zip.setBaseDir(path("ziel"));
        zip.setPassword("Fremd");
        zip.openArchive(OpenMode::Existing);
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.testFiles("*.*"));
        // Extraction must fail as well as testing, and neither may leave a partly written file in
        // ziel.
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.extractFiles("*.*"));
        QCOMPARE(filesBelow(path("ziel")), QStringList{});
    }

    // A link standing at an entry's name inside the target folder is replaced by the
    // extracted file; the file it pointed to outside is never written.
    void linkAtEntryNameIsReplaced() {
        pack(path("a.zip"), {"setup.ini"});
        writeFile(path("draussen/geheim.txt"), "nicht anfassen");
        QDir().mkpath(path("ziel"));
        // ziel/setup.ini is a symbolic link to a file outside the target.
        QVERIFY(QFile::link(path("draussen/geheim.txt"), path("ziel/setup.ini")));
        Zip zip;
        zip.setFileName(path("a.zip"));
        zip.setBaseDir(path("ziel"));
        zip.openArchive(OpenMode::Existing);
        zip.extractFiles("*.*");
        // The outside file keeps its content, so extraction did not write through the link.
        QCOMPARE(readFile(path("draussen/geheim.txt")), QByteArray("nicht anfassen"));
        // The link itself is replaced by a regular file that holds the entry's data.
        QVERIFY(!QFileInfo(path("ziel/setup.ini")).isSymLink());
        QCOMPARE(readFile(path("ziel/setup.ini")), QByteArray("[x]\r\na=1\r\n"));
    }

    // Every fault while an entry is extracted leaves the file it was to replace as it was
    // (same bytes, same inode) and nothing else behind, and ends the extraction with an error:
    // a full disk (a small tmpfs of the test's own where it can be mounted, else injected
    // behind the file layer), a failing sync, a damaged entry.
    void failedExtractKeepsOldFile_data() {
        // fault picks the way extraction fails; reason is text that the error message must
        // contain.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        // No room at all: the new data cannot be written.
        QTest::newRow("full disk") << "full"
                                   << "kein Platz auf dem Datenträger";
        // Room for 280000 bytes, less than the 300000-byte file, so the failure comes after some
        // data are written.
        QTest::newRow("nearly full disk") << "nearly"
                                          << "kein Platz auf dem Datenträger";
        // An injected limit of 100000 bytes, so writing stops early inside the file.
        QTest::newRow("disk full in the middle") << "middle"
                                                 << "kein Platz auf dem Datenträger";
        // Writing succeeds but the sync reports EIO, so the data are never known to be on disk.
        QTest::newRow("sync fails") << "sync"
                                    << "Ein-/Ausgabefehler des Datenträgers";
        QTest::newRow("damaged entry") << "damaged"
                                       << "Firma_NEU.GDB: ";
        // Stored (not deflated) entries of Info-ZIP, plain and with its traditional encryption:
        // a changed byte of their data shows only in the CRC.
        QTest::newRow("damaged stored entry") << "stored"
                                              << "Firma_NEU.GDB: CRC error";
        QTest::newRow("damaged stored entry, encrypted") << "stored encrypted"
                                                         << "Firma_NEU.GDB: CRC error";
    }

    // Each fault must end with an exception and leave the old Firma_NEU.GDB exactly as it was,
    // same bytes and same inode.
    void failedExtractKeepsOldFile() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QString archive = path("a.zip");
        QString password;
        if (fault.startsWith("stored")) {
            // -0 stores without compression, -j drops folder names, -q keeps the output quiet; the
            // encrypted row adds -P with the password Alt.
            QStringList args{"-0", "-j", "-q"};
            if (fault == "stored encrypted") {
                password = "Alt";
                args << "-P" << password;
            }
            const Result made = run("zip", args << archive << source() + "/Firma_NEU.GDB");
            QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        } else {
            pack(archive, {"Firma_NEU.GDB"});
        }
        // Only the damage rows corrupt the archive; the disk and sync rows need a sound archive so
        // that writing is what fails.
        if (fault != "full" && fault != "nearly" && fault != "middle" && fault != "sync") {
            QByteArray bytes = readFile(archive);
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
            writeFile(archive, bytes);
        }
        // A 1 MiB file system for this test, where one can be mounted; disk.mounted() tells
        // whether that happened.
        fulldisk::SmallFileSystem disk(path("platte"), 1024 * 1024);
        const QString target = path("platte/ziel");
        writeFile(target + "/Firma_NEU.GDB", "die alte Datenbank");
        // The inode is saved so the end can show that the old file was neither rewritten in place
        // nor replaced by a copy.
        const quint64 inode = inodeOf(target + "/Firma_NEU.GDB");
        // 0 bytes for full, otherwise 300000 − 20000 = 280000 bytes; the value is only used by the
        // full and nearly-full rows.
        const qint64 room = fault == "full" ? 0 : 300000 - 20000;
        if (fault == "full" || fault == "nearly") {
            // On the mounted file system, filling leaves exactly room free bytes. Otherwise the
            // same limit is injected behind the file layer.
            if (disk.mounted())
                disk.fill(room);
            else
                ds::text::SetWriteFaults({.freeBytes = room});
            // Logs which kind of full disk was used, since both give the same outcome.
            qInfo("full disk: %s", disk.mounted() ? "tmpfs" : "injected");
        } else if (fault == "middle") {
            ds::text::SetWriteFaults({.freeBytes = 100000});
        } else if (fault == "sync") {
            ds::text::SetWriteFaults({.syncError = EIO});
        }
        Zip zip;
        zip.setFileName(archive);
        zip.setBaseDir(target);
        zip.setPassword(password);
        zip.openArchive(OpenMode::Existing);
        try {
            zip.extractFiles("*.*");
            // Faults are reset on both paths before any check, so a failure here does not carry
            // injected faults into later tests.
            ds::text::SetWriteFaults({});
            QFAIL("extracted");
        } catch (const ZipError& e) {
            ds::text::SetWriteFaults({});
            // The message names the cause, in the program's own words, so the user sees the
            // reason.
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        QCOMPARE(readFile(target + "/Firma_NEU.GDB"), QByteArray("die alte Datenbank"));
        QCOMPARE(inodeOf(target + "/Firma_NEU.GDB"), inode);
        // Only the old file remains: no temporary or partial files are left in the target.
        QCOMPARE(filesBelow(target), QStringList{"Firma_NEU.GDB"});
    }

    // A temporary file of an extraction that was killed goes at the next extraction.
    void abandonedExtractionGoes() {
        pack(path("a.zip"), {"setup.ini"});
        // The id of a process that has already ended, so a staging file marked with it counts as
        // abandoned.
        const qint64 gone = endedProcess();
        // A half-written staging file of the ended process, with StagePrefix's form and an ending
        // of its own.
        writeFile(path("ziel/") + ds::text::StagePrefix("setup.ini", gone) + "k1ll3d", "halb");
        // The user's own files that only look like ours stay.
        const QStringList keep{"setup.ini.orig", "setup.ini.~ds.kopie1",
                               QString("setup.ini.~ds.%1.00000000.k1ll3d").arg(gone)};
        for (const QString& name : keep)
            writeFile(path("ziel/") + name, "vom Benutzer");
        Zip zip;
        zip.setFileName(path("a.zip"));
        zip.setBaseDir(path("ziel"));
        zip.openArchive(OpenMode::Existing);
        zip.extractFiles("*.*");
        // After extracting, the kept files and the new setup.ini remain; only the abandoned
        // staging file is gone.
        QStringList expected = keep + QStringList{"setup.ini"};
        expected.sort();
        QStringList left = filesBelow(path("ziel"));
        left.sort();
        QCOMPARE(left, expected);
    }

    // Extracted files take the permissions the archive stores for them (without set-user-ID
    // and the like); without any, only the owner may read and write them.
    void extractedFilesTakeStoredPermissions() {
        // Writes four entries marked as made on Unix (create_system 3), with the mode in the upper
        // 16 bits of external_attr: 0755, 0644, set-user-ID 04750, and 0.
        const QString script =
            QStringLiteral("import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    for name, mode in (('skript.sh', 0o100755), ('geteilt.txt', "
                           "0o100644), ('suid', 0o104750), ('ohne.txt', 0)):\n"
                           "        i = zipfile.ZipInfo(name)\n"
                           "        i.create_system = 3\n"
                           "        i.external_attr = mode << 16\n"
                           "        z.writestr(i, b'x')\n");
        QCOMPARE(run("python3", {"-c", script, path("modes.zip")}).exitCode, 0);
        Zip zip;
        zip.setFileName(path("modes.zip"));
        zip.setBaseDir(path("ziel"));
        zip.openArchive(OpenMode::Existing);
        zip.extractFiles("*.*");
        auto mode = [&](const QString& name) { return modeOf(path("ziel/" + name)); };
        QCOMPARE(mode("skript.sh"), 0755);
        QCOMPARE(mode("geteilt.txt"), 0644);
        // 04750 comes back as 0750: the set-user-ID bit is dropped and the other bits are kept.
        QCOMPARE(mode("suid"), 0750);
        // An entry with no stored mode gets owner read and write only.
        QCOMPARE(mode("ohne.txt"), 0600);
    }

    // An archive holds a whole database: only its owner may read it, whether it replaces an
    // older one or not. Its comment is Windows-1252 like every text of the program.
    void archiveIsOwnerOnlyWithWindows1252Comment_data() {
        QTest::addColumn<QStringList>("masks");
        QTest::newRow("with entries") << QStringList{"*.ini"};
        QTest::newRow("empty") << QStringList{};
    }

    void archiveIsOwnerOnlyWithWindows1252Comment() {
        QFETCH(QStringList, masks);
        const QString archive = path("Sicherung.zip");
        writeFile(archive, "older");
        // The older archive is readable by others (0604); the new one must not inherit that.
        QFile::setPermissions(archive, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        // The en dash and the euro sign have Windows-1252 codes but no Latin-1 ones, so the byte
        // check below needs that exact encoding.
        const QString comment = "Sicherung für Müller – 5 €";
        pack(archive, masks, {}, comment);
        // 0600 both when an older file was replaced and when, in the empty row, only the comment
        // is written.
        QCOMPARE(modeOf(archive), 0600);
        // The archive comment is the last thing in the file, so its Windows-1252 bytes must end
        // it.
        QVERIFY(readFile(archive).endsWith(ds::text::toWindows1252(comment)));
        QVERIFY(sevenZipTest(archive).exitCode == 0);
        Zip zip;
        zip.setFileName(archive);
        zip.openArchive(OpenMode::Existing);
        // Reading decodes the stored bytes back to the same text.
        QCOMPARE(zip.comment(), comment);
    }

    // Staging files of a killed zip run ("<archive>.~ds.<process>.<hex>.tmp", with libzip's
    // own ending) go at the next zip of the same archive, beside it and in the temporary
    // folder; those of a process still running and the user's own files stay.
    void abandonedStageFilesGo() {
        const qint64 gone = endedProcess();
        // A staging name of the ended process with the .tmp ending, which must go.
        const QString dead = ds::text::StagePrefix("Kunde.zip", gone) + "00beef.tmp";
        // StagePrefix without a process id; this name stands for a staging file of a process still
        // running, so it must stay.
        const QString live = ds::text::StagePrefix("Kunde.zip") + "0cafe0.tmp";
        // Names of the user's that only look like ours (no mark, a wrong one) stay too.
        const QStringList keep{live,
                               "Kunde.zip.bak",
                               "Kunde.zip.~ds.12.xyz.tmp",
                               "Kunde.zip.~ds.4000000.abcdef.tmp",
                               QString("Kunde.zip.~ds.%1.00000000.00beef.tmp").arg(gone),
                               ds::text::StagePrefix("Andere.zip", gone) + "00beef.tmp"};
        // Each name is written both beside the archive and in tmp. dead also gets a copy with a
        // further random-looking ending, as a libzip temporary would have.
        for (const QString& name : keep + QStringList{dead, dead + ".Ab12Cd"}) {
            writeFile(path("archiv/") + name, "halb");
            writeFile(path("tmp/") + name, "halb");
        }
        const QString archive = path("archiv/Kunde.zip");
        // A zip run really killed after packing: its staging archive stays behind.
        const pid_t child = ::fork();
        if (child == 0) {
            Zip zip;
            zip.setFileName(archive);
            zip.openArchive(OpenMode::Create);
            zip.setBaseDir(source());
            zip.fileMasks() = {"*.ini"};
            zip.addFiles();
            ::_exit(0); // no clean-up, as after a kill
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Exactly one file of the child's process lies beside the archive, so the leftover exists
        // before the next pack.
        QCOMPARE(QDir(path("archiv")).entryList({QString("Kunde.zip.~ds.%1.*").arg(child)}).size(),
                 1);
        // Packing the same archive removes the dead process's staging files, both beside it and in
        // tmp, and the child's leftover.
        pack(archive, {"setup.ini"});
        QStringList expected = keep + QStringList{"Kunde.zip"};
        expected.sort();
        QCOMPARE(filesBelow(path("archiv")), expected);
        expected.removeAll("Kunde.zip");
        // tmp holds the same kept names, but not the archive itself.
        QCOMPARE(filesBelow(path("tmp")), expected);
        // The kept files are removed from tmp so that cleanup's check for an empty tmp passes.
        for (const QString& name : keep)
            QFile::remove(path("tmp/") + name);
    }

    // Every volume is read back from its medium before the next one is asked for: a medium
    // that does not hold what was written ends the spanning, and the archive's name never
    // appears.
    void mediumThatLosesDataIsFound_data() {
        QTest::addColumn<QList<qint64>>("capacities");
        QTest::addColumn<int>("badVolume");
        // Three media of 100000 bytes for about 250000 bytes of data give three volumes; badVolume
        // picks which one gets corrupted.
        QTest::newRow("second of three volumes") << QList<qint64>{100000, 100000, 100000} << 2;
        QTest::newRow("last volume") << QList<qint64>{100000, 100000, 100000} << 3;
        // One medium big enough for everything: even a single volume is read back and checked.
        QTest::newRow("whole archive on one medium") << QList<qint64>{1 << 20} << 1;
    }

    void mediumThatLosesDataIsFound() {
        QFETCH(QList<qint64>, capacities);
        QFETCH(int, badVolume);
        QByteArray noise(250000, Qt::Uninitialized);
        // fillRange writes 250000 / 4 = 62500 random 32-bit words from seed 5, covering all 250000
        // bytes, so the data barely compress.
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        writeFile(source() + "/zufall.bin", noise);
        pack(path("stage.zip"), {"zufall.bin"});
        ShelfMedia media(path("medien"), capacities);
        SplitHooks hooks;
        int written = 0;
        // After the badVolume-th volume is written, one bit of the byte at a third of its size is
        // flipped, as if the medium had lost data.
        hooks.volumeWritten = [&](const QString& volume) {
            if (++written != badVolume)
                return;
            QByteArray bytes = readFile(volume);
            bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x04);
            writeFile(volume, bytes);
        };
        try {
            // Copies the packed stage.zip onto the media as the set named Kunde.zip.
            WriteSplitArchive(path("stage.zip"), "Kunde.zip", media, hooks);
            QFAIL("a bad medium passed");
        } catch (const ZipError& e) {
            QVERIFY2(e.message().contains("auf dem Datenträger fehlerhaft"),
                     qPrintable(e.message()));
        }
        // Spanning stops at the corrupted volume; no later volume is written.
        QCOMPARE(written, badVolume);
        // The final name Kunde.zip must appear on no medium, so a broken set never looks complete.
        for (const QStringList& files : media.media())
            QVERIFY(!files.contains("Kunde.zip"));
        // The corrupted volume is removed from its medium.
        QCOMPARE(media.media().last(), QStringList{}); // the bad volume went
    }

    void spansThreeMedia_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "";
        QTest::newRow("AES") << "Geheim";
    }

    void spansThreeMedia() {
        QFETCH(QString, password);
        QByteArray noise(250000, Qt::Uninitialized);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        writeFile(source() + "/zufall.bin", noise);
        // Without the 300000-byte database, the random file and the small files fit on three media
        // of 100000 bytes.
        QFile::remove(source() + "/Firma_NEU.GDB");
        auto media =
            std::make_shared<ShelfMedia>(path("medien"), QList<qint64>{100000, 100000, 100000});
        QList<double> spanProgress;
        Zip zip;
        // Only Span progress is collected; it must reach 100.
        zip.OnFileProgress = [&](const QString&, double progress, Operation op, bool&) {
            if (op == Operation::Span)
                spanProgress << progress;
        };
        zip.setMedia(media);
        zip.setSpanningMode(SpanningMode::Spanning);
        zip.setFileName(media->folder() + "/Kunde.zip");
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(source());
        zip.setComment("dreiteilig");
        zip.fileMasks() = {"*.*"};
        zip.setPassword(password);
        zip.addFiles();
        zip.testFiles("zufall.bin");
        zip.closeArchive();

        // The first two media get .z01 and .z02, and the last gets the archive name itself.
        QCOMPARE(media->media(), (QList<QStringList>{{"Kunde.z01"}, {"Kunde.z02"}, {"Kunde.zip"}}));
        // Prompts ask for media 2 and 3, naming .z02 and .z03 respectively; the first medium needs
        // no prompt.
        QCOMPARE(media->prompts, (QStringList{"2 Kunde.z02", "3 Kunde.z03"}));
        QVERIFY(!spanProgress.isEmpty());
        QCOMPARE(spanProgress.last(), 100.0);
        // collect gathers the volumes from all media into one folder, so the outside tools see the
        // whole set.
        const QString set = media->collect();
        for (const QString& volume : QDir(set).entryList(QDir::Files))
            QVERIFY(QFileInfo(set + "/" + volume).size() <= 100000);
        // Every volume, not only the final .zip, is owner-only.
        QCOMPARE(modeOf(path("medien/shelf/1/Kunde.z01")), 0600);
        QCOMPARE(modeOf(media->folder() + "/Kunde.zip"), 0600);
        const Result sevenZip = sevenZipTest(set + "/Kunde.zip", password);
        QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));
        QVERIFY(sevenZip.output.contains("Volumes = 3"));
        if (password.isEmpty()) { // Info-ZIP joins the set and reads the result
            // -s 0 joins the split set into one ordinary archive, which unzip then tests.
            const Result joined = run("zip", {"-s", "0", "Kunde.zip", "--out", "joined.zip"}, set);
            QVERIFY2(joined.exitCode == 0, qPrintable(joined.output));
            const Result unzip = unzipTest(set + "/joined.zip");
            QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
        }

        Zip reader;
        reader.setFileName(set + "/Kunde.zip");
        reader.setBaseDir(path("ziel"));
        reader.setPassword(password);
        reader.openArchive(OpenMode::Existing);
        QCOMPARE(reader.comment(), QString("dreiteilig"));
        reader.extractFiles("*.*");
        reader.closeArchive();
        // Same file names and bytes as the source, so the comment and every entry survive
        // spanning.
        QCOMPARE(filesBelow(path("ziel")), filesBelow(source()));
        for (const QString& file : filesBelow(source()))
            QCOMPARE(readFile(path("ziel/") + file), readFile(source() + "/" + file));
    }

    void sameArchiveOnAnyThreadCount_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("spanned");
        QTest::newRow("plain") << "" << false;
        QTest::newRow("AES") << "Geheim 42" << false;
        QTest::newRow("spanned") << "" << true;
        QTest::newRow("spanned AES") << "Geheim 42" << true;
    }

    // The threads only share out the work: entries and CRCs are the same for any number of
    // them (a plain archive is the same to the byte), and Info-ZIP, 7-Zip and our own reader
    // take every file back as it was.
    void sameArchiveOnAnyThreadCount() {
        QFETCH(QString, password);
        QFETCH(bool, spanned);
        const QString folder = blockEdges();
        QStringList firstListing;
        QByteArray firstBytes;
        // The same input is packed with 1, 2 and 8 threads, each run in its own subfolder t1, t2
        // and t8.
        for (const int threads : {1, 2, 8}) {
            const QString run = QString("t%1").arg(threads);
            auto media = std::make_shared<ShelfMedia>(
                path(run + "/medien"), QList<qint64>{120000, 120000, 120000, 1 << 20});
            Zip zip;
            zip.setThreadCount(threads);
            zip.setFileName(spanned ? media->folder() + "/Kunde.zip" : path(run + "/Kunde.zip"));
            zip.setSpanningMode(spanned ? SpanningMode::Spanning : SpanningMode::None);
            zip.setMedia(media);
            zip.openArchive(OpenMode::Create);
            zip.setBaseDir(folder);
            zip.fileMasks() = {"*.*"};
            zip.setPassword(password);
            zip.addFiles();
            zip.testFiles("*.gdb");
            zip.closeArchive();

            // A spanned set is first gathered into one folder; otherwise the archive is the single
            // file.
            const QString archive = spanned ? media->collect() + "/Kunde.zip" : zip.fileName();
            QStringList volumes;
            for (const QString& v : QDir(QFileInfo(archive).path()).entryList({"Kunde.*"}))
                volumes << QFileInfo(archive).path() + "/" + v;
            QCOMPARE(volumes.size() > 1, spanned); // .z01, .z02, ... sort before .zip
            const QStringList listing = centralListing(volumes);
            // Five entries, one for each file made by blockEdges.
            QCOMPARE(listing.size(), 5);
            if (firstListing.isEmpty())
                firstListing = listing;
            // The first run's listing is the reference that the runs with 2 and 8 threads must
            // match.
            QCOMPARE(listing, firstListing);
            // Only a plain, unspanned archive is compared byte for byte; the other rows are
            // checked by 7z and by listing.
            if (password.isEmpty() && !spanned) {
                if (firstBytes.isEmpty())
                    firstBytes = readFile(archive);
                QCOMPARE(readFile(archive), firstBytes);
                const Result unzip = unzipTest(archive);
                QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
            } else {
                const Result sevenZip = sevenZipTest(archive, password);
                QVERIFY2(sevenZip.exitCode == 0, qPrintable(sevenZip.output));
            }

            Zip reader;
            reader.setFileName(archive);
            reader.setBaseDir(path(run + "/ziel"));
            reader.setPassword(password);
            reader.openArchive(OpenMode::Existing);
            reader.extractFiles("*.*");
            reader.closeArchive();
            // Our own reader gets back every file with the same name and bytes.
            QCOMPARE(filesBelow(path(run + "/ziel")), filesBelow(folder));
            for (const QString& file : filesBelow(folder))
                QCOMPARE(readFile(path(run + "/ziel/") + file), readFile(folder + "/" + file));
        }
        // The listing's CRC must equal zlib's crc32 over the whole file; leer.gdb, for example,
        // must show 00000000.
        if (password.isEmpty()) // the CRC of the whole file, put together from its blocks'
            for (const QString& entry : firstListing) {
                const QByteArray data = readFile(folder + "/" + entry.section(' ', 0, 0));
                const quint32 crc = quint32(
                    crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
                QCOMPARE(entry.section(' ', 1, 1), QString("%1").arg(crc, 8, 16, QChar('0')));
            }
    }

    // Deflated in blocks, the data lose next to nothing against one stream: the archive stays
    // within 1 % of Info-ZIP's at the same level.
    void blocksCostLessThanOnePercent() {
        const QString folder = path("gross");
        // Rows much like the ones before them and, every 400 rows, the same 12,000 bytes of
        // noise again: across the seams of the blocks only the dictionary finds them.
        QByteArray noise(12000, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QByteArray data;
        // Rows are added until the data reach 3000000 bytes. Row 401 reads "00000401;Kunde
        // 401;Rechnung 2807;401,01 EUR" plus CRLF.
        for (int i = 0; data.size() < 3'000'000; ++i) {
            // Rows 0, 400, 800 and so on are each preceded by the same 12000 bytes of noise.
            if (i % 400 == 0)
                data += noise;
            data += QString("%1;Kunde %2;Rechnung %3;%4,%5 EUR\r\n")
                        .arg(i, 8, 10, QChar('0'))
                        .arg(i % 977)
                        .arg(i * 7)
                        .arg(i % 10007)
                        .arg(i % 100, 2, 10, QChar('0'))
                        .toLatin1();
        }
        writeFile(folder + "/Firma.gdb", data);
        Zip zip;
        zip.setFileName(path("eigen.zip"));
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(folder);
        zip.fileMasks() = {"*.*"};
        zip.addFiles();
        zip.closeArchive();
        const Result infoZip =
            run("zip", {"-6", "-q", "-j", path("infozip.zip"), folder + "/Firma.gdb"});
        QVERIFY2(infoZip.exitCode == 0, qPrintable(infoZip.output));
        const qint64 ours = QFileInfo(path("eigen.zip")).size();
        const qint64 theirs = QFileInfo(path("infozip.zip")).size();
        // If Info-ZIP's archive has 500000 bytes, ours may have at most 505000.
        QVERIFY2(double(ours) <= 1.01 * double(theirs),
                 qPrintable(QString("%1 against %2 bytes").arg(ours).arg(theirs)));
    }

    void smallArchiveGoesWhole() {
        auto media = std::make_shared<ShelfMedia>(path("medien"), QList<qint64>{1 << 20});
        // An older archive on the medium that the new single volume replaces.
        writeFile(media->folder() + "/Kunde.zip", "older");
        Zip zip;
        zip.setMedia(media);
        zip.setSpanningMode(SpanningMode::Spanning);
        zip.setFileName(media->folder() + "/Kunde.zip");
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(source());
        zip.fileMasks() = {"*.ini"};
        zip.addFiles();
        zip.closeArchive();
        // Nothing is prompted, since the whole archive fits the first medium.
        QVERIFY(media->prompts.isEmpty());
        // The medium holds only Kunde.zip; no .z01 is made when one volume is enough.
        QCOMPARE(media->media(), QList<QStringList>{{"Kunde.zip"}});
        QVERIFY(unzipTest(media->folder() + "/Kunde.zip").exitCode == 0);
    }

    void tooSmallMediumFiresDiskFull() {
        QByteArray noise(150000, Qt::Uninitialized);
        QRandomGenerator(9).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        writeFile(source() + "/zufall.bin", noise);
        // The first medium takes 100000 bytes; the second, at 20 bytes, cannot take the rest of
        // 150000 random bytes.
        auto media = std::make_shared<ShelfMedia>(path("medien"), QList<qint64>{100000, 20});
        QStringList full;
        Zip zip;
        // Records the volume number and file name it is called with; setting cancel stops
        // spanning.
        zip.OnDiskFull = [&](int volume, const QString& name, bool& cancel) {
            full << QString("%1 %2").arg(volume).arg(QFileInfo(name).fileName());
            cancel = true;
        };
        zip.setMedia(media);
        zip.setSpanningMode(SpanningMode::Spanning);
        zip.setFileName(media->folder() + "/Kunde.zip");
        zip.openArchive(OpenMode::Create);
        zip.setBaseDir(source());
        zip.fileMasks() = {"zufall.bin"};
        // addFiles succeeds, since spanning onto the media happens only at closeArchive.
        zip.addFiles();
        try {
            zip.closeArchive();
            QFAIL("spanned onto a full medium");
        } catch (const ZipError& e) {
            // The error names the volume that did not fit.
            QVERIFY2(e.message().contains("Kunde.z02"), qPrintable(e.message()));
        }
        // The handler was called exactly once, for volume 2, named Kunde.z02.
        QCOMPARE(full, QStringList{"2 Kunde.z02"});
        // The full medium gets no partial volume.
        QCOMPARE(media->media().last(), QStringList{}); // nothing half-written on the full one
    }

    void readsSplitSetOfInfoZip() {
        QByteArray noise(200000, Qt::Uninitialized);
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        writeFile(source() + "/zufall.bin", noise);
        // Info-ZIP splits at 64 KiB; 200000 random bytes give at least four pieces, which the
        // check for .z03 confirms.
        const Result made = run("zip", {"-q", "-r", "-s", "64k", "../geteilt.zip", "."}, source());
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        QVERIFY(QFile::exists(path("geteilt.z03")));
        Zip zip;
        zip.setFileName(path("geteilt.zip"));
        zip.setBaseDir(path("ziel"));
        zip.openArchive(OpenMode::Existing);
        zip.testFiles("*.*");
        zip.extractFiles("*.*");
        zip.closeArchive();
        // Every file comes back, the random one with the exact bytes.
        QCOMPARE(filesBelow(path("ziel")), filesBelow(source()));
        QCOMPARE(readFile(path("ziel/zufall.bin")), noise);

        QFile::remove(path("geteilt.z02"));
        // Without a middle volume the set cannot be opened, so reopening the same object fails.
        QVERIFY_THROWS_EXCEPTION(ZipError, zip.openArchive(OpenMode::Existing));
    }

    // Sizes, offsets and disk numbers beyond the 16/32-bit fields go into zip64 records.
    void zip64RecordsRoundTrip() {
        // Each value is above its 32-bit or 16-bit field: sizes and the offset exceed 4294967295,
        // and disk 70000 exceeds 65535.
        CentralEntry entry;
        entry.fixed = QByteArray(46, '\0');
        qToLittleEndian<quint32>(0x02014b50, entry.fixed.data());
        entry.name = "gross.gdb";
        entry.extra = QByteArray::fromHex("554c0300aabbcc"); // another field stays
        entry.uncompressedSize = 6'000'000'000ULL;
        entry.compressedSize = 5'000'000'000ULL;
        entry.localOffset = 4'500'000'000ULL;
        entry.disk = 70000;
        EndRecord end;
        // One entry, on this disk and in total.
        end.entriesTotal = end.entriesOnDisk = 1;
        end.comment = "Kommentar";
        const QByteArray cd = WriteCentralEntry(entry);
        // The directory size is the length of the bytes WriteCentralEntry produced.
        end.cdSize = quint64(cd.size());
        end.cdOffset = 4'900'000'000ULL;
        // The file holds the directory at a small offset; the end record says where it is.
        EndRecord written = end;
        written.cdOffset = 4'900'000'000ULL;
        QFile f(path("z64.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cd);
        // Writes the end records after the directory, given the directory size so they can refer
        // back to it.
        f.write(WriteEndRecords(written, quint64(cd.size())));
        f.close();

        QVERIFY(f.open(QIODevice::ReadOnly));
        // The 4.9-billion offset can only come back through the zip64 end records, not the classic
        // 32-bit field.
        const EndRecord read = ReadEndRecord(f);
        QCOMPARE(read.cdOffset, 4'900'000'000ULL);
        QCOMPARE(read.entriesTotal, 1ULL);
        QCOMPARE(read.comment, QByteArray("Kommentar"));
        f.close();
        VolumeSet set({path("z64.bin")});
        EndRecord here = read;
        // The directory actually begins at byte 0 of this file, so the offset is set to 0 for
        // reading.
        here.cdOffset = 0;
        const QList<CentralEntry> entries = ReadCentralDirectory(set, here);
        QCOMPARE(entries.size(), 1);
        // Sizes, offset and disk come back at full width from the zip64 fields.
        QCOMPARE(entries.first().uncompressedSize, entry.uncompressedSize);
        QCOMPARE(entries.first().compressedSize, entry.compressedSize);
        QCOMPARE(entries.first().localOffset, entry.localOffset);
        QCOMPARE(entries.first().disk, entry.disk);
        // The extra bytes come back exactly as given.
        QCOMPARE(entries.first().extra, entry.extra);
        QCOMPARE(entries.first().name, QByteArray("gross.gdb"));
    }
};

// Runs the slots without a GUI application; the moc include below supplies the Q_OBJECT code of a
// class defined in this file.
QTEST_GUILESS_MAIN(TestZip)
#include "test_zip.moc"
