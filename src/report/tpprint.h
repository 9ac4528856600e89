#pragma once
// The report data module: its own database connection (with transaction and query) over which
// the print and SQL export steps run, each for the ReportRun it is given.

#include "base/logevent.h"
#include "platform/firebird/credentials.h"
#include "platform/firebird/ibdatabase.h"
#include "report/reportrun.h"

#include <QObject>
#include <QString>

#include <memory>

namespace ds::report {
class Report;
}

namespace ds {

class IBReportDatabase;

class TpPrint : public QObject {
    Q_OBJECT
public:
    // credentials: those of the program's database components (DatabaseCredentials()).
    explicit TpPrint(const fb::Credentials& credentials, QObject* parent = nullptr);
    ~TpPrint() override;

    // Opens IBDatabase for run's database and leaves it open. False (with the library's
    // message logged) when the connection cannot be made.
    bool ConnectDatabase(const ReportRun& run);
    // Step 9: runs the SQL export file fileName (a relative name from the current directory)
    // over this module's connection to run's database and writes a dBase IV table per
    // section. True when the last section that ran succeeded. Throws ds::text::FileError when
    // the file cannot be read.
    bool ExportSql(const ReportRun& run, const QString& fileName);
    // Opens and at once closes IBDatabase for run's database. False (with the message logged)
    // on failure.
    bool TestDatabase(const ReportRun& run);
    // The print step (step code 8): connects, loads run.reportFile, binds the first page's
    // Table and Query objects to IBDatabase, then exports into run.reportOut by its extension
    // or shows the preview when reportOut is empty. False when the connection fails or no
    // display can show the preview (one log line each); errors of the engine (template,
    // output file) are thrown. The connection is closed however the step ends.
    bool PrintReport(const ReportRun& run);

    // The report engine; the template loaded last stays in it.
    report::Report& Report() const { return *m_report; }

    fb::IBDatabase* IBDatabase;
    fb::IBTrans* IBTrans;
    fb::IBQuery* IBQuery;

    TLogEvent onLog;
    // Set for a run without a user (the program started with a job's name): errors inside a
    // report are then only logged, no error window waits for an answer.
    bool unattended = false;

private:
    // Binds every Table and Query object of the loaded template's first page to IBDatabase;
    // runs after every load, also the preview's "Öffnen…".
    void bindDatasets();
    // Points IBDatabase at run's database (closing an open connection first).
    void prepareConnection(const ReportRun& run);
    void setUpReport();
    // "pPrint.IBDatabase": the component path by which templates name the connection.
    QString reportDatabasePath() const;

    std::unique_ptr<report::Report> m_report;
    std::unique_ptr<IBReportDatabase> m_reportDatabase;
};

} // namespace ds
