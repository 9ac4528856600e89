#pragma once
// The job table: one row per job, text fields of fixed width (JobFields()), rows in the order they
// were added. Besides being a Qt model for the grid it behaves like a dataset: a current row,
// browse/edit/insert states, post and cancel, and the rules that run before a post or delete.

#include "jobs/jobfields.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QStringView>
#include <functional>

namespace ds {

class JobTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class State { Browse, Edit, Insert };
    Q_ENUM(State)

    // Returns false to cancel the post silently (the row stays in its edit or insert state);
    // may throw to cancel it with an error. Before it, the table itself refuses (with a message)
    // a new or changed job name that another job has in any letter case: the job file tells
    // jobs apart without regard to case, so the post would replace the other job's line.
    using BeforePost = std::function<bool(JobTable&)>;
    // May throw to refuse the delete.
    using BeforeDelete = std::function<void(JobTable&)>;

    explicit JobTable(QObject* parent = nullptr);

    void setBeforePost(BeforePost rule) { m_beforePost = std::move(rule); }
    void setBeforeDelete(BeforeDelete rule) { m_beforeDelete = std::move(rule); }

    // Dataset side.
    int RecordCount() const { return int(m_rows.size()); }
    int currentRow() const { return m_current; }
    bool setCurrentRow(int row); // posts a pending edit first; false when that failed
    State state() const { return m_state; }
    bool Modified() const { return m_modified; }
    bool First();
    bool Next();
    bool Prior();
    bool Last();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    void Append();
    void Insert();
    void Edit();
    bool Post();
    void Cancel();
    void Delete();
    // Posts a pending edit or insert; true when the table is in browse state afterwards.
    bool CheckBrowseMode();
    // While many rows are added at once (loading), views are told once at the end instead of
    // at every field.
    void beginBulkLoad();
    void endBulkLoad();
    // Splits a row's stored values (a job line's text after "=") into its fields, each cut to
    // its width; see setStoredRow.
    using RowExpander = void (*)(QStringView stored, QStringList& row);
    // Where a loaded row's name and values lie in a text that many rows share (the job file's
    // whole text, or one line); no values when valuesLength is negative.
    struct StoredRow {
        QString source;
        qsizetype nameFrom = 0;
        qsizetype nameLength = 0;
        qsizetype valuesFrom = 0;
        qsizetype valuesLength = -1;
    };
    // Loading: the current row takes its name from the stored text and keeps its other values
    // there, split only when one of its fields other than "Name" is first asked for. Start-up
    // then costs little per job: the grid shows the names, the page the current job's fields.
    // Fields written before keep their values unless the stored values hold them.
    void setStoredRow(StoredRow stored, RowExpander expand);

    // Moves to the first row whose field equals value exactly; false when there is none.
    bool Locate(const QString& field, const QString& value);
    // The first row, in table order, whose job name is the same as name by the rule of
    // base/jobname.h (the way the job file and the command line match names); -1 when there is
    // none.
    int FindJob(const QString& name, int exceptRow = -1) const;

    QString FieldValue(const QString& field) const;
    QString FieldValue(int field) const;
    // Writes into the current row (entering the edit state); the value is cut to the field width.
    void SetFieldValue(const QString& field, const QString& value);
    void SetFieldValue(int field, const QString& value);
    QString value(int row, int field) const;
    // The row's job name without a copy (empty for no row); valid until the row changes.
    QStringView nameOf(int row) const;
    // While a row is edited: the field's value when editing began; else empty.
    QString OriginalValue(const QString& field) const;

    // Model side (the grid edits "Name" in place).
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void currentRowChanged(int row);
    void stateChanged(ds::JobTable::State state);
    void currentValuesChanged();

private:
    void setState(State state);
    void moveTo(int row);
    void startNewRow(int row);
    void insertRowAt(int row);
    void removeRowAt(int row);
    bool nameTakenByAnotherJob() const;

    // A row's fields. A loaded row keeps its name and values in its stored text until it is
    // split; a new row gets its fields when one is first written.
    struct Row {
        QStringList fields; // empty until written or split
        StoredRow stored;
        RowExpander expand = nullptr;
        bool unsplit = false; // name and values still in stored
    };
    // The row's fields, split from its stored text first when need be.
    QStringList& fieldsOf(int row) const;

    mutable QList<Row> m_rows;
    QStringList m_backup; // the row as it was when editing began
    int m_current = -1;
    State m_state = State::Browse;
    bool m_modified = false;
    bool m_eof = true;
    bool m_bof = true;
    bool m_bulk = false;
    bool m_changingRows = false; // views are being told of a row that comes or goes
    BeforePost m_beforePost;
    BeforeDelete m_beforeDelete;
};

} // namespace ds
