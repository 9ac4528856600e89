// Datensicherung.conf: the further settings of a job in a section of its own, kept as the
// user wrote the rest of the file, following the job when it is renamed or deleted.

#include "base/messagedialog.h"
#include "jobs/jobfile.h"
#include "jobs/jobrules.h"
#include "jobs/jobsettingsfile.h"
#include "platform/text/textfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ds;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QList<JobSetting> keep(const QString& value) {
    return {{QStringLiteral("Aufbewahren"), value}};
}

} // namespace

class TestJobSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_ini;
    QString m_conf;

    // The job table wired to both files and loaded from them, as the main window does it.
    struct Fixture {
        JobTable table;
        JobFile file;
        JobSettingsFile settings;
        JobRules rules;
        Fixture(const QString& ini, const QString& conf)
            : file(ini), settings(conf), rules(table, file) {
            rules.setSettingsFile(&settings);
            rules.setWriteThrough(false);
            const JobSettingsText text = settings.read();
            LoadJobLines(table, file.lines(), &text);
            rules.setWriteThrough(true);
        }
    };

    // A conf written by hand: comments, a key the program does not know, a foreign section,
    // a line of junk, a BOM and LF line ends.
    const QByteArray m_handWritten = "\xEF\xBB\xBF; Einstellungen je Job\n"
                                     "[Nacht]\n"
                                     "Aufbewahren = 7\n"
                                     "Farbe=blau\n"
                                     "Unsinn ohne Gleichheitszeichen\n"
                                     "\n"
                                     "[Woche]\n"
                                     "Aufbewahren=4\n"
                                     "Kommentar=Grüße\n";

private slots:
    void init() {
        m_ini = m_dir.filePath("Backup.ini");
        m_conf = m_dir.filePath("Datensicherung.conf");
        QFile::remove(m_ini);
        QFile::remove(m_conf);
        takeShownDialogs();
    }

    void readsWhatTheUserWrote() {
        const JobSettingsText text(m_handWritten);
        QCOMPARE(text.value("Nacht", "aufbewahren"), QStringLiteral("7"));
        QCOMPARE(text.value("NACHT", "Farbe"), QStringLiteral("blau"));
        QCOMPARE(text.value("Woche", "Kommentar"), QStringLiteral("Grüße"));
        QCOMPARE(text.value("Tag", "Aufbewahren"), QString());
        // Rewritten unchanged, but for the program's own line ends.
        QCOMPARE(text.bytes(), QByteArray(m_handWritten).replace("\n", "\r\n"));
    }

    // The exact name first, else the first section that differs only in letter case; of two
    // sections of one name, the first. Also after a save has changed the sections.
    void sectionsFoundByNameThenWithoutCase() {
        JobSettingsText text(QByteArray("[ÖSTERREICH]\nAufbewahren=1\n"
                                        "[Österreich]\nAufbewahren=2\n"
                                        "[Österreich]\nAufbewahren=3\n"
                                        "[straße]\nAufbewahren=4\n"));
        QCOMPARE(text.value("Österreich", "Aufbewahren"), QStringLiteral("2"));
        QCOMPARE(text.value("ÖSTERREICH", "Aufbewahren"), QStringLiteral("1"));
        QCOMPARE(text.value("österreich", "Aufbewahren"), QStringLiteral("1"));
        QCOMPARE(text.value("STRASSE", "Aufbewahren"), QString()); // simple folding only
        QCOMPARE(text.value("Straße", "Aufbewahren"), QStringLiteral("4"));
        text.saveJob("Neu", {}, keep("5"));
        text.removeJob("ÖSTERREICH");
        QCOMPARE(text.value("neu", "Aufbewahren"), QStringLiteral("5"));
        QCOMPARE(text.value("österreich", "Aufbewahren"), QStringLiteral("2"));
        QCOMPARE(text.value("Straße", "Aufbewahren"), QStringLiteral("4"));
    }

    void junkGivesNoValues() {
        const JobSettingsText text(QByteArray("\x00\xff[\n=\n[Nacht\nAufbewahren=3\n]]\n", 29));
        QCOMPARE(text.value("Nacht", "Aufbewahren"), QString());
        QCOMPARE(text.value("]", "Aufbewahren"), QString());
        JobSettingsText broken(QByteArray("[Nacht]\nAufbewahren=\xff\xfe\n"));
        broken.saveJob("Tag", {}, keep("2"));
        QVERIFY(broken.bytes().startsWith("[Nacht]\r\nAufbewahren=\xff\xfe\r\n")); // kept bytewise
    }

    void savingKeepsEverythingElse() {
        writeFile(m_conf, m_handWritten);
        JobSettingsFile file(m_conf);
        file.saveJob("Nacht", {}, keep("3"));
        file.saveJob("Tag", {}, keep("2"));
        QCOMPARE(fileBytes(m_conf), QByteArray("\xEF\xBB\xBF; Einstellungen je Job\r\n"
                                               "[Nacht]\r\n"
                                               "Aufbewahren=3\r\n"
                                               "Farbe=blau\r\n"
                                               "Unsinn ohne Gleichheitszeichen\r\n"
                                               "\r\n"
                                               "[Woche]\r\n"
                                               "Aufbewahren=4\r\n"
                                               "Kommentar=Grüße\r\n"
                                               "\r\n"
                                               "[Tag]\r\n"
                                               "Aufbewahren=2\r\n"));
        const QFile::Permissions p = QFile::permissions(m_conf);
        QVERIFY(p.testFlag(QFile::ReadOwner) && (p.toInt() & 0x0077) == 0);
        // An empty value removes the key; a section left empty goes.
        file.saveJob("Tag", {}, keep(""));
        file.saveJob("Nacht", {}, keep(""));
        QVERIFY(!fileBytes(m_conf).contains("[Tag]"));
        QVERIFY(fileBytes(m_conf).contains("[Nacht]\r\nFarbe=blau\r\n"));
        // Nothing to store for a job without a section: the file is not even created.
        QFile::remove(m_conf);
        file.saveJob("Tag", {}, keep(""));
        QVERIFY(!QFile::exists(m_conf));
    }

    void renamedAndDeletedJobsTakeTheirSection() {
        text::writeLines(m_ini,
                         {"JOB_Nacht=" + QString(21, u'~'), "JOB_Woche=" + QString(21, u'~')});
        writeFile(m_conf, m_handWritten);
        Fixture f(m_ini, m_conf);
        QCOMPARE(f.table.FieldValue("Aufbewahren"), QStringLiteral("7"));
        f.table.SetFieldValue("Name", "Spaet");
        QVERIFY(f.table.Post());
        const JobSettingsText after = f.settings.read();
        QCOMPARE(after.value("Spaet", "Aufbewahren"), QStringLiteral("7"));
        QCOMPARE(after.value("Spaet", "Farbe"), QStringLiteral("blau"));
        QVERIFY(!after.hasSection("Nacht"));

        f.table.Next();
        QCOMPARE(f.table.FieldValue("Name"), QStringLiteral("Woche"));
        f.table.Delete();
        QVERIFY(!f.settings.read().hasSection("Woche"));
        QVERIFY(f.settings.read().hasSection("Spaet"));
    }

    // The job renamed into a name whose section is left over: the job's own values win, the
    // keys only the old section had come along.
    void renameOntoALeftOverSection() {
        JobSettingsText text(
            "[Nacht]\r\nAufbewahren=7\r\nFarbe=blau\r\n[Tag]\r\nAufbewahren=2\r\n");
        text.saveJob("Tag", "Nacht", keep("7"));
        QCOMPARE(text.bytes(), QByteArray("[Tag]\r\nAufbewahren=7\r\nFarbe=blau\r\n"));
        // Another job still has the former name: the section is copied, not moved.
        JobSettingsText shared("[Nacht]\r\nAufbewahren=7\r\n");
        shared.saveJob("Tag", "Nacht", keep("7"), true);
        QCOMPARE(shared.value("Nacht", "Aufbewahren"), QStringLiteral("7"));
        QCOMPARE(shared.value("Tag", "Aufbewahren"), QStringLiteral("7"));
    }

    void newJobAndCaseOnlyRename() {
        Fixture f(m_ini, m_conf);
        f.table.Append();
        f.table.SetFieldValue("Name", "nacht");
        f.table.SetFieldValue("Aufbewahren", "5");
        QVERIFY(f.table.Post());
        f.table.SetFieldValue("Name", "Nacht");
        QVERIFY(f.table.Post());
        QCOMPARE(fileBytes(m_conf), QByteArray("[Nacht]\r\nAufbewahren=5\r\n"));
        // The job file itself keeps its former line, as it always did.
        QCOMPARE(text::readLines(m_ini)->size(), 1);
    }

    void keepCountIsAWholeNumber() {
        Fixture f(m_ini, m_conf);
        f.table.Append();
        f.table.SetFieldValue("Name", "Nacht");
        f.table.SetFieldValue("Aufbewahren", "-2");
        QVERIFY(!f.table.Post());
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message,
                 QStringLiteral("\"Aufbewahren\" braucht eine ganze Zahl ab 0 (0 = alle "
                                "Sicherungen behalten)."));
        QVERIFY(!QFile::exists(m_ini));
        QVERIFY(!QFile::exists(m_conf));
        f.table.SetFieldValue("Aufbewahren", "12");
        QVERIFY(f.table.Post());
        QCOMPARE(JobSettingsText(fileBytes(m_conf)).value("Nacht", "Aufbewahren"),
                 QStringLiteral("12"));
        // Backup.ini keeps its 21 values.
        QCOMPARE(text::readLines(m_ini)->first(), "JOB_Nacht=" + QString(21, u'~'));
    }
};

QTEST_GUILESS_MAIN(TestJobSettings)
#include "test_jobsettings.moc"
