#pragma once
// The dBase IV memo file (".dbt") of a table: a 512-byte header block (next free block number
// at offset 0, block size at offset 20), then each memo in whole blocks of its own, starting
// with FF FF 08 00 and its length (counting these 8 bytes), its bytes ended by 1F 1F.

#include "platform/dbf/stagedfile.h"

#include <QByteArray>
#include <QString>

namespace ds::dbf {

constexpr int kMemoBlockSize = 512;

class MemoWriter {
public:
    // Creates the memo file under a temporary name (see StagedFile); tableName (up to 8
    // characters of it) goes into the header. Throws DbfError.
    MemoWriter(const QString& memoPath, const QString& tableName);

    // Appends one memo and returns the number of its first block.
    quint32 append(const QByteArray& data);
    void finish();
    void commit() { m_file.commit(); }

private:
    StagedFile m_file;
    quint32 m_nextBlock = 1;
};

} // namespace ds::dbf
