// The print step over the demo database: every output format read back by an independent
// reader, the cases that write nothing, errors inside the report and errors that end the run.

#include "harness/archive_peers.h"
#include "harness/fbtestenv.h"
#include "harness/fulldisk.h"
#include "harness/peers.h"
#include "harness/process.h"

#include "base/messagedialog.h"
#include "platform/reportengine/previewwindow.h"
#include "platform/reportengine/report.h"
#include "platform/text/atomicfile.h"
#include "platform/text/windows1252.h"
#include "report/ibreportdatabase.h"
#include "report/tpprint.h"
#include "run/runner.h"

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>
#include <tuple>

using namespace ds;

namespace {

// Drives the print step, TpPrint::PrintReport, over a demo Firebird database that initTestCase
// builds once, and checks each output format by reading it back with an outside tool: pdfinfo,
// pdftotext, unrtf, openpyxl or Python's csv module. Each test gets a fresh module from module(),
// which also resets the shared ReportRun m_run and routes every log line into m_log; a test may
// change m_run before calling PrintReport. printRun and errorsEndTheRun wrap the step in the
// runner's RunJob, to check how failures and exceptions reach the run log. init() clears the log
// and the captured dialogs before each test, so every test sees only its own.
const QString kExample = QStringLiteral(DS_SOURCE_DIR "/examples/demo-kundenliste.frf");

// Returns the whole file, or an empty array when the file cannot be opened, so a missing output
// never equals expected non-empty content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives 0 when stat fails, for example on a missing path. fullDiskKeepsTheOldOutput compares
// inodes from before and after the run: the same inode shows that no new file took the old one's
// place.
quint64 inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

} // namespace

// A QtTest fixture. Its private slots run in declaration order, each one after init(), and they
// all share the demo database, the temporary output folder and m_folders.
class TestPrintReport : public QObject {
    Q_OBJECT

    int m_protocol = fb::Local;
    // Path of Demo.gdb. initTestCase sets it, under m_out for local access or in the server's data
    // folder over TCP.
    QString m_database;
    // Holds every output and every generated template. It is removed at the end unless
    // DS_KEEP_OUTPUT is set.
    QTemporaryDir m_out;
    // Every line the module or the run logs. It is cleared before each test.
    QStringList m_log;
    // Never reset, so every data row that needs its own folder gets a distinct one (nichts-1,
    // voll-2, privat-3, …), even across tests.
    int m_folders = 0;
    // What the module made last by module() prints: the demo database, template and output.
    ReportRun m_run;

    // Builds a new module with the credentials for the chosen protocol. It also rebuilds m_run
    // from defaults, so nothing an earlier test changed in it carries over.
    std::unique_ptr<TpPrint> module(const QString& reportOut,
                                    const QString& reportFile = kExample) {
        auto print = std::make_unique<TpPrint>(fbtest::credentialsFor(m_protocol));
        // The flag says whether a line is meant for the log. Every line here must be, and a
        // QVERIFY inside the lambda returns only from the lambda, recording the failure without
        // stopping the caller.
        print->onLog = [this](bool toLog, const QString& text) {
            QVERIFY(toLog);
            m_log << text;
        };
        m_run = {};
        m_run.protocol = m_protocol;
        // Local access needs no server name; over TCP the harness supplies one.
        m_run.serverName = m_protocol == fb::Local ? QString() : fbtest::serverName();
        m_run.databasePath = m_database;
        // Defaults to the shipped example, which prints 64 customers on two pages.
        m_run.reportFile = reportFile;
        m_run.reportOut = reportOut;
        return print;
    }

    // All paths used by the tests lie inside the temporary folder.
    QString out(const QString& name) const { return m_out.filePath(name); }

    // Writes a template with the demo query on its first page and the given bands.
    QString writeTemplate(const QString& name, const QString& bands,
                          const QString& secondPage = {}) {
        // An empty path comes back when the file cannot be created.
        const QString path = out(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // The query names the database Entwurf.IBDatabase. The step must bind it to the job's own
        // connection. %1 receives the bands of the first page; %2 receives a whole further page,
        // written after the first page closes.
        QString xml = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Report Format=\"ds-report\"><Page Size=\"A5\">\n"
            "<Query Name=\"Kunden\" Database=\"Entwurf.IBDatabase\" "
            "SQL=\"select KUNDENNR, NAME from KUNDEN order by KUNDENNR\"/>\n%1</Page>\n%2"
            "</Report>\n");
        // The two-argument arg() replaces %1 and %2 in one pass, so a percent sign inside the
        // inserted XML is never substituted again. An empty secondPage adds nothing.
        file.write(xml.arg(bands, secondPage).toUtf8());
        return path;
    }

    // The print step as a run of the job "Drucken=8" over the module (the run's own log lines
    // included); nothing may escape the run.
    RunOutcome printRun(TpPrint& print) {
        // The context shares the module's log callback, so the runner's own lines ("Druckausgabe
        // <…>", "Programm Abbruch") and the step's lines land in m_log in order.
        RunContext ctx;
        ctx.onLog = print.onLog;
        StepHandlers steps;
        // The handlers capture by reference and read m_run only when the runner calls them, so
        // changes made after module() still apply.
        steps.reportFile = [&] { return m_run.reportFile; };
        steps.printReport = [&] { return print.PrintReport(m_run); };
        // The job supplies only two fields, its kind "Drucken=8" and the output folder as UNCPfad.
        // Every other field reads as empty.
        const JobFieldReader job = [this](const QString& field) {
            if (field == "Art")
                return QStringLiteral("Drucken=8");
            return field == "UNCPfad" ? m_out.path() : QString();
        };
        // The context must be filled from the job before RunJob uses it.
        FillRunContext(ctx, job);
        return RunJob(ctx, steps, job);
    }

    // Runs the step over the example into the output file; true and no log line expected.
    void printExample(const QString& reportOut) {
        // Every format test goes through here: the step must succeed, log nothing, leave the
        // database closed and prepare two pages.
        auto print = module(reportOut);
        QVERIFY(print->PrintReport(m_run));
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        QVERIFY(!print->IBDatabase->connected());
        // Two pages because initTestCase adds 60 customers to the demo's four.
        QCOMPARE(print->Report().prepared().pageCount(), 2);
    }

private slots:
    void initTestCase() {
        // Without a usable temporary folder no test could write its output.
        QVERIFY(m_out.isValid());
        if (qEnvironmentVariableIsSet("DS_KEEP_OUTPUT")) { // to look at the files by hand
            m_out.setAutoRemove(false);
            qInfo() << "output in" << m_out.path();
        }
        // The demo database script needs isql-fb.
        if (QStandardPaths::findExecutable("isql-fb").isEmpty())
            DS_SKIP_OR_FAIL("isql-fb not installed: the demo database cannot be made");
        // A running server is preferred; otherwise the database is opened locally. Over TCP the
        // file must lie in the server's data folder, and the process id keeps parallel runs from
        // sharing one folder.
        m_protocol = fbtest::serverAvailable() ? fb::Tcp : fb::Local;
        const QString folder = m_protocol == fb::Local
                                   ? out("db")
                                   : fbtest::serverDataFolder() + "/printreport-" +
                                         QString::number(QCoreApplication::applicationPid());
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        m_database = folder + "/Demo.gdb";
        // The script must exit with 0, or there is no database for any test.
        QCOMPARE(QProcess::execute("bash", {DS_SOURCE_DIR "/scripts/make-demo-db.sh", m_database}),
                 0);
        QFile::setPermissions(m_database, QFileDevice::Permissions(0x6666));
        // 60 customers without invoices besides the demo's four: the list takes two pages.
        fbtest::execute(m_protocol, m_database,
                        "execute block as declare i integer = 0; begin while (i < 60) do begin "
                        "insert into KUNDEN (KUNDENNR, NAME, PLZ, ORT, KUNDE_SEIT) values "
                        "(2000 + :i, 'Kunde ' || :i, '12345', 'Musterstadt', '2020-01-01'); "
                        "i = i + 1; end end");
    }

    // Only the server-side folder needs removing; a local database lies inside m_out and goes with
    // it.
    void cleanupTestCase() {
        if (m_protocol == fb::Tcp)
            QDir(QFileInfo(m_database).absolutePath()).removeRecursively();
    }

    // Discards dialogs captured by earlier tests, so a later takeShownDialogs() counts only the
    // current test's.
    void init() {
        m_log.clear();
        takeShownDialogs();
    }

    // pdfinfo checks the page count. pdftotext -layout checks texts with umlauts, €, × and an
    // ampersand, which catch encoding faults.
    void pdf() {
        const QString path = out("liste.pdf");
        printExample(path);
        // A null string from outputOf marks a tool that failed or is missing.
        const QString info = harness::outputOf("pdfinfo", {path});
        QVERIFY2(!info.isNull(), "pdfinfo failed");
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+2\\n")), qPrintable(info));
        const QString text = harness::outputOf("pdftotext", {"-layout", path, "-"});
        for (const char* expected :
             {"Kundenliste der Demo-Firma", "Bäckerei Müller GmbH", "Schröder & Söhne KG",
              "80331 München", "01.04.1998", "510,26 €", "Umsatz aller Kunden:", "859,88 €",
              "Weizenmehl Type 550", "Mineralwasser still, Kiste 12 × 0,75 l", "Seite 2 von 2"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    }

    // The mixed-case suffix ".Csv" must still select the CSV export.
    void csv() {
        const QString path = out("Liste.Csv");
        printExample(path);
        // The file is Windows-1252 with CRLF line ends; splitting on "\r\n" yields one entry per
        // record.
        const QStringList lines =
            text::fromWindows1252(readAll(path)).split(QStringLiteral("\r\n"));
        // A record holds number, name, postcode and town in one field, the date, the discount and
        // the turnover, in German number and date formats.
        QVERIFY(lines.contains(QString::fromUtf8(
            "1001;Bäckerei Müller GmbH;80331 München;01.04.1998;3,00 %;510,26 €")));
        QVERIFY(lines.contains(QString::fromUtf8("1003;Weiß Getränkehandel;40212 Düsseldorf;"
                                                 "30.06.2011;5,50 %;0,00 €")));
        QVERIFY(lines.contains(QString::fromUtf8("Umsatz aller Kunden:;859,88 €")));
        QVERIFY(lines.contains(QString::fromUtf8("4;Mineralwasser still, Kiste 12 × 0,75 l;"
                                                 "Kiste;7,99 €")));
        // Each of the 60 generated customers appears exactly once.
        QCOMPARE(lines.filter(QRegularExpression("^20\\d\\d;Kunde \\d+;12345 Musterstadt;")).size(),
                 60);
        // The page footers "Seite 1 von 2" and "Seite 2 von 2" become records too, once each.
        QCOMPARE(lines.filter(QRegularExpression("^Seite \\d von 2$")).size(), 2);
    }

    // The HTML refers to a stylesheet written beside it under the same base name, and the
    // ampersand in a customer name must arrive escaped as &amp;.
    void html() {
        const QString path = out("liste.htm");
        printExample(path);
        const QString html = QString::fromUtf8(readAll(path));
        QVERIFY(html.contains("liste.css"));
        QVERIFY(html.contains(QString::fromUtf8("Bäckerei Müller GmbH")));
        QVERIFY(html.contains(QString::fromUtf8("Schröder &amp; Söhne KG")));
        QVERIFY(html.contains("Seite 2 von 2"));
        const QString css = QString::fromUtf8(readAll(out("liste.css")));
        QVERIFY2(css.contains("font-weight"), qPrintable(css));
    }

    void rtf() {
        const QString path = out("liste.rtf");
        printExample(path);
        // An RTF document starts with the {\rtf1 group; unrtf then checks the text inside it.
        QVERIFY(readAll(path).startsWith("{\\rtf1"));
        const QString text = harness::outputOf("unrtf", {"--text", path});
        QVERIFY2(!text.isNull(), "unrtf failed");
        for (const char* expected : {"Kundenliste der Demo-Firma", "Umsatz aller Kunden:",
                                     "Seite 2 von 2", "Weizenmehl Type 550"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    }

    // Plain text, Windows-1252 with CRLF line ends; the columns are set apart by runs of spaces,
    // which the regular expressions allow with " +".
    void txt() {
        const QString path = out("liste.txt");
        printExample(path);
        const QStringList lines =
            text::fromWindows1252(readAll(path)).split(QStringLiteral("\r\n"));
        // Exactly one line holds the form feed that separates the two pages.
        QCOMPARE(lines.filter("\f").size(), 1); // one form feed between the two pages
        QVERIFY(!lines
                     .filter(QRegularExpression(
                         QString::fromUtf8("1001 +Bäckerei Müller GmbH +80331 München")))
                     .isEmpty());
        QVERIFY(!lines.filter(QRegularExpression(QString::fromUtf8("Umsatz aller Kunden: +859,88")))
                     .isEmpty());
    }

    void xls() {
        // An empty DS_PYTHON_OPENPYXL means no interpreter with openpyxl is available.
        if (QStringLiteral(DS_PYTHON_OPENPYXL).isEmpty())
            DS_SKIP_OR_FAIL("python3-openpyxl not installed");
        const QString path = out("liste.xls");
        printExample(path);
        // Loads the workbook from its bytes and prints every row's non-empty cells as a JSON
        // array; default=str turns dates and other non-JSON values into strings.
        const QString script = R"(
import io, json, sys, openpyxl
wb = openpyxl.load_workbook(io.BytesIO(open(sys.argv[1], 'rb').read()))
ws = wb[wb.sheetnames[0]]
print(json.dumps([[c for c in r if c is not None] for r in ws.iter_rows(values_only=True)],
                 default=str))
)";
        const QString result = harness::outputOf(DS_PYTHON_OPENPYXL, {"-c", script, path});
        QVERIFY2(!result.isNull(), "openpyxl could not read the workbook");
        const QJsonArray rows = QJsonDocument::fromJson(result.toUtf8()).array();
        QJsonArray mueller;
        QJsonArray total;
        // Keeps the last row holding each label. If none is found the array stays empty, and the
        // size checks below fail.
        for (const QJsonValue& row : rows) {
            const QJsonArray cells = row.toArray();
            if (cells.contains(QString::fromUtf8("Bäckerei Müller GmbH")))
                mueller = cells;
            if (cells.contains(QString::fromUtf8("Umsatz aller Kunden:")))
                total = cells;
        }
        // Six cells as in the CSV. The customer number must be a number cell, not text. The
        // turnover is compared within 0.006, which allows binary rounding of 510.26.
        QCOMPARE(mueller.size(), 6);
        QCOMPARE(mueller.at(0).toDouble(), 1001.0);
        QCOMPARE(mueller.at(2).toString(), QString::fromUtf8("80331 München"));
        QVERIFY(qAbs(mueller.at(5).toDouble() - 510.26) < 0.006);
        QCOMPARE(total.size(), 2);
        QVERIFY(qAbs(total.at(1).toDouble() - 859.88) < 0.006);
    }

    // Upper-case "JPG" and the long "tiff" must both be accepted. The page files get the short
    // lower-case suffix, and QImageReader names the formats jpeg and tiff.
    void images_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("JPG") << "Bilder.JPG"
                             << "jpg" << QByteArray("jpeg");
        QTest::newRow("TIFF") << "Bilder.tiff"
                              << "tif" << QByteArray("tiff");
    }
    void images() {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        // Each row gets its own folder, so the listing below sees only that row's files.
        QDir folder(out("bilder-" + suffix));
        QVERIFY(folder.mkpath("."));
        const QString path = folder.filePath(name);
        // A file holding exactly the requested name must be gone after the run, since the pages go
        // to numbered files instead.
        QFile stale(path); // an older file of that name does not stay either
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        printExample(path);
        // One file per page: the base name keeps its case, and "_<page>" comes before the
        // normalised suffix.
        QCOMPARE(folder.entryList(QDir::Files),
                 (QStringList{"Bilder_1." + suffix, "Bilder_2." + suffix}));
        for (int page = 1; page <= 2; ++page) {
            QImageReader reader(folder.filePath(QString("Bilder_%1.%2").arg(page).arg(suffix)));
            QCOMPARE(reader.format(), format);
            const QSize size = reader.size();
            // Cut to the page's objects: narrower and shorter than A4 at 150 dpi.
            QVERIFY2(size.width() > 900 && size.width() < 1240,
                     qPrintable(QString::number(size.width())));
            QVERIFY(size.height() > 500 && size.height() < 1754);
        }
    }

    // Names whose suffix selects no export: the run succeeds and writes nothing. Only the file
    // name's own suffix counts, so a dot in a folder name such as Out.pdf does not. With no suffix
    // at all nothing is prepared (0 pages); with an unknown one such as .html, .jpeg or .tif the
    // report is still prepared (2 pages).
    void nothingWritten_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("preparedPages");
        QTest::newRow("dot only in a folder") << "Out.2005/Liste" << 0;
        QTest::newRow(".html") << "Liste.html" << 2;
        QTest::newRow(".jpeg") << "Liste.jpeg" << 2;
        QTest::newRow(".tif") << "Liste.tif" << 2;
        QTest::newRow(".pdf in a folder name only") << "Out.pdf/Liste" << 0;
    }
    void nothingWritten() {
        QFETCH(QString, name);
        QFETCH(int, preparedPages);
        // mkpath gets the name's folder part, such as "Out.2005", or "." for a plain name.
        QDir folder(out("nichts-" + QString::number(++m_folders)));
        QVERIFY(folder.mkpath(QFileInfo(name).path()));
        auto print = module(folder.filePath(name));
        QVERIFY(print->PrintReport(m_run));
        QVERIFY(m_log.isEmpty());
        QVERIFY(!print->IBDatabase->connected());
        QCOMPARE(print->Report().prepared().pageCount(), preparedPages);
        // Searches subfolders too. On failure the message names the first file found.
        QDirIterator files(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }

    // Each row breaks the report in its own way and gives a text the error must contain.
    void errorsInsideTheReport_data() {
        QTest::addColumn<QString>("bands");
        QTest::addColumn<QString>("secondPage");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad expression")
            << "<Band Type=\"MasterData\" Height=\"5\" Dataset=\"Kunden\">"
               "<Text Name=\"T\" Width=\"50\" Height=\"5\">[GIBTSNICHT]</Text></Band>"
            << ""
            << "GIBTSNICHT";
        // The delete must be refused without running; the row count checked afterwards proves
        // that.
        QTest::newRow("statement that is no select")
            << "<Query Name=\"Weg\" Database=\"Entwurf.IBDatabase\" SQL=\"delete from KUNDEN\"/>"
            << ""
            << "delete from KUNDEN";
        // Only the first page is bound: the second one keeps the template's database.
        QTest::newRow("query on the second page")
            << "<Band Type=\"MasterData\" Height=\"5\" Dataset=\"Kunden\">"
               "<Text Name=\"T\" Width=\"50\" Height=\"5\">[NAME]</Text></Band>"
            << "<Page><Query Name=\"Zwei\" Database=\"Entwurf.IBDatabase\" "
               "SQL=\"select * from ARTIKEL\"/></Page>"
            << "Entwurf.IBDatabase";
    }
    void errorsInsideTheReport() {
        QFETCH(QString, bands);
        QFETCH(QString, secondPage);
        QFETCH(QString, message);
        const QString path = out("fehler.csv");
        auto print = module(path, writeTemplate("fehler.frf", bands, secondPage));
        // Answers the coming error dialog in advance, so PrintReport does not wait for input.
        setNextDialogAnswer(mrOk);
        // An error inside the report still lets the step return true. Then exactly one error
        // dialog is shown, and its text is logged once with the prefix "Fehler im Bericht: ".
        QVERIFY(print->PrintReport(m_run));
        const QList<DialogRequest> dialogs = takeShownDialogs();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs[0].kind, DialogRequest::Kind::Error);
        QVERIFY2(dialogs[0].message.contains(message), qPrintable(dialogs[0].message));
        QCOMPARE(m_log, QStringList{"Fehler im Bericht: " + dialogs[0].message});
        QCOMPARE(print->Report().prepared().pageCount(), 0);
        // Unlike the unattended case, the output file is created but stays at zero bytes, since no
        // page was prepared.
        QVERIFY(QFileInfo::exists(path)); // a file without pages
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(!print->IBDatabase->connected());
        // 64 is the demo's four customers plus the 60 added in initTestCase, so nothing was
        // deleted.
        QCOMPARE(fbtest::scalar(m_protocol, m_database, "select count(*) from KUNDEN").toInt(), 64);
    }

    // Each row expects Firebird's own reason in the log: a missing file for a path beside the real
    // database, or a refused connection on a port where no server listens.
    void unreachableDatabase_data() {
        QTest::addColumn<bool>("noServer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no such database") << false << "No such file or directory";
        QTest::newRow("no server on the port") << true << "Unable to complete network request";
    }
    void unreachableDatabase() {
        QFETCH(bool, noServer);
        QFETCH(QString, expected);
        auto print = module(out("nie.pdf"));
        if (noServer) {
            m_run.protocol = fb::Tcp;
            // The server name takes the form host/port, here aimed at a port the harness reports
            // as closed.
            m_run.serverName = "127.0.0.1/" + QString::number(fbtest::closedPort());
        } else {
            m_run.databasePath = QFileInfo(m_database).absolutePath() + "/Fehlt.gdb";
        }
        // A failed connection fails the step with one log line. No template is loaded and no
        // output file appears.
        QVERIFY(!print->PrintReport(m_run));
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log[0].contains(expected), qPrintable(m_log[0]));
        QVERIFY(!print->Report().isLoaded());
        QVERIFY(!QFileInfo::exists(out("nie.pdf")));
    }

    void previewWithoutDisplay() {
        // An empty output path asks for the preview.
        auto print = module(QString());
        // With no display the preview cannot open, so the step fails with a single line naming
        // Druckvorschau.
        QVERIFY(!print->PrintReport(m_run));
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log[0].contains("Druckvorschau"), qPrintable(m_log[0]));
        QVERIFY(!print->IBDatabase->connected());
        QCOMPARE(print->Report().prepared().pageCount(), 0);
    }

    void previewWithDisplay() {
        // By hand under a display:
        //   QT_QPA_PLATFORM=xcb xvfb-run -a test_printreport previewWithDisplay
        // DS_SCREENSHOT=<file.png> keeps a picture of the preview.
        if (!report::displayAvailable())
            QSKIP("no display (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
        // Polls every 100 ms for the modal preview, since PrintReport blocks while it is open. The
        // handler records the page count, optionally saves a picture, and closes the window with
        // accept so PrintReport can return. If no preview ever appears, pages stays -1 and the
        // comparison fails.
        auto print = module(QString());
        int pages = -1;
        QTimer poll;
        poll.setInterval(100);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* preview = qobject_cast<report::PreviewWindow*>(QApplication::activeModalWidget());
            if (!preview)
                return;
            pages = preview->pageCount();
            const QString screenshot = qEnvironmentVariable("DS_SCREENSHOT");
            if (!screenshot.isEmpty())
                preview->grab().save(screenshot);
            preview->accept();
        });
        poll.start();
        QVERIFY(print->PrintReport(m_run)); // returns once the preview is closed
        QCOMPARE(pages, 2);
        QVERIFY(m_log.isEmpty());
        QVERIFY(!print->IBDatabase->connected());
    }

    void exportWithoutSetupDialog() {
        // The same filter twice: no setup dialog either time, switched on afterwards.
        auto print = module(out("zweimal.pdf"));
        int dialogs = 0;
        // Counts every setup dialog the export would show. A true return would let the export go
        // on.
        print->Report().setExportDialogHandler([&](report::ExportFilter&, const QString&) {
            ++dialogs;
            return true;
        });
        // Two runs in a row must both succeed without a single setup dialog.
        QVERIFY(print->PrintReport(m_run));
        QVERIFY(print->PrintReport(m_run));
        QCOMPARE(dialogs, 0);
        // The PDF filter, found here through an upper-case extension, must have its dialog setting
        // on again after the step.
        QVERIFY(print->Report().filters().forExtension(".PDF")->showDialog());
        // The second run's file must still have two pages.
        QCOMPARE(harness::outputOf("pdfinfo", {out("zweimal.pdf")})
                     .contains(QRegularExpression("Pages:\\s+2")),
                 true);
    }

    // Both rows fail inside the report engine before anything is exported: a template file that
    // does not exist, and a file that exists but is SQL, not a template.
    void errorsEndTheRun_data() {
        QTest::addColumn<QString>("reportFile");
        QTest::addColumn<QString>("reportOut");
        QTest::newRow("template missing") << out("gibtsnicht.frf") << out("a.pdf");
        QTest::newRow("not a template")
            << QString(DS_SOURCE_DIR "/examples/demo-db.sql") << out("b.pdf");
    }
    void errorsEndTheRun() {
        // Errors of the engine leave the step; the runner's closing block still runs.
        QFETCH(QString, reportFile);
        QFETCH(QString, reportOut);
        // Builds the same job as printRun, but calls RunJob directly so an exception coming out of
        // it can be caught here.
        auto print = module(reportOut, reportFile);
        RunContext ctx;
        ctx.onLog = print->onLog;
        StepHandlers steps;
        steps.reportFile = [&] { return m_run.reportFile; };
        steps.printReport = [&] { return print->PrintReport(m_run); };
        int protocols = 0;
        steps.writeProtocol = [&] { ++protocols; };
        const JobFieldReader job = [this](const QString& field) {
            if (field == "Art")
                return QStringLiteral("Drucken=8");
            return field == "UNCPfad" ? m_out.path() : QString();
        };
        FillRunContext(ctx, job);
        bool escaped = false;
        try {
            // The engine's exception must come out of RunJob with a non-empty message.
            RunJob(ctx, steps, job);
        } catch (const std::exception& e) {
            escaped = true;
            QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
        }
        QVERIFY(escaped);
        // The log holds only the start line and the closing "Programm Abbruch", with no line of
        // the step's own in between.
        QCOMPARE(m_log, (QStringList{"Druckausgabe <" + reportFile + ">", "Programm Abbruch"}));
        QVERIFY(!print->IBDatabase->connected());
        QVERIFY(!QFileInfo::exists(reportOut));
    }

    // An output that cannot be written fails the step with the reason in the run log, and the
    // run does not end as a success.
    void unwritableOutputFailsTheStep() {
        // Neither folder of this path exists.
        const QString reportOut = out("fehlt/ordner/c.pdf");
        auto print = module(reportOut);
        // The same job through printRun must end as Failed rather than throwing.
        const RunOutcome outcome = printRun(*print);
        QCOMPARE(outcome, RunOutcome::Failed);
        // The German reason quotes the file and the missing folder in „“ quotes, between the
        // runner's start and closing lines.
        QCOMPARE(m_log, (QStringList{"Druckausgabe <" + kExample + ">",
                                     "Die Datei „" + reportOut +
                                         "“ kann nicht geschrieben werden: Der Ordner „" +
                                         out("fehlt/ordner") + "“ existiert nicht.",
                                     "Programm Abbruch"}));
        QVERIFY(!print->IBDatabase->connected());
        QVERIFY(!QFileInfo::exists(reportOut));
    }

    // Every format onto a full disk and onto one with room for 4 KB: the step fails with the
    // German reason, the files of the run before keep their bytes and their inode, and nothing
    // new is left beside them (no cut PDF, no empty first image).
    void fullDiskKeepsTheOldOutput_data() {
        // Each row pairs an output name with the files an earlier run left, the file the error
        // must name (for images, the first page's file) and the free space. CSV, text and RTF run
        // only with 0 bytes free, since 4 KB would hold their whole output.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("oldFiles");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<qint64>("room");
        // Room for 4 KB: more than the texts of the example need, less than a page's image,
        // a PDF or a workbook.
        const QList<std::tuple<QString, QStringList, QString, QList<qint64>>> formats{
            {"liste.pdf", {"liste.pdf"}, "liste.pdf", {0, 4096}},
            {"liste.xls", {"liste.xls"}, "liste.xls", {0, 4096}},
            {"liste.jpg", {"liste_1.jpg", "liste_2.jpg"}, "liste_1.jpg", {0, 4096}},
            {"liste.tiff", {"liste_1.tif", "liste_2.tif"}, "liste_1.tif", {0, 4096}},
            {"liste.csv", {"liste.csv"}, "liste.csv", {0}},
            {"liste.txt", {"liste.txt"}, "liste.txt", {0}},
            {"liste.rtf", {"liste.rtf"}, "liste.rtf", {0}}};
        // Makes one row per format and free-space value, named for example "liste.pdf, 4096 bytes
        // free".
        for (const auto& [name, oldFiles, failing, rooms] : formats) {
            for (const qint64 room : rooms)
                QTest::addRow("%s, %lld bytes free", qPrintable(name), room)
                    << name << oldFiles << failing << room;
        }
    }
    void fullDiskKeepsTheOldOutput() {
        QFETCH(QString, name);
        QFETCH(QStringList, oldFiles);
        QFETCH(QString, failing);
        QFETCH(qint64, room);
        const QString folder = out("voll-" + QString::number(++m_folders));
        // A file system of 1 << 20 = 1,048,576 bytes is set up at the folder.
        fulldisk::SmallFileSystem disk(folder, 1 << 20);
        QMap<QString, QPair<QByteArray, quint64>> before;
        // Records each old file's bytes and inode, so both can be compared after the failed run.
        for (const QString& file : oldFiles) {
            const QString path = folder + "/" + file;
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("Ausgabe des letzten Laufs: " + file.toUtf8());
            old.close();
            before.insert(file, {readAll(path), inodeOf(path)});
        }
        // If the small file system is mounted it is filled until only room bytes remain. Otherwise
        // the text write layer is told to act as if only room bytes were free.
        if (disk.mounted())
            disk.fill(room);
        else
            text::SetWriteFaults({.freeBytes = room});
        // Clears the write faults on every exit from the test, including a failed check that
        // returns early.
        const auto noFaults = qScopeGuard([] { text::SetWriteFaults({}); });

        auto print = module(folder + "/" + name);
        QCOMPARE(printRun(*print), RunOutcome::Failed);
        // This reason uses straight quotes and "kein Platz auf dem Datenträger", unlike the
        // missing-folder message with its „“ quotes.
        const QString reason = "Datei \"" + folder + "/" + failing +
                               "\" kann nicht geschrieben werden: kein Platz auf dem Datenträger";
        QCOMPARE(m_log,
                 (QStringList{"Druckausgabe <" + kExample + ">", reason, "Programm Abbruch"}));
        // Same bytes and same inode: the old output was neither changed nor swapped for a new
        // file.
        for (const QString& file : oldFiles) {
            const QString path = folder + "/" + file;
            QCOMPARE(readAll(path), before.value(file).first);
            QCOMPARE(inodeOf(path), before.value(file).second);
        }
        // Hidden files count too, so a temporary dot file left behind fails the test. Apart from
        // .filler, only the old files may remain.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(".filler");
        left.sort();
        QCOMPARE(left, oldFiles);
    }

    // A report holds the database's data: every file of the output is readable by its owner
    // only under the usual umask 022, also where it replaces one readable by everyone.
    void outputIsOwnerOnly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("pdf") << "liste.pdf" << QStringList{"liste.pdf"};
        QTest::newRow("xls") << "liste.xls" << QStringList{"liste.xls"};
        QTest::newRow("csv") << "liste.csv" << QStringList{"liste.csv"};
        QTest::newRow("txt") << "liste.txt" << QStringList{"liste.txt"};
        QTest::newRow("rtf") << "liste.rtf" << QStringList{"liste.rtf"};
        QTest::newRow("htm") << "liste.htm" << QStringList{"liste.css", "liste.htm"};
        QTest::newRow("jpg") << "liste.jpg" << QStringList{"liste_1.jpg", "liste_2.jpg"};
        QTest::newRow("tiff") << "liste.tiff" << QStringList{"liste_1.tif", "liste_2.tif"};
    }
    void outputIsOwnerOnly() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        // Sets the usual umask and restores the previous one on every exit.
        const mode_t mask = ::umask(022);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        QDir folder(out("privat-" + QString::number(++m_folders)));
        QVERIFY(folder.mkpath("."));
        QFile older(folder.filePath(files.first()));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.close();
        // Makes the older file readable by everyone, so the test shows the new output does not
        // inherit those bits.
        QVERIFY(::chmod(QFile::encodeName(older.fileName()).constData(), 0644) == 0);
        printExample(folder.filePath(name));
        QStringList written = folder.entryList(QDir::Files);
        written.sort();
        QCOMPARE(written, files);
        for (const QString& file : files) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(folder.filePath(file)).constData(), &st), 0);
            // Only the owner's read and write bits may be set; the 07777 mask also catches the
            // setuid, setgid and sticky bits.
            QCOMPARE(int(st.st_mode & 07777), 0600);
        }
    }

    void missingTemplateIsNeverReplacedByTheOneBefore() {
        auto print = module(out("erst.csv"));
        // The first run loads the example, so the module holds a loaded report when the second run
        // starts.
        QVERIFY(print->PrintReport(m_run));
        m_run.reportFile = out("gibtsnicht.frf");
        m_run.reportOut = out("dann.csv");
        // A template that is missing must throw instead of printing the report loaded by the first
        // run into the new output.
        QVERIFY_THROWS_EXCEPTION(report::TemplateError, print->PrintReport(m_run));
        QVERIFY(!QFileInfo::exists(out("dann.csv")));
    }

    // tableSelect puts the name into one quoted identifier. A plain name is trimmed and
    // upper-cased, so " artikel " becomes "ARTIKEL". A name already in quotes is kept as it is. A
    // quote inside a name is doubled: ARTIKEL" where 1=0; -- becomes "ARTIKEL"" where 1=0; --", so
    // the whole text stays a name.
    void tableNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sql");
        QTest::newRow("plain") << "ARTIKEL"
                               << "select * from \"ARTIKEL\"";
        QTest::newRow("folded as Firebird does") << " artikel "
                                                 << "select * from \"ARTIKEL\"";
        QTest::newRow("quoted") << "\"Alte \"\"Liste\"\"\""
                                << "select * from \"Alte \"\"Liste\"\"\"";
        QTest::newRow("never SQL") << "ARTIKEL\" where 1=0; --"
                                   << "select * from \"ARTIKEL\"\" where 1=0; --\"";
    }
    void tableNames() {
        QFETCH(QString, name);
        QFETCH(QString, sql);
        QCOMPARE(IBReportDatabase::tableSelect(name), sql);
    }

    void valuesOfEveryKind() {
        // The adapter over a real result: numbers, dates, booleans, CHAR without padding,
        // NULL, text blobs; and a failing row ends the dataset with the library's message.
        auto print = module(QString());
        // Connects the module's database directly, without printing, so the adapter can be tested
        // on its own.
        QVERIFY(print->ConnectDatabase(m_run));
        IBReportDatabase database(print->IBDatabase);
        std::unique_ptr<report::Dataset> rows = database.openQuery(
            "select KUNDENNR, PLZ, KUNDE_SEIT, RABATT, AKTIV, BEMERKUNG, STRASSE from KUNDEN "
            "where KUNDENNR in (1001, 1003) order by KUNDENNR");
        QVERIFY2(rows, qPrintable(database.errorText()));
        QCOMPARE(rows->fieldNames(), (QStringList{"KUNDENNR", "PLZ", "KUNDE_SEIT", "RABATT",
                                                  "AKTIV", "BEMERKUNG", "STRASSE"}));
        QVERIFY(rows->next());
        QCOMPARE(rows->value(0).toLongLong(), 1001);
        // PLZ must come back as "80331" with no padding blanks.
        QCOMPARE(rows->value(1).toString(), QStringLiteral("80331"));
        QCOMPARE(rows->value(2).toDate(), QDate(1998, 4, 1));
        QCOMPARE(rows->value(3).toDouble(), 3.0);
        // AKTIV must arrive as a real bool, not as a number.
        QCOMPARE(rows->value(4).typeId(), QMetaType::Bool);
        QVERIFY(rows->value(5).toString().startsWith(QString::fromUtf8("Liefert jeden Morgen")));
        QVERIFY(rows->next());
        // The second customer, 1003, has no remark, so the text blob comes back as NULL.
        QVERIFY(rows->value(5).isNull());
        QVERIFY(!rows->next());
        // After the last row an empty error text tells a normal end apart from a failure.
        QVERIFY(rows->errorText().isEmpty());

        std::unique_ptr<report::Dataset> failing =
            database.openQuery("select 1 / (KUNDENNR - 1002) from KUNDEN order by KUNDENNR");
        QVERIFY(failing);
        QVERIFY(failing->next());
        QVERIFY(!failing->next());
        QVERIFY2(failing->errorText().contains("divide by zero", Qt::CaseInsensitive),
                 qPrintable(failing->errorText()));
        // A missing table yields no dataset, and the adapter's error text names the table.
        QVERIFY(!database.openTable("GIBTSNICHT"));
        QVERIFY2(database.errorText().contains("GIBTSNICHT"), qPrintable(database.errorText()));
        // Binary blobs and OCTETS columns come as bytes (a picture object draws them), and are
        // declared binary also where they are NULL; text blobs and texts are not.
        std::unique_ptr<report::Dataset> binary = database.openQuery(
            "select cast(x'89504E470D0A' as blob sub_type binary), x'00FF', "
            "cast(null as blob sub_type binary), cast(null as blob sub_type text), "
            "cast('abc' as varchar(3)), 7 from RDB$DATABASE");
        QVERIFY2(binary, qPrintable(database.errorText()));
        QVERIFY2(binary->next(), qPrintable(binary->errorText()));
        QCOMPARE(binary->value(0).typeId(), QMetaType::QByteArray);
        QCOMPARE(binary->value(0).toByteArray(), QByteArray::fromHex("89504E470D0A"));
        QCOMPARE(binary->value(1).toByteArray(), QByteArray::fromHex("00FF"));
        QVERIFY(binary->value(2).isNull());
        // Columns 0–2 are binary (a binary blob, an OCTETS literal and a NULL binary blob), and
        // columns 3–5 are not (a NULL text blob, a varchar and an integer).
        const QList<bool> declaredBinary = {true, true, true, false, false, false};
        for (int i = 0; i < declaredBinary.size(); ++i)
            QVERIFY2(binary->isBinaryField(i) == declaredBinary[i], qPrintable(QString::number(i)));
        QVERIFY(!rows->isBinaryField(5)); // BEMERKUNG, a text blob
        // The datasets are dropped before the connection closes. After that, a query on the closed
        // connection must yield no dataset.
        binary.reset();
        rows.reset();
        failing.reset();
        print->IBDatabase->close();
        QVERIFY(!database.openQuery("select 1 from RDB$DATABASE"));
    }

    void exactNumbersThroughTheReport() {
        // NUMERIC keeps every digit, FLOAT and DOUBLE print without binary noise and without
        // exponent; read back with Python's csv module.
        const QString tpl = out("zahlen.frf");
        QFile file(tpl);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The query goes in an SQL element rather than an attribute. The last text field formats
        // GROSS with the pattern #,##0.00, which rounds it to two places.
        file.write("<Report Format=\"ds-report\"><Page Size=\"A4\">"
                   "<Query Name=\"Z\" Database=\"Entwurf.IBDatabase\"><SQL>select "
                   "cast(123456789012.3456 as numeric(18,4)) as GROSS, "
                   "cast(-0.05 as numeric(9,2)) as KLEIN, cast(292.3092 as float) as EINFACH, "
                   "cast(0.0000001 as double precision) as WINZIG, "
                   "cast(0.1 as double precision) + cast(0.2 as double precision) as SUMME "
                   "from RDB$DATABASE</SQL></Query>"
                   "<Band Type=\"MasterData\" Height=\"5\" Dataset=\"Z\">"
                   "<Text Name=\"A\" Left=\"0\" Width=\"40\" Height=\"5\">[GROSS]</Text>"
                   "<Text Name=\"B\" Left=\"40\" Width=\"20\" Height=\"5\">[KLEIN]</Text>"
                   "<Text Name=\"C\" Left=\"60\" Width=\"20\" Height=\"5\">[EINFACH]</Text>"
                   "<Text Name=\"D\" Left=\"80\" Width=\"30\" Height=\"5\">[WINZIG]</Text>"
                   "<Text Name=\"E\" Left=\"110\" Width=\"20\" Height=\"5\">[SUMME]</Text>"
                   "<Text Name=\"F\" Left=\"130\" Width=\"40\" Height=\"5\" "
                   "NumberFormat=\"#,##0.00\">[GROSS]</Text></Band></Page></Report>");
        file.close();
        const QString path = out("zahlen.csv");
        auto print = module(path, tpl);
        QVERIFY(print->PrintReport(m_run));
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        // newline='' lets the csv module handle the CRLF line ends itself; cp1252 matches the
        // export's encoding.
        const QString rows = harness::outputOf(
            "/usr/bin/python3", {"-c",
                                 "import csv, json, sys\n"
                                 "print(json.dumps(list(csv.reader(open(sys.argv[1], "
                                 "encoding='cp1252', newline=''), delimiter=';'))))",
                                 path});
        const QJsonArray parsed = QJsonDocument::fromJson(rows.toUtf8()).array();
        QCOMPARE(parsed.size(), 1);
        // NUMERIC(18,4) keeps all its digits with a decimal comma. FLOAT 292.3092 prints as
        // 292,3092, without extra binary digits. 1e-7 prints as 0,0000001, not in exponent form.
        // 0.1 + 0.2 prints as 0,3. The pattern rounds ,3456 to ,35, with dots between thousands.
        QCOMPARE(parsed[0].toArray().toVariantList(),
                 (QVariantList{"123456789012,3456", "-0,05", "292,3092", "0,0000001", "0,3",
                               "123.456.789.012,35"}));
    }

    void previewOpenBindsTheTemplate() {
        // "Öffnen…" in the preview of the step: the template read through the job's
        // connection as the step's own does, whatever database it names.
        auto print = module(QString());
        // Loads and prepares the example by hand, as the step would, to get a preview window with
        // its two pages.
        QVERIFY(print->ConnectDatabase(m_run));
        print->Report().loadFromFile(kExample);
        QVERIFY(print->Report().prepare());
        report::PreviewWindow window(print->Report());
        QCOMPARE(window.pageCount(), 2);
        const QString other = writeTemplate(
            "anders.frf", "<Band Type=\"MasterData\" Height=\"5\" Dataset=\"Kunden\">"
                          "<Text Name=\"T\" Width=\"50\" Height=\"5\">[NAME]</Text></Band>");
        // The new template names Entwurf.IBDatabase too. It must load through the job's connection
        // without a log line.
        QVERIFY(window.loadTemplate(other));
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        const int pages = window.pageCount();
        QVERIFY(pages >= 1);
        // A template whose report fails keeps the report on screen.
        setNextDialogAnswer(mrOk);
        // A template whose report fails returns false and shows one error dialog, which was
        // answered in advance.
        QVERIFY(!window.loadTemplate(writeTemplate(
            "falsch.frf",
            "<Band Type=\"MasterData\" Height=\"5\" Dataset=\"Kunden\">"
            "<Text Name=\"T\" Width=\"50\" Height=\"5\">[GIBTSNICHT]</Text></Band>")));
        QCOMPARE(takeShownDialogs().size(), 1);
        // The page count and the report's file name must still be those of the template that
        // loaded before.
        QCOMPARE(window.pageCount(), pages);
        QCOMPARE(print->Report().fileName(), other);
        // The test opened the connection itself, so it closes it.
        print->IBDatabase->close();
    }

    void unattendedRunIsNeverHeldByAWindow() {
        // The error is logged; no error window waits for an answer. The step fails and the
        // output of the run before stays: nobody saw the error, a file without pages and a
        // run that ends well would hide it.
        peers::writeFile(out("still.csv"), "vorher");
        auto print =
            module(out("still.csv"),
                   writeTemplate("still.frf", "<Band Type=\"MasterData\" Height=\"5\" "
                                              "Dataset=\"Kunden\"><Text Name=\"T\" Width=\"50\" "
                                              "Height=\"5\">[GIBTSNICHT]</Text></Band>"));
        // In unattended mode errors go to the log only.
        print->unattended = true;
        int windows = 0;
        // Counts any dialog that would be shown. It is removed before the first check, so a
        // failing check cannot leave it in place for later tests.
        setDialogPresenter([&windows](const DialogRequest&) {
            ++windows;
            return int(mrOk);
        });
        const bool ok = print->PrintReport(m_run);
        setDialogPresenter(nullptr);
        // Unlike the attended case in errorsInsideTheReport, the step fails, and no empty file
        // replaces the earlier output.
        QVERIFY(!ok);
        QCOMPARE(windows, 0);
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log[0].startsWith("Fehler im Bericht: "), qPrintable(m_log[0]));
        QCOMPARE(peers::readFile(out("still.csv")), QByteArray("vorher"));
        QVERIFY(!print->IBDatabase->connected());
    }

    // Each row cancels at a different stage of the job.
    void cancelledPrintIsLogged_data() {
        QTest::addColumn<int>("stage");
        QTest::newRow("while preparing") << int(report::Progress::Stage::Preparing);
        QTest::newRow("while exporting") << int(report::Progress::Stage::Exporting);
    }
    void cancelledPrintIsLogged() {
        QFETCH(int, stage);
        auto print = module(out("abbruch.pdf"));
        // As the progress window's "Abbrechen" does.
        print->Report().setProgressHandler(
            [stage](const report::Progress& progress) { return int(progress.stage) != stage; });
        // A cancelled print still returns true and logs exactly "Druck abgebrochen".
        QVERIFY(print->PrintReport(m_run));
        QCOMPARE(m_log, QStringList{"Druck abgebrochen"});
        print->Report().setProgressHandler(nullptr);
        // Without the handler the same module prints normally and adds no log line.
        QVERIFY(print->PrintReport(m_run));
        QCOMPARE(m_log.size(), 1);
    }

    void groupedInvoiceExample() {
        // examples/rechnungen.frf over the demo database, read back with pdftotext.
        const QString path = out("rechnungen.pdf");
        // The grouped invoice template: group headers, group sums, a grand total, a carry-over and
        // position counts.
        auto print = module(path, QStringLiteral(DS_SOURCE_DIR "/examples/rechnungen.frf"));
        QVERIFY(print->PrintReport(m_run));
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        const QString text = harness::outputOf("pdftotext", {"-layout", path, "-"});
        // The patterns allow runs of spaces, as in pdftotext's layout mode, between a label and
        // its amount.
        for (const char* expected :
             {"Kunde 1001: Bäckerei Müller GmbH, München", "Rechnung 2024003 vom 05.02.2024",
              "Summe Bäckerei Müller GmbH:\\s+510,26 €", "Gesamtsumme:\\s+859,88 €",
              "Übertrag:\\s+859,88 €", "Positionen: 6", "2 Positionen"})
            QVERIFY2(text.contains(QRegularExpression(QString::fromUtf8(expected))), expected);
        // DS_SCREENSHOT=<file.png> keeps a picture of its preview (docs/invoice-preview.png).
        const QString screenshot = qEnvironmentVariable("DS_SCREENSHOT");
        if (!screenshot.isEmpty()) {
            // The preview is sized, shown and fitted to its width before the picture is taken, so
            // the picture has the same size each time.
            report::PreviewWindow preview(print->Report());
            preview.resize(900, 1000);
            preview.show();
            QVERIFY(QTest::qWaitForWindowExposed(&preview));
            preview.fitWidth();
            QVERIFY(preview.grab().save(screenshot));
        }
    }
};

// Creates the application and runs the slots. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(TestPrintReport)
#include "test_printreport.moc"
