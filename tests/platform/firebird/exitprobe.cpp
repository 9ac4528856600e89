// Backs a database up through the embedded service manager (and, given a third file, restores
// the backup into it) and exits at once: the process must end cleanly. Arguments: database,
// backup file [, restored database].

#include "platform/firebird/fberror.h"
#include "platform/firebird/ibservices.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Reads the started service's output to its end and detaches.
void runToEnd(ds::fb::IBService& service) {
    while (!service.eof())
        service.getNextLine();
    service.setActive(false);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4)
        return 2;
    try {
        ds::fb::IBBackup backup;
        backup.setProtocol(ds::fb::Local);
        backup.setCredentials({QStringLiteral("SYSDBA"), QStringLiteral("any")});
        backup.setDatabaseName(args.at(1));
        backup.setBackupFile({args.at(2)});
        backup.setActive(true);
        backup.serviceStart();
        runToEnd(backup);
        if (args.size() == 4) {
            ds::fb::IBRestore restore;
            restore.setProtocol(ds::fb::Local);
            restore.setCredentials(backup.credentials());
            restore.setBackupFile({args.at(2)});
            restore.setDatabaseName({args.at(3)});
            restore.setActive(true);
            restore.serviceStart();
            runToEnd(restore);
        }
    } catch (const ds::fb::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
