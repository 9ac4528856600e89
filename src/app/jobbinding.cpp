/*
 * Keeps line edits and combo boxes in step with the fields of the job table's current row, in both
 * directions. Each bind call connects the widget's user signal to store, which writes into the
 * row, and keeps a show function in m_bindings. refresh runs every show function whenever the
 * table reports new values, a new state, a reset or removed rows. m_refreshing stops any text that
 * a refresh puts into a widget from being written back as if the user had typed it.
 */
#include "app/jobbinding.h"

#include "jobs/jobtable.h"

namespace ds {

JobBinding::JobBinding(JobTable& table, QObject* parent) : QObject(parent), m_table(table) {
    connect(&m_table, &JobTable::currentValuesChanged, this, &JobBinding::refresh);
    connect(&m_table, &JobTable::stateChanged, this, &JobBinding::refresh);
    connect(&m_table, &QAbstractItemModel::modelReset, this, &JobBinding::refresh);
    connect(&m_table, &QAbstractItemModel::rowsRemoved, this, &JobBinding::refresh);
}

void JobBinding::store(int field, const QString& value) {
    if (m_refreshing)
        return;
    // With no current row, for example in an empty table, the first keystroke appends a row, so
    // the typed value has a row to go into.
    if (m_table.currentRow() < 0)
        m_table.Append();
    m_table.SetFieldValue(field, value);
}

void JobBinding::bindEdit(QLineEdit* edit, const QString& field) {
    const int f = JobFieldIndex(field);
    // The width from the job field list caps what can be typed, so a value never grows past its
    // field.
    edit->setMaxLength(JobFields().at(f).width);
    connect(edit, &QLineEdit::textEdited, this, [this, f](const QString& text) { store(f, text); });
    // Comparing first means an edit that already shows the row's text keeps its cursor.
    m_bindings.append({edit, f, [edit](const QString& v) {
                           if (edit->text() != v)
                               edit->setText(v);
                       }});
}

void JobBinding::bindComboText(QComboBox* combo, const QString& field) {
    const int f = JobFieldIndex(field);
    combo->setEditable(true);
    combo->lineEdit()->setMaxLength(JobFields().at(f).width);
    connect(combo, &QComboBox::currentTextChanged, this,
            [this, f](const QString& text) { store(f, text); });
    m_bindings.append({combo, f, [combo](const QString& v) {
                           if (combo->currentText() != v)
                               combo->setEditText(v);
                       }});
}

void JobBinding::bindComboKey(QComboBox* combo, const QString& field) {
    const int f = JobFieldIndex(field);
    connect(combo, &QComboBox::activated, this,
            [this, f, combo](int i) { store(f, combo->itemData(i).toString()); });
    // The item whose data equals the stored value is selected; a value with no such item makes
    // findData return -1, which leaves the combo with no current item.
    m_bindings.append(
        {combo, f, [combo](const QString& v) { combo->setCurrentIndex(combo->findData(v)); }});
}

void JobBinding::refresh() {
    m_refreshing = true;
    for (const Binding& b : m_bindings)
        b.show(m_table.FieldValue(b.field));
    m_refreshing = false;
}

} // namespace ds
