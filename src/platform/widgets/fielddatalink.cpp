/*
 * Links a data-aware control to one field of whatever dataset its data source names. setDataSource
 * follows the source, and connectDataSet rewires to the source's current dataset each time the
 * source reports a new one. The dataset's recordChanged becomes dataChanged when the whole record
 * or the linked field changed, and updateRecord becomes updateData. field() looks the field up
 * anew on each call, so it follows opening, closing and renaming. The focus helpers keep m_entered
 * so that a window switch neither starts nor ends an entry.
 */
#include "platform/widgets/fielddatalink.h"

namespace ds::widgets {
namespace {

// Activating another window or opening a popup moves the focus away without the user leaving the
// field.
bool isWindowSwitch(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

void FieldDataLink::setDataSource(TDataSource* dataSource) {
    // Only the old source's connections to this link are dropped; other receivers of that source
    // keep theirs.
    if (m_dataSource)
        disconnect(m_dataSource, nullptr, this, nullptr);
    m_dataSource = dataSource;
    if (dataSource)
        connect(dataSource, &TDataSource::dataSetChanged, this, &FieldDataLink::connectDataSet);
    // This also runs with a null source, so the old dataset's connections go and the control shows
    // an empty value.
    connectDataSet();
}

void FieldDataLink::setFieldName(const QString& fieldName) {
    m_fieldName = fieldName;
    emit dataChanged();
}

TField* FieldDataLink::field() const {
    TDataSet* dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active() || m_fieldName.isEmpty())
        return nullptr;
    return dataSet->FindField(m_fieldName);
}

void FieldDataLink::connectDataSet() {
    for (const auto& c : m_dataSetConnections)
        disconnect(c);
    m_dataSetConnections.clear();
    if (TDataSet* dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr) {
        m_dataSetConnections << connect(dataSet, &TDataSet::recordChanged, this,
                                        [this](TField* changed) {
                                            // A null field means the whole record changed. field()
                                            // is checked when the signal arrives, so a rename or
                                            // reopen in the meantime is taken into account.
                                            if (!changed || changed == field())
                                                emit dataChanged();
                                        })
                             << connect(dataSet, &TDataSet::updateRecord, this,
                                        &FieldDataLink::updateData);
    }
    emit dataChanged();
}

void FieldDataLink::startEditing() {
    TField* linked = field();
    // Edit is only called outside Edit and Insert, so a record already being edited or inserted
    // stays as it is.
    if (linked && !linked->DataSet()->Editing())
        linked->DataSet()->Edit();
}

bool FieldDataLink::writeText(const QString& text) {
    TField* linked = field();
    if (!linked)
        return false;
    startEditing();
    linked->setAsString(text);
    return true;
}

bool FieldDataLink::focusEntered(Qt::FocusReason reason) {
    // Example: a message box takes the focus with ActiveWindowFocusReason, so focusLeft keeps
    // m_entered true. The focus then comes back with the same reason, so returning is true and
    // false is returned. The very first focus-in has m_entered false, so it always counts as
    // entering.
    const bool returning = m_entered && isWindowSwitch(reason);
    m_entered = true;
    return !returning;
}

bool FieldDataLink::focusLeft(Qt::FocusReason reason) {
    // A window switch leaves m_entered set, so the return from that window can be recognized.
    if (!m_entered || isWindowSwitch(reason))
        return false;
    m_entered = false;
    return true;
}

} // namespace ds::widgets
