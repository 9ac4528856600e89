/*
 * Shows the history table above a read-only text box, which holds the full text of the current
 * row. Row heights are computed lazily, and only for rows on screen. m_fitted marks the rows done
 * for the width in m_fittedWidth. Scrolling, column resizes and widget resizes call
 * fitVisibleRows, and showEntries must follow each change of the model's entries.
 */
#include "app/historypage.h"

#include "app/historymodel.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace ds {
namespace {

// With 6 this adds 3 pixels above and 3 below the text.
constexpr int kCellPadding = 6; // the cell's text margins and grid line, top and bottom together

} // namespace

HistoryPage::HistoryPage(HistoryModel& history, QWidget* parent)
    : QWidget(parent), m_history(history) {
    setObjectName(QStringLiteral("TS_Historie"));
    GR_Historie = new QTableView(this);
    GR_Historie->setObjectName(QStringLiteral("GR_Historie"));
    GR_Historie->setModel(&m_history);
    GR_Historie->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GR_Historie->setSelectionBehavior(QAbstractItemView::SelectRows);
    GR_Historie->setSelectionMode(QAbstractItemView::SingleSelection);
    GR_Historie->setWordWrap(true);
    GR_Historie->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The date column fits a stamp "dd.mm.yyyy_hh:mm:ss"; measuring every row would cost time.
    const QFontMetrics metrics = GR_Historie->fontMetrics();
    GR_Historie->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    // Three paddings on top of the sample stamp's width leave room for the margins on both sides
    // and the grid line.
    GR_Historie->horizontalHeader()->resizeSection(
        0, metrics.horizontalAdvance(QStringLiteral("00.00.0000_00:00:00")) + 3 * kCellPadding);
    GR_Historie->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    GR_Historie->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    GR_Historie->verticalHeader()->setDefaultSectionSize(metrics.lineSpacing() + kCellPadding);
    MemoHistorie = new QPlainTextEdit(this);
    MemoHistorie->setObjectName(QStringLiteral("MemoHistorie"));
    MemoHistorie->setReadOnly(true);
    // Shows the entry's unchopped Text, so the box may end with an empty line where the cell does
    // not.
    connect(GR_Historie->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                MemoHistorie->setPlainText(
                    current.isValid() ? m_history.entries().at(current.row()).Text : QString());
            });
    connect(GR_Historie->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryPage::fitVisibleRows);
    connect(GR_Historie->horizontalHeader(), &QHeaderView::sectionResized, this,
            &HistoryPage::fitVisibleRows);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(GR_Historie, 3);
    layout->addWidget(MemoHistorie, 2);
}

void HistoryPage::showEntries() {
    // Clears every row's flag and sets the width to -1, so the next fit measures all visible rows
    // again.
    m_fitted = QList<bool>(m_history.rowCount(), false);
    m_fittedWidth = -1;
    fitVisibleRows();
    if (m_history.rowCount() > 0)
        GR_Historie->setCurrentIndex(m_history.index(0, 0));
    else
        MemoHistorie->clear();
}

void HistoryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitVisibleRows();
}

// The bounding rectangle is given a height of 1 << 20 pixels, so wrapped text is never cut off.
// Empty text still gets one line. Three wrapped lines at a line spacing of 16 give 48 + 6 = 54.
int HistoryPage::textHeight(int row, int width) const {
    const QString text = m_history.index(row, 1).data().toString();
    const QFontMetrics metrics = GR_Historie->fontMetrics();
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return std::max(bounds.height(), metrics.lineSpacing()) + kCellPadding;
}

// setRowHeight can move the scroll bar and signal fitVisibleRows again, and m_fitting stops that
// re-entry until the rollback resets it. A changed column width invalidates every row. The loop
// starts at the top visible row, or row 0 when rowAt gives -1, and stops at the first row that
// begins below the viewport.
void HistoryPage::fitVisibleRows() {
    if (m_fitting || m_history.rowCount() == 0)
        return;
    const QScopedValueRollback guard(m_fitting, true);
    if (m_fitted.size() != m_history.rowCount())
        m_fitted = QList<bool>(m_history.rowCount(), false);
    // The cell draws its text inside a small margin on either side.
    const int width = GR_Historie->columnWidth(1) - kCellPadding;
    if (width != m_fittedWidth) {
        m_fitted.fill(false);
        m_fittedWidth = width;
    }
    if (width <= 0)
        return;
    const int bottom = GR_Historie->viewport()->height();
    for (int row = std::max(GR_Historie->rowAt(0), 0); row < m_history.rowCount(); ++row) {
        if (GR_Historie->rowViewportPosition(row) > bottom)
            break;
        if (m_fitted.at(row))
            continue;
        GR_Historie->setRowHeight(row, textHeight(row, width));
        m_fitted[row] = true;
    }
}

} // namespace ds
