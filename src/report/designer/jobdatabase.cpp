/*
 * Builds the job's database provider: one Connection, shared by every copy of the returned
 * callable, holds the report module, the run it connects for and the engine database over that
 * module's connection; the callable reuses it while connected and connects anew otherwise.
 */
#include "jobdatabase.h"

#include "report/ibreportdatabase.h"
#include "report/tpprint.h"

namespace ds::designer {
namespace {

// The designer's own report module and the engine's view of its connection.
struct Connection {
    explicit Connection(const fb::Credentials& credentials) : print(credentials) {}
    TpPrint print;
    ReportRun run;
    std::unique_ptr<IBReportDatabase> database;
};

} // namespace

DatabaseProvider jobDatabase(const fb::Credentials& credentials,
                             std::function<void(ReportRun&)> setFields) {
    auto connection = std::make_shared<Connection>(credentials);
    return [connection, setFields](QString& error) -> report::Database* {
        TpPrint& print = connection->print;
        // Both must hold: after the connection was lost, a new connection is made and the engine
        // database replaced.
        if (print.IBDatabase->connected() && connection->database)
            return connection->database.get();
        error.clear();
        if (setFields)
            setFields(connection->run);
        if (connection->run.databasePath.isEmpty() && error.isEmpty())
            error = QStringLiteral("Keine Datenbank: der Job nennt keinen Datenpfad.");
        if (!error.isEmpty())
            return nullptr;
        QString failure;
        // The module reports a failure's cause through onLog; the last text logged becomes the
        // reason in the German message.
        print.onLog = [&failure](bool, const QString& text) { failure = text; };
        const bool connected = print.ConnectDatabase(connection->run);
        // Reset before failure goes out of scope, so the handler never refers to the dead local.
        print.onLog = {};
        if (!connected) {
            error = QStringLiteral("Die Datenbank „%1“ kann nicht geöffnet werden: %2")
                        .arg(connection->run.databaseName(), failure);
            return nullptr;
        }
        connection->database = std::make_unique<IBReportDatabase>(print.IBDatabase);
        return connection->database.get();
    };
}

} // namespace ds::designer
