#pragma once
// The check after a restore: the restored database opens and holds as many rows per table as
// the backup wrote.

#include "platform/firebird/credentials.h"
#include "run/runcontext.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <future>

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

// Rows of every user table of a database whose rows the database keeps (views left out).
// Tables that hold no rows of their own between connections (global temporary, virtual and
// external tables) go to withoutRows when given. Names are read in UTF8, whatever they hold.
// Throws fb::Error when the database does not open or a table cannot be read.
TableRowCounts CountTableRows(int protocol, const QString& serverName, const QString& path,
                              const fb::Credentials& credentials,
                              QSet<QString>* withoutRows = nullptr);

// Remembers the counts of a finished backup for a restore of the same file later in the run.
void RememberBackupCounts(const QString& backupFile, const TableRowCounts& counts);
void ForgetBackupCounts();
// The counts of the backup of this file, if it was written by this program and is unchanged
// since; the memory is cleared by the call.
bool TakeBackupCounts(const QString& backupFile, TableRowCounts* counts);

// What a restored database must hold, made ready as the restore starts: the counts of the
// backup this run wrote of the file, or else those of the live database, counted on a thread of
// its own while the restore runs (a restore keeps one core busy; the count has the other).
class RestoreExpectation {
public:
    RestoreExpectation(const RunContext& ctx, const fb::Credentials& credentials);
    // The destructor waits for a count still running.

    // The counts and, for the log, where they come from ("gesichert", "in <path>"); the place
    // is empty when the live database does not open.
    TableRowCounts counts(QString* where);

private:
    TableRowCounts m_counts;
    QString m_where;
    std::future<TableRowCounts> m_live;
};

// Checks ctx.newDbFile after a restore and logs one line (one per differing table). True when
// it opens and its counts match the expected ones (those of the backup, or of the live database
// where the run made no backup; or, where that does not open either, when its tables can be
// read).
bool CheckRestoredDatabase(RunContext& ctx, const fb::Credentials& credentials,
                           RestoreExpectation& expected);

} // namespace ds
