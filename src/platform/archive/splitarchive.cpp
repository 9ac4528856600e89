/*
 * Writes a finished zip archive onto one or more media, and joins such a set back into one file.
 * When the whole file fits, WriteSplitArchive copies it under a stage name. Otherwise it reads the
 * central directory and copies each entry's record in file order through VolumeWriter, which cuts
 * volumes at the medium's free space but keeps headers whole. It then writes a rebuilt directory
 * and end records with new disk numbers and offsets. Each volume is synced, read back and
 * CRC-checked before the next medium is asked for. JoinSplitArchive concatenates the volumes and
 * rebases every entry offset onto the joined file.
 */
#include "platform/archive/splitarchive.h"

#include "platform/archive/stagefiles.h"
#include "platform/archive/ziperror.h"
#include "platform/archive/zipformat.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>
#include <zlib.h>

namespace ds::archive {
namespace {

// 1 MiB, the unit for copying and for reading back.
constexpr qint64 kCopyChunk = 1 << 20;
// A further medium must take at least a record header.
constexpr qint64 kMinimumRoom = kLocalHeaderFixed;

// "Kunde.zip" -> "Kunde.z03" for disk 2 (0-based); a name without extension keeps its stem.
QString volumeName(const QString& archiveName, int disk) {
    // Only the last dot splits off the extension, so "a.b.zip" keeps the stem "a.b".
    const qsizetype dot = archiveName.lastIndexOf(u'.');
    const QString stem = dot < 0 ? archiveName : archiveName.left(dot);
    // disk is 0-based and the suffix 1-based, with two digits at least: disk 0 gives ".z01", and
    // disk 99 gives ".z100".
    return stem + QStringLiteral(".z%1").arg(disk + 1, 2, 10, QLatin1Char('0'));
}

QString writeFailure(const QFile& file) {
    return QStringLiteral("<%1> kann nicht geschrieben werden: %2")
        .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser;

// Opens a file on the medium for writing, readable by its owner only.
void openForWriting(QFile& file) {
    // The permissions passed to open apply only to a file it creates, so setting them again also
    // narrows a file that already existed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) ||
        !file.setPermissions(kOwnerOnly))
        throw ZipError(writeFailure(file));
}

// Writes the file's data through to the medium and closes it.
void syncAndClose(QFile& file) {
    // flush moves Qt's buffer into the OS, and fsync then waits until the OS has handed it to the
    // device, so the read-back tests the medium rather than the write cache.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        throw ZipError(writeFailure(file));
    file.close();
    // close returns nothing, so a failure while closing is read from error() afterwards.
    if (file.error() != QFileDevice::NoError)
        throw ZipError(writeFailure(file));
}

// Reads a file just written back from its medium (the cached copy dropped first) and compares
// it with what was written: size bytes with this CRC.
void verifyOnMedium(const QString& path, qint64 size, uLong crc) {
    const QString shown = QDir::toNativeSeparators(path);
    // A raw descriptor is needed for posix_fadvise, which asks the kernel to drop its cached pages
    // so that the reads come from the device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ZipError(QStringLiteral("<%1> kann nicht zurückgelesen werden").arg(shown));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    uLong readCrc = crc32(0L, Z_NULL, 0);
    qint64 total = 0;
    ssize_t n = 0;
    // A read interrupted by a signal is tried again. The loop ends at end of file (0) or on
    // another error (negative), which n still holds for the check below.
    while ((n = ::read(fd, buffer.data(), size_t(buffer.size()))) > 0 ||
           (n < 0 && errno == EINTR)) {
        // continue re-evaluates the loop condition, which repeats the interrupted read.
        if (n < 0)
            continue;
        readCrc = crc32_z(readCrc, reinterpret_cast<const Bytef*>(buffer.constData()), size_t(n));
        total += n;
    }
    ::close(fd);
    // A short read, extra bytes or a CRC mismatch all reject the copy. The message says "gleich"
    // when only the length differs.
    if (n < 0 || total != size || readCrc != crc)
        throw ZipError(
            QStringLiteral("<%1> ist auf dem Datenträger fehlerhaft (zurückgelesen %2 von %3 "
                           "Bytes, Prüfsumme %4)")
                .arg(shown)
                .arg(total)
                .arg(size)
                .arg(readCrc == crc ? QStringLiteral("gleich") : QStringLiteral("falsch")));
}

// Writes volumes one medium after the other; unbreakable records start a new volume when
// the medium in place has no room for them.
class VolumeWriter {
public:
    // hooks is kept by reference and must outlive the writer. total is the source size, the 100 %
    // mark for progress.
    VolumeWriter(SpanMedia& media, QString archiveName, const SplitHooks& hooks, qint64 total)
        : m_media(media), m_name(std::move(archiveName)), m_hooks(hooks), m_total(total) {}

    ~VolumeWriter() {
        // closeVolume leaves m_out closed, so an open file here is a volume whose writing was cut
        // off by an exception.
        if (m_out.isOpen()) { // a failure: the unfinished volume goes
            m_out.close();
            m_out.remove();
        }
    }

    int disk() const { return m_disk; }
    // The offset within the current volume; on the first volume it includes the 4-byte split
    // signature.
    qint64 position() const { return m_position; }

    // Opens the first volume with the split signature and room for first bytes after it.
    void begin(qint64 first) {
        m_disk = 0;
        for (;;) {
            m_room = m_media.freeSpace();
            // The first medium must take the signature plus the first record header; until it
            // does, the user is asked again, and there is no volume to close yet.
            if (m_room >= 4 + first)
                break;
            askAgainOrCancel(); // too small from the start
        }
        open();
        char signature[4];
        qToLittleEndian<quint32>(sig::split, signature);
        // Going through write counts the signature in position, room and CRC, so the first entry
        // starts at offset 4.
        write(signature, 4);
    }

    // Room for an unbreakable record of size bytes, on this volume or the next.
    void ensure(qint64 size) {
        // A record that fits exactly (room equals size) stays on this volume.
        if (m_room < size)
            nextVolume(size);
    }

    void write(const char* data, qint64 size) {
        if (m_out.write(data, size) != size)
            throw ZipError(writeFailure(m_out));
        // Running CRC of the volume's bytes, compared with the read-back in closeVolume.
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef*>(data), size_t(size));
        m_position += size;
        m_room -= size;
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    // Copies length bytes of in from offset, filling each volume and going on on the next.
    void copy(QFile& in, qint64 offset, qint64 length) {
        if (!in.seek(offset))
            throw ZipError(in.errorString());
        QByteArray buffer;
        while (length > 0) {
            // A full volume is followed by the next one for at least one byte, though nextVolume
            // still insists on kMinimumRoom.
            if (m_room <= 0)
                nextVolume(1);
            // Each read is capped by what is left to copy, the room on this volume and the chunk
            // size, so a volume is filled exactly to its free space.
            buffer = in.read(std::min({length, m_room, kCopyChunk}));
            // An empty read before length is used up means the source ended early or could not be
            // read.
            if (buffer.isEmpty())
                throw ZipError(QStringLiteral("<%1>: %2").arg(in.fileName(), in.errorString()));
            write(buffer);
            length -= buffer.size();
            m_copied += buffer.size();
            reportProgress();
        }
    }

    // Closes the last volume and gives it the archive's own name.
    void finish() {
        // Until now the last volume carries a numbered name like the others, e.g. "Kunde.z04" for
        // disk 3.
        closeVolume();
        const QString last = QDir(m_media.folder()).filePath(m_name);
        // On POSIX, rename replaces an existing file of the target name in one step.
        if (std::rename(QFile::encodeName(m_out.fileName()).constData(),
                        QFile::encodeName(last).constData()) != 0)
            throw ZipError(
                QStringLiteral("<%1> kann nicht umbenannt werden").arg(m_out.fileName()));
        // Forced to 100 % because the directory and end records, which go through write rather
        // than copy, are not counted in m_copied.
        m_copied = m_total;
        reportProgress();
    }

private:
    void open() {
        // m_disk was set by begin or nextVolume; position and CRC restart with each volume.
        m_out.setFileName(QDir(m_media.folder()).filePath(volumeName(m_name, m_disk)));
        openForWriting(m_out);
        m_position = 0;
        m_crc = crc32(0L, Z_NULL, 0);
    }

    // The volume is complete: through to the medium, and read back from there.
    void closeVolume() {
        // The sync comes before the hook and the read-back, so both see the file as it sits on the
        // medium.
        syncAndClose(m_out);
        if (m_hooks.volumeWritten)
            m_hooks.volumeWritten(m_out.fileName());
        try {
            verifyOnMedium(m_out.fileName(), m_position, m_crc);
        } catch (...) {
            m_out.remove(); // a volume that is not what was written is of no use
            throw;
        }
    }

    QString currentVolumePath() const {
        return QDir::toNativeSeparators(
            QDir(m_media.folder()).filePath(volumeName(m_name, m_disk)));
    }

    // The medium in place is too small: OnDiskFull decides between giving up and another try.
    void askAgainOrCancel() {
        // Without a diskFull hook, a medium that is too small ends the operation.
        bool cancel = true;
        if (m_hooks.diskFull) {
            cancel = false;
            // cancel starts false here, so the hook must set it to give up.
            m_hooks.diskFull(m_disk + 1, currentVolumePath(), cancel);
        }
        if (cancel)
            throw ZipError(
                QStringLiteral("Datenträger für <%1> ist voll").arg(currentVolumePath()));
        // After the change, the callers' loops read the free space again.
        if (!m_media.nextMedium(m_disk + 1, currentVolumePath()))
            throw ZipError(
                QStringLiteral("Datenträgerwechsel für <%1> abgebrochen").arg(currentVolumePath()));
    }

    void nextVolume(qint64 needed) {
        // The current volume is verified before the medium is changed, since it lives on the
        // medium that is about to be taken out.
        closeVolume();
        ++m_disk;
        // m_disk is now the new volume's 0-based number; the prompt gets it 1-based.
        if (!m_media.nextMedium(m_disk + 1, currentVolumePath()))
            throw ZipError(
                QStringLiteral("Datenträgerwechsel für <%1> abgebrochen").arg(currentVolumePath()));
        for (;;) {
            m_room = m_media.freeSpace();
            // Besides the record at hand, every further medium must take at least kMinimumRoom
            // bytes, so copy's request for one byte cannot start a volume too small for any
            // header.
            if (m_room >= std::max(needed, kMinimumRoom))
                break;
            askAgainOrCancel();
        }
        open();
    }

    void reportProgress() {
        // Nothing is reported without a callback, or for an empty total, which would divide by
        // zero.
        if (!m_hooks.progress || m_total <= 0)
            return;
        const double percent = 100.0 * double(m_copied) / double(m_total);
        // The callback runs again only after half a percent more, or at 100 %. Because m_reported
        // starts at -1, the first call always passes, e.g. 0.1 - (-1) = 1.1.
        if (percent - m_reported < 0.5 && percent < 100.0)
            return;
        m_reported = percent;
        bool cancel = false;
        m_hooks.progress(percent, cancel);
        if (cancel)
            throw ZipError(QStringLiteral("Operation cancelled"));
    }

    SpanMedia& m_media;
    QString m_name;
    const SplitHooks& m_hooks;
    qint64 m_total;
    QFile m_out;
    int m_disk = 0;
    qint64 m_position = 0;
    qint64 m_room = 0;
    qint64 m_copied = 0;
    double m_reported = -1;
    uLong m_crc = 0;
};

// Everything fits on the medium in place: an ordinary archive, written under a temporary
// name and renamed, so that an old archive there survives a failure.
void writeWhole(QFile& in, const QString& archiveName, SpanMedia& media, const SplitHooks& hooks) {
    const QString target = QDir(media.folder()).filePath(archiveName);
    // Stage files of this archive left by earlier runs are cleared first.
    RemoveAbandonedStageFiles(media.folder(), archiveName);
    QFile out(StageFileName(media.folder(), archiveName));
    try {
        openForWriting(out);
        qint64 done = 0;
        uLong crc = crc32(0L, Z_NULL, 0);
        while (!in.atEnd()) {
            const QByteArray buffer = in.read(kCopyChunk);
            if (buffer.isEmpty() || out.write(buffer) != buffer.size())
                throw ZipError(writeFailure(out));
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.constData()),
                          size_t(buffer.size()));
            done += buffer.size();
            if (hooks.progress) {
                bool cancel = false;
                // max with 1 keeps an empty source from dividing by zero.
                hooks.progress(100.0 * double(done) / double(std::max<qint64>(1, in.size())),
                               cancel);
                if (cancel)
                    throw ZipError(QStringLiteral("Operation cancelled"));
            }
        }
        syncAndClose(out);
        if (hooks.volumeWritten)
            hooks.volumeWritten(out.fileName());
        // Verification comes before the rename, so a bad copy never replaces an archive already
        // there.
        verifyOnMedium(out.fileName(), done, crc);
        if (std::rename(QFile::encodeName(out.fileName()).constData(),
                        QFile::encodeName(target).constData()) != 0)
            throw ZipError(writeFailure(out));
    } catch (...) {
        // Removes the stage file on any failure, including a cancel from progress.
        out.close();
        out.remove();
        throw;
    }
}

} // namespace

void WriteSplitArchive(const QString& source, const QString& archiveName, SpanMedia& media,
                       const SplitHooks& hooks) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw ZipError(QStringLiteral("<%1>: %2").arg(source, in.errorString()));
    // An empty source always takes this path, even when the free space reads 0.
    if (in.size() <= media.freeSpace()) {
        writeWhole(in, archiveName, media, hooks);
        return;
    }

    // The source is read as a one-volume set to get its entries and where its directory starts.
    VolumeSet set({source});
    const EndRecord end = ReadEndRecord(set);
    QList<CentralEntry> entries = ReadCentralDirectory(set, end);
    QList<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    // Records are copied in the order their data lie in the file, which need not be directory
    // order; the directory itself is written back in its own order later.
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return entries.at(a).localOffset < entries.at(b).localOffset;
    });

    VolumeWriter writer(media, archiveName, hooks, in.size());
    auto headerSize = [&](const CentralEntry& e) {
        return LocalHeaderSize(set.read(0, e.localOffset, kLocalHeaderFixed));
    };
    // With no entries the first record is the end record, whose fixed part is 22 bytes.
    writer.begin(entries.isEmpty() ? 22 : headerSize(entries.at(order.first())));

    for (qsizetype i = 0; i < order.size(); ++i) {
        CentralEntry& e = entries[order.at(i)];
        // A record runs up to the next entry's header, or up to the directory for the last entry,
        // so any data descriptor or gap after the data travels with it.
        const quint64 next =
            i + 1 < order.size() ? entries.at(order.at(i + 1)).localOffset : end.cdOffset;
        const qint64 header = headerSize(e);
        // Only the local header must stay whole; the data after it may cross volumes.
        writer.ensure(header);
        const quint64 oldOffset = e.localOffset;
        // Disk and offset are taken after ensure, because ensure may have started a new volume.
        e.disk = quint32(writer.disk());
        e.localOffset = quint64(writer.position());
        writer.copy(in, qint64(oldOffset), header); // fits whole, as ensured
        // E.g. oldOffset 1000, header 46 and next 5000 leave 3954 bytes, split across volumes as
        // the room runs out.
        writer.copy(in, qint64(oldOffset) + header, qint64(next - oldOffset) - header);
    }

    EndRecord out;
    out.entriesTotal = quint64(entries.size());
    out.comment = end.comment;
    bool first = true;
    for (const CentralEntry& e : entries) {
        const QByteArray bytes = WriteCentralEntry(e);
        // Each central entry stays whole on one volume. entriesOnDisk restarts whenever the writer
        // has moved on, so it ends up counting the entries on the volume that holds the end
        // records.
        writer.ensure(bytes.size());
        if (first || int(out.thisDisk) != writer.disk()) {
            out.thisDisk = quint32(writer.disk());
            out.entriesOnDisk = 0;
        }
        if (first) {
            // The directory starts where its first entry lands, which may be a new volume after
            // ensure.
            out.cdDisk = quint32(writer.disk());
            out.cdOffset = quint64(writer.position());
            first = false;
        }
        writer.write(bytes);
        out.cdSize += quint64(bytes.size());
        ++out.entriesOnDisk;
    }
    // Without entries the loop set nothing, so the empty directory is placed at the current
    // position.
    if (entries.isEmpty()) {
        out.cdDisk = out.thisDisk = quint32(writer.disk());
        out.cdOffset = quint64(writer.position());
    }
    // The end records hold the disk number and the count on that disk. If ensure moves them to a
    // new volume, both are reset and the records are built again for the new position.
    QByteArray tail = WriteEndRecords(out, quint64(writer.position()));
    if (qint64(tail.size()) > 0) {
        const int before = writer.disk();
        writer.ensure(tail.size());
        if (writer.disk() != before) {
            out.thisDisk = quint32(writer.disk());
            out.entriesOnDisk = 0;
            tail = WriteEndRecords(out, quint64(writer.position()));
        }
    }
    writer.write(tail);
    writer.finish();
}

bool IsSplitArchive(const QString& zipPath) {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        const EndRecord end = ReadEndRecord(file);
        // A single archive is disk 0 of one disk; anything else marks the last volume of a set.
        return end.thisDisk > 0 || end.totalDisks > 1;
    } catch (const ZipError&) {
        return false; // not a zip archive at all: libzip says so when it is opened
    }
}

void JoinSplitArchive(const QString& zipPath, const QString& target) {
    QFile last(zipPath);
    if (!last.open(QIODevice::ReadOnly))
        throw ZipError(QStringLiteral("<%1>: %2").arg(zipPath, last.errorString()));
    // Only the last volume's end record is read at first, to learn how many volumes there are.
    const EndRecord tail = ReadEndRecord(last);
    last.close();
    const QFileInfo info(zipPath);
    QStringList volumes;
    // The volumes before the last are named after it: with totalDisks 3 and "Kunde.zip", disks 0
    // and 1 give "Kunde.z01" and "Kunde.z02".
    for (quint32 disk = 0; disk + 1 < tail.totalDisks; ++disk)
        volumes << info.dir().filePath(volumeName(info.fileName(), int(disk)));
    volumes << zipPath;

    VolumeSet set(volumes);
    const EndRecord end = ReadEndRecord(set);
    QList<CentralEntry> entries = ReadCentralDirectory(set, end);
    const QByteArray start = set.read(0, 0, 4);
    // A leading split signature is dropped, so offsets on disk 0 move back by 4.
    const qint64 skip = qFromLittleEndian<quint32>(start.constData()) == sig::split ? 4 : 0;
    QList<qint64> base;
    // base[d] is where byte 0 of volume d lands in the joined file: with skip 4 and volume sizes
    // 100 and 80, base is -4, 96, 176.
    for (int disk = 0; disk < set.count(); ++disk)
        base << (disk == 0 ? -skip : base.last() + set.size(disk - 1));

    QFile out(target);
    // NewOnly fails when target exists, so no file is overwritten.
    if (!out.open(QIODevice::NewOnly, kOwnerOnly))
        throw ZipError(writeFailure(out));
    auto put = [&](const QByteArray& bytes) {
        if (out.write(bytes) != bytes.size())
            throw ZipError(writeFailure(out));
    };
    // The data of all volumes up to the central directory, in one piece.
    for (int disk = 0; disk <= int(end.cdDisk) && disk < set.count(); ++disk) {
        qint64 from = disk == 0 ? skip : 0;
        // Copying stops where the central directory begins; the old directory and end records are
        // not carried over.
        const qint64 to = disk == int(end.cdDisk) ? qint64(end.cdOffset) : set.size(disk);
        while (from < to) {
            const QByteArray chunk = set.read(disk, quint64(from), std::min(kCopyChunk, to - from));
            put(chunk);
            from += chunk.size();
        }
    }
    EndRecord joined;
    // The rebuilt directory starts right after the copied data.
    joined.cdOffset = quint64(out.pos());
    joined.entriesTotal = joined.entriesOnDisk = quint64(entries.size());
    joined.comment = end.comment;
    for (CentralEntry& e : entries) {
        if (e.disk >= quint32(base.size()))
            throw ZipError(QStringLiteral("Archiv beschädigt: Teil %1 fehlt").arg(e.disk + 1));
        // E.g. offset 10 on disk 1 with base 96 becomes 106 in the joined file.
        e.localOffset = quint64(base.at(int(e.disk)) + qint64(e.localOffset));
        e.disk = 0;
        const QByteArray bytes = WriteCentralEntry(e);
        put(bytes);
        joined.cdSize += quint64(bytes.size());
    }
    put(WriteEndRecords(joined, quint64(out.pos())));
    // The flush makes a write error surface as ZipError; the file is closed when out goes out of
    // scope.
    if (!out.flush())
        throw ZipError(writeFailure(out));
}

} // namespace ds::archive
