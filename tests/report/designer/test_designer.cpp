// The report designer: the template writer against the reader, a grouped report built through
// the designer's commands and printed, undo and redo, the mouse and the keyboard on the page,
// and the new-report wizard over the demo database.

#include "harness/fbtestenv.h"
#include "harness/peers.h"

#include "base/messagedialog.h"

#include "platform/reportengine/memorydatabase.h"
#include "platform/reportengine/pagepainter.h"
#include "platform/reportengine/report.h"
#include "platform/reportengine/templatereader.h"
#include "report/designer/designerwindow.h"
#include "report/designer/jobdatabase.h"
#include "report/designer/listreport.h"
#include "report/designer/pagecanvas.h"
#include "report/designer/propertypanel.h"
#include "report/designer/templatewriter.h"
#include "report/tpprint.h"

#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ds;
using namespace ds::designer;
using namespace ds::report;

namespace {

// The memory database is keyed by this exact text. It is also what gets typed into the SQL editor,
// so the two must match. Sorting by KUNDE gives one group per customer.
const QString kSalesSql =
    QStringLiteral("select KUNDE, ARTIKEL, BETRAG from UMSATZ order by KUNDE");

// Sales of three customers: Anna 12.50 + 17.50, Bernd 100.00, Clara 1.25 + 2.00 + 3.00.
MemoryTable salesTable() {
    MemoryTable t;
    t.fields = {QStringLiteral("KUNDE"), QStringLiteral("ARTIKEL"), QStringLiteral("BETRAG")};
    // Amounts are built as Decimal from their text, so values like 12.50 stay exact. The customer
    // sums are 12.50 + 17.50 = 30.00, then 100.00, then 1.25 + 2.00 + 3.00 = 6.25.
    const auto row = [](const char* customer, const char* article, const char* amount) {
        return QVariantList{QString::fromUtf8(customer), QString::fromUtf8(article),
                            QVariant::fromValue(Decimal{QString::fromLatin1(amount)})};
    };
    t.rows = {row("Anna", "Äpfel", "12.50"),    row("Anna", "Birnen", "17.50"),
              row("Bernd", "Kaffee", "100.00"), row("Clara", "Tee", "1.25"),
              row("Clara", "Zucker", "2.00"),   row("Clara", "Milch", "3.00")};
    return t;
}

// Runs pdftotext with -layout, writing to standard output ("-"), and waits up to 60 s. A timeout
// or a nonzero exit gives an empty string, which callers treat as failure. The layout mode keeps a
// printed line's columns on one text line.
QString pdfText(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Searches all descendants by object name and gives null when there is no match. This is how the
// property panel's editors are found.
template <typename T> T* childNamed(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// The index of the first band of a type.
int bandOf(const DesignDocument& doc, BandType type) {
    const auto& bands = doc.page().bands;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].type == type)
            return int(i);
    }
    // -1 means the page has no band of that type. expressionErrorsFoundOnSave then adds one.
    return -1;
}

} // namespace

class TestDesigner : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by every test in this class. Queries and tables added by one test stay registered for
    // the tests after it.
    MemoryDatabase m_memory;

    // Every window gets the same memory database. The name argument is ignored, and the database
    // is available whatever it holds.
    DatabaseProvider memoryProvider() {
        return [this](QString&) -> Database* { return &m_memory; };
    }

    // Types text into the property panel's editor of that name and finishes editing.
    static void editProperty(DesignerWindow& w, const char* editor, const QString& text) {
        // setText alone does not apply anything. editingFinished is emitted by hand, as if the
        // user pressed Enter or left the field, so the panel writes the value into the document.
        auto* edit = childNamed<QLineEdit>(w.properties(), editor);
        QVERIFY2(edit, editor);
        edit->setText(text);
        emit edit->editingFinished();
    }

    // A text into the band through the "Text" command, its content typed into the panel,
    // placed with the arrow keys (grid steps of 2.5 mm) and sized.
    static void addText(DesignerWindow& w, int band, const QString& text, int right, int down,
                        int widthMm) {
        // The band is selected first, so the "Text" command puts the new object into it. The new
        // object then becomes the selection the later steps work on.
        w.document()->selectBand(band);
        w.action(QStringLiteral("insertText"))->trigger();
        editProperty(w, "textEdit", text);
        // Each arrow step is 2.5 mm, or 25 units of 0.1 mm. For example, right = 4 moves the text
        // 10 mm, and right = 24 moves it 60 mm.
        for (int i = 0; i < right; ++i)
            QTest::keyClick(w.canvas(), Qt::Key_Right);
        for (int i = 0; i < down; ++i)
            QTest::keyClick(w.canvas(), Qt::Key_Down);
        const ObjectRef ref = w.document()->selection().front();
        QRect r = w.document()->object(ref).rect;
        // Rectangles are in units of 0.1 mm, so a width of 120 mm is set as 1200.
        r.setWidth(widthMm * 10);
        w.document()->setGeometry(ref, r);
    }

    // The grouped sales report, built through the designer's commands.
    void buildGroupedReport(DesignerWindow& w) {
        DesignDocument& doc = *w.document();
        // The command adds a query and shows its editor, with the SQL box and the "Testen" button,
        // in the panel.
        w.action(QStringLiteral("insertQuery"))->trigger();
        auto* sql = childNamed<QPlainTextEdit>(w.properties(), "sqlEdit");
        QVERIFY(sql);
        sql->setPlainText(kSalesSql);
        // Running the query against the memory database lists its three columns and fills the
        // field list that the field steps below use.
        childNamed<QPushButton>(w.properties(), "testButton")->click();
        auto* columns = childNamed<QListWidget>(w.properties(), "testColumns");
        QCOMPARE(columns->count(), 3);
        QCOMPARE(columns->item(2)->text(), QStringLiteral("BETRAG"));
        QCOMPARE(w.fieldList()->count(), 3);
        QCOMPARE(doc.page().datasets.front().sql, kSalesSql);

        const int data = bandOf(doc, BandType::MasterData);
        // The first query is named "Abfrage1". The data band reads it once its data source is set.
        doc.changeBand(data, QStringLiteral("Datenquelle"),
                       [](Band& b) { b.dataset = QStringLiteral("Abfrage1"); });
        w.action(QStringLiteral("addGroupHeader"))->trigger();
        // The header added just before is still selected, so the panel edits its condition. A new
        // group then starts whenever KUNDE changes.
        editProperty(w, "conditionEdit", QStringLiteral("KUNDE"));
        w.action(QStringLiteral("addGroupFooter"))->trigger();
        w.action(QStringLiteral("addPageHeader"))->trigger();

        addText(w, bandOf(doc, BandType::ReportTitle), QStringLiteral("Umsätze je Kunde"), 0, 0,
                120);
        // Applies to the current selection, which is the title text just added.
        doc.changeObjects(QStringLiteral("Schrift"), [](DrawObject&, TextStyle& s) {
            s.fontSize = 16;
            s.bold = true;
        });
        // Sets the title to 120 mm by 9 mm.
        doc.setGeometry(doc.selection().front(), QRect(0, 0, 1200, 90));
        // 4 steps is 10 mm and 24 steps is 60 mm. These headings line up with the ARTIKEL field,
        // moved 10 mm, and the amount placed at 600 units.
        addText(w, bandOf(doc, BandType::PageHeader), QStringLiteral("Artikel"), 4, 0, 40);
        addText(w, bandOf(doc, BandType::PageHeader), QStringLiteral("Betrag"), 24, 0, 30);
        addText(w, bandOf(doc, BandType::GroupHeader), QStringLiteral("Kunde [KUNDE]"), 0, 0, 80);
        // Printed only where its condition holds (typed into the property panel).
        addText(w, bandOf(doc, BandType::GroupHeader), QStringLiteral("Stammkunde"), 40, 0, 40);
        // Applies to the just-selected "Stammkunde" text. Only one customer's group meets the
        // condition, so the PDF holds the word once.
        editProperty(w, "printWhenEdit", QStringLiteral("KUNDE = 'Bernd'"));
        // The fields through the field list (Eingabe puts them into the selected band).
        doc.selectBand(bandOf(doc, BandType::MasterData));
        // Activating row 1 (ARTIKEL) puts that field into the selected data band. The four Right
        // steps then move it 10 mm, under its heading.
        w.fieldList()->setCurrentRow(1);
        emit w.fieldList()->itemActivated(w.fieldList()->item(1));
        QTest::keyClick(w.canvas(), Qt::Key_Right);
        QTest::keyClick(w.canvas(), Qt::Key_Right);
        QTest::keyClick(w.canvas(), Qt::Key_Right);
        QTest::keyClick(w.canvas(), Qt::Key_Right);
        // Row 2 (BETRAG) goes in the same way, then is set to 60 mm from the left, 30 mm wide and
        // 5 mm high.
        emit w.fieldList()->itemActivated(w.fieldList()->item(2));
        const ObjectRef amount = doc.selection().front();
        doc.setGeometry(amount, QRect(600, 0, 300, 50));
        // Right alignment and a currency format, which print an amount as "12,50 €".
        doc.changeObjects(QStringLiteral("Format"), [](DrawObject&, TextStyle& s) {
            s.numberFormat = QStringLiteral("#,##0.00 €");
            s.hAlign = Qt::AlignRight;
        });
        // The footer sums BETRAG for each group. With #,##0.00, the first customer's 30.00 prints
        // as "Summe …: 30,00". FrameTop draws a rule above it.
        addText(w, bandOf(doc, BandType::GroupFooter),
                QStringLiteral("Summe [KUNDE]: [SUM(BETRAG)]"), 4, 0, 80);
        doc.changeObjects(QStringLiteral("Format"), [](DrawObject&, TextStyle& s) {
            s.numberFormat = QStringLiteral("#,##0.00");
            s.frame = FrameTop;
        });
        // One step down puts the page number 2.5 mm below the top of the page footer.
        addText(w, bandOf(doc, BandType::PageFooter),
                QStringLiteral("Seite [PAGE#] von [TOTALPAGES]"), 0, 1, 60);
        w.document()->selectBand(bandOf(doc, BandType::PageHeader));
        w.action(QStringLiteral("insertLine"))->trigger();
        // Shift+Down would grow a box's height. A line has none, so it stays a line, and it is
        // then set to 100 mm long at 6 mm.
        QTest::keyClick(w.canvas(), Qt::Key_Down, Qt::ShiftModifier); // no height: stays a line
        doc.setGeometry(doc.selection().front(), QRect(0, 60, 1000, 0));
    }

private slots:
    void initTestCase() {
        // Every file these tests save goes into this temporary folder.
        QVERIFY(m_dir.isValid());
        // Registers the sales table under the exact SQL text the grouped report types in.
        m_memory.addQuery(kSalesSql, salesTable());
    }

    void writerReadsBackEqual_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("kundenliste") << QStringLiteral(DS_SOURCE_DIR "/examples/kundenliste.frf");
        QTest::newRow("demo-kundenliste")
            << QStringLiteral(DS_SOURCE_DIR "/examples/demo-kundenliste.frf");
        QTest::newRow("rechnungen") << QStringLiteral(DS_SOURCE_DIR "/examples/rechnungen.frf");
        // Expressions, parameters, print-when, highlights and stretching boxes.
        QTest::newRow("rechnungen-netto")
            << QStringLiteral(DS_SOURCE_DIR "/examples/rechnungen-netto.frf");
        QTest::newRow("ausdruecke")
            << QStringLiteral(DS_SOURCE_DIR "/tests/platform/reportengine/ausdruecke.frf");
    }

    // Hand-written templates: what the designer saves reads back as the same template, and
    // saving that again gives the same bytes.
    void writerReadsBackEqual() {
        QFETCH(QString, file);
        // Reads the example from disk and writes it as XML. The XML is then read back with the
        // original's folder as base directory.
        const ReportTemplate original = readTemplateFile(file);
        const QByteArray xml = templateXml(original);
        const ReportTemplate again =
            readTemplate(xml, QStringLiteral("neu.frf"), QFileInfo(file).absolutePath());
        // On failure, the generated XML is printed as the message.
        QVERIFY2(sameTemplate(original, again), xml.constData());
        // A second write of the re-read template must give the same bytes.
        QCOMPARE(templateXml(again), xml);
        // A change is noticed by the comparison (it compares what it should).
        ReportTemplate changed = again;
        // Moving one object by a single unit must be noticed. This shows that sameTemplate
        // compares geometry.
        changed.pages[0].bands.back().objects.front().rect.translate(1, 0);
        QVERIFY(!sameTemplate(original, changed));
    }

    void writerKeepsEveryAttribute() {
        // Every attribute is set away from its default, so a writer that dropped or mangled any of
        // them would give an unequal template.
        ReportTemplate t;
        PageDesign page;
        page.name = QStringLiteral("Quer");
        // A custom size, wider than high, given in millimetres with a fraction.
        page.sizeMm = {250.5, 100.0}; // custom, landscape
        page.marginLeft = 55;
        page.datasets.push_back({ObjectKind::Table,
                                 QStringLiteral("T"),
                                 QStringLiteral("X.Db"),
                                 QStringLiteral("KUNDEN"),
                                 {}});
        Band band;
        band.type = BandType::MasterData;
        band.name = QStringLiteral("D");
        band.height = 75;
        band.dataset = QStringLiteral("T");
        TextStyle s;
        s.fontFamily = QStringLiteral("DejaVu Sans");
        s.fontSize = 10.5;
        s.italic = s.underline = s.wordWrap = true;
        s.color = QColor(0x12, 0x34, 0x56);
        s.background = Qt::yellow;
        s.hAlign = Qt::AlignHCenter;
        s.vAlign = Qt::AlignBottom;
        s.frame = FrameLeft | FrameBottom;
        s.frameWidth = 0.35;
        s.frameColor = Qt::red;
        s.numberFormat = QStringLiteral("#,##0.00 €");
        s.dateFormat = QStringLiteral("d. MMMM yyyy");
        DrawObject text;
        text.name = QStringLiteral("Tx");
        text.rect = QRect(5, 15, 333, 45);
        // Leading and trailing spaces, plus '<', '&' and quotes, so the writer must escape the
        // markup characters and keep the whitespace.
        text.text = QStringLiteral("  a < b & \"c\" [NAME]  ");
        text.stretch = true;
        // addStyle stores the style in the template and returns its index, which the object refers
        // to.
        text.style = t.addStyle(s);
        DrawObject rect;
        rect.kind = ObjectKind::Rectangle;
        rect.name = QStringLiteral("R");
        rect.rect = QRect(0, 0, 100, 70);
        rect.lineWidth = 0;
        rect.fill = QColor(0xE6, 0xE6, 0xE6);
        DrawObject photo;
        photo.kind = ObjectKind::Picture;
        photo.name = QStringLiteral("Foto");
        photo.rect = QRect(110, 0, 200, 70);
        photo.pictureField = QStringLiteral("T.FOTO");
        photo.keepAspect = false;
        band.objects = {text, rect, photo};
        page.bands.push_back(band);
        t.pages.push_back(page);
        t.title = QStringLiteral("Prüfung");
        const ReportTemplate back =
            readTemplate(templateXml(t), QStringLiteral("x.frf"), m_dir.path());
        QVERIFY2(sameTemplate(t, back), templateXml(t).constData());
        ReportTemplate otherField = back;
        // Changing only the picture field must also make the templates differ.
        otherField.pages[0].bands[0].objects[2].pictureField = QStringLiteral("T.BILD");
        QVERIFY(!sameTemplate(t, otherField));
    }

    void groupedReportSavedReloadedPrinted() {
        DesignerWindow w(memoryProvider());
        buildGroupedReport(w);
        const QString path = m_dir.filePath(QStringLiteral("umsatz.frf"));
        // Saving writes the file and clears the modified flag.
        QVERIFY(w.saveFile(path));
        QVERIFY(!w.document()->isModified());
        const ReportTemplate saved = readTemplateFile(path);
        QVERIFY(sameTemplate(saved, w.document()->reportTemplate()));
        // A saved page keeps the document's band order, so the designer's band index is also valid
        // in the read-back template.
        const Band& header =
            saved.pages[0].bands[size_t(bandOf(*w.document(), BandType::GroupHeader))];
        QCOMPARE(header.condition, QStringLiteral("KUNDE"));
        QCOMPARE(header.objects.back().printWhen, QStringLiteral("KUNDE = 'Bernd'"));

        DesignerWindow reopened(memoryProvider());
        QVERIFY(reopened.openFile(path));
        QVERIFY(sameTemplate(reopened.document()->reportTemplate(), saved));
        // The reopened window lists three fields again, so opening a file refills the field list
        // from its query.
        QCOMPARE(reopened.fieldList()->count(), 3);

        Report report;
        QString error;
        // Prepares the report from the reopened window, reading the memory database.
        QVERIFY2(reopened.prepareReport(report, error), qPrintable(error));
        const QString pdf = m_dir.filePath(QStringLiteral("umsatz.pdf"));
        QVERIFY(report.exportTo(pdf));
        const QString text = pdfText(pdf);
        QVERIFY2(!text.isEmpty(), "pdftotext failed");
        // Numbers print in German notation: a comma for the decimals and a dot for thousands. The
        // sums are 30,00, 100,00 and 6,25.
        for (const char* expected :
             {"Umsätze je Kunde", "Artikel", "Betrag", "Kunde Anna", "Äpfel", "12,50 €",
              "Summe Anna: 30,00", "Kunde Bernd", "Summe Bernd: 100,00", "Kunde Clara",
              "Summe Clara: 6,25", "Seite 1 von 1"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // The first group's footer prints before the second group's header, so each sum closes its
        // own group.
        QVERIFY(text.indexOf(QStringLiteral("Summe Anna")) <
                text.indexOf(QStringLiteral("Kunde Bernd")));
        // Printed in exactly one group, because of its print-when condition.
        QCOMPARE(text.count(QStringLiteral("Stammkunde")), 1);
        // Takes a screenshot only when the variable names a file to save it to.
        if (qEnvironmentVariableIsSet("DS_SCREENSHOT")) { // docs/report-designer.png
            reopened.resize(1400, 1000);
            reopened.show();
            reopened.document()->select({{bandOf(*reopened.document(), BandType::GroupFooter), 0}});
            QTest::qWait(300);
            QVERIFY(reopened.grab().save(qEnvironmentVariable("DS_SCREENSHOT")));
        }
    }

    // Every expression is bound on saving as printing binds it; an error is shown with its
    // place, the object is selected, and the file is written only after "Ja".
    void expressionErrorsFoundOnSave_data() {
        QTest::addColumn<int>("bandType");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<QString>("expected"); // part of the message; empty: no question
        QTest::newRow("COUNT() in the summary")
            << int(BandType::ReportSummary) << QStringLiteral("Anzahl [COUNT()]") << true
            << QStringLiteral(
                   "Der Bericht enthält einen Fehler, der beim Drucken auffällt:\n"
                   "Fehler in „Text1“: COUNT() ohne Feld zählt die Zeilen eines Datenbands und "
                   "steht darum nur in dessen Band oder seinen Gruppen; sonst COUNT(FELD).\n"
                   "Ort: Zusammenfassung „Summe1“, Text „Text1“ bei 10,0 mm von links, 2,5 mm "
                   "von oben.\n\nTrotzdem speichern?");
        QTest::newRow("field the query does not have")
            << int(BandType::MasterData) << QStringLiteral("[BETRAG] [GIBTSNICHT]") << true
            << QStringLiteral("Fehler in „Text1“: unbekanntes Feld „GIBTSNICHT“.");
        QTest::newRow("GROUP outside a group")
            << int(BandType::MasterData) << QStringLiteral("[SUM(BETRAG, GROUP)]") << true
            << QStringLiteral("GROUP gilt nur in GroupHeader- und GroupFooter-Bändern.");
        // Without a database names cannot be told from fields: nothing to say.
        QTest::newRow("no database")
            << int(BandType::MasterData) << QStringLiteral("[GIBTSNICHT]") << false << QString();
        QTest::newRow("fields of the query")
            << int(BandType::MasterData) << QStringLiteral("[KUNDE]: [SUM(BETRAG)]") << true
            << QString();
    }
    void expressionErrorsFoundOnSave() {
        QFETCH(int, bandType);
        QFETCH(QString, text);
        QFETCH(bool, withDatabase);
        QFETCH(QString, expected);
        // A default DatabaseProvider gives the window no database, so field names can't be
        // checked.
        DesignerWindow w(withDatabase ? memoryProvider() : DatabaseProvider());
        DesignDocument& doc = *w.document();
        // The query becomes "Abfrage1", the name the data band is then pointed at.
        const int query = doc.addDataset(ObjectKind::Query);
        doc.changeDataset(query, QStringLiteral("SQL"),
                          [](DatasetObject& ds) { ds.sql = kSalesSql; });
        doc.changeBand(bandOf(doc, BandType::MasterData), QStringLiteral("Datenquelle"),
                       [](Band& b) { b.dataset = QStringLiteral("Abfrage1"); });
        // Uses the page's existing band of that type. A new document has no summary band, so
        // bandOf returns -1 and one is added.
        const int band = bandOf(doc, BandType(bandType)) >= 0 ? bandOf(doc, BandType(bandType))
                                                              : doc.addBand(BandType(bandType));
        DrawObject obj;
        obj.kind = ObjectKind::Text;
        obj.text = text;
        // The object is placed at 100 and 25 units, that is, 10,0 mm from the left and 2,5 mm from
        // the top, the place quoted in the COUNT() message.
        obj.rect = QRect(100, 25, 400, 50);
        doc.addObject(band, obj);
        // Selecting the page first means that the selection check below proves saving selected the
        // object with the error.
        doc.selectPage();
        const QString path = m_dir.filePath(QStringLiteral("ausdruck.frf"));
        // Removes any file a previous row left behind, so the existence check depends only on this
        // save.
        QFile::remove(path);
        // The question is answered "No", so the first save must write nothing.
        setNextDialogAnswer(mrNo);
        const bool saved = w.saveFile(path);
        const QList<DialogRequest> dialogs = takeShownDialogs();
        if (expected.isEmpty()) {
            QVERIFY(saved);
            QVERIFY(dialogs.isEmpty());
            return;
        }
        QVERIFY(!saved);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(dialogs.size(), 1);
        // The question offers "No" as its default button.
        QCOMPARE(dialogs[0].defaultButton, int(mrNo));
        QVERIFY2(dialogs[0].message.contains(expected), qPrintable(dialogs[0].message));
        QVERIFY(dialogs[0].message.endsWith(QStringLiteral("Trotzdem speichern?")));
        // The object with the error is the only one in its band, so the save selected index 0.
        QCOMPARE(doc.selection(), std::vector<ObjectRef>({{band, 0}}));
        // Answered "Yes", the same question comes up once more and the file is written.
        setNextDialogAnswer(mrYes);
        QVERIFY(w.saveFile(path));
        QCOMPARE(takeShownDialogs().size(), 1);
        QVERIFY(QFile::exists(path));
    }

    // The invoice report as a user makes it, each gesture counted: a query, a group per
    // invoice with its positions (quantity × price), the invoice's total and the grand total.
    void invoiceReportInThirtyActions() {
        // The invoice positions, ordered so that each invoice number forms a contiguous group.
        const QString sql = QStringLiteral(
            "select RECHNUNGNR, KUNDE, ARTIKEL, MENGE, PREIS from POSTEN order by RECHNUNGNR");
        MemoryTable positions;
        positions.fields = {QStringLiteral("RECHNUNGNR"), QStringLiteral("KUNDE"),
                            QStringLiteral("ARTIKEL"), QStringLiteral("MENGE"),
                            QStringLiteral("PREIS")};
        const auto row = [](int invoice, const char* customer, const char* article, int quantity,
                            const char* price) {
            return QVariantList{invoice, QString::fromUtf8(customer), QString::fromUtf8(article),
                                quantity, QVariant::fromValue(Decimal{QString::fromLatin1(price)})};
        };
        // Totals: invoice 4711 is 3 × 1.50 + 2 × 2.25 = 9.00, invoice 4712 is 7.99 + 4 × 2.50 =
        // 17.99, and the grand total is 26.99.
        positions.rows = {row(4711, "Anna Abel", "Äpfel", 3, "1.50"),
                          row(4711, "Anna Abel", "Birnen", 2, "2.25"),
                          row(4712, "Bernd Bauer", "Kaffee", 1, "7.99"),
                          row(4712, "Bernd Bauer", "Tee", 4, "2.50")};
        m_memory.addQuery(sql, positions);

        DesignerWindow w(memoryProvider());
        DesignDocument& doc = *w.document();
        PageCanvas* canvas = w.canvas();
        w.resize(1400, 1000);
        int actions = 0;
        // Turns band-relative millimetres into canvas pixels. Both coordinates become tenths of a
        // millimetre (×10), x is shifted by the page margin and y by the band's top, then the
        // result is scaled by pixelsPerUnit and moved by the page origin.
        const auto at = [&](int band, double xMm, double yMm) {
            const double perUnit = canvas->pixelsPerUnit();
            return canvas->pageOrigin() +
                   QPoint(int(std::lround((doc.page().marginLeft + xMm * 10) * perUnit)),
                          int(std::lround((canvas->bandTop(band) + yMm * 10) * perUnit)));
        };
        // A press, one move and a release count as a single gesture.
        const auto drag = [&](QPoint from, QPoint to) { // one gesture
            ++actions;
            QTest::mousePress(canvas, Qt::LeftButton, {}, from);
            QTest::mouseMove(canvas, to);
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        };
        // Both corners are placed 0.5 mm past the intended box corners.
        const auto drawText = [&](int band, double x, double y, double width, double height) {
            drag(at(band, x + 0.5, y + 0.5), at(band, x + width + 0.5, y + height + 0.5));
        };
        const auto type = [&](const char* editor, const QString& text) {
            ++actions;
            editProperty(w, editor, text);
        };
        const auto click = [&](const char* name) {
            ++actions;
            w.action(QString::fromLatin1(name))->trigger();
        };
        // The selection is cleared first, so only the named fields are dropped. Each selection
        // counts as one click.
        const auto chooseFields = [&](const QStringList& names) { // a click per field
            w.fieldList()->clearSelection();
            for (const QString& name : names) {
                ++actions;
                w.fieldList()->findItems(name, Qt::MatchExactly).front()->setSelected(true);
            }
        };
        // The dragged rows are sorted into list order before the MIME data is built. The canvas
        // gets DragEnter and then Drop directly, and the unique_ptr keeps the data alive for both
        // events.
        const auto dropFields = [&](int band, double x, double y) {
            ++actions;
            QModelIndexList chosen;
            for (QListWidgetItem* item : w.fieldList()->selectedItems())
                chosen << w.fieldList()->model()->index(w.fieldList()->row(item), 0);
            std::sort(chosen.begin(), chosen.end());
            std::unique_ptr<QMimeData> mime(w.fieldList()->model()->mimeData(chosen));
            const QPoint point = at(band, x, y);
            QDragEnterEvent enter(point, Qt::CopyAction, mime.get(), Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &enter);
            QDropEvent drop(point, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &drop);
        };

        click("insertQuery");
        // The SQL is typed outside the counting helpers, so it is counted by hand, and so is the
        // button click below.
        ++actions; // the SQL typed
        childNamed<QPlainTextEdit>(w.properties(), "sqlEdit")->setPlainText(sql);
        ++actions;
        QTest::mouseClick(childNamed<QPushButton>(w.properties(), "testButton"), Qt::LeftButton);
        // Five fields, one for each column of the select.
        QCOMPARE(w.fieldList()->count(), 5);
        // The only dataset: the data band reads it without being told.
        QCOMPARE(doc.band(bandOf(doc, BandType::MasterData)).dataset, QStringLiteral("Abfrage1"));
        click("addGroupHeader");
        type("conditionEdit", QStringLiteral("RECHNUNGNR"));
        click("addGroupFooter");
        click("addReportSummary");
        const int header = bandOf(doc, BandType::GroupHeader);
        const int data = bandOf(doc, BandType::MasterData);
        // The group header's lower edge dragged down 10 mm: room for the invoice's line.
        drag(at(header, 100, doc.band(header).height / 10.0),
             at(header, 100, doc.band(header).height / 10.0 + 10));

        chooseFields({QStringLiteral("ARTIKEL"), QStringLiteral("MENGE"), QStringLiteral("PREIS")});
        // Dropping into the data band also puts the fields' headings into the group header, as the
        // next checks count.
        dropFields(data, 0, 0); // side by side, each with its heading in the group header
        QCOMPARE(doc.band(data).objects.size(), size_t(3));
        QCOMPARE(doc.band(header).objects.size(), size_t(3));
        QCOMPARE(doc.band(header).objects[1].text, QStringLiteral("MENGE"));
        drawText(data, 100, 0, 30, 5); // the position's amount
        // The drawn box is still selected, so typing applies to it and gives each position its
        // amount, for example 3 × 1,50 = 4,50.
        type("textEdit", QStringLiteral("[MENGE * PREIS]"));
        chooseFields({QStringLiteral("RECHNUNGNR"), QStringLiteral("KUNDE")});
        // The invoice number and the customer go into the group header, beside the headings
        // already there.
        dropFields(header, 0, 0);
        drawText(bandOf(doc, BandType::GroupFooter), 70, 0, 60, 5);
        type("textEdit", QStringLiteral("Summe [SUM(MENGE * PREIS)]"));
        // A number format with no currency sign, so the first invoice's total prints as "Summe
        // 9,00".
        type("numberFormatEdit", QStringLiteral("#,##0.00"));
        drawText(bandOf(doc, BandType::ReportSummary), 70, 0, 60, 5);
        type("textEdit", QStringLiteral("Gesamt [SUM(MENGE * PREIS)]"));
        type("numberFormatEdit", QStringLiteral("#,##0.00"));
        drawText(bandOf(doc, BandType::ReportTitle), 0, 0, 40, 5);
        type("textEdit", QStringLiteral("Rechnungen"));
        ++actions; // the font size typed
        auto* size = childNamed<QDoubleSpinBox>(w.properties(), "fontSizeEdit");
        // Like setText, setValue applies nothing on its own, so editingFinished is emitted as the
        // panel expects.
        size->setValue(18);
        emit size->editingFinished();
        const DrawObject& title = doc.object(doc.selection().front());
        // The box grew with its font: the title is whole.
        QVERIFY(title.rect.height() >= measureTextHeight(doc.styleOf(doc.selection().front()),
                                                         QStringLiteral("Rechnungen"),
                                                         title.rect.width()));
        // After all the moves and the font change, no object extends past its band.
        QVERIFY(doc.objectsOutsideBands().empty());
        const QString path = m_dir.filePath(QStringLiteral("rechnung.frf"));
        ++actions; // Strg+S
        QVERIFY(w.saveFile(path));
        QCOMPARE(takeShownDialogs().size(), 0); // no expression error on the way
        // The counted gestures, including the SQL, the button and the save, must not exceed 30.
        QVERIFY2(actions <= 30, qPrintable(QString::number(actions)));

        DesignerWindow reopened(memoryProvider());
        QVERIFY(reopened.openFile(path));
        Report report;
        QString error;
        QVERIFY2(reopened.prepareReport(report, error), qPrintable(error));
        const QString pdf = m_dir.filePath(QStringLiteral("rechnung.pdf"));
        QVERIFY(report.exportTo(pdf));
        const QString text = pdfText(pdf);
        // Returns the first printed line containing the part, with its runs of spaces collapsed.
        // For example, "Äpfel   3   1,50   4,50" becomes "Äpfel 3 1,50 4,50". No match gives an
        // empty string.
        const auto lineOf = [&](const QString& part) {
            for (const QString& line : text.split(u'\n')) {
                if (line.contains(part))
                    return line.simplified();
            }
            return QString();
        };
        QCOMPARE(lineOf(QStringLiteral("Rechnungen")), QStringLiteral("Rechnungen"));
        QCOMPARE(lineOf(QStringLiteral("4711")), QStringLiteral("4711 Anna Abel"));
        QCOMPARE(lineOf(QStringLiteral("Äpfel")), QStringLiteral("Äpfel 3 1,50 4,50"));
        QCOMPARE(lineOf(QStringLiteral("Tee")), QStringLiteral("Tee 4 2,50 10,00"));
        QCOMPARE(lineOf(QStringLiteral("ARTIKEL")), QStringLiteral("ARTIKEL MENGE PREIS"));
        // The headings print in the group header, so there is one copy per invoice, and the data
        // band holds none.
        QCOMPARE(text.count(QStringLiteral("ARTIKEL")), 2); // each invoice has its headings
        // "Summe 9" finds the line of the first invoice's total, 9,00.
        QCOMPARE(lineOf(QStringLiteral("Summe 9")), QStringLiteral("Summe 9,00"));
        QCOMPARE(lineOf(QStringLiteral("Summe 17")), QStringLiteral("Summe 17,99"));
        QCOMPARE(lineOf(QStringLiteral("Gesamt")), QStringLiteral("Gesamt 26,99"));
        // The first invoice's total prints before the second invoice's header.
        QVERIFY(text.indexOf(QStringLiteral("Summe 9,00")) < text.indexOf(QStringLiteral("4712")));
        if (qEnvironmentVariableIsSet("DS_SCREENSHOT")) { // docs/report-designer-rechnung.png
            reopened.resize(1400, 1000);
            reopened.show();
            reopened.document()->select({{bandOf(*reopened.document(), BandType::MasterData), 0},
                                         {bandOf(*reopened.document(), BandType::MasterData), 1}});
            QTest::qWait(300);
            QVERIFY(reopened.grab().save(qEnvironmentVariable("DS_SCREENSHOT")));
        }
    }

    // Fewer steps with the mouse and keys: right-click selects and opens the menu, Tab walks the
    // band, several objects show what they share, headings follow their columns, objects
    // that leave their band are found, and "Testen" shows types and first rows.
    void selectionMenuAndPanel() {
        DesignerWindow w(memoryProvider());
        DesignDocument& doc = *w.document();
        PageCanvas* canvas = w.canvas();
        // The query is added directly to the document, not through the command, and "Testen" then
        // runs it.
        const int query = doc.addDataset(ObjectKind::Query);
        doc.changeDataset(query, QStringLiteral("SQL"),
                          [](DatasetObject& ds) { ds.sql = kSalesSql; });
        childNamed<QPushButton>(w.properties(), "testButton")->click();
        auto* rows = childNamed<QTableWidget>(w.properties(), "testRows");
        QVERIFY(rows);
        QCOMPARE(rows->columnCount(), 3);
        // The sales table has six rows, and the preview shows five of them.
        QCOMPARE(rows->rowCount(), 5);
        // Each column heading gives the name, and under it the type, in German.
        QCOMPARE(rows->horizontalHeaderItem(2)->text(), QStringLiteral("BETRAG\nZahl"));
        QCOMPARE(rows->horizontalHeaderItem(0)->text(), QStringLiteral("KUNDE\nText"));
        QCOMPARE(rows->item(0, 1)->text(), QStringLiteral("Äpfel"));
        QCOMPARE(rows->item(0, 2)->text(), QStringLiteral("12,50"));

        const int data = bandOf(doc, BandType::MasterData);
        // A page header goes before the data band, which moves the data band one index down, as
        // the next check confirms.
        const int header = doc.addBand(BandType::PageHeader);
        const int dataNow = bandOf(doc, BandType::MasterData);
        QVERIFY(dataNow == data + 1);
        // The two fields go into the data band, and their headings into the page header, which
        // then holds two objects.
        doc.addFields(dataNow, QPoint(0, 0), {QStringLiteral("KUNDE"), QStringLiteral("BETRAG")});
        QCOMPARE(doc.band(header).objects.size(), size_t(2));
        // Right-click on the second field: it alone is selected, the menu offers the actions.
        doc.selectPage();
        const QPoint second = canvas->objectRect({dataNow, 1}).center();
        // A right-click inside the second field's rectangle, given in canvas coordinates and in
        // global coordinates.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, second, canvas->mapToGlobal(second));
        QCoreApplication::sendEvent(canvas, &menuEvent);
        QCOMPARE(doc.selection(), std::vector<ObjectRef>({{dataNow, 1}}));
        // The menu is found by its object name among the window's children.
        QMenu* menu = w.findChild<QMenu*>(QStringLiteral("contextMenu"));
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("&Löschen")) &&
                     texts.contains(QStringLiteral("Spalten an&gleichen")),
                 qPrintable(texts.join(u',')));
        menu->close();
        // Tab and Umschalt+Tab walk the band's objects.
        QTest::keyClick(canvas, Qt::Key_Tab);
        QCOMPARE(doc.selection(), std::vector<ObjectRef>({{dataNow, 0}}));
        QTest::keyClick(canvas, Qt::Key_Backtab);
        QCOMPARE(doc.selection(), std::vector<ObjectRef>({{dataNow, 1}}));
        // A wider amount: "Spalten angleichen" gives its heading the same edges.
        doc.setGeometry({dataNow, 1}, QRect(400, 0, 450, 50));
        doc.select({{dataNow, 1}});
        // The selected, wider amount passes its left edge and width to its heading in the page
        // header.
        w.action(QStringLiteral("matchColumns"))->trigger();
        QCOMPARE(doc.object({header, 1}).rect.left(), 400);
        QCOMPARE(doc.object({header, 1}).rect.width(), 450);
        // Both fields: the shared top and height shown, the differing left, width and text empty.
        doc.select({{dataNow, 0}, {dataNow, 1}});
        // Values are shown in millimetres with a German comma: a top of 0 units shows as "0,0",
        // and a height of 50 units as "5,0".
        QCOMPARE(childNamed<QLineEdit>(w.properties(), "sharedTop")->text(), QStringLiteral("0,0"));
        QCOMPARE(childNamed<QLineEdit>(w.properties(), "sharedHeight")->text(),
                 QStringLiteral("5,0"));
        QVERIFY(childNamed<QLineEdit>(w.properties(), "sharedLeft")->text().isEmpty());
        QVERIFY(childNamed<QLineEdit>(w.properties(), "textEdit")->text().isEmpty());
        // "0,5" mm is 5 units, and both selected objects are moved to that top.
        editProperty(w, "sharedTop", QStringLiteral("0,5"));
        QCOMPARE(doc.object({dataNow, 0}).rect.top(), 5);
        QCOMPARE(doc.object({dataNow, 1}).rect.top(), 5);
        // Editing one shared value leaves the differing values alone, so the empty text box does
        // not wipe the texts.
        QCOMPARE(doc.object({dataNow, 0}).text, QStringLiteral("[KUNDE]")); // texts kept
        // Too tall for the band (6 mm): found and marked.
        QVERIFY(doc.objectsOutsideBands().empty());
        // 200 units is 20 mm, taller than the 6 mm band, so the object is reported as lying
        // outside it.
        doc.setGeometry({dataNow, 0}, QRect(0, 0, 300, 200));
        QCOMPARE(doc.objectsOutsideBands(), std::vector<ObjectRef>({{dataNow, 0}}));
        // A larger font grows the box, one undo step.
        doc.select({{dataNow, 1}});
        const int before = doc.undoStack()->count();
        // 24 pt no longer fits into 50 units, so the box grows in the same command. A single undo
        // restores both the size and the font.
        doc.changeObjects(QStringLiteral("Schriftgröße"),
                          [](DrawObject&, TextStyle& s) { s.fontSize = 24; });
        QVERIFY(doc.object({dataNow, 1}).rect.height() > 90);
        QCOMPARE(doc.undoStack()->count(), before + 1);
        doc.undoStack()->undo();
        QCOMPARE(doc.object({dataNow, 1}).rect.height(), 50);
    }

    void groupWithoutConditionNamedOnSave() {
        DesignerWindow w(memoryProvider());
        w.action(QStringLiteral("insertQuery"))->trigger();
        w.action(QStringLiteral("addGroupHeader"))->trigger();
        const int header = bandOf(*w.document(), BandType::GroupHeader);
        w.document()->selectPage();
        const QString path = m_dir.filePath(QStringLiteral("ohne-bedingung.frf"));
        // The message only informs, so it is answered with OK.
        setNextDialogAnswer(mrOk);
        QVERIFY(!w.saveFile(path));
        const QList<DialogRequest> dialogs = takeShownDialogs();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs[0].message,
                 QStringLiteral("Der Gruppenkopf „Gruppe1“ braucht eine Bedingung: ein Feld "
                                "oder einen Ausdruck, bei dessen Wechsel eine neue Gruppe "
                                "beginnt."));
        // The save selects the header without a condition, so it can be fixed straight away.
        QCOMPARE(w.document()->selectedBand(), header);
        QVERIFY(!QFile::exists(path));
    }

    // "Report gestalten" for a job whose report file does not exist yet: saving proposes it.
    void savingProposesTheJobsReportFile() {
        // The subfolder doesn't exist, and the file isn't created until the user saves.
        const QString file = m_dir.filePath(QStringLiteral("berichte/neu.frf"));
        QPointer<DesignerWindow> w = openReportDesigner(file, memoryProvider());
        QVERIFY(w->isMaximized() || w->windowState() & Qt::WindowMaximized);
        // The job's file is proposed only while the document has no name of its own, as the next
        // two lines show.
        QCOMPARE(w->savePathProposed(), file);
        QVERIFY(w->document()->fileName().isEmpty()); // nothing written without asking
        w->document()->setFileName(m_dir.filePath(QStringLiteral("anders.frf")));
        QCOMPARE(w->savePathProposed(), m_dir.filePath(QStringLiteral("anders.frf")));
        // With the undo stack clean, close() doesn't ask about unsaved changes and succeeds.
        w->document()->undoStack()->setClean();
        QVERIFY(w->close());
        // The window deletes itself after closing, which the guarded pointer notices once events
        // have been processed.
        QTRY_VERIFY(w.isNull());
    }

    // Every command undone gives the template before it, every redo the one after it.
    void undoRedoRoundTrips() {
        DesignerWindow w(memoryProvider());
        DesignDocument& doc = *w.document();
        // Holds the XML before the first command and after each command. The comma expressions
        // below record the state right after each command ran.
        std::vector<QByteArray> states{templateXml(doc.reportTemplate())};
        const auto step = [&] { states.push_back(templateXml(doc.reportTemplate())); };
        const int title = bandOf(doc, BandType::ReportTitle);
        doc.addBand(BandType::ReportSummary), step();
        doc.selectBand(title);
        w.action(QStringLiteral("insertText"))->trigger(), step();
        QTest::keyClick(w.canvas(), Qt::Key_Right), step();
        QTest::keyClick(w.canvas(), Qt::Key_Down, Qt::ShiftModifier), step();
        // Copying changes nothing, so it records no state.
        w.action(QStringLiteral("copy"))->trigger();
        w.action(QStringLiteral("paste"))->trigger(), step();
        QCOMPARE(doc.selection().size(), size_t(1));
        doc.select({{title, 0}, {title, 1}});
        QVERIFY(w.action(QStringLiteral("alignTop"))->isEnabled());
        // Moves both selected texts down 25 units (2.5 mm) in one command.
        doc.moveSelection(0, 25), step();
        doc.select({{title, 1}, {title, 0}});
        w.action(QStringLiteral("alignTop"))->trigger(), step();
        QCOMPARE(doc.object({title, 0}).rect.top(), doc.object({title, 1}).rect.top());
        doc.setGeometry({title, 1}, QRect(100, 0, 450, 80)), step();
        doc.select({{title, 1}, {title, 0}});
        // The first selected object is the reference: object 0 takes on object 1's 450 × 80.
        w.action(QStringLiteral("sameSize"))->trigger(), step();
        QCOMPARE(doc.object({title, 0}).rect.size(), QSize(450, 80));
        doc.changeObjects(QStringLiteral("Fett"), [](DrawObject&, TextStyle& s) { s.bold = true; }),
            step();
        // The title band moves one place down. The band now at the title's index is the one given
        // height 333, and the title's text is now found at title + 1.
        doc.moveBand(title, title + 1), step();
        doc.setBandHeight(title, 333), step();
        doc.select({{title + 1, 0}});
        w.action(QStringLiteral("delete"))->trigger(), step();
        doc.selectBand(title);
        // Deleting a band is the last command, after which the stack should hold one step for each
        // recorded change.
        w.action(QStringLiteral("delete"))->trigger(), step();

        // Consecutive arrow steps are one command; so the stack holds one per step above.
        QCOMPARE(doc.undoStack()->count(), int(states.size()) - 1);
        // Undo runs from the last command back to the first, and each template must equal the
        // state recorded before that command.
        for (int i = int(states.size()) - 2; i >= 0; --i) {
            w.action(QStringLiteral("undo"))->trigger();
            QCOMPARE(templateXml(doc.reportTemplate()), states[size_t(i)]);
        }
        for (size_t i = 1; i < states.size(); ++i) {
            w.action(QStringLiteral("redo"))->trigger();
            QCOMPARE(templateXml(doc.reportTemplate()), states[i]);
        }
    }

    void arrowKeysMergeIntoOneCommand() {
        DesignerWindow w(memoryProvider());
        DesignDocument& doc = *w.document();
        doc.selectBand(0);
        w.action(QStringLiteral("insertText"))->trigger();
        const int before = doc.undoStack()->count();
        // Four grid steps of 25 units and one Ctrl step of 1 unit give 101 units, all merged into
        // one undo command.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(w.canvas(), Qt::Key_Right);
        QTest::keyClick(w.canvas(), Qt::Key_Right, Qt::ControlModifier); // 0.1 mm
        QCOMPARE(doc.object({0, 0}).rect.left(), 4 * 25 + 1);
        QCOMPARE(doc.undoStack()->count(), before + 1);
        // Never out of the band: the reader refuses negative positions.
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(w.canvas(), Qt::Key_Up);
        // Ten steps up from the text's top stop at 0.
        QCOMPARE(doc.object({0, 0}).rect.top(), 0);
    }

    void mouseMovesAndResizes() {
        DesignerWindow w(memoryProvider());
        DesignDocument& doc = *w.document();
        PageCanvas* canvas = w.canvas();
        doc.selectBand(0);
        w.action(QStringLiteral("insertText"))->trigger();
        const double perUnit = canvas->pixelsPerUnit();
        const QRect start = canvas->objectRect({0, 0});
        // Drag 10 mm right and 2.5 mm down: snapped to the 2.5 mm grid.
        const QPoint from = start.center();
        // 101 units right and 26 down (10.1 mm and 2.6 mm) snap to the grid points 100 and 25.
        const QPoint to =
            from + QPoint(int(std::lround(101 * perUnit)), int(std::lround(26 * perUnit)));
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        QCOMPARE(doc.object({0, 0}).rect.topLeft(), QPoint(100, 25));
        // The handle at the bottom right corner resizes.
        const QRect moved = canvas->objectRect({0, 0});
        const QPoint corner = moved.bottomRight();
        // Dragging the corner 200 units to the right makes the text 500 wide, so it was 300 wide
        // before. The height is unchanged.
        const QPoint wider = corner + QPoint(int(std::lround(200 * perUnit)), 0);
        QTest::mousePress(canvas, Qt::LeftButton, {}, corner);
        QTest::mouseMove(canvas, wider);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, wider);
        QCOMPARE(doc.object({0, 0}).rect.size(), QSize(500, 50));
        // Dragging a band's lower edge changes its height.
        const int edge = canvas->pageOrigin().y() +
                         int(std::lround((canvas->bandTop(0) + doc.band(0).height) * perUnit));
        const QPoint onEdge(canvas->pageOrigin().x() + 300, edge);
        const QPoint lower = onEdge + QPoint(0, int(std::lround(100 * perUnit)));
        QTest::mousePress(canvas, Qt::LeftButton, {}, onEdge);
        QTest::mouseMove(canvas, lower);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, lower);
        // Band 0 was 150 units high and the edge moved 100 units down, giving 250.
        QCOMPARE(doc.band(0).height, 150 + 100);
        // Grid off: no snapping.
        w.action(QStringLiteral("snapToGrid"))->trigger();
        QVERIFY(!canvas->snap());
    }

    void bandsKeepTheirOrder() {
        // A document without a window: band order and group pairing come from the document itself.
        DesignDocument doc;
        doc.addBand(BandType::GroupHeader);
        doc.addBand(BandType::GroupHeader);
        doc.addBand(BandType::GroupFooter);
        doc.addBand(BandType::GroupFooter);
        doc.addBand(BandType::PageHeader);
        doc.addBand(BandType::ReportSummary);
        QStringList order;
        // A footer is listed as "name>group", where the group is the header it closes.
        for (const Band& b : doc.page().bands)
            order << b.name + (b.group.isEmpty() ? QString() : QStringLiteral(">") + b.group);
        // Inner footer first, each closing its own header.
        QCOMPARE(order.join(QLatin1Char(' ')),
                 QStringLiteral("Titel Kopf1 Gruppe1 Gruppe2 Daten GruppenFuss1>Gruppe2 "
                                "GruppenFuss2>Gruppe1 Summe1 Fuss"));
        // Removing a group header takes its footer along (it could not be read back alone).
        doc.removeBand(2);
        for (const Band& b : doc.page().bands)
            QVERIFY(b.group != QStringLiteral("Gruppe1"));
        // A group header without condition is refused with the reader's German message.
        try {
            // Neither group header has a condition, so saving throws before anything is written.
            doc.save(m_dir.filePath(QStringLiteral("ohne.frf")));
            QFAIL("saved without a condition");
        } catch (const TemplateError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("braucht eine Condition")),
                     qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("ohne.frf"))));
    }

    void listReportSizesColumnsByType() {
        std::vector<ColumnInfo> columns{{QStringLiteral("NR"), ColumnType::Integer, 4, 0},
                                        {QStringLiteral("NAME"), ColumnType::Text, 30, 0},
                                        {QStringLiteral("SEIT"), ColumnType::Date, 10, 0},
                                        {QStringLiteral("PREIS"), ColumnType::Number, 8, 2}};
        // The columns are taken by copy, so this check changes none of the entries used below.
        for (ColumnInfo c : columns) // keys and numbers are no totals, amounts are
            QCOMPARE(totalByDefault(c), c.name == QStringLiteral("PREIS"));
        DatasetObject ds{ObjectKind::Table,
                         QStringLiteral("Tabelle1"),
                         QStringLiteral("pPrint.IBDatabase"),
                         QStringLiteral("ARTIKEL"),
                         {}};
        // Marks the price column to be totalled in the report made next.
        columns[3].total = true;
        const ReportTemplate t = makeListReport(QStringLiteral("Artikel"), ds, columns);
        const PageDesign& page = t.pages[0];
        // In the wizard's page, bands[2] holds the data fields, bands[3] the totals and bands[4]
        // the page footer text.
        const Band& data = page.bands[2];
        QCOMPARE(data.objects.size(), size_t(4));
        // Widths follow the declared column sizes: NR (4) is narrower than SEIT (10), which is
        // narrower than NAME (30).
        QVERIFY(data.objects[0].rect.width() < data.objects[2].rect.width());
        QVERIFY(data.objects[2].rect.width() < data.objects[1].rect.width());
        for (size_t i = 1; i < 4; ++i) // side by side, no overlap
            QVERIFY(data.objects[i].rect.left() >= data.objects[i - 1].rect.right());
        // The price column is right-aligned with two decimals.
        QCOMPARE(t.styles[size_t(data.objects[3].style)].hAlign, Qt::AlignRight);
        QCOMPARE(t.styles[size_t(data.objects[3].style)].numberFormat, QStringLiteral("#,##0.00"));
        QStringList sums;
        for (const DrawObject& obj : page.bands[3].objects)
            sums << obj.text;
        QVERIFY(sums.contains(QStringLiteral("[SUM(PREIS)]")));
        QVERIFY(!sums.contains(QStringLiteral("[SUM(NAME)]")));
        QVERIFY(!sums.contains(QStringLiteral("[SUM(NR)]")));
        QCOMPARE(page.bands[4].objects[0].text, QStringLiteral("Seite [PAGE#] von [TOTALPAGES]"));
        // Many wide columns still fit the page.
        std::vector<ColumnInfo> wide(12, {QStringLiteral("SPALTE"), ColumnType::Text, 40, 0});
        const ReportTemplate w = makeListReport(QStringLiteral("Breit"), ds, wide);
        // Twelve columns of size 40 still end at or before 1750 units, that is, 175 mm.
        QVERIFY(w.pages[0].bands[2].objects.back().rect.right() <= 1750);
        // The reader accepts what the wizard made.
        readTemplate(templateXml(w), QStringLiteral("w.frf"), m_dir.path());
    }

    // The wizard's report printed: headings in full inside their columns, totals only of the
    // columns chosen (by default not of keys), pictures of a BLOB column as pictures.
    void wizardReportPrintsHeadingsTotalsAndPictures_data() {
        QTest::addColumn<QStringList>("totals"); // empty: as the wizard proposes
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("notPrinted");
        // By default only UMSATZ is totalled: 1000.50 + 250.25 + 100.00 = 1.350,75. The key's sum,
        // 1001 + 1002 + 1003 = 3006, is printed in neither form.
        QTest::newRow("proposed") << QStringList() << QStringList{QStringLiteral("1.350,75")}
                                  << QStringList{QStringLiteral("3006"), QStringLiteral("3.006")};
        // Choosing only KUNDENNR prints its sum, 3006, and leaves UMSATZ without a total.
        QTest::newRow("chosen") << QStringList{QStringLiteral("KUNDENNR")}
                                << QStringList{QStringLiteral("3006")}
                                << QStringList{QStringLiteral("1.350,75")};
    }
    void wizardReportPrintsHeadingsTotalsAndPictures() {
        QFETCH(QStringList, totals);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, notPrinted);
        const auto png = [](Qt::GlobalColor colour) {
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        };
        // More columns than the page holds: they are narrowed, but never below their heading.
        MemoryTable customers;
        customers.fields = {QStringLiteral("KUNDENNR"), QStringLiteral("NAME"),
                            QStringLiteral("FOTO"),     QStringLiteral("UMSATZ"),
                            QStringLiteral("STRASSE"),  QStringLiteral("BEMERKUNG")};
        // Long street and note texts force the columns to be narrowed to fit the page.
        const QString street = QStringLiteral("Lange Straße 1234, Hinterhaus, 3. Stock links");
        const QString note = QStringLiteral("Zahlt pünktlich, bevorzugt Lieferung am Vormittag");
        // The second customer has no photo, so two pictures are expected in the PDF.
        customers.rows = {{1001, QStringLiteral("Anna"), png(Qt::red),
                           QVariant::fromValue(Decimal{"1000.50"}), street, note},
                          {1002, QStringLiteral("Bernd"), QVariant(),
                           QVariant::fromValue(Decimal{"250.25"}), street, note},
                          {1003, QStringLiteral("Clara"), png(Qt::blue),
                           QVariant::fromValue(Decimal{"100.00"}), street, note}};
        m_memory.addTable(QStringLiteral("KUNDEN_BILD"), customers);
        DesignerWindow w(memoryProvider());
        QString error;
        // A null totals pointer lets the wizard choose the totals itself, which is the "proposed"
        // row.
        QVERIFY2(w.createListReport(QStringLiteral("Kunden"), true, QStringLiteral("KUNDEN_BILD"),
                                    error, totals.isEmpty() ? nullptr : &totals),
                 qPrintable(error));
        Report report;
        QVERIFY2(w.prepareReport(report, error), qPrintable(error));
        const QString pdf = m_dir.filePath(QStringLiteral("kunden-bild.pdf"));
        QVERIFY(report.exportTo(pdf));
        const QString text = pdfText(pdf);
        for (const QString& expected : printed)
            QVERIFY2(text.contains(expected), qPrintable(text));
        for (const QString& unexpected : notPrinted)
            QVERIFY2(!text.contains(unexpected), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("89504E47")), "a picture printed as hex");
        // Each heading lies whole inside its column (the page's left margin is 20 mm).
        QProcess bbox;
        // With -bbox, pdftotext lists each word with its box in points. The pattern captures xMin
        // and xMax of the word KUNDENNR.
        bbox.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        QVERIFY(bbox.waitForFinished(60000));
        const QString boxes = QString::fromUtf8(bbox.readAllStandardOutput());
        const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>KUNDENNR<)re"));
        const QRegularExpressionMatch m = word.match(boxes);
        QVERIFY2(m.hasMatch(), qPrintable(boxes));
        // Converts points to millimetres, at 25.4 mm per 72 points.
        const double mmPerPoint = 25.4 / 72;
        const Band& header = w.document()->page().bands[1];
        // The column's right edge in page millimetres: the 20 mm margin plus the heading's right
        // edge in units, divided by 10.
        const double columnRight = 20 + header.objects[0].rect.right() / 10.0;
        // Allows 0.1 mm of rounding at both edges.
        QVERIFY2(m.captured(1).toDouble() * mmPerPoint >= 19.9, qPrintable(m.captured(0)));
        QVERIFY2(m.captured(2).toDouble() * mmPerPoint <= columnRight + 0.1,
                 qPrintable(m.captured(0)));
        // The two photos, as pictures.
        QProcess images;
        // pdfimages -list prints one line per image. Lines for page 1 of type "image" are counted,
        // which should be the two photos.
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        QVERIFY(images.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(images.readAllStandardOutput())
                     .split(u'\n', Qt::SkipEmptyParts)
                     .filter(QRegularExpression(QStringLiteral("^\\s*1\\s+\\d+\\s+image\\s")))
                     .size(),
                 2);
    }

    // A picture added in the designer is written beside the template it is saved with.
    void picturesTravelWithTheTemplate() {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString png = m_dir.filePath(QStringLiteral("logo.png"));
        QVERIFY(image.save(png));
        DesignerWindow w(memoryProvider());
        DesignDocument& doc = *w.document();
        // A picture from a file, added to band 0 at 40 by 20 mm.
        const ObjectRef ref = doc.addPicture(0, png, QRect(0, 0, 400, 200));
        doc.select({ref});
        w.action(QStringLiteral("copy"))->trigger();
        // The copy and paste give a second object, so the picture is used twice when saved.
        w.action(QStringLiteral("paste"))->trigger();
        QCOMPARE(doc.page().bands[0].objects.size(), size_t(2));
        QDir(m_dir.path()).mkpath(QStringLiteral("anderswo"));
        const QString path = m_dir.filePath(QStringLiteral("anderswo/bild.frf"));
        // The template is saved to another folder, and the picture file is written beside it
        // there.
        QVERIFY(w.saveFile(path));
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("anderswo/logo.png"))));
        const ReportTemplate back = readTemplateFile(path);
        QVERIFY(sameTemplate(back, doc.reportTemplate()));
        // The read-back picture is the green image, so the file was written with its content.
        QCOMPARE(back.pictures.front().image.pixelColor(5, 5), QColor(Qt::darkGreen));
        // Not a picture: refused with a German message, nothing added.
        const int count = doc.undoStack()->count();
        // A template file is not an image: the call throws, and no undo step is added.
        QVERIFY_THROWS_EXCEPTION(TemplateError, doc.addPicture(0, path, QRect(0, 0, 10, 10)));
        QCOMPARE(doc.undoStack()->count(), count);
    }

    // A picture bound to a BLOB field: the field dragged from the field list, and a picture
    // switched between file and field in the property panel; saved, read back and printed.
    void picturesFromBlobFields() {
        auto png = [](Qt::GlobalColor colour) {
            QImage image(24, 12, QImage::Format_RGB32);
            image.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        };
        const QString sql = QStringLiteral("select NAME, FOTO from BILDER");
        MemoryTable photos;
        photos.fields = {QStringLiteral("NAME"), QStringLiteral("FOTO")};
        // The middle row has no photo, which tests a row where a picture field is empty.
        photos.rows = {{QStringLiteral("Rot"), png(Qt::red)},
                       {QStringLiteral("Leer"), QVariant()},
                       {QStringLiteral("Blau"), png(Qt::blue)}};
        m_memory.addQuery(sql, photos);
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::darkGreen);
        const QString logoPath = m_dir.filePath(QStringLiteral("firmenlogo.png"));
        QVERIFY(logo.save(logoPath));

        DesignerWindow w(memoryProvider());
        DesignDocument& doc = *w.document();
        w.action(QStringLiteral("insertQuery"))->trigger();
        childNamed<QPlainTextEdit>(w.properties(), "sqlEdit")->setPlainText(sql);
        childNamed<QPushButton>(w.properties(), "testButton")->click();
        QCOMPARE(w.fieldList()->count(), 2);
        QVERIFY(w.fieldList()->item(0)->toolTip().isEmpty());
        // FOTO holds PNG bytes, and only its entry has a tooltip.
        QVERIFY(!w.fieldList()->item(1)->toolTip().isEmpty()); // FOTO holds binary data
        const int data = bandOf(doc, BandType::MasterData);
        // The band is made 40 mm high, so that the pictures fit in it.
        doc.changeBand(data, QStringLiteral("Datenquelle"), [](Band& b) {
            b.dataset = QStringLiteral("Abfrage1");
            b.height = 400;
        });

        // Dragged onto the data band: FOTO becomes a picture of the field, NAME a text.
        PageCanvas* canvas = w.canvas();
        // Drops field list row `row` 1 unit below the top of the data band, leftUnits from the
        // page margin.
        const auto dropAt = [&](int row, int leftUnits) {
            std::unique_ptr<QMimeData> mime(
                w.fieldList()->model()->mimeData({w.fieldList()->model()->index(row, 0)}));
            const double perUnit = canvas->pixelsPerUnit();
            const QPoint at =
                canvas->pageOrigin() + QPoint(int((doc.page().marginLeft + leftUnits) * perUnit),
                                              int((canvas->bandTop(data) + 10) * perUnit));
            // Qt delivers a drop to the widget the drag entered.
            QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &enter);
            QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &drop);
        };
        dropAt(0, 0);
        // FOTO is dropped 50 mm to the right of NAME.
        dropAt(1, 500);
        const auto& objects = doc.band(data).objects;
        QCOMPARE(objects.size(), size_t(2));
        QCOMPARE(objects[0].kind, ObjectKind::Text);
        QCOMPARE(objects[0].text, QStringLiteral("[NAME]"));
        QCOMPARE(objects[1].kind, ObjectKind::Picture);
        QCOMPARE(objects[1].pictureField, QStringLiteral("FOTO"));

        // A picture from a file, switched to the field in the panel and back to its file.
        const ObjectRef fromFile = doc.addPicture(data, logoPath, QRect(1000, 0, 300, 200));
        doc.select({fromFile});
        // The source choice has no object name, so it is found by its first two item texts.
        auto sourceChoice = [&]() -> QComboBox* { // "Bild aus"
            for (QComboBox* combo : w.properties()->findChildren<QComboBox*>()) {
                if (combo->itemText(0) == QStringLiteral("Datei") &&
                    combo->itemText(1) == QStringLiteral("Datenfeld"))
                    return combo;
            }
            return nullptr;
        };
        QVERIFY(sourceChoice());
        QCOMPARE(sourceChoice()->currentIndex(), 0);
        QVERIFY(childNamed<QPushButton>(w.properties(), "pictureFileButton"));
        // Item 1 switches to a field. The queued events get a turn before the field editor is
        // looked up.
        emit sourceChoice()->activated(1);
        QCoreApplication::processEvents();
        // The surrounding spaces are trimmed before the name is stored.
        editProperty(w, "pictureFieldEdit", QStringLiteral(" FOTO "));
        QCOMPARE(doc.object(fromFile).pictureField, QStringLiteral("FOTO"));
        QCoreApplication::processEvents();
        QCOMPARE(sourceChoice()->currentIndex(), 1);
        emit sourceChoice()->activated(0);
        QCoreApplication::processEvents();
        // Switching back to "Datei" clears the field, and the picture index into the template's
        // pictures remains set.
        QVERIFY(doc.object(fromFile).pictureField.isEmpty());
        QVERIFY(doc.object(fromFile).picture >= 0);
        // Undo brings the field back. The redo ends with the picture taken from its file again.
        doc.undoStack()->undo();
        QCOMPARE(doc.object(fromFile).pictureField, QStringLiteral("FOTO"));
        doc.undoStack()->redo();

        const QString path = m_dir.filePath(QStringLiteral("fotos.frf"));
        QVERIFY(w.saveFile(path));
        const ReportTemplate saved = readTemplateFile(path);
        QVERIFY(sameTemplate(saved, doc.reportTemplate()));
        const auto& savedObjects = saved.pages[0].bands[size_t(data)].objects;
        QCOMPARE(savedObjects[1].pictureField, QStringLiteral("FOTO"));
        QCOMPARE(savedObjects[2].pictureField, QString());
        // The logo is stored by file name only, as written beside the template.
        QCOMPARE(saved.pictures.at(size_t(savedObjects[2].picture)).fileName,
                 QStringLiteral("firmenlogo.png"));

        DesignerWindow reopened(memoryProvider());
        QVERIFY(reopened.openFile(path));
        QVERIFY(sameTemplate(reopened.document()->reportTemplate(), saved));
        Report report;
        QString error;
        QVERIFY2(reopened.prepareReport(report, error), qPrintable(error));
        // Each row: its photo where it has one, the logo always.
        QList<QColor> drawn;
        // Pictures are drawn per row, photo then logo. The row without a photo gives the logo
        // alone: red, green, green, blue, green.
        for (const DisplayItem& item : report.prepared().pageItems(0)) {
            if (item.kind == ObjectKind::Picture)
                drawn << item.picture->image.pixelColor(2, 2);
        }
        QCOMPARE(drawn,
                 QList<QColor>({QColor(Qt::red), QColor(Qt::darkGreen), QColor(Qt::darkGreen),
                                QColor(Qt::blue), QColor(Qt::darkGreen)}));
    }

    // A BLOB column declared binary is a picture field also when none of the rows read holds
    // a picture; a column the source does not declare is told by its values.
    void binaryFieldsByTheirDeclaredType() {
        const QString sql = QStringLiteral("select NAME, FOTO, SCAN from NEUE_KUNDEN");
        MemoryTable rows;
        rows.fields = {QStringLiteral("NAME"), QStringLiteral("FOTO"), QStringLiteral("SCAN")};
        // Only FOTO is declared binary. All 30 rows leave both FOTO and SCAN empty.
        rows.binaryFields = {QStringLiteral("FOTO")};
        for (int i = 0; i < 30; ++i)
            rows.rows << QVariantList{QStringLiteral("Kunde %1").arg(i), QVariant(), QVariant()};
        m_memory.addQuery(sql, rows);

        DesignerWindow w(memoryProvider());
        w.action(QStringLiteral("insertQuery"))->trigger();
        childNamed<QPlainTextEdit>(w.properties(), "sqlEdit")->setPlainText(sql);
        childNamed<QPushButton>(w.properties(), "testButton")->click();
        QCOMPARE(w.fieldList()->count(), 3);
        QVERIFY(w.fieldList()->item(0)->toolTip().isEmpty());
        // FOTO is marked by its declared type even though no row holds a picture. SCAN has nothing
        // to be told by, so it is not marked.
        QVERIFY(!w.fieldList()->item(1)->toolTip().isEmpty());
        QVERIFY(w.fieldList()->item(2)->toolTip().isEmpty());
    }

    // "--designer file" and the settings page open the designer through this function.
    void openedWithAFile() {
        const QString file = QStringLiteral(DS_SOURCE_DIR "/examples/rechnungen.frf");
        QPointer<DesignerWindow> w = openReportDesigner(file, memoryProvider());
        // Set so that closing deletes the window, which the guarded pointer below observes.
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(w->document()->fileName(), file);
        QVERIFY(!w->document()->isModified());
        // The window title begins with the opened file's name.
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("rechnungen.frf")));
        QVERIFY(sameTemplate(w->document()->reportTemplate(), readTemplateFile(file)));
        // "Neu" forgets the file: saving the new report never overwrites the one opened before.
        w->action(QStringLiteral("fileNew"))->trigger();
        // The new report has no file name, so a later save must ask for one.
        QVERIFY(w->document()->fileName().isEmpty());
        QVERIFY(w->close());
        QTRY_VERIFY(w.isNull());
    }

    // The wizard's list report of the demo database prints; the designer's connection ends
    // with its window.
    void wizardReportOfDemoDatabasePrints_data() {
        QTest::addColumn<int>("protocol");
        QTest::newRow("TCP") << int(fb::Tcp);
        QTest::newRow("LOCAL") << int(fb::Local);
    }
    void wizardReportOfDemoDatabasePrints() {
        QFETCH(int, protocol);
        if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty())
            DS_SKIP_OR_FAIL("isql-fb not installed: the demo database cannot be made");
        if (protocol == fb::Tcp && !fbtest::serverAvailable())
            DS_SKIP_OR_FAIL("DS_FB_PORT not set: no private Firebird server");
        // The local protocol uses a folder under the temporary directory. TCP uses a folder from
        // the test harness's server setup.
        const QString folder = protocol == fb::Local
                                   ? m_dir.filePath(QStringLiteral("db"))
                                   : fbtest::makeServerFolder(QStringLiteral("designer"));
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        const QString database = folder + QStringLiteral("/Demo.gdb");
        QFile::remove(database);
        // The script builds the demo database and must exit with 0.
        QCOMPARE(
            QProcess::execute(QStringLiteral("bash"),
                              {QStringLiteral(DS_SOURCE_DIR "/scripts/make-demo-db.sh"), database}),
            0);
        QFile::setPermissions(database, QFileDevice::Permissions(0x6666));
        // The designer connects on its own, never through the program's report module, for the
        // job's fields as the window hands them over.
        TpPrint program(fbtest::credentialsFor(protocol));
        // Counts how often the designer asked for the job's connection details.
        int refreshed = 0;

        auto w = std::make_unique<DesignerWindow>(
            jobDatabase(fbtest::credentialsFor(protocol), [&](ReportRun& run) {
                run.protocol = protocol;
                run.serverName = protocol == fb::Local ? QString() : fbtest::serverName();
                // Run details are filled in for each request, as they would be for the job shown
                // on the settings page.
                run.databasePath = database; // as the settings page hands over the shown job
                ++refreshed;
            }));
        QString error;
        QVERIFY2(w->createListReport(QStringLiteral("Artikelliste"), true,
                                     QStringLiteral("ARTIKEL"), error),
                 qPrintable(error));
        // The ARTIKEL table has five columns, and the wizard lists them all.
        QCOMPARE(w->fieldList()->count(), 5);
        const QString path = m_dir.filePath(QStringLiteral("artikel.frf"));
        QVERIFY(w->saveFile(path));
        Report report;
        QVERIFY2(w->prepareReport(report, error), qPrintable(error));
        const QString pdf = m_dir.filePath(QStringLiteral("artikel.pdf"));
        QVERIFY(report.exportTo(pdf));
        const QString text = pdfText(pdf);
        for (const char* expected : {"Artikelliste", "BEZEICHNUNG", "PREIS", "Weizenmehl Type 550",
                                     "Apfelsaft naturtrüb", "7,99", "12,77", "Seite 1 von 1"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        // Only one request for the wizard, the save and the report shows that one connection was
        // reused.
        QCOMPARE(refreshed, 1); // one connection for the wizard, the save and the report
        QVERIFY(!program.IBDatabase->connected());
        // Counts user attachments to the database other than the query's own connection. While the
        // designer is open this is its single connection.
        const QString others =
            QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0 "
                           "and MON$ATTACHMENT_ID <> current_connection");
        QCOMPARE(fbtest::scalar(protocol, database, others).toInt(), 1);
        // Destroying the window closes its connection, so the count drops to 0.
        w.reset(); // the designer's connection closes with it
        QCOMPARE(fbtest::scalar(protocol, database, others).toInt(), 0);
        // Removes the server folder made for the TCP run.
        if (protocol == fb::Tcp)
            QDir(folder).removeRecursively();
    }
};

QTEST_MAIN(TestDesigner)
#include "test_designer.moc"
