/*
 * Owns the report module's Firebird database, transaction and query, which the constructor wires
 * to each other once. Each step first points the database at the run's database through
 * prepareConnection and then opens it. A failure of the database library is logged as user text
 * and returned as false.
 */
#include "report/tpprint.h"

#include "platform/reportengine/report.h"
#include "report/ibreportdatabase.h"

#include "platform/firebird/errortexts.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/servername.h"
#include "platform/firebird/service.h"
#include "report/firebirdexportquery.h"
#include "report/sqlexport/exportsql.h"

namespace ds {

TpPrint::TpPrint(const fb::Credentials& credentials, QObject* parent)
    : QObject(parent), IBDatabase(new fb::IBDatabase(this)), IBTrans(new fb::IBTrans(this)),
      IBQuery(new fb::IBQuery(this)) {
    setObjectName(QStringLiteral("pPrint"));
    IBDatabase->setCredentials(credentials);
    IBDatabase->setLcCtype(QStringLiteral("WIN1252"));
    IBDatabase->setSqlRoleName(QStringLiteral("1"));
    IBDatabase->setSqlDialect(3);
    IBDatabase->setDefaultTransaction(IBTrans);
    IBTrans->setDefaultDatabase(IBDatabase);
    IBQuery->setDatabase(IBDatabase);
    IBQuery->setTransaction(IBTrans);
    IBQuery->setBufferChunks(1000);
    setUpReport();
}

void TpPrint::prepareConnection(const ReportRun& run) {
    // An open connection is closed first so that the new database name and providers take effect
    // on the next open.
    if (IBDatabase->connected()) {
        IBQuery->close();
        IBDatabase->close();
    }
    IBDatabase->setDatabaseName(
        fb::databaseConnectionName(run.protocol, run.serverName, run.databasePath));
    // The local protocol means this machine's embedded engine, never a server it might find.
    IBDatabase->setProviders(fb::providerConfig(run.protocol == fb::Local ? fb::Local : fb::Tcp));
}

bool TpPrint::ConnectDatabase(const ReportRun& run) {
    try {
        prepareConnection(run);
        IBDatabase->open();
        return true;
    } catch (const fb::Error& e) {
        logText(onLog, fb::UserErrorText(e));
        return false;
    }
}

bool TpPrint::ExportSql(const ReportRun& run, const QString& fileName) {
    // The query adapts this module's connection; report::ExportSql opens and closes the connection
    // through it.
    report::FirebirdExportQuery query(*this, run);
    return report::ExportSql(fileName, query, onLog);
}

bool TpPrint::TestDatabase(const ReportRun& run) {
    try {
        prepareConnection(run);
        IBDatabase->open();
        IBDatabase->close();
        return true;
    } catch (const fb::Error& e) {
        logText(onLog, fb::UserErrorText(e));
        return false;
    }
}

} // namespace ds
