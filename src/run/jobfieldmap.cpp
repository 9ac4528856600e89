/*
 * Builds the mail, archive, retention and print-step records from a job by reading named fields
 * through the reader. Each field is read with one call, at the moment the function runs.
 */
#include "run/jobfieldmap.h"

namespace ds {
namespace {

QString field(const JobFieldReader& job, const char* name) {
    return job(QLatin1String(name));
}

} // namespace

MailJob MailJobOf(const JobFieldReader& job) {
    // Brace initialization fills MailJob's members in their declared order, so the order of these
    // names must follow that of the struct.
    return {field(job, "Name"),      field(job, "Kommentar"),     field(job, "Servername"),
            field(job, "Datenpfad"), field(job, "UNCPfad"),       field(job, "Host"),
            field(job, "Username"),  field(job, "EMailAbsender"), field(job, "AuthUser"),
            field(job, "AuthPass"),  field(job, "Anhang"),        field(job, "Verschluesselung"),
            field(job, "CADatei"),   field(job, "TokenBefehl"),   field(job, "KlartextErlaubt")};
}

ArchiveJob ArchiveJobOf(const JobFieldReader& job) {
    return {field(job, "Zielpfad"), field(job, "Mandant"), field(job, "Include"),
            field(job, "Kommentar"), field(job, "Password")};
}

RetentionJob RetentionJobOf(const JobFieldReader& job) {
    return {field(job, "Name"),
            field(job, "Zielpfad"),
            field(job, "Mandant"),
            field(job, "Aufbewahren"),
            {}};
}

ReportRun ReportRunOf(const JobFieldReader& job, int protocol) {
    ReportRun run;
    // The protocol comes from the caller; it is not read from the job here.
    run.protocol = protocol;
    run.serverName = field(job, "Servername");
    run.databasePath = field(job, "Datenpfad");
    run.reportFile = field(job, "FRFPfad");
    run.reportOut = field(job, "Reportout");
    run.sqlExport = field(job, "SQLExport");
    return run;
}

} // namespace ds
