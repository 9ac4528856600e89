/*
 * Tests of the report engine: templates are loaded into one Report, bound to an in-memory
 * database, prepared into pages of display items and exported to PDF, CSV, XLS, HTML, RTF, text
 * and page images. The output is read back with outside tools (poppler's pdfinfo, pdftotext and
 * pdfimages, Python with openpyxl, unrtf, ImageMagick's identify, LibreOffice). initTestCase
 * registers the 60-customer KUNDEN table under pPrint.IBDatabase, fixes the clock and collects
 * error messages into errors_, which init() empties before each test. Because report_ and db_ live
 * for the whole run, tests that register another database put db_ back afterwards and reset the
 * handlers they set. Number formatting, expression parsing and formulas are also checked directly,
 * without a report.
 */
#include "harness/peers.h"
#include "harness/process.h"
#include "platform/reportengine/expression.h"
#include "platform/reportengine/formula.h"
#include "platform/reportengine/previewwindow.h"
#include "platform/reportengine/progresswindow.h"
#include "platform/reportengine/report.h"
#include "platform/reportengine/valueformat.h"
#include "testsupport.h"

#include "platform/text/textfile.h"
#include "platform/text/windows1252.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cmath>
#include <optional>
#include <set>
#include <unistd.h>

using namespace ds::report;
using testsupport::customers;
using testsupport::writeTemplate;

namespace {

// Name under which db_ is registered and to which bindFirstPage points the first page's data
// objects.
const QString kDemoPath = QStringLiteral("pPrint.IBDatabase");

// All texts of a prepared page, in display-list order.
QStringList pageTexts(const PreparedReport& prepared, int page) {
    // Only Text items are kept, so pictures, lines and rectangles do not shift the positions that
    // tests compare.
    QStringList texts;
    for (const DisplayItem& item : prepared.pageItems(page)) {
        if (item.kind == ObjectKind::Text)
            texts << item.text;
    }
    return texts;
}

// Binds the Table and Query objects of the first page to pPrint.IBDatabase, as the print
// step does.
void bindFirstPage(Report& report) {
    // The index into this list is the object number that setObjectProperty expects.
    const std::vector<ObjectInfo> objects = report.objects(0);
    for (int i = 0; i < int(objects.size()); ++i) {
        // Only Table and Query objects are rebound, and only on page 0; objects of later pages
        // keep the database their template names, which onlyFirstPageIsBound relies on.
        if (objects[size_t(i)].kindName.compare("Table", Qt::CaseInsensitive) == 0 ||
            objects[size_t(i)].kindName.compare("Query", Qt::CaseInsensitive) == 0)
            report.setObjectProperty(0, i, "Database", kDemoPath);
    }
}

// Fields by name for formulas evaluated outside a report; PAGE# is 3, LINE# 7.
class FieldValues : public FormulaContext {
public:
    // Keys must be upper case: valueOf upper-cases the segment's name before the lookup.
    QMap<QString, QVariant> fields;
    Value valueOf(const Segment& seg) const override {
        // Fixed values let formulas_data expect PAGE# * 10 + LINE# = 3 * 10 + 7 = 37.
        if (seg.type == Segment::Page)
            return Value::exact(3);
        if (seg.type == Segment::Line)
            return Value::exact(7);
        // A name that is not in the map gives an invalid QVariant, which the formulas treat as
        // NULL (the LEER cases).
        return Value::fromVariant(fields.value(seg.text.toUpper()));
    }
};

// A whole template file: report-level elements (parameters) and one page's content.
QString writeReport(const QString& dir, const QString& reportContent, const QString& pageContent) {
    // Always the same file name, so each call overwrites the template the previous one wrote.
    const QString path = QDir(dir).filePath("bericht.frf");
    QFile file(path);
    // An empty path on failure makes the following loadFromFile fail.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Report Format=\"ds-report\" Version=\"1\">\n%1\n"
                              "<Page Size=\"A4\">\n%2\n</Page>\n</Report>\n")
                   .arg(reportContent, pageContent)
                   .toUtf8());
    return path;
}

// A small opaque picture of one colour in the given format.
QByteArray encoded(Qt::GlobalColor colour, const char* format) {
    // Format_RGB32 has no alpha channel, so the picture is opaque whatever the format saves.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format name goes straight to QImage::save, so the bytes are a real PNG, JPEG or BMP file
    // in memory.
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Shared fixture: one temporary folder for every output, one database and one Report reused by all
// tests, so a template, database or handler set in one test stays for the next unless reset.
class TestReportEngine : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Holds KUNDEN from initTestCase plus the tables individual tests add under their own names.
    MemoryDatabase db_;
    Report report_;
    // Every message the report's error handler receives; tests check both the count and the text.
    QStringList errors_;

    // The example template over 60 customers: two pages.
    void prepareExample() {
        // The example template names a database that is not registered, so binding before
        // prepare() is required.
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        QVERIFY(report_.prepare());
        // A QVERIFY or QCOMPARE failing here returns only from this helper; Qt Test still records
        // the failure for the calling test.
        QCOMPARE(report_.prepared().pageCount(), 2);
    }
    // Output files go into dir_, which is removed at the end unless DS_KEEP_OUTPUT is set.
    QString out(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // With the variable set the folder is kept and its path logged.
        if (qEnvironmentVariableIsSet("DS_KEEP_OUTPUT")) { // to look at the files by hand
            dir_.setAutoRemove(false);
            qInfo() << "output in" << dir_.path();
        }
        // customers(60) gives the rows that the layout, export and preview tests expect on two
        // pages.
        db_.addTable("KUNDEN", customers(60));
        report_.setDatabase(kDemoPath, &db_);
        // Errors go into errors_ instead of being shown, so a test can count them.
        report_.setErrorHandler([this](const QString& message) { errors_ << message; });
        // A fixed clock makes "Stand: 04.03.2026 05:06:07" and the German date "Mittwoch, 4. März
        // 2026" stable.
        report_.setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    }
    // Each test starts with no collected errors, so errors_.size() counts only its own.
    void init() { errors_.clear(); }

    // The example's object list, the failure to prepare before binding, and the rule that only
    // data objects take a database.
    void objectsOfFirstPageAndBinding() {
        report_.loadFromFile(testsupport::examplePath());
        const std::vector<ObjectInfo> objects = report_.objects(0);
        QVERIFY(objects.size() > 10);
        // Objects come in template order: the table first, then the band and the text inside it.
        QCOMPARE(objects[0].kindName, QStringLiteral("Table"));
        QCOMPARE(objects[0].name, QStringLiteral("Kunden"));
        QCOMPARE(objects[1].kindName, QStringLiteral("Band"));
        QCOMPARE(objects[2].kindName, QStringLiteral("Text"));
        // The template names the database it was designed against, which is not there.
        QVERIFY(!report_.prepare());
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains("DemoModul.IBDatabase"), qPrintable(errors_[0]));
        // A failed prepare leaves no pages.
        QVERIFY(report_.prepared().isEmpty());
        bindFirstPage(report_);
        // After rebinding to pPrint.IBDatabase the same template prepares into two pages.
        QVERIFY(report_.prepare());
        QCOMPARE(report_.prepared().pageCount(), 2);
        // A band cannot take a database.
        QVERIFY_THROWS_EXCEPTION(TemplateError, report_.setObjectProperty(0, 1, "Database", "x"));
    }

    // Layout of the 60-customer example: title, header, rows, page footers and the summary in
    // their places over two pages.
    void layoutOverPages() {
        prepareExample();
        const PreparedReport& prepared = report_.prepared();
        const QStringList first = pageTexts(prepared, 0);
        const QStringList second = pageTexts(prepared, 1);
        // The report title appears on the first page only; the page header with "Umsatz" appears
        // on both.
        QVERIFY(first.contains("Kundenliste"));
        QVERIFY(first.contains("Stand: 04.03.2026 05:06:07"));
        QVERIFY(!second.contains("Kundenliste"));
        for (const QStringList& texts : {first, second})
            QCOMPARE(texts.count("Umsatz"), 1); // page header on every page
        // "von 2" needs the total page count, which is only known once layout has finished.
        QVERIFY(first.contains("Seite 1 von 2"));
        QVERIFY(second.contains("Seite 2 von 2"));
        QVERIFY(first.contains("Kunde 1 GmbH"));
        QVERIFY(second.contains("Kunde 60 GmbH"));
        // The customer at the page break is laid out exactly once, not on both pages.
        QCOMPARE(first.count("Kunde 43 GmbH") + second.count("Kunde 43 GmbH"), 1);
        // Amount and date of customer 1 in German notation: 1000.5 as "1.000,50 €", the date as
        // 02.01.2024.
        QVERIFY(first.contains("1.000,50 €"));
        QVERIFY(first.contains("02.01.2024"));
        QVERIFY(second.contains("Kunden: 60"));
        QVERIFY(second.contains("1.830.915,00 €")); // 1000.5 * (1 + ... + 60)
        // Every object lies inside the page.
        for (int page = 0; page < 2; ++page) {
            // Coordinates are tenths of a millimetre (a 5 mm band is 50 units), so A4 is 2100 by
            // 2970.
            const QRect bounds = prepared.contentBounds(page);
            QVERIFY(QRect(0, 0, 2100, 2970).contains(bounds));
            // Nothing reaches into the bottom 15 mm (150 units) of the page.
            QVERIFY(bounds.bottom() <= 2970 - 150);
        }
    }

    // A stretching text moves the rows below it down instead of overlapping them.
    void stretchedBandPushesFollowingRows() {
        MemoryTable table;
        table.fields = {"NAME"};
        // The middle row holds 60 times "lang ", 300 characters, far more than a 40 mm wide box
        // holds on one line.
        table.rows = {{"kurz"}, {QString("lang ").repeated(60)}, {"danach"}};
        db_.addTable("LANG", table);
        const QString path = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="LANG"/>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="N" Left="0" Top="0" Width="40" Height="5" WordWrap="true" Stretch="true">[NAME]</Text>
            </Band>)");
        report_.loadFromFile(path);
        QVERIFY(report_.prepare());
        const std::vector<DisplayItem> items = report_.prepared().pageItems(0);
        // One text item per row.
        QCOMPARE(items.size(), size_t(3));
        // The first row keeps its band height of 5 mm, 50 units, so the second starts 50 below it.
        QCOMPARE(items[1].rect.top(), items[0].rect.top() + 50);
        // The long text grows past 15 mm.
        QVERIFY(items[1].rect.height() > 150);
        // QRect::bottom() is top + height - 1, so "+ 1" means the third row starts right after the
        // stretched one, with no gap.
        QCOMPARE(items[2].rect.top(), items[1].rect.bottom() + 1);
    }

    // Objects marked StretchWithBand grow to the foot of a row that a stretching neighbour made
    // taller; others keep their height.
    void boxesGrowWithTheirBand() {
        // StretchWithBand: the framed neighbours of a growing text reach the row's foot.
        MemoryTable table;
        table.fields = {"NAME", "ORT"};
        table.rows = {{"kurz", "A"}, {QString("lang ").repeated(60), "B"}};
        db_.addTable("ZEILEN", table);
        const QString path = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="ZEILEN"/>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="N" Width="40" Height="5" WordWrap="true" Stretch="true" Frame="All">[NAME]</Text>
              <Text Name="O" Left="40" Width="20" Height="5" Frame="All" StretchWithBand="true">[ORT]</Text>
              <Rectangle Name="R" Left="60" Width="10" Height="5" StretchWithBand="true"/>
              <Text Name="P" Left="70" Width="20" Height="5">[ORT]</Text>
            </Band>)");
        report_.loadFromFile(path);
        QVERIFY(report_.prepare());
        const std::vector<DisplayItem> items = report_.prepared().pageItems(0);
        // Four objects per row, two rows: items 0 to 3 are the short row, items 4 to 7 the long
        // one.
        QCOMPARE(items.size(), size_t(8));
        // In the short row the text, the framed neighbour and the rectangle keep their 5 mm.
        for (size_t i = 0; i < 3; ++i)
            QCOMPARE(items[i].rect.height(), 50);
        // The stretching text of the long row.
        QVERIFY(items[4].rect.height() > 150);
        // The framed text O and the rectangle R of that row end where the stretched text ends.
        QCOMPARE(items[5].rect.bottom(), items[4].rect.bottom());
        QCOMPARE(items[6].rect.bottom(), items[4].rect.bottom());
        // P has no StretchWithBand and stays 5 mm even in the tall row.
        QCOMPARE(items[7].rect.height(), 50);
    }

    // Files that are not templates, or are templates with something wrong, and a part of the
    // German message each must produce.
    void notATemplate_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("binary template of another program")
            << QByteArray("FRF\x02\x00\x00\x01\x10TfrMemoView\x00\xff\xfe", 21)
            << "keine Berichtsvorlage";
        QTest::newRow("other xml")
            << QByteArray("<?xml version=\"1.0\"?><html/>") << "keine Berichtsvorlage";
        QTest::newRow("unknown attribute")
            << QByteArray("<Report Format=\"ds-report\"><Page Colour=\"red\"/></Report>")
            << "Unbekanntes Attribut „Colour“";
        QTest::newRow("unknown band type")
            << QByteArray("<Report Format=\"ds-report\"><Page><Band Type=\"Detail\"/></Page>"
                          "</Report>")
            << "„Detail“ ist kein gültiger Wert für Type";
        QTest::newRow("broken xml")
            << QByteArray("<Report Format=\"ds-report\"><Page>") << "fehlerhaft";
        QTest::newRow("missing picture")
            << QByteArray("<Report Format=\"ds-report\"><Page><Band Type=\"ReportTitle\" "
                          "Height=\"5\"><Picture Name=\"P\" File=\"fehlt.png\"/></Band></Page>"
                          "</Report>")
            << "Das Bild „fehlt.png“ kann nicht gelesen werden";
        // A picture takes its image either from a file or from a field, never both and never
        // neither.
        QTest::newRow("picture with file and field")
            << QByteArray("<Report Format=\"ds-report\"><Page><Band Type=\"ReportTitle\" "
                          "Height=\"5\"><Picture Name=\"P\" File=\"logo.png\" Field=\"FOTO\"/>"
                          "</Band></Page></Report>")
            << "Das Bild „P“ braucht genau eines der Attribute File und Field.";
        QTest::newRow("picture without file or field")
            << QByteArray("<Report Format=\"ds-report\"><Page><Band Type=\"ReportTitle\" "
                          "Height=\"5\"><Picture Name=\"P\"/></Band></Page></Report>")
            << "Das Bild „P“ braucht genau eines der Attribute File und Field.";
    }
    // A failing load throws TemplateError and keeps the template that was loaded before.
    void notATemplate() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // Load the example first, so there is a previous template to keep.
        report_.loadFromFile(testsupport::examplePath());
        const QString path = out("fremd.frf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        try {
            report_.loadFromFile(path);
            QFAIL("loaded");
        } catch (const TemplateError& e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        }
        // The template loaded before stays.
        QCOMPARE(report_.fileName(), testsupport::examplePath());
        // A missing file fails the same way.
        QVERIFY_THROWS_EXCEPTION(TemplateError, report_.loadFromFile(out("gibtsnicht.frf")));
    }

    // Failures that only show while preparing: an unknown field, a query whose SQL fails, and a
    // table that breaks while rows are read.
    void errorsInsideTheReport_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        const QString band = R"(<Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="Feld" Left="0" Top="0" Width="40" Height="5">%1</Text></Band>)";
        const QString table =
            R"(<Table Name="T" Database="pPrint.IBDatabase" TableName="KUNDEN"/>)";
        QTest::newRow("unknown field")
            << table + band.arg("[GIBTSNICHT]") << "unbekanntes Feld „GIBTSNICHT“";
        QTest::newRow("failing query")
            << R"(<Query Name="T" Database="pPrint.IBDatabase"><SQL>select * from NIRGENDS</SQL></Query>)" +
                   band.arg("[NAME]")
            << "Fehler beim Öffnen von „T“: Dynamic SQL Error";
        QTest::newRow("failure while fetching")
            << R"(<Table Name="T" Database="pPrint.IBDatabase" TableName="WACKELIG"/>)" +
                   band.arg("[NAME]")
            << "Fehler beim Lesen von „T“: connection lost";
    }
    // Each failure yields exactly one error and leaves no pages, even after a report that had
    // prepared pages before.
    void errorsInsideTheReport() {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        // A larger table set up to fail partway through reading, with the text the "failure while
        // fetching" row expects.
        MemoryTable shaky = customers(500);
        shaky.failAfter = 300;
        shaky.failText = "connection lost";
        // Registered for every row, but only the third template uses WACKELIG.
        db_.addTable("WACKELIG", shaky);
        // Two pages exist before the failing template is loaded; the check on pageCount below
        // shows they are dropped.
        prepareExample();
        report_.loadFromFile(writeTemplate(dir_.path(), page));
        // The template loads; the error comes only from prepare().
        QVERIFY(!report_.prepare());
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(expected), qPrintable(errors_[0]));
        QCOMPARE(report_.prepared().pageCount(), 0);
    }

    // Which export filter a path selects: the extension of the last path part, compared without
    // regard to case, and only the extensions that have a filter.
    void outputFilterByExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filter");
        QTest::newRow("pdf lower case") << "C:\\Out\\Liste.pdf"
                                        << ".PDF";
        QTest::newRow("csv mixed case") << "C:\\Out\\Liste.Csv"
                                        << ".CSV";
        QTest::newRow("htm") << "/tmp/a.HTM"
                             << ".HTM";
        QTest::newRow("tiff") << "/tmp/a.tiff"
                              << ".TIFF";
        QTest::newRow("xls") << "/tmp/a.xls"
                             << ".XLS";
        // .html, .jpeg and .tif select no filter: only the forms listed above have one.
        QTest::newRow("html") << "C:\\Out\\Liste.html"
                              << "";
        QTest::newRow("jpeg") << "C:\\Out\\Liste.jpeg"
                              << "";
        QTest::newRow("tif") << "C:\\Out\\Liste.tif"
                             << "";
        // A dot in a folder name is not an extension when the file name itself has none, with
        // Windows or Unix separators.
        QTest::newRow("dot in folder only") << "C:\\Out.2005\\Liste"
                                            << "";
        QTest::newRow("dot in unix folder only") << "/tmp/out.2005/Liste"
                                                 << "";
        // The part after the dot holds a ':', so it is not taken as an extension.
        QTest::newRow("drive after dot") << "a.b:c"
                                         << "";
    }
    void outputFilterByExtension() {
        QFETCH(QString, path);
        QFETCH(QString, filter);
        // forFileName returns nullptr when nothing matches, compared here as an empty string.
        ExportFilter* found = report_.filters().forFileName(path);
        QCOMPARE(found ? found->extension() : QString(), filter);
    }

    // The PDF holds real text: two A4 pages, and pdftotext finds the expected strings in reading
    // order.
    void pdfIsSearchableText() {
        prepareExample();
        const QString path = out("liste.pdf");
        QVERIFY(report_.exportTo(path));
        const QString info = harness::outputOf("pdfinfo", {path});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+2\\n")), qPrintable(info));
        // A4 is about 595 points wide; pdfinfo prints either the points or the name.
        QVERIFY(info.contains("Page size:      595.") || info.contains("A4"));
        const QString text = harness::outputOf("pdftotext", {"-layout", path, "-"});
        for (const char* expected : {"Kundenliste", "Kunde 1 GmbH", "Kunde 60 GmbH", "Köln",
                                     "1.000,50 €", "Seite 2 von 2", "1.830.915,00 €"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // Customer 42 comes before the first page's footer and customer 43 after it, so page 1
        // holds 42 rows.
        QVERIFY(text.indexOf("Kunde 42 GmbH") < text.indexOf("Seite 1 von 2"));
        QVERIFY(text.indexOf("Seite 1 von 2") < text.indexOf("Kunde 43 GmbH"));
    }

    // PNG pictures go into the PDF without lossy compression and JPEG pictures stay JPEG.
    void pdfKeepsPngLossless() {
        // A PNG with hard edges and noise, where JPEG would change pixels, and a JPEG (stored as
        // JPEG: decoding it for a lossless copy would only make the file larger).
        QImage noisy(64, 48, QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < noisy.height(); ++y) {
            for (int x = 0; x < noisy.width(); ++x) {
                // A linear congruential step on a quint32 that wraps around; its upper 24 bits
                // become each pixel's red, green and blue.
                seed = seed * 1103515245U + 12345U;
                // 0xFF000000 sets alpha to fully opaque, so the picture compares as RGB32.
                noisy.setPixel(x, y, 0xFF000000U | (seed >> 8));
            }
        }
        QVERIFY(noisy.save(out("rauschen.png")));
        // The same noise saved as a JPEG at quality 90.
        QVERIFY(noisy.save(out("foto.jpg"), "JPG", 90));
        // The File attributes name files written into the same folder as the template.
        report_.loadFromFile(writeTemplate(dir_.path(), R"(
            <Band Type="ReportTitle" Height="40">
              <Picture Name="Png" Left="0" Top="0" Width="64" Height="48" File="rauschen.png"/>
              <Picture Name="Jpg" Left="80" Top="0" Width="64" Height="48" File="foto.jpg"/>
            </Band>)",
                                           "bilder.frf"));
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        const QString pdf = out("bilder.pdf");
        QVERIFY(report_.exportTo(pdf));
        // Columns: page num type width height color comp bpc enc ...
        const QStringList images = harness::outputOf("pdfimages", {"-list", pdf})
                                       .split('\n', Qt::SkipEmptyParts)
                                       .filter(QRegularExpression("^\\s*1\\s+\\d+\\s+image\\s"));
        // Both pictures are in the PDF.
        QCOMPARE(images.size(), 2);
        // The ninth column is the encoding: "image" is a Flate-compressed bitmap, "jpeg" a DCT
        // stream.
        QCOMPARE(images[0].simplified().section(' ', 8, 8), QStringLiteral("image")); // Flate
        QCOMPARE(images[1].simplified().section(' ', 8, 8), QStringLiteral("jpeg"));
        // The PNG comes back pixel for pixel.
        QCOMPARE(
            harness::run("pdfimages", {"-png", "-f", "1", "-l", "1", pdf, out("zurueck")}).exitCode,
            0);
        const QImage back = QImage(out("zurueck-000.png")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(back.size(), noisy.size());
        // Converted to the same format first, then compared pixel for pixel.
        QVERIFY(back == noisy);
    }

    // The same data export under the C locale and under de_DE.
    void dataOnlyExport_data() {
        QTest::addColumn<bool>("german");
        QTest::newRow("C locale") << false;
        QTest::newRow("de_DE locale") << true;
    }
    void dataOnlyExport() {
        // DataExport="true": CSV and XLS hold a header and one row per customer, with real
        // numbers and dates in the workbook; titles, headers, footers and page breaks stay out.
        QFETCH(bool, german);
        QFile example(testsupport::examplePath());
        QVERIFY(example.open(QIODevice::ReadOnly));
        QByteArray xml = example.readAll();
        // Adds DataExport="true" to the element that carries the Title attribute, leaving the rest
        // of the example unchanged.
        xml.replace("Title=\"Kundenliste\"", "Title=\"Kundenliste\" DataExport=\"true\"");
        const QString templ = out("daten.frf");
        QFile copy(templ);
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(xml) == xml.size());
        copy.close();
        report_.loadFromFile(templ);
        bindFirstPage(report_);
        QVERIFY(report_.prepare());
        QCOMPARE(report_.prepared().pageCount(), 2);
        // Separate files per locale, so the second run does not overwrite the first.
        const QString csv = out(german ? "daten-de.csv" : "daten.csv");
        const QString xls = out(german ? "daten-de.xls" : "daten.xls");
        {
            // The German locale lives only inside this block, so Python below runs under the
            // normal locale again.
            std::optional<testsupport::GermanLocale> locale;
            if (german) {
                locale.emplace(out("locales"));
                // Where no de_DE locale exists and none can be made, the test is skipped or fails,
                // depending on DS_SKIP_OR_FAIL.
                if (!locale->active())
                    DS_SKIP_OR_FAIL("no de_DE locale and localedef cannot make one");
            }
            QVERIFY(report_.exportTo(csv));
            QVERIFY(report_.exportTo(xls));
        }
        // The CSV is read as Windows-1252 with ';' separators; workbook datetimes become ISO
        // strings so they fit in JSON.
        const QString script = R"(
import csv, datetime, io, json, sys, openpyxl
rows = list(csv.reader(open(sys.argv[1], encoding='cp1252', newline=''), delimiter=';'))
ws = openpyxl.load_workbook(io.BytesIO(open(sys.argv[2], 'rb').read())).active
cells = [[c.isoformat() if isinstance(c, datetime.datetime) else c for c in r]
         for r in ws.iter_rows(values_only=True)]
print(json.dumps({'csv': rows, 'xls': cells}))
)";
        const QString result = harness::outputOf("/usr/bin/python3", {"-c", script, csv, xls});
        // outputOf gives a null string when the command fails.
        QVERIFY2(!result.isNull(), "python could not read the files");
        const QJsonObject doc = QJsonDocument::fromJson(result.toUtf8()).object();
        const QJsonArray lines = doc["csv"].toArray();
        // A header row plus one row per customer; the title, page headers and footers are left
        // out.
        QCOMPARE(lines.size(), 61);
        // The header uses the field names: "Nr" without the dot of the printed column header.
        QCOMPARE(lines[0].toArray(), QJsonArray({"Nr", "Name", "Ort", "Umsatz", "Angelegt"}));
        // Amounts in CSV have a decimal comma but no grouping and no currency sign.
        QCOMPARE(lines[1].toArray(), QJsonArray({"1", "Kunde 1 GmbH", QString::fromUtf8("Köln"),
                                                 "1000,50", "02.01.2024"}));
        // Customer 60 has 60 × 1000.5 = 60030, shown as "60030,00".
        QCOMPARE(lines[60].toArray()[3].toString(), QStringLiteral("60030,00"));
        const QJsonArray rows = doc["xls"].toArray();
        QCOMPARE(rows.size(), 61);
        QCOMPARE(rows[0].toArray()[4].toString(), QStringLiteral("Angelegt"));
        const QJsonArray first = rows[1].toArray();
        // In the workbook, numbers are numeric cells and dates are datetime cells.
        QCOMPARE(first[0].toDouble(), 1.0);
        QVERIFY(first[3].isDouble());
        QCOMPARE(first[3].toDouble(), 1000.5);
        QCOMPARE(first[4].toString(), QStringLiteral("2024-01-02T00:00:00"));
        // Row 43 is customer 43 from page 2: data rows continue with no header rows in between.
        QCOMPARE(rows[43].toArray()[1].toString(), QStringLiteral("Kunde 43 GmbH")); // page 2
    }

    // CSV of the printed report: every text row in reading order, with headers and footers, in
    // Windows-1252 with CRLF.
    void csvRowsInReadingOrder() {
        prepareExample();
        const QString path = out("liste.csv");
        QVERIFY(report_.exportTo(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // 0xF6 is ö in Windows-1252.
        QVERIFY(bytes.contains("K\xf6ln")); // Windows-1252
        QVERIFY(bytes.contains("\r\n"));
        // Decoded and split back into lines so the rows can be compared as text.
        const QStringList lines = ds::text::splitLines(ds::text::fromWindows1252(bytes));
        QCOMPARE(lines.value(0), QStringLiteral("Kundenliste"));
        QCOMPARE(lines.value(1), QStringLiteral("Stand: 04.03.2026 05:06:07"));
        // The printed column header, "Nr." with the dot, cells joined by ';'.
        QCOMPARE(lines.value(2), QStringLiteral("Nr.;Name;Ort;Umsatz;Angelegt"));
        // Cells keep their printed formatting, unlike the data export.
        QCOMPARE(lines.value(3), QStringLiteral("1;Kunde 1 GmbH;Köln;1.000,50 €;02.01.2024"));
        // The row before page 1's footer is customer 42; after the footer page 2's header repeats
        // and customer 43 follows.
        const qsizetype footer = lines.indexOf("Seite 1 von 2");
        QCOMPARE(lines.value(footer - 1).section(';', 0, 1), QStringLiteral("42;Kunde 42 GmbH"));
        QCOMPARE(lines.value(footer + 1), QStringLiteral("Nr.;Name;Ort;Umsatz;Angelegt"));
        QCOMPARE(lines.value(footer + 2).section(';', 0, 0), QStringLiteral("43"));
        // The file ends with the second page's footer.
        QCOMPARE(lines.last(), QStringLiteral("Seite 2 von 2"));
        // One header per page.
        QCOMPARE(lines.count("Nr.;Name;Ort;Umsatz;Angelegt"), 2);
    }

    // The text export puts each text at a column derived from its position on the page, with a
    // form feed between pages.
    void textOnCharacterGrid() {
        prepareExample();
        const QString path = out("liste.txt");
        QVERIFY(report_.exportTo(path));
        // readLines returns an optional; it is dereferenced on the assumption that the file could
        // be read.
        const QStringList lines = *ds::text::readLines(path);
        QCOMPARE(lines.value(0), QStringLiteral("Kundenliste"));
        // A line holding only "\f" separates the two pages.
        QCOMPARE(lines.count("\f"), 1);
        // Finds the row of customer 1 among the lines before it (title, header).
        const qsizetype row = lines.indexOf(QRegularExpression("^\\s*1 Kunde 1 GmbH.*"));
        QVERIFY(row > 0);
        const QString line = lines[row];
        // One column per 2 mm from the leftmost text: names start at 22 mm, towns at 84 mm,
        // numbers end at the right edge of their object.
        QCOMPARE(line.indexOf("Kunde 1 GmbH"), 11);
        QCOMPARE(line.indexOf("Köln"), 42);
        // The right-aligned number "1" sits at column 9, one blank before the name.
        QCOMPARE(line.indexOf("1 Kunde"), 9);
        QVERIFY(line.endsWith("02.01.2024"));
        // The next row uses the same columns.
        QCOMPARE(lines[row + 1].indexOf("Kunde 2 GmbH"), 11);
        QVERIFY(lines.last().contains("Seite 2 von 2"));
    }

    // Pictures read from a BLOB field: what is drawn, what is kept once, and what is skipped.
    void picturesFromBlobField_data() {
        QTest::addColumn<QVariantList>("blobs");
        // Pictures drawn on the page, which must equal the images pdfimages lists.
        QTest::addColumn<int>("drawn");    // picture items on the pages = images in the PDF
        // Distinct Picture objects the prepared report keeps.
        QTest::addColumn<int>("distinct"); // pictures the prepared report keeps
        const QByteArray red = encoded(Qt::red, "PNG");
        const QByteArray blue = encoded(Qt::blue, "PNG");
        // An empty array, a null value, bytes that are no image, and a PNG cut to its first 40
        // bytes all draw nothing; only red and blue draw.
        QTest::newRow("two pictures, empty, null, garbage, truncated")
            << QVariantList{red,
                            QByteArray(),
                            blue,
                            QVariant(),
                            QByteArray("keine Bilddaten"),
                            QVariant(red.left(40))}
            << 2 << 2;
        // Five rows with the same bytes three ways: five drawings but only two stored pictures.
        QTest::newRow("the same picture in every row is kept once")
            << QVariantList{red, red, blue, red, red} << 5 << 2;
        // JPEG and BMP data are read too.
        QTest::newRow("jpeg and bmp")
            << QVariantList{encoded(Qt::green, "JPG"), encoded(Qt::yellow, "BMP")} << 2 << 2;
    }
    void picturesFromBlobField() {
        QFETCH(QVariantList, blobs);
        QFETCH(int, drawn);
        QFETCH(int, distinct);
        MemoryTable table;
        table.fields = QStringList{"NR", "FOTO"};
        for (qsizetype i = 0; i < blobs.size(); ++i)
            table.rows.append(QVariantList{int(i + 1), blobs[i]});
        db_.addTable("FOTOS", table);
        report_.loadFromFile(writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="FOTOS"/>
            <Band Type="MasterData" Height="20" Dataset="T">
              <Text Name="N" Left="0" Top="0" Width="20" Height="5">[NR]</Text>
              <Picture Name="Foto" Left="30" Top="0" Width="30" Height="20" Field="T.FOTO"/>
            </Band>)",
                                           "fotos.frf"));
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        QCOMPARE(report_.prepared().pageCount(), 1);
        // Collecting pointers counts how many Picture objects the drawn items share.
        std::set<const Picture*> kept;
        int pictures = 0;
        for (const DisplayItem& item : report_.prepared().pageItems(0)) {
            if (item.kind != ObjectKind::Picture)
                continue;
            ++pictures;
            kept.insert(item.picture);
            // Every drawn item has a decoded image; rows whose data does not decode draw no item.
            QVERIFY(!item.picture->image.isNull());
            // The BMP must come out as png or jpg, the only two formats accepted here.
            QVERIFY(item.picture->format == "png" || item.picture->format == "jpg");
        }
        QCOMPARE(pictures, drawn);
        QCOMPARE(int(kept.size()), distinct);
        // Every row keeps its number text, whether or not it has a picture.
        QCOMPARE(pageTexts(report_.prepared(), 0).size(), blobs.size()); // every row is there
        // poppler lists every image drawn on the page, one line each after its two header lines,
        // with the number of the PDF object that holds it.
        const QString pdf = out("fotos.pdf");
        QVERIFY(report_.exportTo(pdf));
        const QStringList lines =
            harness::outputOf("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
        const QStringList images = lines.filter(QRegularExpression("^\\s*1\\s+\\d+\\s+image\\s"));
        // The PDF draws as many images as the page has picture items.
        QCOMPARE(int(images.size()), drawn);
        // Equal pictures are one image object of the PDF, drawn where each row needs it.
        std::set<QString> objects;
        for (const QString& line : images)
            objects.insert(line.simplified().section(' ', 10, 10));
        QCOMPARE(int(objects.size()), distinct);
    }

    // HTML with a separate style sheet and a copied picture, then JPEG and RTF from the same
    // report.
    void htmlWithStyleSheetAndPictures() {
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        QVERIFY(logo.save(out("logo.png")));
        // The XML entities make the title text "A & B <GmbH>", which the outputs must escape or
        // not as their format needs.
        const QString tpl = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="KUNDEN"/>
            <Band Type="ReportTitle" Height="20">
              <Picture Name="Logo" Left="0" Top="0" Width="20" Height="10" File="logo.png"/>
              <Text Name="Titel" Left="30" Top="0" Width="80" Height="8" Bold="true" Frame="All">A &amp; B &lt;GmbH&gt;</Text>
              <Rectangle Name="R" Left="0" Top="12" Width="120" Height="6" Fill="#EEEEEE"/>
            </Band>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="N" Left="0" Top="0" Width="60" Height="5">[NAME]</Text>
            </Band>)",
                                          "bild.frf");
        report_.loadFromFile(tpl);
        QVERIFY(report_.prepare());
        const int pages = report_.prepared().pageCount();
        // A title and 60 rows do not fit on one page.
        QVERIFY(pages > 1);
        const QString path = out("bericht.htm");
        QVERIFY(report_.exportTo(path));
        QFile html(path);
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(html.readAll());
        // The style sheet is named after the HTML file: bericht.htm links bericht.css.
        QVERIFY(text.contains("<link rel=\"stylesheet\" href=\"bericht.css\">"));
        // One element with class "page" per page.
        QCOMPARE(text.count("class=\"page\""), pages);
        // Escaped again in the HTML.
        QVERIFY(text.contains("A &amp; B &lt;GmbH&gt;"));
        QVERIFY(text.contains("Kunde 60 GmbH"));
        // The picture is written as a file named after the report and numbered.
        QVERIFY(text.contains("<img src=\"bericht_bild1.png\""));
        // The filled rectangle is drawn as a rect element.
        QVERIFY(text.contains("<rect "));
        QFile css(out("bericht.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        const QString sheet = QString::fromUtf8(css.readAll());
        // Styles are classes named s0, s1 and so on; the bold, framed title brings bold weight and
        // borders.
        QVERIFY(sheet.contains(".s0{"));
        QVERIFY(sheet.contains("font-weight:bold"));
        QVERIFY(sheet.contains("border-left:"));
        // Python's HTML parser finds the pages and every text, entities decoded.
        const QString script = R"(
import json, sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.pages = 0; self.texts = []; self.inText = False
    def handle_starttag(self, tag, attrs):
        cls = dict(attrs).get('class', '')
        self.pages += cls == 'page'
        self.inText = tag == 'div' and cls.startswith('s')
    def handle_endtag(self, tag):
        self.inText = False
    def handle_data(self, data):
        if self.inText: self.texts.append(data)
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())
print(json.dumps({'pages': p.pages, 'texts': p.texts}))
)";
        const QJsonObject parsed =
            QJsonDocument::fromJson(
                harness::outputOf("/usr/bin/python3", {"-c", script, path}).toUtf8())
                .object();
        QCOMPARE(parsed["pages"].toInt(), pages);
        const QJsonArray texts = parsed["texts"].toArray();
        // 61 texts: the title and the 60 customer names.
        QCOMPARE(texts.size(), 61);
        QCOMPARE(texts[0].toString(), QStringLiteral("A & B <GmbH>"));
        QCOMPARE(texts[60].toString(), QStringLiteral("Kunde 60 GmbH"));
        QImage copied(out("bericht_bild1.png"));
        // The copy keeps the source's 40 by 20 pixels, not the 20 by 10 mm drawn.
        QCOMPARE(copied.size(), QSize(40, 20));
        // The JPEG pages under the same name leave the HTML's picture alone.
        QVERIFY(report_.exportTo(out("bericht.jpg")));
        QCOMPARE(QImage(out("bericht_bild1.png")).size(), QSize(40, 20));
        // A page image is wider than 500 pixels.
        QVERIFY(QImage(out("bericht_1.jpg")).width() > 500);

        const QString rtfPath = out("bericht.rtf");
        QVERIFY(report_.exportTo(rtfPath));
        QFile rtf(rtfPath);
        QVERIFY(rtf.open(QIODevice::ReadOnly));
        const QByteArray doc = rtf.readAll();
        // RTF with the Windows-1252 code page.
        QVERIFY(doc.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
        // The picture is embedded as PNG data.
        QVERIFY(doc.contains("\\pngblip"));
        // '&' and '<' need no escaping in RTF, so the title appears as it is.
        QVERIFY(doc.contains("A & B <GmbH>"));
        // A section break between pages, none after the last.
        QCOMPARE(doc.count("\\sect\\sectd"), pages - 1);
    }

    // The RTF has balanced braces and a table layout, and an outside reader finds every text.
    void rtfStructure() {
        prepareExample();
        const QString path = out("liste.rtf");
        QVERIFY(report_.exportTo(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray doc = file.readAll();
        QVERIFY(doc.startsWith("{\\rtf1"));
        int depth = 0;
        for (qsizetype i = 0; i < doc.size(); ++i) {
            if (doc[i] == '\\') {
                ++i;
                continue;
            }
            depth += doc[i] == '{' ? 1 : doc[i] == '}' ? -1 : 0;
            // A closing brace never comes before its opening one.
            QVERIFY(depth >= 0);
            // When the depth first returns to zero, only the final closing brace may remain, with
            // nothing after it but blanks.
            if (depth == 0) {
                QCOMPARE(doc.mid(i).trimmed(), QByteArray("}"));
                break;
            }
        }
        QCOMPARE(depth, 0);
        // Two pages, one section break.
        QCOMPARE(doc.count("\\sect\\sectd"), 1);
        // 210 mm × 1440 / 25.4 ≈ 11906 twips wide and 297 mm ≈ 16838 twips high.
        QVERIFY(doc.contains("\\pgwsxn11906\\pghsxn16838")); // A4 in twips
        // ö as a Unicode escape followed by its one-byte fallback for older readers.
        QVERIFY(doc.contains("K\\u246\\'f6ln"));
        QVERIFY(doc.contains("\\b Kundenliste\\cell"));
        QVERIFY(doc.contains("\\trowd"));
        // Texts sit in table cells, not in frames positioned on the page.
        QVERIFY(!doc.contains("\\phpg")); // no positioned frames
        // Right-aligned cells such as the amounts.
        QVERIFY(doc.contains("\\qr"));
        // An independent reader finds every text.
        const QString read = harness::outputOf("unrtf", {"--html", path});
        QVERIFY2(!read.isNull(), "unrtf failed");
        for (const char* expected : {"Kundenliste", "K&ouml;ln", "1.000,50 &euro;", "Seite 2 von 2",
                                     "1.830.915,00 &euro;"})
            QVERIFY2(read.contains(expected), expected);
        // Each of the 60 names is a text of its own.
        QCOMPARE(read.count(QRegularExpression(">Kunde \\d+ GmbH<")), 60);
    }

    // Page images: the file name the user gives, the extension used for the page files, and the
    // format QImageReader detects.
    void imagesPerPage_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("format");
        // The upper-case .JPG becomes .jpg; .tiff becomes .tif.
        QTest::newRow("jpg") << "Liste.JPG"
                             << ".jpg" << QByteArray("jpeg");
        QTest::newRow("tiff") << "Liste.tiff"
                              << ".tif" << QByteArray("tiff");
    }
    void imagesPerPage() {
        QFETCH(QString, output);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, format);
        prepareExample();
        // A folder of its own, so the file list below shows only what this export wrote.
        QTemporaryDir target;
        const QString path = QDir(target.path()).filePath(output);
        // An existing empty file under the requested name.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QVERIFY(report_.exportTo(path));
        // After the export no file remains under the plain name; the pages went to numbered files.
        QVERIFY(!QFile::exists(path));
        // One file per page, numbered from 1.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files),
                 QStringList({"Liste_1" + suffix, "Liste_2" + suffix}));
        for (int page = 0; page < 2; ++page) {
            QImageReader reader(
                QDir(target.path()).filePath(QString("Liste_%1%2").arg(page + 1).arg(suffix)));
            QCOMPARE(reader.format(), format);
            const QRect area = report_.prepared().contentBounds(page);
            // The image covers the content bounds at 150 dpi: tenths of a millimetre × 150 / 254,
            // rounded up; 1760 units give 1760 × 150 / 254 ≈ 1039.4, so 1040 pixels.
            const QSize expected(int(std::ceil(area.width() * 150 / 254.0)),
                                 int(std::ceil(area.height() * 150 / 254.0)));
            QCOMPARE(reader.size(), expected);
            const QImage image = reader.read();
            // A greyscale image is only accepted if its top-left pixel is white.
            QVERIFY(!image.isGrayscale() || image.pixelColor(0, 0) == Qt::white);
            // A pixel at the right edge just above the middle is light.
            QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2 - 3).lightness() > 200,
                     true);
        }
        if (format == "tiff") {
            // Compressed without loss: LZW, and far below the 3 bytes a pixel of a raw image.
            const QString page = QDir(target.path()).filePath("Liste_1.tif");
            // identify prints the compression, width and height separated by blanks.
            const QString info = harness::outputOf("identify", {"-format", "%C %w %h", page});
            if (info.isNull())
                DS_SKIP_OR_FAIL("identify (imagemagick) not installed");
            const QStringList parts = info.split(' ');
            QCOMPARE(parts.value(0), QStringLiteral("LZW"));
            // Under one byte a pixel, a third of an uncompressed RGB image.
            QVERIFY(QFileInfo(page).size() < parts.value(1).toLongLong() * parts.value(2).toInt());
        }
        // The area is cut to the objects: narrower than the page, starting at the margin.
        QVERIFY(report_.prepared().contentBounds(0).left() >= 195);
        QVERIFY(report_.prepared().contentBounds(0).width() <= 1760);
    }

    // RepeatHeader decides whether a group that continues onto a new page repeats its header
    // there.
    void groupHeaderRepeatedOnEachPage_data() {
        QTest::addColumn<bool>("repeat");
        QTest::newRow("RepeatHeader") << true;
        QTest::newRow("without") << false;
    }
    void groupHeaderRepeatedOnEachPage() {
        // An invoice whose positions go on over the next page starts that page with its header.
        QFETCH(bool, repeat);
        MemoryTable posten;
        posten.fields = QStringList{"RECHNUNG", "ARTIKEL"};
        for (int i = 1; i <= 70; ++i)
            posten.rows.append(QVariantList{i <= 60 ? 4711 : 4712, QString("Artikel %1").arg(i)});
        db_.addTable("POSTEN", posten);
        report_.loadFromFile(writeTemplate(dir_.path(),
                                           QString(R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="POSTEN"/>
            <Band Type="GroupHeader" Name="Kopf" Height="8" Condition="RECHNUNG" RepeatHeader="%1">
              <Text Name="K" Left="0" Top="0" Width="80" Height="6">Rechnung [RECHNUNG]</Text>
            </Band>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="A" Left="0" Top="0" Width="60" Height="5">[ARTIKEL]</Text>
            </Band>)")
                                               .arg(repeat ? "true" : "false"),
                                           "wiederholen.frf"));
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        // The data does not fit on one page.
        QVERIFY(report_.prepared().pageCount() >= 2);
        const QString pdf = out("wiederholen.pdf");
        QVERIFY(report_.exportTo(pdf));
        const QString second =
            harness::outputOf("pdftotext", {"-f", "2", "-l", "2", "-layout", pdf, "-"});
        const QStringList lines = second.split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // Page 2 goes on with invoice 4711's positions, then 4712 opens.
        QVERIFY2(second.contains("Artikel 60"), qPrintable(second));
        // The page starts with "Rechnung 4711" only when the header repeats.
        QCOMPARE(lines.front().simplified() == QStringLiteral("Rechnung 4711"), repeat);
        // The new invoice's header appears once either way.
        QCOMPARE(second.count("Rechnung 4712"), 1);
        QCOMPARE(second.count("Rechnung 4711"), repeat ? 1 : 0);
    }

    // XLS cells follow the printed report: types, number formats, label and amount in separate
    // cells, and the picture.
    void spreadsheetCellsAsPrinted() {
        // Dates as date cells in German notation, one number format for a column of amounts
        // below and above 1000, a label with its amount as a text and a number cell, and the
        // page's picture placed in the sheet at its size.
        MemoryTable posten;
        posten.fields = QStringList{"DATUM", "BETRAG"};
        // Decimal values, so the amounts reach the workbook unchanged.
        posten.rows = {{QDate(2026, 3, 1), QVariant::fromValue(Decimal{"999.50"})},
                       {QDate(2026, 3, 2), QVariant::fromValue(Decimal{"1500.00"})},
                       {QDate(2026, 3, 3), QVariant::fromValue(Decimal{"20.25"})}};
        db_.addTable("POSTEN", posten);
        QImage logo(60, 40, QImage::Format_RGB32);
        logo.fill(Qt::darkGreen);
        QVERIFY(logo.save(out("logo.png")));
        report_.loadFromFile(writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="POSTEN"/>
            <Band Type="ReportTitle" Height="25">
              <Text Name="Firma" Left="0" Top="0" Width="60" Height="5">Firma GmbH</Text>
              <Text Name="Ort" Left="0" Top="5" Width="60" Height="5">Köln</Text>
              <Picture Name="Logo" Left="100" Top="0" Width="30" Height="20" File="logo.png"/>
            </Band>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="Datum" Left="0" Top="0" Width="30" Height="5">[DATUM]</Text>
              <Text Name="Betrag" Left="40" Top="0" Width="30" Height="5" HAlign="Right"
                    NumberFormat="#,##0.00 €">[BETRAG]</Text>
            </Band>
            <Band Type="ReportSummary" Height="10">
              <Text Name="Summe" Left="40" Top="2" Width="50" Height="5"
                    NumberFormat="#,##0.00 €">Summe [SUM(BETRAG)]</Text>
            </Band>)",
                                           "posten.frf"));
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        const QString path = out("posten.xls");
        QVERIFY(report_.exportTo(path));
        // Every non-empty cell as coordinate, value, Python type and number format, plus the media
        // files and drawing XML inside the zip.
        const QString script = R"(
import io, json, sys, zipfile, openpyxl
data = open(sys.argv[1], 'rb').read()
ws = openpyxl.load_workbook(io.BytesIO(data)).active
cells = [[c.coordinate, str(c.value), type(c.value).__name__, c.number_format]
         for r in ws.iter_rows() for c in r if c.value is not None]
z = zipfile.ZipFile(io.BytesIO(data))
media = [n for n in z.namelist() if n.startswith('xl/media/')]
drawing = ''.join(z.read(n).decode() for n in z.namelist() if n.startswith('xl/drawings/drawing'))
print(json.dumps({'cells': cells, 'media': media, 'drawing': drawing}))
)";
        const QString result = harness::outputOf("/usr/bin/python3", {"-c", script, path});
        QVERIFY2(!result.isNull(), "openpyxl could not read the workbook");
        const QJsonObject doc = QJsonDocument::fromJson(result.toUtf8()).object();
        QStringList cells;
        for (const QJsonValue& cell : doc["cells"].toArray()) {
            QStringList parts;
            for (const QJsonValue& part : cell.toArray())
                parts << part.toString();
            cells << parts.join(u'|');
        }
        // The € is quoted as a literal in the Excel format; 1500 comes back as an int because it
        // is whole.
        const QStringList expected{"A1|Firma GmbH|str|General",
                                   "A2|Köln|str|General",
                                   "A3|2026-03-01 00:00:00|datetime|dd.mm.yyyy",
                                   "B3|999.5|float|#,##0.00 \"€\"",
                                   "A4|2026-03-02 00:00:00|datetime|dd.mm.yyyy",
                                   "B4|1500|int|#,##0.00 \"€\"",
                                   "A5|2026-03-03 00:00:00|datetime|dd.mm.yyyy",
                                   "B5|20.25|float|#,##0.00 \"€\"",
                                   "B6|Summe|str|General",
                                   "C6|2519.75|float|#,##0.00 \"€\""};
        QCOMPARE(cells, expected);
        // The logo is stored once in the workbook.
        QCOMPARE(doc["media"].toArray().size(), 1);
        // Anchored at the picture's column (the third edge: 0, 40 and 100 mm) in the first row.
        const QString drawing = doc["drawing"].toString();
        // Column edges at 0, 40 and 100 mm make the picture's column index 2.
        QVERIFY2(drawing.contains("<xdr:from><xdr:col>2</xdr:col>"), qPrintable(drawing));
        QVERIFY2(drawing.contains("<xdr:row>0</xdr:row>"), qPrintable(drawing));
        // 30 x 20 mm: 1080000 x 720000 EMU, to a pixel.
        const QRegularExpressionMatch size =
            QRegularExpression("<a:ext cx=\"(\\d+)\" cy=\"(\\d+)\"").match(drawing);
        QVERIFY2(size.hasMatch(), qPrintable(drawing));
        // 30 mm × 36000 EMU per mm = 1080000; the tolerance 9525 EMU is one pixel at 96 dpi.
        QVERIFY(std::abs(size.captured(1).toInt() - 1080000) < 9525);
        QVERIFY(std::abs(size.captured(2).toInt() - 720000) < 9525);
    }

    // Reading the workbook back under the C locale and under de_DE.
    void spreadsheetReadBack_data() {
        QTest::addColumn<bool>("german");
        QTest::newRow("C locale") << false;
        QTest::newRow("de_DE locale") << true;
    }
    void spreadsheetReadBack() {
        // The writer's numbers must not follow the process's locale: under de_DE a decimal
        // comma in the XML makes the workbook unreadable or loses the cents.
        QFETCH(bool, german);
        prepareExample();
        const QString path = out(german ? "liste-de.xls" : "liste.xls");
        {
            // The German locale applies only to the export inside this block.
            std::optional<testsupport::GermanLocale> locale;
            if (german) {
                locale.emplace(out("locales"));
                if (!locale->active())
                    DS_SKIP_OR_FAIL("no de_DE locale and localedef cannot make one");
            }
            QVERIFY(report_.exportTo(path));
        }
        const QString script = R"(
import io, json, sys, openpyxl
wb = openpyxl.load_workbook(io.BytesIO(open(sys.argv[1], 'rb').read()))
ws = wb[wb.sheetnames[0]]
rows = [[c for c in r] for r in ws.iter_rows(values_only=True)]
widths = [d.width for d in ws.column_dimensions.values()]
print(json.dumps({'sheets': wb.sheetnames, 'rows': rows, 'widths': widths}, default=str))
)";
        const QString result = harness::outputOf("/usr/bin/python3", {"-c", script, path});
        QVERIFY2(!result.isNull(), "openpyxl could not read the workbook");
        const QJsonObject doc = QJsonDocument::fromJson(result.toUtf8()).object();
        // At least five columns have a width, each above 2.
        QVERIFY(doc["widths"].toArray().size() >= 5);
        for (const QJsonValue& width : doc["widths"].toArray())
            QVERIFY(width.isDouble() && width.toDouble() > 2);
        QCOMPARE(doc["sheets"].toArray().size(), 1);
        // One sheet, named "Bericht".
        QCOMPARE(doc["sheets"].toArray()[0].toString(), QStringLiteral("Bericht"));
        const QJsonArray rows = doc["rows"].toArray();
        QCOMPARE(rows[0].toArray()[0].toString(), QStringLiteral("Kundenliste"));
        QJsonArray first;
        int headers = 0;
        // Collects the non-empty cells of customer 1's row and counts the rows that hold the
        // header "Name".
        for (const QJsonValue& row : rows) {
            const QJsonArray cells = row.toArray();
            if (cells.contains(QJsonValue("Kunde 1 GmbH"))) {
                for (const QJsonValue& cell : cells) {
                    if (!cell.isNull())
                        first.append(cell);
                }
            }
            headers += cells.contains(QJsonValue("Name")) ? 1 : 0;
        }
        // One header row per page.
        QCOMPARE(headers, 2);
        QCOMPARE(first.size(), 5);
        QCOMPARE(first[0].toDouble(), 1.0);
        QCOMPARE(first[1].toString(), QStringLiteral("Kunde 1 GmbH"));
        QCOMPARE(first[2].toString(), QStringLiteral("Köln"));
        // 1000.5 keeps its cents under both locales.
        QCOMPARE(first[3].toDouble(), 1000.5);
        // openpyxl returns a date cell as a datetime, which json.dumps(default=str) writes this
        // way.
        QCOMPARE(first[4].toString(), QStringLiteral("2024-01-02 00:00:00")); // a date cell
        bool total = false;
        for (const QJsonValue& row : rows)
            total = total || row.toArray().contains(QJsonValue(1830915.0));
        QVERIFY(total);
    }

    // Export after a failed prepare still writes a file of each kind.
    void exportWithoutPagesWritesEmptyFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("pdf") << "leer.pdf";
        QTest::newRow("csv") << "leer.csv";
        QTest::newRow("xls") << "leer.xls";
    }
    void exportWithoutPagesWritesEmptyFiles() {
        QFETCH(QString, name);
        // [KAPUTT] is an unknown field, so prepare() fails and leaves no pages.
        report_.loadFromFile(writeTemplate(dir_.path(), R"(<Band Type="ReportTitle" Height="5">
            <Text Name="X" Left="0" Top="0" Width="20" Height="5">[KAPUTT]</Text></Band>)"));
        QVERIFY(!report_.prepare());
        QVERIFY(report_.exportTo(out(name)));
        QVERIFY(QFile::exists(out(name)));
    }

    // Filters that show a setup dialog call the export dialog handler, and returning false from it
    // cancels the export.
    void setupDialogSwitch() {
        prepareExample();
        int asked = 0;
        report_.setExportDialogHandler([&asked](ExportFilter&, const QString&) {
            ++asked;
            // Returning false cancels the export.
            return false;
        });
        ExportFilter* csv = report_.filters().forExtension(".CSV");
        ExportFilter* pdf = report_.filters().forExtension(".PDF");
        // CSV asks by default, PDF does not.
        QVERIFY(csv->showDialog());
        QVERIFY(!pdf->showDialog());
        report_.exportTo(*csv, out("dialog.csv"));
        QCOMPARE(asked, 1);
        // Cancelled in the dialog: no file is written.
        QVERIFY(!QFile::exists(out("dialog.csv")));
        // With the dialog switched off the handler is not called and the file is written.
        csv->setShowDialog(false);
        report_.exportTo(*csv, out("dialog.csv"));
        // The filters belong to report_, which later tests share, so the setting is put back.
        csv->setShowDialog(true);
        QCOMPARE(asked, 1);
        QVERIFY(QFile::exists(out("dialog.csv")));
        // Remove the handler, which captures a local of this test.
        report_.setExportDialogHandler({});
    }

    // A missing target folder makes every format throw ExportError instead of returning false.
    void exportToUnwritablePlace() {
        prepareExample();
        for (const char* name : {"liste.pdf", "liste.csv", "liste.xls", "liste.jpg", "liste.htm"})
            QVERIFY_THROWS_EXCEPTION(ExportError, report_.exportTo(out("gibtsnicht/") + name));
    }

    // The preview window driven in code: search, zoom, print, save, and loading templates.
    void previewDrivenOffscreen() {
        prepareExample();
        PreviewWindow window(report_);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.pageCount(), 2);
        QCOMPARE(window.currentPage(), 0);
        // The search ignores case and moves to the page where customer 55 is.
        QVERIFY(window.findNext("kunde 55"));
        QCOMPARE(window.currentPage(), 1);
        const QImage shot = window.grab().toImage();
        QVERIFY(!shot.isNull());
        // The screenshot is kept only when the output folder is kept.
        if (!dir_.autoRemove())
            shot.save(out("vorschau.png"));
        // Searching again finds nothing more and says so in the status line.
        QVERIFY(!window.findNext("kunde 55"));
        QVERIFY(window.statusText().contains("nicht gefunden"));
        window.setCurrentPage(0);
        window.setZoom(2.0);
        QCOMPARE(window.zoom(), 2.0);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out("gedruckt.pdf"));
        // Printing to a PDF printer gives both pages.
        window.printTo(printer);
        QVERIFY(harness::outputOf("pdfinfo", {out("gedruckt.pdf")})
                    .contains(QRegularExpression("Pages:\\s+2\\n")));
        // saveTo adds .pdf to a name without an extension and returns the path it wrote.
        QCOMPARE(window.saveTo(out("vorschau")), out("vorschau.pdf"));
        QVERIFY(QFile::exists(out("vorschau.pdf")));
        // A name with a known extension is kept and selects that filter.
        QCOMPARE(window.saveTo(out("vorschau.csv")), out("vorschau.csv"));

        // A missing template leaves the loaded report and its pages.
        QVERIFY(!window.loadTemplate(out("gibtsnicht.frf")));
        QVERIFY(window.statusText().contains("existiert nicht"));
        QCOMPARE(window.pageCount(), 2);
        // Loaded afresh, the template reads from the database it names itself.
        report_.setDatabase("DemoModul.IBDatabase", &db_);
        const bool loaded = window.loadTemplate(testsupport::examplePath());
        // Unregister again, so later tests see that name missing as before.
        report_.setDatabase("DemoModul.IBDatabase", nullptr);
        QVERIFY(loaded);
        QCOMPARE(window.pageCount(), 2);
        // A newly loaded report opens at its first page.
        QCOMPARE(window.currentPage(), 0);
        window.close();
    }

    // The progress window's handler returns false once the window is cancelled.
    void progressWindowCancels() {
        ProgressWindow window;
        ProgressHandler handler = window.handler();
        // The first Preparing call shows the window; the label reads page 1 and 10 rows from the
        // second and fourth values.
        QVERIFY(handler({Progress::Stage::Preparing, 1, 0, 10}));
        QVERIFY(window.isVisible());
        QCOMPARE(window.labelText(),
                 QStringLiteral("Bericht wird vorbereitet: Seite 1, 10 Zeilen"));
        QVERIFY(handler({Progress::Stage::Exporting, 2, 5, 0}));
        // While exporting, the bar shows the page number.
        QCOMPARE(window.value(), 2);
        window.cancel();
        QVERIFY(!handler({Progress::Stage::Exporting, 3, 5, 0}));
    }

    // Page size names, orientation and custom sizes, in millimetres.
    void pageSizes_data() {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("A4") << "Size=\"A4\"" << QSizeF(210, 297);
        // Lower case "a5" is accepted; landscape swaps width and height.
        QTest::newRow("A5 landscape")
            << "Size=\"a5\" Orientation=\"Landscape\"" << QSizeF(210, 148);
        QTest::newRow("Letter") << "Size=\"Letter\"" << QSizeF(215.9, 279.4);
        // Custom sizes take Width and Height, fractions included.
        QTest::newRow("custom") << "Size=\"Custom\" Width=\"100\" Height=\"50.5\""
                                << QSizeF(100, 50.5);
    }
    void pageSizes() {
        QFETCH(QString, attributes);
        QFETCH(QSizeF, size);
        const QString path = out("groesse.frf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString("<Report Format=\"ds-report\"><Page %1 MarginLeft=\"5\" MarginTop=\"5\" "
                           "MarginRight=\"5\" MarginBottom=\"5\"><Band Type=\"ReportTitle\" "
                           "Height=\"10\"><Text Name=\"T\" Width=\"20\" Height=\"5\">x</Text>"
                           "</Band></Page></Report>")
                       .arg(attributes)
                       .toUtf8());
        file.close();
        report_.loadFromFile(path);
        QVERIFY(report_.prepare());
        // pageSizeMm gives the size in millimetres.
        QCOMPARE(report_.prepared().pageSizeMm(0), size);
        QVERIFY(report_.exportTo(out("groesse.pdf")));
        const QString info = harness::outputOf("pdfinfo", {out("groesse.pdf")});
        const QRegularExpressionMatch m =
            QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+) pts").match(info);
        QVERIFY2(m.hasMatch(), qPrintable(info));
        // Millimetres to points: × 72 / 25.4, so 210 mm ≈ 595.3 pt, within 1 pt.
        QVERIFY(std::abs(m.captured(1).toDouble() - size.width() * 72 / 25.4) < 1);
        QVERIFY(std::abs(m.captured(2).toDouble() - size.height() * 72 / 25.4) < 1);
    }

    // bindFirstPage rebinds only the first page; the second keeps the database its template names.
    void onlyFirstPageIsBound() {
        MemoryDatabase own;
        // own answers the query with "Schraube".
        own.addQuery("select NAME from PRODUKTE", {{"NAME"}, {{"Schraube"}}, {}, -1, {}});
        report_.setDatabase("Demo.Produkte", &own);
        const QString path = out("zwei.frf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Page 1 names Demo.Kunden, which is never registered; page 2 names Demo.Produkte.
        file.write(R"(<Report Format="ds-report">
          <Page><Table Name="K" Database="Demo.Kunden" TableName="KUNDEN"/>
            <Query Name="Q1" Database="Demo.Kunden" SQL="select NAME from PRODUKTE"/>
            <Band Type="MasterData" Height="5" Dataset="K"><Text Name="A" Width="50" Height="5">[NAME]</Text></Band>
            <Band Type="ReportSummary" Height="5"><Text Name="B" Width="50" Height="5">[Q1.NAME]</Text></Band></Page>
          <Page><Query Name="Q2" Database="Demo.Produkte" SQL="select NAME from PRODUKTE"/>
            <Band Type="MasterData" Height="5" Dataset="Q2"><Text Name="C" Width="50" Height="5">Produkt [NAME]</Text></Band></Page>
        </Report>)");
        file.close();
        MemoryDatabase products;
        // products answers the same SQL with "Mutter", so the text shows which database each page
        // used.
        products.addQuery("select NAME from PRODUKTE", {{"NAME"}, {{"Mutter"}}, {}, -1, {}});
        report_.setDatabase(kDemoPath, &products);
        // Added after products was registered, and still found when the report prepares.
        products.addTable("KUNDEN", customers(3));
        report_.loadFromFile(path);
        bindFirstPage(report_);
        const bool ok = report_.prepare();
        // Put the databases back for the following tests before checking the result.
        report_.setDatabase("Demo.Produkte", nullptr);
        report_.setDatabase(kDemoPath, &db_);
        QVERIFY(ok);
        QCOMPARE(report_.prepared().pageCount(), 2);
        const QStringList first = pageTexts(report_.prepared(), 0);
        // Page 1 reads the customers and the query from products, the rebound database.
        QCOMPARE(first, QStringList({"Kunde 1 GmbH", "Kunde 2 GmbH", "Kunde 3 GmbH", "Mutter"}));
        // Page 2 kept Demo.Produkte and reads from own.
        QCOMPARE(pageTexts(report_.prepared(), 1), QStringList({"Produkt Schraube"}));
        // own served only Q2; products served K and Q1.
        QCOMPARE(own.openCount(), 1);
        QCOMPARE(products.openCount(), 2);
    }

    // formatValue with a number pattern, a date pattern, or neither; output always uses German
    // separators.
    void numberFormats_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("numberFormat");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped") << QVariant(1234567.891) << "#,##0.00"
                                 << ""
                                 << "1.234.567,89";
        QTest::newRow("currency") << QVariant(-5) << "#,##0.00 €"
                                  << ""
                                  << "-5,00 €";
        QTest::newRow("optional decimals") << QVariant(2.5) << "0.0##"
                                           << ""
                                           << "2,5";
        QTest::newRow("no grouping") << QVariant(12345.5) << "0.00"
                                     << ""
                                     << "12345,50";
        QTest::newRow("plain double") << QVariant(0.25) << ""
                                      << ""
                                      << "0,25";
        QTest::newRow("integer") << QVariant(qlonglong(123456)) << ""
                                 << ""
                                 << "123456";
        QTest::newRow("date") << QVariant(QDate(2025, 12, 24)) << ""
                              << ""
                              << "24.12.2025";
        QTest::newRow("date pattern") << QVariant(QDate(2025, 12, 24)) << ""
                                      << "yyyy-MM-dd"
                                      << "2025-12-24";
        QTest::newRow("datetime") << QVariant(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))) << ""
                                  << ""
                                  << "02.01.2025 03:04:05";
        QTest::newRow("leading zeros") << QVariant(12) << "00000"
                                       << ""
                                       << "00012";
        QTest::newRow("dot in literal text") << QVariant(7) << "Nr. 0000"
                                             << ""
                                             << "Nr. 0007";
        QTest::newRow("rounds to zero without sign") << QVariant(-0.004) << "0.00"
                                                     << ""
                                                     << "0,00";
        // The double 2.675 lies just below 2.675, yet the result is 2,68: rounding goes half away
        // from zero.
        QTest::newRow("rounds half away from zero") << QVariant(2.675) << "0.00"
                                                    << ""
                                                    << "2,68";
        // Rounding carries into a new group: 999.996 becomes 1.000,00.
        QTest::newRow("rounding carries") << QVariant(999.996) << "#,##0.00"
                                          << ""
                                          << "1.000,00";
        // Patterns may be written German style, '.' for groups and ',' for decimals.
        QTest::newRow("german pattern") << QVariant(1234.5) << "#.##0,00 €"
                                        << ""
                                        << "1.234,50 €";
        QTest::newRow("german decimal comma") << QVariant(2.5) << "0,00"
                                              << ""
                                              << "2,50";
        QTest::newRow("german grouping only") << QVariant(1234567) << "#.###.##0"
                                              << ""
                                              << "1.234.567";
        QTest::newRow("exact decimal") << decimalValue("123456789012.3456") << ""
                                       << ""
                                       << "123456789012,3456";
        // An exact decimal keeps its trailing zero, -12,50, without a pattern.
        QTest::newRow("exact decimal keeps its scale") << decimalValue("-12.50") << ""
                                                       << ""
                                                       << "-12,50";
        // -1234567.005 is exact, so it rounds away from zero to ,01.
        QTest::newRow("exact decimal by pattern") << decimalValue("-1234567.005") << "#,##0.00"
                                                  << ""
                                                  << "-1.234.567,01";
        QTest::newRow("small double without exponent") << QVariant(1e-7) << ""
                                                       << ""
                                                       << "0,0000001";
        // 0.1 + 0.2 as a double is 0.30000000000000004 but prints as 0,3.
        QTest::newRow("double without noise") << QVariant(0.1 + 0.2) << ""
                                              << ""
                                              << "0,3";
        QTest::newRow("large double") << QVariant(1e20) << ""
                                      << ""
                                      << "100000000000000000000";
        // A float prints to its own precision, not the longer digits of the same value as a
        // double.
        QTest::newRow("float to its precision") << QVariant(292.3092f) << ""
                                                << ""
                                                << "292,3092";
        QTest::newRow("month name") << QVariant(QDate(2024, 3, 5)) << ""
                                    << "d. MMMM yyyy"
                                    << "5. März 2024";
        QTest::newRow("day name") << QVariant(QDate(2024, 3, 5)) << ""
                                  << "dddd, dd.MM."
                                  << "Dienstag, 05.03.";
        // NULL gives an empty text whatever the pattern.
        QTest::newRow("null") << QVariant() << "0.00"
                              << ""
                              << "";
        // Text is shown as it is; the number pattern does not apply to it.
        QTest::newRow("text") << QVariant("abc") << "0.00"
                              << ""
                              << "abc";
    }
    void numberFormats() {
        QFETCH(QVariant, value);
        QFETCH(QString, numberFormat);
        QFETCH(QString, dateFormat);
        QFETCH(QString, text);
        QCOMPARE(formatValue(value, numberFormat, dateFormat), text);
    }

    // Patterns that cannot format a number are reported by numberPatternError and rejected when
    // the template loads.
    void numberPatternsThatCannotWork_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("no digit place") << "Summe";
        QTest::newRow("separator after the decimal point") << "0.0,0.0";
    }
    void numberPatternsThatCannotWork() {
        QFETCH(QString, pattern);
        // A non-empty message means the pattern is bad.
        QVERIFY(!numberPatternError(pattern).isEmpty());
        const QString path = writeTemplate(
            dir_.path(), QString(R"(<Band Type="ReportTitle" Height="5"><Text Name="T" Width="20"
                Height="5" NumberFormat="%1">x</Text></Band>)")
                             .arg(pattern));
        try {
            report_.loadFromFile(path);
            QFAIL("loaded");
        } catch (const TemplateError& e) {
            // The load fails with a message about the number format, before anything is printed.
            QVERIFY2(e.message().contains("Zahlenformat"), qPrintable(e.message()));
        }
    }

    // How parseText splits a text into segments, written as type:name per segment joined by '|'.
    void expressions_data() {
        QTest::addColumn<QString>("text");
        // L literal, F field, P page, T total pages, D date, Z time, N line, R parameter, E
        // computed; aggregates by function letter.
        QTest::addColumn<QString>("parsed"); // type:name per segment, or the error
        QTest::newRow("literal") << "Summe"
                                 << "L:Summe";
        QTest::newRow("field") << "Nr. [KUNDENNR]"
                               << "L:Nr. |F:KUNDENNR";
        QTest::newRow("dataset field") << "[Kunden.NAME]"
                                       << "F:Kunden.NAME";
        QTest::newRow("quoted field") << "[ Kunden.\"Straße Nr\" ]"
                                      << "F:Kunden.Straße Nr";
        // Variable names match in any case.
        QTest::newRow("variables") << "[PAGE#]/[totalpages] [Date] [TIME] [LINE#]"
                                   << "P|L:/|T|L: |D|L: |Z|L: |N";
        QTest::newRow("sum") << "[SUM( UMSATZ )]"
                             << "S:UMSATZ";
        // COUNT() and COUNT(*) both count rows and have no field.
        QTest::newRow("count of rows") << "[COUNT()] [count(*)]"
                                       << "C:|L: |C:";
        QTest::newRow("aggregates with scope")
            << "[AVG(Kunden.UMSATZ, group)][MAX(X,PAGE)][MIN( X , Report )]"
            << "A:Kunden.UMSATZ/G|X:X/P|I:X/R";
        QTest::newRow("sum without field") << "[SUM()]"
                                           << "error";
        QTest::newRow("unknown scope") << "[COUNT(X, WEEK)]"
                                       << "error";
        QTest::newRow("too many arguments") << "[SUM(A, GROUP, PAGE)]"
                                            << "error";
        // A doubled '[' stands for a literal bracket.
        QTest::newRow("escaped bracket") << "[[x] [NAME]"
                                         << "L:[x] |F:NAME";
        QTest::newRow("unclosed") << "a [NAME"
                                  << "error";
        // Anything that is more than a field or variable becomes a computed segment holding the
        // formula's text.
        QTest::newRow("arithmetic") << "[UMSATZ * 2]"
                                    << "E:UMSATZ * 2";
        // Brackets inside quoted strings neither open nor close a segment.
        QTest::newRow("bracket inside a string") << "[IIF(X > 0, ']', '[')]!"
                                                 << "E:IIF(X > 0, ']', '[')|L:!";
        QTest::newRow("bad operator") << "[UMSATZ * * 2]"
                                      << "error";
        QTest::newRow("unclosed sum") << "[SUM(UMSATZ]"
                                      << "error";
        QTest::newRow("empty") << "[]"
                               << "error";
    }
    void expressions() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QStringList parts;
        try {
            // Fields with a dataset are written as dataset.name.
            for (const Segment& seg : parseText(text).segments) {
                const QString name =
                    seg.dataset.isEmpty() ? seg.text : seg.dataset + "." + seg.text;
                switch (seg.type) {
                case Segment::Literal:
                    parts << "L:" + seg.text;
                    break;
                case Segment::Field:
                    parts << "F:" + name;
                    break;
                case Segment::Aggregate:
                    // The function enum indexes "SCAIX" (SUM, COUNT, AVG, MIN, MAX) and the scope
                    // enum indexes none, group, page, report.
                    parts << QString(QString("SCAIX")[int(seg.function)]) + ":" + name +
                                 QStringList{"", "/G", "/P", "/R"}[int(seg.scope)];
                    break;
                case Segment::Page:
                    parts << "P";
                    break;
                case Segment::TotalPages:
                    parts << "T";
                    break;
                case Segment::Date:
                    parts << "D";
                    break;
                case Segment::Time:
                    parts << "Z";
                    break;
                case Segment::Line:
                    parts << "N";
                    break;
                case Segment::Parameter:
                    parts << "R:" + seg.text;
                    break;
                case Segment::Computed:
                    parts << "E:" + seg.formula->text();
                    break;
                }
            }
        } catch (const ExpressionError&) {
            // Any parse error collapses the whole row to "error".
            parts = QStringList{"error"};
        }
        QCOMPARE(parts.join('|'), parsed);
    }

    // A progress handler that returns false stops preparing; the pages made so far stay.
    void cancelKeepsPagesMadeSoFar() {
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        int calls = 0;
        report_.setProgressHandler([&calls](const Progress& p) {
            ++calls;
            // Continue while fewer than 50 rows are done.
            return p.rows < 50;
        });
        // A cancelled prepare still returns true.
        QVERIFY(report_.prepare());
        report_.setProgressHandler({});
        QVERIFY(report_.wasCancelled());
        // The handler was called once per row here: on the 50th call rows reached 50 and it
        // returned false.
        QCOMPARE(calls, 50);
        QCOMPARE(report_.prepared().pageCount(), 2);
        // Rows 1 to 50 are laid out, row 51 is not, and customer 50 is on page 2 since page 1
        // holds 42.
        QVERIFY(pageTexts(report_.prepared(), 1).contains("Kunde 50 GmbH"));
        QVERIFY(!pageTexts(report_.prepared(), 1).contains("Kunde 51 GmbH"));
    }

    // Memory of the prepared report grows slowly with the row count.
    void displayListsStayCompact() {
        MemoryDatabase big;
        big.addTable("KUNDEN", customers(5000));
        report_.setDatabase(kDemoPath, &big);
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        const bool ok = report_.prepare();
        // Put db_ back before the checks, so a failure does not leave big registered.
        report_.setDatabase(kDemoPath, &db_);
        QVERIFY(ok);
        QVERIFY(report_.prepared().pageCount() > 100);
        const double perRow = double(report_.prepared().memoryBytes()) / 5000;
        // Under 120 bytes a row over 5000 customers.
        QVERIFY2(perRow < 120, qPrintable(QString::number(perRow)));
    }

    // LINE# and SUM in page headers and footers count the rows printed up to that point.
    void carryOversCountRowsPrintedSoFar() {
        // The page footer and the next page's header show the rows printed on the page and
        // before it, never the first row of the next page.
        db_.addTable("VIELE", customers(200));
        const QString path = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="VIELE"/>
            <Band Type="PageHeader" Height="6">
              <Text Name="Kopf" Left="0" Top="0" Width="120" Height="5" NumberFormat="#,##0.00">Übertrag [LINE#]: [SUM(UMSATZ)]</Text></Band>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="N" Left="0" Top="0" Width="60" Height="5">Zeile [KUNDENNR]</Text></Band>
            <Band Type="PageFooter" Height="6">
              <Text Name="Fuss" Left="0" Top="0" Width="120" Height="5" NumberFormat="#,##0.00">Zwischensumme [LINE#]: [SUM(UMSATZ)]</Text></Band>)",
                                           "uebertrag.frf");
        // Customer n has Umsatz 1000.5 × n, which is what total() below relies on.
        report_.loadFromFile(path);
        QVERIFY(report_.prepare());
        const int pages = report_.prepared().pageCount();
        QVERIFY(pages >= 5);
        const QString pdf = out("uebertrag.pdf");
        QVERIFY(report_.exportTo(pdf));
        auto total = [](int rows) {
            // The running sum of the first n customers: 1000.5 × n × (n + 1) / 2, so 42 rows give
            // 1000.5 × 903 = "903.451,50".
            return formatNumber(1000.5 * rows * (rows + 1) / 2, "#,##0.00");
        };
        int printed = 0;
        for (int page = 1; page <= pages; ++page) {
            const QString text =
                harness::outputOf("pdftotext", {"-f", QString::number(page), "-l",
                                                QString::number(page), "-layout", pdf, "-"});
            // Each page's header shows the rows and sum of the pages before it, 0 and 0,00 on the
            // first.
            QVERIFY2(text.contains(QString("Übertrag %1: %2").arg(printed).arg(total(printed))),
                     qPrintable(text.left(80)));
            int last = printed;
            // The highest row number on the page is the number of rows printed so far.
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Zeile (\\d+)").globalMatch(text))
                last = std::max(last, m.captured(1).toInt());
            // Every page prints at least one row.
            QVERIFY(last > printed);
            printed = last;
            // The footer shows the same count and sum, including this page's rows.
            QVERIFY2(
                text.contains(QString("Zwischensumme %1: %2").arg(printed).arg(total(printed))),
                qPrintable(text.right(80)));
        }
        // All 200 rows were printed.
        QCOMPARE(printed, 200);
    }

    // A date variable with a German pattern: the fixed clock's 4 March 2026 is a Wednesday.
    void dateVariableInGerman() {
        const QString path = writeTemplate(dir_.path(), R"(
            <Band Type="ReportTitle" Height="5">
              <Text Name="D" Left="0" Top="0" Width="120" Height="5" DateFormat="dddd, d. MMMM yyyy">Stand: [DATE]</Text></Band>)",
                                           "datum.frf");
        report_.loadFromFile(path);
        QVERIFY(report_.prepare());
        QCOMPARE(pageTexts(report_.prepared(), 0),
                 QStringList{QStringLiteral("Stand: Mittwoch, 4. März 2026")});
    }

    // The text export keeps every character even where boxes are too small.
    void textGridKeepsEveryCharacter() {
        // A right-aligned value wider than its box, between two neighbours that touch it, and
        // a word longer than its wrapped box: no character is lost, values stay apart.
        const QString path = writeTemplate(dir_.path(), R"(
            <Band Type="ReportTitle" Height="20">
              <Text Name="A" Left="0" Top="0" Width="10" Height="5">Links</Text>
              <Text Name="B" Left="10" Top="0" Width="6" Height="5" HAlign="Right">123.456.789,00</Text>
              <Text Name="C" Left="16" Top="0" Width="20" Height="5">Rechts</Text>
              <Text Name="D" Left="0" Top="8" Width="8" Height="10" WordWrap="true">Donaudampfschifffahrt ab</Text>
            </Band>)",
                                           "raster.frf");
        report_.loadFromFile(path);
        QVERIFY(report_.prepare());
        const QString txt = out("raster.txt");
        QVERIFY(report_.exportTo(txt));
        const QStringList lines = *ds::text::readLines(txt);
        // The three neighbours stay apart on the first line, the right-aligned number whole.
        QCOMPARE(lines.value(0).split(' ', Qt::SkipEmptyParts),
                 QStringList({"Links", "123.456.789,00", "Rechts"}));
        QString wrapped;
        // The wrapped word may break anywhere; joining the lines again must give it back.
        for (qsizetype i = 1; i < lines.size(); ++i)
            wrapped += lines[i].trimmed();
        QCOMPARE(wrapped.remove(' '), QStringLiteral("Donaudampfschifffahrtab"));
        for (qsizetype i = 1; i < lines.size(); ++i)
            QVERIFY(lines[i].size() <= 4); // 8 mm: four columns
    }

    // For every format a write into a missing folder gives one German message and nothing on
    // standard error.
    void messagesAreGermanAndSingle_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"a.pdf", "a.csv", "a.xls", "a.jpg", "a.tiff", "a.htm", "a.rtf", "a.txt"})
            QTest::newRow(name) << name;
    }
    void messagesAreGermanAndSingle() {
        QFETCH(QString, name);
        prepareExample();
        // The folder "fehlt" does not exist.
        const QString path = out("fehlt/") + name;
        // Nothing on standard error either (libxlsxwriter would print its own English line).
        QTemporaryFile errors;
        QVERIFY(errors.open());
        // Standard error is duplicated, then pointed at the temporary file for the export.
        const int savedError = dup(2);
        dup2(errors.handle(), 2);
        QString message;
        try {
            report_.exportTo(path);
        } catch (const ExportError& e) {
            message = e.message();
        }
        // Flush C's buffered standard error into the file before the original descriptor comes
        // back.
        fflush(stderr);
        dup2(savedError, 2);
        ::close(savedError);
        QVERIFY(!message.isEmpty());
        // The "cannot be written" phrase appears once, not repeated by several layers.
        QCOMPARE(message.count("kann nicht geschrieben werden"), 1);
        QVERIFY2(message.contains("Der Ordner") && message.contains("existiert nicht"),
                 qPrintable(message));
        // No English text from the system or a library.
        QVERIFY2(!message.contains(QRegularExpression("[Nn]o such|[Cc]annot|[Dd]evice|[Ee]rror")),
                 qPrintable(message));
        // Nothing was written to standard error during the export.
        QCOMPARE(errors.readAll(), QByteArray());
    }

    // A template that ends in the middle gives a German message, not the XML parser's English one.
    void brokenTemplateInGerman() {
        const QString path = out("kaputt.frf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<Report Format=\"ds-report\"><Page><Band Type=\"ReportTitle\" Height=\"5\">");
        file.close();
        try {
            report_.loadFromFile(path);
            QFAIL("loaded");
        } catch (const TemplateError& e) {
            QVERIFY2(e.message().contains("unvollständig"), qPrintable(e.message()));
            QVERIFY2(!e.message().contains("Premature"), qPrintable(e.message()));
        }
    }

    // 1600 customers give 36 pages of RTF, which LibreOffice must convert to a PDF with the same
    // page count.
    void rtfOpensInLibreOffice() {
        // Table rows, not thousands of positioned frames: LibreOffice converts the 36 pages
        // at once (bench/report.sh times it).
        const QString soffice = QStandardPaths::findExecutable("soffice");
        if (soffice.isEmpty())
            DS_SKIP_OR_FAIL("LibreOffice (soffice) not installed");
        MemoryDatabase big;
        big.addTable("KUNDEN", customers(1600));
        report_.setDatabase(kDemoPath, &big);
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        const bool ok = report_.prepare();
        report_.setDatabase(kDemoPath, &db_);
        QVERIFY(ok);
        const int pages = report_.prepared().pageCount();
        // 1600 rows make exactly 36 pages with this example.
        QCOMPARE(pages, 36);
        QTemporaryDir office;
        const QString rtf = QDir(office.path()).filePath("gross.rtf");
        QVERIFY(report_.exportTo(rtf));
        if (!dir_.autoRemove()) // DS_KEEP_OUTPUT: for bench/report.sh
            QFile::copy(rtf, out("gross.rtf"));
        QProcess process;
        // Its own profile folder inside the temporary folder, so the conversion does not use or
        // change a user's profile.
        process.start(soffice, {"--headless", "--norestore",
                                "-env:UserInstallation=file://" + office.path() + "/profil",
                                "--convert-to", "pdf", "--outdir", office.path(), rtf});
        // Up to three minutes for the conversion.
        QVERIFY(process.waitForFinished(180000));
        const QString pdf = QDir(office.path()).filePath("gross.pdf");
        QVERIFY2(QFile::exists(pdf), process.readAllStandardError().constData());
        const QString info = harness::outputOf("pdfinfo", {pdf});
        // LibreOffice lays out as many pages as the report has.
        QVERIFY2(info.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(pages))),
                 qPrintable(info));
        const QString text = harness::outputOf("pdftotext", {"-layout", pdf, "-"});
        for (const char* expected :
             {"Kundenliste", "Kunde 1 GmbH", "Kunde 1600 GmbH", "Köln", "Seite 36 von 36"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    }

    // Texts beside a taller picture keep their widths and their order in LibreOffice.
    void rtfTextsBesideATallerPicture() {
        // A letterhead: a 20 mm logo with the name and the address stacked beside it. Each text
        // keeps its width, one above the other, as LibreOffice Writer shows it.
        const QString soffice = QStandardPaths::findExecutable("soffice");
        if (soffice.isEmpty())
            DS_SKIP_OR_FAIL("LibreOffice (soffice) not installed");
        QImage logo(60, 40, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        QVERIFY(logo.save(out("logo.png")));
        report_.loadFromFile(writeTemplate(dir_.path(), R"(
            <Band Type="ReportTitle" Height="30">
              <Picture Name="Logo" Left="0" Top="0" Width="30" Height="20" File="logo.png"/>
              <Text Name="Firma" Left="35" Top="0" Width="62" Height="6" Size="12"
                    Bold="true">Gärtnerei Blumenfeld GmbH</Text>
              <Text Name="Anschrift" Left="35" Top="6" Width="62" Height="5">Hauptstraße 12, 50667 Köln</Text>
              <Text Name="Datum" Left="100" Top="0" Width="28" Height="5">14.12.2026</Text>
            </Band>)",
                                           "briefkopf.frf"));
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        QTemporaryDir office;
        const QString rtf = QDir(office.path()).filePath("briefkopf.rtf");
        QVERIFY(report_.exportTo(rtf));
        QProcess process;
        process.start(soffice, {"--headless", "--norestore",
                                "-env:UserInstallation=file://" + office.path() + "/profil",
                                "--convert-to", "pdf", "--outdir", office.path(), rtf});
        QVERIFY(process.waitForFinished(180000));
        const QString pdf = QDir(office.path()).filePath("briefkopf.pdf");
        QVERIFY2(QFile::exists(pdf), process.readAllStandardError().constData());
        const QStringList lines =
            harness::outputOf("pdftotext", {"-layout", pdf, "-"}).split('\n', Qt::SkipEmptyParts);
        // Index of the first line containing part, or -1.
        const auto lineWith = [&](const QString& part) {
            for (int i = 0; i < lines.size(); ++i) {
                if (lines[i].contains(part))
                    return i;
            }
            return -1;
        };
        const int name = lineWith(QStringLiteral("Gärtnerei Blumenfeld GmbH"));
        const int address = lineWith(QStringLiteral("Hauptstraße 12, 50667 Köln"));
        QVERIFY2(name >= 0 && address >= 0, qPrintable(lines.join('\n')));
        // The address line comes after the name line.
        QVERIFY2(address > name, qPrintable(lines.join('\n'))); // below the name
        QVERIFY2(lineWith(QStringLiteral("14.12.2026")) >= 0, qPrintable(lines.join('\n')));
        // The logo is the only image on page 1.
        QCOMPARE(harness::outputOf("pdfimages", {"-list", pdf})
                     .split('\n', Qt::SkipEmptyParts)
                     .filter(QRegularExpression("^\\s*1\\s+\\d+\\s+image\\s"))
                     .size(),
                 1);
    }

    // Keyboard and button navigation, the page spin box, and the zoom modes of the preview.
    void previewNavigation() {
        MemoryDatabase big;
        // 300 customers give more than five pages.
        big.addTable("KUNDEN", customers(300));
        report_.setDatabase(kDemoPath, &big);
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        QVERIFY(report_.prepare());
        // Put db_ back before building the window, which only reads the prepared pages.
        report_.setDatabase(kDemoPath, &db_);
        const int pages = report_.prepared().pageCount();
        QVERIFY(pages > 5);
        PreviewWindow window(report_);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.canSave());
        // End and Home jump to the last and the first page.
        QTest::keyClick(&window, Qt::Key_End);
        QCOMPARE(window.currentPage(), pages - 1);
        QTest::keyClick(&window, Qt::Key_Home);
        QCOMPARE(window.currentPage(), 0);
        window.lastPage();
        QCOMPARE(window.currentPage(), pages - 1);
        window.firstPage();
        auto* entry = window.findChild<QSpinBox*>();
        QVERIFY(entry);
        // The spin box counts pages from 1, currentPage from 0.
        QCOMPARE(entry->maximum(), pages);
        entry->setValue(4);
        // Entering 4 shows page index 3.
        QCOMPARE(window.currentPage(), 3);
        window.nextPage();
        // Moving on from index 3 to 4 updates the box to 5.
        QCOMPARE(entry->value(), 5);
        // Fit to width: the page fills the viewport's width; whole page: all of it shows.
        auto* scroll = window.findChild<QScrollArea*>();
        window.fitWidth();
        // Width within 3 pixels of the viewport.
        QVERIFY(std::abs(scroll->widget()->width() - scroll->viewport()->width()) <= 3);
        window.fitPage();
        QVERIFY(scroll->widget()->height() <= scroll->viewport()->height());
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        window.close();

        // Without pages there is nothing to save or print.
        report_.loadFromFile(writeTemplate(dir_.path(), R"(<Band Type="ReportTitle" Height="5">
            <Text Name="X" Left="0" Top="0" Width="20" Height="5">[KAPUTT]</Text></Band>)"));
        // prepare() fails, so the window has no pages.
        QVERIFY(!report_.prepare());
        PreviewWindow empty(report_);
        QVERIFY(!empty.canSave());
    }

    // A template that loads but fails to prepare leaves the preview's report, page and file name
    // unchanged.
    void previewKeepsReportWhenLoadFails() {
        prepareExample();
        PreviewWindow window(report_);
        window.setCurrentPage(1);
        // A template whose report fails: the error goes to the handler, the pages stay.
        const QString bad = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="KUNDEN"/>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="F" Left="0" Top="0" Width="40" Height="5">[GIBTSNICHT]</Text></Band>)",
                                          "schlecht.frf");
        // The unknown field fails preparing; loadTemplate reports false.
        QVERIFY(!window.loadTemplate(bad));
        // The error reached the report's handler once.
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(window.pageCount(), 2);
        // The page shown before stays.
        QCOMPARE(window.currentPage(), 1);
        QCOMPARE(report_.fileName(), testsupport::examplePath());
        QVERIFY(pageTexts(report_.prepared(), 1).contains("Kunde 60 GmbH"));
        // The load handler binds what the preview loads.
        int loads = 0;
        // The load handler runs after each template the preview loads, so it can bind it as
        // bindFirstPage does.
        report_.setLoadHandler([this, &loads] {
            ++loads;
            bindFirstPage(report_);
        });
        const bool loaded = window.loadTemplate(testsupport::examplePath());
        // Remove the handler, which captures a local.
        report_.setLoadHandler({});
        QVERIFY(loaded);
        // Called once for the one load.
        QCOMPARE(loads, 1);
        QCOMPARE(window.pageCount(), 2);
    }

    // The invoice example over generated rows, every subtotal, page total and carry-over checked
    // against sums computed here in cents.
    void groupedInvoices() {
        // The invoice example over generated rows: per invoice and per customer a subtotal,
        // per page a page total and the carry-over, a summary; read back from the PDF.
        MemoryTable rows;
        rows.fields = {"KUNDENNR",    "NAME",  "ORT",     "RECHNUNGSNR", "DATUM", "POS",
                       "BEZEICHNUNG", "MENGE", "EINHEIT", "PREIS",       "BETRAG"};
        QList<qint64> cents; // BETRAG of every row, in cent
        QMap<int, qint64> invoiceCents;
        QMap<int, qint64> customerCents;
        int invoice = 2024000;
        for (int customer = 1; customer <= 9; ++customer) {
            for (int i = 0; i < 3; ++i) {
                ++invoice;
                // Each invoice has 1 to 6 positions: customer 1, invoice 0 has 1 + 7 % 6 = 2.
                for (int pos = 1; pos <= 1 + (customer * 7 + i * 3) % 6; ++pos) {
                    // Quantity and price come from the number of rows so far: row 0 gets 1 × 0,99
                    // €, row 1 gets 6 × 80,18 € = 481,08 €.
                    const int menge = 1 + (rows.rows.size() * 5) % 17;
                    const qint64 priceCents = 99 + (rows.rows.size() * 7919) % 25000;
                    const qint64 amount = menge * priceCents;
                    cents << amount;
                    invoiceCents[invoice] += amount;
                    customerCents[customer] += amount;
                    // Cents as a decimal text: 8018 becomes "80.18", 99 becomes "0.99".
                    auto decimal = [](qint64 c) {
                        return decimalValue(
                            QString("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QChar('0')));
                    };
                    rows.rows.append(
                        QVariantList{customer, QString("Firma %1").arg(customer), "Köln", invoice,
                                     QDate(2024, 1, 1).addDays(invoice % 300), pos,
                                     QString("Artikel %1").arg(rows.rows.size() + 1), menge, "Stk",
                                     decimal(priceCents), decimal(amount)});
                }
            }
        }
        MemoryDatabase db;
        // The whole table is the answer to the query text "select ALL".
        db.addQuery("select ALL", rows);
        report_.setDatabase(kDemoPath, &db);
        // The invoice template from the examples folder.
        report_.loadFromFile(QStringLiteral(DS_SOURCE_DIR "/examples/rechnungen.frf"));
        bindFirstPage(report_);
        // Object 0 of the first page gets the query text that the database answers.
        report_.setObjectProperty(0, 0, "SQL", "select ALL");
        const bool ok = report_.prepare();
        // Put db_ back before checking, so a failure does not leave db registered.
        report_.setDatabase(kDemoPath, &db_);
        QVERIFY2(ok, qPrintable(errors_.join('\n')));
        const int pages = report_.prepared().pageCount();
        QVERIFY(pages >= 3);
        const QString pdf = out("rechnungen.pdf");
        QVERIFY(report_.exportTo(pdf));
        // formatNumber takes a double, so cents are divided by 100 first.
        auto euro = [](qint64 c) { return formatNumber(c / 100.0, "#,##0.00 €"); };
        // A label and its amount: two boxes, blanks between them in pdftotext's layout.
        auto labelled = [&euro](const QString& label, qint64 c) {
            // Escaping keeps '.' and '€' literal; "\\s+" allows the blanks pdftotext puts between
            // two boxes.
            return QRegularExpression(QRegularExpression::escape(label) + "\\s+" +
                                      QRegularExpression::escape(euro(c)));
        };
        const QString all = harness::outputOf("pdftotext", {"-layout", pdf, "-"});
        // Every invoice and every customer shows its own total.
        for (auto it = invoiceCents.begin(); it != invoiceCents.end(); ++it)
            QVERIFY2(all.contains(labelled(QString("Rechnung %1:").arg(it.key()), it.value())),
                     qPrintable(QString::number(it.key())));
        for (auto it = customerCents.begin(); it != customerCents.end(); ++it)
            QVERIFY2(all.contains(labelled(QString("Summe Firma %1:").arg(it.key()), it.value())),
                     qPrintable(QString::number(it.key())));
        qint64 total = 0;
        for (qint64 c : cents)
            total += c;
        QVERIFY(all.contains(labelled("Gesamtsumme:", total)));
        // The summary counts every position.
        QVERIFY(all.contains(QString("Positionen: %1").arg(cents.size())));
        QVERIFY(all.contains(QString::fromUtf8("Stand: Mittwoch, 4. März 2026")));

        int printed = 0;
        qint64 carried = 0;
        for (int page = 1; page <= pages; ++page) {
            const QString text =
                harness::outputOf("pdftotext", {"-f", QString::number(page), "-l",
                                                QString::number(page), "-layout", pdf, "-"});
            // "Artikel n" is row n - 1, so the highest n on the page is the number of rows printed
            // so far.
            int last = printed;
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Artikel (\\d+)").globalMatch(text))
                last = std::max(last, m.captured(1).toInt());
            qint64 onPage = 0;
            // The rows printed on this page, from the first after the previous page to the last
            // one here.
            for (int row = printed; row < last; ++row)
                onPage += cents[row];
            carried += onPage;
            printed = last;
            // The page total and the running carry-over appear on every page.
            QVERIFY2(text.contains(labelled("Summe dieser Seite:", onPage)),
                     qPrintable(text.right(200)));
            QVERIFY2(text.contains(labelled(QString::fromUtf8("Übertrag:"), carried)),
                     qPrintable(text.right(200)));
            // Customers and invoices (all smaller than a page) are never split.
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Rechnung (\\d+) vom").globalMatch(text))
                QVERIFY2(text.contains(QString("Rechnung %1:").arg(m.captured(1))),
                         qPrintable(m.captured(0)));
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Kunde (\\d+):").globalMatch(text))
                QVERIFY2(text.contains(QString("Summe Firma %1:").arg(m.captured(1))),
                         qPrintable(m.captured(0)));
            // A group header never stands alone at the foot of a page.
            const QStringList texts = pageTexts(report_.prepared(), page - 1);
            // The text just before the page's last five, which the check below treats as the
            // footer; it must not be a customer or invoice header.
            const QString beforeFooter = texts.value(texts.size() - 6);
            QVERIFY2(!beforeFooter.startsWith("Kunde ") && !beforeFooter.contains(" vom "),
                     qPrintable(beforeFooter));
        }
        // Every row was printed once.
        QCOMPARE(printed, int(cents.size()));
    }

    // NewPage starts each town on a new page; group footers use aggregates per group and over the
    // report.
    void newPagePerGroup() {
        MemoryTable table;
        table.fields = {"ORT", "NAME", "UMSATZ"};
        for (const char* town : {"Berlin", "Köln", "München"}) {
            // UMSATZ is 1 to 4 in each town, so count 4, sum 10, average 2,5, min 1 and max 4.
            for (int i = 1; i <= 4; ++i)
                table.rows.append(QVariantList{QString::fromUtf8(town),
                                               QString::fromUtf8(town) + QString::number(i), i});
        }
        db_.addTable("ORTE", table);
        const QString path = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="ORTE"/>
            <Band Type="GroupHeader" Name="Ort" Height="6" Condition="[T.ORT]" NewPage="true">
              <Text Name="Kopf" Left="0" Top="0" Width="80" Height="5">Ort [ORT]</Text></Band>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="N" Left="0" Top="0" Width="60" Height="5">[NAME]</Text></Band>
            <Band Type="GroupFooter" Height="6" Group="Ort">
              <Text Name="Fuss" Left="0" Top="0" Width="120" Height="5">[ORT]: [COUNT()] / [SUM(UMSATZ)] / [AVG(UMSATZ)] / [MIN(UMSATZ)]-[MAX(UMSATZ)] / [SUM(UMSATZ, REPORT)]</Text></Band>)",
                                           "orte.frf");
        report_.loadFromFile(path);
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        QCOMPARE(report_.prepared().pageCount(), 3);
        QCOMPARE(pageTexts(report_.prepared(), 0),
                 QStringList({"Ort Berlin", "Berlin1", "Berlin2", "Berlin3", "Berlin4",
                              "Berlin: 4 / 10 / 2,5 / 1-4 / 10"}));
        // After the third town the report sum is 30.
        QCOMPARE(pageTexts(report_.prepared(), 2).last(),
                 QStringLiteral("München: 4 / 10 / 2,5 / 1-4 / 30"));
    }

    // KeepTogether moves a group that does not fit to the next page; the numbers on headers and
    // footers follow the printed order.
    void keepGroupTogether() {
        // Groups that fit on a page never split: one that does not fit where it would begin
        // starts the next page; the one bigger than a page starts a page and flows on. Row
        // numbers, running totals, page totals and carry-overs follow the rows as printed.
        MemoryTable table;
        table.fields = {"GRUPPE", "NR", "BETRAG"};
        // 187 rows in 15 groups.
        const QList<int> sizes{4, 9, 13, 2, 18, 7, 45, 6, 11, 3, 16, 8, 10, 30, 5};
        // Index of the group with 45 rows in sizes.
        const int big = 6; // 45 rows: more than an A5 page holds
        QList<int> groupOf;
        for (int g = 0; g < sizes.size(); ++g) {
            for (int i = 0; i < sizes[g]; ++i) {
                groupOf << g;
                // NR counts rows from 1 and BETRAG is 10 × NR, so sums have closed forms.
                table.rows.append(QVariantList{g, int(groupOf.size()), 10 * groupOf.size()});
            }
        }
        db_.addTable("GRUPPEN", table);
        const QString path = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="GRUPPEN"/>
            <Band Type="PageHeader" Height="6">
              <Text Name="Kopf" Left="0" Top="0" Width="120" Height="5">Übertrag [LINE#]: [SUM(BETRAG)]</Text></Band>
            <Band Type="GroupHeader" Name="G" Height="6" Condition="GRUPPE" KeepTogether="true">
              <Text Name="GKopf" Left="0" Top="0" Width="80" Height="5">Gruppe [GRUPPE]</Text></Band>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="N" Left="0" Top="0" Width="60" Height="5">Zeile [NR]</Text></Band>
            <Band Type="GroupFooter" Height="6" Group="G">
              <Text Name="GFuss" Left="0" Top="0" Width="120" Height="5">Ende [GRUPPE]: [COUNT()] / [SUM(BETRAG)] / [LINE#]</Text></Band>
            <Band Type="PageFooter" Height="6">
              <Text Name="Fuss" Left="0" Top="0" Width="120" Height="5">Zwischensumme [LINE#]: [SUM(BETRAG)] / Seite [SUM(BETRAG, PAGE)]</Text></Band>)",
                                           "zusammen.frf");
        report_.loadFromFile(path);
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        const int pages = report_.prepared().pageCount();
        const QString pdf = out("zusammen.pdf");
        QVERIFY(report_.exportTo(pdf));
        // The sum of the first n rows: 10 × n × (n + 1) / 2.
        auto total = [](int rows) { return QString::number(10 * rows * (rows + 1) / 2); };
        QMap<int, int> headerPage; // group -> page of its header, of its footer
        QMap<int, int> footerPage;
        int printed = 0;
        for (int page = 1; page <= pages; ++page) {
            const QString text =
                harness::outputOf("pdftotext", {"-f", QString::number(page), "-l",
                                                QString::number(page), "-layout", pdf, "-"});
            // The header shows the rows and sum carried over from earlier pages.
            QVERIFY2(text.contains(QString("Übertrag %1: %2").arg(printed).arg(total(printed))),
                     qPrintable(text.left(80)));
            const int before = printed;
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Zeile (\\d+)").globalMatch(text)) {
                // Rows appear in order with none skipped or repeated.
                QCOMPARE(m.captured(1).toInt(), printed + 1);
                ++printed;
            }
            QVERIFY(printed > before);
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Gruppe (\\d+)").globalMatch(text))
                headerPage[m.captured(1).toInt()] = page;
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Ende (\\d+): (\\d+) / (\\d+) / (\\d+)").globalMatch(text)) {
                const int g = m.captured(1).toInt();
                footerPage[g] = page;
                // last is the 1-based number of the group's last row; first the number of rows
                // before it.
                const int last = int(groupOf.lastIndexOf(g)) + 1;
                const int first = int(groupOf.indexOf(g));
                QCOMPARE(m.captured(2).toInt(), sizes[g]);
                // Group sum as the difference of two running sums: group 1 has first 4 and last
                // 13, so 10 × (182 − 20) / 2 = 810.
                QCOMPARE(m.captured(3),
                         QString::number(10 * (last * (last + 1) - first * (first + 1)) / 2));
                QCOMPARE(m.captured(4).toInt(), last);
            }
            QVERIFY2(
                text.contains(QString("Zwischensumme %1: %2 / Seite %3")
                                  .arg(printed)
                                  .arg(total(printed))
                                  .arg(10 * (printed * (printed + 1) - before * (before + 1)) / 2)),
                qPrintable(text.right(120)));
            // A group that begins on this page began it unless it is the first there.
            const int firstOnPage = before;
            // If the page's first row begins a new group, its header is on this page too.
            if (page > 1 && groupOf[firstOnPage] != groupOf[firstOnPage - 1])
                QVERIFY(headerPage.value(groupOf[firstOnPage]) == page);
        }
        QCOMPARE(printed, int(groupOf.size()));
        // Every group showed a header.
        QCOMPARE(headerPage.size(), sizes.size());
        int moved = 0;
        for (int g = 0; g < sizes.size(); ++g) {
            if (g != big)
                QVERIFY2(headerPage[g] == footerPage[g], qPrintable(QString::number(g)));
            // Counts groups whose header is on another page than the previous group's footer, that
            // is groups after a page break.
            moved += g > 0 && headerPage[g] != footerPage[g - 1];
        }
        QVERIFY2(moved >= 3, "the groups should have had to move");
        // The big group starts a page: its first row is the first of that page.
        const int bigFirst = int(groupOf.indexOf(big)) + 1;
        const QString bigPage =
            harness::outputOf("pdftotext", {"-f", QString::number(headerPage[big]), "-l",
                                            QString::number(headerPage[big]), "-layout", pdf, "-"});
        // The first row on that page is the big group's first.
        QVERIFY(QRegularExpression("Zeile (\\d+)").match(bigPage).captured(1).toInt() == bigFirst);
        // The big group runs onto later pages.
        QVERIFY(footerPage[big] > headerPage[big]);
    }

    // Aggregates over expressions, recomputed here from the rows as they appear in the PDF.
    void aggregatesOverExpressions() {
        // SUM, COUNT, MIN, MAX and AVG of expressions, per group, page and report, with groups
        // kept together: each figure is recomputed from the rows the PDF shows.
        MemoryTable table;
        table.fields = {"GRUPPE", "NR", "MENGE", "PREIS", "BETRAG"};
        struct Row {
            int group;
            qint64 netCents; // MENGE * PREIS
            qint64 betragCents;
            int menge;
        };
        QList<Row> rows;
        for (int g = 0; g < 14; ++g) {
            // Groups of 3 to 13 rows: 3 + (g × 7) % 11.
            for (int i = 0; i < 3 + (g * 7) % 11; ++i) {
                const int n = int(rows.size()) + 1;
                const int menge = 1 + (n * 5) % 9;
                const qint64 price = 50 + (n * 7919) % 9000;
                // Every fourth row has a negative BETRAG; row 1 gets 132 cents.
                const qint64 betrag = (n % 4 == 0 ? -1 : 1) * ((n * 131) % 5000 + 1);
                // Row 1: quantity 6 and price 79,69 €, so 47814 cents net.
                rows.append({g, menge * price, betrag, menge});
                auto decimal = [](qint64 c) {
                    // Signed cents as a decimal text: -132 becomes "-1.32".
                    return decimalValue(QString("%1%2.%3")
                                            .arg(c < 0 ? "-" : "")
                                            .arg(std::abs(c) / 100)
                                            .arg(std::abs(c) % 100, 2, 10, QChar('0')));
                };
                table.rows.append(QVariantList{g, n, menge, decimal(price), decimal(betrag)});
            }
        }
        db_.addTable("POSTEN", table);
        const QString path = writeTemplate(dir_.path(), R"(
            <Table Name="T" Database="pPrint.IBDatabase" TableName="POSTEN"/>
            <Band Type="GroupHeader" Name="G" Height="6" Condition="GRUPPE" KeepTogether="true">
              <Text Name="GKopf" Left="0" Top="0" Width="80" Height="5">Gruppe [GRUPPE]</Text></Band>
            <Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="N" Left="0" Top="0" Width="60" Height="5">Zeile [NR]</Text></Band>
            <Band Type="GroupFooter" Height="6" Group="G">
              <Text Name="GFuss" Left="0" Top="0" Width="128" Height="5" Size="7" NumberFormat="0.00">Ende [GRUPPE]: [SUM(MENGE * PREIS)] / [SUM(IIF(BETRAG &gt; 0, BETRAG, 0))] / [COUNT(IIF(BETRAG &lt; 0, BETRAG, NULL))] / [MIN(T.MENGE * PREIS)] / [MAX(MENGE * PREIS, REPORT)] / [AVG(MENGE + 0.5)]</Text></Band>
            <Band Type="PageFooter" Height="6">
              <Text Name="Fuss" Left="0" Top="0" Width="128" Height="5" NumberFormat="0.00">Seite [SUM(MENGE * PREIS, PAGE)] Übertrag [SUM(MENGE * PREIS)]</Text></Band>
            <Band Type="ReportSummary" Height="6">
              <Text Name="Mittel" Left="0" Top="0" Width="128" Height="5">Mittel [FORMATFLOAT('0.00', SUM(MENGE * PREIS) / COUNT(NR))]</Text></Band>)",
                                           "ausdrucksummen.frf");
        report_.loadFromFile(path);
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        const int pages = report_.prepared().pageCount();
        QVERIFY(pages >= 3);
        const QString pdf = out("ausdrucksummen.pdf");
        QVERIFY(report_.exportTo(pdf));
        auto money = [](qint64 c) { return formatNumber(c / 100.0, "0.00"); };
        int printed = 0;
        qint64 carried = 0;
        qint64 maxSoFar = std::numeric_limits<qint64>::min();
        for (int page = 1; page <= pages; ++page) {
            const QString text =
                harness::outputOf("pdftotext", {"-f", QString::number(page), "-l",
                                                QString::number(page), "-layout", pdf, "-"});
            qint64 onPage = 0;
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Zeile (\\d+)").globalMatch(text)) {
                // Rows appear in order, and each adds its net to the page.
                QCOMPARE(m.captured(1).toInt(), printed + 1);
                onPage += rows[printed++].netCents;
            }
            carried += onPage;
            // Footer: this page's net sum, then the sum over all pages so far.
            QVERIFY2(
                text.contains(QString("Seite %1 Übertrag %2").arg(money(onPage), money(carried))),
                qPrintable(text.right(120)));
            for (const QRegularExpressionMatch& m :
                 QRegularExpression("Ende (\\d+): (.*)").globalMatch(text)) {
                const int g = m.captured(1).toInt();
                qint64 net = 0, positive = 0, minimum = std::numeric_limits<qint64>::max();
                int negatives = 0, count = 0, menge = 0;
                // Rows from the start up to those printed so far; only the footer's group counts
                // for the group figures.
                for (const Row& row : rows.mid(0, printed)) {
                    // MAX with REPORT scope is taken over all rows, not just the group.
                    maxSoFar = std::max(maxSoFar, row.netCents);
                    if (row.group != g)
                        continue;
                    net += row.netCents;
                    positive += std::max<qint64>(row.betragCents, 0);
                    negatives += row.betragCents < 0;
                    minimum = std::min(minimum, row.netCents);
                    menge += row.menge;
                    ++count;
                }
                // The count of negative amounts appears as "n,00" because the footer's pattern is
                // 0.00.
                const QString expected =
                    QString("%1 / %2 / %3,00 / %4 / %5 / %6")
                        .arg(money(net), money(positive))
                        .arg(negatives)
                        .arg(money(minimum), money(maxSoFar),
                             formatNumber((menge + 0.5 * count) / count, "0.00"));
                QCOMPARE(m.captured(2).trimmed(), expected);
            }
        }
        QCOMPARE(printed, int(rows.size()));
        const QString all = harness::outputOf("pdftotext", {"-layout", pdf, "-"});
        // The summary divides the total net by the row count.
        QVERIFY(all.contains(
            QString("Mittel %1")
                .arg(formatNumber(double(carried) / 100 / double(rows.size()), "0.00"))));
    }

    // Group bands with structural errors, caught when the template loads.
    void groupBandsThatCannotWork_data() {
        QTest::addColumn<QString>("bands");
        QTest::addColumn<QString>("message");
        QTest::newRow("header without condition")
            << R"(<Band Type="GroupHeader" Name="G" Height="5"/>)"
            << "braucht eine Condition";
        // Group names a header that does not exist.
        QTest::newRow("footer of no header")
            << R"(<Band Type="GroupFooter" Name="F" Height="5" Group="Fehlt"/>)"
            << "unbekannten GroupHeader „Fehlt“";
    }
    void groupBandsThatCannotWork() {
        QFETCH(QString, bands);
        QFETCH(QString, message);
        try {
            report_.loadFromFile(writeTemplate(dir_.path(), bands, "gruppe.frf"));
            QFAIL("loaded");
        } catch (const TemplateError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // Formulas evaluated against FieldValues, with "Ja" for true; errors carry a 1-based position.
    void formulas_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("result"); // as a text shows it, or "error:" and a part of it
        // 1 + 6 − 2 = 5.
        QTest::newRow("precedence") << "1 + 2 * 3 - 4 / 2"
                                    << "5";
        QTest::newRow("parentheses, unary minus") << "-(1 + 2) * -3"
                                                  << "9";
        QTest::newRow("decimal division") << "10 / 4"
                                          << "2,5";
        // An inexact quotient shows 15 significant digits.
        QTest::newRow("inexact division") << "2 / 3"
                                          << "0,666666666666667";
        // Literals are exact decimals, so 0.1 + 0.2 equals 0.3.
        QTest::newRow("exact literals") << "0.1 + 0.2 = 0.3"
                                        << "Ja";
        // 19,99 × 3 = 59,97 exactly.
        QTest::newRow("exact field times integer") << "PREIS * MENGE"
                                                   << "59,97";
        QTest::newRow("exact NUMERIC(18,4)") << "BETRAG + 0.0001"
                                             << "123456789012,3457";
        QTest::newRow("double field") << "UMSATZ * 2"
                                      << "2001";
        // ROUND(2.675, 2) is 2,68 and ROUND(-2.5) is −3, together −0,32.
        QTest::newRow("round half away from zero") << "ROUND(2.675, 2) + ROUND(-2.5)"
                                                   << "-0,32";
        // 10.005 × 3 as a double lies just below 30.015, yet rounds to 30,02.
        QTest::newRow("round a double as printed") << "ROUND(KURS * 3, 2)"
                                                   << "30,02";
        QTest::newRow("concatenation") << "'Nr. ' + KUNDENNR + ': ' + NAME"
                                       << "Nr. 42: Müller";
        QTest::newRow("quote in a string") << "'Kunde''s ' + ORT"
                                           << "Kunde's Köln";
        QTest::newRow("upper, lower") << "UPPER(NAME) + '|' + LOWER(NAME)"
                                      << "MÜLLER|müller";
        // COPY is 1-based: from position 6 of "Datensicherung", 7 characters give "sicheru".
        QTest::newRow("trim, copy") << "TRIM('  a b  ') + COPY('Datensicherung', 6, 7)"
                                    << "a bsicheru";
        QTest::newRow("iif") << "IIF(SALDO < 0, 'Gutschrift', 'Rechnung')"
                             << "Gutschrift";
        // LEER is NULL; IIF evaluates only the taken branch, so 1 / 0 is never reached.
        QTest::newRow("iif evaluates one branch") << "IIF(LEER = NULL, 'leer', 1 / 0)"
                                                  << "leer";
        QTest::newRow("formatfloat") << "FORMATFLOAT('#,##0.00 €', 1234.5)"
                                     << "1.234,50 €";
        QTest::newRow("formatfloat exact") << "FORMATFLOAT('0.0000', BETRAG)"
                                           << "123456789012,3456";
        QTest::newRow("formatdatetime") << "FORMATDATETIME('dddd, d. MMMM yyyy', DATUM)"
                                        << "Dienstag, 5. März 2024";
        QTest::newRow("logic") << "NOT (1 > 2) AND 'a' < 'b' OR FALSE"
                               << "Ja";
        QTest::newRow("comparisons") << "3 >= 3 AND 3 <= 3 AND 3 <> 4 AND NOT 3 = 4"
                                     << "Ja";
        QTest::newRow("text equality") << "NAME = 'Müller' AND ORT <> 'Bonn'"
                                       << "Ja";
        QTest::newRow("dates") << "DATUM < SPAETER"
                               << "Ja";
        QTest::newRow("mixed exact and double") << "PREIS > KURS"
                                                << "Ja";
        // FieldValues gives PAGE# = 3 and LINE# = 7: 3 × 10 + 7 = 37.
        QTest::newRow("variables") << "PAGE# * 10 + LINE#"
                                   << "37";
        // NULL in arithmetic gives NULL, shown as an empty text.
        QTest::newRow("null in arithmetic") << "LEER + 1"
                                            << "";
        // In text concatenation NULL counts as empty.
        QTest::newRow("null in text") << "'x' + LEER + 'y'"
                                      << "xy";
        QTest::newRow("case of keywords") << "iif(true and not false, upper('ok'), '')"
                                          << "OK";
        // "1 +" has three characters, so the end is position 4.
        QTest::newRow("operand missing") << "1 +"
                                         << "error:an Stelle 4: Der Ausdruck endet";
        // The second '*' is the tenth character.
        QTest::newRow("double operator") << "UMSATZ * * 2"
                                         << "error:an Stelle 10";
        QTest::newRow("unclosed parenthesis") << "(1 + 2"
                                              << "error:„)“ erwartet";
        QTest::newRow("unknown function") << "SUMME(UMSATZ)"
                                          << "error:Unbekannte Funktion „SUMME“";
        QTest::newRow("unclosed string") << "'abc"
                                         << "error:nicht abgeschlossen";
        QTest::newRow("two values") << "1 2"
                                    << "error:an Stelle 3: Unerwartetes „2“";
        QTest::newRow("too few arguments") << "COPY('a', 1)"
                                           << "error:COPY braucht 3 Argumente";
        // Position 13 is the quote that opens the pattern.
        QTest::newRow("bad number pattern") << "FORMATFLOAT('0.0,0.0', 1)"
                                            << "error:an Stelle 13";
        QTest::newRow("text times number") << "'a' * 2"
                                           << "error:„*“ geht nicht mit Text und Zahl";
        QTest::newRow("division by zero") << "1 / (2 - 2)"
                                          << "error:Division durch null";
        QTest::newRow("number as condition") << "1 AND TRUE"
                                             << "error:„AND“ braucht Wahrheitswerte";
        QTest::newRow("text compared with number") << "NAME > 3"
                                                   << "error:Text und Zahl";
    }
    void formulas() {
        QFETCH(QString, expression);
        QFETCH(QString, result);
        FieldValues values;
        values.fields = {{"PREIS", decimalValue("19.99")},
                         {"MENGE", 3},
                         {"BETRAG", decimalValue("123456789012.3456")},
                         {"UMSATZ", 1000.5},
                         {"KURS", 10.005},
                         {"KUNDENNR", 42},
                         {"NAME", QString::fromUtf8("Müller")},
                         {"ORT", QString::fromUtf8("Köln")},
                         {"SALDO", -12.5},
                         {"LEER", QVariant()},
                         {"DATUM", QDate(2024, 3, 5)},
                         {"SPAETER", QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1))}};
        QString got;
        try {
            // Compile, evaluate, and show the value as a text would.
            got = Formula::compile(expression)->evaluate(values).toText();
        } catch (const ExpressionError& e) {
            got = "error:" + e.message();
        }
        if (result.startsWith("error:")) {
            // Every error message starts with the expression in German quotation marks.
            QVERIFY2(got.startsWith("error:Fehler im Ausdruck „" + expression + "“"),
                     qPrintable(got));
            // The rest of the expected text after "error:" must appear in the message.
            QVERIFY2(got.contains(result.mid(6)), qPrintable(got));
        } else {
            QCOMPARE(got, result);
        }
    }

    // Expressions in a template over the 60 customers; the expected values come from the template
    // ausdruecke.frf.
    void expressionsInTemplates() {
        // Parameters, a group on an expression, PrintWhen on bands and objects, a highlight
        // and computed texts over the 60 customers; then a parameter given from outside.
        const QString path =
            QStringLiteral(DS_SOURCE_DIR "/tests/platform/reportengine/ausdruecke.frf");
        report_.loadFromFile(path);
        bindFirstPage(report_);
        QVERIFY2(report_.prepare(), qPrintable(errors_.join('\n')));
        const PreparedReport& prepared = report_.prepared();
        QCOMPARE(prepared.pageCount(), 2);
        QStringList all;
        int koeln = 0, lines = 0;
        for (int page = 0; page < prepared.pageCount(); ++page) {
            for (const DisplayItem& item : prepared.pageItems(page)) {
                // Counts line objects; the template draws one in total.
                lines += item.kind == ObjectKind::Line;
                if (item.kind != ObjectKind::Text)
                    continue;
                all << item.text;
                koeln += item.text == "K";
                if (item.object->name == "Rabatt") {
                    // The row number comes from the text two before Rabatt, the part before ':'.
                    const int row = all.value(all.size() - 2).section(':', 0, 0).toInt();
                    // From row 20 on the highlight makes Rabatt bold and red.
                    QCOMPARE(item.style->bold, row >= 20);
                    QCOMPARE(item.style->color == QColor("#c00000"), row >= 20);
                }
            }
        }
        QVERIFY(!pageTexts(prepared, 0).contains("Fortsetzung Filiale Nord"));
        QCOMPARE(pageTexts(prepared, 1).first(), QStringLiteral("Fortsetzung Filiale Nord"));
        QVERIFY(all.contains(QString::fromUtf8("1: KUNDE 1 GMBH in Köln")));
        // Row 7 is not printed.
        QCOMPARE(all.filter(QRegularExpression("^7: ")).size(), 0);
        QCOMPARE(all.value(all.indexOf(QString::fromUtf8("1: KUNDE 1 GMBH in Köln")) + 1),
                 QStringLiteral("30,02")); // 1000.5 * 0.03 = 30.015, rounded as a merchant does
        // Fifteen texts read exactly "K".
        QCOMPARE(koeln, 15);
        QCOMPARE(lines, 1);
        QVERIFY(all.contains("klein: 18"));
        QVERIFY(all.contains(QString::fromUtf8("groß: 41")));
        const QString pdf = out("ausdruecke.pdf");
        QVERIFY(report_.exportTo(pdf));
        const QString text = harness::outputOf("pdftotext", {"-layout", pdf, "-"});
        QVERIFY(text.contains("Fortsetzung Filiale Nord"));
        QVERIFY(text.contains(QString::fromUtf8("20: KUNDE 20 GMBH in München")));

        // Set from outside, the parameter changes the counts after preparing again.
        report_.setParameterValue("MINDEST", 50000);
        QVERIFY(report_.prepare());
        // Cleared again, here under another spelling of its name.
        report_.setParameterValue("Mindest", QVariant());
        QStringList changed;
        for (int page = 0; page < report_.prepared().pageCount(); ++page)
            changed << pageTexts(report_.prepared(), page);
        QVERIFY(changed.contains("klein: 48"));
        QVERIFY(changed.contains(QString::fromUtf8("groß: 11")));
    }

    // Expression errors found when loading, with the expected message, or found only while
    // preparing, with the runtime message.
    void expressionErrorsInTemplates_data() {
        QTest::addColumn<QString>("reportContent");
        QTest::addColumn<QString>("pageContent");
        QTest::addColumn<QString>("message"); // empty: loads, and preparing fails with runtime
        QTest::addColumn<QString>("runtime");
        const QString table =
            R"(<Table Name="K" Database="pPrint.IBDatabase" TableName="KUNDEN"/>)";
        QTest::newRow("syntax in a text")
            << ""
            << R"(<Band Type="MasterData" Height="5"><Text Name="T1" Width="50" Height="5">Summe [UMSATZ * * 2]</Text></Band>)"
            << "(Zeile 5): „T1“: Fehler im Ausdruck „UMSATZ * * 2“ an Stelle 10"
            << "";
        QTest::newRow("unclosed bracket")
            << ""
            << R"(<Band Type="MasterData" Height="5"><Text Name="Feld">[NAME</Text></Band>)"
            << "„Feld“: Schließende Klammer „]“ fehlt in „[NAME“."
            << "";
        QTest::newRow("syntax in PrintWhen")
            << ""
            << R"(<Band Type="MasterData" Height="5"><Line Name="L1" Width="50" PrintWhen="UMSATZ &gt;"/></Band>)"
            << "„L1“: Fehler im Ausdruck „UMSATZ >“ an Stelle 9"
            << "";
        QTest::newRow("syntax in a band's PrintWhen")
            << ""
            << R"(<Band Type="MasterData" Name="B" Height="5" PrintWhen="NOT"/>)"
            << "„B“: Fehler im Ausdruck „NOT“"
            << "";
        QTest::newRow("syntax in a group condition")
            << ""
            << table +
                   R"(<Band Type="GroupHeader" Name="G" Height="5" Condition="ORT +"/><Band Type="MasterData" Height="5" Dataset="K"/>)"
            << "„G“: Fehler im Ausdruck „ORT +“ an Stelle 6"
            << "";
        QTest::newRow("highlight colour without condition")
            << ""
            << R"(<Band Type="MasterData" Height="5"><Text Name="T" HighlightBold="true">x</Text></Band>)"
            << "nur mit Highlight"
            << "";
        QTest::newRow("parameter default naming a field")
            << R"(<Parameter Name="P" Default="UMSATZ"/>)"
            << ""
            << "Parameters „P“ darf keine Felder"
            << "";
        QTest::newRow("parameter without default") << R"(<Parameter Name="P"/>)"
                                                   << ""
                                                   << "braucht einen Default-Wert"
                                                   << "";
        QTest::newRow("unknown field")
            << ""
            << table +
                   R"(<Band Type="MasterData" Height="5" Dataset="K"><Text Name="T">[UMSATZ * UMSTAZ]</Text></Band>)"
            << ""
            << "Fehler in „T“: unbekanntes Feld „UMSTAZ“.";
        QTest::newRow("text times number")
            << ""
            << table +
                   R"(<Band Type="MasterData" Height="5" Dataset="K"><Text Name="T">[NAME * 2]</Text></Band>)"
            << ""
            << "Fehler in „T“: Fehler im Ausdruck „NAME * 2“ an Stelle 6: „*“ geht nicht mit Text "
               "und Zahl.";
        QTest::newRow("aggregate inside an aggregate")
            << ""
            << R"(<Band Type="MasterData" Height="5"><Text Name="T">[SUM(UMSATZ * SUM(UMSATZ))]</Text></Band>)"
            << "„T“: Fehler im Ausdruck „SUM(UMSATZ * SUM(UMSATZ))“ an Stelle 1: Ein Aggregat kann "
               "kein Aggregat enthalten."
            << "";
        QTest::newRow("syntax inside an aggregate")
            << ""
            << R"(<Band Type="MasterData" Height="5"><Text Name="T">[SUM(UMSATZ *, GROUP)]</Text></Band>)"
            << "„T“: Fehler im Ausdruck „SUM(UMSATZ *, GROUP)“ an Stelle 13"
            << "";
        QTest::newRow("aggregate of text times number")
            << ""
            << table +
                   R"(<Band Type="MasterData" Height="5" Dataset="K"/><Band Type="ReportSummary" Height="5"><Text Name="S">[SUM(NAME * 2)]</Text></Band>)"
            << ""
            << "Fehler in „S“: Fehler im Ausdruck „NAME * 2“ an Stelle 6: „*“ geht nicht mit Text "
               "und Zahl.";
        QTest::newRow("aggregate of no field outside a data band")
            << ""
            << table +
                   R"(<Band Type="MasterData" Height="5" Dataset="K"/><Band Type="ReportSummary" Height="5"><Text Name="S">[SUM(1 + 1)]</Text></Band>)"
            << ""
            << "Fehler in „S“: „1 + 1“ liest kein Feld und steht in keinem Datenband oder seinen "
               "Gruppen.";
        QTest::newRow("number as condition")
            << ""
            << table +
                   R"(<Band Type="MasterData" Height="5" Dataset="K" Name="Daten" PrintWhen="UMSATZ"/>)"
            << ""
            << "Fehler in „Daten“: Fehler im Ausdruck „UMSATZ“ an Stelle 1: Eine Bedingung muss "
               "wahr oder falsch sein, nicht Zahl.";
    }
    void expressionErrorsInTemplates() {
        QFETCH(QString, reportContent);
        QFETCH(QString, pageContent);
        QFETCH(QString, message);
        QFETCH(QString, runtime);
        try {
            report_.loadFromFile(writeReport(dir_.path(), reportContent, pageContent));
            // A row with an expected load message fails here if the template loads.
            QVERIFY2(message.isEmpty(), "loaded");
        } catch (const TemplateError& e) {
            // A load error must be expected and match; the test then ends.
            QVERIFY2(!message.isEmpty() && e.message().contains(message), qPrintable(e.message()));
            return;
        }
        bindFirstPage(report_);
        // A template that loads must fail while preparing with exactly the expected error.
        QVERIFY(!report_.prepare());
        QCOMPARE(errors_, QStringList{runtime});
    }
};

// QTEST_MAIN makes an application object that can show the preview and progress windows.
QTEST_MAIN(TestReportEngine)
#include "test_reportengine.moc"
