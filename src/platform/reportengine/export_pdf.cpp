#include "exportdevice.h"
#include "exportfilters_impl.h"
#include "pagepainter.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace ds::report {

// The writer runs at 254 dpi, so one device pixel is one unit and pages need no transform. It
// writes into a temporary file: the old document stays until the new one is complete.
void PdfExport::write(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress) {
    ExportDevice file(path);
    {
        QPdfWriter writer(&file);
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
        painter.end(); // what failed on the way, commit tells
    }
    file.commit();
}

} // namespace ds::report
