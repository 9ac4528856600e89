#pragma once
// The designer's page at true scale (times the zoom): the bands as strips below each other,
// each under a caption bar, with their objects, the grid and the selection. Objects are
// selected and moved or resized with the mouse and the arrow keys; fields dropped on a band
// become text objects (binary fields pictures).

#include "designdocument.h"

#include <QWidget>

namespace ds::designer {

// What the field list gives along with a drag of a single binary field: its name (UTF-8).
inline const QString kPictureFieldMime = QStringLiteral("application/x-ds-picture-field");
// The names of the fields dragged from the field list, one a line (UTF-8).
inline const QString kFieldsMime = QStringLiteral("application/x-ds-fields");
// A picture of a BLOB field, as dropped or put into a band: its field and size (40 × 30 mm).
report::DrawObject pictureOfField(const QString& field, QPoint at);

class PageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PageCanvas(DesignDocument* doc, QWidget* parent = nullptr);

    DesignDocument& doc() const { return *doc_; }
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    bool snap() const { return snap_; }
    void setSnap(bool on) { snap_ = on; }
    bool gridVisible() const { return grid_; }
    void setGridVisible(bool on);
    report::Unit gridStep() const { return gridStep_; }

    // Screen pixels per tenth of a millimetre at the current zoom.
    double pixelsPerUnit() const;
    // Widget position of the page's top left corner.
    QPoint pageOrigin() const { return {kBorder, kBorder}; }
    // Top of a band's area, in units from the page's top edge (below its caption).
    report::Unit bandTop(int band) const;
    // The band whose caption or area holds the page position y (units), or -1.
    int bandAtY(report::Unit y) const;
    // Widget rectangle of an object.
    QRect objectRect(ObjectRef ref) const;
    // The band in which new objects go: that of the selection, else the first data band.
    int currentBand() const;

    QSize sizeHint() const override;
    // The kind of object that dragging on an empty place of a band draws (the last one
    // inserted; at first a text).
    void setDrawKind(report::ObjectKind kind) { drawKind_ = kind; }

signals:
    void geometryChanged();
    // Right mouse button: the selection is made, the window shows its menu at globalPos.
    void contextMenuWanted(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Drag { None, Move, Resize, BandHeight, Draw };
    static constexpr int kBorder = 16;
    static constexpr report::Unit kCaption = 45;

    int px(double units) const { return int(std::lround(units * pixelsPerUnit())); }
    // Page position (units) of a widget point.
    QPointF toUnits(QPoint widget) const;
    report::Unit snapped(double units) const;
    report::Unit designHeight() const;
    void paintBand(QPainter& p, int band) const;
    void paintObject(QPainter& p, const report::DrawObject& obj, QRect r) const;
    void paintText(QPainter& p, const report::DrawObject& obj, QRect r) const;
    void paintGrid(QPainter& p, QRect area) const;
    void paintSelection(QPainter& p) const;
    ObjectRef objectAt(QPoint widget) const;
    void finishMove(QPoint delta);
    void finishResize(QPoint delta);
    void finishDraw(QPoint delta);
    bool handleBandKeys(QKeyEvent* event);
    void relayout();

    DesignDocument* doc_;
    double zoom_ = 1.0;
    bool snap_ = true;
    bool grid_ = true;
    report::Unit gridStep_ = 25;
    Drag drag_ = Drag::None;
    QPoint pressAt_;
    QPoint dragDelta_;
    int dragBand_ = -1;
    report::ObjectKind drawKind_ = report::ObjectKind::Text;
};

} // namespace ds::designer
