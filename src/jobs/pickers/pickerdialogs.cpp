/*
 * Connects the path-picker rules to the widgets. AttachPathPicker gives an edit a button, and a
 * click on it runs RunPathPicker with field values read from the dataset. RunPathPicker sets up
 * one of the shared dialogs, runs it and asks PickedFields what to write. ApplyFieldWrites then
 * stores that result in the current record.
 */
#include "jobs/pickers/pickerdialogs.h"

#include "base/basisdef.h"
#include "base/programhome.h"
#include "platform/widgets/dataset.h"
#include "platform/widgets/filedialogs.h"
#include "platform/widgets/tdbediteh.h"

#include <QDir>
#include <QPointer>

namespace ds {

std::optional<FieldWrites> RunPathPicker(PathPicker picker, QWidget* parent,
                                         const FieldLookup& currentValue) {
    // A reference to a shared instance: with entry 0 it keeps whatever filter it last had.
    widgets::TFileDialog& dialog =
        PickerUsesSaveDialog(picker) ? widgets::SaveDialog() : widgets::OpenDialog();
    if (const int entry = PickerFilterEntry(picker); entry > 0)
        dialog.setFilterIndex(entry);
    // The dialog starts where the field points: relative names count from the program's home.
    QString current = currentValue(PickerField(picker)).trimmed();
    if (!current.isEmpty())
        current = QDir(HomePath()).absoluteFilePath(QDir::fromNativeSeparators(current));
    if (!dialog.Execute(parent, current))
        return std::nullopt;
    return PickedFields(picker, dialog.FileName(), currentValue,
                        BasisDef().GetValue(QStringLiteral("Rechnername")));
}

void ApplyFieldWrites(widgets::TDataSet& dataSet, const FieldWrites& writes) {
    // Edit() is skipped while already editing, so changes pending in the record are kept.
    if (!dataSet.Editing())
        dataSet.Edit();
    for (const FieldWrite& w : writes)
        dataSet.FieldByName(w.field)->setAsString(w.value);
}

void AttachPathPicker(widgets::TDBEditEh& edit, PathPicker picker, widgets::TDataSet& dataSet) {
    const int button = edit.addEditButton();
    // The connection lives as long as dataSet, its context object. The edit may be destroyed
    // first, so it is held through a QPointer and checked. The lambda ignores every button index
    // but its own.
    QObject::connect(
        &edit, &widgets::TDBEditEh::editButtonClicked, &dataSet,
        [edit = QPointer<widgets::TDBEditEh>(&edit), button, picker, data = &dataSet](int index) {
            if (index != button || !edit)
                return;
            try {
                const auto writes = RunPathPicker(picker, edit->window(), [data](const QString& f) {
                    return data->FieldByName(f)->AsString();
                });
                if (writes)
                    ApplyFieldWrites(*data, *writes);
            } catch (const std::exception& e) {
                // Errors from the dialog or the field lookups are caught here rather than left to
                // escape the Qt slot.
                edit->ShowDataError(QString::fromStdString(e.what()));
            }
        });
}

} // namespace ds
