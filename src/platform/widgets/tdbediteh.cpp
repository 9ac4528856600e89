#include "platform/widgets/tdbediteh.h"

#include "platform/widgets/dataentryui.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>

namespace ds::widgets {
namespace {

constexpr Qt::KeyboardModifiers kShiftCtrlAlt =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

} // namespace

TDBEditEh::TDBEditEh(QWidget* parent) : QLineEdit(parent) {
    TrackEscapeKey();
    connect(this, &QLineEdit::textEdited, this, &TDBEditEh::onTextEdited);
    connect(&m_link, &FieldDataLink::dataChanged, this, &TDBEditEh::Reset);
    connect(&m_link, &FieldDataLink::updateData, this, &TDBEditEh::writeToField);
}

void TDBEditEh::setDataSource(TDataSource* dataSource) {
    if (m_link.dataSource() != dataSource)
        m_link.setDataSource(dataSource);
}

void TDBEditEh::Reset() {
    TField* field = Field();
    setMaxLength(field && field->Size() > 0 ? field->Size() : 32767);
    setText(field ? field->AsString() : QString());
    setModified(false);
}

void TDBEditEh::onTextEdited() {
    TField* field = Field();
    if (!field || field->DataSet()->Editing())
        return;
    // Going into edit state may show the record anew (an empty table starts a new record);
    // the typing stays.
    const QString typed = text();
    const int cursor = cursorPosition();
    try {
        field->DataSet()->Edit();
    } catch (const std::exception& e) {
        Reset();
        ShowDataError(QString::fromStdString(e.what()));
        return;
    }
    if (text() != typed) {
        setText(typed);
        setCursorPosition(cursor);
    }
    setModified(true);
}

void TDBEditEh::writeToField() {
    if (isModified() && m_link.writeText(text()))
        setModified(false);
}

void TDBEditEh::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & kShiftCtrlAlt;

    // The edit's own first handling: Alt+Down clicks the first edit button.
    if (key == Qt::Key_Down && mods == Qt::AltModifier && !m_buttons.isEmpty()) {
        m_buttons.first()->click();
        event->accept();
        return;
    }

    // Escape on changed text stays with the edit, which undoes the typing.
    const bool undoTyping = key == Qt::Key_Escape && mods == Qt::NoModifier && isModified();
    if (m_datacontrol && !undoTyping) {
        const QPointer<TDBEditEh> self(this);
        try {
            m_datacontrol->EditKeyDown(this, key, event->modifiers(), m_wantReturns,
                                       m_link.dataSource());
        } catch (const std::exception& e) {
            event->accept();
            if (self)
                ShowDataError(QString::fromStdString(e.what()));
            return;
        }
        if (!self)
            return;
        if (key == 0) {
            event->accept();
            return;
        }
    }
    if (undoTyping) {
        Reset();
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDBEditEh::focusInEvent(QFocusEvent* event) {
    const bool entering = m_link.focusEntered(event->reason());
    if (m_datacontrol && entering) {
        try {
            m_datacontrol->EditEnter(this, Field(), m_dataFlag);
        } catch (const std::exception& e) {
            QLineEdit::focusInEvent(event);
            ShowDataError(QString::fromStdString(e.what()));
            return;
        }
    }
    QLineEdit::focusInEvent(event);
}

void TDBEditEh::focusOutEvent(QFocusEvent* event) {
    // Switching to another window (a message box, a menu) does not leave the field.
    if (!m_link.focusLeft(event->reason())) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    try {
        writeToField();
        if (m_datacontrol)
            m_datacontrol->EditExit(this, Field(), m_dataFlag);
    } catch (const std::exception& e) {
        QLineEdit::focusOutEvent(event);
        setFocus(Qt::OtherFocusReason);
        selectAll();
        ShowDataError(QString::fromStdString(e.what()));
        return;
    }
    QLineEdit::focusOutEvent(event);
}

int TDBEditEh::addEditButton(const QString& text) {
    auto* button = new QToolButton(this);
    button->setText(text);
    // Reachable with Tab (and Space presses it); Enter moves on to the next field instead.
    button->setFocusPolicy(Qt::TabFocus);
    // A flat button inside an edit shows no focus of its own in most styles: a frame in the
    // highlight colour marks it.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 0px; }"
        "QToolButton:hover { border-color: palette(mid); }"
        "QToolButton:focus { border: 2px solid palette(highlight); }"));
    button->setCursor(Qt::ArrowCursor);
    const int index = int(m_buttons.size());
    connect(button, &QToolButton::clicked, this, [this, index] { emit editButtonClicked(index); });
    m_buttons.append(button);
    layoutButtons();
    return index;
}

void TDBEditEh::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    layoutButtons();
}

void TDBEditEh::layoutButtons() {
    const int side = std::max(height() - 4, 8);
    int right = width() - 2;
    for (auto it = m_buttons.crbegin(); it != m_buttons.crend(); ++it) {
        right -= side;
        (*it)->setGeometry(right, 2, side, side);
    }
    const QMargins m = textMargins();
    setTextMargins(m.left(), m.top(), int(m_buttons.size()) * side, m.bottom());
}

DataEntryUi& TDBEditEh::ui() const {
    return m_datacontrol ? m_datacontrol->Ui() : DefaultDataEntryUi();
}

void TDBEditEh::ShowDataError(const QString& message) {
    // An empty message is a silent refusal: whoever refused has already said why.
    if (message.isEmpty())
        return;
    emit dataError(message);
    ui().ShowError(window(), message);
}

} // namespace ds::widgets
