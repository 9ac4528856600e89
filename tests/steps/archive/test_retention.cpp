// Keeping the newest N stamped archives of a job: only the job's own stamped archives go, the
// oldest first, spanned sets as a whole, the archive just written never.

#include "steps/archive/retention.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ds;

// Each test gets a fresh subfolder from init, fills it with empty files named like archives, runs
// KeepNewestArchives or its helpers, and then compares what is left in the folder and what was
// written to the log.
class TestRetention : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Changed by init before every test function, so files left by one test never reach another.
    QString m_folder;
    // Holds only the texts that RunContext::onLog passes with toLog set, in the order they were
    // sent, so the tests can check deletion order and exact messages.
    QStringList m_log;
    RunContext m_ctx;

    QString path(const QString& name) const { return m_folder + "/" + name; }

    // A failed open is reported as a test failure and ends touch early; the one-byte write makes a
    // real, non-empty file.
    void touch(const QString& name) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // Folders are listed as well as files, sorted by name, so a directory the step wrongly removes
    // or renames shows up in the comparison.
    QStringList files() const {
        return QDir(m_folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

    // The job always targets Kunde.zip in the test folder and starts with an empty calendar rule;
    // tests set calendar fields on the returned copy.
    RetentionJob job(const QString& keep, const QString& mandant = "1") const {
        return {"Kunde", path("Kunde.zip"), mandant, keep, {}};
    }

    // Stamps out of name order: 31.12.25 is older than 01.01.26, 01.02.26 is newest.
    const QStringList m_own = {"Kunde_311225_2300.zip", "Kunde_010126_0100.zip",
                               "Kunde_150126_0100.zip", "Kunde_010226_0100.zip"};
    // Its stamp, 02.02.26, is newer than every name in m_own, so in most tests it is the newest
    // archive as well as the one just written.
    const QString m_written = "Kunde_020226_0100.zip";
    const QStringList m_foreign = {
        "Kunde.zip",                // the unstamped name of the same Zielpfad
        "Kunde2_010126_0100.zip",   // another job's archive
        "AltKunde_010126_0100.zip", // a job whose name ends like this one's
        "AltKunde_311225_2300.zip",
        "Alt Kunde_311225_2300.zip",
        "Kunde_alt_010126_0100.zip", // a job whose stem begins like this one's
        "Kunde_010126_0100.zip.bak", // made by someone else from one of ours
        "Kunde_311399_2500.zip",     // no real date and time
        "kunde_010126_0100.zip",     // another letter case
        "Kunde_010126_0100.ZIP",
        "Kunde_0101260100.zip",
        "Notizen.txt",
    };

private slots:
    // The static counter gives each test its own numbered folder under the single temporary root,
    // which is removed with the test object.
    void init() {
        static int folders = 0;
        m_folder = m_root.filePath(QString::number(++folders));
        QVERIFY(QDir().mkpath(m_folder));
        m_log.clear();
        m_ctx = RunContext();
        m_ctx.onLog = [this](bool toLog, const QString& text) {
            if (toLog)
                m_log << text;
        };
        // An empty remover replaces the failing one that failedDeletionFailsTheStep installs, so
        // that remover cannot carry into later tests.
        setArchiveRemover({});
    }

    // With keep 3, the five stamped archives sort by stamp as 311225, 010126, 150126, 010226 and
    // the written 020226. The newest three stay, and the two oldest go in stamp order, not name
    // order, as the log shows.
    void onlyTheJobsOldestGo() {
        for (const QString& name : m_own + m_foreign + QStringList{m_written})
            touch(name);
        // If the folder were counted, it would be the oldest entry and would be removed; the
        // expected list shows it stays.
        QVERIFY(QDir(m_folder).mkdir("Kunde_010125_0100.zip")); // a folder is never taken
        QVERIFY(KeepNewestArchives(m_ctx, job("3"), path(m_written), {}));
        QStringList expected =
            m_foreign + QStringList{m_written, "Kunde_150126_0100.zip", "Kunde_010226_0100.zip",
                                    "Kunde_010125_0100.zip"};
        expected.sort();
        QCOMPARE(files(), expected);
        QCOMPARE(m_log,
                 (QStringList{"Alte Sicherung <" + path("Kunde_311225_2300.zip") + "> gelöscht",
                              "Alte Sicherung <" + path("Kunde_010126_0100.zip") + "> gelöscht"}));
    }

    // The calendar rule: the newest of each of the newest D days, W ISO weeks, M months that
    // hold archives; days, weeks and months each on their own, kept when any keeps it.
    void calendarKeeps_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("weeks");
        QTest::addColumn<int>("months");
        QTest::addColumn<QList<int>>("kept");
        // Indexes refer to newestFirst in calendarKeeps. An all-zero rule keeps nothing by itself.
        QTest::newRow("none") << 0 << 0 << 0 << QList<int>{};
        QTest::newRow("3 days") << 3 << 0 << 0 << QList<int>{0, 2, 3};
        // 14.12.26 is a Monday, so index 0 starts its own week. 13.12 and 12.12 share the week
        // from 7.12, whose newest entry is 2, and 30.11 starts the week that gives 5.
        QTest::newRow("3 weeks") << 0 << 3 << 0 << QList<int>{0, 2, 5};
        QTest::newRow("3 months") << 0 << 0 << 3 << QList<int>{0, 5, 7};
        QTest::newRow("1 day, 2 weeks, 4 months") << 1 << 2 << 4 << QList<int>{0, 2, 5, 7, 8};
        // 29.12.25 lies in ISO week 1 of 2026, with 01.01.26; December 2025 is a month of its own.
        QTest::newRow("weeks over the new year") << 0 << 10 << 0 << QList<int>{0, 2, 5, 6, 7, 8};
        // Months hold Dec 26 (0), Nov (5), Oct (7), Jan 26 (8) and Dec 25 (9). That is only five
        // months with archives, so asking for twelve keeps five.
        QTest::newRow("months over the new year") << 0 << 0 << 12 << QList<int>{0, 5, 7, 8, 9};
    }
    void calendarKeeps() {
        QFETCH(int, days);
        QFETCH(int, weeks);
        QFETCH(int, months);
        QFETCH(QList<int>, kept);
        const QList<QDateTime> newestFirst = {QDateTime(QDate(2026, 12, 14), QTime(23, 0)),
                                              QDateTime(QDate(2026, 12, 14), QTime(2, 0)),
                                              QDateTime(QDate(2026, 12, 13), QTime(2, 0)),
                                              QDateTime(QDate(2026, 12, 12), QTime(2, 0)),
                                              QDateTime(QDate(2026, 12, 7), QTime(2, 0)),
                                              QDateTime(QDate(2026, 11, 30), QTime(2, 0)),
                                              QDateTime(QDate(2026, 11, 15), QTime(2, 0)),
                                              QDateTime(QDate(2026, 10, 31), QTime(2, 0)),
                                              QDateTime(QDate(2026, 1, 1), QTime(2, 0)),
                                              QDateTime(QDate(2025, 12, 29), QTime(2, 0))};
        // The rule is passed in the order days, weeks, months, matching the columns.
        const QList<bool> keeps = CalendarKeeps(newestFirst, {days, weeks, months});
        QList<int> got;
        for (int i = 0; i < keeps.size(); ++i)
            if (keeps[i])
                got << i;
        QCOMPARE(got, kept);
        // A non-numeric weeks value yields no rule at all, while blanks around a months value are
        // ignored.
        QVERIFY(!CalendarRuleOf("7", "vier", ""));
        QCOMPARE(CalendarRuleOf("7", "", " 12 ")->months, 12);
    }

    // In the folder: a calendar rule alone keeps the newest of each day; with a count, a set
    // stays when either keeps it.
    void calendarInTheFolder() {
        const QStringList names = {"Kunde_140126_2300.zip", "Kunde_140126_0200.zip",
                                   "Kunde_130126_0200.zip", "Kunde_120126_0200.zip"};
        for (const QString& name : names + m_foreign)
            touch(name);
        RetentionJob calendarOnly = job("");
        calendarOnly.calendar.days = 2;
        // Keep is empty, so only the day rule decides. It keeps the newest of 14.01 (names[0]) and
        // of 13.01 (names[2]), and the other two go.
        QVERIFY(KeepNewestArchives(m_ctx, calendarOnly, path(names[0]), {}));
        QVERIFY(!files().contains(names[1]) && files().contains(names[2]));
        QVERIFY(!files().contains(names[3]));
        QCOMPARE(files().size(), 2 + m_foreign.size());

        touch(names[1]);
        touch(names[3]);
        RetentionJob both = job("2");
        both.calendar.days = 3;
        QVERIFY(KeepNewestArchives(m_ctx, both, path(names[0]), {}));
        // Keep "2" holds both 14.01 archives by count, and three days hold 14.01, 13.01 and 12.01,
        // so nothing goes.
        QCOMPARE(files().size(), 4 + m_foreign.size()); // 14.01 twice by count, 13. and 12. by days
        both.calendar.days = 1;
        // With one day, the day rule adds nothing beyond the count's two newest, so 13.01 and
        // 12.01 go.
        QVERIFY(KeepNewestArchives(m_ctx, both, path(names[0]), {}));
        QVERIFY(!files().contains(names[2]) && !files().contains(names[3]));
    }

    // The 010126 set has three volumes and the 020126 set only a .z01. With keep 2, the written
    // archive and the 030126 set stay. Each removed set logs one line, naming its .zip when it has
    // one and its .z01 otherwise.
    void spannedSetsGoAsAWhole() {
        for (const char* name :
             {"Kunde_010126_0100.z01", "Kunde_010126_0100.z02", "Kunde_010126_0100.zip",
              "Kunde_020126_0100.z01", // a set whose last volume is on another medium
              "Kunde_030126_0100.z01", "Kunde_030126_0100.zip", "Kunde_030126_0100.z1"})
            touch(name);
        touch(m_written);
        QVERIFY(KeepNewestArchives(m_ctx, job("2"), path(m_written), {}));
        QCOMPARE(files(), (QStringList{"Kunde_020226_0100.zip", "Kunde_030126_0100.z01",
                                       "Kunde_030126_0100.z1", "Kunde_030126_0100.zip"}));
        QCOMPARE(m_log,
                 (QStringList{"Alte Sicherung <" + path("Kunde_010126_0100.zip") + "> gelöscht",
                              "Alte Sicherung <" + path("Kunde_020126_0100.z01") + "> gelöscht"}));
    }

    // A clock set back: the archive just written carries the oldest stamp and still stays.
    void theArchiveJustWrittenStays() {
        for (const QString& name : m_own)
            touch(name);
        touch("Kunde_010120_0100.zip");
        // The written archive's stamp lies in 2020, older than all four others, yet with keep 1 it
        // is the one that stays, and the other four are each logged as deleted.
        QVERIFY(KeepNewestArchives(m_ctx, job("1"), path("Kunde_010120_0100.zip"), {}));
        QCOMPARE(files(), QStringList{"Kunde_010120_0100.zip"});
        QCOMPARE(m_log.size(), 4);
    }

    void keepCounts_data() {
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("mandant");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty keeps all") << ""
                                         << "1" << 5 << "";
        // "0", like an empty value, means no count limit rather than keeping none.
        QTest::newRow("0 keeps all") << "0"
                                     << "1" << 5 << "";
        QTest::newRow("blanks around") << " 2 "
                                       << "1" << 2 << "";
        // A value too large for an integer keeps everything and, unlike a negative or junk value,
        // logs nothing.
        QTest::newRow("huge keeps all") << "99999999999999999999999"
                                        << "1" << 5 << "";
        QTest::newRow("negative") << "-1"
                                  << "1" << 5
                                  << "Aufbewahren \"-1\" ist keine Anzahl: alte Sicherungen "
                                     "bleiben erhalten";
        QTest::newRow("junk") << "drei"
                              << "1" << 5
                              << "Aufbewahren \"drei\" ist keine Anzahl: alte Sicherungen "
                                 "bleiben erhalten";
        // With Mandant "0" the job's target is the plain Kunde.zip, so no stamped file counts as
        // this job's and all five stay.
        QTest::newRow("unstamped job") << "1"
                                       << "0" << 5 << "";
    }

    void keepCounts() {
        QFETCH(QString, keep);
        QFETCH(QString, mandant);
        QFETCH(int, left);
        QFETCH(QString, message);
        for (const QString& name : m_own)
            touch(name);
        touch(m_written);
        // There are five stamped archives in each row: the four in m_own and the written one.
        QVERIFY(KeepNewestArchives(m_ctx, job(keep, mandant), path(m_written), {}));
        QCOMPARE(files().size(), left);
        if (!message.isEmpty())
            QCOMPARE(m_log, QStringList{message});
    }

    // Two jobs that write the same names into one folder: whose archive is whose cannot be
    // told, so nothing is deleted.
    void anotherJobWithTheSameNames() {
        for (const QString& name : m_own)
            touch(name);
        touch(m_written);
        // The other path goes through "/./" yet still names the same Kunde.zip in this folder, and
        // its Mandant "1" makes it stamp the same names, so even with keep 1 all five stay.
        const QList<OtherJob> others = {{"Tag", m_folder + "/./Kunde.zip", "1"}};
        QVERIFY(KeepNewestArchives(m_ctx, job("1"), path(m_written), others));
        QCOMPARE(files().size(), 5);
        QCOMPARE(m_log, QStringList{"Alte Sicherungen bleiben erhalten: der Job \"Tag\" schreibt "
                                    "Archive gleichen Namens"});
        m_log.clear();
        // Tag now writes only the fixed Kunde.zip and Woche stamps .7z names, so neither can write
        // this job's names, and keep 1 deletes all but the written archive.
        const QList<OtherJob> unstamped = {{"Tag", path("Kunde.zip"), "0"},
                                           {"Woche", path("Kunde.7z"), "1"}};
        QVERIFY(KeepNewestArchives(m_ctx, job("1"), path(m_written), unstamped));
        QCOMPARE(files(), QStringList{m_written});
    }

    // A file that another job names as its target is never taken for one of this job's
    // archives, whichever way that job names it: its fixed Zielpfad (a zip without stamp, or
    // the archive an unzip reads: Mandant does not matter), or its own stamp rule. It does not
    // count towards the archives kept either.
    void filesOtherJobsNameStay_data() {
        QTest::addColumn<QString>("zielpfad");
        QTest::addColumn<QString>("mandant");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("kept");
        const QStringList none;
        // A spanned set stays whole.
        const QStringList set = {"Kunde_010126_0100.z01", "Kunde_010126_0100.zip"};
        QTest::newRow("fixed name") << "Kunde_010126_0100.zip"
                                    << "0" << set << "Kunde_010126_0100.zip";
        QTest::newRow("fixed name of a stamping job")
            << "Kunde_311225_2300.zip"
            << "1" << QStringList{"Kunde_311225_2300.zip"} << "Kunde_311225_2300.zip";
        QTest::newRow("fixed name with a path of its own") << "./Kunde_010126_0100.zip"
                                                           << "" << set << "Kunde_010126_0100.zip";
        // A target without extension still gives a stamp rule for another job with Mandant "1";
        // here the 010126 set is expected to stay.
        QTest::newRow("stamp rule without extension") << "Kunde"
                                                      << "1" << set << "Kunde_010126_0100.zip";
        // Letter case counts, so a lower-case fixed name protects nothing.
        QTest::newRow("another letter case") << "kunde_010126_0100.zip"
                                             << "0" << none << "";
        // An unstamped Kunde.zip is not one of the stamped files, so nothing is protected.
        QTest::newRow("unstamped rule of a stamping name") << "Kunde.zip"
                                                           << "0" << none << "";
    }

    void filesOtherJobsNameStay() {
        QFETCH(QString, zielpfad);
        QFETCH(QString, mandant);
        QFETCH(QStringList, left);
        QFETCH(QString, kept);
        for (const QString& name : m_own + QStringList{"Kunde_010126_0100.z01", m_written})
            touch(name);
        // Fern names a file in the root folder, not the test folder, so its stamp name protects
        // nothing here; only Fest differs between rows.
        const QList<OtherJob> others = {{"Fest", path(zielpfad), mandant},
                                        {"Fern", m_root.filePath("Kunde_311225_2300.zip"), "0"}};
        QVERIFY(KeepNewestArchives(m_ctx, job("2"), path(m_written), others));
        // With its newest archive "Kunde_010226_0100.zip" the job keeps two; the other job's
        // file is not one of them.
        QStringList expected = left + QStringList{m_written, "Kunde_010226_0100.zip"};
        expected.sort();
        QCOMPARE(files(), expected);
        if (!kept.isEmpty())
            QVERIFY2(m_log.contains("Alte Sicherung <" + path(kept) +
                                    "> bleibt erhalten: der Job \"Fest\" nennt sie als Ziel"),
                     qPrintable(m_log.join('\n')));
    }

    void failedDeletionFailsTheStep() {
        for (const QString& name : m_own)
            touch(name);
        touch(m_written);
        // Only the second-oldest archive fails to go; every other file is really removed.
        setArchiveRemover([](const QString& file, QString& error) {
            if (file.endsWith("Kunde_010126_0100.zip")) {
                error = "Zugriff verweigert";
                return false;
            }
            return QFile::remove(file);
        });
        // A failed deletion makes the step return false, and its log line starts with "->".
        QVERIFY(!KeepNewestArchives(m_ctx, job("1"), path(m_written), {}));
        QCOMPARE(m_log,
                 (QStringList{"Alte Sicherung <" + path("Kunde_311225_2300.zip") + "> gelöscht",
                              "-> Alte Sicherung <" + path("Kunde_010126_0100.zip") +
                                  "> kann nicht gelöscht werden: Zugriff verweigert"}));
        // Of five archives with keep 1, the 311225 one goes, 010126 fails, and 150126 and 010226
        // are still there. So removal stops at the first failure and leaves four files.
        QCOMPARE(files().size(), 4);
    }

    void namesOfTheStampRule_data() {
        QTest::addColumn<QString>("zielpfad");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("set");
        QTest::newRow("zip") << "/a/Kunde.zip"
                             << "Kunde_111205_1407.zip"
                             << "Kunde_111205_1407";
        // A numbered volume belongs to the same set as the .zip with that stem.
        QTest::newRow("volume") << "/a/Kunde.zip"
                                << "Kunde_111205_1407.z12"
                                << "Kunde_111205_1407";
        // A target ending in a slash has no name of its own, and "Backup" is expected as the stem.
        QTest::newRow("no name") << "/a/"
                                 << "Backup_111205_1407.zip"
                                 << "Backup_111205_1407";
        QTest::newRow("no extension") << "/a/Archiv"
                                      << "Archiv_111205_1407"
                                      << "Archiv_111205_1407";
        // Plus signs and parentheses in the target are matched as themselves, not as pattern
        // signs.
        QTest::newRow("regex signs") << "/a/K+(1).zip"
                                     << "K+(1)_111205_1407.zip"
                                     << "K+(1)_111205_1407";
        QTest::newRow("29 Feb of a leap year") << "/a/K.zip"
                                               << "K_290224_0000.zip"
                                               << "K_290224_0000";
        // The date must exist, so 29 February counts only in a leap year, and hour 24 is rejected
        // the same way.
        QTest::newRow("29 Feb otherwise") << "/a/K.zip"
                                          << "K_290225_0000.zip"
                                          << "";
        QTest::newRow("hour 24") << "/a/K.zip"
                                 << "K_010125_2400.zip"
                                 << "";
        QTest::newRow("other extension") << "/a/K.zip"
                                         << "K_010125_0100.7z"
                                         << "";
    }

    void namesOfTheStampRule() {
        QFETCH(QString, zielpfad);
        QFETCH(QString, file);
        QFETCH(QString, set);
        // An empty set name stands for no match; MatchStamped returns nothing for names the rule
        // rejects.
        const auto stamped = MatchStamped(StampRuleOf(zielpfad), file);
        QCOMPARE(stamped ? stamped->setName : QString(), set);
    }
};

// The tests need no GUI, so the guiless main runs them on a core application.
QTEST_GUILESS_MAIN(TestRetention)
#include "test_retention.moc"
