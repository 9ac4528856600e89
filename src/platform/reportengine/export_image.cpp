#include "exportfilters_impl.h"
#include "pagepainter.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

namespace ds::report {

void ImageExport::write(const PreparedReport& report, const QString& path,
                        const ExportProgress& progress) {
    const QString base = withoutExtension(path);
    const double scale = kImageDpi / 254.0;
    for (int page = 0; page < report.pageCount(); ++page) {
        QRect area = report.contentBounds(page);
        if (area.isEmpty())
            area = QRect(0, 0, 10, 10);
        const QSize pixels(std::max(1, int(std::ceil(area.width() * scale))),
                           std::max(1, int(std::ceil(area.height() * scale))));
        QImage image(pixels, QImage::Format_RGB32);
        image.setDotsPerMeterX(int(std::lround(kImageDpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(kImageDpi / 0.0254)));
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.scale(scale, scale);
            painter.translate(-area.topLeft());
            paintPage(painter, report, page);
        }
        const QString file =
            base + QStringLiteral("_%1.").arg(page + 1) + QLatin1String(tiff_ ? "tif" : "jpg");
        QImageWriter writer(file, tiff_ ? "tiff" : "jpeg");
        bool written = false;
        if (tiff_) {
            // Lossless LZW over three colour samples: an A4 page takes some hundred kilobytes
            // instead of megabytes.
            writer.setCompression(1);
            written = writer.write(image.convertToFormat(QImage::Format_RGB888));
        } else {
            writer.setQuality(90);
            written = writer.write(image);
        }
        if (!written)
            throwCannotWrite(file);
        if (progress && !progress(page + 1))
            break;
    }
    // Only the numbered images are the output; a file under the given name itself is removed.
    if (QFile::exists(path) && !QFile::remove(path))
        throw ExportError(QStringLiteral("Die Datei „%1“ kann nicht gelöscht werden.").arg(path));
}

} // namespace ds::report
