#pragma once
// The page "Historie": the selected job's protocol entries, newest first, with the whole text
// of the chosen entry below. Every row on screen is as high as its whole (wrapped) text; rows
// are measured when they come into view, so a long history shows as fast as a short one.

#include <QList>
#include <QWidget>

class QPlainTextEdit;
class QTableView;

namespace ds {

class HistoryModel;

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    HistoryPage(HistoryModel& history, QWidget* parent);

    // Shows the model's entries anew (after the model got the entries of another job).
    void showEntries();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitVisibleRows();
    int textHeight(int row, int width) const;

    HistoryModel& m_history;
    QTableView* GR_Historie = nullptr;
    QPlainTextEdit* MemoHistorie = nullptr;
    QList<bool> m_fitted; // rows already measured for the current width of the text column
    int m_fittedWidth = -1;
    bool m_fitting = false;
};

} // namespace ds
