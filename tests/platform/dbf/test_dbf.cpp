#include "dbf/dbferror.h"
#include "dbf/numbertext.h"
#include "dbf/tablewriter.h"
#include "text/windows1252.h"
#include "tools/dbfreadback.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace ds::dbf;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QJsonArray fieldRows(const std::vector<FieldDef>& fields) {
    QJsonArray rows;
    for (const FieldDef& f : fields)
        rows.append(QJsonObject{{"name", f.name},
                                {"type", QString(QChar::fromLatin1(char(f.type)))},
                                {"length", f.length},
                                {"decimals", f.decimals}});
    return rows;
}

QByteArray allBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// The text memo of the first record: longer than one memo block, with umlauts.
QString longMemo() {
    QString text;
    for (int i = 0; text.size() < 1300; ++i)
        text += QStringLiteral("Zeile %1: Grüße aus Köln, 5 € Maß\r\n").arg(i);
    return text;
}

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
            w.post(); // every field null
            w.setText(0, QStringLiteral("ä"));
            w.setScaled(5, 123456, 5);
            w.setTimestamp(7, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
            w.setMemoText(8, QStringLiteral("kurz"));
            w.setMemo(9, QByteArray("\x1F\x1A\x00z", 4));
            w.post();
            QCOMPARE(w.recordCount(), 3u);
            w.commit();
        }
        const auto back = ds::test::readBackDbf(table);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const QJsonObject t = back.table;
        QCOMPARE(t["version"].toInt(), 0x8B);
        QCOMPARE(t["language"].toInt(), 0x03);
        QCOMPARE(t["numrecords"].toInt(), 3);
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
        QCOMPARE(raw[0]["BETRAG"].toString(), "   -1234.567890123");
        QCOMPARE(raw[0]["KLEIN"].toString(), "-999");
        QCOMPARE(raw[1]["BETRAG"].toString(), QString(18, u' '));
        QCOMPARE(raw[2]["BETRAG"].toString(), "       1.234560000");
        QCOMPARE(raw[0]["NOTIZ"].toString(), "         1");

        const QByteArray bytes = readFile(table);
        QCOMPARE(bytes.at(32 + 32 * 10), '\x0D');
        QCOMPARE(bytes.back(), '\x1A');
        QCOMPARE(bytes.size(), 32 + 32 * 10 + 1 + 3 * t["recordlen"].toInt() + 1);
        const QByteArray memo = readFile(path("alle.dbt"));
        QCOMPARE(memo.size(), 7 * 512);
        const QByteArray text = ds::text::toWindows1252(longMemo());
        QCOMPARE(memo.mid(512, 4), QByteArray("\xFF\xFF\x08\x00", 4));
        QCOMPARE(qFromLittleEndian<quint32>(memo.constData() + 516), quint32(text.size() + 8));
        QCOMPARE(memo.mid(512 + 8 + text.size(), 2), QByteArray("\x1F\x1F"));
    }
};

QTEST_GUILESS_MAIN(TestDbf)
#include "test_dbf.moc"
