/*
 * TDataSet gives record-at-a-time access to a QAbstractItemModel. It keeps a current row, TField
 * objects built from the model's columns, and the states Inactive, Browse, Edit and Insert. Field
 * edits go into m_buffer, keyed by column, and reach the model only in Post; while editing,
 * fieldValue reads the buffer first. Navigation and Locate call CheckBrowseMode, which posts a
 * modified buffer or cancels an unmodified one. stateChanged and recordChanged announce changes;
 * DisableControls defers them until the matching EnableControls. m_writing keeps the data set from
 * reacting to model signals that its own writes cause.
 */
#include "platform/widgets/dataset.h"

namespace ds::widgets {

DataSetError::DataSetError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

// ---- TField ----

TField::TField(TDataSet* dataSet, const QString& fieldName, int column)
    : QObject(dataSet), m_fieldName(fieldName), m_column(column) {}

TDataSet* TField::DataSet() const {
    // Fields are always created with their data set as parent, which this cast relies on.
    return static_cast<TDataSet*>(parent());
}

QVariant TField::Value() const {
    return DataSet()->fieldValue(m_column);
}

QString TField::AsString() const {
    return Value().toString();
}

void TField::setValue(const QVariant& value) {
    DataSet()->setFieldValue(this, value);
}

// ---- TDataSet ----

TDataSet::TDataSet(QObject* parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

// Closing first drops the fields and buffer that belong to the old model. The old connections are
// cut so that model no longer calls onModelChanged.
void TDataSet::setModel(QAbstractItemModel* model) {
    if (Active())
        Close();
    for (const auto& c : m_modelConnections)
        disconnect(c);
    m_modelConnections.clear();
    m_model = model;
    if (!model)
        return;
    auto changed = [this] { onModelChanged(); };
    m_modelConnections << connect(model, &QAbstractItemModel::dataChanged, this, changed)
                       << connect(model, &QAbstractItemModel::rowsInserted, this, changed)
                       << connect(model, &QAbstractItemModel::rowsRemoved, this, changed)
                       << connect(model, &QAbstractItemModel::modelReset, this, changed);
}

void TDataSet::Open() {
    if (Active())
        return;
    if (!m_model)
        throw DataSetError(QStringLiteral("Keine Tabelle zugeordnet"));
    buildFields();
    // -1 stands for no current record.
    m_row = RecordCount() > 0 ? 0 : -1;
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

void TDataSet::Close() {
    if (!Active())
        return;
    m_buffer.clear();
    m_modified = false;
    m_row = -1;
    setState(DataSetState::Inactive);
    // Receivers hear of the close while the fields still exist; the fields are deleted afterwards.
    notifyRecord(nullptr);
    qDeleteAll(m_fields);
    m_fields.clear();
}

int TDataSet::RecordCount() const {
    return m_model ? m_model->rowCount() : 0;
}

void TDataSet::buildFields() {
    qDeleteAll(m_fields);
    m_fields.clear();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // Field names come from the horizontal header text, and FindField matches them without
        // regard to case.
        const QString name = m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        m_fields.append(new TField(this, name, c));
    }
}

TField* TDataSet::FindField(const QString& fieldName) const {
    for (TField* f : m_fields)
        if (f->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& fieldName) const {
    TField* f = FindField(fieldName);
    if (!f)
        throw DataSetError(QStringLiteral("Feld '%1' nicht gefunden").arg(fieldName));
    return f;
}

void TDataSet::checkActive() const {
    if (!Active())
        throw DataSetError(QStringLiteral("Die Tabelle ist nicht geöffnet"));
}

QVariant TDataSet::fieldValue(int column) const {
    if (!Active())
        return {};
    // While editing, a buffered value wins. In Insert, an unbuffered column reads as null rather
    // than falling through to m_row, which still holds an existing record.
    if (Editing()) {
        const auto it = m_buffer.constFind(column);
        if (it != m_buffer.constEnd())
            return *it;
        if (m_state == DataSetState::Insert)
            return {};
    }
    if (m_row < 0 || !m_model)
        return {};
    return m_model->data(m_model->index(m_row, column), Qt::EditRole);
}

void TDataSet::setFieldValue(TField* field, const QVariant& value) {
    checkActive();
    if (!Editing())
        throw DataSetError(QStringLiteral("Die Tabelle ist nicht im Bearbeitungsmodus (Feld '%1')")
                               .arg(field->FieldName()));
    QVariant v = value;
    // A string is cut to the field's size; with size 3, "Hallo" is stored as "Hal".
    if (field->Size() > 0 && v.typeId() == QMetaType::QString)
        v = v.toString().left(field->Size());
    // The comparison is by text against the current value. Setting the same text does not mark the
    // record, and once marked it stays marked until post or cancel.
    if (fieldValue(field->Column()).toString() != v.toString())
        m_modified = true;
    m_buffer.insert(field->Column(), v);
    notifyRecord(field);
}

void TDataSet::setState(DataSetState state) {
    if (m_state == state)
        return;
    m_state = state;
    notifyState();
}

void TDataSet::notifyState() {
    // While controls are disabled, only a flag is kept, so many changes collapse into one signal.
    if (m_disableCount > 0) {
        m_pendingState = true;
        return;
    }
    emit stateChanged();
}

void TDataSet::notifyRecord(TField* field) {
    if (m_disableCount > 0) {
        m_pendingRecord = true;
        return;
    }
    emit recordChanged(field);
}

void TDataSet::DisableControls() {
    ++m_disableCount;
}

void TDataSet::EnableControls() {
    // A call at count zero is ignored, and only the outermost call emits. recordChanged carries
    // nullptr because the deferred field is not remembered.
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    if (std::exchange(m_pendingState, false))
        emit stateChanged();
    if (std::exchange(m_pendingRecord, false))
        emit recordChanged(nullptr);
}

void TDataSet::clampRow() {
    const int n = RecordCount();
    if (n == 0)
        m_row = -1;
    else if (m_row < 0)
        m_row = 0;
    else if (m_row >= n)
        m_row = n - 1;
}

void TDataSet::onModelChanged() {
    if (!Active() || m_writing)
        return;
    // In Insert, m_row is where the new record will go and may equal RecordCount, so it is left
    // unclamped.
    if (m_state != DataSetState::Insert)
        clampRow();
    notifyRecord(nullptr);
}

void TDataSet::UpdateRecord() {
    if (Editing())
        emit updateRecord();
}

void TDataSet::CheckBrowseMode() {
    checkActive();
    if (!Editing())
        return;
    UpdateRecord();
    // An unmodified edit is cancelled, so nothing is written to the model.
    if (m_modified)
        Post();
    else
        Cancel();
}

void TDataSet::MoveTo(int row) {
    CheckBrowseMode();
    const int n = RecordCount();
    if (n == 0)
        return;
    // With 5 records, row 7 becomes 4 and row -1 becomes 0.
    const int target = std::clamp(row, 0, n - 1);
    if (target == m_row)
        return;
    m_row = target;
    notifyRecord(nullptr);
}

void TDataSet::First() {
    MoveTo(0);
}

void TDataSet::Prior() {
    // Ending an insert first can restore m_row, so the step is taken from the row that is current
    // afterwards.
    CheckBrowseMode();
    MoveTo(m_row - 1);
}

void TDataSet::Next() {
    CheckBrowseMode();
    MoveTo(m_row + 1);
}

void TDataSet::Last() {
    // On an empty table this asks for -1, which MoveTo ignores because n is 0.
    MoveTo(RecordCount() - 1);
}

void TDataSet::Edit() {
    checkActive();
    if (Editing())
        return;
    // Editing an empty table becomes an insert.
    if (IsEmpty()) {
        Insert();
        return;
    }
    m_buffer.clear();
    m_modified = false;
    setState(DataSetState::Edit);
}

void TDataSet::startInsert(int row) {
    CheckBrowseMode();
    // Cancel returns to this row.
    m_rowBeforeInsert = m_row;
    m_buffer.clear();
    m_modified = false;
    m_row = row;
    setState(DataSetState::Insert);
    notifyRecord(nullptr);
}

void TDataSet::Insert() {
    checkActive();
    // The new record goes before the current one, or at 0 when there is no current row.
    startInsert(std::max(m_row, 0));
}

void TDataSet::Append() {
    checkActive();
    // The new record goes past the last row.
    startInsert(RecordCount());
}

void TDataSet::Post() {
    checkActive();
    if (!Editing())
        return;
    UpdateRecord();
    // The hook runs before any write, so a throw from it leaves the state and buffer as they were.
    if (m_beforePost)
        m_beforePost(*this);
    m_writing = true;
    // The guard clears m_writing on every exit, including the throws below.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_writing};
    if (m_state == DataSetState::Insert) {
        if (!m_model->insertRows(m_row, 1))
            throw DataSetError(QStringLiteral("Der Datensatz kann nicht eingefügt werden"));
    }
    for (auto it = m_buffer.constBegin(); it != m_buffer.constEnd(); ++it) {
        if (!m_model->setData(m_model->index(m_row, it.key()), it.value(), Qt::EditRole)) {
            // Only the row this post added is removed; the throw comes before the buffer is
            // cleared, so the data set stays in its editing state with its values.
            if (m_state == DataSetState::Insert)
                m_model->removeRows(m_row, 1);
            throw DataSetError(QStringLiteral("Feld '%1' kann nicht geschrieben werden")
                                   .arg(m_fields.value(it.key())->FieldName()));
        }
    }
    m_buffer.clear();
    m_modified = false;
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

void TDataSet::Cancel() {
    checkActive();
    if (!Editing())
        return;
    if (m_state == DataSetState::Insert) {
        // The insert never reached the model, so the row from before it is restored and clamped.
        m_row = m_rowBeforeInsert;
        clampRow();
    }
    m_buffer.clear();
    m_modified = false;
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

void TDataSet::Delete() {
    checkActive();
    // During an insert, delete only drops the unposted record.
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw DataSetError(QStringLiteral("Die Tabelle ist leer"));
    if (m_beforeDelete)
        m_beforeDelete(*this);
    {
        m_writing = true;
        const bool removed = m_model->removeRows(m_row, 1);
        m_writing = false;
        if (!removed)
            throw DataSetError(QStringLiteral("Der Datensatz kann nicht gelöscht werden"));
    }
    m_buffer.clear();
    m_modified = false;
    // After removal the same index names the following record. Deleting the last of 3 rows (row 2)
    // leaves 2 rows, so the row becomes 1.
    clampRow();
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

bool TDataSet::Locate(const QString& fieldName, const QVariant& value) {
    CheckBrowseMode();
    const TField* field = FieldByName(fieldName);
    const QString wanted = value.toString();
    for (int r = 0; r < RecordCount(); ++r) {
        // Values are compared as text and the first match from the top wins; without a match the
        // current row stays as it was.
        if (m_model->data(m_model->index(r, field->Column()), Qt::EditRole).toString() == wanted) {
            if (r != m_row) {
                m_row = r;
                notifyRecord(nullptr);
            }
            return true;
        }
    }
    return false;
}

// ---- TDataSource ----

void TDataSource::setDataSet(TDataSet* dataSet) {
    // Setting the same data set again emits nothing.
    if (m_dataSet == dataSet)
        return;
    m_dataSet = dataSet;
    emit dataSetChanged();
}

} // namespace ds::widgets
