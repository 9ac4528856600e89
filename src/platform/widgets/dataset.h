#pragma once
// A small record-at-a-time view over one table model: a current row, the states browse, edit
// and insert with a record buffer, post and cancel, navigation, insert and delete, lookup by
// field value. Data-aware edits bind to a field of it through a TDataSource. A table that keeps
// its own current row and record states overrides the record operations and forwards them.

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace ds::widgets {

// Raised by the dataset operations (a refused post or delete, an operation in the wrong state).
class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

class TDataSet;

// One column of the dataset, addressed by its header text.
class TField : public QObject {
    Q_OBJECT
public:
    TField(TDataSet* dataSet, const QString& fieldName, int column);

    QString FieldName() const { return m_fieldName; }
    int Column() const { return m_column; }
    TDataSet* DataSet() const;
    // Maximum number of characters; 0 for no limit. Longer values are cut when written.
    int Size() const { return m_size; }
    void setSize(int size) { m_size = size; }

    QVariant Value() const;
    QString AsString() const;
    // Writes into the record buffer; the dataset must be editing or inserting.
    void setValue(const QVariant& value);
    void setAsString(const QString& value) { setValue(value); }

private:
    QString m_fieldName;
    int m_column;
    int m_size = 0;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QObject* parent = nullptr);
    ~TDataSet() override;

    // The model whose rows are the records and whose horizontal header texts name the fields.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* Model() const { return m_model; }

    void Open();
    void Close();
    bool Active() const { return State() != DataSetState::Inactive; }
    virtual DataSetState State() const { return m_state; }
    bool Editing() const {
        const DataSetState state = State();
        return state == DataSetState::Edit || state == DataSetState::Insert;
    }
    // True once a field of the record being edited or inserted got a different value.
    virtual bool Modified() const { return m_modified; }

    // Model row of the current record; -1 when there is none. While inserting, the row the new
    // record will take.
    virtual int RecNo() const { return m_row; }
    virtual int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }

    // Fields, found by name without regard to letter case (the dataset must be open).
    QList<TField*> Fields() const { return m_fields; }
    TField* FindField(const QString& fieldName) const;
    TField* FieldByName(const QString& fieldName) const; // throws DataSetError when unknown

    // Navigation posts a modified record first and cancels an unmodified one.
    virtual void First();
    virtual void Prior();
    virtual void Next();
    virtual void Last();
    virtual void MoveTo(int row);

    virtual void Edit();   // on an empty dataset: Insert
    virtual void Insert(); // a new empty record before the current one
    virtual void Append(); // a new empty record after the last one
    virtual void Post();
    virtual void Cancel();
    virtual void Delete(); // while inserting: Cancel
    // Posts a modified record, cancels an unmodified one.
    virtual void CheckBrowseMode();
    // Asks the bound controls to write pending input into the record (before post and
    // before leaving the record).
    void UpdateRecord();

    // Moves to the first record whose field value equals value exactly (as text, case and all).
    virtual bool Locate(const QString& fieldName, const QVariant& value);

    // While disabled (counted), no change is reported to the bound controls; enabling the last
    // level reports one change of the whole record when anything happened meanwhile.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Rules run before a post or delete; they refuse by throwing (DataSetError or any
    // std::exception), which leaves the dataset as it was.
    void setBeforePost(std::function<void(TDataSet&)> rule) { m_beforePost = std::move(rule); }
    void setBeforeDelete(std::function<void(TDataSet&)> rule) { m_beforeDelete = std::move(rule); }

    // Field access for TField.
    virtual QVariant fieldValue(int column) const;
    virtual void setFieldValue(TField* field, const QVariant& value);

signals:
    void stateChanged();
    // Bound controls write their pending input now.
    void updateRecord();
    // field is nullptr when the whole record changed (move, post, cancel, model change).
    void recordChanged(ds::widgets::TField* field);

protected:
    // Tell the bound controls (held back while the controls are disabled).
    void notifyRecord(TField* field);
    void notifyState();

private:
    void checkActive() const;
    void setState(DataSetState state);
    void buildFields();
    void clampRow();
    void onModelChanged();
    void startInsert(int row);

    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_modelConnections;
    QList<TField*> m_fields;
    DataSetState m_state = DataSetState::Inactive;
    int m_row = -1;
    int m_rowBeforeInsert = -1;
    QHash<int, QVariant> m_buffer;
    bool m_modified = false;
    bool m_writing = false;
    int m_disableCount = 0;
    bool m_pendingRecord = false;
    bool m_pendingState = false;
    std::function<void(TDataSet&)> m_beforePost;
    std::function<void(TDataSet&)> m_beforeDelete;
};

// Connects data-aware controls with a dataset; a control may have a source without a dataset.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr) : QObject(parent) {}
    TDataSet* DataSet() const { return m_dataSet; }
    void setDataSet(TDataSet* dataSet);

signals:
    void dataSetChanged();

private:
    QPointer<TDataSet> m_dataSet;
};

} // namespace ds::widgets
