// A job with destinations off the machine, run by name as a scheduler does: the archive of its
// zip step is copied to a folder and to the SFTP server of scripts/services.sh, verified there,
// logged, listed in the journal's "copies" and counted in the monitoring answer; a destination
// that fails fails the run.

#include "harness/fbtestenv.h"
#include "harness/peers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Every test starts the built program as a child process and works inside one shared temporary
// directory. initTestCase creates the folders home, unc, archiv and nas there. Each test rewrites
// Backup.ini and Datensicherung.conf in home, but files left in archiv by earlier tests stay for
// later ones.
class TestOffsiteRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every file the tests and the child program touch lies under m_dir, which QTemporaryDir
    // removes when the test object is destroyed.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // QVERIFY in a void helper only returns from the helper, so a failed open records a test
    // failure while the caller goes on.
    static void writeFile(const QString& file, const QByteArray& content) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // A file that cannot be opened reads as an empty array, so a missing file and an empty file
    // look the same to the comparisons.
    static QByteArray readFile(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    struct Result {
        int exitCode;
        QString out;
        QString err;
    };

    // The display variables are removed so the program cannot reach a window system.
    // DATENSICHERUNG_HOME points it at the home folder, where the job files are written.
    // DS_TEST_PASSPHRASE is the secret that "Passphrase=env:DS_TEST_PASSPHRASE" refers to, and the
    // tests later check that it appears in no output.
    Result run(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.insert("DATENSICHERUNG_HOME", path("home"));
        env.insert("DS_TEST_PASSPHRASE", "nicht-im-protokoll-42");
        p.setProcessEnvironment(env);
        p.start(DS_PROGRAM, args);
        // A run taking more than 120 s is killed and reported as exit code -1 with err "hangs", so
        // QVERIFY2 messages show the hang instead of stale output.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return {-1, {}, QStringLiteral("hangs")};
        }
        // Standard output and standard error stay apart because some tests expect a message on one
        // stream only, such as the fetch failure on err.
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // The job "Nacht": zip of daten.txt from the UNC folder into a stamped archive.
    void writeJob(const QByteArray& destinations, const QString& archiveFolder = "archiv") {
        // The job line has 21 fields, and those not set stay empty. After the join and the extra
        // '~', the line ends in a tilde and CRLF.
        QStringList fields(21);
        fields[0] = "Sichern=5";
        fields[1] = "LOCAL";
        fields[4] = path(archiveFolder + "/Kunde.zip");
        fields[5] = path("unc");
        fields[14] = "daten.txt";
        fields[16] = "1";
        // Backup.ini is rewritten whole, so only the job "Nacht" exists afterwards. The conf file
        // gets the section [Nacht] followed by the given destination and retention lines.
        writeFile(path("home/Backup.ini"), ("JOB_Nacht=" + fields.join(u'~') + "~\r\n").toUtf8());
        writeFile(path("home/Datensicherung.conf"), "[Nacht]\n" + destinations);
    }

    // Builds the lines of one SFTP destination from the DS_SFTP_* variables, for example n = 2 and
    // folder "kasse" give keys "Auslagerung.2.Art" up to "Auslagerung.2.Pfad=<root>/kasse". Unlike
    // the lines in copiesAreVerifiedJournaledAndCounted, they carry no Passphrase key.
    QByteArray sftpLines(int n, const QString& folder) {
        const QByteArray k = "Auslagerung." + QByteArray::number(n) + ".";
        return k + "Art=sftp\n" + k + "Host=" + qgetenv("DS_SFTP_HOST") + "\n" + k +
               "Port=" + qgetenv("DS_SFTP_PORT") + "\n" + k +
               "Benutzer=" + qgetenv("DS_SFTP_USER") + "\n" + k +
               "Schluesseldatei=" + qgetenv("DS_SFTP_KEY") + "\n" + k +
               "Pfad=" + qgetenv("DS_SFTP_ROOT") + "/" + folder.toUtf8() + "\n";
    }

    // The journal holds one JSON object per line; trimming drops the final newline so last() is
    // the newest entry rather than an empty string, which would give an empty object.
    QJsonObject lastJournalEntry() {
        const QList<QByteArray> lines =
            readFile(path("home/Datensicherung.journal")).trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }

private slots:
    // The source file is 200000 bytes of 'D', shared by every job that zips daten.txt from the unc
    // folder.
    void initTestCase() {
        for (const char* folder : {"home", "unc", "archiv", "nas"})
            QVERIFY(QDir(m_dir.path()).mkpath(folder));
        writeFile(path("unc/daten.txt"), QByteArray(200000, 'D'));
    }

    void copiesAreVerifiedJournaledAndCounted() {
        QByteArray destinations =
            "Auslagerung.1.Art=ordner\nAuslagerung.1.Pfad=" + path("nas").toUtf8() + "\n";
        // The SFTP destination is added only when DS_SFTP_PORT is set. Without it the test fails
        // in CI but otherwise runs with the folder destination alone, and every count below
        // switches between 2 and 1.
        const bool sftp = qEnvironmentVariableIsSet("DS_SFTP_PORT");
        if (sftp)
            destinations +=
                "Auslagerung.2.Art=sftp\nAuslagerung.2.Host=" + qgetenv("DS_SFTP_HOST") +
                "\nAuslagerung.2.Port=" + qgetenv("DS_SFTP_PORT") +
                "\nAuslagerung.2.Benutzer=" + qgetenv("DS_SFTP_USER") +
                "\nAuslagerung.2.Schluesseldatei=" + qgetenv("DS_SFTP_KEY") +
                "\nAuslagerung.2.Passphrase=env:DS_TEST_PASSPHRASE"
                "\nAuslagerung.2.Pfad=" +
                qgetenv("DS_SFTP_ROOT") + "/nacht\n";
        // The remote folder is cleared first so that the file compared after the run can only come
        // from this run.
        if (sftp)
            QDir(qEnvironmentVariable("DS_SFTP_ROOT") + "/nacht").removeRecursively();
        else if (harness::inCi())
            QFAIL("no SFTP server (scripts/services.sh start)");
        writeJob(destinations);
        const Result r = run({"Nacht"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));

        // archiv is empty before this test, so the run must leave exactly one stamped Kunde_*.zip,
        // whose name is then used at every destination.
        const QStringList archives = QDir(path("archiv")).entryList({"Kunde_*.zip"}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        const QString name = archives.first();
        const QByteArray bytes = readFile(path("archiv/") + name);
        // The hex SHA-256 of the local archive is the value each journal entry in "copies" must
        // carry.
        const QString sha = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QCOMPARE(readFile(path("nas/") + name), bytes);
        QVERIFY2(r.out.contains("Kopie <" + name + "> nach <" + path("nas") + "/> geprüft ("),
                 qPrintable(r.out));

        // Entries in "copies" follow the destination numbers, so the first is the folder
        // destination 1 and the last is SFTP destination 2.
        const QJsonArray copies = lastJournalEntry().value("copies").toArray();
        QCOMPARE(copies.size(), sftp ? 2 : 1);
        const QJsonObject first = copies.first().toObject();
        QCOMPARE(first.value("destination").toString(), path("nas") + "/");
        QCOMPARE(first.value("object").toString(), name);
        // JSON numbers come back as doubles, so the byte count is cast to qint64 before comparing
        // with the archive size.
        QCOMPARE(qint64(first.value("bytes").toDouble()), bytes.size());
        QCOMPARE(first.value("sha256").toString(), sha);
        if (sftp) {
            QCOMPARE(readFile(qEnvironmentVariable("DS_SFTP_ROOT") + "/nacht/" + name), bytes);
            QCOMPARE(copies.last().toObject().value("sha256").toString(), sha);
        }
        // No secret in what the run leaves behind.
        for (const char* file : {"BackUp.Pro", "Datensicherung.journal"})
            QVERIFY(!readFile(path("home/") + file).contains("nicht-im-protokoll-42"));
        QVERIFY(!r.out.contains("nicht-im-protokoll-42"));

        // The monitoring answer for a good run ends with " copies=N", where N is the number of
        // verified copies of the last run.
        const Result check = run({"--check", "Nacht"});
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(check.out.trimmed().endsWith(QStringLiteral(" copies=%1").arg(sftp ? 2 : 1)),
                 qPrintable(check.out));

        // Listed at every destination, fetched back from each into the UNC folder.
        const Result listed = run({"--list-remote", "Nacht"});
        // Each archive appears once per destination as its name followed by two spaces. The
        // .sha256 files stored beside the copies must not be listed.
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.out.count(name + "  "), sftp ? 2 : 1);
        QVERIFY(!listed.out.contains(".sha256"));
        // Before each fetch the local copy in unc is removed, so equal bytes afterwards prove that
        // the fetch from destination 1 or 2 wrote it. Either wording of the success line is
        // accepted.
        for (const QString& from : sftp ? QStringList{"1", "2"} : QStringList{"1"}) {
            QFile::remove(path("unc/") + name);
            const Result fetched = run({"--fetch", "Nacht", "--from", from});
            QVERIFY2(fetched.exitCode == 0, qPrintable(fetched.out + fetched.err));
            QCOMPARE(readFile(path("unc/") + name), bytes);
            QVERIFY2(fetched.out.contains(") geholt nach <") ||
                         fetched.out.contains("> geholt nach <"),
                     qPrintable(fetched.out));
        }
        // A copy that changed at the destination is not fetched.
        writeFile(path("nas/") + name, "verändert");
        // The archive is removed from unc so that its absence afterwards shows the failed fetch
        // wrote nothing there.
        QFile::remove(path("unc/") + name);
        // This time the archive is named explicitly. Its copy at destination 1 now holds other
        // bytes, so its SHA-256 no longer matches.
        const Result damaged = run({"--fetch", "Nacht", "--from", "1", name});
        QCOMPARE(damaged.exitCode, 1);
        QVERIFY2(damaged.err.startsWith("-> Holen von <" + path("nas") +
                                        "/> fehlgeschlagen: SHA-256 der geholten Datei "),
                 qPrintable(damaged.err));
        // Neither the archive nor any other file, such as a partial download, is left in unc; only
        // daten.txt remains.
        QVERIFY(!QFileInfo::exists(path("unc/") + name));
        QCOMPARE(QDir(path("unc")).entryList(QDir::Files), QStringList{"daten.txt"});
    }

    // Backup, test restore and zip over the embedded engine, copied to a folder and the SFTP
    // server; the local archive lost, fetched back from the SFTP server and restored by a
    // job "6,7". A job without a zip step copies its backup file before the restore deletes it.
    void fetchedArchiveRestores() {
        // Needs the SFTP server, because the archive is fetched back from destination 2.
        if (!qEnvironmentVariableIsSet("DS_SFTP_PORT"))
            DS_SKIP_OR_FAIL("no SFTP server (scripts/services.sh start)");
        // Clears the remote folder "kasse" so that only this test's files are there.
        QDir(qEnvironmentVariable("DS_SFTP_ROOT") + "/kasse").removeRecursively();
        QVERIFY(QDir().mkpath(path("db")));
        QVERIFY(QDir().mkpath(path("kasse-nas")));
        const QString db = path("db/Kasse.gdb");
        // rows holds the sample table's content before any step runs; the restore at the end must
        // bring exactly these rows back.
        fbtest::createSampleDatabase(3, db);
        const auto rows = fbtest::sampleRows(3, db);
        // Field 3 is the database file, field 4 the archive path and field 5 the folder "db";
        // fields 0 and 4 are replaced for each run by jobs().
        QStringList fields(21);
        fields[1] = "LOCAL";
        fields[3] = db;
        fields[4] = path("kasse-archiv/Kasse.zip");
        fields[5] = path("db");
        fields[16] = "1";
        QVERIFY(QDir().mkpath(path("kasse-archiv")));
        // Rewrites Backup.ini with the step field and field 4. The line is written as Latin-1,
        // unlike writeJob's UTF-8, and "Rücksichern" contains a character where the two differ.
        auto jobs = [&](const QString& art, const QString& zielpfad) {
            fields[0] = art;
            fields[4] = zielpfad;
            writeFile(path("home/Backup.ini"),
                      ("JOB_Kasse=" + fields.join(u'~') + "~\r\n").toLatin1());
        };
        // Destination 1 is the folder kasse-nas and destination 2 the SFTP folder "kasse", shared
        // by all three runs of this test.
        writeFile(path("home/Datensicherung.conf"),
                  "[Kasse]\nAuslagerung.1.Art=ordner\nAuslagerung.1.Pfad=" +
                      path("kasse-nas").toUtf8() + "\n" + sftpLines(2, "kasse"));

        // Steps 3 and 4 without a zip step: the backup file Kasse.GBK must be copied to the
        // destinations before the restore step deletes it, which the next lines check.
        jobs("Nur=3,4", path("kasse-archiv/Kasse.zip"));
        Result r = run({"Kasse"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(!QFileInfo::exists(path("db/Kasse.GBK"))); // the restore step removed it
        QVERIFY(QFileInfo(path("kasse-nas/Kasse.GBK")).size() > 0);
        QVERIFY2(r.out.contains("Kopie <Kasse.GBK> nach <" + path("kasse-nas") + "/> geprüft"),
                 qPrintable(r.out));

        // QVERIFY proves that the first run left Kasse_NEU.GDB in the db folder; it is removed
        // before the second run.
        QVERIFY(QFile::remove(path("db/Kasse_NEU.GDB")));
        // With step 5 the zip archive is what gets copied, so the journal lists two copies: folder
        // and SFTP.
        jobs("Sichern=3,4,5", path("kasse-archiv/Kasse.zip"));
        r = run({"Kasse"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(lastJournalEntry().value("copies").toArray().size(), 2);
        const QString name =
            QDir(path("kasse-archiv")).entryList({"Kasse_*.zip"}, QDir::Files).value(0);
        QVERIFY(!name.isEmpty());
        // The local archive is lost and the table emptied, so only a fetch and a restore can bring
        // the rows back.
        QVERIFY(QFile::remove(path("kasse-archiv/") + name));
        QFile::remove(path("db/Kasse_NEU.GDB"));
        fbtest::execute(3, db, "DELETE FROM KUNDEN");

        // Fetching from destination 2 puts the archive into the job's folder "db" (field 5), where
        // the next line expects it.
        r = run({"--fetch", "Kasse", "--from", "2"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY(QFileInfo::exists(path("db/") + name));
        // The restore job takes the fetched archive as field 4; afterwards the table must hold the
        // rows captured before the DELETE.
        jobs("Rücksichern=6,7", path("db/") + name);
        r = run({"Kasse"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QCOMPARE(fbtest::sampleRows(3, db), rows);
    }

    // A calendar rule that is no number: nothing goes, here or at the destination.
    void unreadableCalendarKeepsEverything() {
        // The stamped archive "Kunde_020120_0100.zip" exists locally and at the destination. With
        // Aufbewahren=1 it would be beyond the limit, but AufbewahrenTage=viele is no number, so
        // the run must warn and delete neither copy.
        QVERIFY(QDir().mkpath(path("kal-nas")));
        writeFile(path("archiv/Kunde_020120_0100.zip"), "alt");
        writeFile(path("kal-nas/Kunde_020120_0100.zip"), "alt");
        writeJob("Aufbewahren=1\nAufbewahrenTage=viele\nAuslagerung.1.Art=ordner\n"
                 "Auslagerung.1.Pfad=" +
                 path("kal-nas").toUtf8() + "\n");
        const Result r = run({"Nacht"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains("AufbewahrenTage, -Wochen oder -Monate ist keine Anzahl: alte "
                                "Sicherungen bleiben erhalten"),
                 qPrintable(r.out));
        QVERIFY(QFileInfo::exists(path("archiv/Kunde_020120_0100.zip")));
        QVERIFY(QFileInfo::exists(path("kal-nas/Kunde_020120_0100.zip")));
    }

    // What the retention would delete now, here and at a destination; nothing goes.
    void dryRunListsWhatWouldGo() {
        // here holds two stamped archives and one unrelated file. The destination also has a
        // .sha256 file for each archive.
        QVERIFY(QDir().mkpath(path("dry-archiv")));
        QVERIFY(QDir().mkpath(path("dry-nas")));
        const QStringList here = {"Kunde_010126_0100.zip", "Kunde_020126_0100.zip", "Notizen.txt"};
        const QStringList there =
            here + QStringList{"Kunde_020126_0100.zip.sha256", "Kunde_010126_0100.zip.sha256"};
        for (const QString& name : here)
            writeFile(path("dry-archiv/") + name, "x");
        for (const QString& name : there)
            writeFile(path("dry-nas/") + name, "x");
        writeJob("Aufbewahren=1\nAuslagerung.1.Art=ordner\nAuslagerung.1.Pfad=" +
                     path("dry-nas").toUtf8() + "\n",
                 "dry-archiv");
        // With Aufbewahren=1 only the newer 020126 archive is kept. The dry run names the older
        // archive locally, then the archive and its .sha256 file at the destination, and never
        // Notizen.txt. Its standard output is exactly these three lines.
        const Result r = run({"--dry-run", "Nacht"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, "Würde gelöscht: <" + path("dry-archiv/Kunde_010126_0100.zip") +
                            ">\nWürde gelöscht: <Kunde_010126_0100.zip> bei <" + path("dry-nas") +
                            "/>\nWürde gelöscht: <Kunde_010126_0100.zip.sha256> bei <" +
                            path("dry-nas") + "/>\n");
        // The file counts are unchanged in both folders, so the dry run deleted nothing.
        QCOMPARE(QDir(path("dry-archiv")).entryList(QDir::Files).size(), here.size());
        QCOMPARE(QDir(path("dry-nas")).entryList(QDir::Files).size(), there.size());
    }

    // A destination that cannot be reached: the run fails, the journal says "fehler", the
    // monitoring answer is CRITICAL, and the local archive stays.
    void failedCopyFailsTheRun() {
        // An older archive beyond "Aufbewahren=1": it stays while the new one has no copy.
        writeFile(path("archiv/Kunde_010120_0100.zip"), "alt");
        // The folder "nicht-gemountet" is never created, so the only destination cannot receive
        // the copy.
        writeJob("Aufbewahren=1\nAuslagerung.1.Art=ordner\nAuslagerung.1.Pfad=" +
                 path("nicht-gemountet").toUtf8() + "\n");
        const Result r = run({"Nacht"});
        // Exit code 1, "Programm Abbruch" in the log, "fehler" in the journal and exit code 2 from
        // --check all follow from the one failed copy.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains("-> Auslagerung fehlgeschlagen: keine geprüfte Kopie von <Kunde_"),
                 qPrintable(r.out));
        QVERIFY(r.out.contains("Programm Abbruch"));
        QCOMPARE(lastJournalEntry().value("result").toString(), QStringLiteral("fehler"));
        QCOMPARE(run({"--check", "Nacht"}).exitCode, 2);
        // Both the new stamped archive and the older 010120 one remain, although Aufbewahren=1
        // would otherwise remove the older one.
        QVERIFY(!QDir(path("archiv")).entryList({"Kunde_*.zip"}, QDir::Files).isEmpty());
        QVERIFY(QFileInfo::exists(path("archiv/Kunde_010120_0100.zip")));
    }
};

// No GUI application is created, matching the child runs, which are started without a display.
QTEST_GUILESS_MAIN(TestOffsiteRun)
#include "test_offsiterun.moc"
