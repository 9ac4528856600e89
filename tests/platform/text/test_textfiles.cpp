#include "text/delphiformat.h"
#include "text/textfile.h"
#include "text/windows1252.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ds::text;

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
        QVERIFY(!fitsWindows1252(QStringLiteral("Ω")));
    }

    void splitLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("crlf") << "a\r\nb\r\n" << QStringList{"a", "b"};
        QTest::newRow("mixed") << "a\rb\nc" << QStringList{"a", "b", "c"};
        QTest::newRow("blank lines") << "\n\nx" << QStringList{"", "", "x"};
        QTest::newRow("cr cr lf") << "a\r\r\nb" << QStringList{"a", "", "b"};
    }
    void splitLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(ds::text::splitLines(text), lines);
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

    void failedWriteKeepsOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("BackUp.Pro");
        writeLines(path, {"old"});
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        if (QFile(dir.filePath("probe")).open(QIODevice::WriteOnly))
            QSKIP("running with rights that ignore folder permissions");
        QVERIFY_THROWS_EXCEPTION(FileError, writeLines(path, {"new"}));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(*readLines(path), QStringList{"old"});
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"BackUp.Pro"});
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
