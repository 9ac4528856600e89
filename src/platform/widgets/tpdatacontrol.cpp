/*
 * Gives data-aware edits a common keyboard and focus behaviour in data-entry windows. An edit
 * calls EditKeyDown for each key, EditEnter when it gains the focus and EditExit when it loses it.
 * EditKeyDown moves the focus through the window's tab stops with SelectNextControl and
 * FirstTabStop, and turns any key it has not consumed into a shortcut value, matched against the
 * TpDataOptions shortcuts to step through, insert, delete or post records. EditEnter and EditExit
 * end or save the record according to the edit's TpDataFlags role, asking and reporting through
 * the DataEntryUi from Ui().
 */
#include "platform/widgets/tpdatacontrol.h"

#include "platform/widgets/dataentryui.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWidget>

namespace ds::widgets {
namespace {

constexpr Qt::KeyboardModifiers kShiftCtrlAlt =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// A button inside an edit belongs to that edit's field: Tab reaches it, the field moves of the
// data-entry control pass over it.
bool isEditButton(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w->parentWidget()) != nullptr;
}

bool isTabStop(const QWidget* w, const QWidget* window) {
    // A tab stop lies in the given window without being the window itself, accepts Tab focus, is
    // enabled, would be visible while the window is, has no focus proxy and is no button inside a
    // line edit.
    return w->window() == window && w != window && (w->focusPolicy() & Qt::TabFocus) &&
           w->isEnabled() && w->isVisibleTo(window) && !w->focusProxy() && !isEditButton(w);
}

} // namespace

// Letters, digits and F1 to F24 map by offset, e.g. Qt::Key_C gives 0x41 + 2 = 0x43, and a fixed
// set of named keys maps by table; every other key yields 0, which EditKeyDown treats as having no
// shortcut.
int VirtualKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 0x41 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 0x30 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Print:
        return 0x2C;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

TShortCut ShortCut(int virtualKey, Qt::KeyboardModifiers modifiers) {
    // Only the low byte of the key is kept and the modifier bits lie above it: Page Up (0x21) with
    // Ctrl gives 0x21 | 0x4000 = 0x4021, the DefaultPrior value.
    TShortCut value = TShortCut(virtualKey & 0xFF);
    if (modifiers & Qt::ShiftModifier)
        value |= scShift;
    if (modifiers & Qt::ControlModifier)
        value |= scCtrl;
    if (modifiers & Qt::AltModifier)
        value |= scAlt;
    return value;
}

TpDataControl::TpDataControl(QObject* parent)
    : QObject(parent), m_dataOptions(new TpDataOptions(this)) {
    TrackEscapeKey();
}

DataEntryUi& TpDataControl::Ui() const {
    return m_ui ? *m_ui : DefaultDataEntryUi();
}

void TpDataControl::EditKeyDown(QWidget* edit, int& key, Qt::KeyboardModifiers shift,
                                bool wantReturns, TDataSource* dataSource) {
    if (!edit)
        return;
    // Other modifier bits such as the keypad flag are masked off, so keypad Enter with nothing
    // else held counts as plain Enter.
    const Qt::KeyboardModifiers mods = shift & kShiftCtrlAlt;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool none = mods == Qt::NoModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (m_cr) {
        // With CR on, Enter moves to the next field only when the edit does not want Enter for
        // itself, while Ctrl+Down always does; both consume the key, so no record shortcut runs
        // for them.
        if ((ctrl && key == Qt::Key_Down) || (enter && none && !wantReturns)) {
            SelectNextControl(edit, true);
            // Removes KeyPress events still queued for the edit, so the key that caused the move
            // leaves no character behind.
            DropPendingChar(edit, QEvent::KeyPress);
            key = 0;
            return;
        }
        // Ctrl+Up does not return here: key becomes 0, which the checks below treat as consumed.
        if (ctrl && key == Qt::Key_Up) {
            SelectNextControl(edit, false);
            key = 0;
        }
    }

    // Escape is not consumed: the focus goes to m_firstControl (which must still be a tab stop) or
    // else to the window's first tab stop, a beep sounds when the edit already is that control,
    // and the key still reaches the shortcut matching.
    if (m_escape && key == Qt::Key_Escape && none) {
        QWidget* first = m_firstControl ? m_firstControl.data() : FirstTabStop(edit->window());
        if (first && (first == edit || isTabStop(first, edit->window()))) {
            if (first == edit)
                Ui().Beep();
            else
                first->setFocus(Qt::OtherFocusReason);
        }
    }

    TDataSet* dataSet = dataSource ? dataSource->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active() || key == 0)
        return;
    const int vk = VirtualKey(key);
    if (vk == 0)
        return;
    runRecordShortcut(ShortCut(vk, mods), *dataSet);
}

void TpDataControl::runRecordShortcut(TShortCut value, TDataSet& dataSet) {
    const TpDataOptions& o = *m_dataOptions;
    // First match in this order wins; a shortcut of 0 is switched off.
    const std::pair<TShortCut, void (TDataSet::*)()> actions[] = {
        {o.Prior(), &TDataSet::Prior},   {o.Next(), &TDataSet::Next},
        {o.First(), &TDataSet::First},   {o.Last(), &TDataSet::Last},
        {o.Insert(), &TDataSet::Insert}, {o.Delete(), &TDataSet::Delete},
        {o.Post(), &TDataSet::Post},
    };
    // Matched in the listed order, so when two options hold the same value the earlier action
    // wins, e.g. Prior before Next; an option of 0 never matches.
    for (const auto& [shortCut, action] : actions) {
        if (shortCut != 0 && shortCut == value) {
            (dataSet.*action)();
            return;
        }
    }
}

void TpDataControl::EditEnter(QWidget* edit, TField* field, TpDataFlags dataFlag) {
    // Acts only for the key field, and only when its dataset is open, in edit state and Escape is
    // held as the edit gains focus: an unchanged record is cancelled, a changed one is posted or
    // cancelled by the answer to a yes/no question.
    if (!field || dataFlag != dfPrimary)
        return;
    TDataSet* dataSet = field->DataSet();
    if (!dataSet || !dataSet->Active() || !dataSet->Editing() || !Ui().EscapeHeld())
        return;
    if (!dataSet->Modified()) {
        dataSet->Cancel();
        return;
    }
    const bool save = Ui().AskYesNo(edit ? edit->window() : nullptr, QStringLiteral("Dateneingabe"),
                                    QStringLiteral("Daten wurden geändert !\nSpeichern ?"));
    if (save)
        dataSet->Post();
    else
        dataSet->Cancel();
}

void TpDataControl::EditExit(QWidget* edit, TField* field, TpDataFlags dataFlag) {
    if (!field)
        return;
    TDataSet* dataSet = field->DataSet();
    if (!dataSet || !dataSet->Active())
        return;
    // The role picks the exit behaviour: the key field gives up its record and looks up the typed
    // value, the last field posts a record in edit state, and an edit without a role does nothing.
    switch (dataFlag) {
    case dfPrimary: {
        if (!dataSet->Modified()) {
            dataSet->Cancel();
            return;
        }
        // Controls stay disabled until this case is left by return or exception, when the local
        // Enable object's destructor switches them on again.
        dataSet->DisableControls();
        struct Enable {
            TDataSet* d;
            ~Enable() { d->EnableControls(); }
        } enable{dataSet};
        // Text and field name are read before Cancel, which drops the typed value from the record;
        // Locate then searches for that value, beeping when found and showing a message when not.
        const QString text = field->AsString();
        const QString fieldName = field->FieldName();
        dataSet->Cancel();
        if (dataSet->Locate(fieldName, text))
            Ui().Beep();
        else
            Ui().ShowMessage(edit ? edit->window() : nullptr, QStringLiteral("Insert"));
        return;
    }
    case dfLast:
        if (dataSet->Editing())
            dataSet->Post();
        return;
    case dfNone:
        return;
    }
}

void SelectNextControl(QWidget* from, bool forward) {
    if (!from)
        return;
    QWidget* window = from->window();
    QWidget* w = from;
    // The walk ends on a tab stop, on a null link or when the chain comes back to the start, so a
    // window with no other tab stop leaves the focus where it is.
    while (true) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from)
            return;
        if (isTabStop(w, window)) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

QWidget* FirstTabStop(QWidget* window) {
    if (!window)
        return nullptr;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (isTabStop(w, window))
            return w;
    return nullptr;
}

void DropPendingChar(QWidget* widget, QEvent::Type kind) {
    if (widget)
        QCoreApplication::removePostedEvents(widget, kind);
}

} // namespace ds::widgets
