#pragma once
// Reads a report template file (".frf", XML; see docs/report-templates.md).

#include "reporttemplate.h"

namespace ds::report {

// Throws TemplateError with a German message when the file is missing, is not a template of
// this format, or holds an invalid element, attribute or value.
ReportTemplate readTemplateFile(const QString& path);
// Reads template XML; baseDir resolves relative picture file names.
ReportTemplate readTemplate(const QByteArray& xml, const QString& displayName,
                            const QString& baseDir);

} // namespace ds::report
