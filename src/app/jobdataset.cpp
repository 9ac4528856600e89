/*
 * Adapts the job table to the dataset interface that the data-aware edits expect. States, counts
 * and the current row are read straight from the table, and each record operation is forwarded to
 * it. Operations that leave or store the row first call UpdateRecord, so an edit's pending text
 * reaches the row. When the table reports failure, guarded throws a DataSetError with an empty
 * message. The constructor opens the dataset, caps each field at the width of its job field, and
 * turns the table's value, row and state signals into record and state notifications.
 */
#include "app/jobdataset.h"

#include "base/messagedialog.h"
#include "jobs/jobtable.h"

namespace ds {

using widgets::DataSetError;
using widgets::DataSetState;

JobDataSet::JobDataSet(JobTable& table, QObject* parent) : TDataSet(parent), m_table(table) {
    setModel(&table);
    Open();
    for (widgets::TField* field : Fields())
        field->setSize(JobFields().at(field->Column()).width);
    connect(&table, &JobTable::currentValuesChanged, this, [this] { notifyRecord(nullptr); });
    connect(&table, &JobTable::currentRowChanged, this, [this] { notifyRecord(nullptr); });
    connect(&table, &JobTable::stateChanged, this, [this] {
        notifyState();
        notifyRecord(nullptr);
    });
}

// An inactive dataset stays inactive whatever the table's state; otherwise Edit and Insert map one
// to one and Browse falls through to Browse.
DataSetState JobDataSet::State() const {
    if (TDataSet::State() == DataSetState::Inactive)
        return DataSetState::Inactive;
    switch (m_table.state()) {
    case JobTable::State::Edit:
        return DataSetState::Edit;
    case JobTable::State::Insert:
        return DataSetState::Insert;
    case JobTable::State::Browse:
        break;
    }
    return DataSetState::Browse;
}

bool JobDataSet::Modified() const {
    return m_table.Modified();
}

int JobDataSet::RecNo() const {
    return m_table.currentRow();
}

int JobDataSet::RecordCount() const {
    return m_table.RecordCount();
}

// The message is empty, so a handler that shows only non-empty texts, such as
// SettingsPage::guarded, ends the operation without a dialog.
void JobDataSet::guarded(bool done) {
    if (!done)
        throw DataSetError(QString());
}

void JobDataSet::First() {
    UpdateRecord();
    guarded(m_table.First());
}

void JobDataSet::Prior() {
    UpdateRecord();
    guarded(m_table.Prior());
}

void JobDataSet::Next() {
    UpdateRecord();
    guarded(m_table.Next());
}

void JobDataSet::Last() {
    UpdateRecord();
    guarded(m_table.Last());
}

void JobDataSet::MoveTo(int row) {
    UpdateRecord();
    guarded(m_table.setCurrentRow(row));
}

void JobDataSet::Edit() {
    m_table.Edit();
}

void JobDataSet::Insert() {
    UpdateRecord();
    m_table.Insert();
    // Insert and Append return nothing, so success is read from the state: only a table now in
    // Insert has taken the new row.
    guarded(m_table.state() == JobTable::State::Insert);
}

void JobDataSet::Append() {
    UpdateRecord();
    m_table.Append();
    guarded(m_table.state() == JobTable::State::Insert);
}

void JobDataSet::Post() {
    UpdateRecord();
    guarded(m_table.Post());
}

void JobDataSet::Cancel() {
    m_table.Cancel();
}

void JobDataSet::Delete() {
    // A new row goes without asking; a stored job only after the question.
    if (m_table.state() != JobTable::State::Insert && m_table.RecordCount() > 0 &&
        MessageDialog(QStringLiteral("?JN"), QStringLiteral("Bestätigung"),
                      QStringLiteral("Datensatz löschen ?")) != mrYes)
        return;
    // This point is reached for a new row, for an empty table, or after the user answered Yes.
    m_table.Delete();
}

void JobDataSet::CheckBrowseMode() {
    UpdateRecord();
    guarded(m_table.CheckBrowseMode());
}

bool JobDataSet::Locate(const QString& fieldName, const QVariant& value) {
    UpdateRecord();
    return m_table.Locate(fieldName, value.toString());
}

QVariant JobDataSet::fieldValue(int column) const {
    return m_table.FieldValue(column);
}

// As in JobBinding::store, writing with no current row first appends a row for the value.
void JobDataSet::setFieldValue(widgets::TField* field, const QVariant& value) {
    if (m_table.currentRow() < 0)
        m_table.Append();
    m_table.SetFieldValue(field->Column(), value.toString());
}

} // namespace ds
