#pragma once
// The job check behind the button "Testen": before a job runs, it checks in a fixed order that
// the database server answers, that the job's database opens, that the UNC folder and the
// target folder exist, that the target names a file and that the mail server answers. The
// first check that fails ends the check with its message.

#include "platform/firebird/ibservices.h"
#include "platform/mail/smtp.h"
#include "run/runcontext.h"
#include "run/runner.h"

#include <QString>

namespace ds {

class TpPrint;

// Caption of the check's dialogs.
inline constexpr const char* kJobCheckCaption = "BACKUP-TEST";

// Messages of the check.
namespace jobcheck {
inline constexpr const char* kServerNotActive = "Keine Server aktiv";
inline constexpr const char* kConfigNotFetched = "Databaselocation nicht gefunden";
inline constexpr const char* kUncMissing = "UNC-Pfad nicht vorhanden";
inline constexpr const char* kTargetFolderMissing = "Ziel-Pfad nicht vorhanden";
inline constexpr const char* kTargetFileMissing = "Ziel-Datei fehlt";
inline constexpr const char* kMailServerFailed = "smtp-Server fehlerhaft";
inline constexpr const char* kAllPassed = "Eingegebene Daten sind ok !!";
} // namespace jobcheck

// The check that ended a job check, in the order they run.
enum class JobCheckStep {
    Server,       // attach to the server's service manager
    ServerConfig, // fetch its configuration parameters
    Database,     // open the job's database (TpPrint::TestDatabase)
    DatabasePath, // a Datenpfad without folder for a job that backs up, restores or replaces
    UncFolder,
    TargetFolder,
    TargetFile,
    MailServer,
    Passed // every check passed
};

struct JobCheckResult {
    JobCheckStep step = JobCheckStep::Passed;
    // The message to show; empty for a database that did not open (TestDatabase has sent the
    // library's text to the report module's log callback).
    QString message;
    bool passed() const { return step == JobCheckStep::Passed; }
};

// The components the check works with: those of the main window and the report module.
struct JobCheckComponents {
    fb::ServerProp& serverProp;
    TpPrint& print;
    mail::SMTP& smtp;
};

// Runs the checks for the job whose fields job reads (Protocol, Servername, Datenpfad,
// UNCPfad, Zielpfad, Host). Sets ctx.protocol from Protocol as a run does and opens the job's
// database through the report module's connection; leaves ServerProp inactive, the database
// and the mail connection closed. Writes no log line of its own. An error that the mail
// component raises instead of reporting it passes on to the caller.
JobCheckResult CheckJob(RunContext& ctx, const JobFieldReader& job,
                        const JobCheckComponents& components);

// CheckJob, then its message in a warning dialog with the caption "BACKUP-TEST" (nothing for
// a database that did not open).
JobCheckResult RunJobCheck(RunContext& ctx, const JobFieldReader& job,
                           const JobCheckComponents& components);

} // namespace ds
