#pragma once
// What the data-entry keyboard control and the data-aware edits need from the user: a Yes/No
// question, a plain message, an error box, the default beep, and whether Escape is held down.
// The default shows message boxes; without a display it prints caption and text to standard
// error and answers with the default button (Yes). An application or a test installs its own.

#include <QString>

class QWidget;

namespace ds::widgets {

class DataEntryUi {
public:
    virtual ~DataEntryUi();
    // Question icon, buttons Yes and No; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& caption, const QString& text);
    // Plain box: no icon, the application's title, one OK button.
    virtual void ShowMessage(QWidget* owner, const QString& text);
    // An error that reached the edit (a refused post, delete, ...).
    virtual void ShowError(QWidget* owner, const QString& text);
    virtual void Beep();
    // Whether the Escape key is down at this moment.
    virtual bool EscapeHeld();
};

// The instance used where no other is set; installable (nullptr restores the message boxes).
DataEntryUi& DefaultDataEntryUi();
void setDefaultDataEntryUi(DataEntryUi* ui);

// True without a display: no GUI application, or Qt's offscreen or minimal platform.
bool IsHeadless();

// Starts following the Escape key for DataEntryUi::EscapeHeld (idempotent; needs the
// application object). Called by the data-entry control and the data-aware edits.
void TrackEscapeKey();

} // namespace ds::widgets
