#pragma once
// Writes a report template in the program's own format (".frf", see docs/report-templates.md),
// so that reading the written file gives the same template again.

#include "platform/reportengine/reporttemplate.h"

namespace ds::designer {

// The template as XML (UTF-8). Attributes that hold their default value are left out.
QByteArray templateXml(const report::ReportTemplate& templ);

// Writes the template into path; pictures whose file is not beside it yet are written there
// under their file names. Throws report::TemplateError with a German message when a file
// cannot be written.
void writeTemplateFile(const report::ReportTemplate& templ, const QString& path);

// Whether two templates describe the same report (file name aside).
bool sameTemplate(const report::ReportTemplate& a, const report::ReportTemplate& b);

} // namespace ds::designer
