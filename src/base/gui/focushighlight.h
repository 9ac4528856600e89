#pragma once
// The focus highlight: while it is on, an edit of the class TpEdit (or derived from it) that
// gets the keyboard focus is painted in the colour named by the setting "StdHighColor", and
// gets its own colour back when the focus leaves it.

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <functional>

namespace ds {

class TBasisDef;

// The line edit that the highlight applies to.
class TpEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

class FocusHighlight : public QObject {
    Q_OBJECT
public:
    FocusHighlight(TBasisDef& settings, QObject* parent = nullptr);
    ~FocusHighlight() override;

    void SetHighlight(bool on);
    bool highlight() const { return m_highlight; }
    // Runs after every change of the focused widget.
    void ActiveControlChanged();

    // Optional notification of every focus change (form, control, text).
    std::function<void(QWidget* form, QWidget* control, const QString& text)> OnControlFocus;

    // A colour of the platform's colour table ("clLime") or a number in 0x00BBGGRR form.
    static QColor ColorFromName(const QString& name, bool* ok);

private:
    void restore();

    TBasisDef& m_settings;
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_form;
    QPalette m_savedPalette;
    bool m_highlight = true;
};

} // namespace ds
