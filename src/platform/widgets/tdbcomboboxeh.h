#pragma once
// TDBComboBoxEh: a combo box bound to one field of a dataset, with the same data-entry hooks as
// TDBEditEh. Editable, it stores its text and offers its items as presets (typing never adds
// an item); with keys (addKeyItem), it shows the items and stores the chosen item's key.
// Typed text goes into the field when the focus leaves; a chosen item at once.

#include "platform/widgets/fielddatalink.h"
#include "platform/widgets/tpdatacontrol.h"

#include <QComboBox>
#include <QPointer>

namespace ds::widgets {

class TDBComboBoxEh : public QComboBox {
    Q_OBJECT
public:
    explicit TDBComboBoxEh(bool editableText, QWidget* parent = nullptr);

    void setDataSource(TDataSource* dataSource) { m_link.setDataSource(dataSource); }
    void setDataField(const QString& fieldName) { m_link.setFieldName(fieldName); }
    TField* Field() const { return m_link.field(); }
    void setDatacontrol(TpDataControl* control) { m_datacontrol = control; }
    void setDataFlag(TpDataFlags flag) { m_dataFlag = flag; }

    // An item that shows text and stores key.
    void addKeyItem(const QString& text, const QString& key) { addItem(text, key); }

    // Shows the field's value again, dropping any typing.
    void Reset();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onTextEdited();
    void onActivated(int index);
    void writeToField();
    void showError(const QString& message);
    bool storesKeys() const { return !isEditable(); }

    FieldDataLink m_link;
    QPointer<TpDataControl> m_datacontrol;
    TpDataFlags m_dataFlag = dfNone;
    bool m_modified = false;
    bool m_resetting = false;
};

} // namespace ds::widgets
