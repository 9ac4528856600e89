#pragma once
// A millimetre ruler beside the designer's page: the horizontal one counts from the left
// margin (the bands' origin), the vertical one from the page's top edge.

#include <QWidget>

namespace ds::designer {

class PageCanvas;

class Ruler : public QWidget {
    Q_OBJECT
public:
    Ruler(Qt::Orientation orientation, PageCanvas* canvas, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
    PageCanvas* canvas_;
};

} // namespace ds::designer
