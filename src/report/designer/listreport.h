#pragma once
// The new-report wizard's list report: a title, column headings sized by the columns' types,
// one data row per row of a table or query, totals of the numeric columns and the page
// number in the page footer.

#include "platform/reportengine/dataset.h"
#include "platform/reportengine/reporttemplate.h"

namespace ds::designer {

enum class ColumnType { Text, Integer, Number, Date, DateTime, Boolean, Picture };

struct ColumnInfo {
    QString name;
    ColumnType type = ColumnType::Text;
    int length = 0;     // Text: the longest value seen
    int decimals = 2;   // Number: digits after the point
    bool total = false; // the summary adds it up
};

// The type a value shows; its German name ("Text", "Ganzzahl", "Zahl", "Datum", ...).
ColumnType columnTypeOf(const QVariant& value);
QString columnTypeText(ColumnType type);

// Whether a numeric column is one a user adds up: not a key, number or id by its name.
bool totalByDefault(const ColumnInfo& column);

// The columns of an open dataset, their types taken from the values of its first rows
// (a column that is NULL in all of them counts as text; binary data is a picture). Numeric
// columns are totalled as totalByDefault says.
std::vector<ColumnInfo> probeColumns(report::Dataset& dataset, int rows = 100);

// The list report over dataset (its Name, kind, TableName or SQL as given) on an A4 page.
report::ReportTemplate makeListReport(const QString& title, const report::DatasetObject& dataset,
                                      const std::vector<ColumnInfo>& columns);

} // namespace ds::designer
