/*
 * Checks TBasisDef's store of key=value lines: the defaults it derives from the executable path,
 * keys compared without case, removal by an empty value, the text written by the typed setters,
 * and named lists handed out by reference.
 */
#include "base/basisdef.h"

#include <QTest>

using namespace ds;

class TestBasisDef : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test, so SetFloatValue writes a German decimal comma.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void defaultsAfterCreation() {
        // ExePath keeps everything up to and including the last separator, slash or backslash, and
        // ExeName keeps the rest.
        TBasisDef b("/opt/ds/datensicherung");
        QCOMPARE(b.GetValue("exePath"), QStringLiteral("/opt/ds/"));
        QCOMPARE(b.GetValue("ExePath"), QStringLiteral("/opt/ds/"));
        QCOMPARE(b.GetValue("ExeName"), QStringLiteral("datensicherung"));
        QCOMPARE(b.GetValue("Rechnername"), ComputerName());
        QCOMPARE(b.GetValue("DisableTabMessages"), QStringLiteral("1"));
        QCOMPARE(b.GetValue("SaveWindowSize"), QStringLiteral("1"));
        QCOMPARE(b.GetValue("MandNr"), QStringLiteral("0"));
        QCOMPARE(b.GetValue("Aufschlag"), QStringLiteral("0"));
        QCOMPARE(b.GetValue("StdHighColor"), QStringLiteral("clLime"));
        QCOMPARE(b.GetValue("LastBackupTime"), QStringLiteral("30.12.1899"));
        // A key with no default yields an empty string and gets no line at all.
        QCOMPARE(b.GetValue("ProgVersion"), QString());
        for (const QString& line : b.values())
            QVERIFY2(!line.startsWith("ProgVersion", Qt::CaseInsensitive), qPrintable(line));
        QCOMPARE(TBasisDef("C:\\Prog\\ds.exe").GetValue("ExePath"), QStringLiteral("C:\\Prog\\"));
    }

    void valueRules() {
        TBasisDef b("/x/p");
        const qsizetype before = b.values().size();
        // Keys compare without case: the second call replaces the first, the store grows by one
        // line only, and that line takes the latest spelling.
        b.SetValue("MyKey", "a");
        b.SetValue("MYKEY", "b");
        QCOMPARE(b.values().size(), before + 1);
        QCOMPARE(b.GetValue("mykey"), QStringLiteral("b"));
        QCOMPARE(b.values().last(), QStringLiteral("MYKEY=b"));
        // An empty value removes the line instead of storing the key with nothing after it.
        b.SetValue("mykey", "");
        QCOMPARE(b.GetValue("MyKey"), QString());
        QCOMPARE(b.values().size(), before);
        b.SetBoolValue("Flag", true);
        QCOMPARE(b.GetValue("Flag"), QStringLiteral("1"));
        b.SetIntValue("N", -5);
        QCOMPARE(b.GetValue("N"), QStringLiteral("-5"));
        b.SetFloatValue("F", 1.5);
        QCOMPARE(b.GetValue("F"), QStringLiteral("1,5"));
    }

    void namedLists() {
        TBasisDef b("/x/p");
        // The euro list comes filled with 12 currency lines.
        QStringList& euro = b.NamedList("euro");
        QCOMPARE(euro.size(), 12);
        QCOMPARE(euro.first(),
                 QStringLiteral("ATS=13.7603,01.01.1999,31.12.2001,öS,\"Öster. Schilling\""));
        QCOMPARE(euro.last(), QStringLiteral("EUR=1.00000,01.01.1999,31.12.2999,€,Euro"));
        // An unknown name creates an empty list; any spelling of it later returns the same object,
        // so changes made through the reference stay.
        QStringList& fresh = b.NamedList("Neu");
        QVERIFY(fresh.isEmpty());
        fresh.append("x");
        QCOMPARE(&b.NamedList("NEU"), &fresh);
    }
};

QTEST_GUILESS_MAIN(TestBasisDef)
#include "test_basisdef.moc"
