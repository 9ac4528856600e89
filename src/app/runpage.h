#pragma once
// The page "Ausführen": the current job's fields (read-only), the run log, the activity
// indicator, the status line and the run button. Enter on the page presses the run button.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace ds {

class JobTable;

class RunPage : public QWidget {
    Q_OBJECT
public:
    RunPage(JobTable& table, QWidget* parent);

    QPushButton* runButton() const { return BT_Weiter; }
    QPlainTextEdit* runLogMemo() const { return Memo1; }
    QLabel* statusLabel() const { return Label5; }
    QProgressBar* activity() const { return Animate; }
    // Puts a text into the status line. The line keeps a fixed height while the number of
    // lines of its texts stays the same: a label that may change its size asks the whole
    // window for a new layout at every text, which repaints every widget on it.
    void showStatus(const QString& text);
    // Enter without modifiers presses the run button (when it may run); true when the key was
    // such an Enter. The window passes on the keys of the page's tab and its other parts.
    bool takeEnter(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLayout* buildJobFields();
    void showJob();

    JobTable& m_table;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label5 = nullptr;
    QProgressBar* Animate = nullptr;
    QPushButton* BT_Weiter = nullptr;
    qsizetype m_statusLines = 0;
};

} // namespace ds
