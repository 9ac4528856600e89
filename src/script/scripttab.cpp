/*
 * Builds the script page: a tool bar to open, save, run, step and evaluate, the syntax editor with
 * a line and column footer, and a status bar with a stop button. A run happens synchronously
 * inside BT_RunClick. The click clears the interpreter, adds the window and its components under
 * their names, compiles, and executes. A per-statement hook then either processes events now and
 * then or waits in a nested loop for the next step. Run and Step clicks, StopScript and EndScript
 * reach the running script only through the shared flags m_scriptRunning, m_stepWait, m_stopped
 * and m_ending, plus the interpreter's stop request. m_inEventLoop tells the window's close filter
 * whether a close came from the user or from the script.
 */
#include "script/scripttab.h"

#include "base/messagedialog.h"
#include "platform/pascal/interpreter.h"
#include "platform/text/textfile.h"
#include "platform/text/windows1252.h"
#include "platform/widgets/filedialogs.h"
#include "script/hostadapters.h"
#include "script/scriptengine.h"
#include "script/syntaxmemo.h"
#include "script/tauswerten.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace ds::script {
namespace {

// Serves as both the script name of the main window and the caption of this page's dialogs.
const QString kWindowName = QStringLiteral("Datensicherung");
constexpr int kPanelHeight = 41;

// Entries preselected in the shared dialogs, counted from 1.
constexpr int kOpenFilterIndex = 3;
constexpr int kSaveFilterIndex = 2;

// The shared save dialog appends its default extension only while a script is saved.
class DefaultExtScope {
public:
    // The extension is reset in the destructor, so it is cleared again when checkSavable throws or
    // the dialog is cancelled.
    DefaultExtScope(widgets::TFileDialog& dialog, const QString& ext) : m_dialog(dialog) {
        m_dialog.setDefaultExt(ext);
    }
    ~DefaultExtScope() { m_dialog.setDefaultExt(QString()); }
    DefaultExtScope(const DefaultExtScope&) = delete;
    DefaultExtScope& operator=(const DefaultExtScope&) = delete;

private:
    widgets::TFileDialog& m_dialog;
};

// Counts the event loops the run is in while it waits or lets the window respond.
struct EventLoopDepth {
    // Being a scope guard, the depth drops again even when event processing leaves by an
    // exception.
    explicit EventLoopDepth(int& depth) : m_depth(depth) { ++m_depth; }
    ~EventLoopDepth() { --m_depth; }
    EventLoopDepth(const EventLoopDepth&) = delete;
    EventLoopDepth& operator=(const EventLoopDepth&) = delete;

private:
    int& m_depth;
};

} // namespace

// The engine gets the window as parent, not this tab, which makes it one of the window's named
// components ("fsScript1"). The parts are built before bindShortcuts, which needs the editor and
// the buttons.
ScriptTab::ScriptTab(QWidget* window, QWidget* parent) : QWidget(parent), m_window(window) {
    fsScript1 = new ScriptEngine(window);
    buildToolBar();
    buildEditor();
    buildStatusBar();
    bindShortcuts();

    // From top to bottom: tool bar, editor (which takes all spare height), caret footer, status
    // bar.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel3);
    layout->addWidget(SyntaxMemo_, 1);
    layout->addWidget(LB_Footer);
    layout->addWidget(Panel4);

    // Closing the main window (or ending the program) must not leave a stepped script waiting.
    if (window)
        window->installEventFilter(this);
    // Quitting the application ends a running script as well, through the same path as closing the
    // window.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ScriptTab::EndScript);
}

void ScriptTab::buildToolBar() {
    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(kPanelHeight);
    QStyle* s = style();
    // toolButton parents each button to Panel3, so Panel3 must exist first.
    BT_Open = toolButton("BT_Open", QStringLiteral("Öffnen"),
                         s->standardIcon(QStyle::SP_DialogOpenButton));
    BT_Save = toolButton("BT_Save", QStringLiteral("Speichern"),
                         s->standardIcon(QStyle::SP_DialogSaveButton));
    BT_Run = toolButton("BT_Run", QStringLiteral("Ausführen (F9)"),
                        s->standardIcon(QStyle::SP_MediaPlay));
    BT_Step = toolButton("BT_Step", QStringLiteral("Einzelschritt (F8)"),
                         s->standardIcon(QStyle::SP_MediaSeekForward));
    BT_Eval = toolButton("BT_Eval", QStringLiteral("Auswerten"),
                         s->standardIcon(QStyle::SP_FileDialogInfoView));
    LB_Programm = new QLabel(Panel3);
    LB_Programm->setObjectName(QStringLiteral("LB_Programm"));
    auto* bar = new QHBoxLayout(Panel3);
    bar->setContentsMargins(4, 7, 4, 7);
    bar->setSpacing(2);
    for (QToolButton* b : {BT_Open, BT_Save, BT_Run, BT_Step, BT_Eval})
        bar->addWidget(b);
    bar->addSpacing(8);
    bar->addWidget(LB_Programm, 1);
    // File actions go through guarded, so a read, write or encoding error shows as a dialog. Run
    // and Step pass their own button, which is how BT_RunClick tells stepping from running.
    connect(BT_Open, &QToolButton::clicked, this, [this] { guarded([this] { BT_OpenClick(); }); });
    connect(BT_Save, &QToolButton::clicked, this, [this] { guarded([this] { BT_SaveClick(); }); });
    connect(BT_Run, &QToolButton::clicked, this, [this] { BT_RunClick(BT_Run); });
    connect(BT_Step, &QToolButton::clicked, this, [this] { BT_RunClick(BT_Step); });
    connect(BT_Eval, &QToolButton::clicked, this, &ScriptTab::BT_EvalClick);
}

void ScriptTab::buildEditor() {
    SyntaxMemo_ = new SyntaxMemo(this);
    LB_Footer = new QLabel(this);
    LB_Footer->setObjectName(QStringLiteral("LB_Footer"));
    LB_Footer->setFrameShape(QFrame::StyledPanel);
    // Shows the caret as "line: column", starting at "1: 1" before the editor reports its first
    // move.
    auto showCaret = [this](int line, int column) {
        LB_Footer->setText(QStringLiteral("%1: %2").arg(line).arg(column));
    };
    connect(SyntaxMemo_, &SyntaxMemo::caretMoved, this, showCaret);
    showCaret(1, 1);
}

void ScriptTab::buildStatusBar() {
    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedHeight(kPanelHeight);
    LB_Status = new QLabel(Panel4);
    LB_Status->setObjectName(QStringLiteral("LB_Status"));
    BT_Stop = new QToolButton(Panel4);
    BT_Stop->setObjectName(QStringLiteral("BT_Stop"));
    BT_Stop->setText(QStringLiteral("Stopp"));
    BT_Stop->setToolTip(QStringLiteral("Skript anhalten (Esc, Strg+F2, Strg+Pause)"));
    BT_Stop->setEnabled(false);
    connect(BT_Stop, &QToolButton::clicked, this, &ScriptTab::StopScript);
    auto* status = new QHBoxLayout(Panel4);
    status->setContentsMargins(6, 4, 6, 4);
    status->addWidget(LB_Status, 1);
    status->addWidget(BT_Stop);
}

void ScriptTab::bindShortcuts() {
    // These shortcuts hang on the editor with WidgetWithChildrenShortcut, so they act only while
    // the editor has focus. The ones made by press below cover the whole page.
    auto shortcut = [this](const QKeySequence& keys, void (ScriptTab::*slot)()) {
        auto* sc = new QShortcut(keys, SyntaxMemo_);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_Escape), &ScriptTab::StopScript);
    // The editor claims Escape for itself (it cancels its own modes), so the shortcut above
    // never fires there: the key is caught on its way into the editor.
    SyntaxMemo_->installEventFilter(this);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Pause), &ScriptTab::StopScript);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Cancel), &ScriptTab::StopScript);
    shortcut(QKeySequence::Find, &ScriptTab::FindText);
    shortcut(QKeySequence(Qt::Key_F3), &ScriptTab::FindNext);
    // Run, step and stop from anywhere on the page, with the keys Delphi's users know.
    auto press = [this](const QKeySequence& keys, QToolButton* button) {
        auto* sc = new QShortcut(keys, this);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut clicks its button only while the button is enabled. Ctrl+F2 therefore does
        // nothing between runs, when BT_Stop is disabled.
        connect(sc, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    press(QKeySequence(Qt::Key_F9), BT_Run);
    press(QKeySequence(Qt::Key_F8), BT_Step);
    press(QKeySequence(Qt::CTRL | Qt::Key_F2), BT_Stop);
    // Tab types a tab in the editor; Escape and then Tab leaves it for the buttons, which
    // follow the editor in the tab order.
    setTabOrder(SyntaxMemo_, BT_Open);
    setTabOrder(BT_Open, BT_Save);
    setTabOrder(BT_Save, BT_Run);
    setTabOrder(BT_Run, BT_Step);
    setTabOrder(BT_Step, BT_Eval);
    setTabOrder(BT_Eval, BT_Stop);
}

// An unmodified Escape arms the next key, and any other key disarms it. Tab or Backtab right after
// that Escape moves focus out of the editor, forward or back, and is swallowed. Escape then
// Shift+Tab goes to the previous widget. Escape then "a" types the letter normally.
bool ScriptTab::leaveEditorKey(const QKeyEvent& key) {
    const bool armed = m_leaveArmed;
    m_leaveArmed = key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier;
    if (!armed || (key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab))
        return false;
    focusNextPrevChild(key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier));
    return true;
}

// A script still running when the tab is destroyed is asked to end.
ScriptTab::~ScriptTab() {
    EndScript();
}

pascal::Interpreter& ScriptTab::interpreter() {
    return fsScript1->interpreter();
}

QToolButton* ScriptTab::toolButton(const char* name, const QString& hint, const QIcon& icon) {
    auto* button = new QToolButton(Panel3);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setFixedSize(30, 27);
    button->setAutoRaise(true);
    return button;
}

// One filter serves two objects: key presses into the editor and close events of the main window.
bool ScriptTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SyntaxMemo_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // While a script runs, Escape stops it and never arms leaving the editor. In that case
        // leaveEditorKey is not even reached.
        if (m_scriptRunning && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            StopScript();
            return true;
        }
        if (leaveEditorKey(*key))
            return true;
    }
    // An allowed close ends any running script and then goes on to the base class. A refused close
    // is ignored and consumed.
    if (watched == m_window && event->type() == QEvent::Close) {
        if (!mayCloseWindow()) {
            event->ignore();
            return true;
        }
        EndScript();
    }
    return QWidget::eventFilter(watched, event);
}

bool ScriptTab::mayCloseWindow() {
    // With no event loop of ours active, no user event can be delivered, so a close arriving now
    // comes from the script's own code.
    if (m_scriptRunning && m_inEventLoop == 0)
        return true; // the script closes the window itself
    if (m_scriptRunning) {
        // Yes only requests the end. The run finishes after control returns from the event loop it
        // is waiting in.
        if (MessageDialog(QStringLiteral("?JN"), kWindowName,
                          QStringLiteral("Das Skript läuft noch. Soll es abgebrochen werden?")) !=
            mrYes)
            return false;
        EndScript();
    }
    if (!SyntaxMemo_->isModified())
        return true;
    // Yes saves and closes only if the save succeeded. A cancelled save dialog or a file error
    // keeps the window open. No closes without saving, and the third button or a dismissed dialog
    // refuses.
    switch (MessageDialog(QStringLiteral("?JNA"), kWindowName,
                          QStringLiteral("Das Skript wurde geändert. Änderungen speichern?"))) {
    case mrYes: {
        bool saved = false;
        guarded([&] { saved = saveScript(); });
        return saved;
    }
    case mrNo:
        return true;
    default:
        return false;
    }
}

void ScriptTab::StopScript() {
    // Does nothing between runs. m_stopped makes BT_RunClick report "Abgebrochen" and place the
    // caret. Clearing m_stepWait releases waitForStep, and wakeUp ends a processEvents call that
    // may be sleeping for events.
    if (!m_scriptRunning)
        return;
    m_stopped = true;
    fsScript1->interpreter().requestStop();
    m_stepWait = false;
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

void ScriptTab::FindText() {
    bool ok = false;
    // The search field is prefilled with the selection, or else with the last text searched.
    // Cancelling or entering nothing keeps the previous search text.
    const QString text = QInputDialog::getText(
        window(), QStringLiteral("Suchen"), QStringLiteral("Suchen nach:"), QLineEdit::Normal,
        SyntaxMemo_->hasSelectedText() ? SyntaxMemo_->selectedText() : m_findText, &ok);
    if (!ok || text.isEmpty())
        return;
    m_findText = text;
    if (!SyntaxMemo_->findFirst(text, false, false, false, true))
        LB_Status->setText(QStringLiteral("\"%1\" nicht gefunden").arg(text));
}

void ScriptTab::FindNext() {
    // Without an earlier search, F3 asks for the text as Ctrl+F does.
    if (m_findText.isEmpty()) {
        FindText();
        return;
    }
    if (!SyntaxMemo_->findFirst(m_findText, false, false, false, true))
        LB_Status->setText(QStringLiteral("\"%1\" nicht gefunden").arg(m_findText));
}

void ScriptTab::EndScript() {
    if (!m_scriptRunning)
        return;
    // m_ending rather than m_stopped makes the run end silently, without a status text or error
    // dialog.
    m_ending = true;
    fsScript1->interpreter().requestStop();
    m_stepWait = false;
    // Wakes the wait loop, which may sleep until the next event.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

// ---- files --------------------------------------------------------------------------------

void ScriptTab::BT_OpenClick() {
    // The open dialog is shared, so its filter is set again before each use.
    widgets::TFileDialog& dialog = widgets::OpenDialog();
    dialog.setFilterIndex(kOpenFilterIndex);
    if (!dialog.Execute(window()))
        return;
    // A missing file throws text::FileError, which the guarded click shows as an error dialog.
    const std::optional<QStringList> lines = text::readLines(dialog.FileName());
    if (!lines)
        throw text::FileError(
            QStringLiteral("Datei \"%1\" nicht gefunden").arg(dialog.FileName()).toStdString());
    // A freshly loaded script counts as unmodified, so closing right away does not ask to save.
    SyntaxMemo_->setLines(*lines);
    SyntaxMemo_->setModified(false);
}

void ScriptTab::BT_SaveClick() {
    saveScript();
}

bool ScriptTab::saveScript() {
    // Returns false when the dialog is cancelled. Errors propagate as exceptions to the caller's
    // guarded.
    widgets::TFileDialog& dialog = widgets::SaveDialog();
    dialog.setFilterIndex(kSaveFilterIndex);
    const DefaultExtScope ext(dialog, QStringLiteral("pas"));
    const QStringList lines = SyntaxMemo_->lines();
    // An unsavable script fails before any file name is asked for.
    checkSavable(lines);
    if (!dialog.Execute(window()))
        return false;
    text::writeLines(dialog.FileName(), lines);
    SyntaxMemo_->setModified(false);
    return true;
}

// Only the first offending line is reported, with its number counted from 1 and each unsavable
// character listed once. An unsavable character appearing twice on the fifth line gives "Zeile 5"
// and that character alone.
void ScriptTab::checkSavable(const QStringList& lines) const {
    for (int k = 0; k < lines.size(); ++k) {
        if (text::fitsWindows1252(lines[k]))
            continue;
        QString chars;
        for (const QChar c : lines[k])
            if (!text::fitsWindows1252(QString(c)) && !chars.contains(c))
                chars += c;
        throw text::FileError(QStringLiteral("Zeile %1 enthält Zeichen, die eine Skriptdatei "
                                             "(Windows-1252) nicht speichern kann: %2")
                                  .arg(k + 1)
                                  .arg(chars)
                                  .toStdString());
    }
}

// ---- run and step -------------------------------------------------------------------------

void ScriptTab::BT_RunClick(QObject* sender) {
    pascal::Interpreter& script = fsScript1->interpreter();
    // A click arriving while a run is active comes from a nested event loop: waitForStep, or the
    // processEvents in keepResponsive. It only changes the hook and releases the wait, and the
    // outer call carries on with the run.
    if (m_scriptRunning) {
        // A stepped script waits: BT_Run lets it run to its end, BT_Step one statement on.
        // While a script runs freely, BT_Step stops it at its next statement.
        bindHook(sender == BT_Step);
        m_stepWait = false;
        return;
    }
    // The interpreter is cleared and the host objects are added again on every run, so each run
    // sees the window's current components.
    script.clear();
    if (m_window)
        AddHostObjects(script, m_window, kWindowName);
    const QString text = SyntaxMemo_->text();
    if (!script.compile(text)) {
        SyntaxMemo_->setFocus();
        // Offsets count from 0, the editor's columns from 1.
        const pascal::Caret caret = pascal::sourcePosToCaret(text, script.lastError().pos);
        // setCaret takes the column first, then the line.
        SyntaxMemo_->setCaret(caret.column + 1, caret.line);
        LB_Status->setText(script.lastError().message);
        return;
    }
    LB_Status->setText(QStringLiteral("Compiled OK, Running..."));
    // Lets the status text paint before execute blocks this handler.
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    bindHook(sender == BT_Step);
    m_scriptRunning = true;
    m_ending = false;
    m_stopped = false;
    BT_Stop->setEnabled(true);
    // execute returns only when the script has ended. Every event in between is processed from
    // inside the hook.
    const bool ok = script.execute();
    m_scriptRunning = false;
    m_stepWait = false;
    BT_Stop->setEnabled(false);
    // The hook is removed and the highlighted line cleared, so nothing calls back into this tab
    // after the run.
    script.setRunLineHook({});
    SyntaxMemo_->setActiveLine(-1);
    if (ok) {
        LB_Status->setText(QStringLiteral("Ausführungszeit %1 ms").arg(clock.elapsed()));
        return;
    }
    // m_ending is checked before m_stopped: a run stopped by the user and then ended by closing
    // the window stays silent. A run that failed for any other reason is still reported even if a
    // stop was requested.
    if (m_ending && script.lastError().terminated)
        return; // ended with the window: nobody to tell
    if (m_stopped && script.lastError().terminated) {
        LB_Status->setText(QStringLiteral("Abgebrochen"));
        moveCaretTo(script.lastError().pos);
        return;
    }
    LB_Status->setText(QStringLiteral("Fehler im Programm"));
    moveCaretTo(script.lastError().pos);
    showError(script.lastError().text());
}

void ScriptTab::bindHook(bool stepping) {
    // Stepping waits before every statement. Otherwise the hook only keeps the window responsive.
    if (stepping)
        fsScript1->interpreter().setRunLineHook([this](int pos) { waitForStep(pos); });
    else
        fsScript1->interpreter().setRunLineHook([this](int) { keepResponsive(); });
}

void ScriptTab::keepResponsive() {
    // The clock is read every 256 statements only: a statement costs far less than reading it.
    if ((++m_statements & 255) != 0)
        return;
    // The clock is static: it is started on first use and shared by every run, and m_lastEvents
    // holds a reading of it.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (now - m_lastEvents < 20)
        return;
    m_lastEvents = now;
    const EventLoopDepth depth(m_inEventLoop);
    QCoreApplication::processEvents();
}

// The caret to the statement of a run-time error or a stop, as compile errors place it.
void ScriptTab::moveCaretTo(int sourcePos) {
    // A negative position means the error has no place in the source.
    if (sourcePos < 0)
        return;
    const pascal::Caret caret = pascal::sourcePosToCaret(SyntaxMemo_->text(), sourcePos);
    SyntaxMemo_->setFocus();
    SyntaxMemo_->setCaret(caret.column + 1, caret.line);
}

void ScriptTab::waitForStep(int sourcePos) {
    // Shows the statement about to run: the caret goes to it, and the highlighted line is counted
    // from 0, hence line − 1.
    const pascal::Caret caret = pascal::sourcePosToCaret(SyntaxMemo_->text(), sourcePos);
    SyntaxMemo_->setCaret(caret.column + 1, caret.line);
    SyntaxMemo_->setActiveLine(caret.line - 1);
    m_stepWait = true;
    const EventLoopDepth depth(m_inEventLoop);
    emit stepStopped(sourcePos, caret.line, caret.column + 1);
    // Sleeps until events arrive, and leaves only when a Run or Step click, StopScript or
    // EndScript clears m_stepWait. The depth counted above makes a window close during the wait
    // ask the user first.
    while (m_stepWait)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ScriptTab::BT_EvalClick() {
    // The evaluation dialog runs modally against this tab's interpreter.
    TAuswerten dialog(fsScript1->interpreter(), window());
    dialog.exec();
}

// ---- errors -------------------------------------------------------------------------------

void ScriptTab::showError(const QString& message) {
    // Shows run-time errors and any exception caught by guarded.
    MessageDialog(QStringLiteral("X"), kWindowName, QStringLiteral("%s"), {message});
}

bool ScriptTab::guarded(const std::function<void()>& action) {
    // Returns true when action finished. Only std::exception is caught, and its what() is read as
    // UTF-8 and shown before false is returned.
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace ds::script
