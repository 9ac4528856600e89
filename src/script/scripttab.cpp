#include "script/scripttab.h"

#include "base/messagedialog.h"
#include "pascal/interpreter.h"
#include "script/hostadapters.h"
#include "script/scriptengine.h"
#include "script/syntaxmemo.h"
#include "script/tauswerten.h"
#include "text/textfile.h"
#include "widgets/filedialogs.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace ds::script {
namespace {

const QString kWindowName = QStringLiteral("Datensicherung");
constexpr int kPanelHeight = 41;

// Entries preselected in the shared dialogs, counted from 1.
constexpr int kOpenFilterIndex = 3;
constexpr int kSaveFilterIndex = 2;

// The shared save dialog appends its default extension only while a script is saved.
class DefaultExtScope {
public:
    DefaultExtScope(widgets::TFileDialog& dialog, const QString& ext) : m_dialog(dialog) {
        m_dialog.setDefaultExt(ext);
    }
    ~DefaultExtScope() { m_dialog.setDefaultExt(QString()); }
    DefaultExtScope(const DefaultExtScope&) = delete;
    DefaultExtScope& operator=(const DefaultExtScope&) = delete;

private:
    widgets::TFileDialog& m_dialog;
};

} // namespace

ScriptTab::ScriptTab(QWidget* window, QWidget* parent) : QWidget(parent), m_window(window) {
    fsScript1 = new ScriptEngine(window);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(kPanelHeight);
    QStyle* s = style();
    BT_Open = toolButton("BT_Open", QStringLiteral("Öffnen"),
                         s->standardIcon(QStyle::SP_DialogOpenButton));
    BT_Save = toolButton("BT_Save", QStringLiteral("Speichern"),
                         s->standardIcon(QStyle::SP_DialogSaveButton));
    BT_Run =
        toolButton("BT_Run", QStringLiteral("Ausführen"), s->standardIcon(QStyle::SP_MediaPlay));
    BT_Step = toolButton("BT_Step", QStringLiteral("Einzelschritt"),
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
    connect(BT_Open, &QToolButton::clicked, this, [this] { guarded([this] { BT_OpenClick(); }); });
    connect(BT_Save, &QToolButton::clicked, this, [this] { guarded([this] { BT_SaveClick(); }); });
    connect(BT_Run, &QToolButton::clicked, this, [this] { BT_RunClick(BT_Run); });
    connect(BT_Step, &QToolButton::clicked, this, [this] { BT_RunClick(BT_Step); });
    connect(BT_Eval, &QToolButton::clicked, this, &ScriptTab::BT_EvalClick);

    SyntaxMemo_ = new SyntaxMemo(this);
    LB_Footer = new QLabel(this);
    LB_Footer->setObjectName(QStringLiteral("LB_Footer"));
    LB_Footer->setFrameShape(QFrame::StyledPanel);
    auto showCaret = [this](int line, int column) {
        LB_Footer->setText(QStringLiteral("%1: %2").arg(line).arg(column));
    };
    connect(SyntaxMemo_, &SyntaxMemo::caretMoved, this, showCaret);
    showCaret(1, 1);

    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedHeight(kPanelHeight);
    LB_Status = new QLabel(Panel4);
    LB_Status->setObjectName(QStringLiteral("LB_Status"));
    auto* status = new QHBoxLayout(Panel4);
    status->setContentsMargins(6, 4, 6, 4);
    status->addWidget(LB_Status, 1);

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
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ScriptTab::EndScript);
}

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

bool ScriptTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close)
        EndScript();
    return QWidget::eventFilter(watched, event);
}

void ScriptTab::EndScript() {
    if (!FScriptRunning)
        return;
    m_ending = true;
    fsScript1->interpreter().requestStop();
    FStepWait = false;
    // Wakes the wait loop, which may sleep until the next event.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

// ---- files --------------------------------------------------------------------------------

void ScriptTab::BT_OpenClick() {
    widgets::TFileDialog& dialog = widgets::OpenDialog();
    dialog.setFilterIndex(kOpenFilterIndex);
    if (!dialog.Execute(window()))
        return;
    const std::optional<QStringList> lines = text::readLines(dialog.FileName());
    if (!lines)
        throw text::FileError(
            QStringLiteral("Datei \"%1\" nicht gefunden").arg(dialog.FileName()).toStdString());
    SyntaxMemo_->setLines(*lines);
}

void ScriptTab::BT_SaveClick() {
    widgets::TFileDialog& dialog = widgets::SaveDialog();
    dialog.setFilterIndex(kSaveFilterIndex);
    const DefaultExtScope ext(dialog, QStringLiteral("pas"));
    if (dialog.Execute(window()))
        text::writeLines(dialog.FileName(), SyntaxMemo_->lines());
}

// ---- run and step -------------------------------------------------------------------------

void ScriptTab::BT_RunClick(QObject* sender) {
    pascal::Interpreter& script = fsScript1->interpreter();
    if (FScriptRunning) {
        // A stepped script waits: BT_Run lets it run to its end, BT_Step one statement on.
        if (sender == BT_Run)
            script.setRunLineHook({});
        FStepWait = false;
        return;
    }
    script.clear();
    if (m_window)
        AddHostObjects(script, m_window, kWindowName);
    const QString text = SyntaxMemo_->text();
    if (!script.compile(text)) {
        SyntaxMemo_->setFocus();
        // Offsets count from 0, the editor's columns from 1.
        const pascal::Caret caret = pascal::sourcePosToCaret(text, script.lastError().pos);
        SyntaxMemo_->setCaret(caret.column + 1, caret.line);
        LB_Status->setText(script.lastError().message);
        return;
    }
    LB_Status->setText(QStringLiteral("Compiled OK, Running..."));
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    if (sender == BT_Step)
        script.setRunLineHook([this](int pos) { ScriptRunLine(pos); });
    else
        script.setRunLineHook({});
    FScriptRunning = true;
    m_ending = false;
    const bool ok = script.execute();
    FScriptRunning = false;
    FStepWait = false;
    script.setRunLineHook({});
    SyntaxMemo_->setActiveLine(-1);
    if (ok) {
        LB_Status->setText(QStringLiteral("Ausführungszeit %1 ms").arg(clock.elapsed()));
        return;
    }
    if (m_ending && script.lastError().terminated)
        return; // ended with the window: nobody to tell
    LB_Status->setText(QStringLiteral("Fehler im Programm"));
    showError(script.lastError().text());
}

void ScriptTab::ScriptRunLine(int sourcePos) {
    const pascal::Caret caret = pascal::sourcePosToCaret(SyntaxMemo_->text(), sourcePos);
    SyntaxMemo_->setCaret(caret.column + 1, caret.line);
    SyntaxMemo_->setActiveLine(caret.line - 1);
    FStepWait = true;
    emit stepStopped(sourcePos, caret.line, caret.column + 1);
    while (FStepWait)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ScriptTab::BT_EvalClick() {
    TAuswerten dialog(fsScript1->interpreter(), window());
    dialog.exec();
}

// ---- errors -------------------------------------------------------------------------------

void ScriptTab::showError(const QString& message) {
    MessageDialog(QStringLiteral("X"), kWindowName, QStringLiteral("%s"), {message});
}

bool ScriptTab::guarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace ds::script
