/*
 * Writes a memo file through a StagedFile. The constructor writes the header block, each append
 * adds one memo at the next free block, finish rewrites the next-free number at offset 0 and
 * finishes the file, and commit passes on to StagedFile::commit.
 */
#include "platform/dbf/memowriter.h"

#include "platform/dbf/dbferror.h"

#include "platform/text/windows1252.h"

#include <QtEndian>

namespace ds::dbf {
namespace {

QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace

MemoWriter::MemoWriter(const QString& memoPath, const QString& tableName) : m_file(memoPath) {
    QByteArray header(kMemoBlockSize, '\0');
    // Block 0 is this header, so memos start at block 1; finish overwrites this number with the
    // final one.
    qToLittleEndian<quint32>(m_nextBlock, header.data());
    const QByteArray name = ds::text::toWindows1252(tableName).left(8);
    header.replace(8, name.size(), name);
    qToLittleEndian<quint16>(kMemoBlockSize, header.data() + 20);
    m_file.write(header);
}

quint32 MemoWriter::append(const QByteArray& data) {
    // 8 bytes of marker and length plus the 2 end bytes. Example: a 100-byte memo needs 110 bytes,
    // so one block with 402 bytes of zero padding; 600 bytes need 610, so two blocks padded by
    // 414.
    const qint64 total = 8 + qint64(data.size()) + 2;
    const qint64 blocks = (total + kMemoBlockSize - 1) / kMemoBlockSize;
    // Both limits are checked before anything is written, so a memo that is refused leaves the
    // file and m_nextBlock unchanged.
    if (qint64(m_nextBlock) + blocks > qint64(0xFFFFFFFFu))
        throw DbfError(QStringLiteral("Memodatei \"%1\" ist voll").arg(m_file.finalPath()));
    if (qint64(data.size()) + 8 > qint64(0xFFFFFFFFu))
        throw DbfError(QStringLiteral("Memo zu groß für \"%1\"").arg(m_file.finalPath()));
    const quint32 first = m_nextBlock;
    m_file.write(QByteArray("\xFF\xFF\x08\x00", 4) + le32(quint32(data.size() + 8)));
    m_file.write(data);
    m_file.write(QByteArray("\x1F\x1F", 2) + QByteArray(blocks * kMemoBlockSize - total, '\0'));
    m_nextBlock += quint32(blocks);
    return first;
}

void MemoWriter::finish() {
    m_file.writeAt(0, le32(m_nextBlock));
    m_file.finish();
}

} // namespace ds::dbf
