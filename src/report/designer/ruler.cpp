/*
 * Draws a millimetre scale along one side of the page canvas, reading the canvas's page origin,
 * left margin and scale afresh on every paint and repainting whenever the canvas reports a
 * geometry change. Ticks grow at every fifth and tenth millimetre, and labels thin out as the zoom
 * shrinks.
 */
#include "ruler.h"

#include "pagecanvas.h"

#include <QPainter>

namespace ds::designer {

Ruler::Ruler(Qt::Orientation orientation, PageCanvas* canvas, QWidget* parent)
    : QWidget(parent), orientation_(orientation), canvas_(canvas) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    connect(canvas_, &PageCanvas::geometryChanged, this, qOverload<>(&QWidget::update));
}

QSize Ruler::sizeHint() const {
    return orientation_ == Qt::Horizontal ? QSize(100, 22) : QSize(28, 100);
}

void Ruler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool horizontal = orientation_ == Qt::Horizontal;
    // Where the ruler's zero lies in its own coordinates.
    QPoint zero = canvas_->pageOrigin();
    if (horizontal)
        zero.rx() += int(canvas_->doc().page().marginLeft * canvas_->pixelsPerUnit());
    // Canvas and ruler are separate widgets, so the point passes through global coordinates.
    zero = mapFromGlobal(canvas_->mapToGlobal(zero));
    const double perMm = canvas_->pixelsPerUnit() * 10;
    const int origin = horizontal ? zero.x() : zero.y();
    const int length = horizontal ? width() : height();
    const int depth = horizontal ? height() : width();
    QFont small = font();
    small.setPointSizeF(7);
    p.setFont(small);
    p.setPen(palette().color(QPalette::Text));
    // Covers every whole millimetre in view, including negative ones before zero: an origin of 50,
    // 4 pixels per millimetre and a length of 400 give -13 to 88.
    const int first = int(std::floor(-origin / perMm));
    const int last = int(std::ceil((length - origin) / perMm));
    // Once ten millimetres take fewer than 30 pixels, labels go every 20 mm instead of every 10.
    const int labelEvery = perMm * 10 < 30 ? 20 : 10;
    for (int mm = first; mm <= last; ++mm) {
        const int at = origin + int(std::lround(mm * perMm));
        const int tick = mm % 10 == 0 ? depth / 2 : mm % 5 == 0 ? depth / 3 : depth / 6;
        // Below 3 pixels per millimetre only the 5 mm and 10 mm ticks are drawn.
        if (mm % 5 != 0 && perMm < 3)
            continue;
        if (horizontal)
            p.drawLine(at, depth - tick, at, depth);
        else
            p.drawLine(depth - tick, at, depth, at);
        if (mm % labelEvery == 0) {
            if (horizontal)
                p.drawText(at + 2, depth / 2, QString::number(mm));
            else
                p.drawText(1, at + 10, QString::number(mm));
        }
    }
    // The ticks hang from this edge, which is the bottom of the horizontal ruler and the right
    // side of the vertical one.
    p.drawLine(horizontal ? QLine(0, depth - 1, length, depth - 1)
                          : QLine(depth - 1, 0, depth - 1, length));
}

} // namespace ds::designer
