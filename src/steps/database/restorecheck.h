#pragma once
// The check after a restore: the restored database opens and holds as many rows per table as
// the backup wrote.

#include "platform/firebird/credentials.h"
#include "run/runcontext.h"

#include <QMap>
#include <QString>

namespace ds {

// Rows per table, by table name.
using TableRowCounts = QMap<QString, qint64>;

// Collects the per-table row counts from a backup's verbose output, line by line.
class BackupCountReader {
public:
    void addLine(const QString& line);
    const TableRowCounts& counts() const { return m_counts; }

private:
    TableRowCounts m_counts;
    QString m_table;
};

// Rows of every user table of a database (views, external and temporary tables left out).
// Throws fb::Error when the database does not open or a table cannot be read.
TableRowCounts CountTableRows(int protocol, const QString& serverName, const QString& path,
                              const fb::Credentials& credentials);

// Remembers the counts of a finished backup for a restore of the same file later in the run.
void RememberBackupCounts(const QString& backupFile, const TableRowCounts& counts);
void ForgetBackupCounts();
// The counts of the backup of this file, if it was written by this program and is unchanged
// since; the memory is cleared by the call.
bool TakeBackupCounts(const QString& backupFile, TableRowCounts* counts);

// Checks ctx.newDbFile after a restore and logs one line (one per differing table). True when
// it opens and its counts match those of the backup (or of the live database where the run made
// no backup; or, where that does not open either, when its tables can be read).
bool CheckRestoredDatabase(RunContext& ctx, const fb::Credentials& credentials);

} // namespace ds
