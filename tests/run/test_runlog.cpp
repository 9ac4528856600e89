#include "base/clock.h"
#include "platform/text/textfile.h"
#include "run/runlocks.h"
#include "run/runlog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace ds;

class TestRunLog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_pro;

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Clock::setFixed(QDateTime(QDate(2004, 3, 5), QTime(22, 10, 5)));
        m_pro = m_dir.filePath("BackUp.Pro");
    }
    void init() { QFile::remove(m_pro); }

    // The protocol file is written only under its lock: a writer waits while another holds it.
    void protocolWaitsForItsLock() {
        std::optional<FileLock> held = FileLock::tryLock(ProtocolLockPath(m_pro));
        QVERIFY(held);
        QElapsedTimer waited;
        waited.start();
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.reset();
        });
        WriteProtocol(m_pro, "Nacht", {"22:10:05 Erfolgreich beendet"});
        const qint64 elapsed = waited.elapsed();
        releaser.join();
        QVERIFY2(elapsed >= 250, qPrintable(QString::number(elapsed)));
        QCOMPARE(text::readLines(m_pro)->size(), 1);
    }

    // One lock per job, whatever the letter case of the name; names that a file name cannot
    // hold stay in the program's folder.
    void jobRunLocks() {
        const QString folder = m_dir.path() + "/";
        std::optional<FileLock> nacht = LockJobRun(folder, "Nacht");
        QVERIFY(nacht);
        QVERIFY(!LockJobRun(folder, "NACHT"));
        QVERIFY(LockJobRun(folder, "Tag"));
        QCOMPARE(JobRunLockPath(folder, "a/b: c*"), folder + "Job_A%2FB%3A C%2A.lock");
        QVERIFY(LockJobRun(folder, "a/b: c*"));
        nacht.reset();
        QVERIFY(LockJobRun(folder, "nacht"));
    }

    void timedLines() {
        RunLog log;
        log.AddTimedLines("eins\r\nzwei\ndrei\n");
        QCOMPARE(log.lines(), (QStringList{"22:10:05 eins", "22:10:05 zwei", "22:10:05 drei"}));
        log.AddTimedLines("");
        QCOMPARE(log.lines().size(), 3);
        QCOMPARE(log.text(), QStringLiteral("22:10:05 eins\r\n22:10:05 zwei\r\n22:10:05 drei"));
    }

    void protocolLineFormat() {
        WriteProtocol(m_pro, "Nacht Lauf",
                      {"22:09:58 Start BackUp", "22:10:05 Erfolgreich beendet"});
        QCOMPARE(*text::readLines(m_pro),
                 QStringList{"Nacht_Lauf_05.03.2004_22:10:05=22:09:58 Start BackUp~22:10:05 "
                             "Erfolgreich beendet~"});
        WriteProtocol(m_pro, "", {"x"});
        QCOMPARE(text::readLines(m_pro)->size(), 1);
    }

    void protocolKeepsLast500Lines() {
        QStringList lines;
        for (int i = 0; i < 10000; ++i)
            lines << (i % 3 ? QString("Alt_%1=x~").arg(i)
                            : QString("ohne Gleichheitszeichen %1").arg(i));
        text::writeLines(m_pro, lines);
        WriteProtocol(m_pro, "Nacht", {"z"});
        const QStringList after = *text::readLines(m_pro);
        QCOMPARE(after.size(), kMaxProtocolLines);
        QCOMPARE(after.first(), lines.at(10000 - 499));
        QVERIFY(after.last().startsWith("Nacht_"));
    }

    void historyPerJob() {
        text::writeLines(m_pro,
                         {"A_01.01.2004_10:00:00=eins~", "A_B_02.01.2004_10:00:00=zwei~mit~drei~",
                          "a_03.01.2004_10:00:00=klein~", "Nacht_Lauf_04.01.2004_10:00:00=lauf~",
                          "kaputte Zeile", "A_05.01.2004_10:00:00=fünf~"});
        const auto a = LoadHistory(m_pro, "A");
        QCOMPARE(a.size(), 3);
        QCOMPARE(a.at(0).Datum, QStringLiteral("05.01.2004_10:00:00"));
        QCOMPARE(a.at(0).Text, QStringLiteral("fünf\n"));
        QCOMPARE(a.at(1).Datum, QStringLiteral("B_02.01.2004_10:00:0"));
        QCOMPARE(a.at(1).Text, QStringLiteral("zwei\nmit\ndrei\n"));
        QCOMPARE(LoadHistory(m_pro, "a").size(), 1);
        QCOMPARE(LoadHistory(m_pro, "Nacht Lauf").size(), 1);
        QVERIFY(LoadHistory(m_dir.filePath("fehlt.pro"), "A").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "test_runlog.moc"
