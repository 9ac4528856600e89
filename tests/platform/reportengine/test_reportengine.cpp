#include "reportengine/previewwindow.h"
#include "reportengine/report.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

using namespace ds::report;
using testsupport::customers;
using testsupport::writeTemplate;

namespace {

const QString kDemoPath = QStringLiteral("pPrint.IBDatabase");

// All texts of a prepared page, in display-list order.
QStringList pageTexts(const PreparedReport& prepared, int page) {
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
    const std::vector<ObjectInfo> objects = report.objects(0);
    for (int i = 0; i < int(objects.size()); ++i) {
        if (objects[size_t(i)].kindName.compare("Table", Qt::CaseInsensitive) == 0 ||
            objects[size_t(i)].kindName.compare("Query", Qt::CaseInsensitive) == 0)
            report.setObjectProperty(0, i, "Database", kDemoPath);
    }
}

} // namespace

class TestReportEngine : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    MemoryDatabase db_;
    Report report_;
    QStringList errors_;

    // The example template over 60 customers: two pages.
    void prepareExample() {
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        QVERIFY(report_.prepare());
        QCOMPARE(report_.prepared().pageCount(), 2);
    }
    QString out(const QString& name) const { return dir_.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        db_.addTable("KUNDEN", customers(60));
        report_.setDatabase(kDemoPath, &db_);
        report_.setErrorHandler([this](const QString& message) { errors_ << message; });
        report_.setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
    }
    void init() { errors_.clear(); }

    void objectsOfFirstPageAndBinding() {
        report_.loadFromFile(testsupport::examplePath());
        const std::vector<ObjectInfo> objects = report_.objects(0);
        QVERIFY(objects.size() > 10);
        QCOMPARE(objects[0].kindName, QStringLiteral("Table"));
        QCOMPARE(objects[0].name, QStringLiteral("Kunden"));
        QCOMPARE(objects[1].kindName, QStringLiteral("Band"));
        QCOMPARE(objects[2].kindName, QStringLiteral("Text"));
        // The template names the database it was designed against, which is not there.
        QVERIFY(!report_.prepare());
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains("DemoModul.IBDatabase"), qPrintable(errors_[0]));
        QVERIFY(report_.prepared().isEmpty());
        bindFirstPage(report_);
        QVERIFY(report_.prepare());
        QCOMPARE(report_.prepared().pageCount(), 2);
        // A band cannot take a database.
        QVERIFY_THROWS_EXCEPTION(TemplateError, report_.setObjectProperty(0, 1, "Database", "x"));
    }

    void layoutOverPages() {
        prepareExample();
        const PreparedReport& prepared = report_.prepared();
        const QStringList first = pageTexts(prepared, 0);
        const QStringList second = pageTexts(prepared, 1);
        QVERIFY(first.contains("Kundenliste"));
        QVERIFY(first.contains("Stand: 04.03.2026 05:06:07"));
        QVERIFY(!second.contains("Kundenliste"));
        for (const QStringList& texts : {first, second})
            QCOMPARE(texts.count("Umsatz"), 1); // page header on every page
        QVERIFY(first.contains("Seite 1 von 2"));
        QVERIFY(second.contains("Seite 2 von 2"));
        QVERIFY(first.contains("Kunde 1 GmbH"));
        QVERIFY(second.contains("Kunde 60 GmbH"));
        QCOMPARE(first.count("Kunde 43 GmbH") + second.count("Kunde 43 GmbH"), 1);
        QVERIFY(first.contains("1.000,50 €"));
        QVERIFY(first.contains("02.01.2024"));
        QVERIFY(second.contains("Kunden: 60"));
        QVERIFY(second.contains("1.830.915,00 €")); // 1000.5 * (1 + ... + 60)
        // Every object lies inside the page.
        for (int page = 0; page < 2; ++page) {
            const QRect bounds = prepared.contentBounds(page);
            QVERIFY(QRect(0, 0, 2100, 2970).contains(bounds));
            QVERIFY(bounds.bottom() <= 2970 - 150);
        }
    }

    void stretchedBandPushesFollowingRows() {
        MemoryTable table;
        table.fields = {"NAME"};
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
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[1].rect.top(), items[0].rect.top() + 50);
        QVERIFY(items[1].rect.height() > 150);
        QCOMPARE(items[2].rect.top(), items[1].rect.bottom() + 1);
    }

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
    }
    void notATemplate() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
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
        QVERIFY_THROWS_EXCEPTION(TemplateError, report_.loadFromFile(out("gibtsnicht.frf")));
    }

    void errorsInsideTheReport_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        const QString band = R"(<Band Type="MasterData" Height="5" Dataset="T">
              <Text Name="Feld" Left="0" Top="0" Width="40" Height="5">%1</Text></Band>)";
        const QString table =
            R"(<Table Name="T" Database="pPrint.IBDatabase" TableName="KUNDEN"/>)";
        QTest::newRow("unclosed bracket") << table + band.arg("[NAME") << "Fehler in „Feld“";
        QTest::newRow("bad expression")
            << table + band.arg("[NAME + 1]") << "Ungültiger Ausdruck „[NAME + 1]“";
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
    void errorsInsideTheReport() {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        MemoryTable shaky = customers(500);
        shaky.failAfter = 300;
        shaky.failText = "connection lost";
        db_.addTable("WACKELIG", shaky);
        prepareExample();
        report_.loadFromFile(writeTemplate(dir_.path(), page));
        QVERIFY(!report_.prepare());
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(expected), qPrintable(errors_[0]));
        QCOMPARE(report_.prepared().pageCount(), 0);
    }

    void cancelKeepsPagesMadeSoFar() {
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        int calls = 0;
        report_.setProgressHandler([&calls](const Progress& p) {
            ++calls;
            return p.rows < 50;
        });
        QVERIFY(report_.prepare());
        report_.setProgressHandler({});
        QVERIFY(report_.wasCancelled());
        QCOMPARE(calls, 50);
        QCOMPARE(report_.prepared().pageCount(), 2);
        QVERIFY(pageTexts(report_.prepared(), 1).contains("Kunde 50 GmbH"));
        QVERIFY(!pageTexts(report_.prepared(), 1).contains("Kunde 51 GmbH"));
    }

    void displayListsStayCompact() {
        MemoryDatabase big;
        big.addTable("KUNDEN", customers(5000));
        report_.setDatabase(kDemoPath, &big);
        report_.loadFromFile(testsupport::examplePath());
        bindFirstPage(report_);
        const bool ok = report_.prepare();
        report_.setDatabase(kDemoPath, &db_);
        QVERIFY(ok);
        QVERIFY(report_.prepared().pageCount() > 100);
        const double perRow = double(report_.prepared().memoryBytes()) / 5000;
        QVERIFY2(perRow < 120, qPrintable(QString::number(perRow)));
    }
};

QTEST_MAIN(TestReportEngine)
#include "test_reportengine.moc"
