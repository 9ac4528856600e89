/*
 * Provides the default DataEntryUi and the process-wide hooks around it. Each dialog method first
 * asks IsHeadless; without a display it prints the caption and text to standard error instead, and
 * AskYesNo then answers true. DefaultDataEntryUi returns the instance set with
 * setDefaultDataEntryUi, or else a static one of the base class. Off Windows, EscapeHeld reads a
 * flag kept by an application-wide event filter that TrackEscapeKey must install; until then it
 * gives false.
 */
#include "platform/widgets/dataentryui.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ds::widgets {
namespace {

// Follows presses and releases of Escape anywhere in the application.
class EscapeKeyTracker : public QObject {
public:
    using QObject::QObject;
    bool held = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeated events are skipped so that repeat releases do not clear held while the
            // key is still down.
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat())
                held = event->type() == QEvent::KeyPress;
            break;
        }
        // The release may go to another application once focus leaves, so the flag is reset here
        // instead.
        case QEvent::ApplicationDeactivate:
            held = false;
            break;
        default:
            break;
        }
        // Events are only observed, never consumed.
        return QObject::eventFilter(watched, event);
    }
};

QPointer<EscapeKeyTracker>& tracker() {
    // QPointer turns null when the tracker is deleted with the application object. EscapeHeld then
    // reads false, and TrackEscapeKey can install a new one.
    static QPointer<EscapeKeyTracker> instance;
    return instance;
}

DataEntryUi*& installedUi() {
    // Not owned: the caller keeps an installed instance alive until it is replaced or cleared.
    static DataEntryUi* ui = nullptr;
    return ui;
}

QString applicationTitle() {
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void printHeadless(const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

} // namespace

bool IsHeadless() {
    // A console-only QCoreApplication, or no application at all, counts as headless.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

DataEntryUi::~DataEntryUi() = default;

bool DataEntryUi::AskYesNo(QWidget* owner, const QString& caption, const QString& text) {
    if (IsHeadless()) {
        printHeadless(caption, text);
        return true;
    }
    // Yes is the default button, matching the headless answer.
    return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

void DataEntryUi::ShowMessage(QWidget* owner, const QString& text) {
    if (IsHeadless()) {
        printHeadless(applicationTitle(), text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, owner);
    box.exec();
}

void DataEntryUi::ShowError(QWidget* owner, const QString& text) {
    if (IsHeadless()) {
        printHeadless(applicationTitle(), text);
        return;
    }
    QMessageBox::critical(owner, applicationTitle(), text);
}

void DataEntryUi::Beep() {
    QApplication::beep();
}

bool DataEntryUi::EscapeHeld() {
#ifdef Q_OS_WIN
    // The high bit of the result is set while the key is physically down.
    return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
#else
    return tracker() && tracker()->held;
#endif
}

DataEntryUi& DefaultDataEntryUi() {
    // Built on first call and used whenever nothing is installed.
    static DataEntryUi messageBoxes;
    DataEntryUi* ui = installedUi();
    return ui ? *ui : messageBoxes;
}

void setDefaultDataEntryUi(DataEntryUi* ui) {
    installedUi() = ui;
}

void TrackEscapeKey() {
    if (tracker() || !QCoreApplication::instance())
        return;
    // Parented to the application object, so it is destroyed with it.
    tracker() = new EscapeKeyTracker(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(tracker());
}

} // namespace ds::widgets
