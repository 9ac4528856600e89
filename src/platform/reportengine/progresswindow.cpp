/*
 * Reports preparing and exporting progress through a callback: each call shows the window if
 * needed, updates the label, shows a page bar for exports with a known page count and a busy
 * indicator otherwise, runs pending events and returns false once the user cancelled.
 */
#include "progresswindow.h"

#include <QCoreApplication>

namespace ds::report {

ProgressWindow::ProgressWindow(QWidget* parent) : QProgressDialog(parent) {
    setWindowTitle(QStringLiteral("Bericht"));
    setCancelButtonText(QStringLiteral("Abbrechen"));
    // Range 0 to 0 is Qt's busy indicator; no auto close or reset, so reaching the maximum neither
    // hides nor resets the window.
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    setRange(0, 0);
}

QString ProgressWindow::describe(const Progress& progress) {
    if (progress.stage == Progress::Stage::Preparing)
        return QStringLiteral("Bericht wird vorbereitet: Seite %1, %2 Zeilen")
            .arg(progress.page)
            .arg(progress.rows);
    return QStringLiteral("Bericht wird gespeichert: Seite %1 von %2")
        .arg(progress.page)
        .arg(progress.pageCount);
}

bool ProgressWindow::update(const Progress& progress) {
    if (!isVisible())
        show();
    setLabelText(describe(progress));
    if (progress.stage == Progress::Stage::Exporting && progress.pageCount > 0) {
        setMaximum(progress.pageCount);
        setValue(progress.page);
    } else {
        setRange(0, 0);
    }
    // Without this the cancel click would never be delivered during the long synchronous run.
    QCoreApplication::processEvents();
    return !wasCanceled();
}

ProgressHandler ProgressWindow::handler() {
    // Captures this, so the window must outlive every use of the returned handler.
    return [this](const Progress& progress) { return update(progress); };
}

} // namespace ds::report
