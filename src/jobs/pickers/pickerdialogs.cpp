#include "jobs/pickers/pickerdialogs.h"

#include "base/basisdef.h"
#include "widgets/dataset.h"
#include "widgets/filedialogs.h"

namespace ds {

std::optional<FieldWrites> RunPathPicker(PathPicker picker, QWidget* parent,
                                         const FieldLookup& currentValue) {
    widgets::TFileDialog& dialog =
        PickerUsesSaveDialog(picker) ? widgets::SaveDialog() : widgets::OpenDialog();
    if (const int entry = PickerFilterEntry(picker); entry > 0)
        dialog.setFilterIndex(entry);
    if (!dialog.Execute(parent))
        return std::nullopt;
    return PickedFields(picker, dialog.FileName(), currentValue,
                        BasisDef().GetValue(QStringLiteral("Rechnername")));
}

void ApplyFieldWrites(widgets::TDataSet& dataSet, const FieldWrites& writes) {
    if (!dataSet.Editing())
        dataSet.Edit();
    for (const FieldWrite& w : writes)
        dataSet.FieldByName(w.field)->setAsString(w.value);
}

} // namespace ds
