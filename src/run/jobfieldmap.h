#pragma once
// Which job fields the mail, archive and print steps get. Each function reads the job when it
// is called, so a step always works with the current row as it is at that moment.

#include "report/reportrun.h"
#include "run/mail/resultmail.h"
#include "run/runner.h"
#include "steps/archive/archivesteps.h"
#include "steps/archive/retention.h"

namespace ds {

MailJob MailJobOf(const JobFieldReader& job);
ArchiveJob ArchiveJobOf(const JobFieldReader& job);
RetentionJob RetentionJobOf(const JobFieldReader& job);
// What the print and SQL export steps work on: the job's database, server, report template and
// output, SQL export; protocol as the run (or the caller) took it from the job.
ReportRun ReportRunOf(const JobFieldReader& job, int protocol);

} // namespace ds
