/*
 * A table model of jobs that also acts as a dataset, with a current row and Browse, Edit and
 * Insert states. Moving to another row, or starting a new one, first posts any pending change
 * through CheckBrowseMode. A post checks the name against the other jobs and then runs the
 * before-post callback, and a delete runs the before-delete callback. Loaded rows keep their
 * values as a view into stored text and are split into fields only when a field other than the
 * name is first read or written. Bulk loading holds back signals until endBulkLoad, and
 * m_changingRows refuses re-entrant calls while views are told of rows that come or go.
 */
#include "jobs/jobtable.h"

#include "base/jobname.h"
#include "base/messagedialog.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace ds {
namespace {

int nameField() {
    // Looked up once and cached for all later calls.
    static const int field = JobFieldIndex(QStringLiteral("Name"));
    return field;
}

} // namespace

JobTable::JobTable(QObject* parent) : QAbstractTableModel(parent) {}

void JobTable::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    // During a bulk load the signal is held back; endBulkLoad emits the final state once.
    if (!m_bulk)
        emit stateChanged(state);
}

void JobTable::beginBulkLoad() {
    beginResetModel();
    m_bulk = true;
}

void JobTable::endBulkLoad() {
    m_bulk = false;
    endResetModel();
    emit stateChanged(m_state);
    emit currentRowChanged(m_current);
    emit currentValuesChanged();
}

void JobTable::setStoredRow(StoredRow stored, RowExpander expand) {
    // Only a row being edited or inserted can take stored text.
    if (m_current < 0 || m_state == State::Browse)
        return;
    Row& row = m_rows[m_current];
    // The name cannot be longer than its field: with a width of 20, a length of 35 becomes 20 and
    // a negative one becomes 0.
    stored.nameLength =
        std::clamp<qsizetype>(stored.nameLength, 0, JobFields().at(nameField()).width);
    row.stored = std::move(stored);
    row.expand = expand;
    row.unsplit = true;
    m_modified = true;
    if (m_bulk)
        return;
    emit dataChanged(index(m_current, 0), index(m_current, columnCount() - 1));
    emit currentValuesChanged();
}

QStringList& JobTable::fieldsOf(int row) const {
    Row& r = m_rows[row];
    if (r.fields.isEmpty())
        r.fields.resize(JobFields().size());
    // A row is split once. Its stored text and expander are moved out, so the shared source is
    // released and later reads use fields only.
    if (r.unsplit) {
        r.unsplit = false;
        const StoredRow stored = std::exchange(r.stored, StoredRow());
        const QStringView source(stored.source);
        r.fields[nameField()] = source.mid(stored.nameFrom, stored.nameLength).toString();
        const RowExpander expand = std::exchange(r.expand, nullptr);
        // A stored row with valuesLength negative, or no expander, sets only its name; other
        // fields keep what they already held.
        if (expand && stored.valuesLength >= 0)
            expand(source.mid(stored.valuesFrom, stored.valuesLength), r.fields);
    }
    return r.fields;
}

QStringView JobTable::nameOf(int row) const {
    if (row < 0 || row >= m_rows.size())
        return {};
    const Row& r = m_rows.at(row);
    // For an unsplit row this is a view into the stored text, which stops being valid once the row
    // is split.
    if (r.unsplit)
        return QStringView(r.stored.source).mid(r.stored.nameFrom, r.stored.nameLength);
    return r.fields.isEmpty() ? QStringView() : QStringView(r.fields.at(nameField()));
}

void JobTable::moveTo(int row) {
    // Clamped into range: with 5 rows, row 9 gives 4 and row -3 gives 0. An empty table has no
    // current row (-1).
    const int target = m_rows.isEmpty() ? -1 : qBound(0, row, int(m_rows.size()) - 1);
    const bool changed = target != m_current;
    m_current = target;
    if (changed && !m_bulk) {
        emit currentRowChanged(m_current);
        emit currentValuesChanged();
    }
}

bool JobTable::CheckBrowseMode() {
    if (m_state == State::Browse)
        return true;
    return Post();
}

bool JobTable::setCurrentRow(int row) {
    // Staying on the current row succeeds without posting.
    if (row == m_current)
        return true;
    // Views move their own current row while rows go; the table sets its own afterwards.
    if (m_changingRows || !CheckBrowseMode())
        return false;
    moveTo(row);
    // Eof and Bof are both set only when the table is empty.
    m_eof = m_bof = m_rows.isEmpty();
    return true;
}

bool JobTable::First() {
    if (!CheckBrowseMode())
        return false;
    moveTo(0);
    m_eof = m_rows.isEmpty();
    m_bof = true;
    return true;
}

bool JobTable::Last() {
    if (!CheckBrowseMode())
        return false;
    moveTo(int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.isEmpty();
    return true;
}

bool JobTable::Next() {
    if (!CheckBrowseMode())
        return false;
    m_bof = false;
    // At the last row the current row stays where it is and only Eof is set.
    if (m_current + 1 < m_rows.size()) {
        moveTo(m_current + 1);
        m_eof = false;
    } else {
        m_eof = true;
    }
    return true;
}

bool JobTable::Prior() {
    if (!CheckBrowseMode())
        return false;
    m_eof = false;
    if (m_current > 0) {
        moveTo(m_current - 1);
        m_bof = false;
    } else {
        m_bof = true;
    }
    return true;
}

void JobTable::insertRowAt(int row) {
    // Restored to its former value when the function returns.
    const QScopedValueRollback guard(m_changingRows, true);
    if (!m_bulk)
        beginInsertRows({}, row, row);
    m_rows.insert(row, Row{});
    if (!m_bulk)
        endInsertRows();
}

// Takes the row out of the list. The table is consistent before views hear of it (no current
// row, browse state): they answer by moving their own selection and may call back.
void JobTable::removeRowAt(int row) {
    // Cleared before views are told, so a view that calls back during the removal finds no current
    // row.
    m_current = -1;
    const QScopedValueRollback guard(m_changingRows, true);
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void JobTable::startNewRow(int row) {
    // No new row is started while rows are changing, or when the pending post failed.
    if (m_changingRows || !CheckBrowseMode())
        return;
    insertRowAt(row);
    m_backup.clear();
    m_modified = false;
    // Without this, moveTo would see no change when the new row takes the old current index, as
    // Insert does.
    m_current = -1; // force the change signal
    moveTo(row);
    m_eof = m_bof = false;
    setState(State::Insert);
}

void JobTable::Append() {
    startNewRow(int(m_rows.size()));
}

void JobTable::Insert() {
    // The new row goes in at the current index: with current row 2, the new row becomes row 2 and
    // the old row 2 becomes row 3.
    startNewRow(m_current < 0 ? 0 : m_current);
}

void JobTable::Edit() {
    if (m_state != State::Browse || m_changingRows)
        return;
    // Editing an empty table starts an insert instead.
    if (m_rows.isEmpty()) {
        Append();
        return;
    }
    // The snapshot splits the row, so OriginalValue has every field to compare against.
    m_backup = fieldsOf(m_current);
    m_modified = false;
    setState(State::Edit);
}

bool JobTable::Post() {
    if (m_state == State::Browse)
        return true;
    // The name check runs before the callback, so the callback never sees a row whose name another
    // job already has. If either refuses, the state stays as it was; an exception from the
    // callback reaches the caller.
    if (nameTakenByAnotherJob())
        return false;
    if (m_beforePost && !m_beforePost(*this))
        return false;
    m_backup.clear();
    m_modified = false;
    setState(State::Browse);
    return true;
}

void JobTable::Cancel() {
    if (m_changingRows)
        return;
    if (m_state == State::Insert) {
        const int row = m_current;
        m_backup.clear();
        m_modified = false;
        // Browse is set before the row goes, so views that call back during the removal find the
        // table in browse state; the signal follows the removal.
        m_state = State::Browse;
        removeRowAt(row);
        m_eof = m_bof = m_rows.isEmpty();
        if (!m_bulk)
            emit stateChanged(m_state);
        // m_current is -1 after removeRowAt, so this always signals. With 5 rows and the inserted
        // row at 4, the cancel leaves 4 rows and moves to row 3.
        moveTo(qMin(row, int(m_rows.size()) - 1));
        return;
    }
    if (m_state == State::Edit) {
        // The row is rebuilt from the snapshot as split fields, so any stored text is dropped.
        m_rows[m_current] = Row{m_backup, {}, nullptr, false};
        m_backup.clear();
        m_modified = false;
        setState(State::Browse);
        emit dataChanged(index(m_current, 0), index(m_current, columnCount() - 1));
        emit currentValuesChanged();
    }
}

void JobTable::Delete() {
    if (m_changingRows)
        return;
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    if (m_rows.isEmpty())
        return;
    // A pending edit is discarded first, so the callback sees the stored values. If the callback
    // throws, the row stays.
    if (m_state == State::Edit)
        Cancel();
    if (m_beforeDelete)
        m_beforeDelete(*this);
    const int row = m_current;
    removeRowAt(row);
    m_eof = m_bof = m_rows.isEmpty();
    moveTo(qMin(row, int(m_rows.size()) - 1));
}

QString JobTable::OriginalValue(const QString& field) const {
    const int f = JobFieldIndex(field);
    // Empty in Insert and Browse states, for an unknown field, and while no snapshot exists.
    if (m_state != State::Edit || f < 0 || f >= m_backup.size())
        return {};
    return m_backup.at(f);
}

bool JobTable::Locate(const QString& field, const QString& value) {
    const int f = JobFieldIndex(field);
    if (f < 0 || !CheckBrowseMode())
        return false;
    for (int r = 0; r < m_rows.size(); ++r) {
        // The name is compared through nameOf, so searching by name does not split unsplit rows;
        // other fields are read through value(), which does split.
        if (f == nameField() ? nameOf(r) == value : this->value(r, f) == value) {
            moveTo(r);
            m_eof = m_bof = false;
            return true;
        }
    }
    return false;
}

int JobTable::FindJob(const QString& name, int exceptRow) const {
    for (int row = 0; row < m_rows.size(); ++row)
        if (row != exceptRow && SameJobName(nameOf(row), name))
            return row;
    return -1;
}

// Jobs loaded together may already differ only in case (each keeps its own line); a name
// typed now must not.
bool JobTable::nameTakenByAnotherJob() const {
    // Rows loaded together are not checked against each other.
    if (m_bulk)
        return false;
    const QString name = FieldValue(QStringLiteral("Name"));
    // Only a name that is new or changed is checked. Renaming "Nacht" to "nacht" passes, since the
    // current row is excluded, but it fails when another row is named "NACHT".
    const bool nameIsNew =
        m_state == State::Insert || OriginalValue(QStringLiteral("Name")) != name;
    if (name.isEmpty() || !nameIsNew)
        return false;
    const int other = FindJob(name, m_current);
    if (other < 0)
        return false;
    MessageDialog(QStringLiteral("!"), QStringLiteral("Datensicherung"),
                  QStringLiteral("Der Name \"%s\" ist schon vergeben: der Job \"%s\" heißt bis "
                                 "auf Groß- und Kleinschreibung gleich."),
                  {name, value(other, nameField())});
    return true;
}

QString JobTable::value(int row, int field) const {
    // Out-of-range rows or fields give an empty string, as does a row that has not been written
    // yet.
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= JobFields().size())
        return {};
    const Row& r = m_rows.at(row);
    if (!r.unsplit)
        return r.fields.isEmpty() ? QString() : r.fields.at(field);
    // The grid asks every visible row for its name: that alone does not split a row.
    if (field == nameField())
        return nameOf(row).toString();
    return fieldsOf(row).at(field);
}

QString JobTable::FieldValue(int field) const {
    return value(m_current, field);
}

QString JobTable::FieldValue(const QString& field) const {
    return FieldValue(JobFieldIndex(field));
}

void JobTable::SetFieldValue(int field, const QString& value) {
    if (field < 0 || field >= JobFields().size())
        return;
    // Edit on an empty table appends a row, and the check below still finds no current row if that
    // fails.
    if (m_state == State::Browse)
        Edit();
    if (m_current < 0)
        return;
    // Cut to the field width before comparing, so an over-long value equal in its first width
    // characters counts as unchanged and sets no modified flag.
    const QString cut = value.left(JobFields().at(field).width);
    QString& slot = fieldsOf(m_current)[field];
    if (slot == cut)
        return;
    slot = cut;
    m_modified = true;
    if (m_bulk)
        return;
    emit dataChanged(index(m_current, field), index(m_current, field));
    emit currentValuesChanged();
}

void JobTable::SetFieldValue(const QString& field, const QString& value) {
    SetFieldValue(JobFieldIndex(field), value);
}

int JobTable::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int JobTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(JobFields().size());
}

QVariant JobTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

bool JobTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // Moving to another row first posts its pending change, and a refused post refuses the edit.
    if (index.row() != m_current && !setCurrentRow(index.row()))
        return false;
    SetFieldValue(index.column(), value.toString());
    return true;
}

Qt::ItemFlags JobTable::flags(const QModelIndex& index) const {
    // Every cell is editable; SetFieldValue puts the row into the Edit state.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant JobTable::headerData(int section, Qt::Orientation orientation, int role) const {
    // Column titles come from the field names; any other request goes to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < JobFields().size())
        return QString::fromLatin1(JobFields().at(section).name);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace ds
