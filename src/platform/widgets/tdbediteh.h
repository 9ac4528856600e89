#pragma once
// TDBEditEh: a single-line edit bound to one field of a dataset. It shows the field of the
// current record, puts the dataset into edit state when the user types, writes its text into
// the field when the focus leaves it, and offers edit buttons (such as an ellipsis) at its
// right end. With a Datacontrol it calls the control's hooks from its key-down, focus-enter
// and focus-exit handling.

#include "platform/widgets/fielddatalink.h"
#include "platform/widgets/tpdatacontrol.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>

class QToolButton;

namespace ds::widgets {

class TDBEditEh : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
    Q_PROPERTY(ds::widgets::TpDataControl* Datacontrol READ Datacontrol WRITE setDatacontrol)
    Q_PROPERTY(ds::widgets::TpDataFlags DataFlag READ DataFlag WRITE setDataFlag)
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)
public:
    explicit TDBEditEh(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return m_link.dataSource(); }
    void setDataSource(TDataSource* dataSource);
    QString DataField() const { return m_link.fieldName(); }
    void setDataField(const QString& fieldName) { m_link.setFieldName(fieldName); }
    // The bound field; nullptr without source, dataset, open dataset or such a field.
    TField* Field() const { return m_link.field(); }

    TpDataControl* Datacontrol() const { return m_datacontrol; }
    void setDatacontrol(TpDataControl* control) { m_datacontrol = control; }
    TpDataFlags DataFlag() const { return m_dataFlag; }
    void setDataFlag(TpDataFlags flag) { m_dataFlag = flag; }
    bool WantReturns() const { return m_wantReturns; }
    void setWantReturns(bool on) { m_wantReturns = on; }

    // Adds a button at the right end ("..." for the ellipsis style); returns its index.
    // Alt+Down clicks the first one; Tab reaches each of them.
    int addEditButton(const QString& text = QStringLiteral("..."));
    QToolButton* EditButton(int index) const { return m_buttons.value(index); }

    // Shows the field's value again, dropping any typing.
    void Reset();

    // Reports an error of the edit's data handling: signal dataError, then the error box of
    // the Datacontrol's (or the default) DataEntryUi. An empty message (a refusal that has
    // already been explained) shows nothing.
    void ShowDataError(const QString& message);

signals:
    void editButtonClicked(int index);
    // An error that reached the edit from the dataset or its Datacontrol; it is also shown.
    void dataError(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onTextEdited();
    void writeToField();
    void layoutButtons();
    DataEntryUi& ui() const;

    FieldDataLink m_link;
    QPointer<TpDataControl> m_datacontrol;
    TpDataFlags m_dataFlag = dfNone;
    bool m_wantReturns = false;
    QList<QToolButton*> m_buttons;
};

} // namespace ds::widgets
