#include "exportdevice.h"
#include "exportfilters_impl.h"
#include "pagepainter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <memory>
#include <vector>

namespace ds::report {

namespace {

// The page as an image: cut to the area its objects cover, on white, at kImageDpi.
QImage pageImage(const PreparedReport& report, int page) {
    const double scale = kImageDpi / 254.0;
    QRect area = report.contentBounds(page);
    if (area.isEmpty())
        area = QRect(0, 0, 10, 10);
    const QSize pixels(std::max(1, int(std::ceil(area.width() * scale))),
                       std::max(1, int(std::ceil(area.height() * scale))));
    QImage image(pixels, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(kImageDpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(kImageDpi / 0.0254)));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.translate(-area.topLeft());
    paintPage(painter, report, page);
    return image;
}

} // namespace

// Every image is encoded in memory (the TIFF writer seeks back in its file) and written into a
// temporary file; the images replace the old ones only when all of them are complete, so a
// failure leaves the former set as it was, with no empty or cut image.
void ImageExport::write(const PreparedReport& report, const QString& path,
                        const ExportProgress& progress) {
    const QString base = withoutExtension(path);
    std::vector<std::unique_ptr<ExportDevice>> files;
    for (int page = 0; page < report.pageCount(); ++page) {
        const QImage image = pageImage(report, page);
        const QString name =
            base + QStringLiteral("_%1.").arg(page + 1) + QLatin1String(tiff_ ? "tif" : "jpg");
        QBuffer encoded;
        encoded.open(QIODevice::WriteOnly);
        QImageWriter writer(&encoded, tiff_ ? "tiff" : "jpeg");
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
            throwCannotWrite(name);
        auto& file = files.emplace_back(std::make_unique<ExportDevice>(name));
        file->write(encoded.data());
        file->checkWrites();
        if (progress && !progress(page + 1))
            break;
    }
    for (const auto& file : files)
        file->commit();
    // Only the numbered images are the output; a file under the given name itself is removed.
    if (QFile::exists(path) && !QFile::remove(path))
        throw ExportError(QStringLiteral("Die Datei „%1“ kann nicht gelöscht werden.").arg(path));
}

} // namespace ds::report
