#include "exportfilter.h"

#include "exportfilters_impl.h"

namespace ds::report {

QString outputExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = path.mid(dot);
    if (ext.contains(QLatin1Char('\\')) || ext.contains(QLatin1Char('/')) ||
        ext.contains(QLatin1Char(':')))
        return {};
    return ext;
}

QString withoutExtension(const QString& path) {
    return path.left(path.size() - outputExtension(path).size());
}

ExportFilters::ExportFilters() {
    filters_.push_back(std::make_unique<HtmlExport>());
    filters_.push_back(std::make_unique<CsvExport>());
    filters_.push_back(std::make_unique<RtfExport>());
    filters_.push_back(std::make_unique<TextExport>());
    filters_.push_back(std::make_unique<ImageExport>(false));
    filters_.push_back(std::make_unique<ImageExport>(true));
    filters_.push_back(std::make_unique<XlsExport>());
    filters_.push_back(std::make_unique<PdfExport>());
}

ExportFilters::~ExportFilters() = default;

ExportFilter* ExportFilters::forExtension(const QString& extension) const {
    for (const auto& filter : filters_) {
        if (filter->extension().compare(extension, Qt::CaseInsensitive) == 0)
            return filter.get();
    }
    return nullptr;
}

ExportFilter* ExportFilters::forFileName(const QString& path) const {
    const QString ext = outputExtension(path);
    return ext.isEmpty() ? nullptr : forExtension(ext);
}

void throwCannotWrite(const QString& path, const QString& reason) {
    throw ExportError(
        QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2").arg(path, reason));
}

} // namespace ds::report
