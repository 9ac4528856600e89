/*
 * Qt Test cases for the job table, its rules and Backup.ini, driven through a Fixture that wires a
 * JobTable, a JobFile and JobRules together the way the program does. Each test writes or removes
 * Backup.ini in a temporary folder, loads it with write-through off, and then edits, posts,
 * cancels or deletes rows. It then checks the table's values, the file's exact bytes or lines, and
 * the dialogs recorded through takeShownDialogs. Several tests are data-driven, pairing a _data
 * function that adds columns and rows with a test that fetches them.
 */
#include "base/messagedialog.h"
#include "jobs/jobfile.h"
#include "jobs/jobrules.h"
#include "platform/text/textfile.h"
#include "platform/text/windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace ds;

namespace {

// One tilde per value: a job line holds the 21 file-order values, each followed by '~', so a job
// with only a name has exactly these 21 tildes after "JOB_<name>=".
const QString kEmptyValue = QString(21, u'~');

// An empty array stands for a file that is missing or cannot be opened, so comparing against
// content still fails when the file was never written.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestJobs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set afresh in init() before each test; every test shares the one temporary folder, so the
    // file is removed there rather than a new folder being made.
    QString m_ini;

    // A table wired to a fresh job file, loaded from the given lines as the program does.
    struct Fixture {
        // Members are built in declaration order, and rules takes references to table and file, so
        // both must stay declared above rules.
        JobTable table;
        JobFile file;
        JobRules rules;
        explicit Fixture(const QString& path) : file(path), rules(table, file) {}
        // Write-through is off while the lines are loaded, so loading never writes Backup.ini back
        // (loadingDoesNotRewriteTheFile compares the bytes). It is switched on again so that later
        // Posts reach the file.
        void load() {
            rules.setWriteThrough(false);
            LoadJobLines(table, file.lines());
            rules.setWriteThrough(true);
        }
    };

    // A QVERIFY failure here returns only from this helper, so the calling test keeps running and
    // fails on its own later checks.
    void writeIni(const QByteArray& bytes) {
        QFile f(m_ini);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    // Qt Test calls init() before every test function. takeShownDialogs() drains the dialogs
    // recorded by earlier tests, so the counts in each test start at zero.
    void init() {
        m_ini = m_dir.filePath("Backup.ini");
        QFile::remove(m_ini);
        takeShownDialogs();
    }

    // Field names match in any letter case, and values are cut to the field's width: 25 'n' give a
    // Name of 20, and "10" gives a Mandant of "1", so Mandant holds a single character.
    void fieldsAndWidths() {
        JobTable t;
        t.Append();
        t.SetFieldValue("Name", QString(25, u'n'));
        QCOMPARE(t.FieldValue("NAME").size(), 20);
        for (const char* alias : {"UNCPfad", "UncPfad", "Uncpfad"}) {
            t.SetFieldValue(alias, alias);
            QCOMPARE(t.FieldValue("uncpfad"), QString(alias));
        }
        t.SetFieldValue("ERRORAn", "x@y");
        QCOMPARE(t.FieldValue("ErrorAn"), QStringLiteral("x@y"));
        t.SetFieldValue("Mandant", "10");
        QCOMPARE(t.FieldValue("Mandant"), QStringLiteral("1"));
        // 22 Backup.ini fields plus Aufbewahren, Rolle and 4 mail fields make 28. Indexes 22 and
        // 23 are the two that follow the Backup.ini block.
        QCOMPARE(JobFields().size(), 28); // the 22 of Backup.ini, Aufbewahren, Rolle, 4 of mail
        QCOMPARE(JobFields().at(22).name, "Aufbewahren");
        QCOMPARE(JobFields().at(23).name, "Rolle");
        QCOMPARE(JobFields().last().name, "KlartextErlaubt");
        // 21 is one fewer than the 22 Backup.ini fields: Name is not a value but the key after
        // "JOB_".
        QCOMPARE(JobFileFieldOrder().size(), 21);
    }

    // A post without a name is refused with exactly one dialog. The row stays in Insert so the
    // user can still type the name, and no file is created.
    void postNeedsName() {
        Fixture f(m_ini);
        f.table.Append();
        f.table.SetFieldValue("Art", "Sichern=3,4,5");
        QVERIFY(!f.table.Post());
        QCOMPARE(f.table.state(), JobTable::State::Insert);
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message, QStringLiteral("Bitte Namen eingeben"));
        QVERIFY(!QFile::exists(m_ini));
    }

    // The first Post creates the file with a CRLF line end and no read permission for group or
    // others.
    void saveWritesLineInFileOrder() {
        Fixture f(m_ini);
        f.table.Append();
        f.table.SetFieldValue("Name", "Nacht");
        QVERIFY(f.table.Post());
        QCOMPARE(fileBytes(m_ini), "JOB_Nacht=" + kEmptyValue.toLatin1() + "\r\n");
        QCOMPARE(QFileInfo(m_ini).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // The second Post rewrites the same line in file order: Art first, then Protocol, with
        // Anhang near the end. The value set as "ä.txt" is stored as the single byte shown, not in
        // UTF-8.
        f.table.SetFieldValue("Art", "Sichern=3,4,5");
        f.table.SetFieldValue("Anhang", "ä.txt");
        f.table.SetFieldValue("Protocol", "TCP");
        QVERIFY(f.table.Post());
        QCOMPARE(fileBytes(m_ini),
                 QByteArray("JOB_Nacht=Sichern=3,4,5~TCP~~~~~~~~~~~~~~~~~~~\xe4.txt~\r\n"));
    }

    // Lines that are not jobs ("[Kopf]", "frei") survive every save.
    void otherLinesKeptAndRenameKeepsOldLine() {
        writeIni("[Kopf]\r\nJOB_A=1~~~~~~~~~~~~~~~~~~~~~\r\nfrei\r\n");
        Fixture f(m_ini);
        f.load();
        QCOMPARE(f.table.RecordCount(), 1);
        f.table.SetFieldValue("Name", "B");
        // A rename keeps the old JOB_A line and appends a JOB_B line after it, so the file ends up
        // with 4 lines.
        QVERIFY(f.table.Post());
        QCOMPARE(*text::readLines(m_ini), (QStringList{"[Kopf]", "JOB_A=1~~~~~~~~~~~~~~~~~~~~~",
                                                       "frei", "JOB_B=1~~~~~~~~~~~~~~~~~~~~~"}));
        // Deleting the renamed job removes only its JOB_B line, leaving 3 lines.
        f.table.Delete();
        QCOMPARE(text::readLines(m_ini)->size(), 3);
        f.table.Append();
        // The empty new row is refused and then cancelled, so nothing more is written.
        QVERIFY(!f.table.Post()); // no name
        f.table.Cancel();
    }

    // Each line tests one loader rule. "job_b" is still a job in lower case, and its value after
    // the 21st ("zu viel") is dropped. The 100000-character name is cut to 20. JOB_C ends in LF
    // only. The binary line is no job at all. That gives 4 records.
    void loadingDoesNotRewriteTheFile() {
        QByteArray content = "JOB_A=1,2~TCP~srv~/db/a.gdb~~~~~~~~~~~~~~~~~~\r\n"
                             "job_b=x~~~~~~~~~~~~~~~~~~~~~zu viel~\r\n"
                             "JOB_Lang" +
                             QByteArray(100000, 'y') +
                             "=~\r\n"
                             "JOB_C=~\n"
                             "\x01\x02\xff binary\r\n";
        writeIni(content);
        Fixture f(m_ini);
        f.load();
        QCOMPARE(f.table.RecordCount(), 4);
        QCOMPARE(f.table.currentRow(), 0);
        QCOMPARE(f.table.FieldValue("Datenpfad"), QStringLiteral("/db/a.gdb"));
        f.table.Next();
        QCOMPARE(f.table.FieldValue("Name"), QStringLiteral("b"));
        QCOMPARE(f.table.FieldValue("Anhang"), QString());
        f.table.Next();
        QCOMPARE(f.table.FieldValue("Name"), QString("Lang" + QString(16, u'y')));
        // Loading must leave every byte of the file as it was, including the oversized name and
        // the binary line.
        QCOMPARE(fileBytes(m_ini), content);
        // Posting the lower-case job writes it back under the prefix "JOB_".
        f.table.setCurrentRow(1);
        f.table.SetFieldValue("Art", "3");
        QVERIFY(f.table.Post());
        // The line keeps its place at index 1 but is written with the upper-case prefix and the
        // value 3.
        QVERIFY(text::readLines(m_ini)->at(1).startsWith("JOB_b=3~"));
    }

    // Loaded jobs keep their line until a value is first asked for: every way in sees the
    // line's values (cut to their widths), and a cancelled edit brings them back.
    void loadedJobsSplitWhenFirstAsked() {
        // The width comes from the field table, so B's Art of width + 5 sevens must come back
        // through data() cut to exactly width.
        const int artWidth = JobFields().at(JobFieldIndex("Art")).width;
        writeIni("JOB_A=1~TCP~srv~/db/a.gdb~~~~~~~~~~~~~~~~~~\r\n"
                 "JOB_B=" +
                 QByteArray(artWidth + 5, '7') +
                 "~LOCAL~~/db/b.gdb~~~~~~~~~~~~~~~~~~\r\n"
                 "JOB_C=3~TCP~srv~/db/c.gdb~~~~~~~~~~~~~~~~~~\r\n");
        Fixture f(m_ini);
        f.load();
        const int path = JobFieldIndex("Datenpfad");
        // value() reads row 2 while the current row is 0, so a line is split when any accessor
        // asks, not only when it becomes current.
        QCOMPARE(f.table.value(2, path), QStringLiteral("/db/c.gdb"));
        QCOMPARE(f.table.data(f.table.index(1, JobFieldIndex("Art"))).toString(),
                 QString(artWidth, u'7'));
        // Locate must search unsplit rows too: it finds B by Datenpfad and makes row 1 current.
        QVERIFY(f.table.Locate("Datenpfad", "/db/b.gdb"));
        QCOMPARE(f.table.currentRow(), 1);
        f.table.Locate("Name", "C");
        // Edit, change, Cancel: the row shows the line's Datenpfad and Protocol again, not the
        // dropped edit.
        f.table.Edit();
        f.table.SetFieldValue("Datenpfad", "/anders.gdb");
        f.table.Cancel();
        QCOMPARE(f.table.FieldValue("Datenpfad"), QStringLiteral("/db/c.gdb"));
        QCOMPARE(f.table.FieldValue("Protocol"), QStringLiteral("TCP"));
        // JobLineValue rebuilds row 0's stored value: 4 filled values with their tildes plus 17
        // empty ones make the 21 values again.
        QCOMPARE(JobLineValue(f.table, 0),
                 QStringLiteral("1~TCP~srv~/db/a.gdb~") + QString(17, u'~'));
    }

    // The program loads the job file's text, whose rows keep their name and values in that
    // one shared text until first split; imports and tests load lines. Both behave alike
    // before and after a row is split: the grid's names, the lookups by name, a rename, an
    // edit given up, a delete, a post that changes nothing, Windows-1252 bytes.
    void loadedRowsAliveBeforeAndAfterSplit_data() {
        // true loads from the file's whole text (f.file.content()), false from its lines. Both
        // rows must give identical results.
        QTest::addColumn<bool>("fromText");
        QTest::newRow("the job file's text") << true;
        QTest::newRow("lines") << false;
    }
    void loadedRowsAliveBeforeAndAfterSplit() {
        QFETCH(bool, fromText);
        const QByteArray rest(17, '~');
        // A header, a name in single-byte characters, "JOB_Ohne" with no '=' at all, a
        // 25-character name, a line ending in LF only, and a last line with no line end.
        const QByteArray content = "[Kopf]\r\nJOB_Gr\xfc\x80n=1~TCP~srv~/db/\xe4.gdb~" + rest +
                                   "\r\nJOB_Ohne\r\nJOB_" + QByteArray(25, 'L') + "=2~" + rest +
                                   "~~~\r\nJOB_Mitte=3~LOCAL~~/db/m.gdb~" + rest +
                                   "\nJOB_Ende=4~~~~" + rest;
        writeIni(content);
        Fixture f(m_ini);
        f.rules.setWriteThrough(false);
        // The settings text gives Mitte an Aufbewahren of 3, checked later through value() on row
        // 3.
        const JobSettingsText settings("[Mitte]\nAufbewahren=3\n");
        if (fromText)
            QVERIFY(LoadJobLines(f.table, f.file.content(), &settings));
        else
            QVERIFY(LoadJobLines(f.table, f.file.lines(), &settings));
        f.rules.setWriteThrough(true);
        const int name = JobFieldIndex("Name");
        QStringList names;
        for (int row = 0; row < f.table.RecordCount(); ++row)
            names << f.table.data(f.table.index(row, name)).toString();
        // The names come back decoded from the job file's code page, with the long name cut to 20
        // 'L'.
        QCOMPARE(names, (QStringList{"Grü€n", "Ohne", QString(20, u'L'), "Mitte", "Ende"}));
        // FindJob ignores letter case, giving 0 for "GRÜ€N" and 3 for "mitte".
        QCOMPARE(f.table.FindJob("GRÜ€N"), 0);
        QCOMPARE(f.table.FindJob("mitte"), 3);
        // With row 3 passed as the second argument, the only match is skipped and FindJob gives
        // -1.
        QCOMPARE(f.table.FindJob("Mitte", 3), -1);
        // The search name is not cut to the width, so 25 'L' do not match the stored 20 'L'.
        QCOMPARE(f.table.FindJob(QString(25, u'L')), -1);
        QVERIFY(f.table.Locate("Name", "Ende"));
        QCOMPARE(f.table.FieldValue("Art"), QStringLiteral("4"));
        // Unlike FindJob, Locate compares "ende" exactly and finds nothing.
        QVERIFY(!f.table.Locate("Name", "ende"));
        // "JOB_Ohne" has no '=', so all its values, Art among them, are empty.
        QCOMPARE(f.table.value(1, JobFieldIndex("Art")), QString());
        QCOMPARE(f.table.value(3, JobFieldIndex("Aufbewahren")), QStringLiteral("3"));

        // Edited, given up, posted unchanged: the file keeps every byte.
        f.table.First();
        f.table.SetFieldValue("Datenpfad", "/anders.gdb");
        f.table.Cancel();
        QCOMPARE(f.table.FieldValue("Datenpfad"), QStringLiteral("/db/ä.gdb"));
        QCOMPARE(f.table.nameOf(0), QStringLiteral("Grü€n"));
        f.table.Edit();
        QVERIFY(f.table.Post());
        QCOMPARE(fileBytes(m_ini), content);

        // Renamed before its first split: its values come along; then a job deleted before
        // its first split. Each save starts from the lines the one before wrote.
        QVERIFY(f.table.setCurrentRow(3));
        f.table.SetFieldValue("Name", "Neu");
        QVERIFY(f.table.Post());
        QCOMPARE(f.table.FieldValue("Datenpfad"), QStringLiteral("/db/m.gdb"));
        // The old name no longer finds the job and the new name finds it in any case, both at row
        // 3.
        QCOMPARE(f.table.FindJob("mitte"), -1);
        QCOMPARE(f.table.FindJob("NEU"), 3);
        QVERIFY(f.table.setCurrentRow(4));
        // Ende is deleted while still unsplit, leaving 4 records.
        f.table.Delete();
        QCOMPARE(f.table.RecordCount(), 4);
        // The expected lines are the first five original lines, with the old Mitte line kept,
        // followed by the appended JOB_Neu line. The deleted Ende line is gone.
        const QStringList lines = text::splitLines(text::fromWindows1252(content));
        QCOMPARE(*text::readLines(m_ini),
                 (QStringList{lines.at(0), lines.at(1), lines.at(2), lines.at(3), lines.at(4),
                              "JOB_Neu=3~LOCAL~~/db/m.gdb~" + QString(rest)}));
    }

    // The empty key "JOB_=" stops loading there: A is loaded, and the nameless row stays in Insert
    // with one dialog. C is never read, so there are 2 records.
    void emptyNameStopsLoading() {
        writeIni("JOB_A=~\r\nJOB_=~\r\nJOB_C=~\r\n");
        Fixture f(m_ini);
        f.load();
        QCOMPARE(f.table.RecordCount(), 2);
        QCOMPARE(f.table.state(), JobTable::State::Insert);
        QCOMPARE(takeShownDialogs().size(), 1);
    }

    // Values that look like escapes or separators: a '~' inside, quotes at the start or in the
    // middle, a short DOS path, and umlauts with the euro sign.
    void valuesRoundTripThroughTheFile_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("short name") << "C:\\PROGRA~1\\db.gdb";
        QTest::newRow("leading quote") << "\"zitiert\" und mehr";
        QTest::newRow("only tilde") << "~";
        QTest::newRow("quote inside") << "a\"b";
        QTest::newRow("umlauts euro") << "Prüfung €";
    }
    // The writing Fixture lives in its own block, so it is gone before g loads the file afresh.
    // Anhang is checked too, so a '~' inside Datenpfad cannot shift the later values.
    void valuesRoundTripThroughTheFile() {
        QFETCH(QString, value);
        {
            Fixture f(m_ini);
            f.table.Append();
            f.table.SetFieldValue("Name", "J");
            f.table.SetFieldValue("Datenpfad", value);
            f.table.SetFieldValue("Anhang", "last");
            QVERIFY(f.table.Post());
        }
        Fixture g(m_ini);
        g.load();
        QCOMPARE(g.table.FieldValue("Datenpfad"), value);
        QCOMPARE(g.table.FieldValue("Anhang"), QStringLiteral("last"));
    }

    // CR and LF would split the line, and "Ω" has no byte in the job file's code page, so each is
    // refused.
    void unstorableValuesAreRefused_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("line feed") << "a\nb";
        QTest::newRow("carriage return") << "a\rb";
        QTest::newRow("outside code page") << "Ω";
    }
    // The refusal dialog names the field, and the file is never created.
    void unstorableValuesAreRefused() {
        QFETCH(QString, value);
        Fixture f(m_ini);
        f.table.Append();
        f.table.SetFieldValue("Name", "J");
        f.table.SetFieldValue("Kommentar", value);
        QVERIFY(!f.table.Post());
        QVERIFY(takeShownDialogs().first().message.contains("Kommentar"));
        QVERIFY(!QFile::exists(m_ini));
    }

    // Two keys that differ only in case load as two jobs, and each Post rewrites only its own
    // line.
    void keysDifferingInCaseKeepBothJobs() {
        writeIni("JOB_Nacht=1~~~~~~~~~~~~~~~~~~~~~\r\nJOB_NACHT=2~~~~~~~~~~~~~~~~~~~~~\r\n");
        Fixture f(m_ini);
        f.load();
        QCOMPARE(f.table.RecordCount(), 2);
        f.table.First();
        f.table.SetFieldValue("Art", "3");
        QVERIFY(f.table.Post());
        f.table.Next();
        f.table.SetFieldValue("Art", "4");
        QVERIFY(f.table.Post());
        QCOMPARE(*text::readLines(m_ini), (QStringList{"JOB_Nacht=3~~~~~~~~~~~~~~~~~~~~~",
                                                       "JOB_NACHT=4~~~~~~~~~~~~~~~~~~~~~"}));
        // A new job whose name another job has in other letter case would take over that job's
        // line: refused, naming the other job.
        takeShownDialogs();
        // "nacht" matches the first job's name when case is ignored, so the new job is refused.
        // The dialog quotes "Nacht", the file stays as it was, and the row stays in Insert.
        f.table.Append();
        f.table.SetFieldValue("Name", "nacht");
        QVERIFY(!f.table.Post());
        QCOMPARE(f.table.state(), JobTable::State::Insert);
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().message.contains("\"Nacht\""));
        QCOMPARE(*text::readLines(m_ini), (QStringList{"JOB_Nacht=3~~~~~~~~~~~~~~~~~~~~~",
                                                       "JOB_NACHT=4~~~~~~~~~~~~~~~~~~~~~"}));
        // So is renaming a job to another's name in other case.
        f.table.Cancel();
        // Renaming the first job to "nACHT" clashes the same way and is refused with one dialog.
        f.table.First();
        f.table.SetFieldValue("Name", "nACHT");
        QVERIFY(!f.table.Post());
        QCOMPARE(takeShownDialogs().size(), 1);
        f.table.Cancel();
    }

    // Job names are one job by one rule (base/jobname.h): Unicode's simple case folding after
    // normal form C, the same in every locale. "ß" and "ẞ" are one letter, "SS" is two; the
    // Turkish dotted and dotless i are letters of their own.
    void namesAreOneJobByOneRule_data() {
        QTest::addColumn<QString>("name");
        // An empty sameAs means the name must match none of the five loaded jobs.
        QTest::addColumn<QString>("sameAs"); // empty: a job of its own
        QTest::newRow("ß upper-cased to SS") << "MASS"
                                             << "";
        QTest::newRow("ß as ss") << "Mass"
                                 << "";
        QTest::newRow("ß in other case") << "mAß"
                                         << "Maß";
        QTest::newRow("capital ẞ") << "MAẞ"
                                   << "Maß";
        QTest::newRow("Straße as STRASSE") << "STRASSE"
                                           << "";
        QTest::newRow("Straße with ẞ") << "STRAẞE"
                                       << "Straße";
        QTest::newRow("umlaut in other case") << "SÜß"
                                              << "Süß";
        QTest::newRow("umlaut decomposed") << QString::fromUtf16(u"su\u0308\u00df") << "Süß";
        QTest::newRow("Ä and ä") << "ärger"
                                 << "Ärger";
        QTest::newRow("I and i") << "IZMIR"
                                 << "Izmir";
        QTest::newRow("dotted capital İ") << "İzmir"
                                          << "";
        QTest::newRow("dotless small ı") << "ızmır"
                                         << "";
        QTest::newRow("dotted capital İ and i") << "izmİr"
                                                << "";
    }

    // The file is written with toWindows1252 so the five names are stored in the job file's code
    // page.
    void namesAreOneJobByOneRule() {
        QFETCH(QString, name);
        QFETCH(QString, sameAs);
        writeIni(
            text::toWindows1252("JOB_Maß=~~~~~~~~~~~~~~~~~~~~~\r\nJOB_Straße=~~~~~~~~~~~~~~~~~~~~~"
                                "\r\nJOB_Süß=~~~~~~~~~~~~~~~~~~~~~\r\nJOB_Ärger=~~~~~~~~~~~~"
                                "~~~~~~~~~\r\nJOB_Izmir=~~~~~~~~~~~~~~~~~~~~~\r\n"));
        Fixture f(m_ini);
        f.load();
        QCOMPARE(f.table.RecordCount(), 5);
        // FindJob's match decides which stored name is expected. For example, "MAẞ" finds Maß,
        // while "MASS" finds nothing.
        const int found = f.table.FindJob(name);
        QCOMPARE(found < 0 ? QString() : f.table.value(found, JobFieldIndex("Name")), sameAs);
        // The line a job's post writes: its own or, for the same job, the one it already has.
        const QStringList before = *text::readLines(m_ini);
        // FindJobLine on the raw lines must agree with FindJob. The key's name is taken from
        // between "JOB_" (mid(4)) and the first '='.
        QCOMPARE(FindJobLine(before, "JOB_" + name) < 0
                     ? QString()
                     : before.at(FindJobLine(before, "JOB_" + name)).section(u'=', 0, 0).mid(4),
                 sameAs);
        // Names such as "İzmir", "ızmır" and "MAẞ" cannot be encoded, so a post would be refused
        // for that reason; the test stops here for them.
        if (!text::fitsWindows1252(name))
            return; // the job file cannot hold it: refused for that
        // A new job with a name that is another's is refused, naming the other.
        takeShownDialogs();
        f.table.Append();
        f.table.SetFieldValue("Name", name);
        QCOMPARE(f.table.Post(), sameAs.isEmpty());
        const auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), sameAs.isEmpty() ? 0 : 1);
        if (!sameAs.isEmpty())
            QVERIFY(shown.first().message.contains("\"" + sameAs + "\""));
        // An accepted new job adds a sixth line, and a refused one leaves the five.
        QCOMPARE(text::readLines(m_ini)->size(), sameAs.isEmpty() ? 6 : 5);
    }

    // A job whose database derives the same backup, new and old files as another job's
    // database is stored with a warning that names both; so is a change of its database. A
    // job on the same database, in another folder or on another server is no such job.
    void postWarnsOfSharedDerivedFiles_data() {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("warns");
        QTest::newRow("same stem, same folder") << "LOCAL"
                                                << ""
                                                << "db/Firma.2024.fdb" << true;
        QTest::newRow("no dot") << "LOCAL"
                                << ""
                                << "db/Firma" << true;
        QTest::newRow("server on this machine") << "TCP"
                                                << "localhost/3050"
                                                << "db/./Firma.2024.fdb" << true;
        QTest::newRow("the same database") << "LOCAL"
                                           << ""
                                           << "db/Firma.2025.fdb" << false;
        QTest::newRow("another stem") << "LOCAL"
                                      << ""
                                      << "db/Firma2024.fdb" << false;
        QTest::newRow("another folder") << "LOCAL"
                                        << ""
                                        << "alt/Firma.2024.fdb" << false;
        QTest::newRow("another server") << "TCP"
                                        << "fern"
                                        << "db/Firma.2024.fdb" << false;
    }

    void postWarnsOfSharedDerivedFiles() {
        QFETCH(QString, protocol);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(bool, warns);
        // Databases live under the temporary folder, so the expected message text is built from
        // that path.
        const QString folder = m_dir.path() + "/";
        QVERIFY(QDir(m_dir.path()).mkpath("db"));
        Fixture f(m_ini);
        f.table.Append();
        // The first job is J2025 on db/Firma.2025.fdb, whose stem before the first dot is "Firma".
        f.table.SetFieldValue("Name", "J2025");
        f.table.SetFieldValue("Protocol", "LOCAL");
        f.table.SetFieldValue("Datenpfad", folder + "db/Firma.2025.fdb");
        QVERIFY(f.table.Post());
        takeShownDialogs();
        f.table.Append();
        f.table.SetFieldValue("Name", "Neu");
        f.table.SetFieldValue("Protocol", protocol);
        f.table.SetFieldValue("Servername", server);
        f.table.SetFieldValue("Datenpfad", folder + database);
        QVERIFY(f.table.Post());
        // The stem is the last path part up to its first '.': "db/Firma.2024.fdb" gives "Firma"
        // and clashes with J2025, while "db/Firma2024.fdb" gives "Firma2024" and does not.
        const QString stem = database.section('/', -1).section('.', 0, 0);
        // The post still succeeds when it warns; the warning is a dialog, not a refusal.
        auto shown = takeShownDialogs();
        QCOMPARE(shown.size(), warns ? 1 : 0);
        if (warns)
            QCOMPARE(shown.first().message,
                     "Der Job \"Neu\" (Datenbank <" + folder + database +
                         ">) und der Job \"J2025\" (Datenbank <" + folder +
                         "db/Firma.2025.fdb>) verwenden dieselben Dateien <" + stem + ".GBK>, <" +
                         stem + "_NEU.GDB> und <" + stem +
                         "_ALT.GDB>. Die beiden Jobs laufen nie gleichzeitig, und eine "
                         "Rücksicherung nimmt nur eine Sicherung der eigenen Datenbank an. "
                         "Besser: verschiedene Namen vor dem ersten Punkt.");
        // A change that leaves the database alone does not warn again.
        f.table.SetFieldValue("Kommentar", "geändert");
        // Only Kommentar changes, so no second warning appears.
        QVERIFY(f.table.Post());
        QCOMPARE(takeShownDialogs().size(), 0);
    }

    void unreadableFileReachesCaller() {
        // A folder named Backup.ini sits where the file should be, so writing it fails.
        QVERIFY(QDir(m_dir.path()).mkdir("Backup.ini"));
        Fixture f(m_ini);
        f.table.Append();
        f.table.SetFieldValue("Name", "J");
        // The write error is thrown to the caller as text::FileError, and the row stays in Insert.
        QVERIFY_THROWS_EXCEPTION(text::FileError, f.table.Post());
        QCOMPARE(f.table.state(), JobTable::State::Insert);
        // init() only removes files, so the folder is removed here to keep later tests working.
        QDir(m_ini).removeRecursively();
    }

    // Views answer a row that comes or goes by moving their own current row, and may call
    // back into the table while it is being told (the job grid drops an untouched new row when
    // its current row moves). A new row given up again must leave the other rows as they were.
    void newRowGivenUpWhileViewsCallBack_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("append");
        QTest::addColumn<QString>("callback");
        // 4 callbacks times Append or Insert times 4 table sizes with a current row make 32 rows.
        for (const char* callback : {"Cancel", "setCurrentRow", "Append", "Delete"})
            for (const bool append : {true, false})
                for (const auto& [rows, current] :
                     {std::pair{0, 0}, std::pair{1, 0}, std::pair{3, 0}, std::pair{3, 2}})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3 rows, row %4")
                                                 .arg(callback)
                                                 .arg(append ? "Append" : "Insert")
                                                 .arg(rows)
                                                 .arg(current)))
                        << rows << current << append << QString::fromLatin1(callback);
    }
    void newRowGivenUpWhileViewsCallBack() {
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(bool, append);
        QFETCH(QString, callback);
        JobTable t;
        QStringList names;
        for (int i = 0; i < rows; ++i) {
            t.Append();
            t.SetFieldValue("Name", QStringLiteral("Job%1").arg(i));
            QVERIFY(t.Post());
            names << QStringLiteral("Job%1").arg(i);
        }
        if (rows > 0)
            QVERIFY(t.setCurrentRow(current));
        // react runs inside the table's own removal signals and calls back into the table while
        // the new row is being dropped.
        const auto react = [&] {
            if (callback == QLatin1String("Cancel"))
                t.Cancel();
            else if (callback == QLatin1String("setCurrentRow"))
                t.setCurrentRow(0);
            else if (callback == QLatin1String("Append"))
                t.Append();
            else
                t.Delete();
        };
        // It is connected to both the before and the after signal, so it re-enters at each step of
        // the removal.
        connect(&t, &QAbstractItemModel::rowsAboutToBeRemoved, this, react);
        connect(&t, &QAbstractItemModel::rowsRemoved, this, react);
        // Five rounds make sure that a give-up that went wrong in one round shows up in the rows
        // of the next.
        for (int round = 0; round < 5; ++round) {
            append ? t.Append() : t.Insert();
            QCOMPARE(t.state(), JobTable::State::Insert);
            t.Cancel();
            QCOMPARE(t.state(), JobTable::State::Browse);
            QStringList now;
            for (int r = 0; r < t.RecordCount(); ++r)
                now << t.value(r, JobFieldIndex("Name"));
            QCOMPARE(now, names);
            // After Cancel the current row is -1 for an empty table, the last row after Append, or
            // the row that was current before Insert. For example, 3 rows appended give 2.
            QCOMPARE(t.currentRow(), rows == 0 ? -1 : append ? rows - 1 : current);
        }
    }

    // Eof is true on an empty table and again after Next from the last row, which ends the loop
    // after "c".
    void navigation() {
        JobTable t;
        QVERIFY(t.Eof());
        for (const char* n : {"a", "b", "c"}) {
            t.Append();
            t.SetFieldValue("Name", n);
            QVERIFY(t.Post());
        }
        t.First();
        QStringList seen;
        while (!t.Eof()) {
            seen << t.FieldValue("Name");
            t.Next();
        }
        QCOMPARE(seen, (QStringList{"a", "b", "c"}));
        t.setCurrentRow(1);
        // Insert puts the new row at the current row (1), and Cancel drops it, leaving "b" at row
        // 1.
        t.Insert();
        QCOMPARE(t.currentRow(), 1);
        t.Cancel();
        QCOMPARE(t.RecordCount(), 3);
        QCOMPARE(t.FieldValue("Name"), QStringLiteral("b"));
        // Cancel without Edit still brings back the row's stored name.
        t.SetFieldValue("Name", "x");
        t.Cancel();
        QCOMPARE(t.FieldValue("Name"), QStringLiteral("b"));
        QVERIFY(t.Locate("Name", "c"));
        QCOMPARE(t.currentRow(), 2);
        // Deleting the last row (2) moves the current row to the new last row, 1.
        t.Delete();
        QCOMPARE(t.RecordCount(), 2);
        QCOMPARE(t.currentRow(), 1);
    }
};

// Builds main() on a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestJobs)
#include "test_jobs.moc"
