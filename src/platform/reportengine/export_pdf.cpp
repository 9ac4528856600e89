#include "exportfilters_impl.h"
#include "pagepainter.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace ds::report {

// The writer runs at 254 dpi, so one device pixel is one unit and pages need no transform.
void PdfExport::write(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress) {
    ensureWritable(path);

    QPdfWriter writer(path);
    writer.setResolution(254);
    writer.setCreator(QStringLiteral("Datensicherung"));
    writer.setTitle(report.title());
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const QSizeF firstSize = report.isEmpty() ? QSizeF(210, 297) : report.pageSizeMm(0);
    writer.setPageSize(QPageSize(firstSize, QPageSize::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        throwCannotWrite(path);
    for (int page = 0; page < report.pageCount(); ++page) {
        if (page > 0) {
            writer.setPageSize(QPageSize(report.pageSizeMm(page), QPageSize::Millimeter));
            writer.newPage();
        }
        paintPage(painter, report, page);
        if (progress && !progress(page + 1))
            break;
    }
    if (!painter.end())
        throwCannotWrite(path);
}

} // namespace ds::report
