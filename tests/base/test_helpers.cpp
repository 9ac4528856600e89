/*
 * Table tests for the text helpers: LeadingInt, the list splitter SplitList with its per-item
 * reader ListItem and the quoting QuoteListItem, TextAfter and TextBefore, JoinPath, ReplaceAll
 * and the locale date and time texts. Each _data slot lists inputs with their expected results,
 * and its partner slot compares what the helper returns, row by row.
 */
#include "base/datetimetext.h"
#include "base/helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ds;

class TestHelpers : public QObject {
    Q_OBJECT
private slots:
    // LeadingInt skips leading blanks, takes an optional sign and reads decimal digits, or hex
    // after $, 0x, 0X or x, up to the first character that does not fit; with no digits it gives
    // 0. So "$1F;" gives 31, "12 34" gives 12 and "-" gives 0.
    void leadingInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        const struct {
            const char* text;
            int value;
        } rows[] = {{"", 0},     {"12abc", 12}, {"7", 7},    {" 3", 3},      {"abc", 0},
                    {"-4x", -4}, {"$1F;", 31},  {"-", 0},    {"12 34", 12},  {"0x1A", 26},
                    {"  ", 0},   {"+5", 5},     {"x1f", 31}, {"0X1a,2", 26}, {"3,4,5", 3},
                    {"10", 10},  {" 3 ", 3},    {"0", 0},    {"-0", 0},      {"$", 0}};
        for (const auto& r : rows)
            QTest::newRow(r.text[0] ? r.text : "<empty>") << QString::fromLatin1(r.text) << r.value;
    }
    void leadingInt() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(LeadingInt(text), expected);
    }

    // With skipBlanks, blanks around items are dropped, a blank between two words also splits, and
    // blank-only text gives no items; without it blanks are kept. A leading quote runs to its
    // closing quote, a doubled quote inside gives one quote, and text after the closing quote
    // starts a new item; an unclosed quote runs to the end, a quote inside an item is plain, and a
    // NUL ends the text.
    void listItems_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<bool>("skipBlanks");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("blanks around") << "3, 4 ,5"
                                       << "," << true << QStringList{"3", "4", "5"};
        QTest::newRow("blank splits") << "3 4"
                                      << "," << true << QStringList{"3", "4"};
        QTest::newRow("empty middle") << "3,,4"
                                      << "," << true << QStringList{"3", "", "4"};
        QTest::newRow("blank middle") << "3, ,4"
                                      << "," << true << QStringList{"3", "", "4"};
        QTest::newRow("trailing sep") << "a,"
                                      << "," << true << QStringList{"a", ""};
        QTest::newRow("leading sep") << ",a"
                                     << "," << true << QStringList{"", "a"};
        QTest::newRow("only blanks") << "   "
                                     << "," << true << QStringList{};
        QTest::newRow("tilde empty") << "a~~b"
                                     << "~" << false << QStringList{"a", "", "b"};
        QTest::newRow("tilde keeps blanks") << " a ~b"
                                            << "~" << false << QStringList{" a ", "b"};
        QTest::newRow("two spaces") << "  "
                                    << "~" << false << QStringList{"  "};
        QTest::newRow("empty") << ""
                               << "~" << false << QStringList{};
        QTest::newRow("quoted sep") << "\"x~y\"~z"
                                    << "~" << false << QStringList{"x~y", "z"};
        QTest::newRow("doubled quote") << "\"a\"\"b\"~"
                                       << "~" << false << QStringList{"a\"b", ""};
        QTest::newRow("quote then text") << "\"ab\"cd,e"
                                         << "," << true << QStringList{"ab", "cd", "e"};
        QTest::newRow("unclosed quote") << "\"ab~cd"
                                        << "~" << false << QStringList{"ab~cd"};
        QTest::newRow("inner quote plain") << "a\"b~c"
                                           << "~" << false << QStringList{"a\"b", "c"};
        QTest::newRow("nul ends text") << QString("a~b") + QChar(0) + "~c"
                                       << "~" << false << QStringList{"a", "b"};
    }
    void listItems() {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(bool, skipBlanks);
        QFETCH(QStringList, items);
        // The list starts non-empty to show that SplitList replaces its contents instead of
        // appending to them.
        QStringList list{"junk"};
        SplitList(text, list, sep.at(0), skipBlanks);
        QCOMPARE(list, items);
        // ListItem must agree with SplitList item by item, and an index past the end or below zero
        // gives an empty string.
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(ListItem(text, i, sep.at(0), skipBlanks), items.at(i));
        QCOMPARE(ListItem(text, items.size(), sep.at(0), skipBlanks), QString());
        QCOMPARE(ListItem(text, -1, sep.at(0), skipBlanks), QString());
    }

    void quotedItemsRoundTrip_data() {
        QTest::addColumn<QString>("value");
        for (const char* v : {"PROGRA~1", "\"quoted\"", "a\"b", "~", "\"", "", " x ", "a~\"~b"})
            QTest::newRow(v[0] ? v : "<empty>") << QString::fromLatin1(v);
    }
    void quotedItemsRoundTrip() {
        QFETCH(QString, value);
        // The quoted value sits between other items, so the reads show that it does not disturb
        // its neighbours; reading without skipBlanks keeps the blanks of " x ".
        const QString line =
            QStringLiteral("a~") + QuoteListItem(value, u'~') + QStringLiteral("~b~");
        QCOMPARE(ListItem(line, 0, u'~', false), QStringLiteral("a"));
        QCOMPARE(ListItem(line, 1, u'~', false), value);
        QCOMPARE(ListItem(line, 2, u'~', false), QStringLiteral("b"));
    }

    // Both split at the first occurrence; with no occurrence TextAfter gives nothing and
    // TextBefore gives the whole text.
    void textAfterBefore() {
        QCOMPARE(TextAfter("Sichern=3,4,5", u'='), QStringLiteral("3,4,5"));
        QCOMPARE(TextAfter("abc", u'='), QString());
        QCOMPARE(TextAfter("a=", u'='), QString());
        QCOMPARE(TextAfter("a=b=c", u'='), QStringLiteral("b=c"));
        QCOMPARE(TextBefore("Backup.ini", u'.'), QStringLiteral("Backup"));
        QCOMPARE(TextBefore("abc", u'='), QStringLiteral("abc"));
        QCOMPARE(TextBefore("=x", u'='), QString());
    }

    void joinPath() {
        // A separator is added unless the folder is empty or already ends in one, in the folder's
        // own style, backslash or slash, and an empty file name still gets it. A path that names
        // no existing file counts as a folder, even with a dot in it.
        QCOMPARE(JoinPath("", "f.zip"), QStringLiteral("f.zip"));
        QCOMPARE(JoinPath("C:\\Daten", "f.zip"), QStringLiteral("C:\\Daten\\f.zip"));
        QCOMPARE(JoinPath("C:\\Daten\\", "f.zip"), QStringLiteral("C:\\Daten\\f.zip"));
        QCOMPARE(JoinPath("C:\\Daten\\db.gdb", "f.zip"),
                 QStringLiteral("C:\\Daten\\db.gdb\\f.zip"));
        QCOMPARE(JoinPath("/srv/daten", ""), QStringLiteral("/srv/daten/"));

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.path();
        QFile db(dir + "/db.gdb");
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.close();
        // An existing file is replaced by its folder, while an existing folder with a dot in its
        // name stays a folder.
        QCOMPARE(JoinPath(dir + "/db.gdb", "f.zip"), dir + "/f.zip");
        QVERIFY(QDir(dir).mkdir("Daten.2005"));
        QCOMPARE(JoinPath(dir + "/Daten.2005", "f.zip"), dir + "/Daten.2005/f.zip");
        const QString cwd = QDir::currentPath();
        // A relative file name found in the current folder has an empty folder part, so only the
        // file name is left; the old current folder is put back for later slots.
        QDir::setCurrent(dir);
        QCOMPARE(JoinPath("db.gdb", "f.zip"), QStringLiteral("f.zip"));
        QDir::setCurrent(cwd);
    }

    // The string is changed in place; a match formed by a replacement is replaced too, a
    // replacement that contains the searched text still ends, and an empty search text changes
    // nothing.
    void replaceAll() {
        QString s = "Job 1 01.02.2005";
        ReplaceAll(" ", "_", s);
        QCOMPARE(s, QStringLiteral("Job_1_01.02.2005"));
        s = "aabb";
        ReplaceAll("ab", "a", s);
        QCOMPARE(s, QStringLiteral("aa"));
        s = "abc";
        ReplaceAll("", "x", s);
        QCOMPARE(s, QStringLiteral("abc"));
        s = "a~b~";
        ReplaceAll("~", "\n", s);
        QCOMPARE(s, QStringLiteral("a\nb\n"));
        s = "aa";
        ReplaceAll("a", "aa", s); // would never end when searched from the start again
        QCOMPARE(s, QStringLiteral("aaaa"));
    }

    void dateTimeTexts() {
        // German gives two-digit day and month, 24-hour time with seconds, and a blank between
        // date and time; for the US locale only loose parts are checked.
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(ShortDateText(QDate(2004, 3, 5), german), QStringLiteral("05.03.2004"));
        QCOMPARE(LongTimeText(QTime(22, 10, 5), german), QStringLiteral("22:10:05"));
        QCOMPARE(DateTimeText(QDateTime(QDate(2004, 3, 5), QTime(7, 1, 2)), german),
                 QStringLiteral("05.03.2004 07:01:02"));
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QVERIFY(ShortDateText(QDate(2004, 3, 5), us).contains("2004"));
        QVERIFY(!LongTimeText(QTime(22, 10, 5), us).contains("UTC"));
        QVERIFY(LongTimeText(QTime(22, 10, 5), us).contains("10:05"));
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "test_helpers.moc"
