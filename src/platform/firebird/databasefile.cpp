/*
 * Inspects a database file on disk without a server. checkDatabaseHeader and hasDatabaseHeader
 * read the first 44 bytes of page 0 and test the page type, page size, on-disk structure and, for
 * the first, file length and shutdown flags. checkDatabaseHeader throws Error naming the first
 * check that fails, while hasDatabaseHeader only answers yes or no and is looser.
 * checkDatabaseOpens goes further and attaches through the embedded provider to read the system
 * relations, and isHeldByEngine probes for another process's lock. The functions share no state
 * and may be called in any order.
 */
#include "platform/firebird/databasefile.h"

#include "platform/firebird/dsql.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/service.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ds::fb {
namespace {

// Layout of the header page (page 0) of the on-disk structure.
constexpr int kPageTypeOffset = 0;
constexpr int kPageSizeOffset = 16;
constexpr int kOdsVersionOffset = 18;
constexpr int kFlagsOffset = 42;
constexpr int kHeaderLength = 44;
constexpr unsigned char kHeaderPageType = 1;
constexpr quint16 kFirebirdOdsFlag = 0x8000;
constexpr quint16 kShutdownMask = 0x1080;
constexpr int kMinimumPages = 4;

// Reads two bytes as a little-endian number: bytes 0x00, 0x10 give 0x1000, that is 4096.
quint16 littleEndian16(const QByteArray& bytes, int offset) {
    return quint16(quint8(bytes.at(offset))) | quint16(quint8(bytes.at(offset + 1))) << 8;
}

// Accepts exactly the powers of two from 1024 to 32768: 1024, 2048, 4096, 8192, 16384 and 32768.
bool isKnownPageSize(int size) {
    for (int known = 1024; known <= 32768; known *= 2)
        if (size == known)
            return true;
    return false;
}

} // namespace

void checkDatabaseHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray header = file.read(kHeaderLength);
    // The size is the file's whole length, independent of how much of the header could be read.
    const qint64 size = file.size();
    if (header.size() < kHeaderLength)
        throw Error(QStringLiteral("file of %1 bytes has no database header").arg(size));
    if (quint8(header.at(kPageTypeOffset)) != kHeaderPageType)
        throw Error(QStringLiteral("first page is not a database header"));
    const int pageSize = littleEndian16(header, kPageSizeOffset);
    if (!isKnownPageSize(pageSize))
        throw Error(QStringLiteral("unknown page size %1").arg(pageSize));
    const quint16 ods = littleEndian16(header, kOdsVersionOffset);
    // The on-disk structure word must carry the 0x8000 flag, and its remaining bits must be at
    // least 10.
    if (!(ods & kFirebirdOdsFlag) || (ods & ~kFirebirdOdsFlag) < 10)
        throw Error(QStringLiteral("unknown on-disk structure 0x%1").arg(ods, 0, 16));
    // Example: with 4096-byte pages, 16384 bytes is four pages and passes, 12288 is three pages
    // and is refused, and 16385 is not a whole number of pages.
    if (size % pageSize != 0 || size / pageSize < kMinimumPages)
        throw Error(QStringLiteral("file of %1 bytes is not a whole database of %2-byte pages")
                        .arg(size)
                        .arg(pageSize));
    // Tested last, so a file that fails a structural check reports that reason rather than the
    // shutdown.
    if (littleEndian16(header, kFlagsOffset) & kShutdownMask)
        throw Error(QStringLiteral("database is shut down (a restore that did not finish)"));
}

bool hasDatabaseHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(kHeaderLength);
    if (header.size() < kHeaderLength || quint8(header.at(kPageTypeOffset)) != kHeaderPageType)
        return false;
    const quint16 ods = littleEndian16(header, kOdsVersionOffset);
    // Unlike checkDatabaseHeader, this neither checks the structure version number nor the file
    // length, so a truncated file still counts.
    return isKnownPageSize(littleEndian16(header, kPageSizeOffset)) && (ods & kFirebirdOdsFlag);
}

// Any throw inside leaves the statement, transaction and attachment to their destructors, which
// free, roll back and detach.
void checkDatabaseOpens(const QString& path, const Credentials& credentials) {
    AttachOptions options;
    options.config = providerConfig(Local);
    Attachment db;
    db.attach(path, credentials, options);
    {
        Transaction tr;
        tr.start(db);
        Statement st;
        st.prepare(tr, QStringLiteral("select count(*) from RDB$RELATIONS"));
        st.execute();
        // A readable database always lists its system relations, so a count of zero or no row
        // means the tables cannot be trusted as read.
        if (!st.fetch() || st.value(0).toLongLong() <= 0)
            throw Error(QStringLiteral("database has no tables"));
        st.close();
        st.free();
        tr.commit();
    }
    db.detach();
}

bool isHeldByEngine(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only a refusal with EWOULDBLOCK counts as held; any other flock error also reports false.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also gives our own lock back
    return held;
}

} // namespace ds::fb
