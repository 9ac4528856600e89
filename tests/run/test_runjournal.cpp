// The run journal: one JSON line per run, appended under a lock, cut to its newest lines, and
// read back per job past lines that are cut or no JSON at all.

#include "base/clock.h"
#include "run/filelock.h"
#include "run/runjournal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <thread>

using namespace ds;

class TestRunJournal : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set per slot to a file in the temporary directory; init deletes it, so every slot starts
    // without a journal.
    QString m_path;

    // minute moves the start, so minute 7 starts at 02:07; the end comes 312 seconds later, the
    // exit code is 0 only for "ok", and every entry has an archive.
    static JournalEntry entry(const QString& job, const QString& result, int minute = 0) {
        JournalEntry e;
        e.job = job;
        e.start = QDateTime(QDate(2026, 12, 13), QTime(2, minute, 0), QTimeZone(3600));
        e.end = e.start.addSecs(312);
        e.result = result;
        e.exitCode = result == kJournalOk ? 0 : 1;
        e.steps = {3, 4, 5};
        e.archivePath = "/srv/archiv/Kunde_131226_0200.zip";
        e.archiveBytes = 123456;
        e.log = {"02:00:00 Start BackUp", "02:05:12 Erfolgreich beendet"};
        return e;
    }

    // Readable and writable by its owner, by nobody else.
    static bool ownerOnly(const QString& path) {
        // 0x0077 covers every group and other flag, and all of them must be clear.
        const QFile::Permissions p = QFile::permissions(path);
        return p.testFlag(QFile::ReadOwner) && p.testFlag(QFile::WriteOwner) &&
               (p.toInt() & 0x0077) == 0;
    }

    QByteArray content() const {
        QFile f(m_path);
        // A missing or unreadable file reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() {
        m_path = m_dir.filePath("Datensicherung.journal");
        QFile::remove(m_path);
    }

    void lineHoldsTheRunAndReadsBack() {
        // Quotes in the job name must be escaped rather than break the line.
        const JournalEntry e = entry("Nacht \"A\"", kJournalOk);
        const QByteArray line = JournalLine(e);
        QVERIFY(!line.contains('\n'));
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QCOMPARE(o.value("job").toString(), QStringLiteral("Nacht \"A\""));
        // Times keep their offset, here +01:00 from the entry's zone.
        QCOMPARE(o.value("start").toString(), QStringLiteral("2026-12-13T02:00:00+01:00"));
        QCOMPARE(o.value("end").toString(), QStringLiteral("2026-12-13T02:05:12+01:00"));
        QCOMPARE(o.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(o.value("exit_code").toInt(), 0);
        QCOMPARE(o.value("steps").toVariant().toList(), (QVariantList{3, 4, 5}));
        QCOMPARE(o.value("archive").toObject().value("bytes").toInt(), 123456);
        QCOMPARE(o.value("log").toVariant().toStringList(), e.log);

        const auto back = ParseJournalLine(line);
        QVERIFY(back);
        QCOMPARE(back->job, e.job);
        QCOMPARE(back->start, e.start);
        QCOMPARE(back->end, e.end);
        QCOMPARE(back->steps, e.steps);
        QCOMPARE(back->archivePath, e.archivePath);
        QCOMPARE(back->archiveBytes, e.archiveBytes);
        QCOMPARE(back->log, e.log);
        QVERIFY(back->copies.isEmpty());
        // A run without copies still writes an empty copies array.
        QCOMPARE(o.value("copies").toArray().size(), 0);

        // The verified copies off the machine: a list a machine reads, and back.
        JournalEntry copied = e;
        copied.copies = {
            {"/mnt/nas/", "Kunde_131226_0200.zip", 5368709120, QString(64, u'a')},
            {"sftp://s@h:22/k/", "Kunde_131226_0200.zip", 5368709120, QString(64, u'b')}};
        const QJsonArray copies =
            QJsonDocument::fromJson(JournalLine(copied)).object().value("copies").toArray();
        QCOMPARE(copies.size(), 2);
        QCOMPARE(copies[1].toObject().value("destination").toString(),
                 QStringLiteral("sftp://s@h:22/k/"));
        QCOMPARE(copies[1].toObject().value("object").toString(),
                 QStringLiteral("Kunde_131226_0200.zip"));
        QCOMPARE(qint64(copies[1].toObject().value("bytes").toDouble()), 5368709120);
        QCOMPARE(copies[1].toObject().value("sha256").toString(), QString(64, u'b'));
        const auto copiedBack = ParseJournalLine(JournalLine(copied));
        QCOMPARE(copiedBack->copies.size(), 2);
        QCOMPARE(copiedBack->copies[0].destination, QStringLiteral("/mnt/nas/"));
        QCOMPARE(copiedBack->copies[0].bytes, 5368709120);
        QCOMPARE(copiedBack->copies[0].sha256, QString(64, u'a'));

        // A refused run with no archive path writes archive as null, and reading it back gives -1
        // bytes although the entry still holds 123456.
        JournalEntry none = entry("N", kJournalRefused);
        none.archivePath.clear();
        QVERIFY(QJsonDocument::fromJson(JournalLine(none)).object().value("archive").isNull());
        QCOMPARE(ParseJournalLine(JournalLine(none))->archiveBytes, -1);
    }

    void appendsCreateAPrivateFileAndReadNewestFirst() {
        AppendJournal(m_path, entry("Nacht", kJournalOk, 0));
        AppendJournal(m_path, entry("Tag", kJournalOk, 1));
        AppendJournal(m_path, entry("Nacht", kJournalFailed, 2));
        // The first append creates the file readable and writable by its owner alone.
        QVERIFY(ownerOnly(m_path));
        // Each entry ends with CR LF, so three appends give three line ends.
        QCOMPARE(content().count("\r\n"), 3);
        const QList<JournalEntry> nacht = ReadJournal(m_path, "Nacht");
        QCOMPARE(nacht.size(), 2);
        // Newest first: the failed run of minute 2 comes before the good run of minute 0, and the
        // Tag entry is left out.
        QCOMPARE(nacht.at(0).result, kJournalFailed);
        QCOMPARE(nacht.at(1).result, kJournalOk);
        QCOMPARE(ReadJournal(m_path, "nacht").size(), 0); // names are exact here
        // The third argument caps the number of entries returned.
        QCOMPARE(ReadJournal(m_path, "Nacht", 1).size(), 1);
        // A journal that does not exist gives an empty list.
        QVERIFY(ReadJournal(m_dir.filePath("fehlt.journal"), "Nacht").isEmpty());
        // Names that JSON escapes are found as the writer spelled them.
        for (const QString& name : {QStringLiteral("Grüße \"A\"\\"), QStringLiteral("a\tb")}) {
            AppendJournal(m_path, entry(name, kJournalOk));
            QCOMPARE(ReadJournal(m_path, name).size(), 1);
            // ReadLastRuns finds such a name the same way.
            QCOMPARE(ReadLastRuns(m_path, name).lastGood->job, name);
        }
    }

    // Cut lines (a crash while writing), foreign text and JSON that is no entry are passed
    // over; the next entry after a cut line starts on a line of its own.
    void damagedLinesArePassedOver() {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(JournalLine(entry("Nacht", kJournalOk, 0)) + "\r\n");
        // The file written by hand holds one good entry, foreign text, JSON without times, a JSON
        // array, an empty line and, last, a cut entry.
        f.write("kein JSON\r\n");
        f.write("{\"job\":\"Nacht\",\"result\":\"ok\"}\r\n"); // no times
        f.write("[1,2]\r\n\r\n");
        f.write(JournalLine(entry("Nacht", kJournalOk, 1)).left(40)); // cut, no line end
        f.close();
        // The append must begin on a fresh line, because an entry glued to the cut text would be
        // unreadable too.
        AppendJournal(m_path, entry("Nacht", kJournalFailed, 2));
        const QList<JournalEntry> all = ReadJournal(m_path, "Nacht");
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).result, kJournalFailed);
        // What remains is the failed run of minute 2 and the good run of minute 0, while the cut
        // entry of minute 1 is gone.
        QCOMPARE(all.at(1).start.time(), QTime(2, 0));
    }

    // Only good runs count as such, also when a failed run's log quotes a good one.
    void lastRunAndLastGoodRun() {
        AppendJournal(m_path, entry("Nacht", kJournalOk, 0));
        JournalEntry quoting = entry("Nacht", kJournalFailed, 1);
        // A reader matching raw text would take this line for a good Nacht run, so only the parsed
        // result must count.
        quoting.log << R"(Zeile mit "result":"ok" und "job":"Nacht")";
        AppendJournal(m_path, quoting);
        AppendJournal(m_path, entry("Tag", kJournalOk, 2));
        AppendJournal(m_path, entry("Nacht", kJournalAborted, 3));
        const LastRuns runs = ReadLastRuns(m_path, "Nacht");
        QVERIFY(runs.last && runs.lastGood);
        // last is the aborted run of minute 3, and lastGood is the good run of minute 0, not the
        // failed run of minute 1.
        QCOMPARE(runs.last->result, kJournalAborted);
        QCOMPARE(runs.lastGood->start.time(), QTime(2, 0));
        const LastRuns tag = ReadLastRuns(m_path, "Tag");
        // Tag has one entry, which is both its last run and its last good run.
        QCOMPARE(tag.last->start, tag.lastGood->start);
        // A job without entries has no last run.
        QVERIFY(!ReadLastRuns(m_path, "Monat").last);
        QFile::remove(m_path);
        AppendJournal(m_path, quoting);
        // A journal holding only the quoting failed run has no good run at all.
        QVERIFY(!ReadLastRuns(m_path, "Nacht").lastGood);
    }

    void keepsItsNewestLines() {
        // The last argument keeps at most 5 lines, so of minutes 0 to 11 only 7 to 11 remain,
        // newest first.
        for (int i = 0; i < 12; ++i)
            AppendJournal(m_path, entry("Nacht", kJournalOk, i), 5);
        const QList<JournalEntry> all = ReadJournal(m_path, "Nacht");
        QCOMPARE(all.size(), 5);
        QCOMPARE(all.first().start.time(), QTime(2, 11));
        QCOMPARE(all.last().start.time(), QTime(2, 7));
        // Each of the five kept lines ends with one '\n'.
        QCOMPARE(content().count('\n'), 5);
        QVERIFY(ownerOnly(m_path));
    }

    // Two runs that end at the same moment, also while the file is being cut: every entry is
    // a whole line, and no line is lost but those the cut must drop.
    void twoWritersAtOnce() {
        // 300 appends against a limit of 200 must leave exactly 200 lines.
        constexpr int perWriter = 150;
        constexpr int limit = 200;
        auto writer = [this](const QString& job) {
            for (int i = 0; i < perWriter; ++i)
                AppendJournal(m_path, entry(job, kJournalOk, i % 60), limit);
        };
        std::thread a(writer, QStringLiteral("A"));
        std::thread b(writer, QStringLiteral("B"));
        a.join();
        b.join();
        const QList<QByteArray> lines = content().split('\n');
        QCOMPARE(lines.size(), limit + 1); // and the empty rest after the last line end
        for (int i = 0; i < limit; ++i)
            QVERIFY2(ParseJournalLine(lines.at(i).chopped(1)), lines.at(i).constData());
        QCOMPARE(ReadJournal(m_path, "A").size() + ReadJournal(m_path, "B").size(), limit);
        QVERIFY(FileLock::tryLock(m_path + ".lock")); // released by both writers
    }

    void recorderNotesTheStepsCalled() {
        // With a fixed clock the start is 02:00, and the end set below is 02:05, 300 seconds
        // apart.
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(2, 0)));
        RunRecorder recorder("Nacht");
        StepHandlers steps;
        steps.serverStopStart = [](bool) { return true; };
        steps.backupDatabase = [] { return true; };
        steps.zipFiles = [](const QString&, const QString&) { return false; };
        // watch wraps the given handlers so that each call records its step number.
        const StepHandlers watched = recorder.watch(steps);
        QVERIFY(!watched.restoreDatabase); // what is missing stays missing
        watched.serverStopStart(false);
        watched.backupDatabase();
        QVERIFY(!watched.zipFiles("a", "b"));
        // serverStopStart counts as step 1 with false and step 2 with true, so the calls above
        // record 1, 3, 5 and 2; the zip step counts even though it returned false.
        watched.serverStopStart(true);
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(2, 5)));
        const QString archive = m_dir.filePath("a.zip");
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("12345");
        f.close();
        // finish reads the archive's size, which is the 5 bytes written above.
        const JournalEntry e = recorder.finish(kJournalFailed, 1, archive, {"x"});
        // Resetting the clock keeps the fixed time out of the other slots.
        Clock::reset();
        QCOMPARE(e.steps, (QList<int>{1, 3, 5, 2}));
        QCOMPARE(e.start.secsTo(e.end), 300);
        QCOMPARE(e.archiveBytes, 5);
        QCOMPARE(e.job, QStringLiteral("Nacht"));
    }

    void outcomeWords() {
        // These are the journal's result words for each outcome.
        QCOMPARE(JournalResult(RunOutcome::Succeeded), QStringLiteral("ok"));
        QCOMPARE(JournalResult(RunOutcome::Failed), QStringLiteral("fehler"));
        QCOMPARE(JournalResult(RunOutcome::Aborted), QStringLiteral("abbruch"));
        QCOMPARE(JournalResult(RunOutcome::Refused), QStringLiteral("abgewiesen"));
    }
};

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(TestRunJournal)
#include "test_runjournal.moc"
