#pragma once
// The progress window with a cancel button that the application shows while a report is
// prepared or exported, when a display is there:
//
//   ProgressWindow progress(mainWindow);
//   report.setProgressHandler(progress.handler());

#include "preparer.h"

#include <QProgressDialog>

namespace ds::report {

class ProgressWindow : public QProgressDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);
    // Shows the window on the first call, updates it, keeps the message loop running and
    // returns false once the user pressed "Abbrechen".
    ProgressHandler handler();
    // The text for a progress report, e.g. "Bericht wird vorbereitet: Seite 3, 120 Zeilen".
    static QString describe(const Progress& progress);

private:
    bool update(const Progress& progress);
};

} // namespace ds::report
