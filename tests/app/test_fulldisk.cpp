// The program's own folder on a full disk: neither Backup.ini nor BackUp.Pro is emptied or
// cut, the user is told in German, and a run whose protocol cannot be written does not end
// with exit code 0. The folder is a small tmpfs of the test's own where it can be mounted
// (root, as in CI); elsewhere the full disk is injected behind the file layer.

#include "app/tdatensicherung.h"
#include "base/basisdef.h"
#include "base/messagedialog.h"
#include "harness/fulldisk.h"
#include "jobs/jobtable.h"
#include "platform/text/atomicfile.h"
#include "platform/text/textfile.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace ds;

class TestFullDisk : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<fulldisk::SmallFileSystem> m_disk;

    QString prog(const QString& name) const { return m_dir.filePath("prog/" + name); }

    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
    }

    void fillDisk() {
        if (m_disk->mounted())
            m_disk->fill();
        else
            text::SetWriteFaults({.freeBytes = 0});
    }
    void freeDisk() {
        text::SetWriteFaults({});
        QFile::remove(prog(".filler"));
    }

    static QString noRoom(const QString& file) {
        return "Datei \"" + file +
               "\" kann nicht geschrieben werden: kein Platz auf dem Datenträger";
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_disk = std::make_unique<fulldisk::SmallFileSystem>(m_dir.filePath("prog"), 1 << 20);
        qInfo("full disk: %s", m_disk->mounted() ? "tmpfs" : "injected");
        QVERIFY(QDir().mkpath(m_dir.filePath("unc")));
        CreateBasisDef(prog("datensicherung"));
    }
    void cleanupTestCase() {
        DestroyBasisDef();
        m_disk.reset();
    }
    void init() {
        freeDisk();
        takeShownDialogs();
    }
    void cleanup() { freeDisk(); }

    // Twenty jobs with their passwords; a changed one is saved onto the full disk.
    void savedJobKeepsTheJobFile() {
        QStringList jobs;
        for (int i = 0; i < 20; ++i)
            jobs << QString("JOB_Kunde%1=Sichern=3,4,5~LOCAL~~/db/k%1.gdb~~%2~~~~~~Geheim%1~")
                            .arg(i)
                            .arg(m_dir.filePath("unc")) +
                        QString(15, u'~');
        text::writeLines(prog("Backup.ini"), jobs);
        const QByteArray before = bytesOf(prog("Backup.ini"));
        TDatensicherung w({});
        QCOMPARE(w.jobs().RecordCount(), 20);
        w.jobs().Edit();
        w.jobs().SetFieldValue("Kommentar", "geändert");
        fillDisk();
        QToolButton* save = nullptr;
        for (auto* button : w.findChildren<QToolButton*>())
            if (button->toolTip() == "Speichern")
                save = button;
        QVERIFY(save);
        save->click();
        const QList<DialogRequest> shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message, noRoom(prog("Backup.ini")));
        QCOMPARE(w.jobs().state(), JobTable::State::Edit); // not saved, and not shown as saved
        QCOMPARE(bytesOf(prog("Backup.ini")), before);

        freeDisk(); // room again: the same save goes through
        save->click();
        QCOMPARE(w.jobs().state(), JobTable::State::Browse);
        QVERIFY(text::readLines(prog("Backup.ini"))->join("\n").contains("geändert"));
    }

    // The run itself succeeds, but its protocol entry cannot be written: the old protocol stays
    // whole, the message is shown, and the run does not end with 0.
    void protocolOnFullDiskFailsTheRun() {
        text::writeLines(prog("Backup.ini"),
                         {"JOB_E=~~~~~" + m_dir.filePath("unc") + QString(16, u'~')});
        QStringList protocol;
        for (int i = 0; i < 30; ++i)
            protocol << QString(
                            "E_01.12.2026_22:%1:00=22:00:00 Start~22:00:01 Erfolgreich beendet~")
                            .arg(i, 2, 10, QLatin1Char('0'));
        text::writeLines(prog("BackUp.Pro"), protocol);
        const QByteArray before = bytesOf(prog("BackUp.Pro"));
        TDatensicherung w({});
        fillDisk();
        w.BT_WeiterClick();
        // The protocol's message first; the run journal beside it cannot be written either.
        const QList<DialogRequest> shown = takeShownDialogs();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.first().message, noRoom(prog("BackUp.Pro")));
        for (const DialogRequest& further : shown.mid(1))
            QVERIFY2(further.message.contains(QLatin1String("Datensicherung.journal")),
                     qPrintable(further.message));
        QVERIFY(w.exitCode() != 0);
        QCOMPARE(bytesOf(prog("BackUp.Pro")), before);
    }
};

QTEST_MAIN(TestFullDisk)
#include "test_fulldisk.moc"
