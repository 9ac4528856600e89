/*
 * Keeps at most one TpEdit painted in the highlight colour. On every focus change the previously
 * highlighted control gets its saved palette back. When highlighting is on, the newly focused
 * TpEdit's palette is saved and its Base colour is set from the StdHighColor setting. Guarded
 * pointers to the control and its window make a destroyed widget skipped on restore. Errors are
 * shown through MessageDialog instead of leaving the focus handler.
 */
#include "base/gui/focushighlight.h"

#include "base/basisdef.h"
#include "base/messagedialog.h"

#include <QApplication>
#include <QHash>

namespace ds {

FocusHighlight::FocusHighlight(TBasisDef& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {
    // Without an application object no focus signal is connected, and ActiveControlChanged runs
    // only when it is called, as SetHighlight does.
    if (qApp)
        connect(qApp, &QApplication::focusChanged, this, [this] { ActiveControlChanged(); });
}

FocusHighlight::~FocusHighlight() = default;

QColor FocusHighlight::ColorFromName(const QString& name, bool* ok) {
    static const QHash<QString, quint32> table = {
        {"clblack", 0x000000}, {"clmaroon", 0x000080},     {"clgreen", 0x008000},
        {"clolive", 0x008080}, {"clnavy", 0x800000},       {"clpurple", 0x800080},
        {"clteal", 0x808000},  {"clgray", 0x808080},       {"clsilver", 0xC0C0C0},
        {"clred", 0x0000FF},   {"cllime", 0x00FF00},       {"clyellow", 0x00FFFF},
        {"clblue", 0xFF0000},  {"clfuchsia", 0xFF00FF},    {"claqua", 0xFFFF00},
        {"clwhite", 0xFFFFFF}, {"clmoneygreen", 0xC0DCC0}, {"clskyblue", 0xF0CAA6},
        {"clcream", 0xF0FBFF}, {"clmedgray", 0xA4A0A0}};
    // A name is looked up lower-cased. Any other text is read as a number: hexadecimal after "$",
    // otherwise in base 0, where "0x" means hexadecimal and a leading 0 means octal.
    quint32 value = 0;
    bool found = false;
    const auto it = table.constFind(name.toLower());
    if (it != table.constEnd()) {
        value = *it;
        found = true;
    } else {
        const QString digits = name.trimmed();
        const qlonglong number = digits.startsWith(u'$') ? digits.mid(1).toLongLong(&found, 16)
                                                         : digits.toLongLong(&found, 0);
        value = quint32(number);
    }
    // ok may be null when the caller does not need to know.
    if (ok)
        *ok = found;
    // Red comes from the lowest byte, green from the next and blue from the third, and the top
    // byte is ignored: 0x0000FF gives pure red.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void FocusHighlight::SetHighlight(bool on) {
    m_highlight = on;
    // The change is applied at once, so turning highlighting off uncolours the current control
    // immediately.
    ActiveControlChanged();
}

void FocusHighlight::restore() {
    // Only a control whose form still exists is recoloured.
    if (m_control && m_form)
        m_control->setPalette(m_savedPalette);
}

void FocusHighlight::ActiveControlChanged() {
    try {
        // The previous control is restored and forgotten first, so when the focus moves to a
        // widget that is not a TpEdit, nothing stays highlighted.
        restore();
        m_control = nullptr;
        m_form = nullptr;
        QWidget* active = QApplication::focusWidget();
        QWidget* form = QApplication::activeWindow();
        if (!m_highlight || !active || !form)
            return;
        // inherits matches TpEdit and its subclasses by their meta-object class names.
        if (active->inherits("ds::TpEdit")) {
            bool ok = false;
            const QColor colour =
                ColorFromName(m_settings.GetValue(QStringLiteral("StdHighColor")), &ok);
            // An unreadable colour text stops highlighting for this change, with no control
            // remembered; the catch below shows the text.
            if (!ok)
                throw std::runtime_error(
                    QStringLiteral("'%1' ist kein gültiger Farbwert")
                        .arg(m_settings.GetValue(QStringLiteral("StdHighColor")))
                        .toStdString());
            m_control = active;
            m_form = form;
            // The palette is saved before it is changed, so that restore gives back the control's
            // own colours.
            m_savedPalette = active->palette();
            QPalette highlighted = m_savedPalette;
            highlighted.setColor(QPalette::Base, colour);
            active->setPalette(highlighted);
        }
        // Runs for any focused widget that has a parent, highlighted or not, except children of a
        // widget named FContextHelp in any letter case; the text passed is always empty.
        if (OnControlFocus && active->parentWidget() &&
            active->parentWidget()->objectName().compare(QLatin1String("FContextHelp"),
                                                         Qt::CaseInsensitive) != 0)
            OnControlFocus(form, active, QString());
    } catch (const std::exception& e) {
        // The exception text is passed as an argument to "%s", so any format characters in it are
        // not expanded.
        MessageDialog(QStringLiteral("!O"), QStringLiteral("FOCUSControl"), QStringLiteral("%s"),
                      {QString::fromLocal8Bit(e.what())});
    }
}

} // namespace ds
