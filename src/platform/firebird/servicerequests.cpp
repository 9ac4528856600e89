/*
 * Builds the request blocks that ServiceManager::start sends. Each block starts with one action
 * byte, followed by tagged items that ParamBlock appends in the order written here. Paths pass
 * through pathBytes, and backup and restore files go without length items. Optional items are left
 * out, so the server uses its own values for them. The two option getters give callers the restore
 * bits without including ibase.h.
 */
#include "platform/firebird/servicerequests.h"

#include "platform/firebird/paramblock.h"

#include <ibase.h>

namespace ds::fb {

QByteArray backupRequest(const QString& database, const QStringList& backupFiles, quint32 options,
                         bool verbose) {
    ParamBlock spb(QByteArray(1, char(isc_action_svc_backup)));
    spb.longString(isc_spb_dbname, pathBytes(database));
    // One file item per list entry, in list order; the block carries the files in exactly this
    // sequence.
    for (const QString& file : backupFiles)
        spb.longString(isc_spb_bkp_file, pathBytes(file));
    spb.number(isc_spb_options, options);
    if (verbose)
        spb.tag(isc_spb_verbose);
    return spb.bytes();
}

QByteArray restoreRequest(const QStringList& backupFiles, const QStringList& databaseFiles,
                          quint32 options, bool verbose, int pageSize, int pageBuffers) {
    ParamBlock spb(QByteArray(1, char(isc_action_svc_restore)));
    for (const QString& file : backupFiles)
        spb.longString(isc_spb_bkp_file, pathBytes(file));
    // Each database file becomes its own dbname item, after all the backup files.
    for (const QString& file : databaseFiles)
        spb.longString(isc_spb_dbname, pathBytes(file));
    spb.number(isc_spb_options, options);
    if (verbose)
        spb.tag(isc_spb_verbose);
    // Zero or negative values send no item, so the server keeps its own page size and buffer
    // count.
    if (pageSize > 0)
        spb.number(isc_spb_res_page_size, quint32(pageSize));
    if (pageBuffers > 0)
        spb.number(isc_spb_res_buffers, quint32(pageBuffers));
    return spb.bytes();
}

QByteArray forcedShutdownRequest(const QString& database, quint32 waitSeconds) {
    ParamBlock spb(QByteArray(1, char(isc_action_svc_properties)));
    spb.longString(isc_spb_dbname, pathBytes(database));
    // The wait time is the value of the shutdown item itself; no separate shutdown mode is sent.
    spb.number(isc_spb_prp_shutdown_db, waitSeconds);
    return spb.bytes();
}

QByteArray onlineRequest(const QString& database) {
    ParamBlock spb(QByteArray(1, char(isc_action_svc_properties)));
    spb.longString(isc_spb_dbname, pathBytes(database));
    // Going online is sent as a value of the options item, not as an item of its own.
    spb.number(isc_spb_options, isc_spb_prp_db_online);
    return spb.bytes();
}

quint32 restoreReplaceOption() {
    return isc_spb_res_replace;
}
quint32 restoreCreateOption() {
    return isc_spb_res_create;
}

} // namespace ds::fb
