/*
 * Holds the loaded template (shared with prepared pages), the prepared pages, export filters,
 * database components and handlers. loadFromFile reads a template, prepare runs a Preparer over it
 * with the databases, progress handler, clock and parameter values, and exportTo writes the pages
 * through a filter. replaceTemplate and setObjectProperty protect the shown template and pages
 * from a failed load or a change.
 */
#include "report.h"

#include "templatereader.h"

#include <QDebug>

namespace ds::report {

Report::Report() = default;
Report::~Report() = default;

void Report::loadFromFile(const QString& path) {
    // readTemplateFile may throw before templ_ is touched, so a failed load keeps the previous
    // template and pages.
    auto loaded = std::make_shared<ReportTemplate>(readTemplateFile(path));
    templ_ = std::move(loaded);
    prepared_.clear();
    if (onLoad_)
        onLoad_();
}

void Report::setLoadHandler(std::function<void()> handler) {
    onLoad_ = std::move(handler);
}

bool Report::replaceTemplate(const QString& path) {
    std::shared_ptr<ReportTemplate> shownTemplate = templ_;
    // Moved out before loadFromFile clears the pages, so they can be put back. The load handler
    // has still run for the new template when preparing fails.
    PreparedReport shownPages = std::move(prepared_);
    try {
        loadFromFile(path);
    } catch (...) {
        templ_ = std::move(shownTemplate);
        prepared_ = std::move(shownPages);
        // Rethrows the load error after restoring the shown template and pages.
        throw;
    }
    if (prepare())
        return true;
    templ_ = std::move(shownTemplate);
    prepared_ = std::move(shownPages);
    return false;
}

QString Report::fileName() const {
    return templ_ ? templ_->fileName : QString();
}

int Report::designPageCount() const {
    return templ_ ? int(templ_->pages.size()) : 0;
}

std::vector<ObjectInfo> Report::objects(int page) const {
    if (!templ_)
        throw TemplateError(QStringLiteral("Es ist keine Berichtsvorlage geladen."));
    return templ_->objects(page);
}

void Report::setObjectProperty(int page, int index, const QString& property, const QString& value) {
    if (!templ_)
        throw TemplateError(QStringLiteral("Es ist keine Berichtsvorlage geladen."));
    // Prepared pages keep a reference to the template they were made from.
    if (templ_.use_count() > 1)
        templ_ = std::make_shared<ReportTemplate>(*templ_);
    templ_->setObjectProperty(page, index, property, value);
}

void Report::setDatabase(const QString& componentPath, Database* database) {
    // Keys are upper-cased so the lookup in prepare matches any case.
    if (database)
        databases_.insert(componentPath.toUpper(), database);
    else
        databases_.remove(componentPath.toUpper());
}

void Report::setErrorHandler(std::function<void(const QString&)> handler) {
    onError_ = std::move(handler);
}

void Report::setProgressHandler(ProgressHandler handler) {
    onProgress_ = std::move(handler);
}

void Report::setParameterValue(const QString& name, const QVariant& value) {
    // Same upper-case keys; a null value drops the entry so the template's default applies.
    if (value.isNull())
        parameterValues_.remove(name.toUpper());
    else
        parameterValues_.insert(name.toUpper(), value);
}

void Report::setClock(std::function<QDateTime()> clock) {
    clock_ = std::move(clock);
}

void Report::setExportDialogHandler(
    std::function<bool(ExportFilter&, const QString& path)> handler) {
    onExportDialog_ = std::move(handler);
}

bool Report::prepare() {
    if (!templ_)
        throw TemplateError(QStringLiteral("Es ist keine Berichtsvorlage geladen."));
    prepared_.clear();
    cancelled_ = false;
    Preparer preparer(
        templ_, [this](const QString& path) { return databases_.value(path.toUpper()); },
        onProgress_, clock_ ? clock_() : QDateTime::currentDateTime());
    preparer.setParameterValues(parameterValues_);
    try {
        prepared_ = preparer.run();
        // A cancel still counts as success, with the pages made so far.
        cancelled_ = preparer.cancelled();
        return true;
    } catch (const PrepareError& e) {
        prepared_.clear();
        if (onError_)
            onError_(e.message());
        else
            qWarning().noquote() << e.message();
        return false;
    }
}

void Report::exportTo(ExportFilter& filter, const QString& path) {
    // A declined dialog returns without writing and without touching cancelled_.
    if (filter.showDialog() && onExportDialog_ && !onExportDialog_(filter, path))
        return;
    const int total = prepared_.pageCount();
    filter.write(prepared_, path, [this, total](int page) {
        // Each page reported by the filter goes on as an export step with the total; a false from
        // the handler marks the report cancelled and tells the filter to stop.
        if (!onProgress_ || onProgress_({Progress::Stage::Exporting, page, total, 0}))
            return true;
        cancelled_ = true;
        return false;
    });
}

bool Report::exportTo(const QString& path) {
    ExportFilter* filter = filters_.forFileName(path);
    // No filter for the extension: nothing written.
    if (!filter)
        return false;
    exportTo(*filter, path);
    return true;
}

} // namespace ds::report
