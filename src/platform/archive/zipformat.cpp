/*
 * Reads and writes the zip records that tie the volumes of an archive together: the end record
 * with its zip64 end record and locator, and the central directory. Reading starts in the tail of
 * the last volume (readTail), takes the 64-bit values from a zip64 end record where one is found
 * (applyZip64), then fetches the directory bytes through VolumeSet::read, which runs on across
 * volume boundaries. Writing goes the other way: WriteCentralEntry and WriteEndRecords put the
 * parsed values, with whatever new disks and offsets the caller set, back into 16- and 32-bit
 * fields. Any value that does not fit is moved into zip64 form. Every malformed record throws
 * ZipError.
 */
#include "platform/archive/zipformat.h"

#include "platform/archive/ziperror.h"

#include <QtEndian>

namespace ds::archive {
namespace {

// Fixed sizes in bytes of the central header, the end record, the zip64 end record without its
// extensible data, and the zip64 locator.
constexpr qint64 kCentralFixed = 46;
constexpr qint64 kEndFixed = 22;
constexpr qint64 kZip64EndFixed = 56;
constexpr qint64 kZip64LocatorSize = 20;
constexpr quint16 kZip64ExtraId = 0x0001;
// A 16- or 32-bit field that holds all ones means the real value lies in a zip64 record. That is
// why the writers below also move a value exactly equal to these into zip64 form.
constexpr quint32 kMax16 = 0xFFFF;
constexpr quint32 kMax32 = 0xFFFFFFFF;

// No bounds checks here: every caller must make sure that at plus the field width lies within the
// array.
quint16 get16(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 get32(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint64 get64(const QByteArray& b, qsizetype at) {
    return qFromLittleEndian<quint64>(b.constData() + at);
}
void set16(QByteArray& b, qsizetype at, quint32 v) {
    qToLittleEndian<quint16>(quint16(v), b.data() + at);
}
void set32(QByteArray& b, qsizetype at, quint32 v) {
    qToLittleEndian<quint32>(v, b.data() + at);
}
void put16(QByteArray& out, quint32 v) {
    char b[2];
    qToLittleEndian<quint16>(quint16(v), b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
void put64(QByteArray& out, quint64 v) {
    char b[8];
    qToLittleEndian<quint64>(v, b);
    out.append(b, 8);
}

[[noreturn]] void damaged(const QString& what) {
    throw ZipError(QStringLiteral("Archiv beschädigt: %1").arg(what));
}

// present is set only when a locator lies directly before the end record; otherwise totalDisks
// stays 1.
struct Zip64Locator {
    bool present = false;
    quint32 disk = 0;
    quint64 offset = 0;
    quint32 totalDisks = 1;
};

// The end record and, just before it, a zip64 locator.
EndRecord readTail(QFile& file, Zip64Locator& locator) {
    const qint64 size = file.size();
    // The tail covers the fixed end record, the longest comment its 16-bit length allows and a
    // locator in front of it, or the whole file when that is shorter.
    const qint64 tailSize = std::min<qint64>(size, kEndFixed + 0xFFFF + kZip64LocatorSize);
    if (!file.seek(size - tailSize))
        damaged(file.fileName());
    const QByteArray tail = file.read(tailSize);
    if (tail.size() != tailSize)
        damaged(file.fileName());
    // The scan runs backwards from the last place a record could start. A candidate counts only if
    // its comment ends exactly at the file's end, so a signature inside a comment is passed over.
    for (qsizetype at = tail.size() - kEndFixed; at >= 0; --at) {
        if (get32(tail, at) != sig::endOfCentralDir)
            continue;
        const quint16 commentLength = get16(tail, at + 20);
        if (at + kEndFixed + commentLength != tail.size())
            continue;
        EndRecord end;
        end.thisDisk = get16(tail, at + 4);
        end.cdDisk = get16(tail, at + 6);
        end.entriesOnDisk = get16(tail, at + 8);
        end.entriesTotal = get16(tail, at + 10);
        end.cdSize = get32(tail, at + 12);
        end.cdOffset = get32(tail, at + 16);
        end.comment = tail.mid(at + kEndFixed, commentLength);
        // Example: a 1,000-byte file with no comment gives tailSize 1,000 and at 978, so position
        // is 978.
        end.position = size - tailSize + at;
        end.totalDisks = end.thisDisk + 1;
        const qsizetype loc = at - kZip64LocatorSize;
        if (loc >= 0 && get32(tail, loc) == sig::zip64Locator) {
            locator.present = true;
            locator.disk = get32(tail, loc + 4);
            locator.offset = get64(tail, loc + 8);
            locator.totalDisks = get32(tail, loc + 16);
            end.totalDisks = locator.totalDisks;
        }
        return end;
    }
    throw ZipError(QStringLiteral("<%1> ist kein Zip-Archiv").arg(file.fileName()));
}

void applyZip64(EndRecord& end, const QByteArray& record) {
    // Only the six counts and offsets are replaced; the comment, position and totalDisks keep the
    // values from the classic record.
    if (record.size() < kZip64EndFixed || get32(record, 0) != sig::zip64End)
        damaged(QStringLiteral("zip64 end record"));
    end.thisDisk = get32(record, 16);
    end.cdDisk = get32(record, 20);
    end.entriesOnDisk = get64(record, 24);
    end.entriesTotal = get64(record, 32);
    end.cdSize = get64(record, 40);
    end.cdOffset = get64(record, 48);
}

} // namespace

VolumeSet::VolumeSet(const QStringList& paths) {
    for (const QString& path : paths) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            throw ZipError(QStringLiteral("Teil <%1> fehlt: %2").arg(path, file->errorString()));
        m_files.push_back(std::move(file));
    }
}

QByteArray VolumeSet::read(int disk, quint64 offset, qint64 length) {
    QByteArray out;
    out.reserve(length);
    // Example: disk 0 holds 100 bytes, and read(0, 90, 30) takes 10 bytes there. The offset then
    // equals the file size, so the other 20 come from disk 1 from offset 0.
    while (out.size() < length) {
        if (disk >= count())
            damaged(QStringLiteral("Daten über das letzte Teil hinaus"));
        QFile& file = *m_files.at(size_t(disk));
        if (qint64(offset) < file.size()) {
            if (!file.seek(qint64(offset)))
                damaged(file.fileName());
            const QByteArray part = file.read(length - out.size());
            // A read that returns nothing would make the loop spin forever, so it counts as
            // damage.
            if (part.isEmpty())
                damaged(file.fileName());
            out.append(part);
            offset += quint64(part.size());
        } else {
            ++disk;
            offset = 0;
        }
    }
    return out;
}

EndRecord ReadEndRecord(QFile& file) {
    Zip64Locator locator;
    EndRecord end = readTail(file, locator);
    // The zip64 values are used only when the locator names this same disk and the seek works;
    // otherwise the clipped 32-bit values are returned as read.
    if (locator.present && locator.disk == end.thisDisk && file.seek(qint64(locator.offset)))
        applyZip64(end, file.read(kZip64EndFixed));
    return end;
}

EndRecord ReadEndRecord(VolumeSet& set) {
    // The tail is read through its own handle on the last volume, while the zip64 end record may
    // lie on any volume and is read through the set.
    QFile last(set.path(set.count() - 1));
    if (!last.open(QIODevice::ReadOnly))
        throw ZipError(QStringLiteral("<%1>: %2").arg(last.fileName(), last.errorString()));
    Zip64Locator locator;
    EndRecord end = readTail(last, locator);
    if (locator.present)
        applyZip64(end, set.read(int(locator.disk), locator.offset, kZip64EndFixed));
    return end;
}

QList<CentralEntry> ReadCentralDirectory(VolumeSet& set, const EndRecord& end) {
    // The directory may start on one volume and continue on the next ones.
    const QByteArray cd = set.read(int(end.cdDisk), end.cdOffset, qint64(end.cdSize));
    QList<CentralEntry> entries;
    qsizetype at = 0;
    // Parsing stops at the first block without the central header signature or when fewer than 46
    // bytes are left. The count check after the loop turns a short directory into an error.
    while (at + kCentralFixed <= cd.size() && get32(cd, at) == sig::centralHeader) {
        CentralEntry e;
        e.fixed = cd.mid(at, kCentralFixed);
        const quint16 nameLength = get16(cd, at + 28);
        const quint16 extraLength = get16(cd, at + 30);
        const quint16 commentLength = get16(cd, at + 32);
        if (at + kCentralFixed + nameLength + extraLength + commentLength > cd.size())
            damaged(QStringLiteral("Inhaltsverzeichnis"));
        e.name = cd.mid(at + kCentralFixed, nameLength);
        const QByteArray extra = cd.mid(at + kCentralFixed + nameLength, extraLength);
        e.comment = cd.mid(at + kCentralFixed + nameLength + extraLength, commentLength);
        e.compressedSize = get32(cd, at + 20);
        e.uncompressedSize = get32(cd, at + 24);
        e.disk = get16(cd, at + 34);
        e.localOffset = get32(cd, at + 42);
        // Each extra field is an id, a length and that many bytes. The zip64 field is dropped and
        // its values replace the marked ones; all other fields are kept byte for byte.
        for (qsizetype x = 0; x + 4 <= extra.size();) {
            const quint16 id = get16(extra, x);
            const quint16 length = get16(extra, x + 2);
            const QByteArray field = extra.mid(x, 4 + length);
            if (id == kZip64ExtraId) {
                qsizetype f = 4;
                auto next64 = [&](quint64& value) {
                    if (f + 8 <= field.size()) {
                        value = get64(field, f);
                        f += 8;
                    }
                };
                // The zip64 field holds only the values whose fixed field is marked, in the order
                // uncompressed size, compressed size, offset, disk. If the field is too short,
                // next64 leaves the marker value in place.
                if (e.uncompressedSize == kMax32)
                    next64(e.uncompressedSize);
                if (e.compressedSize == kMax32)
                    next64(e.compressedSize);
                if (e.localOffset == kMax32)
                    next64(e.localOffset);
                if (e.disk == kMax16 && f + 4 <= field.size())
                    e.disk = get32(field, f);
            } else {
                e.extra.append(field);
            }
            x += 4 + length;
        }
        entries.append(e);
        at += kCentralFixed + nameLength + extraLength + commentLength;
    }
    if (quint64(entries.size()) != end.entriesTotal)
        damaged(QStringLiteral("Inhaltsverzeichnis"));
    return entries;
}

QByteArray WriteCentralEntry(const CentralEntry& e) {
    QByteArray zip64;
    // field32 appends to zip64 in the order it is called, so the three set32 calls below must keep
    // the order the reader expects: uncompressed, compressed, offset.
    auto field32 = [&](quint64 value) -> quint32 {
        if (value < kMax32)
            return quint32(value);
        put64(zip64, value);
        return kMax32;
    };
    QByteArray fixed = e.fixed;
    set32(fixed, 24, field32(e.uncompressedSize));
    set32(fixed, 20, field32(e.compressedSize));
    set32(fixed, 42, field32(e.localOffset));
    if (e.disk < kMax16) {
        set16(fixed, 34, e.disk);
    } else {
        set16(fixed, 34, kMax16);
        put32(zip64, e.disk);
    }
    QByteArray extra;
    if (!zip64.isEmpty()) {
        put16(extra, kZip64ExtraId);
        put16(extra, quint32(zip64.size()));
        extra.append(zip64);
        // A zip64 field needs at least 45 in the version-needed field at offset 6; a higher value
        // is kept.
        if (get16(fixed, 6) < 45)
            set16(fixed, 6, 45);
    }
    // The zip64 field comes first, then the kept fields. The three length fields are taken from
    // the bytes actually written.
    extra.append(e.extra);
    set16(fixed, 28, quint32(e.name.size()));
    set16(fixed, 30, quint32(extra.size()));
    set16(fixed, 32, quint32(e.comment.size()));
    return fixed + e.name + extra + e.comment;
}

QByteArray WriteEndRecords(const EndRecord& end, quint64 zip64Position) {
    // The zip64 form is written as soon as any value reaches the all-ones marker of its classic
    // field.
    const bool zip64 = end.thisDisk >= kMax16 || end.cdDisk >= kMax16 ||
                       end.entriesOnDisk >= kMax16 || end.entriesTotal >= kMax16 ||
                       end.cdSize >= kMax32 || end.cdOffset >= kMax32;
    QByteArray out;
    if (zip64) {
        put32(out, sig::zip64End);
        // The size field counts the record without its signature and this field itself: 56 - 12 =
        // 44.
        put64(out, kZip64EndFixed - 12);
        put16(out, 45);
        put16(out, 45);
        put32(out, end.thisDisk);
        put32(out, end.cdDisk);
        put64(out, end.entriesOnDisk);
        put64(out, end.entriesTotal);
        put64(out, end.cdSize);
        put64(out, end.cdOffset);
        // The locator says the zip64 end record is on thisDisk at zip64Position, with thisDisk + 1
        // disks in all. So zip64Position must be where this output starts on that disk.
        put32(out, sig::zip64Locator);
        put32(out, end.thisDisk);
        put64(out, zip64Position);
        put32(out, end.thisDisk + 1);
    }
    // A clipped field carries the marker value, which sends readers to the zip64 record.
    auto clip16 = [](quint64 v) { return quint32(std::min<quint64>(v, kMax16)); };
    auto clip32 = [](quint64 v) { return quint32(std::min<quint64>(v, kMax32)); };
    put32(out, sig::endOfCentralDir);
    put16(out, clip16(end.thisDisk));
    put16(out, clip16(end.cdDisk));
    put16(out, clip16(end.entriesOnDisk));
    put16(out, clip16(end.entriesTotal));
    put32(out, clip32(end.cdSize));
    put32(out, clip32(end.cdOffset));
    put16(out, quint32(end.comment.size()));
    out.append(end.comment);
    return out;
}

QByteArray EmptyArchive(const QByteArray& comment) {
    EndRecord end;
    // The comment is cut to 65535 bytes, the most its 16-bit length can hold. All counts are zero,
    // so no zip64 records are written and the result is 22 bytes plus the comment.
    end.comment = comment.left(0xFFFF);
    return WriteEndRecords(end, 0);
}

qint64 LocalHeaderSize(const QByteArray& fixed) {
    if (fixed.size() < kLocalHeaderFixed || get32(fixed, 0) != sig::localHeader)
        damaged(QStringLiteral("lokaler Kopf"));
    // The name length is at offset 26 and the extra length at 28. The local extra field can differ
    // from the central one, so the size comes from the local header itself.
    return kLocalHeaderFixed + get16(fixed, 26) + get16(fixed, 28);
}

} // namespace ds::archive
