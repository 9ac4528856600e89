/*
 * Runs the data-entry cycle of a combo bound through FieldDataLink. dataChanged calls Reset to
 * show the field. Typing puts the dataset into edit state and sets m_modified. writeToField writes
 * the text on updateData, or when the user leaves the field. Choosing an item writes at once: its
 * key in key mode, its text otherwise. Key and focus handlers call the TpDataControl hooks when
 * one is set, and they turn exceptions into a shown error message instead of letting them leave
 * the event handler.
 */
#include "platform/widgets/tdbcomboboxeh.h"

#include "platform/widgets/dataentryui.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace ds::widgets {
namespace {

constexpr Qt::KeyboardModifiers kShiftCtrlAlt =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

} // namespace

TDBComboBoxEh::TDBComboBoxEh(bool editableText, QWidget* parent) : QComboBox(parent) {
    TrackEscapeKey();
    setEditable(editableText);
    // NoInsert keeps Enter on typed text from adding an item to the list.
    setInsertPolicy(QComboBox::NoInsert);
    if (editableText)
        connect(lineEdit(), &QLineEdit::textEdited, this, &TDBComboBoxEh::onTextEdited);
    connect(this, &QComboBox::activated, this, &TDBComboBoxEh::onActivated);
    connect(&m_link, &FieldDataLink::dataChanged, this, &TDBComboBoxEh::Reset);
    connect(&m_link, &FieldDataLink::updateData, this, &TDBComboBoxEh::writeToField);
}

void TDBComboBoxEh::Reset() {
    m_modified = false;
    TField* field = Field();
    const QString value = field ? field->AsString() : QString();
    m_resetting = true;
    if (storesKeys()) {
        // findData gives -1 for a value that is no key, so no item is shown as selected.
        setCurrentIndex(findData(value));
    } else {
        // Size 0 means no limit, so a maximum length is only set for a positive size.
        if (field && field->Size() > 0)
            lineEdit()->setMaxLength(field->Size());
        // Setting the text only when it differs keeps the cursor and selection when the value is
        // the same.
        if (currentText() != value)
            setEditText(value);
    }
    m_resetting = false;
}

void TDBComboBoxEh::onTextEdited() {
    TField* field = Field();
    if (!field || m_resetting)
        return;
    // Going into edit state shows the record anew; the typing stays.
    const QString typed = currentText();
    const int cursor = lineEdit()->cursorPosition();
    try {
        m_link.startEditing();
    } catch (const std::exception& e) {
        Reset();
        showError(QString::fromStdString(e.what()));
        return;
    }
    if (currentText() != typed) {
        setEditText(typed);
        lineEdit()->setCursorPosition(cursor);
    }
    m_modified = true;
}

void TDBComboBoxEh::onActivated(int index) {
    TField* field = Field();
    if (!field || index < 0)
        return;
    try {
        // Cleared before the write, so a later updateData does not write older typed text over the
        // chosen item.
        m_modified = false;
        m_link.writeText(storesKeys() ? itemData(index).toString() : itemText(index));
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
    }
}

void TDBComboBoxEh::writeToField() {
    if (!m_modified)
        return;
    // Cleared before writing. A write can also lead to dataChanged and Reset, which clear it
    // again.
    m_modified = false;
    m_link.writeText(currentText());
}

void TDBComboBoxEh::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    // Only Shift, Ctrl and Alt count in the comparisons; keypad and other modifier flags are
    // ignored.
    const Qt::KeyboardModifiers mods = event->modifiers() & kShiftCtrlAlt;
    // Alt+Down opens the list (the combo's own handling).
    if (key == Qt::Key_Down && mods == Qt::AltModifier) {
        QComboBox::keyPressEvent(event);
        return;
    }
    // Escape undoes only unwritten typing. Without any typing it goes on to the data control and
    // the combo.
    const bool undoTyping = key == Qt::Key_Escape && mods == Qt::NoModifier && m_modified;
    if (undoTyping) {
        m_modified = false;
        Reset();
        if (isEditable())
            lineEdit()->selectAll();
        event->accept();
        return;
    }
    if (m_datacontrol) {
        // EditKeyDown may destroy this combo, so the guard is checked before any member is touched
        // again.
        const QPointer<TDBComboBoxEh> self(this);
        try {
            m_datacontrol->EditKeyDown(this, key, event->modifiers(), false, m_link.dataSource());
        } catch (const std::exception& e) {
            event->accept();
            if (self)
                showError(QString::fromStdString(e.what()));
            return;
        }
        if (!self)
            return;
        // Enter (Ctrl+Enter saves) adds no item, and a record shortcut does not go on to
        // choose another item for the record now current.
        const bool recordKey =
            mods == Qt::ControlModifier &&
            (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home ||
             key == Qt::Key_End || key == Qt::Key_Insert || key == Qt::Key_Delete);
        // A key set to 0 after EditKeyDown counts as handled. These keys do not reach QComboBox,
        // so they neither add nor choose an item.
        if (key == 0 || key == Qt::Key_Return || key == Qt::Key_Enter || recordKey) {
            event->accept();
            return;
        }
    }
    QComboBox::keyPressEvent(event);
}

void TDBComboBoxEh::focusInEvent(QFocusEvent* event) {
    // Asked before the base handler, so a return from another window is known before EditEnter is
    // considered.
    const bool entering = m_link.focusEntered(event->reason());
    QComboBox::focusInEvent(event);
    if (m_datacontrol && entering) {
        try {
            m_datacontrol->EditEnter(this, Field(), m_dataFlag);
        } catch (const std::exception& e) {
            showError(QString::fromStdString(e.what()));
        }
    }
}

void TDBComboBoxEh::focusOutEvent(QFocusEvent* event) {
    // A window switch only gets the base handling: no write and no EditExit.
    if (!m_link.focusLeft(event->reason())) {
        QComboBox::focusOutEvent(event);
        return;
    }
    QComboBox::focusOutEvent(event);
    try {
        writeToField();
        if (m_datacontrol)
            m_datacontrol->EditExit(this, Field(), m_dataFlag);
    } catch (const std::exception& e) {
        // focusLeft has already cleared m_entered, so this setFocus counts as a new entry and runs
        // EditEnter again while the user corrects the input.
        setFocus(Qt::OtherFocusReason);
        showError(QString::fromStdString(e.what()));
    }
}

void TDBComboBoxEh::showError(const QString& message) {
    // An exception with an empty message shows nothing.
    if (message.isEmpty())
        return;
    (m_datacontrol ? m_datacontrol->Ui() : DefaultDataEntryUi()).ShowError(window(), message);
}

} // namespace ds::widgets
