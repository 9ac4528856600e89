#include "harness/archive_peers.h"
#include "harness/fulldisk.h"
#include "platform/text/atomicfile.h"
#include "platform/text/delphiformat.h"
#include "platform/text/stagename.h"
#include "platform/text/textfile.h"
#include "platform/text/windows1252.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ds::text;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

} // namespace

class TestTextFiles : public QObject {
    Q_OBJECT
private slots:
    void windows1252RoundTrip() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        QCOMPARE(toWindows1252(fromWindows1252(all)), all);
        QCOMPARE(fromWindows1252("\x80\xe4\xd6\xdf"), QStringLiteral("€äÖß"));
        QCOMPARE(toWindows1252(QStringLiteral("€ Ω")), QByteArray("\x80 ?"));
        // One "?" per character, also for one outside the 16-bit range (two UTF-16 units).
        QCOMPARE(toWindows1252(QStringLiteral("a\U0001F600b\u00E4")), QByteArray("a?b\xE4"));
        QVERIFY(!fitsWindows1252(QStringLiteral("Ω")));
    }

    void windows1252HighBlockAtEveryPlace() {
        // The decoder looks for 0x80..0x9F eight bytes at a time: each such byte is found
        // wherever it stands in a word, also in the tail after the last whole word.
        for (int b = 0x80; b <= 0xA0; ++b) {
            const QString alone = fromWindows1252(QByteArray(1, char(b)));
            for (int at = 0; at < 19; ++at) {
                QByteArray bytes(19, '\xe4');
                bytes[at] = char(b);
                QString expected(19, QChar(0xE4));
                expected[at] = alone.at(0);
                QCOMPARE(fromWindows1252(bytes), expected);
            }
        }
        QCOMPARE(fromWindows1252("\x80"), QStringLiteral("€"));
        QCOMPARE(fromWindows1252("\x9f"), QStringLiteral("Ÿ"));
    }

    void splitLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("crlf") << "a\r\nb\r\n" << QStringList{"a", "b"};
        QTest::newRow("mixed") << "a\rb\nc" << QStringList{"a", "b", "c"};
        QTest::newRow("blank lines") << "\n\nx" << QStringList{"", "", "x"};
        QTest::newRow("cr cr lf") << "a\r\r\nb" << QStringList{"a", "", "b"};
        QTest::newRow("lf cr") << "a\n\rb\n" << QStringList{"a", "", "b"};
        QTest::newRow("cr at the end") << "a\r" << QStringList{"a"};
        QTest::newRow("no break") << "abc" << QStringList{"abc"};
        QTest::newRow("windows-1252") << "€ a\r\nŠ…\n\r\nä" << QStringList{"€ a", "Š…", "", "ä"};
    }
    void splitLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(ds::text::splitLines(text), lines);
    }

    // A file's lines found in its bytes (one byte, one character) are the lines of its text;
    // lines joined into one text come back as they were.
    void readTextLines_data() { splitLines_data(); }
    void readTextLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath("Backup.ini");
        writeBytes(path, toWindows1252(text));
        const std::optional<TextLines> read = ds::text::readTextLines(path);
        QVERIFY(read.has_value());
        QCOMPARE(read->text(), text);
        QCOMPARE(read->lines(), lines);
        QCOMPARE(read->size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(read->at(i), lines.at(i));
        QCOMPARE(*readLines(path), lines);
        QCOMPARE(TextLines::fromLines(lines).lines(), lines);
        QVERIFY(!ds::text::readTextLines(dir.filePath("fehlt")).has_value());
    }

    void writeAndReadBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Backup.ini");
        QVERIFY(!readLines(path).has_value());
        writeLines(path, {"JOB_A=ä~", "x"}, QFile::ReadOwner | QFile::WriteOwner);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("JOB_A=\xe4~\r\nx\r\n"));
        QCOMPARE(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(*readLines(path), (QStringList{"JOB_A=ä~", "x"}));
    }

    // Whatever fails while the new content is written, the old file stays as it was: the same
    // bytes under the same inode, a handle opened before still reads them, no temporary file
    // is left, and the message says why in German. Root (CI) included: the full disk is a
    // small tmpfs of the test's own, the other faults are injected behind the file layer.
    void failedWriteKeepsOldFile_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("jobCount");
        const QString noRoom = "kein Platz auf dem Datenträger";
        QTest::newRow("full file system, 16 KB") << "full" << noRoom << 20;
        QTest::newRow("full file system, small file") << "full" << noRoom << 2;
        QTest::newRow("room for all but the last byte") << "last byte" << noRoom << 20;
        QTest::newRow("sync fails") << "sync"
                                    << "Ein-/Ausgabefehler des Datenträgers" << 2;
        QTest::newRow("close fails (quota)") << "close" << noRoom << 2;
        QTest::newRow("folder not writable") << "read-only"
                                             << "keine Berechtigung" << 2;
    }

    void failedWriteKeepsOldFile() {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QFETCH(int, jobCount);
        QTemporaryDir dir;
        fulldisk::SmallFileSystem disk(dir.filePath("disk"), 64 * 1024);
        const QString folder = dir.filePath("disk/prog");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/Backup.ini";
        // Twenty jobs with their passwords make a file of about 16 KB.
        QStringList jobs;
        for (int i = 0; i < jobCount; ++i)
            jobs << QString("JOB_Kunde%1=Sichern=3,4,5~LOCAL~~/db/k%1.gdb~").arg(i) +
                        QString(780, QChar(u'a' + i)) + "~Geheim~";
        writeLines(path, jobs, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray old = readAll(path);
        QVERIFY(old.size() > jobCount * 790);
        const quint64 inode = peers::inodeOf(path);
        QFile handle(path);
        QVERIFY(handle.open(QIODevice::ReadOnly));

        QStringList changed = jobs;
        changed.last() += "geändert";
        bool readOnly = false;
        if (fault == "full") {
            if (disk.mounted())
                disk.fill();
            else
                SetWriteFaults({.freeBytes = 0});
            qInfo("full disk: %s", disk.mounted() ? "tmpfs" : "injected");
        } else if (fault == "last byte") {
            SetWriteFaults({.freeBytes = old.size() + toWindows1252("geändert").size() - 1});
        } else if (fault == "sync") {
            SetWriteFaults({.syncError = EIO});
        } else if (fault == "close") {
            SetWriteFaults({.closeError = EDQUOT});
        } else {
            readOnly = peers::makeReadOnly(folder);
            if (!readOnly)
                SetWriteFaults({.openError = EACCES});
        }
        try {
            writeLines(path, changed, QFile::ReadOwner | QFile::WriteOwner);
            SetWriteFaults({});
            QFAIL("the write succeeded");
        } catch (const FileError& e) {
            SetWriteFaults({});
            QCOMPARE(QString::fromStdString(e.what()),
                     "Datei \"" + path + "\" kann nicht geschrieben werden: " + reason);
        }
        if (readOnly)
            peers::makeWritable(folder);
        QCOMPARE(readAll(path), old);
        QCOMPARE(peers::inodeOf(path), inode);
        QCOMPARE(handle.readAll(), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Backup.ini"});

        // Room again: the same write goes through.
        QFile::remove(dir.filePath("disk/.filler"));
        writeLines(path, changed, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(*readLines(path), changed);
    }

    // The new content comes as a new file: a handle on the old one keeps reading the old
    // bytes, which a write in place would change (root or not).
    void replacesTheWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("BackUp.Pro");
        writeLines(path, {"alt"});
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const quint64 inode = peers::inodeOf(path);
        QFile handle(path);
        QVERIFY(handle.open(QIODevice::ReadOnly));
        writeLines(path, {"neu", "zweite"});
        QCOMPARE(handle.readAll(), QByteArray("alt\r\n"));
        QCOMPARE(readAll(path), QByteArray("neu\r\nzweite\r\n"));
        QVERIFY(peers::inodeOf(path) != inode);
        // It keeps the permissions of the file it replaced.
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                               QFile::WriteUser | QFile::ReadGroup);
    }

    // A writer that was killed leaves "<name>.~ds.<pid>.<mark>.XXXXXX"; the next write of the
    // same file removes it, but neither the file of a writer still at work (it holds a lock)
    // nor one that only looks like ours, nor a link, nor another user's file.
    void abandonedTemporariesGo() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Backup.ini");
        writeLines(path, {"alt"});
        // A writer really killed in the middle: its temporary file stays behind.
        const pid_t child = ::fork();
        if (child == 0) {
            AtomicFile killed(path);
            killed.open();
            killed.write("halb geschrieben");
            ::_exit(0); // no clean-up, as after a kill
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        const QString ours = StagePrefix("Backup.ini", child); // its process has ended
        QCOMPARE(QDir(dir.path()).entryList({ours + "*"}, QDir::Files).size(), 1);
        // Files that only look like ours, and ours that are not abandoned, all stay.
        QStringList keep{"Backup.ini.backup",
                         "Backup.ini~",
                         "Backup.ini.~ds.zulang7",
                         "Backup.ini.~ds.Abc123",
                         "BackUp.Pro.~ds.meine1",
                         QString("Backup.ini.~ds.%1.00000000.Abc123").arg(child), // wrong mark
                         StagePrefix("Backup.ini", 1) + "Abc123",     // its process runs
                         StagePrefix("Backup.pro", child) + "Abc123", // another file's
                         ours + "Abc12",                              // not the writer's own part
                         ours + "Live42"}; // a writer at work holds its lock
        for (const QString& name : keep)
            peers::writeFile(dir.filePath(name), "x");
        peers::writeFile(dir.filePath("privat"), "des Benutzers");
        QVERIFY(QFile::link(dir.filePath("privat"), dir.filePath(ours + "Link00")));
        keep << "privat" << ours + "Link00";
        if (::geteuid() == 0) { // only root can give a file to another user
            peers::writeFile(dir.filePath(ours + "Fremd1"), "x");
            QCOMPARE(::chown(QFile::encodeName(dir.filePath(ours + "Fremd1")), 65534, 65534), 0);
            keep << ours + "Fremd1";
        }
        const int live = ::open(QFile::encodeName(dir.filePath(ours + "Live42")), O_RDONLY);
        QVERIFY(live >= 0);
        QCOMPARE(::flock(live, LOCK_EX), 0);
        writeLines(path, {"neu"});
        writeLines(dir.filePath("BackUp.Pro"), {"neu"});
        ::close(live);
        QStringList expected = keep + QStringList{"Backup.ini", "BackUp.Pro"};
        expected.sort();
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.sort();
        QCOMPARE(left, expected);
    }

    // A link at the target: text files replace the file it points to (the link stays), the
    // archive's extraction replaces the link itself.
    void linksAtTheTarget() {
        QTemporaryDir dir;
        peers::writeFile(dir.filePath("echt/Backup.ini"), "alt");
        QVERIFY(QFile::link(dir.filePath("echt/Backup.ini"), dir.filePath("Backup.ini")));
        writeLines(dir.filePath("Backup.ini"), {"neu"});
        QVERIFY(QFileInfo(dir.filePath("Backup.ini")).isSymLink());
        QCOMPARE(readAll(dir.filePath("echt/Backup.ini")), QByteArray("neu\r\n"));

        AtomicFile replace(dir.filePath("Backup.ini"), AtomicFile::Links::Replace);
        replace.open();
        replace.write("eigen");
        replace.commit();
        QVERIFY(!QFileInfo(dir.filePath("Backup.ini")).isSymLink());
        QCOMPARE(readAll(dir.filePath("Backup.ini")), QByteArray("eigen"));
        QCOMPARE(readAll(dir.filePath("echt/Backup.ini")), QByteArray("neu\r\n"));
    }

    void format_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("s") << "-> Zip-Fehler \"%s\"" << QVariantList{"x"} << "-> Zip-Fehler \"x\"";
        QTest::newRow("d width") << "[%5d]" << QVariantList{42} << "[   42]";
        QTest::newRow("left") << "[%-4s]" << QVariantList{"ab"} << "[ab  ]";
        QTest::newRow("index") << "%1:s %0:s" << QVariantList{"a", "b"} << "b a";
        QTest::newRow("percent") << "100%%" << QVariantList{} << "100%";
        QTest::newRow("hex") << "%x" << QVariantList{255} << "FF";
        QTest::newRow("prec d") << "%.3d" << QVariantList{7} << "007";
        QTest::newRow("width from the arguments")
            << "[%*d|%-*s|%*x|%1:*d]" << QVariantList{4, 7, 3, "a", 4, 255}
            << "[   7|a  |  FF|      3]";
    }
    void format() {
        QFETCH(QString, format);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        QCOMPARE(delphiFormat(format, args), expected);
    }

    void badFormats() {
        QVERIFY_THROWS_EXCEPTION(FormatError, delphiFormat("50 %", {}));
        QVERIFY_THROWS_EXCEPTION(FormatError, delphiFormat("%s", {}));
        QVERIFY_THROWS_EXCEPTION(FormatError, delphiFormat("%d", {QStringLiteral("x")}));
        QVERIFY_THROWS_EXCEPTION(FormatError, delphiFormat("%q", {1}));
    }
};

QTEST_GUILESS_MAIN(TestTextFiles)
#include "test_textfiles.moc"
