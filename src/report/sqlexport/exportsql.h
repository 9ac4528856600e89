#pragma once
// Step 9, the SQL export: runs the select statements of an SQL export file and writes the
// result set of each into the dBase IV table its section names.

#include "base/logevent.h"
#include "report/sqlexport/exportquery.h"

#include <QString>

namespace ds::report {

// Runs every section of the file fileName (looked up from the current directory) through
// query and logs through onLog. True when the last section that was executed succeeded; false
// when the connection fails, the file does not exist or has no executable section. An error
// while reading the file is thrown on (ds::text::FileError) after the connection is closed.
// Relative targets lie in the program's home (HomePath).
bool ExportSql(const QString& fileName, ExportQuery& query, const TLogEvent& onLog);

// The file a section's target names: a target beginning with a drive letter and ":", with
// "\\" or (outside Windows) with "/" is taken as it is, any other lies under homePath.
// Outside Windows "\" in the target separates folders as "/" does.
QString targetPath(const QString& target, const QString& homePath);

// Writes the open result set of query into the table file path, row by row; the table
// replaces an existing one only when every row is written. Throws ds::dbf::DbfError for a
// column that cannot be stored or a failed write, and whatever fetch() throws.
void copyToTable(ExportQuery& query, const QString& path);

} // namespace ds::report
