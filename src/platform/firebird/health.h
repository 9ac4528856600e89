#pragma once
// The figures of a database's header page that tell whether it stays healthy: the transaction
// counters (a gap between the oldest active and the next transaction that keeps growing holds
// back garbage collection and slows every statement), the sweep interval and forced writes.
// Read from the monitoring table MON$DATABASE, which every user of the database may read.

#include "platform/firebird/credentials.h"

#include <QString>

namespace ds::fb {

class Attachment;

struct DatabaseHealth {
    int pageSize = 0;
    int odsMajor = 0;
    int odsMinor = 0;
    qint64 oldestInteresting = 0; // OIT
    qint64 oldestActive = 0;      // OAT
    qint64 oldestSnapshot = 0;    // OST
    qint64 nextTransaction = 0;
    qint64 sweepInterval = 0; // 0: no automatic sweep
    bool forcedWrites = false;
    qint64 fileBytes = 0; // pages allocated × page size

    // The gaps an administrator watches: the one that grows while a transaction stays open,
    // the one that holds back garbage collection, and the one that starts an automatic sweep.
    qint64 activeGap() const { return nextTransaction - oldestActive; }
    qint64 interestingGap() const { return oldestActive - oldestInteresting; }
    qint64 snapshotGap() const { return oldestSnapshot - oldestInteresting; }
};

// The figures of the attached database. Throws Error.
DatabaseHealth ReadDatabaseHealth(Attachment& attachment);

// Attaches to databaseName ("server[/port]:path" or a path for the embedded engine, see
// databaseConnectionName) with config as the provider setting, reads the figures and detaches.
DatabaseHealth ReadDatabaseHealth(const QString& databaseName, const Credentials& credentials,
                                  const QString& config);

// The figures as performance data of a monitoring line ("page_size=8192 ods=13.0 oit=…"); the
// gap between the oldest active and the next transaction carries the limits when given (0: none).
QString HealthPerformanceData(const DatabaseHealth& health, qint64 warnGap, qint64 critGap);

} // namespace ds::fb
