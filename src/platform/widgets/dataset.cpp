#include "widgets/dataset.h"

namespace ds::widgets {

DataSetError::DataSetError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

// ---- TField ----

TField::TField(TDataSet* dataSet, const QString& fieldName, int column)
    : QObject(dataSet), FFieldName(fieldName), FColumn(column) {}

TDataSet* TField::DataSet() const {
    return static_cast<TDataSet*>(parent());
}

QVariant TField::Value() const {
    return DataSet()->fieldValue(FColumn);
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

void TDataSet::setModel(QAbstractItemModel* model) {
    if (Active())
        Close();
    for (const auto& c : FModelConnections)
        disconnect(c);
    FModelConnections.clear();
    FModel = model;
    if (!model)
        return;
    auto changed = [this] { onModelChanged(); };
    FModelConnections << connect(model, &QAbstractItemModel::dataChanged, this, changed)
                      << connect(model, &QAbstractItemModel::rowsInserted, this, changed)
                      << connect(model, &QAbstractItemModel::rowsRemoved, this, changed)
                      << connect(model, &QAbstractItemModel::modelReset, this, changed);
}

void TDataSet::Open() {
    if (Active())
        return;
    if (!FModel)
        throw DataSetError(QStringLiteral("Keine Tabelle zugeordnet"));
    buildFields();
    FRow = RecordCount() > 0 ? 0 : -1;
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

void TDataSet::Close() {
    if (!Active())
        return;
    FBuffer.clear();
    FModified = false;
    FRow = -1;
    setState(DataSetState::Inactive);
    notifyRecord(nullptr);
    qDeleteAll(FFields);
    FFields.clear();
}

int TDataSet::RecordCount() const {
    return FModel ? FModel->rowCount() : 0;
}

void TDataSet::buildFields() {
    qDeleteAll(FFields);
    FFields.clear();
    for (int c = 0; c < FModel->columnCount(); ++c) {
        const QString name = FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        FFields.append(new TField(this, name, c));
    }
}

TField* TDataSet::FindField(const QString& fieldName) const {
    for (TField* f : FFields)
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
    if (Editing()) {
        const auto it = FBuffer.constFind(column);
        if (it != FBuffer.constEnd())
            return *it;
        if (FState == DataSetState::Insert)
            return {};
    }
    if (FRow < 0 || !FModel)
        return {};
    return FModel->data(FModel->index(FRow, column), Qt::EditRole);
}

void TDataSet::setFieldValue(TField* field, const QVariant& value) {
    checkActive();
    if (!Editing())
        throw DataSetError(QStringLiteral("Die Tabelle ist nicht im Bearbeitungsmodus (Feld '%1')")
                               .arg(field->FieldName()));
    QVariant v = value;
    if (field->Size() > 0 && v.typeId() == QMetaType::QString)
        v = v.toString().left(field->Size());
    if (fieldValue(field->Column()).toString() != v.toString())
        FModified = true;
    FBuffer.insert(field->Column(), v);
    notifyRecord(field);
}

void TDataSet::setState(DataSetState state) {
    if (FState == state)
        return;
    FState = state;
    notifyState();
}

void TDataSet::notifyState() {
    if (FDisableCount > 0) {
        FPendingState = true;
        return;
    }
    emit stateChanged();
}

void TDataSet::notifyRecord(TField* field) {
    if (FDisableCount > 0) {
        FPendingRecord = true;
        return;
    }
    emit recordChanged(field);
}

void TDataSet::DisableControls() {
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    if (FDisableCount == 0 || --FDisableCount > 0)
        return;
    if (std::exchange(FPendingState, false))
        emit stateChanged();
    if (std::exchange(FPendingRecord, false))
        emit recordChanged(nullptr);
}

void TDataSet::clampRow() {
    const int n = RecordCount();
    if (n == 0)
        FRow = -1;
    else if (FRow < 0)
        FRow = 0;
    else if (FRow >= n)
        FRow = n - 1;
}

void TDataSet::onModelChanged() {
    if (!Active() || FWriting)
        return;
    if (FState != DataSetState::Insert)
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
    if (FModified)
        Post();
    else
        Cancel();
}

void TDataSet::MoveTo(int row) {
    CheckBrowseMode();
    const int n = RecordCount();
    if (n == 0)
        return;
    const int target = std::clamp(row, 0, n - 1);
    if (target == FRow)
        return;
    FRow = target;
    notifyRecord(nullptr);
}

void TDataSet::First() {
    MoveTo(0);
}

void TDataSet::Prior() {
    CheckBrowseMode();
    MoveTo(FRow - 1);
}

void TDataSet::Next() {
    CheckBrowseMode();
    MoveTo(FRow + 1);
}

void TDataSet::Last() {
    MoveTo(RecordCount() - 1);
}

void TDataSet::Edit() {
    checkActive();
    if (Editing())
        return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    FBuffer.clear();
    FModified = false;
    setState(DataSetState::Edit);
}

void TDataSet::startInsert(int row) {
    CheckBrowseMode();
    FRowBeforeInsert = FRow;
    FBuffer.clear();
    FModified = false;
    FRow = row;
    setState(DataSetState::Insert);
    notifyRecord(nullptr);
}

void TDataSet::Insert() {
    checkActive();
    startInsert(std::max(FRow, 0));
}

void TDataSet::Append() {
    checkActive();
    startInsert(RecordCount());
}

void TDataSet::Post() {
    checkActive();
    if (!Editing())
        return;
    UpdateRecord();
    if (FBeforePost)
        FBeforePost(*this);
    FWriting = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FWriting};
    if (FState == DataSetState::Insert) {
        if (!FModel->insertRows(FRow, 1))
            throw DataSetError(QStringLiteral("Der Datensatz kann nicht eingefügt werden"));
    }
    for (auto it = FBuffer.constBegin(); it != FBuffer.constEnd(); ++it) {
        if (!FModel->setData(FModel->index(FRow, it.key()), it.value(), Qt::EditRole)) {
            if (FState == DataSetState::Insert)
                FModel->removeRows(FRow, 1);
            throw DataSetError(QStringLiteral("Feld '%1' kann nicht geschrieben werden")
                                   .arg(FFields.value(it.key())->FieldName()));
        }
    }
    FBuffer.clear();
    FModified = false;
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

void TDataSet::Cancel() {
    checkActive();
    if (!Editing())
        return;
    if (FState == DataSetState::Insert) {
        FRow = FRowBeforeInsert;
        clampRow();
    }
    FBuffer.clear();
    FModified = false;
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

void TDataSet::Delete() {
    checkActive();
    if (FState == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw DataSetError(QStringLiteral("Die Tabelle ist leer"));
    if (FBeforeDelete)
        FBeforeDelete(*this);
    {
        FWriting = true;
        const bool removed = FModel->removeRows(FRow, 1);
        FWriting = false;
        if (!removed)
            throw DataSetError(QStringLiteral("Der Datensatz kann nicht gelöscht werden"));
    }
    FBuffer.clear();
    FModified = false;
    clampRow();
    setState(DataSetState::Browse);
    notifyRecord(nullptr);
}

bool TDataSet::Locate(const QString& fieldName, const QVariant& value) {
    CheckBrowseMode();
    const TField* field = FieldByName(fieldName);
    const QString wanted = value.toString();
    for (int r = 0; r < RecordCount(); ++r) {
        if (FModel->data(FModel->index(r, field->Column()), Qt::EditRole).toString() == wanted) {
            if (r != FRow) {
                FRow = r;
                notifyRecord(nullptr);
            }
            return true;
        }
    }
    return false;
}

// ---- TDataSource ----

void TDataSource::setDataSet(TDataSet* dataSet) {
    if (FDataSet == dataSet)
        return;
    FDataSet = dataSet;
    emit dataSetChanged();
}

} // namespace ds::widgets
