#pragma once
// MessageDialog: one modal message dialog driven by a short specification text
// ("!" warning, "X" error, "*" information, "?" confirmation; buttons J N O A W I L;
// "_" marks the default button by position). Every dialog of the program passes through here.
// The widget that shows it is installed by the user interface (setDialogPresenter); without
// one (no display, or a module test) the dialog prints caption and message to standard error
// and returns its default button. Tests queue answers with setNextDialogAnswer.

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace ds {

enum DialogResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8
};

struct DialogRequest {
    enum class Kind { Plain, Error, Information, Confirmation, Warning };
    Kind kind = Kind::Plain;
    QString caption;
    QString message;
    QList<int> buttons;    // result codes in the dialog's fixed order
    int defaultButton = 0; // result code of the default button, 0 for none
    int cancelButton = 0;  // result code of the button that Escape presses
};

// Parses the specification into kind, buttons, default and cancel button (caption and
// message left empty).
DialogRequest ParseDialogSpec(const QString& spec);

// Text of a button as the dialog shows it ("&Ja", "OK", ...).
QString DialogButtonText(int result);

// Shows the dialog and returns the result code of the pressed button. The message is a
// format expanded with args; a bad format throws ds::text::FormatError before anything shows.
int MessageDialog(const QString& spec, const QVariant& caption, const QVariant& message,
                  const QVariantList& args = {});

using DialogPresenter = std::function<int(const DialogRequest&)>;
void setDialogPresenter(DialogPresenter presenter);

// Answer that the next dialog returns at once (tests); dialogs so answered are recorded.
void setNextDialogAnswer(int result);
QList<DialogRequest> takeShownDialogs();

// Headless behaviour: print to standard error, return the default (else the cancel) button.
int presentOnStandardError(const DialogRequest& request);

} // namespace ds
