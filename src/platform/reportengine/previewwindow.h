#pragma once
// The modal preview of a prepared report: page by page with zoom, printing through the
// system's printer dialog, saving through the export filters, loading another template,
// searching text. Every action is also a public method, so tests can drive it offscreen.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace ds::report {

class Report;
class PageView;

// True when windows can be shown (a GUI application on a real display, not "offscreen").
bool displayAvailable();
// Shows the prepared pages of report in the modal preview; returns at once when there are none.
void showPreview(Report& report, QWidget* parent = nullptr);

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(Report& report, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    int currentPage() const { return page_; } // from 0
    int pageCount() const;
    void setCurrentPage(int page);
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    // The zoom at which the page fills the window's width, or shows whole.
    void fitWidth();
    void fitPage();
    // "Speichern…" and "Drucken…" are enabled only while there are pages.
    bool canSave() const;
    // Searches the next occurrence after the last hit (without regard to case), turns to its
    // page and marks it. False when the text occurs nowhere (further).
    bool findNext(const QString& text);
    // Prints every page (or the range chosen in the printer) at true size.
    void printTo(QPrinter& printer);
    // Exports by the file's extension; a name without a known extension gets ".pdf".
    // Returns the file written; throws ExportError.
    QString saveTo(const QString& path);
    // Loads a template and prepares it; false (with the message shown) on failure, and then
    // the report shown before stays.
    bool loadTemplate(const QString& path);
    QString statusText() const;

public slots:
    void print();
    void save();
    void load();
    void nextPage() { setCurrentPage(page_ + 1); }
    void previousPage() { setCurrentPage(page_ - 1); }
    void firstPage() { setCurrentPage(0); }
    void lastPage() { setCurrentPage(pageCount() - 1); }

private:
    void refresh();
    void showError(const QString& message);
    void find();
    void help();

    Report& report_;
    int page_ = 0;
    double zoom_ = 1.0;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QSpinBox* pageEntry_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QToolButton* printButton_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QString lastFind_;
    int findPage_ = 0;
    int findItem_ = -1;
};

} // namespace ds::report
