#pragma once
// Runs a path picker: preselects the filter entry of its shared dialog, shows the dialog and
// returns the job fields to write, or nothing when the user cancels.

#include "jobs/pickers/pathpickers.h"

#include <optional>

class QWidget;

namespace ds {
namespace widgets {
class TDataSet;
class TDBEditEh;
} // namespace widgets

// The computer's name is BasisDef's "RechnerName".
std::optional<FieldWrites> RunPathPicker(PathPicker picker, QWidget* parent,
                                         const FieldLookup& currentValue);

// Writes the fields into the current record, putting it into edit state first when it is
// neither being edited nor inserted. Nothing is posted.
void ApplyFieldWrites(widgets::TDataSet& dataSet, const FieldWrites& writes);

// Gives the edit an ellipsis button; a click on it (or Alt+Down in the edit) runs the picker
// for the current record of dataSet and writes the fields into it. Errors are shown by the
// edit.
void AttachPathPicker(widgets::TDBEditEh& edit, PathPicker picker, widgets::TDataSet& dataSet);

} // namespace ds
