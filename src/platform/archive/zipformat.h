#pragma once
// The zip records the split writer and reader rewrite: central directory entries and the
// end records (with their zip64 forms), read from and written to byte arrays.

#include <QByteArray>
#include <QList>
#include <QString>

class QFile;

namespace ds::archive {

namespace sig {
constexpr quint32 localHeader = 0x04034b50;
constexpr quint32 centralHeader = 0x02014b50;
constexpr quint32 endOfCentralDir = 0x06054b50;
constexpr quint32 zip64End = 0x06064b50;
constexpr quint32 zip64Locator = 0x07064b50;
constexpr quint32 split = 0x08074b50;
} // namespace sig

constexpr int kLocalHeaderFixed = 30;
constexpr int kCentralHeaderFixed = 46;
constexpr int kEndFixed = 22;
constexpr int kZip64EndFixed = 56;
constexpr int kZip64LocatorSize = 20;

struct CentralEntry {
    QByteArray fixed; // the 46 bytes of the header
    QByteArray name;
    QByteArray extra; // without the zip64 field
    QByteArray comment;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint64 localOffset = 0; // on its disk
    quint32 disk = 0;
};

struct CentralDirectory {
    QList<CentralEntry> entries;
    QByteArray comment;
    quint32 lastDisk = 0; // disk number of the end record
    quint32 cdDisk = 0;
    quint64 cdOffset = 0; // on cdDisk
    quint64 cdSize = 0;
};

// Reads the end records and the central directory of the archive ending in file (for a split
// set: its last volume; a central directory on an earlier disk is not supported here).
// Throws ZipError for a damaged archive.
CentralDirectory ReadEndRecords(QFile& file);
CentralDirectory ReadCentralDirectory(QFile& lastVolume, const QList<QString>& volumes);

// One central directory entry as bytes, with a zip64 field where the values need it.
QByteArray WriteCentralEntry(const CentralEntry& entry);
// Zip64 end record and locator where needed, then the end record.
QByteArray WriteEndRecords(quint32 thisDisk, quint32 cdDisk, quint64 entriesOnDisk,
                           quint64 entriesTotal, quint64 cdSize, quint64 cdOffset,
                           quint32 zip64EndDisk, quint64 zip64EndOffset, quint32 totalDisks,
                           const QByteArray& comment);
// Size of WriteEndRecords' output for the same values.
qint64 EndRecordsSize(quint32 thisDisk, quint32 cdDisk, quint64 entriesOnDisk, quint64 entriesTotal,
                      quint64 cdSize, quint64 cdOffset, const QByteArray& comment);

// An archive without entries (libzip writes none).
QByteArray EmptyArchive(const QByteArray& comment);

// Size of the local header (with name and extra field) at the start of data.
qint64 LocalHeaderSize(const QByteArray& fixed30);

} // namespace ds::archive
