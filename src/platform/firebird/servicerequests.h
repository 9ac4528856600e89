#pragma once
// Service request blocks of the actions this program starts.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ds::fb {

// Backup of database into the given files (no lengths); options: isc_spb_bkp_* bits.
QByteArray backupRequest(const QString& database, const QStringList& backupFiles, quint32 options,
                         bool verbose);
// Restore of the backup files into the database files (no lengths); options: isc_spb_res_*
// bits; pageSize and pageBuffers are sent when not 0.
QByteArray restoreRequest(const QStringList& backupFiles, const QStringList& databaseFiles,
                          quint32 options, bool verbose, int pageSize, int pageBuffers);
// Shutdown that ends attachments and transactions after waitSeconds (forced shutdown).
QByteArray forcedShutdownRequest(const QString& database, quint32 waitSeconds);
// Brings a shut-down database back online.
QByteArray onlineRequest(const QString& database);

// Option bits of the restore as the restore component names them.
quint32 restoreReplaceOption();
quint32 restoreCreateOption();

} // namespace ds::fb
