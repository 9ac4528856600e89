// Backs a database up through the embedded service manager and exits at once: the process must
// end cleanly. Arguments: database, backup file.

#include "platform/firebird/fberror.h"
#include "platform/firebird/ibservices.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    try {
        ds::fb::IBBackup backup;
        backup.setProtocol(ds::fb::Local);
        backup.setCredentials({QStringLiteral("SYSDBA"), QStringLiteral("any")});
        backup.setDatabaseName(args.at(1));
        backup.setBackupFile({args.at(2)});
        backup.setActive(true);
        backup.serviceStart();
        while (!backup.eof())
            backup.getNextLine();
        backup.setActive(false);
    } catch (const ds::fb::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
