/*
 * Checks a restored database by its row counts per table. During a backup, BackupCountReader
 * collects counts from the tool's output lines, and RememberBackupCounts stores them with the
 * backup file's size and modification time in one process-wide slot. RestoreExpectation, made
 * before the restore runs, takes those counts back if the file is unchanged; otherwise it counts
 * the live database on another thread while the restore runs. After the restore,
 * CheckRestoredDatabase counts the new database through CountTableRows and compares table by
 * table, logging each difference.
 */
#include "steps/database/restorecheck.h"

#include "platform/firebird/dsql.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/servername.h"
#include "platform/firebird/service.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace ds {
namespace {

// Keeps the backup file's identity (visible, size, modification time) beside its counts, so that a
// file replaced between backup and restore is not compared with another backup's counts.
struct RememberedBackup {
    QString file;
    bool visible = false;
    qint64 size = 0;
    QDateTime modified;
    TableRowCounts counts;
};

// A function-local static holds at most one backup's counts; each RememberBackupCounts replaces
// the earlier one.
std::optional<RememberedBackup>& rememberedBackup() {
    static std::optional<RememberedBackup> remembered;
    return remembered;
}

// Every user table with its rows; tables whose rows do not outlive a connection or that live
// outside the database (global temporary, virtual, external) come with NULL: a backup writes
// none of their rows and a restored database holds none. Views have no rows of their own.
constexpr const char* kCountBlock =
    "execute block returns (NAME varchar(63) character set UTF8, ROWS_ bigint) as "
    "declare KIND smallint; "
    "begin "
    "for select trim(RDB$RELATION_NAME), "
    "case when RDB$EXTERNAL_FILE is not null then 2 else coalesce(RDB$RELATION_TYPE, 0) end "
    "from RDB$RELATIONS "
    "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null order by 1 "
    "into :NAME, :KIND do begin "
    "ROWS_ = null; "
    "if (KIND = 0) then execute statement "
    "'select count(*) from \"' || replace(NAME, '\"', '\"\"') || '\"' into :ROWS_; "
    "suspend; "
    "end "
    "end";

// Tables without rows never enter counts, so only counted tables add up: {A: 3, B: 0} gives 3.
qint64 totalRows(const TableRowCounts& counts) {
    qint64 total = 0;
    for (const qint64 rows : counts)
        total += rows;
    return total;
}

} // namespace

// A table line records the table with 0 rows, so a table that never gets a count line stays at 0.
// A following line such as "x:  12 records written" sets that table to 12. A count line is only
// taken while a table is current.
void BackupCountReader::addLine(const QString& line) {
    static const QRegularExpression tableLine(
        QStringLiteral("^\\S*:\\s*writing data for table (.+?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression countLine(
        QStringLiteral("^\\S*:\\s*(\\d+) records written\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto table = tableLine.match(line); table.hasMatch()) {
        m_table = table.captured(1);
        m_counts.insert(m_table, 0);
        return;
    }
    if (const auto count = countLine.match(line); count.hasMatch() && !m_table.isEmpty()) {
        m_counts.insert(m_table, count.captured(1).toLongLong());
        return;
    }
    // Any other line of the tool ends the table's data.
    if (!line.trimmed().isEmpty())
        m_table.clear();
}

TableRowCounts CountTableRows(int protocol, const QString& serverName, const QString& path,
                              const fb::Credentials& credentials, QSet<QString>* withoutRows) {
    // Table names may hold any character (metadata is Unicode): they are read in UTF8 and
    // never travel in a statement's text, which goes in the connection character set. The
    // server counts every table inside one block.
    fb::AttachOptions options;
    options.config = fb::providerConfig(protocol);
    options.lcCtype = QStringLiteral("UTF8");
    fb::Attachment db;
    // Attaches with the UTF8 connection character set. An fb::Error from the attach or the
    // statement leaves this function; both callers catch it.
    db.attach(fb::databaseConnectionName(protocol, serverName, path), credentials, options);
    TableRowCounts counts;
    {
        fb::Transaction tr;
        tr.start(db, fb::Transaction::Access::ReadOnly);
        fb::Statement st;
        st.prepare(tr, QString::fromLatin1(kCountBlock));
        st.execute();
        while (st.fetch()) {
            const QString table = QString::fromUtf8(st.textBytes(0));
            // A NULL count comes only from a table the block did not count (temporary, virtual or
            // external). Such a table is kept out of counts and reported through withoutRows when
            // that is given.
            if (st.isNull(1)) {
                if (withoutRows)
                    withoutRows->insert(table);
            } else {
                counts.insert(table, st.value(1).toLongLong());
            }
        }
        st.close();
        st.free();
        tr.commit();
    }
    db.detach();
    return counts;
}

// visible is false when this process cannot see the file, for example when it is written
// elsewhere. Then only the path is checked when the counts are taken back.
void RememberBackupCounts(const QString& backupFile, const TableRowCounts& counts) {
    RememberedBackup remembered;
    remembered.file = backupFile;
    const QFileInfo info(backupFile);
    remembered.visible = info.isFile();
    remembered.size = info.size();
    remembered.modified = info.lastModified();
    remembered.counts = counts;
    rememberedBackup() = remembered;
}

void ForgetBackupCounts() {
    rememberedBackup().reset();
}

// The slot is copied and emptied before any test, so remembered counts are used at most once, even
// when they do not match.
bool TakeBackupCounts(const QString& backupFile, TableRowCounts* counts) {
    std::optional<RememberedBackup> remembered = rememberedBackup();
    rememberedBackup().reset();
    if (!remembered || remembered->file != backupFile)
        return false;
    const QFileInfo info(backupFile);
    if (remembered->visible != info.isFile())
        return false;
    // A visible file must still have the same size and modification time; if either changed, the
    // counts belong to a different file.
    if (remembered->visible &&
        (info.size() != remembered->size || info.lastModified() != remembered->modified))
        return false;
    *counts = remembered->counts;
    return true;
}

// Remembered counts are labelled "gesichert". Without them, the live database is counted on its
// own thread (std::launch::async), alongside the restore. The lambda captures copies of ctx's
// values, so the count does not depend on ctx.
RestoreExpectation::RestoreExpectation(const RunContext& ctx, const fb::Credentials& credentials) {
    if (TakeBackupCounts(ctx.backupFile, &m_counts)) {
        m_where = QStringLiteral("gesichert");
        return;
    }
    m_where = QStringLiteral("in <%1>").arg(ctx.databasePath);
    m_live = std::async(std::launch::async, [protocol = ctx.protocol, server = ctx.serverName,
                                             path = ctx.databasePath, credentials] {
        return CountTableRows(protocol, server, path, credentials);
    });
}

// get() waits for the live count and leaves m_live invalid, so a second call returns the stored
// result. An fb::Error empties where, which means "no expectation".
TableRowCounts RestoreExpectation::counts(QString* where) {
    if (m_live.valid()) {
        try {
            m_counts = m_live.get();
        } catch (const fb::Error&) {
            m_where.clear(); // the live database does not open: only read the new one
        }
    }
    *where = m_where;
    return m_counts;
}

bool CheckRestoredDatabase(RunContext& ctx, const fb::Credentials& credentials,
                           RestoreExpectation& expectation) {
    const QString checked = QStringLiteral("Prüfung <%1>").arg(ctx.newDbFile);
    QString expectedWhere;
    // Taken before the new database is counted: this may wait for the live count to finish.
    const TableRowCounts expected = expectation.counts(&expectedWhere);
    TableRowCounts restored;
    QSet<QString> withoutRows; // a backup lists them with 0 rows; nothing to compare
    try {
        restored =
            CountTableRows(ctx.protocol, ctx.serverName, ctx.newDbFile, credentials, &withoutRows);
    } catch (const fb::Error& e) {
        logText(ctx.onLog, QStringLiteral("--> %1 fehlgeschlagen: %2").arg(checked, e.text()));
        return false;
    }
    const qint64 rows = totalRows(restored);
    // With no expectation, the restore passes as long as the new database can be read.
    if (expectedWhere.isEmpty()) {
        logText(ctx.onLog, QStringLiteral("%1: %2 Tabellen lesbar, %3 Zeilen")
                               .arg(checked)
                               .arg(restored.size())
                               .arg(rows));
        return true;
    }
    // Compared tables are the expected ones, minus those that hold no rows in the new database,
    // plus restored tables that were not expected. For example, expected {A: 5, T: 0} with T
    // temporary and restored {A: 5, B: 2} compares A and B. B fails: 0 expected, 2 found.
    QStringList tables;
    for (const QString& table : expected.keys())
        if (!withoutRows.contains(table))
            tables << table;
    for (const QString& table : restored.keys())
        if (!expected.contains(table))
            tables << table;
    bool same = true;
    for (const QString& table : tables) {
        const qint64 want = expected.value(table, 0);
        const qint64 have = restored.value(table, 0);
        // A table expected with 0 rows that the new database lacks gives want == have == 0.
        // Checking contains reports it as "keine".
        if (want != have || !restored.contains(table)) {
            same = false;
            logText(ctx.onLog, QStringLiteral("--> %1: Tabelle %2 hat %3 Zeilen, %4 %5")
                                   .arg(checked, table)
                                   .arg(restored.contains(table) ? QString::number(have)
                                                                 : QStringLiteral("keine"))
                                   .arg(expectedWhere)
                                   .arg(want));
        }
    }
    // Every difference is logged before the check fails.
    if (!same)
        return false;
    logText(ctx.onLog, QStringLiteral("%1: %2 Tabellen, %3 Zeilen wie %4")
                           .arg(checked)
                           .arg(restored.size())
                           .arg(rows)
                           .arg(expectedWhere));
    return true;
}

} // namespace ds
