#pragma once
// The report engine: loads a template, binds its dataset objects to database components,
// prepares the pages and exports or previews them.
//
//   ds::report::Report report;
//   report.setDatabase("pPrint.IBDatabase", &adapter);
//   report.loadFromFile(path);                       // TemplateError
//   for (int i = 0; i < int(report.objects(0).size()); ++i) ...
//       report.setObjectProperty(0, i, "Database", "pPrint.IBDatabase");
//   if (report.prepare()) report.exportTo(path);      // ExportError

#include "exportfilter.h"
#include "preparer.h"

#include <QMap>

namespace ds::report {

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Loads a template; throws TemplateError (German message) and then keeps the template
    // loaded before. Discards the prepared pages. The load handler runs after every load.
    void loadFromFile(const QString& path);
    // Called after a template was loaded, wherever the load came from (the program's own
    // load, the preview's "Öffnen…"): the place to bind its dataset objects.
    void setLoadHandler(std::function<void()> handler);
    // Loads and prepares another template in place of the shown one. When the load fails
    // (TemplateError, thrown) or preparing fails (false, the error handler has the message),
    // the template and pages shown before stay.
    bool replaceTemplate(const QString& path);
    bool isLoaded() const { return templ_ != nullptr; }
    QString fileName() const;
    int designPageCount() const;
    // The objects of a page of the template with their kind names; throws TemplateError when
    // no template is loaded or the page does not exist.
    std::vector<ObjectInfo> objects(int page) const;
    void setObjectProperty(int page, int index, const QString& property, const QString& value);

    // Database components by path, compared without regard to case; nullptr removes one.
    // The report does not own them.
    void setDatabase(const QString& componentPath, Database* database);

    // Errors inside the report while preparing (German text); without a handler they go to
    // qWarning.
    void setErrorHandler(std::function<void(const QString&)> handler);
    void setProgressHandler(ProgressHandler handler);
    // A value for a parameter the template declares, in place of its default (numbers as int,
    // qlonglong, double or Decimal, texts, dates); a null QVariant restores the default.
    void setParameterValue(const QString& name, const QVariant& value);
    // Date and time for [DATE] and [TIME]; the current time when not set.
    void setClock(std::function<QDateTime()> clock);
    // Called before an export through a filter whose showDialog() is on; returning false
    // cancels the export. No handler: no dialog.
    void setExportDialogHandler(std::function<bool(ExportFilter&, const QString& path)> handler);

    // Lays the template out over pages. On an error inside the report the error handler gets
    // the message, the pages are discarded and the result is false. A cancel through the
    // progress handler keeps the pages made so far and also gives true. Throws TemplateError
    // when no template is loaded.
    bool prepare();
    // True when the user cancelled the last preparation or an export after it.
    bool wasCancelled() const { return cancelled_; }
    const PreparedReport& prepared() const { return prepared_; }

    ExportFilters& filters() { return filters_; }
    // Exports the prepared pages through a filter into path. Throws ExportError.
    void exportTo(ExportFilter& filter, const QString& path);
    // Exports by path's extension; false (and nothing written) when no filter matches.
    bool exportTo(const QString& path);

    // The printer the preview's printer dialog starts with; empty: the system's default.
    void setPrinterName(const QString& name) { printerName_ = name; }
    QString printerName() const { return printerName_; }

private:
    std::shared_ptr<ReportTemplate> templ_;
    PreparedReport prepared_;
    ExportFilters filters_;
    QMap<QString, Database*> databases_;
    std::function<void(const QString&)> onError_;
    std::function<void()> onLoad_;
    ProgressHandler onProgress_;
    std::function<QDateTime()> clock_;
    std::function<bool(ExportFilter&, const QString&)> onExportDialog_;
    QString printerName_;
    QMap<QString, QVariant> parameterValues_; // by upper-case name
    bool cancelled_ = false;
};

} // namespace ds::report
