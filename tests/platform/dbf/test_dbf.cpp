/*
 * Tests the DBF table writer from end to end. Each test writes a table, and a memo file when there
 * are memo fields, into a temporary folder that is emptied before every test. It then reads the
 * result back through the harness reader as JSON, or as raw file bytes, and compares values,
 * header fields, padding, sizes and permissions. Data-driven tests fix how the pure helpers name
 * the memo file, shorten field names and make them unique, and format numbers as fixed-width text.
 * Other tests require that a rejected value throws DbfError with a German message, and that a
 * failed write leaves the files already on disk untouched.
 */
#include "harness/dbfreadback.h"
#include "platform/dbf/dbferror.h"
#include "platform/dbf/numbertext.h"
#include "platform/dbf/tablewriter.h"
#include "platform/text/windows1252.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sys/stat.h>

using namespace ds::dbf;

namespace {

// Returns "<missing>" when the file cannot be opened, so an absent file never compares equal to an
// empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds the field list in the shape the readback reports, with each type as the single character
// its enum value converts to, so the whole array can be compared in one step.
QJsonArray fieldRows(const std::vector<FieldDef>& fields) {
    QJsonArray rows;
    for (const FieldDef& f : fields)
        rows.append(QJsonObject{{"name", f.name},
                                {"type", QString(QChar::fromLatin1(char(f.type)))},
                                {"length", f.length},
                                {"decimals", f.decimals}});
    return rows;
}

// All 256 byte values in order, so a binary memo must store every byte, zero and high bytes
// included, unchanged.
QByteArray allBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// The text memo of the first record: longer than one memo block, with umlauts.
QString longMemo() {
    QString text;
    // Appends whole lines until at least 1300 characters are reached, so the text ends a little
    // past that length and is identical on every call.
    for (int i = 0; text.size() < 1300; ++i)
        text += QStringLiteral("Zeile %1: Grüße aus Köln, 5 € Maß\r\n").arg(i);
    return text;
}

// One field of each type the writer offers. Its ten entries set the header size checked below: 32
// bytes plus 32 per field.
const std::vector<FieldDef> kAllTypes = {
    {"NAME", FieldType::Character, 12, 0}, {"LANGERTEXT", FieldType::Character, 300, 0},
    {"KLEIN", FieldType::Numeric, 4, 0},   {"MITTEL", FieldType::Numeric, 9, 0},
    {"GROSS", FieldType::Numeric, 18, 0},  {"BETRAG", FieldType::Numeric, 18, 9},
    {"TAG", FieldType::Date, 8, 0},        {"ZEIT", FieldType::Timestamp, 8, 0},
    {"NOTIZ", FieldType::Memo, 10, 0},     {"BILD", FieldType::Binary, 10, 0},
};

} // namespace

class TestDbf : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Runs before each test. Clearing the folder lets the file-listing checks see only the files
    // of the current test.
    void init() {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void everyFieldTypeReadsBack() {
        const QString table = path("alle.dbf");
        {
            TableWriter w(table, kAllTypes);
            w.setText(0, QStringLiteral("Müller & Söhne"));
            w.setText(1, QString(280, u'x') + QStringLiteral("Ende"));
            w.setInteger(2, -999);
            w.setInteger(3, 123456789);
            w.setInteger(4, -12345678901234567);
            w.setDouble(5, -1234.5678901234);
            w.setDate(6, QDate(2024, 2, 29));
            w.setTimestamp(7, QDateTime(QDate(2024, 2, 29), QTime(13, 45, 56, 789)));
            w.setMemoText(8, longMemo());
            w.setMemo(9, allBytes());
            w.post();
            // After the first post the buffer is empty again, so this record has every field null,
            // as the checks on records[1] below expect.
            w.post(); // every field null
            w.setText(0, QStringLiteral("ä"));
            // Scaled value 123456 with scale 5 is 1.23456, padded to the field's 9 decimals in the
            // raw text below.
            w.setScaled(5, 123456, 5);
            w.setTimestamp(7, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
            w.setMemoText(8, QStringLiteral("kurz"));
            // Holds a zero byte and two bytes that also appear as markers in the files. The memo
            // must still come back whole, which is checked as hex below.
            w.setMemo(9, QByteArray("\x1F\x1A\x00z", 4));
            w.post();
            // Counts posted records, including the empty one, before commit writes anything.
            QCOMPARE(w.recordCount(), 3u);
            w.commit();
        }
        const auto back = ds::test::readBackDbf(table);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const QJsonObject t = back.table;
        QCOMPARE(t["version"].toInt(), 0x8B);
        QCOMPARE(t["language"].toInt(), 0x03);
        QCOMPARE(t["numrecords"].toInt(), 3);
        // Each record has one leading byte followed by every field's full length, 398 bytes in
        // all.
        QCOMPARE(t["recordlen"].toInt(), 1 + 12 + 300 + 4 + 9 + 18 + 18 + 8 + 8 + 10 + 10);
        QCOMPARE(t["fields"].toArray(), fieldRows(kAllTypes));
        QCOMPARE(t["memo"]["block_size"].toInt(), 512);
        // 1300+ bytes of text take 3 blocks, 256 bytes 1, then "kurz" and 4 bytes 1 each.
        QCOMPARE(t["memo"]["next_free"].toInt(), 1 + 3 + 1 + 1 + 1);

        const QJsonArray records = t["records"].toArray();
        QCOMPARE(records.size(), 3);
        const QJsonObject full{
            {"NAME", "S:Müller & Söh"},
            {"LANGERTEXT", "S:" + QString(280, u'x') + "Ende"},
            {"KLEIN", "I:-999"},
            {"MITTEL", "I:123456789"},
            {"GROSS", "I:-12345678901234567"},
            {"BETRAG", "F:-1234.567890123"},
            {"TAG", "D:2024-02-29"},
            {"ZEIT", "T:2024-02-29T13:45:56.789"},
            {"NOTIZ", "S:" + longMemo()},
            {"BILD", "X:" + QString::fromLatin1(allBytes().toHex())},
        };
        QCOMPARE(records[0].toObject(), full);
        // dbfread gives an empty text for a blank character field, null for the others.
        for (const QString& name : full.keys()) {
            const QJsonValue empty =
                name == "NAME" || name == "LANGERTEXT" ? QJsonValue("S:") : QJsonValue();
            QCOMPARE(records[1][name], empty);
        }
        QCOMPARE(records[2]["NAME"].toString(), "S:ä");
        QCOMPARE(records[2]["BETRAG"].toString(), "F:1.23456");
        QCOMPARE(records[2]["ZEIT"].toString(), "T:1899-12-30T00:00:00.000");
        QCOMPARE(records[2]["NOTIZ"].toString(), "S:kurz");
        QCOMPARE(records[2]["BILD"].toString(), "X:1f1a007a");

        // Numbers stand right-aligned; an empty field is blank.
        const QJsonArray raw = t["raw"].toArray();
        // The 15-character text is right-aligned in the 18-wide field behind 3 spaces.
        QCOMPARE(raw[0]["BETRAG"].toString(), "   -1234.567890123");
        QCOMPARE(raw[0]["KLEIN"].toString(), "-999");
        QCOMPARE(raw[1]["BETRAG"].toString(), QString(18, u' '));
        QCOMPARE(raw[2]["BETRAG"].toString(), "       1.234560000");
        // The memo field holds the number of its first block, right-aligned in 10 characters. The
        // first memo starts at block 1, directly after block 0.
        QCOMPARE(raw[0]["NOTIZ"].toString(), "         1");

        const QByteArray bytes = readFile(table);
        // The field descriptors end at byte 32 + 32 × 10 = 352, which must hold the 0x0D
        // terminator.
        QCOMPARE(bytes.at(32 + 32 * 10), '\x0D');
        QCOMPARE(bytes.back(), '\x1A');
        // 352 header bytes, the terminator, 3 records of 398 bytes and a trailing end byte give
        // 1548 bytes.
        QCOMPARE(bytes.size(), 32 + 32 * 10 + 1 + 3 * t["recordlen"].toInt() + 1);
        const QByteArray memo = readFile(path("alle.dbt"));
        // The 7 blocks counted in next_free, each 512 bytes, with no tail beyond them.
        QCOMPARE(memo.size(), 7 * 512);
        const QByteArray text = ds::text::toWindows1252(longMemo());
        // The long text sits in block 1 at offset 512. Its header is four marker bytes followed by
        // a little-endian length that includes the 8-byte header itself.
        QCOMPARE(memo.mid(512, 4), QByteArray("\xFF\xFF\x08\x00", 4));
        QCOMPARE(qFromLittleEndian<quint32>(memo.constData() + 516), quint32(text.size() + 8));
        // Directly after the text come two 0x1F bytes, so this checks that the stored length and
        // the text bytes agree.
        QCOMPARE(memo.mid(512 + 8 + text.size(), 2), QByteArray("\x1F\x1F"));
    }

    void plainTableHasNoMemoFile() {
        // The name has no extension. The table must be written under exactly this name.
        const QString table = path("plain");
        {
            TableWriter w(table, {{"NR", FieldType::Numeric, 9, 0}});
            w.setInteger(0, 7);
            w.post();
            w.commit();
        }
        const auto back = ds::test::readBackDbf(table);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        // Without a memo field the version byte differs from the 0x8B of the memo table above.
        QCOMPARE(back.table["version"].toInt(), 0x03);
        QCOMPARE(back.table["records"][0]["NR"].toString(), "I:7");
        // Only "plain" exists: no memo file is created when no field needs one.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"plain"});
    }

    // A table holds the database's data: table and memo file are readable by their owner only
    // under the usual umask 022, also where they replace files readable by everyone.
    void tableAndMemoAreOwnerOnly() {
        // Sets umask 022 so the 0600 check below tests the writer's own mode rather than the
        // process mask. The guard restores the old mask however the test ends.
        const mode_t mask = ::umask(022);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        // Pre-creates the round-two files as world-readable 0644, so replacing them must not keep
        // their old mode.
        for (const char* old : {"privat.dbf", "privat.dbt"}) {
            QFile file(path(old));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), 0644) == 0);
        }
        // Round 0 creates new files; round 1 overwrites the pre-created ones.
        for (int round = 0; round < 2; ++round) {
            TableWriter w(path(round == 0 ? "neu.dbf" : "privat.dbf"),
                          {{"TEXT", FieldType::Memo, 10, 0}});
            w.setMemoText(0, "geheim");
            w.post();
            w.commit();
        }
        for (const char* name : {"neu.dbf", "neu.dbt", "privat.dbf", "privat.dbt"}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path(name)).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), 0600);
        }
    }

    // The memo name replaces only the last extension of the last path component, whatever its
    // case, with a lower-case ".dbt". When that component has no dot, ".dbt" is appended, so dots
    // in folder names are left alone under both separators.
    void memoFileName_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("memo");
        QTest::newRow("replaced") << "/x/kunden.dbf"
                                  << "/x/kunden.dbt";
        QTest::newRow("upper case") << "C:\\Export\\KUNDEN.DBF"
                                    << "C:\\Export\\KUNDEN.dbt";
        QTest::newRow("added") << "/x/kunden"
                               << "/x/kunden.dbt";
        QTest::newRow("dot in folder") << "/x.2005/kunden"
                                       << "/x.2005/kunden.dbt";
        QTest::newRow("dot in windows folder") << "D:\\a.b\\k"
                                               << "D:\\a.b\\k.dbt";
        QTest::newRow("last dot") << "k.tab.dbf"
                                  << "k.tab.dbt";
    }
    void memoFileName() {
        QFETCH(QString, table);
        QFETCH(QString, memo);
        QCOMPARE(ds::dbf::memoFileName(table), memo);
    }

    // Names are capped at 10 characters. A clash, compared ignoring case, gets "_n" with n
    // counting from 2, and the stem is cut so that stem plus suffix still fits in 10. For example,
    // KUNDENNUMMER_NEU becomes KUNDENNU_2.
    void fieldNames_data() {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("short names kept") << QStringList{"NR", "name"} << QStringList{"NR", "name"};
        QTest::newRow("cut") << QStringList{"KUNDENNUMMER"} << QStringList{"KUNDENNUMM"};
        QTest::newRow("cut and made unique")
            << QStringList{"KUNDENNUMMER_ALT", "KUNDENNUMMER_NEU", "KUNDENNUMMER_X"}
            << QStringList{"KUNDENNUMM", "KUNDENNU_2", "KUNDENNU_3"};
        QTest::newRow("unique ignoring case")
            << QStringList{"Nr", "NR", "nr"} << QStringList{"Nr", "NR_2", "nr_3"};
        // The third column cuts to ABCDEFGHIJ, which clashes with the first. Its candidate
        // ABCDEFGH_2 is already taken by the second column, so it moves on to _3.
        QTest::newRow("generated name taken later")
            << QStringList{"ABCDEFGHIJK", "ABCDEFGH_2", "ABCDEFGHIJ"}
            << QStringList{"ABCDEFGHIJ", "ABCDEFGH_2", "ABCDEFGH_3"};
        QTest::newRow("tenth duplicate")
            << QStringList{"A", "A", "A", "A", "A", "A", "A", "A", "A", "A"}
            << QStringList{"A", "A_2", "A_3", "A_4", "A_5", "A_6", "A_7", "A_8", "A_9", "A_10"};
        // Characters outside the allowed set become "_". A name starting with a digit or "_" gets
        // an "F" in front, and an empty name becomes "FIELD".
        QTest::newRow("invalid characters") << QStringList{"Straße Nr", "1TEST", "", "_X"}
                                            << QStringList{"Stra_e_Nr", "F1TEST", "FIELD", "F_X"};
    }
    void fieldNames() {
        QFETCH(QStringList, columns);
        QFETCH(QStringList, names);
        QCOMPARE(ds::dbf::fieldNames(columns), names);
    }

    // Expected text is right-aligned in the given width with exactly the given decimals, or with
    // fewer decimals when that is the only way to fit. The text is empty when even the integer
    // part does not fit.
    void numberText_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text"); // "" when the value does not fit
        QTest::newRow("int") << "int"
                             << "42" << 0 << 4 << 0 << "  42";
        QTest::newRow("int full width") << "int"
                                        << "-999" << 0 << 4 << 0 << "-999";
        QTest::newRow("int too wide") << "int"
                                      << "12345" << 0 << 4 << 0 << "";
        // "-1000" needs 5 characters, so the sign counts against the width of 4.
        QTest::newRow("int sign too wide") << "int"
                                           << "-1000" << 0 << 4 << 0 << "";
        QTest::newRow("int zero") << "int"
                                  << "0" << 0 << 1 << 0 << "0";
        QTest::newRow("int with decimals") << "int"
                                           << "5" << 0 << 18 << 9 << "       5.000000000";
        QTest::newRow("int64 min")
            << "int"
            << "-9223372036854775808" << 0 << 20 << 0 << "-9223372036854775808";
        QTest::newRow("scaled exact") << "scaled"
                                      << "-12345" << 2 << 18 << 9 << "    -123.450000000";
        QTest::newRow("scaled below one") << "scaled"
                                          << "5" << 6 << 18 << 9 << "       0.000005000";
        // 1234567890125 / 10^12 = 1.234567890125. The tenth decimal is 1, so the value rounds down
        // to 1.234567890.
        QTest::newRow("scaled rounded") << "scaled"
                                        << "1234567890125" << 12 << 18 << 9 << "       1.234567890";
        // 99999999995 / 10^10 = 9.9999999995. Rounding at 9 decimals carries up to 10.000000000.
        QTest::newRow("scaled rounded up")
            << "scaled"
            << "99999999995" << 10 << 18 << 9 << "      10.000000000";
        // -4 / 10^10 rounds to zero at 9 decimals and is written without a minus sign.
        QTest::newRow("scaled negative rounds to zero")
            << "scaled"
            << "-4" << 10 << 18 << 9 << "       0.000000000";
        // 1234567890.12345 with 9 decimals would need 20 characters. With 7 decimals it fills the
        // 18 exactly.
        QTest::newRow("scaled fewer decimals to fit")
            << "scaled"
            << "123456789012345" << 5 << 18 << 9 << "1234567890.1234500";
        QTest::newRow("double") << "double"
                                << "0.1" << 0 << 18 << 9 << "       0.100000000";
        QTest::newRow("double negative") << "double"
                                         << "-2.5" << 0 << 18 << 9 << "      -2.500000000";
        QTest::newRow("double negative zero")
            << "double"
            << "-0.0000000001" << 0 << 18 << 9 << "       0.000000000";
        QTest::newRow("double fewer decimals")
            << "double"
            << "123456789.5" << 0 << 18 << 9 << "123456789.50000000";
        // The nearest double to 123456789012345678 is 123456789012345680. That fills all 18
        // characters, so it is written with no decimals and no point.
        QTest::newRow("double integer part only")
            << "double"
            << "123456789012345678" << 0 << 18 << 9 << "123456789012345680";
        QTest::newRow("double tie rounds away from zero") << "double"
                                                          << "0.125" << 0 << 6 << 2 << "  0.13";
        QTest::newRow("double negative tie") << "double"
                                             << "-2.5" << 0 << 4 << 0 << "  -3";
        // 16 decimals plus "0." fill the width of 18 exactly, so the double's error in the 17th
        // digit is rounded away.
        QTest::newRow("double with 16 decimals")
            << "double"
            << "0.30000000000000004" << 0 << 18 << 16 << "0.3000000000000000";
        QTest::newRow("double many digits") << "double"
                                            << "1234.56789" << 0 << 18 << 9 << "    1234.567890000";
        QTest::newRow("double too wide") << "double"
                                         << "1e18" << 0 << 18 << 9 << "";
        QTest::newRow("double nan") << "double"
                                    << "nan" << 0 << 18 << 9 << "";
        QTest::newRow("double inf") << "double"
                                    << "inf" << 0 << 18 << 9 << "";
        // Ties: the value lies exactly halfway, only possible for binary fractions.
        QTest::newRow("double tie at nine decimals")
            << "double"
            << "0.0009765625" << 0 << 18 << 9 << "       0.000976563";
        QTest::newRow("double negative tie at nine decimals")
            << "double"
            << "-0.0009765625" << 0 << 18 << 9 << "      -0.000976563";
        QTest::newRow("double tie carries into a new digit") << "double"
                                                             << "9.5" << 0 << 2 << 0 << "10";
        QTest::newRow("double tie carries past the width") << "double"
                                                           << "999.5" << 0 << 3 << 0 << "";
        QTest::newRow("double tie below the last decimal")
            << "double"
            << "12345678.125" << 0 << 11 << 9 << "12345678.13";
        QTest::newRow("double just below a tie")
            << "double"
            << "0.12499999999999999" << 0 << 6 << 2 << "  0.12";
        QTest::newRow("double negative zero") << "double"
                                              << "-0.0" << 0 << 18 << 9 << "       0.000000000";
        QTest::newRow("double negative zero, no decimals") << "double"
                                                           << "-0.0" << 0 << 1 << 0 << "0";
        QTest::newRow("double negative rounds to zero without decimals")
            << "double"
            << "-0.4" << 0 << 3 << 0 << "  0";
        // The nearest double is -1234567890123456768. Its 20 characters with the sign fit the
        // widest field; the next case shows that 19 is one too few.
        QTest::newRow("double twenty digits, the widest field")
            << "double"
            << "-1234567890123456789" << 0 << 20 << 0 << "-1234567890123456768";
        QTest::newRow("double one digit over the width")
            << "double"
            << "-1234567890123456789" << 0 << 19 << 0 << "";
        QTest::newRow("double huge") << "double"
                                     << "1e300" << 0 << 20 << 18 << "";
    }
    // Parses the value according to the row's kind and calls the matching formatter. The scale
    // column is used only by scaledNumberText.
    void numberText() {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(int, scale);
        QFETCH(int, width);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        std::optional<QByteArray> got;
        if (kind == "double")
            got = doubleNumberText(value.toDouble(), width, decimals);
        else if (kind == "int")
            got = integerNumberText(value.toLongLong(), width, decimals);
        else
            got = scaledNumberText(value.toLongLong(), scale, width, decimals);
        // An empty optional becomes an empty QString, which matches the "" used in the data for
        // values that do not fit.
        QCOMPARE(got ? QString::fromLatin1(*got) : QString(), text);
    }

    // Fast and exact: the texts of doubles are those of Qt's 'f' format (rounded half away
    // from zero) for ties, near-ties, binary fractions and arbitrary bit patterns.
    void doubleTextAsQtFormatsIt() {
        auto qtText = [](double value, int width, int decimals) -> QByteArray {
            for (int d = decimals; d >= 0; --d) {
                QByteArray text = QByteArray::number(std::fabs(value), 'f', d);
                const bool zero = std::all_of(text.begin(), text.end(),
                                              [](char c) { return c == '0' || c == '.'; });
                if (std::signbit(value) && !zero)
                    text.prepend('-');
                if (text.size() <= width)
                    return QByteArray(width - text.size(), ' ') + text;
            }
            return {};
        };
        // A fixed seed makes every run check the same 100000 values, so a failure can be repeated.
        std::mt19937_64 random(17);
        for (int i = 0; i < 100000; ++i) {
            const int width = 1 + int(random() % 20);
            // Keeps decimals below width − 1 for widths above 2 and at 0 otherwise, so random
            // formats always leave room for a point and a digit.
            const int decimals = int(random() % quint64(std::max(width - 1, 1)));
            const double sign = (random() & 1) ? -1.0 : 1.0;
            double value = 0;
            switch (i % 4) {
            case 0: // binary fractions: every tie there is
                // An integer up to 2000000 times 2^-k with k below 40 is an exact binary fraction,
                // which can sit exactly halfway between two decimal texts.
                value = sign * std::ldexp(double(random() % 2000001), -int(random() % 40));
                break;
            case 1:
                value = sign * double(random() % 100000000) / 1000.0;
                break;
            case 2:
                // A 53-bit integer from the top bits times 2^(−60…19) gives full-precision values
                // with both tiny and large magnitudes.
                value = sign * std::ldexp(double(random() >> 11), int(random() % 80) - 60);
                break;
            default: {
                // Any 64-bit pattern taken as a double. NaN and infinities are skipped below,
                // because the reference formatter does not handle them.
                const quint64 bits = random();
                std::memcpy(&value, &bits, sizeof value);
            }
            }
            if (!std::isfinite(value))
                continue;
            // Each value is checked both in its random format and in N(18,9), the layout used most
            // in this file.
            for (const auto& [w, d] : {std::pair{width, decimals}, std::pair{18, 9}}) {
                const QByteArray got = doubleNumberText(value, w, d).value_or(QByteArray());
                if (got != qtText(value, w, d))
                    QFAIL(qPrintable(QStringLiteral("%1 in N(%2,%3): \"%4\", Qt \"%5\"")
                                         .arg(QString::number(value, 'g', 17))
                                         .arg(w)
                                         .arg(d)
                                         .arg(QString::fromLatin1(got),
                                              QString::fromLatin1(qtText(value, w, d)))));
            }
        }
    }

    void valueTooWide_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("message");
        QTest::newRow("int") << "int"
                             << "1000000000" << 9 << 0
                             << "Wert 1000000000 passt nicht in das Feld \"NR\" vom Typ N(9,0)";
        QTest::newRow("int min")
            << "int"
            << "-9223372036854775808" << 18 << 0
            << "Wert -9223372036854775808 passt nicht in das Feld \"NR\" vom Typ N(18,0)";
        QTest::newRow("scaled")
            << "scaled"
            << "-1234567890123456789" << 18 << 9
            << "Wert -123456789012345678.9 passt nicht in das Feld \"NR\" vom Typ N(18,9)";
        // Doubles appear in the message in short exponent form, so -99999999999999999 shows as
        // -1e+17.
        QTest::newRow("double") << "double"
                                << "1e18" << 18 << 9
                                << "Wert 1e+18 passt nicht in das Feld \"NR\" vom Typ N(18,9)";
        QTest::newRow("double negative")
            << "double"
            << "-99999999999999999" << 18 << 9
            << "Wert -1e+17 passt nicht in das Feld \"NR\" vom Typ N(18,9)";
        QTest::newRow("double nan")
            << "double"
            << "nan" << 20 << 0 << "Wert nan passt nicht in das Feld \"NR\" vom Typ N(20,0)";
        QTest::newRow("double inf")
            << "double"
            << "-inf" << 20 << 0 << "Wert -inf passt nicht in das Feld \"NR\" vom Typ N(20,0)";
    }
    // The message names the value; the field keeps what it had.
    void valueTooWide() {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(int, width);
        QFETCH(int, decimals);
        QFETCH(QString, message);
        const QString table = path("weit.dbf");
        {
            TableWriter w(table, {{"NR", FieldType::Numeric, width, decimals}});
            w.setInteger(0, 7);
            try {
                // Scaled values use scale 1, so -1234567890123456789 appears in the message as
                // -123456789012345678.9.
                if (kind == "int")
                    w.setInteger(0, value.toLongLong());
                else if (kind == "scaled")
                    w.setScaled(0, value.toLongLong(), 1);
                else
                    w.setDouble(0, value.toDouble());
                QFAIL("a value too wide for its field was taken");
            } catch (const DbfError& e) {
                QCOMPARE(e.message(), message);
            }
            w.post();
            w.commit();
        }
        const auto back = ds::test::readBackDbf(table);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const QString raw = back.table["raw"][0]["NR"].toString();
        // The kept 7 is written with the field's decimals, for example "7.000000000" for 9.
        QCOMPARE(raw.trimmed(), decimals ? "7." + QString(decimals, u'0') : "7");
        // The untouched field is still padded to its full width.
        QCOMPARE(raw.size(), width);
    }

    void failedWriteKeepsOldTable() {
        const QString table = path("k.dbf");
        const std::vector<FieldDef> fields{{"NR", FieldType::Numeric, 4, 0},
                                           {"TEXT", FieldType::Memo, 10, 0}};
        // Each call writes a fresh table with the same fields and commits it, replacing whatever
        // k.dbf and k.dbt held before.
        auto write = [&](std::initializer_list<qint64> numbers) {
            TableWriter w(table, fields);
            for (qint64 n : numbers) {
                w.setInteger(0, n);
                w.setMemoText(1, QString::number(n));
                w.post();
            }
            w.commit();
        };
        write({1, 2, 3});
        const QByteArray oldTable = readFile(table);
        const QByteArray oldMemo = readFile(path("k.dbt"));
        try {
            // 12345 does not fit N(4,0), so setInteger throws before post and commit. The writer
            // is then destroyed without committing.
            write({4, 12345});
            QFAIL("a value too wide for its field was written");
        } catch (const DbfError& e) {
            QCOMPARE(e.message(), "Wert 12345 passt nicht in das Feld \"NR\" vom Typ N(4,0)");
        }
        // Table and memo must be byte for byte as the first write left them.
        QCOMPARE(readFile(table), oldTable);
        QCOMPARE(readFile(path("k.dbt")), oldMemo);
        // Only the two files remain after the failure, with nothing left beside them.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), (QStringList{"k.dbf", "k.dbt"}));

        write({9}); // replaces, does not append
        const auto back = ds::test::readBackDbf(table);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(back.table["records"].toArray(),
                 (QJsonArray{QJsonObject{{"NR", "I:9"}, {"TEXT", "S:9"}}}));
        // Block 0 plus the single block for "9": the memo file was rewritten, not added to.
        QCOMPARE(back.table["memo"]["next_free"].toInt(), 2);
    }

    void memoFileComesBackWhenTableCannotBeReplaced_data() {
        QTest::addColumn<bool>("oldMemo");
        QTest::newRow("old memo file") << true;
        QTest::newRow("no memo file before") << false;
    }
    void memoFileComesBackWhenTableCannotBeReplaced() {
        QFETCH(bool, oldMemo);
        // A folder stands where the table should go, so commit cannot put the table in place.
        QVERIFY(QDir().mkpath(path("k.dbf"))); // a folder in the table's place
        if (oldMemo) {
            QFile old(path("k.dbt"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old memo");
        }
        try {
            TableWriter w(path("k.dbf"), {{"TEXT", FieldType::Memo, 10, 0}});
            w.setMemoText(0, "neu");
            w.post();
            w.commit();
            QFAIL("a folder was replaced by a table");
        } catch (const DbfError& e) {
            QVERIFY2(e.message().contains("kann nicht geschrieben werden"),
                     qPrintable(e.message()));
        }
        // With an old memo file, its contents must be back. Without one, no memo file may remain.
        QCOMPARE(readFile(path("k.dbt")), oldMemo ? QByteArray("old memo") : "<missing>");
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 oldMemo ? QStringList({"k.dbf", "k.dbt"}) : QStringList({"k.dbf"}));
    }

    void tableThatCannotBeWritten_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << "nix/k.dbf" << 10 << "kann nicht angelegt werden";
        // 1 + 1 + 65534 makes a record of 65536 bytes, over the limit the message names, so the
        // constructor throws.
        QTest::newRow("record too long") << "k.dbf" << 65534 << "Datensatz länger als 65534";
    }
    void tableThatCannotBeWritten() {
        QFETCH(QString, table);
        QFETCH(int, textLength);
        QFETCH(QString, message);
        const std::vector<FieldDef> fields{{"A", FieldType::Character, 1, 0},
                                           {"B", FieldType::Character, textLength, 0}};
        try {
            TableWriter w(path(table), fields);
            QFAIL("no error");
        } catch (const DbfError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // Neither failure may leave any file in the folder.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{});
    }
};

// Runs the tests without a GUI application, as the writer and reader need none.
QTEST_GUILESS_MAIN(TestDbf)
#include "test_dbf.moc"
