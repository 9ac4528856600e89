/*
 * Turns prepared display items into QPainter calls, and measures text the same way it will later
 * be drawn. Measuring uses a fixed 1×1 image whose resolution makes one device pixel one unit.
 * fontFor scales the point size by the device's vertical dpi, so a font covers the same number of
 * units on that image, on screen or on a printer. paintPage saves the painter state, turns on
 * antialiasing, draws the page's items in list order and then restores the state.
 */
#include "pagepainter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace ds::report {
namespace {

// A device of 254 dpi, where one pixel is one unit: the reference for measuring text.
const QImage& measureDevice() {
    // Built once, on first use. 10000 dots per metre is 254 dpi, one dot per 0.1 mm unit.
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(10000);
        img.setDotsPerMeterY(10000);
        return img;
    }();
    return image;
}

QPen linePen(const QColor& color, double width) {
    QPen pen(color, width);
    // Flat caps end a stroke exactly at its end point, so lines and frame edges do not reach past
    // the object's rectangle by half the pen width.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void paintFrame(QPainter& painter, const QRectF& r, const TextStyle& style) {
    if (!style.frame)
        return;
    // The frame width is multiplied by kUnitsPerMm to get units. The lineWidth of Line and
    // Rectangle objects is passed on as it is.
    painter.setPen(linePen(style.frameColor, style.frameWidth * kUnitsPerMm));
    if (style.frame & FrameLeft)
        painter.drawLine(QLineF(r.topLeft(), r.bottomLeft()));
    if (style.frame & FrameTop)
        painter.drawLine(QLineF(r.topLeft(), r.topRight()));
    if (style.frame & FrameRight)
        painter.drawLine(QLineF(r.topRight(), r.bottomRight()));
    if (style.frame & FrameBottom)
        painter.drawLine(QLineF(r.bottomLeft(), r.bottomRight()));
}

QRectF exactRect(const QRect& r) {
    // Built from position and size, so the drawn area spans width × height units from the item's
    // corner.
    return QRectF(r.x(), r.y(), r.width(), r.height());
}

} // namespace

QFont fontFor(const TextStyle& style, int deviceDpiY) {
    // Example: style.fontSize 10 on a 600 dpi device gives 10 × 254 / 600 ≈ 4.23 pt. Qt sizes that
    // as 4.23 × 600 / 72 ≈ 35.3 pixels, which is 10 × 254 / 72 units. On the 254 dpi measuring
    // image the point size stays 10.
    QFont font(style.fontFamily);
    // Qt sizes a font as pointSize * dpi / 72 device pixels; in unit coordinates a point is
    // 254 / 72 units, so the font is given the point size that yields exactly that.
    font.setPointSizeF(style.fontSize * 254.0 / deviceDpiY);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    // With hinting off, glyph advances do not snap to device pixels, so a text measured on the 254
    // dpi image keeps its width when drawn at another resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

int textFlags(const TextStyle& style) {
    // hAlign and vAlign are Qt alignment flags joined by bitwise or. Without wordWrap, a text
    // breaks only at its own line breaks.
    return int(style.hAlign | style.vAlign) | (style.wordWrap ? Qt::TextWordWrap : 0);
}

int measureTextHeight(const TextStyle& style, const QString& text, int width) {
    const QImage& device = measureDevice();
    const QFontMetricsF metrics(fontFor(style, device.logicalDpiY()), &device);
    // The width loses the padding on both sides, as in paintItem's drawText. The 1e7 height is
    // only a bound large enough never to limit the wrapped text.
    const QRectF box =
        metrics.boundingRect(QRectF(0, 0, width - 2 * kTextPadding, 1e7), textFlags(style), text);
    // Rounded up, plus 2 units. A box 41.2 units high gives 42 + 2 = 44.
    return int(std::ceil(box.height())) + 2;
}

int measureTextWidth(const TextStyle& style, const QString& text) {
    const QImage& device = measureDevice();
    const QFontMetricsF metrics(fontFor(style, device.logicalDpiY()), &device);
    // An advance of 120.3 units gives 121 + 2 × 5 + 2 = 133.
    return int(std::ceil(metrics.horizontalAdvance(text))) + 2 * kTextPadding + 2;
}

void paintItem(QPainter& painter, const DisplayItem& item) {
    const QRectF r = exactRect(item.rect);
    switch (item.kind) {
    case ObjectKind::Text: {
        const TextStyle& style = *item.style;
        // An invalid colour means the text has no background fill.
        if (style.background.isValid())
            painter.fillRect(r, style.background);
        painter.setFont(fontFor(style, painter.device()->logicalDpiY()));
        painter.setPen(style.color);
        // Padding is taken off only left and right; vertical alignment uses the object's full
        // height.
        painter.drawText(r.adjusted(kTextPadding, 0, -kTextPadding, 0), textFlags(style),
                         item.text);
        // The frame is drawn last, so it lies over the background and the text.
        paintFrame(painter, r, style);
        break;
    }
    case ObjectKind::Line:
        painter.setPen(linePen(item.object->lineColor, item.object->lineWidth));
        // The line runs from the rect's top left corner by its width and height. A zero height
        // draws a horizontal line, and a zero width draws a vertical one.
        painter.drawLine(QLineF(r.topLeft(), r.topLeft() + QPointF(r.width(), r.height())));
        break;
    case ObjectKind::Rectangle:
        // With a line width of zero or less, only the fill is drawn.
        painter.setPen(item.object->lineWidth > 0
                           ? linePen(item.object->lineColor, item.object->lineWidth)
                           : QPen(Qt::NoPen));
        painter.setBrush(item.object->fill.isValid() ? QBrush(item.object->fill) : QBrush());
        painter.drawRect(r);
        // The brush is reset so the fill does not carry over to later drawing on this painter.
        painter.setBrush(QBrush());
        break;
    case ObjectKind::Picture: {
        const QImage& image = item.picture->image;
        QRectF target = r;
        // Example: a 400×200 image in a 300×300 rect is scaled to 300×150 and centred, spanning 75
        // to 225 units below the rect's top.
        if (item.object->keepAspect && !image.isNull()) {
            QSizeF size = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
            target = QRectF(r.topLeft(), size);
            target.moveCenter(r.center());
        }
        // A PDF stores pictures as JPEG unless told otherwise: a PNG stays lossless there.
        const bool lossless = item.picture->format != "jpg";
        // The earlier hint is restored afterwards, so the lossless choice applies only to this
        // picture.
        const bool before = painter.testRenderHint(QPainter::LosslessImageRendering);
        painter.setRenderHint(QPainter::LosslessImageRendering, lossless);
        painter.drawImage(target, image);
        painter.setRenderHint(QPainter::LosslessImageRendering, before);
        break;
    }
    default:
        break;
    }
}

void paintPage(QPainter& painter, const PreparedReport& report, int page) {
    // save and restore leave the caller's pen, brush, font and render hints as they were before
    // the page.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const DisplayItem& item : report.pageItems(page))
        paintItem(painter, item);
    painter.restore();
}

} // namespace ds::report
