/*
 * Reads one row of MON$DATABASE in a read-only transaction and fills a DatabaseHealth from it. The
 * second overload attaches with the given provider setting, reads, and detaches.
 * HealthPerformanceData writes the figures as key=value pairs, with optional warning and critical
 * limits on the gap between the oldest active and the next transaction.
 */
#include "platform/firebird/health.h"

#include "platform/firebird/dsql.h"
#include "platform/firebird/fberror.h"

namespace ds::fb {

DatabaseHealth ReadDatabaseHealth(Attachment& attachment) {
    Transaction tr;
    // Read-only, because the query only reads; the transaction is committed after the statement is
    // closed.
    tr.start(attachment, Transaction::Access::ReadOnly);
    Statement st;
    st.prepare(tr, QStringLiteral("select mon$page_size, mon$ods_major, mon$ods_minor, "
                                  "mon$oldest_transaction, mon$oldest_active, "
                                  "mon$oldest_snapshot, mon$next_transaction, "
                                  "mon$sweep_interval, mon$forced_writes, mon$pages "
                                  "from mon$database"));
    st.execute();
    // An empty result is raised as an Error rather than returned as zero figures.
    if (!st.fetch())
        throw Error(QStringLiteral("MON$DATABASE ohne Zeile"));
    DatabaseHealth h;
    h.pageSize = st.value(0).toInt();
    h.odsMajor = st.value(1).toInt();
    h.odsMinor = st.value(2).toInt();
    h.oldestInteresting = st.value(3).toLongLong();
    h.oldestActive = st.value(4).toLongLong();
    h.oldestSnapshot = st.value(5).toLongLong();
    h.nextTransaction = st.value(6).toLongLong();
    h.sweepInterval = st.value(7).toLongLong();
    h.forcedWrites = st.value(8).toInt() != 0;
    // Allocated pages times page size, computed in 64 bits: 1000 pages of 8192 bytes give 8192000.
    h.fileBytes = st.value(9).toLongLong() * h.pageSize;
    st.close();
    tr.commit();
    return h;
}

DatabaseHealth ReadDatabaseHealth(const QString& databaseName, const Credentials& credentials,
                                  const QString& config) {
    AttachOptions options;
    options.config = config;
    Attachment db;
    db.attach(databaseName, credentials, options);
    const DatabaseHealth h = ReadDatabaseHealth(db);
    db.detach();
    return h;
}

QString HealthPerformanceData(const DatabaseHealth& h, qint64 warnGap, qint64 critGap) {
    // A limit of 0 or less becomes an empty field.
    auto limit = [](qint64 gap) { return gap > 0 ? QString::number(gap) : QString(); };
    QString gap = QStringLiteral("gap_next_oat=%1").arg(h.activeGap());
    if (warnGap > 0 || critGap > 0)
        gap += QStringLiteral(";%1;%2;0").arg(limit(warnGap), limit(critGap));
    // Each arg fills the lowest placeholder left, so the order of the calls below must follow %1
    // to %13; %8 takes the whole gap field, limits included.
    return QStringLiteral("page_size=%1B ods=%2.%3 oit=%4 oat=%5 ost=%6 next=%7 %8 "
                          "gap_oat_oit=%9 gap_ost_oit=%10 sweep_interval=%11 forced_writes=%12 "
                          "db_size=%13B")
        .arg(h.pageSize)
        .arg(h.odsMajor)
        .arg(h.odsMinor)
        .arg(h.oldestInteresting)
        .arg(h.oldestActive)
        .arg(h.oldestSnapshot)
        .arg(h.nextTransaction)
        .arg(gap)
        .arg(h.interestingGap())
        .arg(h.snapshotGap())
        .arg(h.sweepInterval)
        .arg(h.forcedWrites ? 1 : 0)
        .arg(h.fileBytes);
}

} // namespace ds::fb
