#include "exportfilter.h"

#include "exportfilters_impl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

namespace {

QString writeProblem(const QString& path) {
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return QStringLiteral("Der Ordner „%1“ existiert nicht.")
            .arg(QDir::toNativeSeparators(folder.filePath()));
    if (info.isDir())
        return QStringLiteral("Unter diesem Namen gibt es einen Ordner.");
    if ((info.exists() && !info.isWritable()) || !folder.isWritable())
        return QStringLiteral("Keine Schreibberechtigung.");
    return QStringLiteral("Schreibfehler (Datenträger voll?).");
}

} // namespace

void throwCannotWrite(const QString& path) {
    throw ExportError(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2")
                          .arg(path, writeProblem(path)));
}

void ensureWritable(const QString& path) {
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throwCannotWrite(path);
}

} // namespace ds::report
