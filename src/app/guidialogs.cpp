/*
 * Lets the program's message dialogs appear as QMessageBox windows. InstallWidgetDialogs registers
 * showMessageBox as the presenter. Each request's result codes become buttons, and the code of the
 * clicked button is returned.
 */
#include "app/guidialogs.h"

#include "base/messagedialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ds {
namespace {

// Kinds outside the four listed get no icon.
QMessageBox::Icon iconOf(DialogRequest::Kind kind) {
    switch (kind) {
    case DialogRequest::Kind::Error:
        return QMessageBox::Critical;
    case DialogRequest::Kind::Information:
        return QMessageBox::Information;
    case DialogRequest::Kind::Confirmation:
        return QMessageBox::Question;
    case DialogRequest::Kind::Warning:
        return QMessageBox::Warning;
    default:
        return QMessageBox::NoIcon;
    }
}

// autoDefault is off on every button, so only the requested default answers Enter. If no listed
// button was clicked, for example when the box closes without an escape button, the result is
// mrCancel.
int showMessageBox(const DialogRequest& request) {
    QMessageBox box(iconOf(request.kind), request.caption, request.message, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QList<std::pair<QPushButton*, int>> buttons;
    for (int result : request.buttons) {
        auto* button = box.addButton(DialogButtonText(result), QMessageBox::ActionRole);
        button->setAutoDefault(false);
        buttons.append({button, result});
        if (result == request.defaultButton) {
            box.setDefaultButton(button);
            button->setFocus();
        }
        if (result == request.cancelButton)
            box.setEscapeButton(button);
    }
    box.exec();
    for (const auto& [button, result] : buttons)
        if (box.clickedButton() == button)
            return result;
    return mrCancel;
}

} // namespace

void InstallWidgetDialogs() {
    setDialogPresenter(showMessageBox);
}

} // namespace ds
