#pragma once
// The page "QOR-Pascal": a tool bar (open, save, run, step, evaluate), the script editor with
// a footer showing line and column, and the status label. Scripts run on the user-interface
// thread and see the main window under "Datensicherung" and every component it owns under its
// name. In step mode the run waits before every statement in a nested event loop until
// BT_Step (one more statement) or BT_Run (to the end) is pressed; closing the main window ends
// the wait and the script.

#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QToolButton;

namespace ds::pascal {
class Interpreter;
}

namespace ds::script {

class ScriptEngine;
class SyntaxMemo;

class ScriptTab : public QWidget {
    Q_OBJECT
public:
    // window: the main window, whose components scripts see; the interpreter component
    // "fsScript1" is created as one of them.
    ScriptTab(QWidget* window, QWidget* parent);
    ~ScriptTab() override;

    pascal::Interpreter& interpreter();
    SyntaxMemo* editor() const { return SyntaxMemo_; }
    bool scriptRunning() const { return m_scriptRunning; }
    bool stepWaiting() const { return m_stepWait; }

    // Ends a running script: a wait in step mode ends and the script stops before its next
    // statement, without running further script code.
    void EndScript();
    // The "Stopp" button, Escape and Ctrl+Pause in the editor: ends the running script, which
    // then shows "Abgebrochen".
    void StopScript();
    // Whether the main window may close now. A running script goes on unless the user agrees
    // to stop it; a changed script text is offered for saving (saving cancelled: the window
    // stays). A close that the running script asks for itself ends the script without asking.
    bool mayCloseWindow();
    // Find (Ctrl+F) asks for a text and finds it from the caret on; F3 finds the next one.
    void FindText();
    void FindNext();

public slots:
    void BT_OpenClick();
    void BT_SaveClick();
    // Both BT_Run and BT_Step; sender tells them apart.
    void BT_RunClick(QObject* sender);
    void BT_EvalClick();

signals:
    // A stepped script waits before the statement at sourcePos (line and column from 1).
    void stepStopped(int sourcePos, int line, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tool bar (Panel3), the editor with its footer, the status bar (Panel4).
    void buildToolBar();
    void buildEditor();
    void buildStatusBar();
    // Stopping (Escape, Ctrl+Pause), Find and F3 inside the editor; run (F9), step (F8) and
    // stop (Ctrl+F2) on the whole page; the tab order of the editor and the buttons.
    void bindShortcuts();
    // A key in the editor: Tab or Shift+Tab right after Escape moves the focus out of it.
    bool leaveEditorKey(const QKeyEvent& key);
    // The hook of a stepped run: waits before the statement at sourcePos.
    void waitForStep(int sourcePos);
    // The hook of a free run: lets the window handle its events every few milliseconds, so
    // that "Stopp" can be pressed.
    void keepResponsive();
    void bindHook(bool stepping);
    void moveCaretTo(int sourcePos);
    // Refuses text that a Windows-1252 script file cannot hold, naming the first such line.
    void checkSavable(const QStringList& lines) const;
    QToolButton* toolButton(const char* name, const QString& hint, const QIcon& icon);
    // Shows the save dialog and writes the text; false when the user cancelled.
    bool saveScript();
    void showError(const QString& message);
    bool guarded(const std::function<void()>& action);

    QPointer<QWidget> m_window;
    ScriptEngine* fsScript1 = nullptr;
    QWidget* Panel3 = nullptr;
    QToolButton* BT_Open = nullptr;
    QToolButton* BT_Save = nullptr;
    QToolButton* BT_Run = nullptr;
    QToolButton* BT_Step = nullptr;
    QToolButton* BT_Eval = nullptr;
    QLabel* LB_Programm = nullptr;
    SyntaxMemo* SyntaxMemo_ = nullptr;
    QLabel* LB_Footer = nullptr;
    QWidget* Panel4 = nullptr;
    QLabel* LB_Status = nullptr;
    QToolButton* BT_Stop = nullptr;
    QString m_findText;
    qint64 m_lastEvents = 0;
    unsigned m_statements = 0;
    bool m_stopped = false;
    bool m_scriptRunning = false;
    bool m_stepWait = false;
    bool m_ending = false;
    bool m_leaveArmed = false; // Escape was the editor's last key
    int m_inEventLoop = 0;     // the run processes the window's events (step wait, free-run hook)
};

} // namespace ds::script
