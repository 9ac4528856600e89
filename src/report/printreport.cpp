// The print step of the report data module: the report engine over the module's own
// connection, exported into the job's output file or shown in the preview.

#include "report/ibreportdatabase.h"
#include "report/tpprint.h"

#include "base/clock.h"
#include "base/messagedialog.h"
#include "platform/reportengine/previewwindow.h"
#include "platform/reportengine/progresswindow.h"
#include "platform/reportengine/report.h"

#include <QApplication>
#include <QScopeGuard>
#include <optional>

namespace ds {
namespace {

// Closes the connection however the step ends. On the normal way the close may fail with the
// library's error; while an error is already on its way out, that one is what matters.
class ConnectionCloser {
public:
    explicit ConnectionCloser(fb::IBDatabase* database) : m_database(database) {}
    ~ConnectionCloser() {
        if (!m_closed) {
            try {
                m_database->close();
            } catch (const std::exception&) {
            }
        }
    }
    ConnectionCloser(const ConnectionCloser&) = delete;
    ConnectionCloser& operator=(const ConnectionCloser&) = delete;
    void close() {
        m_closed = true;
        m_database->close();
    }

private:
    fb::IBDatabase* m_database;
    bool m_closed = false;
};

// The progress window with its cancel button while a display is there; removed from the
// engine again at the end of the step.
class ProgressScope {
public:
    explicit ProgressScope(report::Report& report) : m_report(report) {
        if (!report::displayAvailable())
            return;
        m_window.emplace(QApplication::activeWindow());
        m_report.setProgressHandler(m_window->handler());
    }
    ~ProgressScope() {
        if (m_window)
            m_report.setProgressHandler(nullptr);
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    report::Report& m_report;
    std::optional<report::ProgressWindow> m_window;
};

bool isDatasetKind(const QString& kindName) {
    return kindName.compare(QLatin1String("Table"), Qt::CaseInsensitive) == 0 ||
           kindName.compare(QLatin1String("Query"), Qt::CaseInsensitive) == 0;
}

} // namespace

TpPrint::~TpPrint() = default;

void TpPrint::setUpReport() {
    m_report = std::make_unique<report::Report>();
    m_reportDatabase = std::make_unique<IBReportDatabase>(IBDatabase);
    m_report->setDatabase(reportDatabasePath(), m_reportDatabase.get());
    m_report->setClock([] { return Clock::now(); });
    // Errors inside the report (a dataset, an expression) go to the engine's error window;
    // preparation then stops and the step goes on. The run log keeps the message too: an
    // unattended run would otherwise report an empty output without a word why.
    m_report->setErrorHandler([this](const QString& message) {
        logText(onLog, QStringLiteral("Fehler im Bericht: ") + message);
        if (!unattended)
            MessageDialog(QStringLiteral("X"), QStringLiteral("Fehler im Bericht"),
                          QStringLiteral("%s"), {message});
    });
    m_report->setLoadHandler([this] { bindDatasets(); });
}

void TpPrint::bindDatasets() {
    // Every dataset of the first page reads through this module's connection, whatever
    // database the template was written against.
    const QString componentPath = reportDatabasePath();
    const std::vector<report::ObjectInfo> objects = m_report->objects(0);
    for (int i = 0; i < int(objects.size()); ++i) {
        if (isDatasetKind(objects[size_t(i)].kindName))
            m_report->setObjectProperty(0, i, QStringLiteral("Database"), componentPath);
    }
}

QString TpPrint::reportDatabasePath() const {
    return objectName() + QLatin1Char('.') + IBDatabase->objectName();
}

bool TpPrint::PrintReport(const ReportRun& run) {
    if (!ConnectDatabase(run))
        return false;
    ConnectionCloser connection(IBDatabase);
    ProgressScope progress(*m_report);

    // A missing template fails here as well: the template of an earlier run is never printed
    // in its place. Loading binds the datasets (bindDatasets).
    m_report->loadFromFile(run.reportFile);

    const QString extension = report::outputExtension(run.reportOut);
    if (!extension.isEmpty()) {
        // An unattended run has nobody who saw the error window: the step fails and the
        // output of the run before stays as it was, instead of a file without pages.
        if (!m_report->prepare() && unattended)
            return false;
        if (report::ExportFilter* filter = m_report->filters().forExtension(extension)) {
            filter->setShowDialog(false);
            const auto dialogOn = qScopeGuard([filter] { filter->setShowDialog(true); });
            try {
                m_report->exportTo(*filter, run.reportOut);
            } catch (const report::ExportError& e) {
                // The output could not be written (the file of the run before stays whole):
                // the step fails and the run log says why.
                logText(onLog, e.message());
                return false;
            }
        }
    } else if (run.reportOut.isEmpty()) {
        if (!report::displayAvailable()) {
            logText(onLog, QStringLiteral("Keine Bildschirmanzeige: die Druckvorschau von <%1> "
                                          "kann nicht gezeigt werden")
                               .arg(run.reportFile));
            return false;
        }
        m_report->prepare();
        report::showPreview(*m_report, QApplication::activeWindow());
    }
    // The output of a cancelled run is short or empty; the log says why.
    if (m_report->wasCancelled())
        logText(onLog, QStringLiteral("Druck abgebrochen"));
    connection.close();
    return true;
}

} // namespace ds
