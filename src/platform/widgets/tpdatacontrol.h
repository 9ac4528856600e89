#pragma once
// TpDataControl: uniform keyboard behaviour for data-entry windows. Data-aware edits that name
// it as their Datacontrol call its three hooks: Enter and Ctrl+Down move to the next field,
// Ctrl+Up to the previous one, Escape jumps to the first field (and ends the editing of the
// record there), the key field looks up the record typed into it, the last field saves the
// record, and Ctrl shortcuts move through the records, insert, delete and save.

#include "platform/widgets/dataset.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ds::widgets {

Q_NAMESPACE

// The role of an edit in its record.
enum TpDataFlags { dfNone = 0, dfPrimary = 1, dfLast = 2 };
Q_ENUM_NS(TpDataFlags)

class DataEntryUi;

// A shortcut value: the virtual key code in the low byte plus 0x2000 Shift, 0x4000 Ctrl,
// 0x8000 Alt.
using TShortCut = quint16;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// Virtual key code of a Qt key (0 for keys without one).
int VirtualKey(int qtKey);
// Shortcut value of a virtual key code with the Shift, Ctrl and Alt of modifiers.
TShortCut ShortCut(int virtualKey, Qt::KeyboardModifiers modifiers);

// The record shortcuts; 0 switches one off.
class TpDataOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint16 Prior READ Prior WRITE setPrior)
    Q_PROPERTY(quint16 Next READ Next WRITE setNext)
    Q_PROPERTY(quint16 First READ First WRITE setFirst)
    Q_PROPERTY(quint16 Last READ Last WRITE setLast)
    Q_PROPERTY(quint16 Insert READ Insert WRITE setInsert)
    Q_PROPERTY(quint16 Delete READ Delete WRITE setDelete)
    Q_PROPERTY(quint16 Post READ Post WRITE setPost)
public:
    static constexpr TShortCut DefaultPrior = 0x4021;  // Ctrl+Page Up
    static constexpr TShortCut DefaultNext = 0x4022;   // Ctrl+Page Down
    static constexpr TShortCut DefaultFirst = 0x4024;  // Ctrl+Home
    static constexpr TShortCut DefaultLast = 0x4023;   // Ctrl+End
    static constexpr TShortCut DefaultInsert = 0x402D; // Ctrl+Insert
    static constexpr TShortCut DefaultDelete = 0x402E; // Ctrl+Delete
    static constexpr TShortCut DefaultPost = 0x400D;   // Ctrl+Enter

    explicit TpDataOptions(QObject* parent = nullptr) : QObject(parent) {}

    TShortCut Prior() const { return m_prior; }
    TShortCut Next() const { return m_next; }
    TShortCut First() const { return m_first; }
    TShortCut Last() const { return m_last; }
    TShortCut Insert() const { return m_insert; }
    TShortCut Delete() const { return m_delete; }
    TShortCut Post() const { return m_post; }
    void setPrior(TShortCut v) { m_prior = v; }
    void setNext(TShortCut v) { m_next = v; }
    void setFirst(TShortCut v) { m_first = v; }
    void setLast(TShortCut v) { m_last = v; }
    void setInsert(TShortCut v) { m_insert = v; }
    void setDelete(TShortCut v) { m_delete = v; }
    void setPost(TShortCut v) { m_post = v; }

private:
    TShortCut m_prior = DefaultPrior;
    TShortCut m_next = DefaultNext;
    TShortCut m_first = DefaultFirst;
    TShortCut m_last = DefaultLast;
    TShortCut m_insert = DefaultInsert;
    TShortCut m_delete = DefaultDelete;
    TShortCut m_post = DefaultPost;
};

class TpDataControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool CR READ CR WRITE setCR)
    Q_PROPERTY(bool Escape READ Escape WRITE setEscape)
    Q_PROPERTY(ds::widgets::TpDataOptions* DataOptions READ DataOptions CONSTANT)
public:
    explicit TpDataControl(QObject* parent = nullptr);

    bool CR() const { return m_cr; }
    void setCR(bool on) { m_cr = on; }
    bool Escape() const { return m_escape; }
    void setEscape(bool on) { m_escape = on; }
    TpDataOptions* DataOptions() const { return m_dataOptions; }
    // The control Escape jumps to; none: the first tab stop of the edit's window.
    void setFirstControl(QWidget* first) { m_firstControl = first; }

    // Questions, messages, beeps and the Escape key state; nullptr: DefaultDataEntryUi().
    void setUi(DataEntryUi* ui) { m_ui = ui; }
    DataEntryUi& Ui() const;

    // Hooks, called by an attached edit. key is a Qt key code; setting it to 0 consumes it.
    // Dataset errors are not caught here; they reach the edit.
    void EditKeyDown(QWidget* edit, int& key, Qt::KeyboardModifiers shift, bool wantReturns,
                     TDataSource* dataSource);
    void EditEnter(QWidget* edit, TField* field, TpDataFlags dataFlag);
    void EditExit(QWidget* edit, TField* field, TpDataFlags dataFlag);

private:
    void runRecordShortcut(TShortCut value, TDataSet& dataSet);

    bool m_cr = true;
    bool m_escape = true;
    TpDataOptions* m_dataOptions;
    DataEntryUi* m_ui = nullptr;
    QPointer<QWidget> m_firstControl;
};

// Moves the focus from the given control to the next (or previous) tab stop of its window.
void SelectNextControl(QWidget* from, bool forward);
// The first control of the window in tab order that can take the focus and is a tab stop.
QWidget* FirstTabStop(QWidget* window);

// Takes pending events of that kind addressed to the widget out of the queue without waiting,
// so that a key already handled leaves no character behind. A request to quit the application
// is never addressed to a widget and so always stays in the queue.
void DropPendingChar(QWidget* widget, QEvent::Type kind);

} // namespace ds::widgets
