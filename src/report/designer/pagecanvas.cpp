/*
 * Draws the document's page as a white sheet with its bands stacked from the top margin, each
 * preceded by a caption strip, and turns mouse, keyboard and drops into edits on the
 * DesignDocument. Positions are kept in the template's Unit and turned into pixels through
 * pixelsPerUnit, which folds in screen DPI and zoom; the widget resizes itself whenever the
 * document changes. A mouse gesture runs in three steps: the press picks the drag mode and
 * remembers pressAt_, moves only update dragDelta_ for the preview in paintSelection, and the
 * release commits one document call. Every paint and hit test reads doc_ afresh.
 */
#include "pagecanvas.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <cmath>

namespace ds::designer {
using namespace report;
namespace {

// Side of the painted resize handle in pixels; the press area around the corner is twice as large.
constexpr int kHandle = 6;

QColor captionColor(BandType type) {
    switch (type) {
    case BandType::MasterData:
        return QColor(0xD8, 0xE8, 0xF8);
    case BandType::GroupHeader:
    case BandType::GroupFooter:
        return QColor(0xE4, 0xF2, 0xDC);
    default:
        return QColor(0xEE, 0xEE, 0xEE);
    }
}

Qt::Alignment flags(const TextStyle& s) {
    return s.hAlign | s.vAlign;
}

} // namespace

PageCanvas::PageCanvas(DesignDocument* doc, QWidget* parent) : QWidget(parent), doc_(doc) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Seite"));
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
    // A document change may alter band heights or page size, so the widget relays out; a selection
    // change only needs a repaint.
    connect(doc_, &DesignDocument::changed, this, &PageCanvas::relayout);
    connect(doc_, &DesignDocument::selectionChanged, this, qOverload<>(&QWidget::update));
    relayout();
}

double PageCanvas::pixelsPerUnit() const {
    // Pixels per inch over 25.4 gives pixels per millimetre; dividing by units per millimetre and
    // multiplying by zoom gives pixels per unit.
    return logicalDpiX() / 25.4 / kUnitsPerMm * zoom_;
}

void PageCanvas::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    relayout();
}

void PageCanvas::setGridVisible(bool on) {
    grid_ = on;
    update();
}

void PageCanvas::relayout() {
    // Sizing the widget to the whole page lets an enclosing scroll area scroll it; geometryChanged
    // tells listeners the page changed size.
    resize(sizeHint());
    updateGeometry();
    update();
    emit geometryChanged();
}

Unit PageCanvas::designHeight() const {
    const PageDesign& page = doc_->page();
    Unit y = page.marginTop;
    for (const Band& band : page.bands)
        y += kCaption + band.height;
    // Bands taller than the page extend the drawing below the sheet's nominal height, so every
    // band stays reachable.
    return std::max(Unit(page.sizeMm.height() * kUnitsPerMm), y + page.marginBottom);
}

QSize PageCanvas::sizeHint() const {
    const PageDesign& page = doc_->page();
    return {px(page.sizeMm.width() * kUnitsPerMm) + 2 * kBorder, px(designHeight()) + 2 * kBorder};
}

Unit PageCanvas::bandTop(int band) const {
    const PageDesign& page = doc_->page();
    Unit y = page.marginTop;
    for (int i = 0; i < band; ++i)
        y += kCaption + page.bands[size_t(i)].height;
    // The result is the top of the band's area, just below its caption; band 0 starts at marginTop
    // + kCaption.
    return y + kCaption;
}

int PageCanvas::bandAtY(Unit y) const {
    const PageDesign& page = doc_->page();
    for (int i = 0; i < int(page.bands.size()); ++i) {
        const Unit top = bandTop(i);
        // A band's hit range includes its caption above it; y in the top margin or below the last
        // band gives -1.
        if (y >= top - kCaption && y < top + page.bands[size_t(i)].height)
            return i;
    }
    return -1;
}

QPointF PageCanvas::toUnits(QPoint widget) const {
    const QPoint p = widget - pageOrigin();
    return {p.x() / pixelsPerUnit(), p.y() / pixelsPerUnit()};
}

Unit PageCanvas::snapped(double units) const {
    if (!snap_)
        return Unit(std::lround(units));
    // Rounds to the nearest grid step: with a step of 50, 137 becomes 150 and 124 becomes 100;
    // without snapping only to whole units.
    return Unit(std::lround(units / gridStep_) * gridStep_);
}

QRect PageCanvas::objectRect(ObjectRef ref) const {
    const DrawObject& obj = doc_->object(ref);
    const Unit left = doc_->page().marginLeft + obj.rect.x();
    const Unit top = bandTop(ref.band) + obj.rect.y();
    return QRect(pageOrigin() + QPoint(px(left), px(top)),
                 QSize(std::max(1, px(obj.rect.width())), std::max(1, px(obj.rect.height()))));
}

// Where insertion goes: the first selected object's band, else the selected band, else the first
// master data band, else band 0, and -1 with no bands.
int PageCanvas::currentBand() const {
    if (!doc_->selection().empty())
        return doc_->selection().front().band;
    if (doc_->selectedBand() >= 0)
        return doc_->selectedBand();
    const auto& bands = doc_->page().bands;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].type == BandType::MasterData)
            return int(i);
    }
    return bands.empty() ? -1 : 0;
}

// ---- painting ----------------------------------------------------------------------------

void PageCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const PageDesign& page = doc_->page();
    const QRect pageRect(pageOrigin(),
                         QSize(px(page.sizeMm.width() * kUnitsPerMm), px(designHeight())));
    // The translucent offset fill is the sheet's shadow; the dashed rectangle shows the margins.
    p.fillRect(pageRect.translated(3, 3), QColor(0, 0, 0, 60));
    p.fillRect(pageRect, Qt::white);
    p.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 0, Qt::DashLine));
    p.drawRect(pageRect.adjusted(px(page.marginLeft), px(page.marginTop), -px(page.marginRight),
                                 -px(page.marginBottom)));
    for (int i = 0; i < int(page.bands.size()); ++i)
        paintBand(p, i);
    // Objects that leave their band would print over the next one: marked in red.
    p.setPen(QPen(QColor(0xE0, 0x20, 0x20), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    for (ObjectRef ref : doc_->objectsOutsideBands())
        p.drawRect(objectRect(ref).adjusted(-2, -2, 1, 1));
    paintSelection(p);
}

void PageCanvas::paintBand(QPainter& p, int index) const {
    const PageDesign& page = doc_->page();
    const Band& band = page.bands[size_t(index)];
    const int left = pageOrigin().x() + px(page.marginLeft);
    const int width = px(page.sizeMm.width() * kUnitsPerMm - page.marginLeft - page.marginRight);
    const int top = pageOrigin().y() + px(bandTop(index));
    const QRect caption(left, top - px(kCaption), width, px(kCaption));
    const QRect area(left, top, width, px(band.height));
    p.fillRect(caption, captionColor(band.type));
    QFont font = this->font();
    // Caption text follows zoom but never goes below 6 pt; the selected band's caption is bold.
    font.setPointSizeF(std::max(6.0, 8 * zoom_));
    font.setBold(index == doc_->selectedBand());
    p.setFont(font);
    p.setPen(Qt::black);
    QString label = QStringLiteral("%1: %2").arg(bandTypeText(band.type), band.name);
    if (!band.dataset.isEmpty())
        label += QStringLiteral(" (%1)").arg(band.dataset);
    if (!band.condition.isEmpty())
        label += QStringLiteral(" [%1]").arg(band.condition);
    p.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    if (grid_)
        paintGrid(p, area);
    p.setPen(QPen(
        index == doc_->selectedBand() ? QColor(0x30, 0x60, 0xC0) : QColor(0xC0, 0xC0, 0xC0), 0));
    p.drawRect(area.adjusted(0, 0, -1, -1));
    p.save();
    // Objects are clipped to their band, widened into the right margin, so overflow downward is
    // hidden here and only the red marks from paintEvent show it.
    p.setClipRect(area.adjusted(-1, -1, px(page.marginRight), 1));
    for (int o = 0; o < int(band.objects.size()); ++o)
        paintObject(p, band.objects[size_t(o)], objectRect({index, o}));
    p.restore();
}

void PageCanvas::paintGrid(QPainter& p, QRect area) const {
    const double step = gridStep_ * pixelsPerUnit();
    // When grid dots would lie fewer than 4 pixels apart no grid is drawn.
    if (step < 4)
        return;
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xD8), 0));
    for (double y = area.top(); y < area.bottom(); y += step) {
        for (double x = area.left(); x < area.right(); x += step)
            p.drawPoint(QPointF(x, y));
    }
}

void PageCanvas::paintObject(QPainter& p, const DrawObject& obj, QRect r) const {
    switch (obj.kind) {
    case ObjectKind::Text:
        paintText(p, obj, r);
        return;
    case ObjectKind::Line:
        p.setPen(QPen(obj.lineColor, std::max(1, px(obj.lineWidth))));
        // Drawn from the top-left by the object's own width and height, so height 0 gives a
        // horizontal line and width 0 a vertical one.
        p.drawLine(r.topLeft(), r.topLeft() + QPoint(px(obj.rect.width()), px(obj.rect.height())));
        return;
    case ObjectKind::Rectangle:
        p.setPen(obj.lineWidth > 0 ? QPen(obj.lineColor, std::max(1, px(obj.lineWidth)))
                                   : QPen(Qt::NoPen));
        p.setBrush(obj.fill.isValid() ? QBrush(obj.fill) : QBrush(Qt::NoBrush));
        p.drawRect(r);
        p.setBrush(Qt::NoBrush);
        return;
    case ObjectKind::Picture: {
        const auto& pictures = doc_->reportTemplate().pictures;
        // An index outside the template's pictures draws only the dotted outline.
        if (obj.picture >= 0 && obj.picture < int(pictures.size())) {
            const QImage& image = pictures[size_t(obj.picture)].image;
            QSize size = r.size();
            if (obj.keepAspect)
                size = image.size().scaled(r.size(), Qt::KeepAspectRatio);
            p.drawImage(QRect(r.topLeft(), size), image);
        }
        p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0, Qt::DotLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        return;
    }
    default:
        return;
    }
}

void PageCanvas::paintText(QPainter& p, const DrawObject& obj, QRect r) const {
    const auto& styles = doc_->reportTemplate().styles;
    const TextStyle style =
        obj.style >= 0 && obj.style < int(styles.size()) ? styles[size_t(obj.style)] : TextStyle();
    if (style.background.isValid())
        p.fillRect(r, style.background);
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0, Qt::DotLine));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QFont font(style.fontFamily);
    // The point size is scaled by zoom and by 96 over the screen's vertical DPI; the DPI is held
    // at 1 or more to avoid dividing by zero.
    font.setPointSizeF(style.fontSize * zoom_ * 96.0 / std::max(1, logicalDpiY()));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    p.setFont(font);
    p.setPen(style.color);
    p.drawText(r, int(flags(style)) | (style.wordWrap ? Qt::TextWordWrap : 0), obj.text);
    if (style.frame) {
        // frameWidth is in millimetres; times kUnitsPerMm gives units, then pixels, at least 1.
        p.setPen(QPen(style.frameColor, std::max(1, px(style.frameWidth * kUnitsPerMm))));
        if (style.frame & FrameLeft)
            p.drawLine(r.topLeft(), r.bottomLeft());
        if (style.frame & FrameTop)
            p.drawLine(r.topLeft(), r.topRight());
        if (style.frame & FrameRight)
            p.drawLine(r.topRight(), r.bottomRight());
        if (style.frame & FrameBottom)
            p.drawLine(r.bottomLeft(), r.bottomRight());
    }
}

void PageCanvas::paintSelection(QPainter& p) const {
    const auto& selection = doc_->selection();
    for (ObjectRef ref : selection) {
        QRect r = objectRect(ref);
        // During a drag the document is unchanged; the preview only shifts or grows the outline by
        // dragDelta_.
        if (drag_ == Drag::Move)
            r.translate(dragDelta_);
        else if (drag_ == Drag::Resize)
            r.adjust(0, 0, dragDelta_.x(), dragDelta_.y());
        p.setPen(QPen(QColor(0x20, 0x60, 0xE0), 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 0, 0));
        // The filled handle appears only with a single selection, matching mousePressEvent, which
        // only starts a resize then.
        if (selection.size() == 1)
            p.fillRect(
                QRect(r.bottomRight() - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle)),
                QColor(0x20, 0x60, 0xE0));
    }
    // A band height drag shows a dashed line across the whole widget at the band's prospective
    // bottom.
    if (drag_ == Drag::BandHeight && dragBand_ >= 0) {
        const int y = pageOrigin().y() + px(bandTop(dragBand_) + doc_->band(dragBand_).height) +
                      dragDelta_.y();
        p.setPen(QPen(QColor(0x20, 0x60, 0xE0), 0, Qt::DashLine));
        p.drawLine(0, y, width(), y);
    }
}

// ---- mouse -------------------------------------------------------------------------------

ObjectRef PageCanvas::objectAt(QPoint widget) const {
    const auto& bands = doc_->page().bands;
    // Searches from the last band and last object back, so the one painted on top wins; hit
    // rectangles are widened by 2 pixels.
    for (int b = int(bands.size()) - 1; b >= 0; --b) {
        for (int o = int(bands[size_t(b)].objects.size()) - 1; o >= 0; --o) {
            if (objectRect({b, o}).adjusted(-2, -2, 2, 2).contains(widget))
                return {b, o};
        }
    }
    return {};
}

void PageCanvas::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    pressAt_ = event->position().toPoint();
    dragDelta_ = {};
    drag_ = Drag::None;
    const auto& selection = doc_->selection();
    if (selection.size() == 1) {
        const QRect r = objectRect(selection.front());
        // Tested first so the handle wins over the object beneath it; its press area is 12 by 12
        // pixels centred on the bottom-right corner.
        if (QRect(r.bottomRight() - QPoint(kHandle, kHandle), QSize(2 * kHandle, 2 * kHandle))
                .contains(pressAt_)) {
            drag_ = Drag::Resize;
            return;
        }
    }
    const ObjectRef hit = objectAt(pressAt_);
    if (hit.band >= 0) {
        const bool adding = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        const bool selected = std::find(selection.begin(), selection.end(), hit) != selection.end();
        // Umschalt or Strg toggles; a plain press on an already selected object keeps the whole
        // selection so it is dragged together.
        if (adding)
            doc_->toggleSelected(hit);
        else if (!selected)
            doc_->select({hit});
        drag_ = Drag::Move;
        return;
    }
    const Unit y = Unit(toUnits(pressAt_).y());
    // Within 3 pixels of a band's bottom edge a press starts a height drag; this is checked before
    // the band area so the edge is not taken as a draw.
    for (int b = 0; b < int(doc_->page().bands.size()); ++b) {
        const int bottom = pageOrigin().y() + px(bandTop(b) + doc_->band(b).height);
        if (std::abs(pressAt_.y() - bottom) <= 3) {
            doc_->selectBand(b);
            drag_ = Drag::BandHeight;
            dragBand_ = b;
            return;
        }
    }
    const int band = bandAtY(y);
    if (band >= 0) {
        doc_->selectBand(band);
        // Below the caption: dragging draws a new object there.
        if (y >= bandTop(band)) {
            drag_ = Drag::Draw;
            dragBand_ = band;
        }
    } else {
        doc_->selectPage();
    }
}

void PageCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Without a drag the cursor only signals draggable band edges, with the same 3-pixel tolerance
    // as the press.
    if (drag_ == Drag::None) {
        bool onEdge = false;
        for (int b = 0; b < int(doc_->page().bands.size()); ++b)
            onEdge = onEdge || std::abs(at.y() - pageOrigin().y() -
                                        px(bandTop(b) + doc_->band(b).height)) <= 3;
        setCursor(onEdge ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    dragDelta_ = at - pressAt_;
    update();
}

void PageCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ == Drag::None)
        return;
    const Drag drag = drag_;
    const QPoint delta = event->position().toPoint() - pressAt_;
    drag_ = Drag::None;
    dragDelta_ = {};
    // Short distances count as a click and change nothing: under 2 pixels for a move, under 1 for
    // a resize, under 4 for drawing, and 0 for a band height.
    if (drag == Drag::Move && delta.manhattanLength() >= 2)
        finishMove(delta);
    else if (drag == Drag::Resize && delta.manhattanLength() >= 1)
        finishResize(delta);
    else if (drag == Drag::Draw && delta.manhattanLength() >= 4)
        finishDraw(delta);
    else if (drag == Drag::BandHeight && delta.y() != 0)
        doc_->setBandHeight(dragBand_,
                            snapped(doc_->band(dragBand_).height + delta.y() / pixelsPerUnit()));
    update();
}

void PageCanvas::finishMove(QPoint delta) {
    const auto selection = doc_->selection();
    if (selection.size() == 1) {
        // One object may be dragged into another band.
        const ObjectRef ref = selection.front();
        const QRect r = doc_->object(ref).rect;
        const Unit left = snapped(r.x() + delta.x() / pixelsPerUnit());
        // The new top is computed in page units so bandAtY finds the band it was dropped on;
        // outside every band the object stays in its own.
        const Unit pageY = bandTop(ref.band) + r.y() + Unit(delta.y() / pixelsPerUnit());
        int band = bandAtY(pageY);
        if (band < 0)
            band = ref.band;
        // The top is taken relative to the target band and clamped at 0.
        const Unit top = snapped(pageY - bandTop(band));
        doc_->moveToBand(ref, band, QRect(QPoint(left, std::max(0, top)), r.size()));
        return;
    }
    // Several objects move by the snapped drag distance, keep their relative positions and stay in
    // their bands.
    doc_->moveSelection(snapped(delta.x() / pixelsPerUnit()), snapped(delta.y() / pixelsPerUnit()));
}

void PageCanvas::finishDraw(QPoint delta) {
    const QPointF from = toUnits(pressAt_);
    const QPointF to = toUnits(pressAt_ + delta);
    // Taking the smaller of both corners lets the rectangle be drawn in any direction.
    const Unit left = snapped(std::min(from.x(), to.x()) - doc_->page().marginLeft);
    const Unit top = snapped(std::min(from.y(), to.y()) - bandTop(dragBand_));
    Unit width = snapped(std::abs(to.x() - from.x()));
    Unit height = snapped(std::abs(to.y() - from.y()));
    DrawObject obj;
    obj.kind = drawKind_;
    if (drawKind_ == ObjectKind::Line) {
        // A line is drawn along the longer side of the rectangle.
        if (width >= height)
            height = 0;
        else
            width = 0;
    } else {
        // Shapes other than lines get at least one grid step each way, so a thin drag still gives
        // a visible object.
        width = std::max<Unit>(width, gridStep_);
        height = std::max<Unit>(height, gridStep_);
    }
    if (drawKind_ == ObjectKind::Text)
        obj.text = QStringLiteral("Text");
    // The position is clamped to the band's top-left; drawKind_ decides the kind, and a text
    // starts with placeholder content.
    obj.rect = QRect(std::max(0, left), std::max(0, top), width, height);
    doc_->addObject(dragBand_, obj);
}

void PageCanvas::contextMenuEvent(QContextMenuEvent* event) {
    const QPoint at = event->pos();
    const ObjectRef hit = objectAt(at);
    const auto& selection = doc_->selection();
    if (hit.band >= 0) {
        // A right click on an unselected object selects only it; on a selected one the selection
        // is kept, so the menu acts on all selected objects.
        if (std::find(selection.begin(), selection.end(), hit) == selection.end())
            doc_->select({hit});
    } else if (const int band = bandAtY(Unit(toUnits(at).y())); band >= 0) {
        doc_->selectBand(band);
    }
    // The canvas passes only the screen position; whoever handles the signal builds the menu.
    emit contextMenuWanted(event->globalPos());
}

bool PageCanvas::event(QEvent* event) {
    // Tab and Umschalt+Tab walk through the objects of the band instead of leaving the page.
    if (event->type() == QEvent::KeyPress) {
        // Handled in event() because QWidget::event uses Tab for focus changes before
        // keyPressEvent would see it.
        auto* key = static_cast<QKeyEvent*>(event);
        const int band =
            !doc_->selection().empty() ? doc_->selection().front().band : doc_->selectedBand();
        // Only when the current band has objects and neither Strg nor Alt is held; otherwise Tab
        // moves focus as usual.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && band >= 0 &&
            !doc_->band(band).objects.empty() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            doc_->selectNext(key->key() == Qt::Key_Backtab);
            return true;
        }
    }
    return QWidget::event(event);
}

void PageCanvas::finishResize(QPoint delta) {
    const ObjectRef ref = doc_->selection().front();
    QRect r = doc_->object(ref).rect;
    // Resizing pulls the bottom-right corner; the new width and height are snapped and held at 0
    // or more.
    r.setWidth(std::max(0, snapped(r.width() + delta.x() / pixelsPerUnit())));
    r.setHeight(std::max(0, snapped(r.height() + delta.y() / pixelsPerUnit())));
    doc_->setGeometry(ref, r);
}

// ---- keyboard ----------------------------------------------------------------------------

void PageCanvas::keyPressEvent(QKeyEvent* event) {
    int dx = 0;
    int dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // With nothing selected the arrows act on the selected band; keys it does not handle go to
    // QWidget.
    if (doc_->selection().empty()) {
        if (!handleBandKeys(event))
            QWidget::keyPressEvent(event);
        return;
    }
    // Arrow keys move by the grid step (Strg: by 0.1 mm); with Umschalt they resize.
    const Unit step = (event->modifiers() & Qt::ControlModifier) || !snap_ ? 1 : gridStep_;
    if (event->modifiers() & Qt::ShiftModifier)
        doc_->resizeSelection(dx * step, dy * step);
    else
        doc_->moveSelection(dx * step, dy * step);
}

// A selected band: Umschalt+Auf/Ab changes its height, Alt+Auf/Ab moves it.
bool PageCanvas::handleBandKeys(QKeyEvent* event) {
    // Alt takes precedence over Umschalt; plain Up or Down moves the band selection, held between
    // the first and last band.
    const int band = doc_->selectedBand();
    const int dy = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    if (band < 0 || dy == 0)
        return false;
    if (event->modifiers() & Qt::AltModifier)
        doc_->moveBand(band, band + dy);
    else if (event->modifiers() & Qt::ShiftModifier)
        doc_->setBandHeight(band,
                            std::max(0, doc_->band(band).height + dy * (snap_ ? gridStep_ : 1)));
    else
        doc_->selectBand(std::clamp(band + dy, 0, int(doc_->page().bands.size()) - 1));
    return true;
}

// ---- fields dropped from the field list --------------------------------------------------

DrawObject pictureOfField(const QString& field, QPoint at) {
    DrawObject obj;
    obj.kind = ObjectKind::Picture;
    obj.pictureField = field;
    obj.rect = QRect(at, QSize(400, 300));
    return obj;
}

void PageCanvas::dragEnterEvent(QDragEnterEvent* event) {
    // Any text is accepted on entering; dragMoveEvent then refuses positions outside the bands.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void PageCanvas::dragMoveEvent(QDragMoveEvent* event) {
    const int band = bandAtY(Unit(toUnits(event->position().toPoint()).y()));
    if (band >= 0 && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PageCanvas::dropEvent(QDropEvent* event) {
    const QPointF at = toUnits(event->position().toPoint());
    const int band = bandAtY(Unit(at.y()));
    if (band < 0)
        return;
    const QPoint topLeft(snapped(at.x() - doc_->page().marginLeft),
                         std::max(0, snapped(at.y() - bandTop(band))));
    const QMimeData* mime = event->mimeData();
    // A drag carrying the picture field format is taken as a picture even when it also carries the
    // field list; the field list holds one name per line, empty lines skipped.
    if (mime->hasFormat(kFieldsMime) && !mime->hasFormat(kPictureFieldMime)) {
        doc_->addFields(
            band, topLeft,
            QString::fromUtf8(mime->data(kFieldsMime)).split(u'\n', Qt::SkipEmptyParts));
    } else if (mime->hasFormat(kPictureFieldMime)) {
        doc_->addObject(band,
                        pictureOfField(QString::fromUtf8(mime->data(kPictureFieldMime)), topLeft));
    } else {
        // Any other text becomes a 300 by 50 text object holding the dropped text.
        DrawObject obj;
        obj.kind = ObjectKind::Text;
        obj.text = mime->text();
        obj.rect = QRect(topLeft, QSize(300, 50));
        doc_->addObject(band, obj);
    }
    event->acceptProposedAction();
    // Focus returns to the canvas so the keyboard acts on the page after the drop.
    setFocus();
}

} // namespace ds::designer
