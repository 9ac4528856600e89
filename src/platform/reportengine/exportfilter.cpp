/*
 * These are the helpers the export filters share. They take the extension off an output path, keep
 * the list of filters that the extension lookup searches, and turn a failed write into an
 * ExportError with a German reason. The reason comes from checking the target's folder and
 * permissions first, then from the file layer's own message. writeExportFile and writeExportLines
 * wrap the text-file writers and convert their FileError this way.
 */
#include "exportfilter.h"

#include "exportfilters_impl.h"
#include "platform/text/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ds::report {

QString outputExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = path.mid(dot);
    // A separator after the dot means the dot belongs to a folder name. For example,
    // "C:\\a.b\\bericht" gives ".b\\bericht", which is rejected, so the result is empty.
    if (ext.contains(QLatin1Char('\\')) || ext.contains(QLatin1Char('/')) ||
        ext.contains(QLatin1Char(':')))
        return {};
    return ext;
}

QString withoutExtension(const QString& path) {
    // "bericht.pdf" becomes "bericht". A path without an extension comes back whole.
    return path.left(path.size() - outputExtension(path).size());
}

// The order of insertion is the order forExtension searches and all() returns. ImageExport(false)
// is the JPG filter and ImageExport(true) is the TIFF filter.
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
        // The comparison ignores case, so ".pdf" finds ".PDF". The first match in list order wins.
        if (filter->extension().compare(extension, Qt::CaseInsensitive) == 0)
            return filter.get();
    }
    return nullptr;
}

ExportFilter* ExportFilters::forFileName(const QString& path) const {
    const QString ext = outputExtension(path);
    // A path without an extension is never looked up and gets no filter.
    return ext.isEmpty() ? nullptr : forExtension(ext);
}

namespace {

// What keeps the file from being written at all; empty when the place itself is sound.
QString placeProblem(const QString& path) {
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    // The checks run in this order: missing folder, then a folder under the file's name, then
    // write permission. The first that applies is the one reported.
    if (!folder.exists())
        return QStringLiteral("Der Ordner „%1“ existiert nicht.")
            .arg(QDir::toNativeSeparators(folder.filePath()));
    if (info.isDir())
        return QStringLiteral("Unter diesem Namen gibt es einen Ordner.");
    // Both an existing read-only file and a folder that cannot be written to count as a permission
    // problem.
    if ((info.exists() && !info.isWritable()) || !folder.isWritable())
        return QStringLiteral("Keine Schreibberechtigung.");
    return {};
}

QString cannotWrite(const QString& path, const QString& problem) {
    return QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2").arg(path, problem);
}

} // namespace

void throwCannotWrite(const QString& path) {
    const QString problem = placeProblem(path);
    // When the place looks sound, the cause is unknown, so a general write-error reason is given
    // instead.
    throw ExportError(cannotWrite(
        path, problem.isEmpty() ? QStringLiteral("Schreibfehler (Datenträger voll?).") : problem));
}

void throwWriteFailure(const QString& path, const std::exception& error) {
    const QString problem = placeProblem(path);
    // A problem with the place takes precedence. Otherwise the file layer's message is passed on
    // unchanged.
    if (!problem.isEmpty())
        throw ExportError(cannotWrite(path, problem));
    throw ExportError(QString::fromUtf8(error.what()));
}

void writeExportFile(const QString& path, const QByteArray& bytes) {
    try {
        // A FileError from the writer becomes an ExportError through throwWriteFailure. Other
        // exceptions pass through unchanged.
        text::writeBytes(path, bytes, kExportPermissions);
    } catch (const text::FileError& e) {
        throwWriteFailure(path, e);
    }
}

void writeExportLines(const QString& path, const QStringList& lines) {
    try {
        text::writeLines(path, lines, kExportPermissions);
    } catch (const text::FileError& e) {
        throwWriteFailure(path, e);
    }
}

} // namespace ds::report
