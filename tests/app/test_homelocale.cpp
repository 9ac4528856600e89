// The program as it is installed and started: its files in the home the environment chooses,
// the home and version on the command line, and the same German texts, dates and numbers
// whatever locale the machine runs under.

#include "base/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestHomeLocale : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static void writeFile(const QString& file, const QByteArray& content) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    static QByteArray readFile(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A job that zips the folder unc into a stamped archive, and one whose replace step fails.
    QByteArray jobLines() const {
        QStringList zip(21);
        zip[0] = "Packen=5";
        zip[1] = "LOCAL";
        zip[3] = path("db/Firma.gdb");
        zip[4] = path("archiv/Daten.zip");
        zip[5] = path("unc");
        zip[13] = "Nachtsicherung";
        zip[16] = "1";
        QStringList replace(21);
        replace[0] = "Ersetzen=7";
        replace[1] = "LOCAL";
        replace[3] = path("db/Fehlt.gdb");
        replace[5] = path("unc");
        return ("JOB_Packen=" + zip.join(u'~') + "~\r\nJOB_Tausch=" + replace.join(u'~') + "~\r\n")
            .toLatin1();
    }

    struct Result {
        int exitCode;
        QString out;
    };

    // Runs the program without a display; locale names LANG, or is empty for none at all.
    Result run(const QStringList& args, const QString& locale,
               const QMap<QString, QString>& extra = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_TIME", "LC_NUMERIC",
              "LC_MESSAGES", "LANGUAGE", "LANG", "DATENSICHERUNG_HOME"})
            env.remove(name);
        if (!locale.isEmpty())
            env.insert("LANG", locale);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(path("anderswo"));
        p.start(m_program, args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {-1, QStringLiteral("hangs")};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
                QString::fromUtf8(p.readAllStandardOutput())};
    }

    // A run's texts with every digit as 9: what remains are the words and the separators.
    static QString shape(const QString& text) {
        static const QRegularExpression digit(QStringLiteral("\\d"));
        return QString(text).replace(digit, QStringLiteral("9"));
    }

private slots:
    void initTestCase() {
        for (const char* folder : {"programm", "unc", "db", "archiv", "anderswo"})
            QVERIFY(QDir(m_dir.path()).mkpath(folder));
        m_program = path("programm/datensicherung");
        QVERIFY(QFile::copy(DS_PROGRAM, m_program));
        writeFile(path("unc/Firma.gdb"), QByteArray(5000, 'x'));
    }

    void versionFromTheBuild() {
        const Result r = run({"--version"}, "C.UTF-8");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("datensicherung %1\n").arg(ds::kProgramVersion));
    }

    // DATENSICHERUNG_HOME names the folder of Backup.ini and BackUp.Pro; the program's own
    // folder stays untouched, and --help tells where the files are.
    void homeFromTheEnvironment() {
        const QString home = path("heim");
        QVERIFY(!QFileInfo::exists(home));
        Result r = run({"--help"}, "C.UTF-8", {{"DATENSICHERUNG_HOME", home}});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("Programmordner (Backup.ini, BackUp.Pro): " + home + "\n"),
                 qPrintable(r.out));
        QVERIFY(r.out.contains("--version"));
        // Printing the help makes no folder; the first run makes it, for its owner only.
        QVERIFY(!QFileInfo::exists(home));
        r = run({"Packen"}, "C.UTF-8", {{"DATENSICHERUNG_HOME", home}});
        QCOMPARE(QFile::permissions(home) & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        writeFile(home + "/Backup.ini", jobLines());
        r = run({"Packen"}, "C.UTF-8", {{"DATENSICHERUNG_HOME", home}});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        QVERIFY(readFile(home + "/BackUp.Pro").startsWith("Packen_"));
        QVERIFY(!QFileInfo::exists(path("programm/BackUp.Pro")));
        QVERIFY(!QFileInfo::exists(path("programm/Backup.ini")));
        QVERIFY(!QFileInfo::exists(path("anderswo/BackUp.Pro")));

        // Without the variable the writable folder of the program is the home, as always.
        r = run({"--help"}, "C.UTF-8");
        QVERIFY2(
            r.out.contains("Programmordner (Backup.ini, BackUp.Pro): " + path("programm") + "\n"),
            qPrintable(r.out));
    }

    // The options that only print or read leave the file system as it was: the home they
    // name is made by the first run, not by them.
    void printingOptionsCreateNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("-h") << QStringList{"-h"};
        QTest::newRow("--version") << QStringList{"--version"};
        QTest::newRow("--list") << QStringList{"--list"};
        QTest::newRow("--history") << QStringList{"--history", "Nacht"};
        QTest::newRow("--check") << QStringList{"--check", "Nacht"};
    }
    void printingOptionsCreateNothing() {
        QFETCH(QStringList, args);
        const QString fresh = path("frisch");
        QDir(fresh).removeRecursively();
        QVERIFY(QDir().mkpath(fresh));
        const QString home = fresh + "/heim";
        const Result r = run(args, "C.UTF-8", {{"DATENSICHERUNG_HOME", home}});
        QVERIFY2(r.exitCode >= 0, qPrintable(r.out));
        if (args.first().endsWith(u'h') || args.first() == "--help")
            QVERIFY2(r.out.contains("Programmordner (Backup.ini, BackUp.Pro): " + home + "\n"),
                     qPrintable(r.out));
        QCOMPARE(QDir(fresh).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(!QFileInfo::exists(path("programm/Backup.ini")));
    }

    // The same run under several locales writes the same texts, dates and numbers, in the
    // German forms, whether or not a German locale is installed.
    void germanUnderEveryLocale() {
        writeFile(path("programm/Backup.ini"), jobLines());
        QString germanOut;
        QString germanProtocol;
        for (const QString locale : {"de_DE.UTF-8", "C.UTF-8", "en_US.UTF-8", ""}) {
            QFile::remove(path("programm/BackUp.Pro"));
            const Result good = run({"Packen"}, locale);
            QVERIFY2(good.exitCode == 0, qPrintable(locale + ": " + good.out));
            const Result bad = run({"Tausch"}, locale);
            QCOMPARE(bad.exitCode, 1);
            const QString out = shape(good.out + bad.out);
            const QString protocol =
                shape(QString::fromLatin1(readFile(path("programm/BackUp.Pro"))));
            QVERIFY2(protocol.startsWith("Packen_99.99.9999_99:99:99="), qPrintable(protocol));
            QVERIFY(protocol.contains("\r\nTausch_99.99.9999_99:99:99=99:99:99 "));
            QVERIFY(out.contains("99:99:99 Erfolgreich beendet"));
            // The command line without a window speaks the same German dates.
            const Result history = run({"--history", "Packen"}, locale);
            QVERIFY2(shape(history.out).startsWith("99.99.9999 99:99:99 "),
                     qPrintable(locale + ": " + history.out));
            if (germanOut.isEmpty()) {
                germanOut = out;
                germanProtocol = protocol;
                continue;
            }
            QCOMPARE(out, germanOut);
            QCOMPARE(protocol, germanProtocol);
        }
    }
};

QTEST_GUILESS_MAIN(TestHomeLocale)
#include "test_homelocale.moc"
