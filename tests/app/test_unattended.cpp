// The program as a scheduler starts it: a copy of the executable in its own folder with a
// Backup.ini beside it, started with a job name and no display.

#include "harness/fbtestenv.h"
#include "harness/peers.h"

#include "run/runlocks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

class TestUnattended : public QObject {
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

    // A job line: name, steps, database path and UNC folder, the other fields empty.
    static QByteArray jobLine(const QString& name, const QString& art, const QString& db,
                              const QString& unc, const QString& protocol = "LOCAL",
                              const QString& server = {}) {
        return ("JOB_" + name + "=" + art + "~" + protocol + "~" + server + "~" + db + "~~" + unc +
                QString(16, u'~') + "\r\n")
            .toUtf8();
    }

    struct Result {
        int exitCode;
        QString out;
        QString err;
    };

    // Starts the program as a scheduler does: no display, the program's folder as working
    // directory.
    void start(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (fbtest::serverAvailable()) {
            env.insert("ISC_USER", fbtest::serverCredentials().user);
            env.insert("ISC_PASSWORD", fbtest::serverCredentials().password);
        }
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.insert("LC_ALL", "de_DE.UTF-8");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(m_program, args);
    }

    static Result finish(QProcess& p, int timeoutMs = 60000) {
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return {-1, {}, QStringLiteral("hangs")};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
                QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    Result run(const QStringList& args, int timeoutMs = 60000) {
        QProcess p;
        start(p, args);
        return finish(p, timeoutMs);
    }

    QByteArray m_testLocks = qgetenv("FIREBIRD_LOCK");

    // True when an engine holds the file (its exclusive flock refuses ours).
    static bool heldByEngine(const QString& file) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    // An SMTP server that accepts connections and never answers: a run with a result mail to
    // it waits there. Returns "127.0.0.1:port"; the listener closes with the guard.
    static QString silentSmtpServer(int* listener) {
        *listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(*listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(*listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(*listener, reinterpret_cast<sockaddr*>(&address), &length);
        return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
    }

    // A display of its own for one test (Xvfb), or empty where there is none.
    struct VirtualDisplay {
        QProcess server;
        QString name;
        ~VirtualDisplay() {
            server.kill();
            server.waitForFinished();
        }
    };
    static bool startDisplay(VirtualDisplay& display) {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return false;
        for (int number = 90 + ::getpid() % 300; number < 400; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            display.name = QStringLiteral(":%1").arg(number);
            display.server.start("Xvfb", {display.name, "-nolisten", "tcp"});
            if (!display.server.waitForStarted())
                return false;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 10000 && display.server.state() == QProcess::Running &&
                   !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                QTest::qWait(50);
            if (display.server.state() == QProcess::Running)
                return true;
            display.server.waitForFinished();
        }
        return false;
    }

private slots:
    void initTestCase() {
        m_program = path("datensicherung");
        QVERIFY(QFile::copy(DS_PROGRAM, m_program));
        QVERIFY(QDir(m_dir.path()).mkpath("unc"));
        QVERIFY(QDir(m_dir.path()).mkpath("db"));
    }

    void init() {
        QFile::remove(path("BackUp.Pro"));
        for (const QString& f : QDir(path("db")).entryList(QDir::Files))
            QFile::remove(path("db/" + f));
    }

    void replaceJobRunsByName() {
        // Step 7 puts only whole databases live: two small ones of the embedded engine.
        fbtest::createSampleDatabase(3, path("db/Firma.gdb"));
        fbtest::createSampleDatabase(3, path("db/Firma_NEU.GDB"));
        fbtest::execute(3, path("db/Firma_NEU.GDB"), "update KUNDEN set KLEIN = 2 where ID = 1");
        writeFile(path("Backup.ini"),
                  jobLine("Tausch", "Replace=7", path("db/Firma.gdb"), path("unc")));
        const Result r = run({"TAUSCH"});
        QCOMPARE(r.exitCode, 0);
        const QString marker = QStringLiteral("select KLEIN from KUNDEN where ID = 1");
        QCOMPARE(fbtest::scalar(3, path("db/Firma.gdb"), marker).toInt(), 2);
        QCOMPARE(fbtest::scalar(3, path("db/Firma_ALT.GDB"), marker).toInt(), -12);
        const QList<QByteArray> protocol = readFile(path("BackUp.Pro")).split('\n');
        QCOMPARE(protocol.size(), 2); // one line and the final line break
        QVERIFY(protocol.first().startsWith("Tausch_"));
        QVERIFY(protocol.first().contains("umbenannt ~"));
        QVERIFY(protocol.first().endsWith("Erfolgreich beendet~\r"));
        QVERIFY(r.out.contains("Erfolgreich beendet"));
    }

    void refusedRunFailsWithoutProtocol() {
        writeFile(path("db/Firma_NEU.GDB"), "new");
        writeFile(path("Backup.ini"),
                  jobLine("Tausch", "Replace=7", path("db/Firma.gdb"), path("fehlt")));
        const Result r = run({"Tausch"});
        QVERIFY(r.exitCode != 0);
        QVERIFY(r.out.contains("Abbruch UNC-Pfad falsch"));
        QVERIFY(r.out.contains("Programm Abbruch"));
        QVERIFY(!QFile::exists(path("BackUp.Pro")));
        QCOMPARE(readFile(path("db/Firma_NEU.GDB")), QByteArray("new"));
    }

    void failedStepGivesNonZeroExit() {
        writeFile(path("db/Firma.gdb"), "live");
        writeFile(path("Backup.ini"),
                  jobLine("Tausch", "Replace=7", path("db/Firma.gdb"), path("unc")));
        const Result r = run({"Tausch"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(readFile(path("db/Firma.gdb")), QByteArray("live"));
        QVERIFY(readFile(path("BackUp.Pro")).contains("Programm Abbruch~"));
    }

    void firstOfTwoNamesDifferingInCaseRuns() {
        writeFile(path("db/Firma_NEU.GDB"), "new");
        writeFile(path("Backup.ini"),
                  jobLine("nacht", "", path("db/Firma.gdb"), path("unc")) +
                      jobLine("NACHT", "Replace=7", path("db/Firma.gdb"), path("unc")));
        QCOMPARE(run({"Nacht"}).exitCode, 0);
        QVERIFY(readFile(path("BackUp.Pro")).startsWith("nacht_")); // the name as the job has it
        QVERIFY(QFile::exists(path("db/Firma_NEU.GDB")));
    }

    void replaceAgainstTheServer() {
        if (!fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("no private Firebird server");
        const QString folder = fbtest::serverDataFolder();
        const QString db = folder + "/Ersetzen.gdb";
        for (const QString& f : {db, folder + "/Ersetzen_ALT.GDB", folder + "/Ersetzen_NEU.GDB"})
            QFile::remove(f);
        fbtest::createSampleDatabase(0, db);
        const auto rows = fbtest::sampleRows(0, db);
        writeFile(path("Backup.ini"), jobLine("Nacht", "Ersetzen=1,3,4,7", db, path("unc"), "TCP",
                                              fbtest::serverName()));
        const Result r = run({"Nacht"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(QFile::exists(folder + "/Ersetzen_ALT.GDB"));
        QVERIFY(!QFile::exists(folder + "/Ersetzen_NEU.GDB"));
        QCOMPARE(fbtest::sampleRows(0, db), rows);
        const QString protocol = QString::fromLatin1(readFile(path("BackUp.Pro")));
        for (const char* text :
             {"Herunterfahren \"", "Start BackUp", "Backup erfolgreich", "Start Restore",
              "Restore erfolgreich", "umbenannt ~", "Erfolgreich beendet~"})
            QVERIFY2(protocol.contains(QLatin1String(text)), text);
    }

    // As cron starts it: no locale at all, a database path with umlauts, the server written
    // host:port, and a user who is no SYSDBA but holds RDB$ADMIN, named as the job's "Rolle".
    void cronRunWithoutLocaleAsRoleUser() {
        if (!fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("no private Firebird server");
        const QString folder = fbtest::makeServerFolder(QStringLiteral("Größe-"));
        const QString db = folder + QStringLiteral("/Bücher.gdb");
        fbtest::createSampleDatabase(0, db);
        const auto rows = fbtest::sampleRows(0, db);
        const QString user = QStringLiteral("WARTUNG_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("pw%1").arg(QCoreApplication::applicationPid());
        fbtest::execute(
            0, db, QStringLiteral("create or alter user %1 password '%2'").arg(user, password));
        const auto dropUser = qScopeGuard([&] {
            fbtest::execute(0, db, QStringLiteral("drop user %1").arg(user));
            QDir(folder).removeRecursively();
        });
        fbtest::execute(0, db, QStringLiteral("grant RDB$ADMIN to %1").arg(user));
        // The restore makes a new database: that takes the right to create one.
        fbtest::execute(0, db, QStringLiteral("grant create database to user %1").arg(user));
        const QString server = QString(fbtest::serverName()).replace(u'/', u':');
        writeFile(path("Backup.ini"), QString::fromUtf8(jobLine("Nacht", "Ersetzen=1,3,4,7", db,
                                                                path("unc"), "TCP", server))
                                          .toLatin1());
        writeFile(path("Datensicherung.conf"), "[Nacht]\r\nRolle=RDB$ADMIN\r\n");
        const auto noConf = qScopeGuard([&] { QFile::remove(path("Datensicherung.conf")); });

        QProcess p;
        QProcessEnvironment env; // empty, as env -i leaves it; only the login as cron's would be
        env.insert("ISC_USER", user);
        env.insert("ISC_PASSWORD", password);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(m_program, {"Nacht"});
        const Result r = finish(p, 120000);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(QFile::exists(folder + QStringLiteral("/Bücher_ALT.GDB")));
        QCOMPARE(fbtest::sampleRows(0, db), rows);
    }

    // A backup zipped with a password on the server, then restored from that archive and put in
    // place; an archive that is missing leaves the live database where it was.
    void backupToArchiveAndBack() {
        if (!fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("no private Firebird server");
        const QString folder = fbtest::serverDataFolder();
        const QString db = folder + "/Kasse.gdb";
        for (const QString& f : QDir(folder).entryList({"Kasse*"}, QDir::Files))
            QFile::remove(folder + "/" + f);
        QDir(path("archiv")).removeRecursively();
        QVERIFY(QDir().mkpath(path("archiv")));
        fbtest::createSampleDatabase(0, db);
        const auto rows = fbtest::sampleRows(0, db);

        QStringList fields(21);
        fields[0] = "Sichern=3,4,5";
        fields[1] = "TCP";
        fields[2] = fbtest::serverName();
        fields[3] = db;
        fields[4] = path("archiv/Kasse.zip");
        fields[5] = folder;
        fields[13] = "Nachtsicherung";
        fields[15] = "Geheim!";
        fields[16] = "1";
        auto line = [&](const QString& name) {
            return ("JOB_" + name + "=" + fields.join(u'~') + "~\r\n").toLatin1();
        };
        writeFile(path("Backup.ini"), line("Sichern"));
        Result r = run({"Sichern"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        const QStringList archives = QDir(path("archiv")).entryList({"Kasse_*.zip"});
        QCOMPARE(archives.size(), 1);
        const QString archive = path("archiv/" + archives.first());
        QProcess sevenZip;
        sevenZip.start("7z", {"t", "-pGeheim!", archive});
        QVERIFY(sevenZip.waitForFinished(60000));
        QCOMPARE(sevenZip.exitCode(), 0);
        QVERIFY(
            QString::fromLatin1(readFile(path("BackUp.Pro"))).contains("Test <Kasse_NEU.GDB> ok~"));

        // Back from the archive: the restored file replaces a live database that has changed since.
        QFile::remove(folder + "/Kasse_NEU.GDB");
        fbtest::execute(3, db, "DELETE FROM KUNDEN");
        fields[0] = "Rücksichern=6,7";
        fields[1] = "LOCAL";
        fields[4] = archive;
        writeFile(path("Backup.ini"), line("Zurueck"));
        r = run({"Zurueck"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(QFile::exists(folder + "/Kasse_ALT.GDB"));
        QCOMPARE(fbtest::sampleRows(3, db), rows);

        // A missing archive fails before anything is replaced.
        const QByteArray live = readFile(db);
        fields[4] = path("archiv/fehlt.zip");
        writeFile(path("Backup.ini"), line("Zurueck"));
        r = run({"Zurueck"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.contains("-> UnZip-Fehler"));
        QCOMPARE(readFile(db), live);
    }

    void stoppedServerFails() {
        writeFile(path("Backup.ini"),
                  jobLine("Nacht", "Ersetzen=1,3,4,7", "/srv/db/Firma.gdb", path("unc"), "TCP",
                          QString("127.0.0.1/%1").arg(fbtest::closedPort())));
        const Result r = run({"Nacht"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains("-->Fehler beim Herunterfahren \"127.0.0.1/"), qPrintable(r.out));
        QVERIFY(r.out.contains("Systemfehler: \""));
        QVERIFY(r.out.contains("Programm Abbruch"));
        QVERIFY(!r.out.contains("Start BackUp"));
    }

    // The name on the command line finds a job by the one rule of job names (base/jobname.h):
    // no upper-casing that makes "Maß" into "MASS", "ß" and "ẞ" one letter, the Turkish dotted
    // and dotless i letters of their own. The protocol and the journal name the job that ran.
    void commandLineFindsJobsByTheNameRule_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("job"); // empty: "nicht gefunden"
        QTest::newRow("Maß") << "Maß"
                             << "Maß";
        QTest::newRow("MAẞ") << "MAẞ"
                             << "Maß";
        QTest::newRow("MASS") << "MASS"
                              << "MASS";
        QTest::newRow("mass") << "mass"
                              << "MASS";
        QTest::newRow("Straße") << "Straße"
                                << "Straße";
        QTest::newRow("STRASSE") << "STRASSE"
                                 << "";
        QTest::newRow("Süß") << "Süß"
                             << "Süß";
        QTest::newRow("SÜẞ") << "SÜẞ"
                             << "Süß";
        QTest::newRow("Süß decomposed") << QString::fromUtf16(u"Su\u0308\u00df") << "Süß";
        QTest::newRow("IZMIR") << "IZMIR"
                               << "Izmir";
        QTest::newRow("İZMİR") << "İZMİR"
                               << "";
        QTest::newRow("ızmır") << "ızmır"
                               << "";
    }
    void commandLineFindsJobsByTheNameRule() {
        QFETCH(QString, argument);
        QFETCH(QString, job);
        QByteArray ini;
        for (const char* name : {"MASS", "Maß", "Straße", "Süß", "Izmir"})
            ini += jobLine(QString::fromUtf8(name), "", path("db/x.gdb"), path("unc"));
        // The job file is Windows-1252: these names are all in its Latin-1 part.
        writeFile(path("Backup.ini"), QString::fromUtf8(ini).toLatin1());
        QFile::remove(path("Datensicherung.journal"));
        const Result r = run({argument});
        const QString protocol = QString::fromLatin1(readFile(path("BackUp.Pro")));
        const QString journal = QString::fromUtf8(readFile(path("Datensicherung.journal")));
        if (job.isEmpty()) {
            QCOMPARE(r.exitCode, 2);
            QCOMPARE(r.err.trimmed(), "Job \"" + argument + "\" nicht gefunden");
            QVERIFY(protocol.isEmpty());
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(protocol.startsWith(job + "_"), qPrintable(protocol));
        QVERIFY2(journal.contains("\"job\":\"" + job + "\""), qPrintable(journal));
    }

    // "3" for 2025, then "4,7" for 2024: both databases derive "Firma.GBK". The restore of
    // 2024 refuses the backup of 2025, and the live database of 2024 stays as it was.
    void backupOfAnotherDatabaseNeverGoesLive() {
        const QString y2024 = path("db/Firma.2024.fdb");
        const QString y2025 = path("db/Firma.2025.fdb");
        fbtest::createSampleDatabase(3, y2025, 4);
        fbtest::createSampleDatabase(3, y2024);
        writeFile(path("Backup.ini"), jobLine("J2025", "3", y2025, path("unc")) +
                                          jobLine("J2024", "4,7", y2024, path("unc")));
        Result r = run({"J2025"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(QFile::exists(path("db/Firma.GBK")));
        const QByteArray live = readFile(y2024);
        r = run({"J2024"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains("--> Rücksicherung abgelehnt: <" + path("db/Firma.GBK") +
                                "> ist eine Sicherung der Datenbank <" + y2025 +
                                ">, nicht der Datenbank <" + y2024 + "> dieses Jobs"),
                 qPrintable(r.out));
        QVERIFY(r.out.contains("Programm Abbruch"));
        QCOMPARE(readFile(y2024), live);
        QCOMPARE(fbtest::scalar(3, y2024, "select count(*) from KUNDEN").toInt(), 3);
        QVERIFY(QFile::exists(path("db/Firma.GBK")));
        QVERIFY(!QFile::exists(path("db/Firma_NEU.GDB")));
        QVERIFY(!QFile::exists(path("db/Firma_ALT.GDB")));
    }

    // While a run works on the files its database derives, a run of another job whose database
    // derives the same files is refused before any step, with a message and a journal line; a
    // job on other files runs.
    void runRefusedWhileAnotherWorksOnItsFiles() {
        const QString y2024 = path("db/Firma.2024.fdb");
        fbtest::createSampleDatabase(3, y2024);
        writeFile(path("Backup.ini"),
                  jobLine("J2024", "3", y2024, path("unc")) +
                      jobLine("Leer", "", path("db/Firma.2025.fdb"), path("unc")));
        QFile::remove(path("Datensicherung.journal"));
        ds::RunContext other;
        other.protocol = 3;
        other.databasePath = path("db/Firma.2025.fdb");
        other.backupFile = path("db/Firma.GBK");
        other.newDbFile = path("db/Firma_NEU.GDB");
        other.oldDbFile = path("db/Firma_ALT.GDB");
        ds::DerivedFileLocks held = ds::LockDerivedFiles(m_dir.path() + "/", other);
        QVERIFY(held.taken());
        Result r = run({"J2024"});
        QCOMPARE(r.exitCode, 1);
        const QString refused = "Der Job \"J2024\" wird abgelehnt: ein anderer Lauf arbeitet "
                                "gerade mit <" +
                                path("db/Firma.GBK") + ">.";
        QVERIFY2(r.err.contains(refused), qPrintable(r.err + r.out));
        QVERIFY(!r.out.contains("Start BackUp"));
        QVERIFY(!QFile::exists(path("db/Firma.GBK")));
        const QString journal = QString::fromUtf8(readFile(path("Datensicherung.journal")));
        QVERIFY2(journal.contains("\"result\":\"abgewiesen\"") &&
                     journal.contains(QString(refused).replace("\"", "\\\"")),
                 qPrintable(journal));
        // A job without steps on the derived files is not held up.
        QCOMPARE(run({"Leer"}).exitCode, 0);
        held = {};
        r = run({"J2024"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(QFile::exists(path("db/Firma.GBK")));
    }

    void unknownNameEndsWithError() {
        writeFile(path("Backup.ini"), jobLine("Tausch", "7", path("db/x.gdb"), path("unc")));
        const Result r = run({"Niemand"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("Job \"Niemand\" nicht gefunden"));
    }

    // A job line without a name stops the loading; the walk for the named job ends there too:
    // nothing runs, one message, exit code 1 (whether the job stands before or after it).
    void rowWithoutNameEndsTheWalk_data() {
        QTest::addColumn<QString>("job");
        QTest::newRow("before the row") << "Vorher";
        QTest::newRow("after the row") << "Nachher";
        QTest::newRow("no such job") << "Niemand";
    }
    void rowWithoutNameEndsTheWalk() {
        QFETCH(QString, job);
        const QByteArray ini = jobLine("Vorher", "", path("db/Firma.gdb"), path("unc")) +
                               jobLine("", "", path("db/Firma.gdb"), path("unc")) +
                               jobLine("Nachher", "", path("db/Firma.gdb"), path("unc"));
        writeFile(path("Backup.ini"), ini);
        const Result r = run({job}, 20000);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err.count("Bitte Namen eingeben"), 1);
        QVERIFY2(r.err.size() < 200, qPrintable(r.err.left(200)));
        QVERIFY(!QFile::exists(path("BackUp.Pro"))); // no run
        QCOMPARE(readFile(path("Backup.ini")), ini);
    }

    // Without a display and without a job the window could never be closed.
    void withoutJobNameShowsUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no argument") << QStringList{};
        QTest::newRow("empty argument") << QStringList{""};
    }
    void withoutJobNameShowsUsage() {
        QFETCH(QStringList, args);
        writeFile(path("Backup.ini"), jobLine("Tausch", "7", path("db/x.gdb"), path("unc")));
        const Result r = run(args, 20000);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("Aufruf: datensicherung <Jobname> | CLIPBOARD"),
                 qPrintable(r.err));
        QVERIFY(!QFile::exists(path("BackUp.Pro")));
    }

    // Without a display there is no clipboard to import from: that is said, and the job file
    // stays as it was.
    void clipboardWithNothingToImportFails() {
        const QByteArray ini = jobLine("Tausch", "7", path("db/x.gdb"), path("unc"));
        writeFile(path("Backup.ini"), ini);
        const Result r = run({"Clipboard"}, 20000);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Keine Jobs in der Zwischenablage"), qPrintable(r.err));
        QCOMPARE(readFile(path("Backup.ini")), ini);
    }

    // A run of a job while another run of the same job is under way is refused before any
    // step; another job runs meanwhile; a run lock left by a killed run does not block.
    void secondRunOfTheSameJobIsRefused() {
        // An SMTP server that accepts connections and never answers holds the first run in its
        // result mail, after its step.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        const auto closeListener = qScopeGuard([&] { ::close(listener); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 8), 0);
        socklen_t length = sizeof address;
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const QString silentHost = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));

        // The first run is refused for its folder and then waits for its failure mail.
        QStringList fields(21);
        fields[5] = path("fehlt");
        fields[6] = silentHost;
        fields[7] = "Backup";
        fields[8] = "backup@firma.de";
        fields[9] = "admin@firma.de";
        writeFile(path("Backup.ini"), ("JOB_Nacht=" + fields.join(u'~') + "~\r\n").toUtf8() +
                                          jobLine("Lager", "", path("db/x.gdb"), path("unc")));

        QProcess first;
        start(first, {"Nacht"});
        QElapsedTimer waited;
        waited.start();
        QByteArray firstOut;
        while (!firstOut.contains("Abbruch UNC-Pfad falsch") && waited.elapsed() < 20000) {
            first.waitForReadyRead(200);
            firstOut += first.readAllStandardOutput();
        }
        QVERIFY2(firstOut.contains("Abbruch UNC-Pfad falsch"), "the first run did not start");

        Result r = run({"nacht"}, 20000);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Der Job \"Nacht\" läuft bereits; dieser Start wird abgelehnt."),
                 qPrintable(r.err + r.out));
        QVERIFY(!r.out.contains("Abbruch UNC-Pfad falsch"));
        // The refused start leaves its trace in the run journal.
        QVERIFY2(readFile(path("Datensicherung.journal")).contains("\"result\":\"abgewiesen\""),
                 readFile(path("Datensicherung.journal")).constData());

        r = run({"Lager"}, 20000);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(readFile(path("BackUp.Pro")).startsWith("Lager_"));

        // Killed in the middle of its run: the next run of the job is not blocked.
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        writeFile(path("Backup.ini"), jobLine("Nacht", "", path("db/x.gdb"), path("unc")));
        r = run({"Nacht"}, 20000);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("Erfolgreich beendet"));
    }

    // A lock file that is a link, not a regular file, a second name of another lock of the run
    // or another user's file refuses the run before its first step: German reason, exit code
    // 1, a journal line "abgewiesen"; nothing is created through a link, nothing waits.
    void unusableLockFileRefusesTheRun_data() {
        QTest::addColumn<QString>("lock"); // "job", "protocol"
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString link =
            "sie ist eine symbolische Verknüpfung; bitte die Verknüpfung entfernen";
        QTest::newRow("dangling link at the job's lock") << "job"
                                                         << "dangling link" << link;
        QTest::newRow("protocol lock a link to the job's lock") << "protocol"
                                                                << "link" << link;
        QTest::newRow("protocol lock a second name of the job's lock")
            << "protocol"
            << "hard link"
            << "sie ist dieselbe Datei wie die Sperrdatei \"%JOBLOCK%\", die dieser Lauf schon "
               "hält";
        QTest::newRow("pipe at the job's lock") << "job"
                                                << "pipe"
                                                << "sie ist keine gewöhnliche Datei";
        QTest::newRow("job's lock left by a run of another user")
            << "job"
            << "foreign"
            << "sie gehört dem Benutzer \"%OTHER%\", nicht \"%ME%\"; "
               "bitte die Datei entfernen";
    }
    void unusableLockFileRefusesTheRun() {
        QFETCH(QString, lock);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == "foreign" && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        writeFile(path("Backup.ini"), jobLine("Nacht", "", path("db/x.gdb"), path("unc")));
        for (const QString& other : QDir(m_dir.path()).entryList({"Job_*.lock"}, QDir::Files))
            QFile::remove(path(other));              // left by the cases before; no run holds them
        QCOMPARE(run({"Nacht"}, 20000).exitCode, 0); // makes the run's lock files
        const QStringList jobLocks = QDir(m_dir.path()).entryList({"Job_*.lock"}, QDir::Files);
        QCOMPARE(jobLocks.size(), 1);
        const QString jobLock = path(jobLocks.first());
        const QString target = lock == "job" ? jobLock : path("BackUp.Pro.lock");
        QTemporaryDir outside;
        QVERIFY(QFile::remove(target));
        const QByteArray native = QFile::encodeName(target);
        if (kind == "dangling link")
            QVERIFY(QFile::link(outside.filePath("angelegt"), target));
        else if (kind == "link")
            QVERIFY(QFile::link(jobLock, target));
        else if (kind == "hard link")
            QCOMPARE(::link(QFile::encodeName(jobLock).constData(), native.constData()), 0);
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (kind == "foreign") {
            writeFile(target, {});
            QCOMPARE(::chmod(native.constData(), 0600), 0);
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        }
        const auto repair = qScopeGuard([&] { QFile::remove(target); });
        QFile::remove(path("Datensicherung.journal"));
        QFile::remove(path("BackUp.Pro"));

        const Result r = run({"Nacht"}, 20000);
        auto name = [](uid_t uid) {
            const passwd* entry = ::getpwuid(uid);
            return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
        };
        const QString refused = "Der Job \"Nacht\" wird nicht gestartet: Sperrdatei \"" + target +
                                "\" wird nicht benutzt: " +
                                QString(reason)
                                    .replace("%JOBLOCK%", jobLock)
                                    .replace("%OTHER%", name(65534))
                                    .replace("%ME%", name(::geteuid()));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(refused), qPrintable(r.err + "\n---\n" + refused));
        QVERIFY2(!r.out.contains("Erfolgreich beendet"), qPrintable(r.out));
        QVERIFY(!QFileInfo::exists(outside.filePath("angelegt")));
        QVERIFY(!QFileInfo::exists(path("BackUp.Pro"))); // no step ran, no protocol line
        const QList<QByteArray> journal = readFile(path("Datensicherung.journal")).split('\n');
        QVERIFY(!journal.isEmpty());
        const QJsonObject entry = QJsonDocument::fromJson(journal.first()).object();
        QCOMPARE(entry.value("result").toString(), QString("abgewiesen"));
        QCOMPARE(entry.value("exit_code").toInt(), 1);
        QCOMPARE(entry.value("log").toArray().first().toString(), refused);
    }

    // Two runs of two jobs ending at the same moment, many times over a protocol file that is
    // nearly full: every run keeps its line.
    void concurrentRunsKeepEveryProtocolLine() {
        writeFile(path("Backup.ini"), jobLine("Eins", "", path("db/x.gdb"), path("unc")) +
                                          jobLine("Zwei", "", path("db/x.gdb"), path("unc")));
        QByteArray protocol;
        const QByteArray filler(2000, 'x');
        for (int i = 0; i < 400; ++i)
            protocol += "Alt_01.01.2004_10:00:" + QByteArray::number(i) + "=" + filler + "~\r\n";
        writeFile(path("BackUp.Pro"), protocol);
        constexpr int kRounds = 30;
        int lost = 0;
        for (int round = 0; round < kRounds; ++round) {
            QProcess one;
            QProcess two;
            start(one, {"Eins"});
            start(two, {"Zwei"});
            const Result a = finish(one);
            const Result b = finish(two);
            QCOMPARE(a.exitCode, 0);
            QCOMPARE(b.exitCode, 0);
            const QList<QByteArray> lines = readFile(path("BackUp.Pro")).split('\n');
            const auto count = [&](const char* prefix) {
                return std::count_if(lines.begin(), lines.end(),
                                     [&](const QByteArray& l) { return l.startsWith(prefix); });
            };
            lost = 2 * (round + 1) - int(count("Eins_") + count("Zwei_"));
            if (lost > 0)
                QFAIL(qPrintable(
                    QStringLiteral("round %1: %2 protocol lines lost").arg(round + 1).arg(lost)));
            QCOMPARE(count("Alt_"), 400);
        }
    }

    void localRunNeverWaitsOnTheMachinesLockFolder() {
        // Another process holds the start-up lock of the lock folder the environment names
        // (as one that stopped or hangs there does): a LOCAL run goes on with a folder of its
        // own and ends.
        fbtest::createSampleDatabase(3, path("db/Firma.gdb"));
        QTemporaryDir machineLocks;
        const QByteArray init = QFile::encodeName(machineLocks.filePath("fb_init"));
        const int fd = ::open(init.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        QVERIFY(fd >= 0);
        const auto release = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::flock(fd, LOCK_EX), 0);
        writeFile(path("Backup.ini"),
                  jobLine("Sichern", "Sichern=3", path("db/Firma.gdb"), path("unc")));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(machineLocks.path()));
        const auto restoreLocks =
            qScopeGuard([old = m_testLocks] { qputenv("FIREBIRD_LOCK", old); });
        QProcess p;
        start(p, {"Sichern"});
        const QString pid = QString::number(p.processId());
        const Result r = finish(p, 90000);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFileInfo::exists(path("db/Firma.GBK")));
        // Its own folder goes with it.
        QCOMPARE(QDir(QDir::tempPath())
                     .entryList({"datensicherung-firebird." + pid + ".*"}, QDir::Dirs)
                     .size(),
                 0);
    }

    void localRunNamesTheProcessThatHoldsTheDatabase() {
        // Another program's embedded engine has the database open: the run fails and says who.
        if (QStandardPaths::findExecutable("isql-fb").isEmpty())
            DS_SKIP_OR_FAIL("isql-fb not installed");
        fbtest::createSampleDatabase(3, path("db/Firma.gdb"));
        QTemporaryDir otherLocks;
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FIREBIRD_LOCK", otherLocks.path());
        holder.setProcessEnvironment(env);
        holder.start("isql-fb", {"-user", "SYSDBA", path("db/Firma.gdb")});
        holder.write("select 1 from RDB$DATABASE;\n");
        QTRY_VERIFY_WITH_TIMEOUT(heldByEngine(path("db/Firma.gdb")), 30000);
        const qint64 holderPid = holder.processId();
        writeFile(path("Backup.ini"),
                  jobLine("Sichern", "Sichern=3", path("db/Firma.gdb"), path("unc")));
        const Result r = run({"Sichern"});
        holder.write("quit;\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(r.exitCode, 1);
        const QString said = QStringLiteral("Die Datenbank <%1> ist von einem anderen Prozess "
                                            "geöffnet: isql-fb (Prozess %2).")
                                 .arg(path("db/Firma.gdb"))
                                 .arg(holderPid);
        QVERIFY2(r.out.contains(said), qPrintable(r.out));
    }

    void signalEndsTheProgram_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("window");
        QTest::newRow("SIGTERM during a run") << int(SIGTERM) << false;
        QTest::newRow("SIGINT during a run") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, window open on a display") << int(SIGTERM) << true;
    }
    void signalEndsTheProgram() {
        // A scheduler's or a person's signal ends the program in whatever state it is: a run
        // waiting for a mail server, or the window open.
        QFETCH(int, signal);
        QFETCH(bool, window);
        VirtualDisplay display;
        if (window && !startDisplay(display))
            DS_SKIP_OR_FAIL("Xvfb not installed");
        int listener = -1;
        const QString silentHost = silentSmtpServer(&listener);
        const auto closeListener = qScopeGuard([&] { ::close(listener); });
        QStringList fields(21);
        fields[0] = "Sichern=3";
        fields[1] = "LOCAL";
        fields[3] = path("db/Firma.gdb");
        fields[5] = path("unc");
        fields[6] = silentHost;
        fields[7] = "Backup";
        fields[8] = "backup@firma.de";
        fields[9] = "admin@firma.de";
        fbtest::createSampleDatabase(3, path("db/Firma.gdb"));
        writeFile(path("Backup.ini"), ("JOB_Nacht=" + fields.join(u'~') + "~\r\n").toUtf8());
        QProcess p;
        if (window) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display.name);
            env.remove("QT_QPA_PLATFORM");
            env.remove("WAYLAND_DISPLAY");
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(m_dir.path());
            p.start(m_program, {});
            QTest::qWait(3000); // the window is up
        } else {
            start(p, {"Nacht"});
            QElapsedTimer waited;
            waited.start();
            QByteArray out;
            while (!out.contains("Backup erfolgreich") && waited.elapsed() < 30000) {
                p.waitForReadyRead(200);
                out += p.readAllStandardOutput();
            }
            QVERIFY2(out.contains("Backup erfolgreich"), out.constData());
        }
        QCOMPARE(p.state(), QProcess::Running);
        const QString pid = QString::number(p.processId());
        ::kill(pid_t(p.processId()), signal);
        const Result r = finish(p, 30000);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Signal %1 empfangen: Datensicherung wird beendet.")
                                    .arg(signal == SIGINT ? "SIGINT" : "SIGTERM")),
                 qPrintable(r.err));
        QVERIFY(!heldByEngine(path("db/Firma.gdb")));
        // The engine's lock folder of the process goes with it.
        QCOMPARE(QDir(QDir::tempPath())
                     .entryList({"datensicherung-firebird." + pid + ".*"}, QDir::Dirs)
                     .size(),
                 0);
    }

    void signalEndsTheDesigner() {
        // "--designer" alone: a signal ends it as it ends the window, with the German line.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(m_program, {"--designer", path("neu.frf")});
        QVERIFY(p.waitForStarted());
        QTest::qWait(2000); // the designer is up
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), SIGTERM);
        const Result r = finish(p, 30000);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Signal SIGTERM empfangen: Datensicherung wird beendet."),
                 qPrintable(r.err));
    }

    void lostDisplayEndsTheProgram() {
        // The display goes away under an open window: the program ends instead of spinning.
        VirtualDisplay display;
        if (!startDisplay(display))
            DS_SKIP_OR_FAIL("Xvfb not installed");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display.name);
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        p.start(m_program, {});
        QTest::qWait(3000);
        QCOMPARE(p.state(), QProcess::Running);
        display.server.kill();
        display.server.waitForFinished();
        QVERIFY2(p.waitForFinished(30000), "still running 30 s after its display went");
        QVERIFY(p.exitStatus() == QProcess::NormalExit);
        QVERIFY(p.exitCode() != 0);
    }

    void printJobExportsTheReport() {
        // "Drucken=8" over the demo database: the template exported into the job's output file.
        if (QStandardPaths::findExecutable("isql-fb").isEmpty())
            DS_SKIP_OR_FAIL("isql-fb not installed: the demo database cannot be made");
        const QString db = path("db/Demo.gdb");
        QCOMPARE(QProcess::execute("bash", {DS_SOURCE_DIR "/scripts/make-demo-db.sh", db}), 0);
        QFile::remove(path("liste.frf"));
        QVERIFY(QFile::copy(DS_SOURCE_DIR "/examples/demo-kundenliste.frf", path("liste.frf")));
        QStringList fields(21);
        fields[0] = "Drucken=8";
        fields[1] = "LOCAL";
        fields[3] = db;
        fields[5] = path("unc");
        fields[17] = path("liste.frf");
        fields[19] = path("db/liste.pdf");
        writeFile(path("Backup.ini"), ("JOB_Liste=" + fields.join('~') + "~\r\n").toUtf8());
        const Result r = run({"Liste"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("Druckausgabe <" + path("liste.frf") + ">"), qPrintable(r.out));
        QVERIFY(r.out.contains("Drucken beendet"));
        QVERIFY(readFile(path("db/liste.pdf")).startsWith("%PDF"));
        QVERIFY(readFile(path("BackUp.Pro")).contains("Erfolgreich beendet~"));
    }
};

QTEST_GUILESS_MAIN(TestUnattended)
#include "test_unattended.moc"
