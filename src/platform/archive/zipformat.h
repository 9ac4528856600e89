#pragma once
// The zip records the split writer and reader rewrite: the end records (with their zip64
// forms) and the central directory, read from a set of volumes and written back with new
// disk numbers and offsets. Entry data and local headers are never changed.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace ds::archive {

namespace sig {
constexpr quint32 localHeader = 0x04034b50;
constexpr quint32 centralHeader = 0x02014b50;
constexpr quint32 endOfCentralDir = 0x06054b50;
constexpr quint32 zip64End = 0x06064b50;
constexpr quint32 zip64Locator = 0x07064b50;
constexpr quint32 split = 0x08074b50;
} // namespace sig

constexpr qint64 kLocalHeaderFixed = 30;

// The volumes of an archive in disk order (one file for an ordinary archive), read as one.
class VolumeSet {
public:
    explicit VolumeSet(const QStringList& paths); // throws ZipError
    int count() const { return int(m_files.size()); }
    qint64 size(int disk) const { return m_files.at(size_t(disk))->size(); }
    QString path(int disk) const { return m_files.at(size_t(disk))->fileName(); }
    // length bytes from offset on disk, continuing on the following disks. Throws ZipError
    // when the set ends first.
    QByteArray read(int disk, quint64 offset, qint64 length);

private:
    std::vector<std::unique_ptr<QFile>> m_files;
};

struct EndRecord {
    quint32 thisDisk = 0;
    quint32 cdDisk = 0;
    quint64 entriesOnDisk = 0;
    quint64 entriesTotal = 0;
    quint64 cdSize = 0;
    quint64 cdOffset = 0;
    quint32 totalDisks = 1;
    QByteArray comment;
    qint64 position = 0; // of the end record on the last volume
};

struct CentralEntry {
    QByteArray fixed; // the 46 bytes of the header, as read
    QByteArray name;
    QByteArray extra; // without the zip64 field
    QByteArray comment;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint64 localOffset = 0; // on its disk
    quint32 disk = 0;
};

// The end records at the end of file (the last volume), zip64 fields resolved where the
// zip64 end record lies in the same file. Throws ZipError when there is none.
EndRecord ReadEndRecord(QFile& file);
// The end record of the set with its zip64 record (which may lie on any volume) resolved.
EndRecord ReadEndRecord(VolumeSet& set);
// The central directory the end record points to.
QList<CentralEntry> ReadCentralDirectory(VolumeSet& set, const EndRecord& end);

// One central directory entry as bytes, with a zip64 field where the values need it.
QByteArray WriteCentralEntry(const CentralEntry& entry);
// Zip64 end record and locator where the values need them, then the end record.
// zip64Position is where the output starts on thisDisk.
QByteArray WriteEndRecords(const EndRecord& end, quint64 zip64Position);

// An archive without entries (libzip writes none).
QByteArray EmptyArchive(const QByteArray& comment);

// Size of the local header (with name and extra field) that starts with these 30 bytes.
qint64 LocalHeaderSize(const QByteArray& fixed);

} // namespace ds::archive
