/*
 * Builds a dBase table one fixed-length record at a time and streams it to a staged file. Memo and
 * binary values go to a MemoWriter. The constructor fixes each field's offset, with byte 0 of each
 * record as the deletion flag, and writes a provisional header that counts zero records. Setters
 * fill m_record in place once slot() has checked the field's index and type; post() appends the
 * record to m_pending, and flushRecords() writes the pending records in blocks. commit() comes
 * last: it adds the end mark, rewrites the header with the final count, and places the memo file
 * before the table.
 */
#include "platform/dbf/tablewriter.h"

#include "platform/dbf/dbferror.h"
#include "platform/dbf/memowriter.h"
#include "platform/dbf/numbertext.h"
#include "platform/dbf/stagedfile.h"
#include "platform/text/windows1252.h"

#include <QStringList>
#include <QtEndian>
#include <algorithm>

namespace ds::dbf {
namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
// The record length is stored in 16 bits at header offset 10.
constexpr int kMaxRecordLength = 0xFFFF;
constexpr char kVersionPlain = 0x03;
constexpr char kVersionWithMemo = char(0x8B);
constexpr char kLanguageWindows1252 = 0x03;
// Pending records are written once they reach this many bytes.
constexpr qsizetype kPendingBytes = 64 * 1024;

// One bit per type lets slot accept several types in one mask, e.g. Date|Timestamp is 12. An
// unknown type gives 0 and matches no mask.
constexpr unsigned typeBit(FieldType type) {
    switch (type) {
    case FieldType::Character:
        return 1u;
    case FieldType::Numeric:
        return 2u;
    case FieldType::Date:
        return 4u;
    case FieldType::Timestamp:
        return 8u;
    case FieldType::Memo:
        return 16u;
    case FieldType::Binary:
        return 32u;
    }
    return 0u;
}

// Returns the index just after the last '\\', '/' or ':', e.g. 8 for "C:\\data\\kunden.dbf", or 0
// when there is none.
qsizetype fileNameStart(const QString& path) {
    qsizetype i = path.size();
    while (i > 0 && path.at(i - 1) != u'\\' && path.at(i - 1) != u'/' && path.at(i - 1) != u':')
        --i;
    return i;
}

QString baseName(const QString& path) {
    const QString name = path.mid(fileNameStart(path));
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot (dot == 0) is not taken as an extension, so ".dbf" stays whole;
    // "/x/kunden.dbf" gives "kunden".
    return dot > 0 ? name.left(dot) : name;
}

bool hasMemo(const std::vector<FieldDef>& fields) {
    return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) {
        return f.type == FieldType::Memo || f.type == FieldType::Binary;
    });
}

// value (not negative) as exactly count decimal digits at p.
void putDigits(char* p, int value, int count) {
    // Digits are filled from the right, so leading digits beyond count are lost, e.g. (2024, 2)
    // gives "24".
    for (int i = count - 1; i >= 0; --i, value /= 10)
        p[i] = char('0' + value % 10);
}

// Used only in error messages, e.g. "N(10,2)" or "C(40)".
QString typeText(const FieldDef& f) {
    return f.type == FieldType::Numeric
               ? QStringLiteral("N(%1,%2)").arg(f.length).arg(f.decimals)
               : QStringLiteral("%1(%2)").arg(QChar::fromLatin1(char(f.type))).arg(f.length);
}

QByteArray headerBytes(const std::vector<FieldDef>& fields, int recordLength, quint32 count) {
    // For example, 3 fields give 32 + 96 + 1 = 129 bytes, the last byte being the 0x0D terminator.
    const int headerLength = kHeaderSize + kDescriptorSize * int(fields.size()) + 1;
    QByteArray header(headerLength, '\0');
    char* h = header.data();
    h[0] = hasMemo(fields) ? kVersionWithMemo : kVersionPlain;
    const QDate today = QDate::currentDate();
    // The year is stored as years since 1900 and clamped to fit in one byte.
    h[1] = char(std::clamp(today.year() - 1900, 0, 255));
    h[2] = char(today.month());
    h[3] = char(today.day());
    // Little-endian: the record count at offset 4, the header length at 8 and the record length at
    // 10.
    qToLittleEndian<quint32>(count, h + 4);
    qToLittleEndian<quint16>(quint16(headerLength), h + 8);
    qToLittleEndian<quint16>(quint16(recordLength), h + 10);
    h[29] = kLanguageWindows1252;
    char* d = h + kHeaderSize;
    for (const FieldDef& f : fields) {
        const QByteArray name = f.name.toLatin1();
        // The bytes after the name stay zero because the header was zero-filled.
        std::copy(name.begin(), name.end(), d);
        d[11] = char(f.type);
        if (f.type == FieldType::Character) {
            // Lengths above 255 keep their high byte in the decimals byte.
            d[16] = char(f.length & 0xFF);
            d[17] = char(f.length >> 8);
        } else {
            d[16] = char(f.length);
            d[17] = char(f.decimals);
        }
        d += kDescriptorSize;
    }
    *d = 0x0D;
    return header;
}

} // namespace

QString memoFileName(const QString& tablePath) {
    const qsizetype start = fileNameStart(tablePath);
    const qsizetype dot = tablePath.lastIndexOf(u'.');
    // The dot counts only when it lies within the file name: "C:\\a.b\\t" gives "C:\\a.b\\t.dbt",
    // and "t.dbf" gives "t.dbt".
    const QString stem = dot >= start ? tablePath.left(dot) : tablePath;
    return stem + QStringLiteral(".dbt");
}

TableWriter::TableWriter(const QString& path, const std::vector<FieldDef>& fields) {
    QStringList columns;
    for (const FieldDef& f : fields) {
        m_fields.push_back(normalizedField(f));
        columns.append(f.name);
    }
    // names[i] is the final name of field i.
    const QStringList names = fieldNames(columns);
    int offset = 1; // the deletion flag
    for (size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i].name = names[qsizetype(i)];
        m_offsets.push_back(offset);
        offset += m_fields[i].length;
        // The limit is checked after each field is added. The message states one less than the
        // limit because the flag byte takes one.
        if (offset > kMaxRecordLength)
            throw DbfError(QStringLiteral("Tabelle \"%1\": Datensatz länger als %2 Zeichen")
                               .arg(path)
                               .arg(kMaxRecordLength - 1));
    }
    // The header length must fit in the 16-bit value at offset 8.
    if (kHeaderSize + kDescriptorSize * qsizetype(m_fields.size()) + 1 > 0xFFFF)
        throw DbfError(
            QStringLiteral("Tabelle \"%1\": zu viele Felder (%2)").arg(path).arg(m_fields.size()));
    // All spaces: every field is empty and the deletion flag marks the record as live.
    m_record = QByteArray(offset, ' ');
    // The reserve covers the threshold plus one record, so appending up to a flush does not
    // reallocate.
    m_pending.reserve(kPendingBytes + offset);

    m_table = std::make_unique<StagedFile>(path);
    // Count 0 for now; commit rewrites this header at offset 0.
    m_table->write(headerBytes(m_fields, offset, 0));
    // A memo file exists only with a Memo or Binary field, and only those pass setMemo's slot
    // check, so m_memo is set whenever setMemo uses it.
    if (hasMemo(m_fields))
        m_memo = std::make_unique<MemoWriter>(memoFileName(path), baseName(path));
}

TableWriter::~TableWriter() = default;

char* TableWriter::slot(int field, unsigned types) {
    // The index is checked before the type, so m_fields is never read out of range.
    if (field < 0 || size_t(field) >= m_fields.size() ||
        !(typeBit(m_fields[size_t(field)].type) & types))
        wrongSlot(field);
    return m_record.data() + m_offsets[size_t(field)];
}

void TableWriter::wrongSlot(int field) const {
    if (field < 0 || size_t(field) >= m_fields.size())
        throw DbfError(QStringLiteral("Feld Nr. %1 gibt es nicht").arg(field));
    const FieldDef& f = m_fields[size_t(field)];
    throw DbfError(
        QStringLiteral("Feld \"%1\" vom Typ %2: falsche Art von Wert").arg(f.name, typeText(f)));
}

// Does no type check itself, so callers run slot first. Longer text is cut to the field length and
// shorter text is padded with spaces; empty text leaves the field empty.
void TableWriter::put(int field, QByteArrayView text) {
    const FieldDef& f = m_fields[size_t(field)];
    char* p = m_record.data() + m_offsets[size_t(field)];
    const qsizetype n = std::min<qsizetype>(text.size(), f.length);
    std::copy(text.data(), text.data() + n, p);
    std::fill(p + n, p + f.length, ' ');
}

void TableWriter::setText(int field, const QString& text) {
    setTextBytes(field, ds::text::toWindows1252(text));
}

void TableWriter::setTextBytes(int field, QByteArrayView bytes) {
    slot(field, typeBit(FieldType::Character));
    put(field, bytes);
}

// valueText is called only here, so the value's text is built only when it does not fit.
template <typename ValueText> void TableWriter::tooWide(int field, ValueText valueText) const {
    const FieldDef& f = m_fields[size_t(field)];
    throw DbfError(QStringLiteral("Wert %1 passt nicht in das Feld \"%2\" vom Typ %3")
                       .arg(valueText(), f.name, typeText(f)));
}

void TableWriter::setInteger(int field, qint64 value) {
    char* p = slot(field, typeBit(FieldType::Numeric));
    const FieldDef& f = m_fields[size_t(field)];
    if (!putIntegerNumber(p, value, f.length, f.decimals))
        tooWide(field, [value] { return QString::number(value); });
}

void TableWriter::setScaled(int field, qint64 unscaled, int scale) {
    slot(field, typeBit(FieldType::Numeric));
    const FieldDef& f = m_fields[size_t(field)];
    const std::optional<QByteArray> text = scaledNumberText(unscaled, scale, f.length, f.decimals);
    if (!text) {
        tooWide(field, [&] {
            // The message shows the value exactly, with scale decimals in a width of 80, or "?"
            // when even that fails.
            const QByteArray exact = scaledNumberText(unscaled, scale, 80, scale).value_or("?");
            return QString::fromLatin1(exact).trimmed();
        });
    }
    put(field, *text);
}

void TableWriter::setDouble(int field, double value) {
    char* p = slot(field, typeBit(FieldType::Numeric));
    const FieldDef& f = m_fields[size_t(field)];
    if (!putDoubleNumber(p, value, f.length, f.decimals))
        tooWide(field, [value] { return QString::number(value); });
}

void TableWriter::setDate(int field, const QDate& date) {
    char* p = slot(field, typeBit(FieldType::Date) | typeBit(FieldType::Timestamp));
    // A Timestamp field takes the date at midnight through setTimestamp.
    if (m_fields[size_t(field)].type == FieldType::Timestamp) {
        setTimestamp(field, QDateTime(date, QTime(0, 0)));
        return;
    }
    // An invalid date leaves the field empty.
    if (!date.isValid())
        return put(field, {});
    // Only years 1 to 9999 fit the four digits of YYYYMMDD.
    if (date.year() < 1 || date.year() > 9999)
        throw DbfError(QStringLiteral("Datum %1 passt nicht in das Feld \"%2\"")
                           .arg(date.toString(Qt::ISODate), m_fields[size_t(field)].name));
    // YYYYMMDD straight into place (formatting through a string cost more than the row).
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    putDigits(p, year, 4);
    putDigits(p + 4, month, 2);
    putDigits(p + 6, day, 2);
}

void TableWriter::setTimestamp(int field, const QDateTime& timestamp) {
    char* p = slot(field, typeBit(FieldType::Date) | typeBit(FieldType::Timestamp));
    if (m_fields[size_t(field)].type == FieldType::Date)
        return setDate(field, timestamp.date());
    const QDate date = timestamp.date();
    if (!date.isValid())
        return put(field, {});
    const qint64 day = date.toJulianDay();
    // The day must fit in the record's unsigned 32-bit day number.
    if (day < 1 || day > qint64(0xFFFFFFFFu))
        throw DbfError(QStringLiteral("Zeitpunkt %1 passt nicht in das Feld \"%2\"")
                           .arg(timestamp.toString(Qt::ISODate), m_fields[size_t(field)].name));
    // An invalid time counts as midnight.
    const QTime time = timestamp.time().isValid() ? timestamp.time() : QTime(0, 0);
    writeJulian(p, day, time.msecsSinceStartOfDay());
}

void TableWriter::setJulianTimestamp(int field, qint64 julianDay, int msecs) {
    char* p = slot(field, typeBit(FieldType::Date) | typeBit(FieldType::Timestamp));
    if (m_fields[size_t(field)].type == FieldType::Date)
        return setDate(field, QDate::fromJulianDay(julianDay));
    // Out-of-range days go through setTimestamp, so its checks and error message apply.
    if (julianDay < 1 || julianDay > qint64(0xFFFFFFFFu))
        return setTimestamp(field, QDateTime(QDate::fromJulianDay(julianDay),
                                             QTime::fromMSecsSinceStartOfDay(msecs)));
    writeJulian(p, julianDay, msecs);
}

void TableWriter::writeJulian(char* p, qint64 julianDay, int msecs) {
    // Two little-endian 32-bit values: the day, then the milliseconds.
    qToLittleEndian<quint32>(quint32(julianDay), p);
    qToLittleEndian<quint32>(quint32(msecs), p + 4);
}

void TableWriter::setMemo(int field, const QByteArray& bytes) {
    slot(field, typeBit(FieldType::Memo) | typeBit(FieldType::Binary));
    // An empty value writes no memo block.
    if (bytes.isEmpty())
        return put(field, {});
    const quint32 block = m_memo->append(bytes);
    // The field holds the block number from append, right-justified in 10 characters, e.g. nine
    // spaces then "7".
    put(field, QByteArray::number(block).rightJustified(10, ' '));
}

void TableWriter::setMemoText(int field, const QString& text) {
    setMemo(field, ds::text::toWindows1252(text));
}

void TableWriter::post() {
    // The count must fit in the header's 32-bit field.
    if (m_count == 0xFFFFFFFFu)
        throw DbfError(QStringLiteral("Tabelle \"%1\" ist voll").arg(m_table->finalPath()));
    m_pending.append(m_record);
    ++m_count;
    // The flag and every field return to spaces, so the next record starts empty.
    m_record.fill(' ');
    if (m_pending.size() >= kPendingBytes)
        flushRecords();
}

void TableWriter::flushRecords() {
    if (m_pending.isEmpty())
        return;
    m_table->write(m_pending);
    m_pending.resize(0); // keeps its capacity
}

void TableWriter::commit() {
    flushRecords();
    // 0x1A marks the end of the file after the last record.
    m_table->write(QByteArray(1, 0x1A));
    // The header's length is unchanged, so rewriting it overwrites exactly the provisional one.
    m_table->writeAt(0, headerBytes(m_fields, int(m_record.size()), m_count));
    m_table->finish();
    if (!m_memo) {
        m_table->commit();
        return;
    }
    // Table and memo file belong together: should the table not take its place, the memo
    // file of the earlier table comes back.
    m_memo->finish();
    const QString memoPath = memoFileName(m_table->finalPath());
    // The old memo file moves aside before the new one takes its path. If the table's commit
    // throws, this object's destructor puts the old file back over the new one.
    SetAsideFile oldMemo(memoPath);
    m_memo->commit();
    try {
        m_table->commit();
    } catch (...) {
        // With no earlier memo file nothing comes back, so the new memo file is removed instead of
        // being left beside the old table.
        if (!oldMemo.exists())
            QFile::remove(memoPath);
        throw;
    }
    // Only after both files are in place is the old memo file deleted.
    oldMemo.discard();
}

} // namespace ds::dbf
