// Runs every kind of exchange the steps have with a server (forced shutdown and online, backup,
// restore, database attachments) on the given files, and exits with 0 when all went through.
// The test starts it with an empty environment (no locale, as under cron). Arguments: server
// (host/port, or LOCAL for the embedded engine), user, password, database, backup file,
// restored database. A failure prints the library's text and exits with 3.

#include "platform/firebird/dsql.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/ibservices.h"
#include "platform/firebird/servername.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

using namespace ds::fb;

struct Target {
    int protocol = Tcp;
    QString server;
    Credentials credentials;
};

void prepare(IBService& service, const Target& target) {
    service.setProtocol(target.protocol);
    service.setServerName(target.server);
    service.setCredentials(target.credentials);
}

void runToEnd(IBService& service) {
    while (!service.eof())
        service.getNextLine();
    service.setActive(false);
}

void countTables(const Target& target, const QString& path) {
    Attachment db;
    AttachOptions options;
    options.config = providerConfig(target.protocol);
    db.attach(databaseConnectionName(target.protocol, target.server, path), target.credentials,
              options);
    Transaction tr;
    tr.start(db, Transaction::Access::ReadOnly);
    Statement st;
    st.prepare(tr, QStringLiteral("select count(*) from rdb$relations"));
    st.execute();
    if (!st.fetch() || st.value(0).toInt() <= 0)
        throw Error(QStringLiteral("no tables in %1").arg(path));
}

void exchange(const Target& target, const QStringList& files) {
    countTables(target, files.at(0));
    IBConfig config;
    prepare(config, target);
    config.setDatabaseName(files.at(0));
    config.setActive(true);
    config.shutdownDatabase(0);
    runToEnd(config);
    config.setActive(true);
    config.bringDatabaseOnline();
    runToEnd(config);
    IBBackup backup;
    prepare(backup, target);
    backup.setDatabaseName(files.at(0));
    backup.setBackupFile({files.at(1)});
    backup.setActive(true);
    backup.serviceStart();
    runToEnd(backup);
    IBRestore restore;
    prepare(restore, target);
    restore.setBackupFile({files.at(1)});
    restore.setDatabaseName({files.at(2)});
    restore.setActive(true);
    restore.serviceStart();
    runToEnd(restore);
    countTables(target, files.at(2));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7)
        return 2;
    Target target;
    target.protocol = args.at(1) == QLatin1String("LOCAL") ? Local : Tcp;
    target.server = target.protocol == Local ? QString() : args.at(1);
    target.credentials = {args.at(2), args.at(3)};
    try {
        exchange(target, args.mid(4));
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
        return 3;
    }
    return 0;
}
