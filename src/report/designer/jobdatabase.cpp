#include "jobdatabase.h"

#include "report/ibreportdatabase.h"
#include "report/tpprint.h"

#include <QPointer>

namespace ds::designer {

DatabaseProvider jobDatabase(TpPrint* print) {
    auto adapter = std::make_shared<std::unique_ptr<IBReportDatabase>>();
    QPointer<TpPrint> module(print);
    return [module, adapter](QString& error) -> report::Database* {
        if (!module) {
            error = QStringLiteral("Keine Datenbank: der Auftrag ist nicht mehr geöffnet.");
            return nullptr;
        }
        if (!module->IBDatabase->connected()) {
            // The connection's failure text goes to the designer, not into the job's log.
            const TLogEvent log = module->FOnLog;
            QString failure;
            module->FOnLog = [&failure](bool, const QString& text) { failure = text; };
            const bool connected = module->ConnectDatabase();
            module->FOnLog = log;
            if (!connected) {
                error = QStringLiteral("Die Datenbank „%1“ kann nicht geöffnet werden: %2")
                            .arg(module->DatabaseName(), failure);
                return nullptr;
            }
            *adapter = std::make_unique<IBReportDatabase>(module->IBDatabase);
        }
        return adapter->get();
    };
}

} // namespace ds::designer
