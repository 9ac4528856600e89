#include "run/jobfieldmap.h"

#include "report/tpprint.h"

namespace ds {
namespace {

QString field(const JobFieldReader& job, const char* name) {
    return job(QLatin1String(name));
}

} // namespace

MailJob MailJobOf(const JobFieldReader& job) {
    return {field(job, "Name"),      field(job, "Kommentar"),     field(job, "Servername"),
            field(job, "Datenpfad"), field(job, "UNCPfad"),       field(job, "Host"),
            field(job, "Username"),  field(job, "EMailAbsender"), field(job, "AuthUser"),
            field(job, "AuthPass"),  field(job, "Anhang")};
}

ArchiveJob ArchiveJobOf(const JobFieldReader& job) {
    return {field(job, "Zielpfad"), field(job, "Mandant"), field(job, "Include"),
            field(job, "Kommentar"), field(job, "Password")};
}

RetentionJob RetentionJobOf(const JobFieldReader& job) {
    return {field(job, "Name"), field(job, "Zielpfad"), field(job, "Mandant"),
            field(job, "Aufbewahren")};
}

void HandJobToPrint(TpPrint& print, const JobFieldReader& job) {
    print.databasePath = field(job, "Datenpfad");
    print.serverName = field(job, "Servername");
    print.reportFile = field(job, "FRFPfad");
    print.sqlExport = field(job, "SQLExport");
    print.reportOut = field(job, "Reportout");
}

} // namespace ds
