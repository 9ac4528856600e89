#pragma once
// The job table seen as a dataset of the data-aware edits: the table keeps the current row
// and the record states, this forwards the edits' record operations to it. A post or a move
// that the table's rules refuse (they have said why) is a silent refusal to the edits.

#include "platform/widgets/dataset.h"

namespace ds {

class JobTable;

class JobDataSet : public widgets::TDataSet {
    Q_OBJECT
public:
    explicit JobDataSet(JobTable& table, QObject* parent = nullptr);

    JobTable& table() const { return m_table; }

    widgets::DataSetState State() const override;
    bool Modified() const override;
    int RecNo() const override;
    int RecordCount() const override;

    void First() override;
    void Prior() override;
    void Next() override;
    void Last() override;
    void MoveTo(int row) override;
    void Edit() override;
    void Insert() override;
    void Append() override;
    void Post() override;
    void Cancel() override;
    void Delete() override; // asks "Datensatz löschen ?" before a stored job goes
    void CheckBrowseMode() override;
    bool Locate(const QString& fieldName, const QVariant& value) override;

    QVariant fieldValue(int column) const override;
    void setFieldValue(widgets::TField* field, const QVariant& value) override;

private:
    // Edits write their pending typing first; a refused operation ends silently.
    void guarded(bool done);

    JobTable& m_table;
};

} // namespace ds
