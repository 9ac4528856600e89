#pragma once
// Runs a path picker: preselects the filter entry of its shared dialog, shows the dialog and
// returns the job fields to write, or nothing when the user cancels.

#include "jobs/pickers/pathpickers.h"

#include <optional>

class QWidget;

namespace ds {
namespace widgets {
class TDataSet;
}

// The computer's name is BasisDef's "RechnerName".
std::optional<FieldWrites> RunPathPicker(PathPicker picker, QWidget* parent,
                                         const FieldLookup& currentValue);

// Writes the fields into the current record, putting it into edit state first when it is
// neither being edited nor inserted. Nothing is posted.
void ApplyFieldWrites(widgets::TDataSet& dataSet, const FieldWrites& writes);

} // namespace ds
