#pragma once
// Which job fields the mail, archive and print steps get. Each function reads the job when it
// is called, so a step always works with the current row as it is at that moment.

#include "run/mail/resultmail.h"
#include "run/runner.h"
#include "steps/archive/archivesteps.h"
#include "steps/archive/retention.h"

namespace ds {

class TpPrint;

MailJob MailJobOf(const JobFieldReader& job);
ArchiveJob ArchiveJobOf(const JobFieldReader& job);
RetentionJob RetentionJobOf(const JobFieldReader& job);
// The report module's job fields: database, server, report template and output, SQL export.
void HandJobToPrint(TpPrint& print, const JobFieldReader& job);

} // namespace ds
