// Tests of the script interpreter: the script corpus (expected output or error in comments
// inside each script), positions, stepping with the run-line hook, evaluation at a stop,
// stopping from the host, and host objects.

#include "platform/pascal/interpreter.h"
#include "platform/text/textfile.h"
#include "testhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <ctime>

using namespace ds::pascal;

namespace {

// DS_SOURCE_DIR is pasted in front of the literal at compile time, so the corpus is read from the
// source tree wherever the test binary runs; corpus_data and mutatedScriptsFailCleanly both list
// the *.pas files here.
QString scriptsDir() {
    return QStringLiteral(DS_SOURCE_DIR "/tests/platform/pascal/scripts");
}

// The objects every corpus script sees.
struct HostFixture {
    // Registered under the script name Datensicherung; hostObjectReachedByScript reaches its
    // Caption, Count, Add and its TestButton children through it.
    TestHost host;
    TestMemo memo;
    // Registered as TA_Job, a name that differs from its objectName, so scripts reach it only
    // through the name given to addObject.
    TestTable table;
    // Each test builds a fresh fixture, so edits made by one script (captions, memo text, table
    // cells) never reach the next row or round.
    HostFixture() {
        host.setObjectName(QStringLiteral("Datensicherung"));
        memo.setObjectName(QStringLiteral("Memo1"));
        // Three rows of two cells; hostObjectReachedByScript expects the script's First plus
        // FieldByName('Art').AsString := '9' to land in rows[0][1], the second cell of the first
        // row.
        table.rows = {{QStringLiteral("Nacht"), QStringLiteral("Sichern=3,4,5")},
                      {QStringLiteral("Mittag"), QStringLiteral("3")},
                      {QStringLiteral("Wochenende"), QStringLiteral("1,3,4,2")}};
    }
    // Adapters are keyed by the QObject class name, and each factory wraps the object with the
    // registry the interpreter passes in. The objects are added by address, so callers declare the
    // fixture before the Interpreter; C++ then destroys the interpreter first, and it never
    // outlives the objects it was given.
    void install(Interpreter& in) {
        in.addAdapter(QStringLiteral("TestTable"), [](QObject* o, const auto& reg) -> Object* {
            return new TestDatasetAdapter(o, reg);
        });
        in.addAdapter(QStringLiteral("TestMemo"), [](QObject* o, const auto& reg) -> Object* {
            return new TestMemoAdapter(o, reg);
        });
        in.addObject(QStringLiteral("Datensicherung"), &host);
        in.addObject(QStringLiteral("Memo1"), &memo);
        in.addObject(QStringLiteral("TA_Job"), &table);
    }
};

// Collects, in file order, the trimmed text after each "// key:" marker found anywhere in a line.
// For example, "WriteLn(1); // expect: 1" yields "1". The marker needs "// " right before the key,
// so "// compile error: x" matches the key "compile error" but not the key "error".
QStringList commentValues(const QStringList& lines, const QString& key) {
    QStringList values;
    const QString marker = QStringLiteral("// ") + key + QStringLiteral(":");
    for (const QString& l : lines) {
        const int at = l.indexOf(marker);
        if (at >= 0)
            values << l.mid(at + marker.size()).trimmed();
    }
    // Empty when no line has the marker; corpus then expects no output and no error of that kind.
    return values;
}

// A binding that owns its object (objects that scripts create).
class OwningBinding : public QObjectBinding {
public:
    // Each binding gets its own new HostRegistry, not one shared with the interpreter. The
    // unique_ptr takes the object over, so the QObject a script created is deleted together with
    // its binding.
    explicit OwningBinding(QObject* o)
        : QObjectBinding(o, std::make_shared<HostRegistry>()), m_owned(o) {}

private:
    // Sole owner of the wrapped object; the binding holds no other reference that frees it.
    std::unique_ptr<QObject> m_owned;
};

} // namespace

class TestPascal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void corpus_data();
    void corpus();
    void libraryRoutines_data();
    void libraryRoutines();
    void dateTextsUnderEveryLocale_data();
    void dateTextsUnderEveryLocale();
    void sourcePosToCaret_data();
    void sourcePosToCaret();
    void compileErrorPosition_data();
    void compileErrorPosition();
    void tokenPositions();
    void runtimeErrorLine();
    void steppingStopsAndEvaluates();
    void nestedWaitThenRunToEnd();
    void stopFromHook();
    void evaluateOutsideRun();
    void hostObjectReachedByScript();
    void hostObjectsCarryScriptClassNames();
    void stringListFilesAreWindows1252();
    void mutatedScriptsFailCleanly();
};

// Runs once before every test function, so the zone applies to the whole run, including the date
// rows of libraryRoutines and dateTextsUnderEveryLocale.
void TestPascal::initTestCase() {
    // Scripts write German dates, times and numbers whatever the machine's locale, so the
    // corpus runs under the locale the test was started with (CI: C.UTF-8). A zone with summer
    // time shows dates that shift by an hour between March and October.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library read TZ again; setting the variable alone would leave the zone the
    // process started with in effect for local-time conversions.
    tzset();
}

// One row per script, named after the file and sorted by name so the order stays the same on every
// machine.
void TestPascal::corpus_data() {
    QTest::addColumn<QString>("path");
    const QDir dir(scriptsDir());
    const QStringList files = dir.entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name);
    // An empty or wrong scripts directory fails here, instead of passing with zero rows.
    QVERIFY(!files.isEmpty());
    for (const QString& f : files)
        QTest::newRow(qPrintable(f)) << dir.filePath(f);
}

// Each corpus script carries its own expectations: every "expect" line in order is one output
// line, and the first "error" or "compile error" line gives the whole text of lastError.
void TestPascal::corpus() {
    QFETCH(QString, path);
    const auto lines = ds::text::readLines(path);
    QVERIFY(lines.has_value());
    // The lines are joined with CRLF, so the positions and line numbers in expected error texts
    // count CRLF line breaks whatever the file on disk uses.
    const QString text = lines->join(QStringLiteral("\r\n"));
    const QStringList expected = commentValues(*lines, QStringLiteral("expect"));
    const QStringList runError = commentValues(*lines, QStringLiteral("error"));
    const QStringList compileError = commentValues(*lines, QStringLiteral("compile error"));

    // A fresh fixture and interpreter for each script, installed before compile so host names
    // resolve while compiling.
    HostFixture fixture;
    Interpreter in;
    fixture.install(in);
    QStringList output;
    in.setOutputHandler([&](const QString& s) { output << s; });
    // Dialogs are logged as "dialog <type> <buttons>: <text>" next to WriteLn output, so "expect"
    // lines can check calls to the dialog routine too.
    in.setDialogHandler([&](const QString& s, int type, int buttons) {
        output << QStringLiteral("dialog %1 %2: %3").arg(type).arg(buttons).arg(s);
        return 6; // mrYes
    });

    const bool compiled = in.compile(text);
    // With a compile error expected, the output is not compared, because nothing has run.
    if (!compileError.isEmpty()) {
        QVERIFY2(!compiled, "the script should not compile");
        QCOMPARE(in.lastError().text(), compileError.first());
        return;
    }
    QVERIFY2(compiled, qPrintable(in.lastError().text()));
    // Output is compared after both a successful and a failed run, so lines written before a
    // runtime error must match as well.
    const bool ok = in.execute();
    if (!runError.isEmpty()) {
        QVERIFY2(!ok, "the script should fail");
        QCOMPARE(in.lastError().text(), runError.first());
    } else {
        QVERIFY2(ok, qPrintable(in.lastError().text()));
    }
    QCOMPARE(output, expected);
}

// Each row is a program fragment and the output lines joined by "|". Numbers use the German forms:
// a comma for decimals and a dot for thousands.
void TestPascal::libraryRoutines_data() {
    QTest::addColumn<QString>("statements");
    QTest::addColumn<QString>("expected"); // the output lines joined with |
    // The width only pads: 255 in 4 digits gives 00FF, but -1 comes out as 16 hex digits of a
    // 64-bit value although 2 were asked.
    QTest::newRow("IntToHex") << QStringLiteral("WriteLn(IntToHex(255, 4), ' ', IntToHex(-1, 2))")
                              << QStringLiteral("00FF FFFFFFFFFFFFFFFF");
    // '#,##0.0' rounds 1234567.89 to one decimal and groups by thousands, giving 1.234.567,9.
    // '0.##' keeps only the digits it needs, so 2.5 gives 2,5.
    QTest::newRow("FormatFloat")
        << QStringLiteral("WriteLn(FormatFloat('0.00', 3.14159), '|', FormatFloat('#,##0.0', "
                          "1234567.89), '|', FormatFloat('000', 7), '|', FormatFloat('0.##', 2.5))")
        << QStringLiteral("3,14|1.234.567,9|007|2,5");
    // The section after ';' formats negative numbers and shows no minus sign, so -2 gives (2,0).
    // Text in double quotes is copied as it stands.
    QTest::newRow("FormatFloat sections and exponent")
        << QStringLiteral("WriteLn(FormatFloat('0.0;(0.0)', -2), '|', FormatFloat('0.00E+00', "
                          "12345), '|', FormatFloat('\"Summe: \"0', 42))")
        << QStringLiteral("(2,0)|1,23E+04|Summe: 42");
    QTest::newRow("FloatToStrF")
        << QStringLiteral("WriteLn(FloatToStrF(1234.5, ffFixed, 15, 2), '|', FloatToStrF(1234.5, "
                          "ffNumber, 15, 1), '|', FloatToStrF(1234.5, ffGeneral, 3, 0))")
        << QStringLiteral("1234,50|1.234,5|1,23E3");
    QTest::newRow("UpCase") << QStringLiteral("WriteLn(UpCase('a'), UpCase('Z'), UpCase('1'))")
                            << QStringLiteral("AZ1");
    QTest::newRow("Succ and Pred")
        << QStringLiteral(
               "WriteLn(Succ(4), ' ', Pred(4), ' ', Succ('a'), ' ', Pred(False) = False)")
        << QStringLiteral("5 3 b False");
    QTest::newRow("Sqr") << QStringLiteral("WriteLn(Sqr(7), ' ', Sqr(1.5))")
                         << QStringLiteral("49 2,25");
    QTest::newRow("Exp and Ln") << QStringLiteral(
                                       "WriteLn(Round(Exp(1) * 1000), ' ', Round(Ln(100) * 1000))")
                                << QStringLiteral("2718 4605");
    QTest::newRow("Sin, Cos, ArcTan")
        << QStringLiteral(
               "WriteLn(Round(Sin(Pi / 2)), ' ', Round(Cos(0)), ' ', Round(ArcTan(1) * 4 * 1000))")
        << QStringLiteral("1 1 3142");
    // Float results without a fraction print without a comma, as 1024 and 3 show.
    QTest::newRow("Power") << QStringLiteral("WriteLn(Power(2, 10), ' ', Power(9, 0.5))")
                           << QStringLiteral("1024 3");
    QTest::newRow("Max and Min")
        << QStringLiteral("WriteLn(Max(3, 9), ' ', Min(3, 9), ' ', Max(2.5, 1), ' ', Min(-1, 0.5))")
        << QStringLiteral("9 3 2,5 -1");
    QTest::newRow("Ceil and Floor")
        << QStringLiteral("WriteLn(Ceil(2.1), ' ', Floor(2.9), ' ', Ceil(-2.1), ' ', Floor(-2.1))")
        << QStringLiteral("3 2 -2 -3");
    // Random(1) can only return 0, so the row stays fixed however Randomize seeds the generator.
    QTest::newRow("Randomize") << QStringLiteral("Randomize; WriteLn(Random(1))")
                               << QStringLiteral("0");
    // The value is beyond 32 bits, and a leading $ reads hexadecimal: $10 is 16.
    QTest::newRow("StrToInt64")
        << QStringLiteral("WriteLn(StrToInt64('9000000000') + 1, ' ', StrToInt64('$10'))")
        << QStringLiteral("9000000001 16");
    QTest::newRow("StrToFloatDef")
        << QStringLiteral("WriteLn(StrToFloatDef('1,5', 0), ' ', StrToFloatDef('x', -1))")
        << QStringLiteral("1,5 -1");
    // A failed TryStrToInt returns False and leaves n as it was, so 42 is printed twice.
    QTest::newRow("TryStrToInt") << QStringLiteral(
                                        "var n: Integer; begin n := 7; WriteLn(TryStrToInt('42', "
                                        "n), n, TryStrToInt('4x', n), n) end")
                                 << QStringLiteral("True42False42");
    // code is the 1-based position of the first bad character: in '12a' that is the 'a', at 3. 0
    // means success, and '2.5' is read with a dot although output uses a comma.
    QTest::newRow("Val") << QStringLiteral(
                                "var n, code: Integer; d: Double; begin Val('123', n, code); "
                                "Write(n, ' ', code); Val('12a', n, code); Write(' ', code); "
                                "Val('2.5', d, code); WriteLn(' ', d, ' ', code) end")
                         << QStringLiteral("123 0 3 2,5 0");
    QTest::newRow("Str") << QStringLiteral("var s: String; begin Str(42, s); WriteLn(s + '!') end")
                         << QStringLiteral("42!");
    // Script strings have no escapes, so '\.' is a set of two delimiters. In 'C:\dir\file.txt' the
    // last of them is the dot, at 1-based position 12; with no delimiter found the result is 0.
    QTest::newRow("LastDelimiter")
        << QStringLiteral(
               "WriteLn(LastDelimiter('\\.', 'C:\\dir\\file.txt'), ' ', LastDelimiter('/', 'abc'))")
        << QStringLiteral("12 0");
    // Both offsets are 1-based start positions: from 3 in 'banana' the first 'a' is at 4, and from
    // 5 it is at 6.
    QTest::newRow("Pos with offset and PosEx")
        << QStringLiteral("WriteLn(Pos('a', 'banana', 3), ' ', PosEx('a', 'banana', 5), ' ', "
                          "PosEx('x', 'banana'))")
        << QStringLiteral("4 6 0");
    QTest::newRow("ReverseString")
        << QStringLiteral("WriteLn(ReverseString('abc'))") << QStringLiteral("cba");
    QTest::newRow("DupeString") << QStringLiteral(
                                       "WriteLn(DupeString('ab', 3), '|', DupeString('x', 0))")
                                << QStringLiteral("ababab|");
    QTest::newRow("DecodeDate") << QStringLiteral(
                                       "var y, m, d: Word; begin DecodeDate(EncodeDate(2024, 2, "
                                       "29), y, m, d); WriteLn(y, '-', m, '-', d) end")
                                << QStringLiteral("2024-2-29");
    QTest::newRow("DecodeTime and EncodeTime")
        << QStringLiteral("var h, m, s, ms: Word; begin DecodeTime(EncodeTime(13, 5, 9, 250), h, "
                          "m, s, ms); WriteLn(h, ':', m, ':', s, '.', ms) end")
        << QStringLiteral("13:5:9.250");
    // 13 Dec 2026 gives 1 and the next day gives 2, so DayOfWeek counts from Sunday = 1. Compare
    // DayOfTheWeek in the row further down.
    QTest::newRow("DayOfWeek") << QStringLiteral("WriteLn(DayOfWeek(EncodeDate(2026, 12, 13)), ' "
                                                 "', DayOfWeek(EncodeDate(2026, 12, 14)))")
                               << QStringLiteral("1 2");
    // Adding one month to 31 January gives the last day of February, 29 in the leap year 2024.
    QTest::newRow("IncMonth") << QStringLiteral(
                                     "WriteLn(DateToStr(IncMonth(EncodeDate(2024, 1, 31), 1)), ' "
                                     "', DateToStr(IncMonth(EncodeDate(2024, 3, 15), -3)))")
                              << QStringLiteral("29.02.2024 15.12.2023");
    QTest::newRow("StrToDate") << QStringLiteral(
                                      "WriteLn(StrToDate('05.03.2004') = EncodeDate(2004, 3, 5))")
                               << QStringLiteral("True");
    // The dot in the directory a.b is not taken as an extension, and a name without an extension
    // simply gets the new one.
    QTest::newRow("ChangeFileExt") << QStringLiteral("WriteLn(ChangeFileExt('C:\\a.b\\datei.gdb', "
                                                     "'.gbk'), ' ', ChangeFileExt('name', '.pas'))")
                                   << QStringLiteral("C:\\a.b\\datei.gbk name.pas");
    // A trailing delimiter is added only when missing: 'x' becomes two characters, and 'C:\dir\'
    // stays the same.
    QTest::newRow("IncludeTrailingPathDelimiter")
        << QStringLiteral("WriteLn(IncludeTrailingPathDelimiter('C:\\dir\\'), ' ', "
                          "Length(IncludeTrailingPathDelimiter('x')))")
        << QStringLiteral("C:\\dir\\ 2");
    QTest::newRow("GetCurrentDir")
        << QStringLiteral("WriteLn(DirectoryExists(GetCurrentDir))") << QStringLiteral("True");
    QTest::newRow("GetTickCount") << QStringLiteral("WriteLn(GetTickCount >= 0)")
                                  << QStringLiteral("True");
    QTest::newRow("Write") << QStringLiteral(
                                  "Write('a', 1); Write('b'); WriteLn('c'); Write('rest')")
                           << QStringLiteral("a1bc|rest");
    QTest::newRow("FreeAndNil") << QStringLiteral(
                                       "var L: TStringList; begin L := TStringList.Create; "
                                       "FreeAndNil(L); WriteLn(Assigned(L)) end")
                                << QStringLiteral("False");
    // libraryRoutines requires execute to succeed, so Halt ends the run without an error, and the
    // second line is never written.
    QTest::newRow("Halt") << QStringLiteral("WriteLn('vor'); Halt; WriteLn('nach')")
                          << QStringLiteral("vor");
    // Abort outside a try also ends the run without a failed execute; 'nach' is not printed.
    QTest::newRow("Abort")
        << QStringLiteral(
               "try Abort except on E: EAbort do WriteLn(E.ClassName) end; Abort; WriteLn('nach')")
        << QStringLiteral("EAbort");
    QTest::newRow("Assert") << QStringLiteral(
                                   "try Assert(1 = 2, 'kaputt') except on E: EAssertionFailed do "
                                   "WriteLn(E.Message) end; Assert(True)")
                            << QStringLiteral("kaputt");
    // CompareStr compares character codes and is case sensitive: 'a' sorts after 'B'.
    QTest::newRow("CompareStr")
        << QStringLiteral("WriteLn(CompareStr('a', 'B') > 0, ' ', CompareStr('a', 'a'))")
        << QStringLiteral("True 0");
    QTest::newRow("AnsiCompareText and AnsiSameText")
        << QStringLiteral("WriteLn(AnsiCompareText('ärger', 'ÄRGER'), ' ', AnsiSameText('Öl', "
                          "'öL'), ' ', AnsiCompareText('a', 'B') < 0)")
        << QStringLiteral("0 True True");
    QTest::newRow("VarIsEmpty")
        << QStringLiteral(
               "var v: Variant; begin Write(VarIsEmpty(v)); v := 1; WriteLn(VarIsEmpty(v)) end")
        << QStringLiteral("TrueFalse");
    // Byte keeps the low 8 bits: 300 - 256 = 44. Integer('A') gives the character code 65.
    QTest::newRow("casts") << QStringLiteral("WriteLn(Char(66), Integer('A'), ' ', Byte(300), ' ', "
                                             "Ord(Boolean(1)), ' ', Integer(True))")
                           << QStringLiteral("B65 44 1 1");
    QTest::newRow("High, Low and SizeOf of types")
        << QStringLiteral(
               "WriteLn(High(Integer), ' ', Low(Integer), ' ', High(Byte), ' ', High(Int64), ' ', "
               "SizeOf(Integer), ' ', SizeOf(Byte), ' ', SizeOf(Double), ' ', High(Boolean))")
        << QStringLiteral("2147483647 -2147483648 255 9223372036854775807 4 1 8 True");
    // From 28.02.2024: -30 days gives 29.01, and +14 days gives 13.03 because February has 29
    // days. IncYear of 29.02.2024 clamps to 28.02.2025.
    QTest::newRow("IncDay, IncWeek, IncYear")
        << QStringLiteral("var d: TDateTime; begin d := EncodeDate(2024, 2, 28); "
                          "WriteLn(DateToStr(IncDay(d)), ' ', DateToStr(IncDay(d, -30)), ' ', "
                          "DateToStr(IncWeek(d, 2)), ' ', DateToStr(IncYear(IncDay(d), 1))) end")
        << QStringLiteral("29.02.2024 29.01.2024 13.03.2024 28.02.2025");
    // 23:30 plus 30 minutes is exactly midnight, so DateTimeToStr shows only the date
    // (01.04.2024), while +60 minutes shows 00:30:00.
    QTest::newRow("IncHour and IncMinute across midnight")
        << QStringLiteral("var d: TDateTime; begin d := EncodeDateTime(2024, 3, 31, 23, 30, 0, 0); "
                          "WriteLn(DateTimeToStr(IncHour(d)), '|', DateTimeToStr(IncMinute(d, "
                          "30)), '|', DateTimeToStr(IncMinute(d, -90)), '|', "
                          "DateTimeToStr(IncSecond(d, 15))) end")
        << QStringLiteral("01.04.2024 00:30:00|01.04.2024|31.03.2024 22:00:00|31.03.2024 23:30:15");
    // a to b spans 47 h 59 min, so whole days give 1 in either order, hours give 47 and minutes
    // give 47*60+59 = 2879. SecondsBetween is 7 for a step of -7 seconds, so the count has no
    // sign.
    QTest::newRow("DaysBetween, HoursBetween, MinutesBetween")
        << QStringLiteral(
               "var a, b: TDateTime; begin a := EncodeDateTime(2024, 1, 1, 6, 0, 0, 0); "
               "b := EncodeDateTime(2024, 1, 3, 5, 59, 0, 0); WriteLn(DaysBetween(a, b), "
               "' ', DaysBetween(b, a), ' ', HoursBetween(a, b), ' ', MinutesBetween(b, "
               "a), ' ', WeeksBetween(a, a + 14), ' ', SecondsBetween(a, IncSecond(a, "
               "-7))) end")
        << QStringLiteral("1 1 47 2879 2 7");
    // 14.12.2026 is a Monday: DayOfTheWeek gives 1 (Monday first) while DayOfWeek gives 2 (Sunday
    // first). DayOfTheYear is 334 + 14 = 348 in a year that is not a leap year.
    QTest::newRow("DayOf, MonthOf, YearOf, HourOf, MinuteOf, SecondOf")
        << QStringLiteral(
               "var d: TDateTime; begin d := EncodeDateTime(2026, 12, 14, 5, 6, 7, 8); "
               "Write(DayOf(d), ' ', MonthOf(d), ' ', YearOf(d), ' ', HourOf(d), ' '); Write("
               "MinuteOf(d), ' ', SecondOf(d), ' ', MilliSecondOf(d), ' '); WriteLn("
               "DayOfTheWeek(d), ' ', DayOfWeek(d), ' ', DayOfTheYear(d), ' ', WeekOf(d)) "
               "end")
        << QStringLiteral("14 12 2026 5 6 7 8 1 2 348 51");
    // EndOfTheMonth is the last millisecond of the month, and DateTimeToStr of StartOfTheMonth
    // drops the midnight time.
    QTest::newRow("StartOfTheMonth and EndOfTheMonth")
        << QStringLiteral("var d: TDateTime; begin d := EncodeDateTime(2023, 2, 14, 9, 0, 0, 0); "
                          "WriteLn(DateTimeToStr(StartOfTheMonth(d)), '|', "
                          "FormatDateTime('dd.mm.yyyy hh:nn:ss.zzz', EndOfTheMonth(d)), '|', "
                          "DateToStr(EndOfTheYear(d)), '|', DateToStr(StartOfTheYear(d))) end")
        << QStringLiteral("01.02.2023|28.02.2023 23:59:59.999|31.12.2023|01.01.2023");
    QTest::newRow("IsLeapYear and DaysInMonth")
        << QStringLiteral(
               "WriteLn(IsLeapYear(2000), IsLeapYear(1900), IsLeapYear(2024), ' ', "
               "DaysInMonth(EncodeDate(2024, 2, 10)), ' ', DaysInMonth(EncodeDate(2023, "
               "2, 10)), ' ', DaysInAMonth(2024, 4), ' ', DaysInYear(EncodeDate(2024, 5, "
               "1)), ' ', IsValidDate(2023, 2, 29))")
        << QStringLiteral("TrueFalseTrue 29 28 30 366 False");
    // The date comparisons ignore the time: 23:00 and 01:00 of the same day compare 0. SameTime(a,
    // a + 1) is True because only the day differs.
    QTest::newRow("DateOf, TimeOf, CompareDate, SameDate")
        << QStringLiteral(
               "var a, b: TDateTime; begin a := EncodeDateTime(2024, 5, 1, 23, 0, 0, 0); "
               "b := EncodeDateTime(2024, 5, 1, 1, 0, 0, 0); Write(DateToStr(DateOf(a)), "
               "' ', TimeToStr(TimeOf(a)), ' ', CompareDate(a, b), ' '); Write(CompareDate(a, "
               "b + 1), ' ', CompareDate(b + 1, a), ' ', SameDate(a, b), ' '); WriteLn("
               "CompareDateTime(a, b), ' ', CompareTime(b, a), ' ', SameTime(a, a + 1)) "
               "end")
        << QStringLiteral("01.05.2024 23:00:00 0 -1 1 True 1 -1 True");
    // 03.01.2024 minus 7 days is 27.12.2023. From 10.01.2024 12:00 back to 03.01 the span is 7.5
    // days, which DaysBetween truncates to 7.
    QTest::newRow("a backup file aged by its name")
        << QStringLiteral("var d: TDateTime; begin d := StrToDate('03.01.2024'); "
                          "WriteLn('Firma_' + FormatDateTime('yyyymmdd', IncDay(d, -7)) + '.zip', "
                          "' ', DaysBetween(StrToDateTime('10.01.2024 12:00'), d)) end")
        << QStringLiteral("Firma_20231227.zip 7");
    // 1700000000 s is 19675 days and 80000 s, and 80000 s is 22:13:20. The shown time has no zone
    // offset added, although TZ is Europe/Berlin.
    QTest::newRow("DateTimeToUnix and UnixToDateTime")
        << QStringLiteral("WriteLn(DateTimeToUnix(EncodeDate(1970, 1, 2)), ' ', "
                          "DateTimeToStr(UnixToDateTime(1700000000)))")
        << QStringLiteral("86400 14.11.2023 22:13:20");
    // Without a precision %e shows 15 significant digits, and the exponent always has three digits
    // with a sign.
    QTest::newRow("Format %e with a three-digit exponent")
        << QStringLiteral("WriteLn(Format('%e|%.3e|%e', [12345.678, -0.00015, 1E100]))")
        << QStringLiteral("1,23456780000000E+004|-1,50E-004|1,00000000000000E+100");
    // Each * takes the next argument as width or precision: 4 pads 7 to "   7", -3 left-aligns 'a'
    // to "a  ", and 6.1 turns 2.71 into "   2,7".
    QTest::newRow("Format with the width from the arguments")
        << QStringLiteral("WriteLn(Format('[%*d|%-*s|%*.*f]', [4, 7, 3, 'a', 6, 1, 2.71]))")
        << QStringLiteral("[   7|a  |   2,7]");
    // UpperCase and LowerCase leave umlauts and ß untouched, while the Ansi variants change
    // umlauts too.
    QTest::newRow("UpperCase and LowerCase change only a to z")
        << QStringLiteral("WriteLn(UpperCase('äöü straße abc'), '|', LowerCase('ÄÖÜ ABC'), '|', "
                          "AnsiUpperCase('äöü abc'), '|', AnsiLowerCase('ÄÖÜ ABC'))")
        << QStringLiteral("äöü STRAßE ABC|ÄÖÜ abc|ÄÖÜ ABC|äöü abc");
    // Low and High follow the declared bounds 0..2, Length is 3, and both Tage[2, 1] and
    // Tage[1][0] index the two-dimensional constant.
    QTest::newRow("typed constant arrays")
        << QStringLiteral("var k: Integer; const Namen: array[0..2] of String = ('Nacht', "
                          "'Mittag', 'Abend'); Tage: array[1..2, 0..1] of Integer = ((1, 2), (3, "
                          "4)); Teiler: array[1..2] of Double = (2, 0.5); begin for k := "
                          "Low(Namen) to High(Namen) do "
                          "Write(Namen[k], ' '); WriteLn(Length(Namen), ' ', Tage[2, 1], ' ', "
                          "Tage[1][0], ' ', Teiler[1] + Teiler[2]) end")
        << QStringLiteral("Nacht Mittag Abend 3 4 1 2,5");
    // GetTickCount above 1000 assumes the system has been up for more than a second; after
    // Sleep(20) the difference must be at least 20.
    QTest::newRow("GetTickCount counts from the system's start")
        << QStringLiteral("var t: Int64; begin t := GetTickCount; Sleep(20); "
                          "WriteLn(t > 1000, ' ', GetTickCount - t >= 20) end")
        << QStringLiteral("True True");
    // Byte 255 + 1 wraps silently to 0, and Integer 7 - 10 gives -3. F(1) = 3 and F(2) = 6 - 1 =
    // 5. Only the Int64 step past High(Int64) raises EIntOverflow, and i keeps its last value.
    QTest::newRow("integer steps keep their overflow check and the width of the type")
        << QStringLiteral("var i: Int64; b: Byte; k: Integer; function F(n: Integer): Integer; "
                          "begin Result := n * 3; if n >= 2 then Result := Result - 1; "
                          "Result := Result + 0 end; begin b := 255; b := b + 1; k := 7; "
                          "k := k - 10; i := High(Int64) - 1; i := i + 1; Write(b, ' ', k, ' ', "
                          "F(1), ' ', F(2), ' ', 3 + k, ' '); try i := i + 1 except on E: "
                          "EIntOverflow do WriteLn(E.Message, ' ', i = High(Int64)) end end")
        << QStringLiteral("0 -3 3 5 0 Integer-Überlauf True");
    QTest::newRow("EncodeDate of an impossible date")
        << QStringLiteral("try EncodeDate(2023, 2, 29) except on E: EConvertError do "
                          "WriteLn(E.Message) end")
        << QStringLiteral("Ungültiges Argument zum Codieren des Datums");
}

// Each routine in a short program: statements, or a block with its own var section.
void TestPascal::libraryRoutines() {
    // A row starting with "var " brings its own begin...end and needs only the final dot; other
    // rows are wrapped in a main block with line breaks.
    QFETCH(QString, statements);
    QFETCH(QString, expected);
    const QString script = statements.startsWith(QLatin1String("var "))
                               ? statements + QStringLiteral(".")
                               : QStringLiteral("begin\n") + statements + QStringLiteral("\nend.");
    Interpreter in;
    QStringList output;
    in.setOutputHandler([&](const QString& s) { output << s; });
    QVERIFY2(in.compile(script), qPrintable(in.lastError().text()));
    QVERIFY2(in.execute(), qPrintable(in.lastError().text()));
    // Joining with "|" lets one string check both the split into lines and a trailing Write that
    // has no WriteLn.
    QCOMPARE(output.join(QLatin1Char('|')), expected);
}

// C, English, German and French defaults; the expected texts are the same for every row.
void TestPascal::dateTextsUnderEveryLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("fr_FR") << QLocale(QLocale::French, QLocale::France);
}

// The program is German whatever the machine's locale: the date and time routines write the
// German forms, and DateTimeToStr leaves out a time of exactly midnight.
void TestPascal::dateTextsUnderEveryLocale() {
    QFETCH(QLocale, locale);
    // QLocale() copies the current default, so it can be put back afterwards.
    const QLocale saved;
    QLocale::setDefault(locale);
    // d + 0.125 adds an eighth of a day, 3 hours, so 12:00:07 becomes 15:00:07 and h:mm am/pm
    // gives 3:00 pm. In 'yy/m/d' the slash turns into the date separator, giving 04.3.5. IncMonth
    // keeps the time part, which DateToStr then drops.
    const QString script = QStringLiteral(
        "var d: TDateTime;\n"
        "begin\n"
        "  d := EncodeDate(2004, 3, 5) + EncodeTime(12, 0, 7, 0);\n"
        "  WriteLn(DateToStr(d));\n"
        "  WriteLn(DateTimeToStr(d));\n"
        "  WriteLn(TimeToStr(EncodeTime(13, 5, 9, 0)));\n"
        "  WriteLn(DateTimeToStr(EncodeDate(2004, 3, 5)));\n"
        "  WriteLn(FormatDateTime('dddd mmmm, ddd mmm', d));\n"
        "  WriteLn(FormatDateTime('dddddd', EncodeDate(2026, 12, 14)));\n"
        "  WriteLn(FormatDateTime('c|ddddd|t|tt|yy/m/d|h:mm am/pm|hh:nn:ss.zzz', d + 0.125));\n"
        "  WriteLn(FormatDateTime('', EncodeDate(2004, 7, 1)), ' ', d, ' ', TimeOf(d));\n"
        "  WriteLn(DateToStr(StrToDate('5.3.04')), ' ', DateTimeToStr(StrToDateTime('5.7.2004 "
        "7:08')));\n"
        "  WriteLn(Frac(EncodeDate(2004, 7, 1)), ' ', Trunc(EncodeDate(2004, 7, 1)));\n"
        "  WriteLn(DateToStr(IncMonth(EncodeDate(2004, 3, 28) + 0.99)));\n"
        "end.");
    Interpreter in;
    QStringList output;
    in.setOutputHandler([&](const QString& s) { output << s; });
    const bool ok = in.compile(script) && in.execute();
    // The default is restored before the QVERIFY, because a failing QVERIFY returns at once and
    // would leave the changed locale to the later tests.
    QLocale::setDefault(saved);
    QVERIFY2(ok, qPrintable(in.lastError().text()));
    const QStringList expected = {
        QStringLiteral("05.03.2004"),
        QStringLiteral("05.03.2004 12:00:07"),
        QStringLiteral("13:05:09"),
        QStringLiteral("05.03.2004"),
        QStringLiteral("Freitag März, Fr Mrz"),
        QStringLiteral("Montag, 14. Dezember 2026"),
        QStringLiteral("05.03.2004 15:00:07|05.03.2004|15:00|15:00:07|04.3.5|3:00 pm|15:00:07.000"),
        QStringLiteral("01.07.2004 05.03.2004 12:00:07 12:00:07"),
        QStringLiteral("05.03.2004 05.07.2004 07:08:00"),
        QStringLiteral("0 38169"),
        QStringLiteral("28.04.2004"),
    };
    QCOMPARE(output, expected);
}

void TestPascal::sourcePosToCaret_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("line");
    const QString crlf = QStringLiteral("ab\r\ncd");
    QTest::newRow("after LF") << crlf << 5 << 1 << 2;
    QTest::newRow("after CR") << crlf << 4 << 0 << 2;
    QTest::newRow("first line") << crlf << 2 << 2 << 1;
    QTest::newRow("start") << crlf << 0 << 0 << 1;
    QTest::newRow("past the end") << crlf << 99 << 2 << 2;
    QTest::newRow("LF only") << QStringLiteral("ab\ncd\nef") << 7 << 1 << 3;
    QTest::newRow("CR only") << QStringLiteral("ab\rcd") << 4 << 1 << 2;
}

void TestPascal::sourcePosToCaret() {
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, column);
    QFETCH(int, line);
    const Caret c = ds::pascal::sourcePosToCaret(text, offset);
    QCOMPARE(c.column, column);
    QCOMPARE(c.line, line);
}

void TestPascal::compileErrorPosition_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("message");
    // "var x: Integer;\r\n" (17) + "begin\r\n" (7) + "  x := 1\r\n" (10) = 34, so 36 is the x on
    // the next line, where the parser finds it instead of 'end'.
    QTest::newRow("missing semicolon")
        << QStringLiteral("var x: Integer;\r\nbegin\r\n  x := 1\r\n  x := 2;\r\nend.") << 36
        << QStringLiteral("'end' erwartet, aber 'x' gefunden");
    QTest::newRow("unknown identifier") << QStringLiteral("begin\r\n  y := 1;\r\nend.") << 9
                                        << QStringLiteral("Unbekannter Bezeichner 'y'");
    // 6 characters of "begin\n" plus "  WriteLn(" put the opening quote at 16; the error points at
    // the start of the string, not at the line end.
    QTest::newRow("unterminated string") << QStringLiteral("begin\n  WriteLn('abc);\nend.") << 16
                                         << QStringLiteral("String ohne Ende");
    QTest::newRow("wrong argument count")
        << QStringLiteral("begin\r\n  WriteLn(Copy('a'));\r\nend.") << 17
        << QStringLiteral("Falsche Anzahl von Argumenten für Copy");
    QTest::newRow("not a variable")
        << QStringLiteral("procedure P(var a: Integer); begin end;\nbegin P(3) end.") << 48
        << QStringLiteral("Variable erforderlich");
    QTest::newRow("unterminated comment")
        << QStringLiteral("begin { no end\r\nend.") << 6 << QStringLiteral("Kommentar ohne Ende");
    // An empty QString gives position 0 and reports the end of the text.
    QTest::newRow("empty text") << QString() << 0
                                << QStringLiteral(
                                       "'begin' erwartet, aber Ende des Textes gefunden");
    // What Pascal refuses at compile time, not when the script runs.
    QTest::newRow("const parameter changed")
        << QStringLiteral(
               "procedure P(const a: Integer);\r\nbegin\r\n  a := 1;\r\nend;\r\nbegin end.")
        << 43 << QStringLiteral("Konstanter Parameter 'a' kann nicht geändert werden");
    QTest::newRow("const parameter as var argument")
        << QStringLiteral("procedure Q(var x: Integer); begin end;\nprocedure P(const a: Integer); "
                          "begin Q(a) end;\nbegin end.")
        << 79 << QStringLiteral("Konstanter Parameter 'a' kann nicht geändert werden");
    // 17 + 7 + 22 characters for the first three lines, then "    i " reach 52, again the ':='.
    QTest::newRow("loop variable changed")
        << QStringLiteral("var i: Integer;\r\nbegin\r\n  for i := 1 to 3 do\r\n    i := 5;\r\nend.")
        << 52 << QStringLiteral("Der FOR-Schleifenvariablen 'i' kann nichts zugewiesen werden");
    QTest::newRow("loop variable incremented")
        << QStringLiteral("var i: Integer;\nbegin for i := 1 to 3 do Inc(i) end.") << 45
        << QStringLiteral("Der FOR-Schleifenvariablen 'i' kann nichts zugewiesen werden");
    QTest::newRow("integer condition")
        << QStringLiteral("begin\r\n  if 1 then WriteLn('x');\r\nend.") << 12
        << QStringLiteral("Ausdruckstyp muss BOOLEAN sein");
    QTest::newRow("integer loop condition")
        << QStringLiteral("var n: Integer;\nbegin while n do n := 0 end.") << 28
        << QStringLiteral("Ausdruckstyp muss BOOLEAN sein");
    QTest::newRow("break outside a loop")
        << QStringLiteral("begin\r\n  Break;\r\nend.") << 9
        << QStringLiteral("BREAK oder CONTINUE außerhalb einer Schleife");
    QTest::newRow("continue in a routine called from a loop")
        << QStringLiteral(
               "procedure P; begin Continue end;\nvar i: Integer;\nbegin for i := 1 to 2 do P end.")
        << 19 << QStringLiteral("BREAK oder CONTINUE außerhalb einer Schleife");
    QTest::newRow("set joined with an integer")
        << QStringLiteral("type TM = set of 0..7;\nvar m: TM;\nbegin m := m + 1 end.") << 49
        << QStringLiteral("Inkompatible Typen: Menge erwartet");
    QTest::newRow("set compared by <")
        << QStringLiteral("type TM = set of 0..7;\nvar m: TM;\nbegin if m < [1] then end.") << 45
        << QStringLiteral("Operator ist auf Mengen nicht anwendbar");
    // 0..256 holds 257 values, which is too many for a set; the error points at 'set', 10
    // characters in.
    QTest::newRow("set of too many elements")
        << QStringLiteral("type TM = set of 0..256;\nbegin end.") << 10
        << QStringLiteral("Basistyp der Menge außerhalb des Bereichs");
    QTest::newRow("set of a string type")
        << QStringLiteral("var m: set of String;\nbegin end.") << 7
        << QStringLiteral("Basistyp der Menge außerhalb des Bereichs");
    QTest::newRow("Include into an integer")
        << QStringLiteral("var n: Integer;\nbegin Include(n, 1) end.") << 30
        << QStringLiteral("Mengenvariable erforderlich");
    QTest::newRow("misspelt type name") << QStringLiteral("var d: TDateTme;\r\nbegin end.") << 7
                                        << QStringLiteral("Unbekannter Typ 'TDateTme'");
    QTest::newRow("misspelt exception class")
        << QStringLiteral("begin try except on E: EConvertEror do ; end end.") << 23
        << QStringLiteral("Unbekannter Typ 'EConvertEror'");
    QTest::newRow("integer constant too large")
        << QStringLiteral("begin WriteLn(99999999999999999999) end.") << 14
        << QStringLiteral("Integer-Konstante zu groß");
    QTest::newRow("typed constant array with too few elements")
        << QStringLiteral("const A: array[1..3] of Integer = (1, 2);\nbegin end.") << 34
        << QStringLiteral("Anzahl der Elemente (2) weicht von der Deklaration (3) ab");
    QTest::newRow("class of a script not derived from Exception")
        << QStringLiteral("type TMein = class(TStringList);\nbegin end.") << 19
        << QStringLiteral("Eine Klasse des Skripts muss von Exception abstammen ('TStringList')");
    QTest::newRow("cast to an unknown class")
        << QStringLiteral("var o: TObject;\nbegin o := o as TGibtsNicht end.") << 32
        << QStringLiteral("Unbekannter Typ 'TGibtsNicht'");
}

// pos is a 0-based offset into the script, while lastError().column is 1-based, hence c.column +
// 1. A failed compile must also leave the interpreter without a program.
void TestPascal::compileErrorPosition() {
    QFETCH(QString, script);
    QFETCH(int, pos);
    QFETCH(QString, message);
    Interpreter in;
    QVERIFY(!in.compile(script));
    QCOMPARE(in.lastError().message, message);
    QCOMPARE(in.lastError().pos, pos);
    const Caret c = ds::pascal::sourcePosToCaret(script, pos);
    QCOMPARE(in.lastError().line, c.line);
    QCOMPARE(in.lastError().column, c.column + 1);
    QVERIFY(!in.isCompiled());
}

// peek looks at the next token without consuming it, and next consumes it. The text mixes CRLF, LF
// and lone CR line breaks with a brace comment across a CRLF and a (* *) comment holding a CR, and
// every token position must agree with sourcePosToCaret.
void TestPascal::tokenPositions() {
    const QString text = QStringLiteral("begin\r\n  x := 'a'#13 { c\r\n }\n  y(* \r *)z\rend.");
    Lexer lex(text);
    QList<std::tuple<int, int, int>> seen;
    while (lex.peek().kind != Tok::End) {
        const Token t = lex.next();
        seen << std::make_tuple(t.pos, t.line, t.column);
        const Caret c = ds::pascal::sourcePosToCaret(text, t.pos);
        QCOMPARE(t.line, c.line);
        QCOMPARE(t.column, c.column + 1);
    }
    // Eight tokens: begin, x, :=, 'a'#13 as one string token, y, z, end and the dot; comments give
    // no tokens.
    QCOMPARE(seen.size(), 8);
    QCOMPARE(seen[1], std::make_tuple(9, 2, 3));  // x
    QCOMPARE(seen[3], std::make_tuple(14, 2, 8)); // 'a'#13
    QCOMPARE(seen[4], std::make_tuple(31, 4, 3)); // y
}

void TestPascal::runtimeErrorLine() {
    Interpreter in;
    QVERIFY(in.compile(
        QStringLiteral("var a, b: Integer;\r\nbegin\r\n  b := 0;\r\n  a := 10 div b;\r\nend.")));
    QVERIFY(!in.execute());
    QCOMPARE(in.lastError().line, 4);
    QVERIFY(in.lastError().runtime);
    QCOMPARE(in.lastError().text(), QStringLiteral("Zeile 4, Spalte 3: Division durch Null"));
    // The program stays compiled and can run again.
    QVERIFY(!in.execute());
    QCOMPARE(in.lastError().line, 4);
}

void TestPascal::steppingStopsAndEvaluates() {
    const QString script = QStringLiteral("var x: Integer;\r\n"          // 1
                                          "procedure P(a: Integer);\r\n" // 2
                                          "var t: String;\r\n"           // 3
                                          "begin\r\n"                    // 4
                                          "  t := 'in P';\r\n"           // 5
                                          "  x := a * 2;\r\n"            // 6
                                          "end;\r\n"                     // 7
                                          "begin\r\n"                    // 8
                                          "  x := 1;\r\n"                // 9
                                          "  P(5);\r\n"                  // 10
                                          "  if x > 3 then\r\n"          // 11
                                          "    x := 3;\r\n"              // 12
                                          "end.");
    Interpreter in;
    QVERIFY(in.compile(script));
    QList<int> stops;
    QStringList seen;
    // sourcePosToCaret turns the offset into a line, so stops can be checked against the line
    // numbers in the comments of the script.
    in.setRunLineHook([&](int pos) {
        const int line = ds::pascal::sourcePosToCaret(script, pos).line;
        stops << line;
        QCOMPARE(in.currentPos(), pos);
        if (line == 6) {
            QCOMPARE(in.currentRoutine(), QStringLiteral("P"));
            // A runtime error inside evaluate comes back as the result text ("Division durch
            // Null") and does not end the run.
            seen << in.evaluate(QStringLiteral("a")).text << in.evaluate(QStringLiteral("x")).text
                 << in.evaluate(QStringLiteral("t + '!'")).text
                 << in.evaluate(QStringLiteral("a div 0")).text;
            // frameVariables lists only the current routine's parameters and locals, not the
            // global x.
            QStringList vars;
            for (const VariableInfo& v : in.frameVariables())
                vars << v.name + '=' + v.valueText + ':' + v.kind;
            seen << vars.join(',');
        }
        // Back in the main block after P has returned, x is 10, and P's parameter a is out of
        // scope, so evaluating it is a compile error.
        if (line == 11) {
            seen << in.evaluate(QStringLiteral("x")).text;
            const EvalResult r = in.evaluate(QStringLiteral("a"));
            QVERIFY(r.compileError);
            seen << r.text;
            QCOMPARE(in.globalVariables().size(), 1);
            QCOMPARE(in.globalVariables().first().valueText, QStringLiteral("10"));
        }
    });
    QVERIFY2(in.execute(), qPrintable(in.lastError().text()));
    QCOMPARE(stops, (QList<int>{9, 10, 5, 6, 11, 12}));
    QCOMPARE(seen, (QStringList{QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("in P!"),
                                QStringLiteral("Division durch Null"),
                                QStringLiteral("a=5:parameter,t=in P:local"), QStringLiteral("10"),
                                QStringLiteral("Unbekannter Bezeichner 'a'")}));
}

// Needs a running Qt application (QTEST_GUILESS_MAIN provides one) so the nested QEventLoop can
// deliver the queued timer.
void TestPascal::nestedWaitThenRunToEnd() {
    // The host waits in a nested event loop at the first stop; a queued "run" removes the
    // hook and ends the wait, and the script runs to its end without further stops.
    Interpreter in;
    QStringList out;
    in.setOutputHandler([&](const QString& s) { out << s; });
    // s is never set before the loop, and the output 55 = 1 + ... + 10 shows that global variables
    // start at zero.
    QVERIFY(in.compile(QStringLiteral("var i, s: Integer;\nbegin\n  for i := 1 to 10 do\n    s := "
                                      "s + i;\n  ShowMessage(IntToStr(s));\nend.")));
    int stops = 0;
    in.setRunLineHook([&](int) {
        ++stops;
        QEventLoop wait;
        // The zero-delay timer fires only once wait.exec() is processing events, so the quit never
        // comes before the wait starts.
        QTimer::singleShot(0, &wait, [&] {
            in.setRunLineHook({});
            wait.quit();
        });
        wait.exec();
    });
    QVERIFY(in.execute());
    // The hook is cleared at its first call, so it runs exactly once even though the loop has ten
    // more statements.
    QCOMPARE(stops, 1);
    QCOMPARE(out, QStringList{QStringLiteral("55")});
}

// The loop never ends by itself; requestStop at the 50th hook call is what ends the run.
void TestPascal::stopFromHook() {
    Interpreter in;
    QVERIFY(
        in.compile(QStringLiteral("var n: Integer;\nbegin\n  try\n    while True do\n      n := n "
                                  "+ 1;\n  finally\n    ShowMessage('finally');\n  end;\nend.")));
    QStringList out;
    in.setOutputHandler([&](const QString& s) { out << s; });
    int calls = 0;
    in.setRunLineHook([&](int) {
        if (++calls == 50)
            in.requestStop();
    });
    QVERIFY(!in.execute());
    QVERIFY(in.lastError().terminated);
    QCOMPARE(in.lastError().line, 5);
    QVERIFY(out.isEmpty()); // a stopped script runs no more script code
    QVERIFY(!in.isRunning());
    // The interpreter is usable again.
    in.setRunLineHook({});
    QVERIFY(in.compile(QStringLiteral("begin ShowMessage('again') end.")));
    QVERIFY(in.execute());
    QCOMPARE(out, QStringList{QStringLiteral("again")});
}

// evaluate works with no compiled program for plain expressions, but a name such as Memo1 is a
// compile error until an object of that name is added.
void TestPascal::evaluateOutsideRun() {
    Interpreter in;
    EvalResult r = in.evaluate(QStringLiteral("1 + 2"));
    QVERIFY(r.ok);
    QCOMPARE(r.text, QStringLiteral("3"));
    QCOMPARE(r.value.toLongLong(), 3);
    r = in.evaluate(QString());
    QVERIFY(r.compileError);
    QCOMPARE(r.text, QStringLiteral("Ausdruck erwartet, aber Ende des Textes gefunden"));
    r = in.evaluate(QStringLiteral("Memo1.Lines.Count"));
    QVERIFY(r.compileError);

    TestHost host;
    in.addObject(QStringLiteral("Datensicherung"), &host);
    // After execute the global X keeps its value 5, and the routine Twice can still be called from
    // evaluate.
    QVERIFY(in.compile(QStringLiteral("var X: Integer; function Twice(n: Integer): Integer; begin "
                                      "Result := n * 2 end;\nbegin X := 5 end.")));
    QVERIFY(in.execute());
    QCOMPARE(in.evaluate(QStringLiteral("X")).text, QStringLiteral("5"));
    QCOMPARE(in.evaluate(QStringLiteral("Twice(X) + 1")).text, QStringLiteral("11"));
    QCOMPARE(in.evaluate(QStringLiteral("Datensicherung.Caption")).text,
             QStringLiteral("Datensicherung"));
    QCOMPARE(in.evaluate(QStringLiteral("X > 3")).text, QStringLiteral("True"));
    // Null evaluates to an empty text.
    QCOMPARE(in.evaluate(QStringLiteral("Null")).text, QString());
    // X - 5 is 0, so the result is a runtime error: ok and compileError are both false and text
    // holds the message.
    r = in.evaluate(QStringLiteral("X div (X - 5)"));
    QVERIFY(!r.ok && !r.compileError);
    QCOMPARE(r.text, QStringLiteral("Division durch Null"));
    // clear removes the host objects too, so Datensicherung is unknown afterwards.
    in.clear();
    QVERIFY(in.evaluate(QStringLiteral("Datensicherung.Caption")).compileError);
}

// addClassName gives Qt classes script names. ClassName and "is" follow the QObject class chain,
// so TestHost, which has no name of its own, reports the name given to QObject, TComponent.
void TestPascal::hostObjectsCarryScriptClassNames() {
    HostFixture fx;
    Interpreter in;
    in.addClassName(QStringLiteral("QObject"), QStringLiteral("TComponent"));
    in.addClassName(QStringLiteral("TestMemo"), QStringLiteral("TMemo"));
    in.addClassName(QStringLiteral("TestButton"), QStringLiteral("TBitBtn"));
    fx.install(in);
    QStringList output;
    in.setOutputHandler([&](const QString& s) { output << s; });
    const QString script = QStringLiteral(
        "var M: TMemo;\n"
        "begin\n"
        "  M := Memo1;\n"
        "  WriteLn(M.ClassName, ' ', Memo1 is TMemo, ' ', Memo1 is TComponent, ' ',\n"
        "          Memo1 is TBitBtn, ' ', Datensicherung.BT_Weiter.ClassName, ' ',\n"
        "          Datensicherung.ClassName);\n"
        "  Memo1.Name := 'Anders';\n"
        "end.");
    QVERIFY2(in.compile(script), qPrintable(in.lastError().text()));
    QVERIFY(!in.execute());
    QCOMPARE(output, QStringList{QStringLiteral("TMemo True True False TBitBtn TComponent")});
    QCOMPARE(in.lastError().text(),
             QStringLiteral("Zeile 7, Spalte 3: Der Name von Memo1 gehört dem Programm und "
                            "kann nicht geändert werden"));
    // The next script still finds the memo under its name.
    QCOMPARE(fx.memo.objectName(), QStringLiteral("Memo1"));
    QVERIFY(in.compile(QStringLiteral("begin Memo1.Lines.Add('x') end.")));
    QVERIFY2(in.execute(), qPrintable(in.lastError().text()));
}

// Scripts read and write host properties, call methods and reach child objects by name.
// BT_Weiter.Click and the with-block's Click both land on the one TestButton that findChild
// returns, hence 2 clicks.
void TestPascal::hostObjectReachedByScript() {
    HostFixture fx;
    Interpreter in;
    fx.install(in);
    QVERIFY2(in.compile(QStringLiteral(
                 "begin\n"
                 "  Datensicherung.Caption := 'Neu';\n"
                 "  Datensicherung.Count := Datensicherung.Add(2, 40);\n"
                 "  Datensicherung.BT_Weiter.Click;\n"
                 "  with Datensicherung.Button do begin Click; Caption := 'Los' end;\n"
                 "  Memo1.Lines.Add('eins');\n"
                 "  Memo1.Lines.Add('zwei');\n"
                 "  TA_Job.First;\n"
                 "  TA_Job.FieldByName('Art').AsString := '9';\n"
                 "end.")),
             qPrintable(in.lastError().text()));
    QVERIFY2(in.execute(), qPrintable(in.lastError().text()));
    QCOMPARE(fx.host.property("caption").toString(), QStringLiteral("Neu"));
    // Datensicherung.Add(2, 40) returns 42, which the script stores in Count.
    QCOMPARE(fx.host.property("count").toInt(), 42);
    auto* button = fx.host.findChild<TestButton*>();
    QCOMPARE(button->clicks, 2);
    QCOMPARE(button->property("caption").toString(), QStringLiteral("Los"));
    QCOMPARE(fx.memo.m_text, QStringLiteral("eins\nzwei"));
    QCOMPARE(fx.table.rows[0][1], QStringLiteral("9"));

    // Aliases give members a second, Delphi-like name.
    in.addAlias(QStringLiteral("QObject"), QStringLiteral("Titel"), QStringLiteral("caption"));
    in.addAlias(QStringLiteral("TestButton"), QStringLiteral("Druecken"), QStringLiteral("click"));
    QVERIFY(in.compile(QStringLiteral("begin Datensicherung.Titel := Datensicherung.Titel + '!'; "
                                      "Datensicherung.BT_Weiter.Druecken; "
                                      "with Datensicherung do Titel := Titel + '?' end.")));
    QVERIFY2(in.execute(), qPrintable(in.lastError().text()));
    QCOMPARE(fx.host.property("caption").toString(), QStringLiteral("Neu!?"));
    QCOMPARE(button->clicks, 3);

    // A class of the host that scripts create themselves.
    in.registerClass(QStringLiteral("TZaehler"), [](Runtime&, Args& args) -> Object* {
        auto* host = new TestHost;
        host->setProperty("count", static_cast<int>(toInt(args.at(0))));
        return new OwningBinding(host);
    });
    QStringList out;
    in.setOutputHandler([&](const QString& s) { out << s; });
    QVERIFY2(in.compile(QStringLiteral("var Z: TZaehler;\nbegin\n  Z := TZaehler.Create(7);\n"
                                       "  ShowMessage(IntToStr(Z.Add(Z.Count, 1)));\nend.")),
             qPrintable(in.lastError().text()));
    QVERIFY2(in.execute(), qPrintable(in.lastError().text()));
    QCOMPARE(out, QStringList{QStringLiteral("8")});

    // A host object destroyed before the run is nil to the script.
    auto* gone = new TestHost;
    // The object is deleted after addObject, and the script sees nil, so the property write fails
    // at run time instead of touching freed memory.
    in.addObject(QStringLiteral("Gone"), gone);
    delete gone;
    QVERIFY(in.compile(QStringLiteral("begin\n  Gone.Caption := 'x';\nend.")));
    QVERIFY(!in.execute());
    QCOMPARE(in.lastError().text(),
             QStringLiteral("Zeile 2, Spalte 3: Zugriff auf ein nil-Objekt (Caption)"));
}

// The file must hold one byte per character and a CRLF after every line, including the last, and
// LoadFromFile must give back the same two lines.
void TestPascal::stringListFilesAreWindows1252() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    Interpreter in;
    QVERIFY(
        in.compile(QStringLiteral("var L: TStringList;\nbegin\n  L := TStringList.Create;\n  "
                                  "L.Add('Grüße');\n  L.Add('zwei');\n"
                                  "  L.SaveToFile('%1');\n  L.Clear;\n  L.LoadFromFile('%1');\n  "
                                  "ShowMessage(L[0] + '/' + IntToStr(L.Count));\nend.")
                       .arg(path)));
    QStringList out;
    in.setOutputHandler([&](const QString& s) { out << s; });
    QVERIFY2(in.execute(), qPrintable(in.lastError().text()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("Gr\xfc\xdf"
                                     "e\r\nzwei\r\n"));
    QCOMPARE(out, QStringList{QStringLiteral("Grüße/2")});

    const QString streamPath = dir.filePath(QStringLiteral("strom.bin"));
    QVERIFY(in.compile(
        QStringLiteral(
            "var F: TFileStream; M: TMemoryStream;\nbegin\n"
            "  F := TFileStream.Create('%1', fmCreate);\n  F.WriteString('Maß');\n  F.Free;\n"
            "  M := TMemoryStream.Create;\n  M.LoadFromFile('%1');\n"
            "  ShowMessage(IntToStr(M.Size) + M.DataString);\n"
            "  F := TFileStream.Create('%2', fmOpenRead);\nend.")
            .arg(streamPath, dir.filePath(QStringLiteral("fehlt.bin")))));
    out.clear();
    QVERIFY(!in.execute());
    QCOMPARE(out, QStringList{QStringLiteral("3Maß")});
    QCOMPARE(in.lastError().line, 9);
    // Only the start of the message is fixed; the rest is the system's reason, which differs
    // between platforms.
    QVERIFY2(in.lastError().message.startsWith(
                 QStringLiteral("Datei \"%1\" kann nicht geöffnet werden: ")
                     .arg(dir.filePath(QStringLiteral("fehlt.bin")))),
             qPrintable(in.lastError().message));
}

// Random edits of the corpus scripts: every result either fails to compile with a message
// and a position inside the text, or runs (stopped after a budget of statements) to an end.
void TestPascal::mutatedScriptsFailCleanly() {
    // A fixed seed gives the same edits on every run. Each call to random advances the one seed,
    // so adding a script to the corpus changes the edits of all scripts after it.
    const QDir dir(scriptsDir());
    quint32 seed = 12345;
    auto random = [&seed](quint32 bound) {
        // The multiply and add wrap modulo 2^32 through quint32 arithmetic, and the shift drops
        // the low bits, which repeat with short periods in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // DS_MUTATION_ROUNDS raises the number of edits per script for a longer run by hand.
    const int rounds = qEnvironmentVariableIsSet("DS_MUTATION_ROUNDS")
                           ? qEnvironmentVariableIntValue("DS_MUTATION_ROUNDS")
                           : 60;
    // Punctuation, whitespace including CR and LF, a few letters and digits, so the edits break
    // tokens, strings, comments and line structure.
    const QString alphabet = QStringLiteral("();:=.,[]'#{}*+-/<>$ \r\nabegindoxyz0123456789");
    for (const QString& file : dir.entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name)) {
        const auto lines = ds::text::readLines(dir.filePath(file));
        QVERIFY(lines.has_value());
        const QString original = lines->join(QStringLiteral("\r\n"));
        for (int round = 0; round < rounds; ++round) {
            QString text = original;
            // 1 to 4 edits per round; an edit that empties the text ends the edits for that round.
            const int edits = 1 + static_cast<int>(random(4));
            for (int e = 0; e < edits && !text.isEmpty(); ++e) {
                const int at = static_cast<int>(random(static_cast<quint32>(text.size())));
                switch (random(3)) {
                case 0:
                    // Removes 1 to 8 characters; QString::remove stops at the end of the text.
                    text.remove(at, 1 + static_cast<int>(random(8)));
                    break;
                case 1:
                    text.insert(at, alphabet.at(static_cast<int>(
                                        random(static_cast<quint32>(alphabet.size())))));
                    break;
                default:
                    text[at] = alphabet.at(
                        static_cast<int>(random(static_cast<quint32>(alphabet.size()))));
                    break;
                }
            }
            HostFixture fixture;
            Interpreter in;
            fixture.install(in);
            in.setOutputHandler([](const QString&) {});
            in.setDialogHandler([](const QString&, int, int) { return 1; });
            if (!in.compile(text)) {
                QVERIFY(!in.lastError().message.isEmpty());
                // The error position may equal text.size(), which is the end of the text, as in
                // the empty-text row of compileErrorPosition.
                QVERIFY(in.lastError().pos >= 0 && in.lastError().pos <= text.size());
                continue;
            }
            // The budget stops scripts that loop forever: at the 20000th statement requestStop
            // ends the run, and execute then fails with a message.
            int budget = 20000;
            in.setRunLineHook([&](int) {
                if (--budget == 0)
                    in.requestStop();
            });
            if (!in.execute())
                QVERIFY(!in.lastError().message.isEmpty());
        }
    }
}

// Creates a QCoreApplication without a GUI; the event loop of nestedWaitThenRunToEnd needs it.
QTEST_GUILESS_MAIN(TestPascal)
#include "test_pascal.moc"
