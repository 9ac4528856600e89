/*
 * Shows a report's prepared pages in a modal dialog and routes each toolbar button, shortcut and
 * the page spin box to a public method. Changes of page, zoom, search hit or template end in
 * refresh(), which hands page, zoom and hit rectangle to the PageView inside the scroll area and
 * resyncs the spin box, page label and the save and print buttons. The search keeps its position
 * in lastFind_, findPage_ and findItem_ between calls. Printing and saving read the same prepared
 * pages through Report, and errors go to the status line and, when a display exists, to a
 * non-blocking message box.
 */
#include "previewwindow.h"

#include "pagepainter.h"
#include "report.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace ds::report {

// False both when the running application is no QApplication (a plain core or GUI application
// without widgets) and when the platform plugin draws nowhere visible.
bool displayAvailable() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void showPreview(Report& report, QWidget* parent) {
    // With no pages no dialog is built at all, so the caller is never blocked.
    if (report.prepared().isEmpty())
        return;
    PreviewWindow window(report, parent);
    window.exec();
}

// Draws one page at the window's zoom, with the last search hit marked.
class PageView : public QWidget {
public:
    explicit PageView(QWidget* parent) : QWidget(parent) {}
    // Stores what paintEvent needs and sizes the widget to the page at this zoom, e.g. 210 × 297
    // mm at 96 dpi and zoom 1 gives 3.78 px/mm and 794 × 1123 px; without a report or with a page
    // out of range it falls back to 200 × 200.
    void show(const PreparedReport* report, int page, double zoom, QRect mark) {
        report_ = report;
        page_ = page;
        zoom_ = zoom;
        mark_ = mark;
        QSize size(200, 200);
        if (report_ && page_ < report_->pageCount()) {
            const QSizeF mm = report_->pageSizeMm(page_);
            size = QSize(int(std::lround(mm.width() * pixelsPerMm())),
                         int(std::lround(mm.height() * pixelsPerMm())));
        }
        // A fixed size lets the scroll area show scroll bars when the page is larger than the
        // viewport.
        setFixedSize(size);
        update();
    }

protected:
    // After the scale, painting uses the report's own units, so paintPage and the hit rectangle
    // mark_ need no further conversion; the mark goes on top of the page as a translucent fill.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!report_ || page_ >= report_->pageCount())
            return;
        painter.scale(pixelsPerMm() / kUnitsPerMm, pixelsPerMm() / kUnitsPerMm);
        paintPage(painter, *report_, page_);
        if (!mark_.isNull())
            painter.fillRect(mark_, QColor(255, 200, 0, 90));
    }

private:
    // Logical dots per inch over 25.4 mm per inch, times the zoom; the horizontal dpi serves both
    // axes.
    double pixelsPerMm() const { return logicalDpiX() / 25.4 * zoom_; }

    // Not owned; points at the Report's prepared pages, which outlive this view inside the dialog.
    const PreparedReport* report_ = nullptr;
    int page_ = 0;
    double zoom_ = 1.0;
    // A null rectangle means no search hit to mark.
    QRect mark_;
};

namespace {

// Zoom box entries that are no fixed zoom.
constexpr double kFitWidth = -1;
// Negative so they cannot equal a zoom factor: setZoom never stores less than 0.1.
constexpr double kFitPage = -2;

// An auto-raised tool button owned by parent, so Qt deletes it with the dialog.
QToolButton* button(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

} // namespace

PreviewWindow::PreviewWindow(Report& report, QWidget* parent) : QDialog(parent), report_(report) {
    setWindowTitle(QStringLiteral("Vorschau"));
    setModal(true);
    resize(900, 1000);

    auto* bar = new QHBoxLayout;
    zoomBox_ = new QComboBox(this);
    // Each entry carries its factor as item data; index 2 is 100 %, which matches the initial
    // zoom_ of 1.0.
    for (int percent : {50, 75, 100, 150, 200})
        zoomBox_->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    zoomBox_->addItem(QStringLiteral("Seitenbreite"), kFitWidth);
    zoomBox_->addItem(QStringLiteral("Ganze Seite"), kFitPage);
    zoomBox_->setCurrentIndex(2);
    // activated fires only on a user's choice, not on the setCurrentIndex inside setZoom, so
    // choosing an entry cannot loop back here.
    connect(zoomBox_, &QComboBox::activated, this, [this](int index) {
        const double choice = zoomBox_->itemData(index).toDouble();
        if (choice == kFitWidth)
            fitWidth();
        else if (choice == kFitPage)
            fitPage();
        else
            setZoom(choice);
    });
    auto* first = button(QStringLiteral("|◀"), QStringLiteral("Erste Seite (Pos1)"), this);
    auto* previous = button(QStringLiteral("◀"), QStringLiteral("Vorige Seite"), this);
    pageEntry_ = new QSpinBox(this);
    pageEntry_->setToolTip(QStringLiteral("Seitennummer"));
    // valueChanged then fires only on Enter or focus loss, not on each typed digit.
    pageEntry_->setKeyboardTracking(false);
    // The spin box counts from 1, page_ from 0.
    connect(pageEntry_, &QSpinBox::valueChanged, this,
            [this](int value) { setCurrentPage(value - 1); });
    pageLabel_ = new QLabel(this);
    auto* next = button(QStringLiteral("▶"), QStringLiteral("Nächste Seite"), this);
    auto* last = button(QStringLiteral("▶|"), QStringLiteral("Letzte Seite (Ende)"), this);
    auto* load = button(QStringLiteral("Öffnen…"), QStringLiteral("Berichtsvorlage laden"), this);
    saveButton_ = button(QStringLiteral("Speichern…"), QStringLiteral("Als Datei speichern"), this);
    printButton_ = button(QStringLiteral("Drucken…"), QStringLiteral("Drucken"), this);
    findEdit_ = new QLineEdit(this);
    findEdit_->setPlaceholderText(QStringLiteral("Suchen"));
    findEdit_->setClearButtonEnabled(true);
    auto* findButton = button(QStringLiteral("Suchen"), QStringLiteral("Weitersuchen"), this);
    auto* helpButton = button(QStringLiteral("Hilfe"), QStringLiteral("Hilfe"), this);
    auto* close = button(QStringLiteral("Schließen"), QStringLiteral("Vorschau schließen"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{
             zoomBox_, first, previous, pageEntry_, pageLabel_, next, last, load, saveButton_,
             printButton_, findEdit_, findButton, helpButton, close})
        bar->addWidget(w);
    bar->addStretch();

    connect(first, &QToolButton::clicked, this, &PreviewWindow::firstPage);
    connect(previous, &QToolButton::clicked, this, &PreviewWindow::previousPage);
    connect(next, &QToolButton::clicked, this, &PreviewWindow::nextPage);
    connect(last, &QToolButton::clicked, this, &PreviewWindow::lastPage);
    connect(load, &QToolButton::clicked, this, &PreviewWindow::load);
    connect(saveButton_, &QToolButton::clicked, this, &PreviewWindow::save);
    connect(printButton_, &QToolButton::clicked, this, &PreviewWindow::print);
    connect(findButton, &QToolButton::clicked, this, &PreviewWindow::find);
    connect(findEdit_, &QLineEdit::returnPressed, this, &PreviewWindow::find);
    connect(helpButton, &QToolButton::clicked, this, &PreviewWindow::help);
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    // The shortcuts belong to the dialog and work wherever the focus is inside it.
    new QShortcut(QKeySequence::MoveToNextPage, this, this, &PreviewWindow::nextPage);
    new QShortcut(QKeySequence::MoveToPreviousPage, this, this, &PreviewWindow::previousPage);
    new QShortcut(QKeySequence(Qt::Key_Home), this, this, &PreviewWindow::firstPage);
    new QShortcut(QKeySequence(Qt::Key_End), this, this, &PreviewWindow::lastPage);
    new QShortcut(QKeySequence::Find, this, this, [this] { findEdit_->setFocus(); });

    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView(scroll_);
    scroll_->setWidget(view_);
    status_ = new QLabel(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll_, 1);
    layout->addWidget(status_);
    // Fills the view, spin box and label before the dialog is first shown.
    refresh();
}

PreviewWindow::~PreviewWindow() = default;

int PreviewWindow::pageCount() const {
    return report_.prepared().pageCount();
}

void PreviewWindow::setCurrentPage(int page) {
    // With no pages the range is 0 to 0, so page_ stays 0.
    page_ = std::clamp(page, 0, std::max(0, pageCount() - 1));
    // Leaving the page of the last hit drops the hit index, so refresh draws no mark on another
    // page.
    findItem_ = page_ == findPage_ ? findItem_ : -1;
    refresh();
}

// Clamps to 0.1 to 8.0, then selects the box entry with exactly this factor or appends one, e.g.
// 0.8333 adds "83 %"; each distinct fitted value adds one more entry.
void PreviewWindow::setZoom(double zoom) {
    zoom_ = std::clamp(zoom, 0.1, 8.0);
    int index = zoomBox_->findData(zoom_);
    if (index < 0) {
        zoomBox_->addItem(QStringLiteral("%1 %").arg(qRound(zoom_ * 100)), zoom_);
        index = zoomBox_->count() - 1;
    }
    zoomBox_->setCurrentIndex(index);
    refresh();
}

void PreviewWindow::fitWidth() {
    const PreparedReport& prepared = report_.prepared();
    if (prepared.isEmpty())
        return;
    // Page width in pixels at zoom 1; uses the current page's size, since pages may differ.
    const double pagePixels = prepared.pageSizeMm(page_).width() * view_->logicalDpiX() / 25.4;
    const int available = scroll_->viewport()->width() - 2;
    // The 2 pixels leave room for the frame; max(1, …) keeps the zoom positive while the viewport
    // has no size yet, e.g. a viewport of 802 and an A4 page of 793.7 px give 1.008.
    setZoom(std::max(1, available) / pagePixels);
}

void PreviewWindow::fitPage() {
    const PreparedReport& prepared = report_.prepared();
    if (prepared.isEmpty())
        return;
    const QSizeF mm = prepared.pageSizeMm(page_);
    const double perMm = view_->logicalDpiX() / 25.4;
    const QSize available = scroll_->viewport()->size() - QSize(2, 2);
    // The smaller of the width and height ratios, so the whole page fits both ways.
    setZoom(std::min(std::max(1, available.width()) / (mm.width() * perMm),
                     std::max(1, available.height()) / (mm.height() * perMm)));
}

bool PreviewWindow::canSave() const {
    // Follows refresh, which enables the button only when there are pages.
    return saveButton_->isEnabled();
}

QString PreviewWindow::statusText() const {
    return status_->text();
}

void PreviewWindow::refresh() {
    const PreparedReport& prepared = report_.prepared();
    QRect mark;
    // A hit is marked only while the current page is the hit's page and the item still exists.
    if (findItem_ >= 0 && findPage_ == page_ && page_ < prepared.pageCount()) {
        const std::vector<DisplayItem> items = prepared.pageItems(page_);
        if (findItem_ < int(items.size()))
            mark = items[size_t(findItem_)].rect;
    }
    view_->show(&prepared, page_, zoom_, mark);
    {
        // Blocks valueChanged so that setting the range and value here does not call
        // setCurrentPage and refresh again.
        const QSignalBlocker quiet(pageEntry_);
        pageEntry_->setRange(prepared.isEmpty() ? 0 : 1, prepared.pageCount());
        pageEntry_->setValue(prepared.isEmpty() ? 0 : page_ + 1);
    }
    pageLabel_->setText(QStringLiteral("von %1").arg(prepared.pageCount()));
    saveButton_->setEnabled(!prepared.isEmpty());
    printButton_->setEnabled(!prepared.isEmpty());
}

// A text that differs from the last one (ignoring case) starts from the first item of the current
// page; the same text resumes after the last hit. Only text items count. E.g. hits at page 0 item
// 3 and page 2 item 1 give those two, then false, and the next call starts again from the current
// page.
bool PreviewWindow::findNext(const QString& text) {
    const PreparedReport& prepared = report_.prepared();
    if (text.isEmpty() || prepared.isEmpty())
        return false;
    if (text.compare(lastFind_, Qt::CaseInsensitive) != 0) {
        lastFind_ = text;
        findPage_ = page_;
        findItem_ = -1;
    }
    for (int page = findPage_; page < prepared.pageCount(); ++page) {
        const std::vector<DisplayItem> items = prepared.pageItems(page);
        for (int i = page == findPage_ ? findItem_ + 1 : 0; i < int(items.size()); ++i) {
            if (items[size_t(i)].kind == ObjectKind::Text &&
                items[size_t(i)].text.contains(text, Qt::CaseInsensitive)) {
                findPage_ = page;
                findItem_ = i;
                // Set directly, not through setCurrentPage, which would drop findItem_.
                page_ = page;
                status_->clear();
                refresh();
                return true;
            }
        }
    }
    status_->setText(QStringLiteral("„%1“ nicht gefunden.").arg(text));
    // Cleared so the next call with the same text begins a new search instead of resuming past the
    // end.
    lastFind_.clear();
    return false;
}

void PreviewWindow::find() {
    findNext(findEdit_->text());
}

void PreviewWindow::printTo(QPrinter& printer) {
    const PreparedReport& prepared = report_.prepared();
    if (prepared.isEmpty())
        return;
    int first = 0;
    int last = prepared.pageCount() - 1;
    // Only an explicit range with a start is used, clamped to the pages: e.g. 3 to 99 with 5 pages
    // prints indexes 2 to 4.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage() - 1, 0, last);
        last = std::clamp(printer.toPage() - 1, first, last);
    }
    // Full page with zero margins puts the painter's origin at the paper corner, as on screen.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(prepared.pageSizeMm(first), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    // The first page size is set before begin, later sizes before each newPage, so pages of
    // different sizes print each at its own size.
    if (!painter.begin(&printer)) {
        showError(QStringLiteral("Der Drucker kann nicht angesprochen werden."));
        return;
    }
    for (int page = first; page <= last; ++page) {
        if (page > first) {
            printer.setPageSize(QPageSize(prepared.pageSizeMm(page), QPageSize::Millimeter));
            printer.newPage();
        }
        // save and restore keep the scale from compounding from page to page.
        painter.save();
        // Printer dots per inch over 254, e.g. 1200 dpi gives about 4.72 dots per paint unit.
        const double scale = printer.resolution() / 254.0;
        painter.scale(scale, scale);
        paintPage(painter, prepared, page);
        painter.restore();
    }
    painter.end();
}

void PreviewWindow::print() {
    QPrinter printer(QPrinter::HighResolution);
    if (!report_.printerName().isEmpty())
        printer.setPrinterName(report_.printerName());
    QPrintDialog dialog(&printer, this);
    // Limits the range a user can enter to the existing pages, at least 1 to 1.
    dialog.setMinMax(1, std::max(1, pageCount()));
    if (dialog.exec() == QDialog::Accepted)
        printTo(printer);
}

QString PreviewWindow::saveTo(const QString& path) {
    QString target = path;
    // A name without a known extension gets ".pdf", e.g. "bericht" becomes "bericht.pdf";
    // ExportError from the export reaches the caller.
    if (!report_.filters().forFileName(target))
        target += QLatin1String(".pdf");
    report_.exportTo(*report_.filters().forFileName(target), target);
    return target;
}

void PreviewWindow::save() {
    QStringList filters;
    for (const auto& filter : report_.filters().all())
        filters
            << QStringLiteral("%1 (*%2)").arg(filter->description(), filter->extension().toLower());
    // Moves the last entry of filters().all() to the front, so it is the dialog's preselected
    // type.
    std::rotate(filters.begin(), filters.end() - 1, filters.end()); // PDF first
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Speichern unter"),
                                                      QString(), filters.join(QLatin1String(";;")));
    // Empty when the file dialog was cancelled.
    if (path.isEmpty())
        return;
    try {
        status_->setText(QStringLiteral("Gespeichert: %1").arg(saveTo(path)));
    } catch (const ExportError& e) {
        showError(e.message());
    }
}

// replaceTemplate restores the previous template and pages itself; here page and search state are
// reset only after a successful replace.
bool PreviewWindow::loadTemplate(const QString& path) {
    bool ok = false;
    try {
        ok = report_.replaceTemplate(path);
    } catch (const TemplateError& e) {
        showError(e.message());
        return false;
    }
    if (!ok) // the report's error handler has shown why; the report shown before stays
        return false;
    page_ = 0;
    findItem_ = -1;
    lastFind_.clear();
    refresh();
    return ok;
}

void PreviewWindow::load() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Berichtsvorlage laden"), QString(),
                                     QStringLiteral("Berichtsvorlagen (*.frf);;Alle Dateien (*)"));
    // Empty when the file dialog was cancelled.
    if (!path.isEmpty())
        loadTemplate(path);
}

void PreviewWindow::help() {
    // A static, blocking box with the key help.
    QMessageBox::information(
        this, QStringLiteral("Vorschau"),
        QStringLiteral("Bild auf/Bild ab blättert, Pos1 und Ende springen zur ersten und "
                       "letzten Seite, Strg+F springt ins Suchfeld, Eingabe sucht "
                       "weiter, Esc schließt die Vorschau. „Speichern…“ schreibt PDF, HTML, "
                       "CSV, RTF, Text, JPEG, TIFF oder Excel je nach gewähltem Dateityp."));
}

void PreviewWindow::showError(const QString& message) {
    // The status line gets each message, also offscreen, where statusText() lets callers read it.
    status_->setText(message);
    if (!displayAvailable()) {
        qWarning().noquote() << message;
        return;
    }
    // Window-modal and without a nested loop: the preview's own loop serves it.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vorschau"), message,
                                QMessageBox::Ok, this);
    // The box deletes itself once closed, so repeated errors leave nothing behind.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace ds::report
