#pragma once
// The job check behind the button "Testen": before a job runs, it checks in a fixed order that
// the database server answers, that the job's database opens, that the UNC folder and the
// target folder exist, that the target names a file and that the mail server answers. The
// first check that fails ends the check with its message.

#include "base/derivednames.h"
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
// The server refused the login (format: the user name).
inline constexpr const char* kLoginRefused =
    "Anmeldung am Server abgelehnt: Benutzer \"%1\" unbekannt oder Passwort falsch";
// The service manager refused the attachment for another reason (format: the library's text).
inline constexpr const char* kServerRefused = "Anmeldung am Server fehlgeschlagen: %1";
// The database opens, but the login may not shut it down, back it up or restore it (format:
// the user name).
inline constexpr const char* kNoMaintenanceRights =
    "Der Benutzer \"%1\" darf die Datenbank nicht herunterfahren, sichern oder zurücksichern: "
    "er ist weder SYSDBA noch ihr Eigentümer noch mit der Rolle RDB$ADMIN angemeldet.";
// Added when the role RDB$ADMIN is granted to the user but the login did not name it.
inline constexpr const char* kRoleNotNamed =
    "Die Rolle RDB$ADMIN ist ihm gewährt: im Job unter \"Rolle\" eintragen (oder ISC_ROLE "
    "setzen).";
} // namespace jobcheck

// The check that ended a job check, in the order they run.
enum class JobCheckStep {
    Server,         // attach to the server's service manager
    ServerConfig,   // fetch its configuration parameters
    Database,       // open the job's database (TpPrint::TestDatabase)
    DatabasePath,   // a Datenpfad without folder for a job that backs up, restores or replaces
    DatabaseRights, // the login may maintain that database (SYSDBA, owner or RDB$ADMIN)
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
// UNCPfad, Zielpfad, Host). The server check says what failed: a server name the program
// does not read, no server ("Keine Server aktiv"), a refused login; a configuration query the
// server refuses for want of SYSDBA rights is no failure (no step needs it): whether the login
// may maintain the database is checked at the database itself. Sets ctx.protocol from Protocol as a
// run does and opens the job's database through the report module's connection; leaves ServerProp
// inactive, the database and the mail connection closed. Writes no log line of its own. The
// mail server is reached as the job's mail would reach it (encryption, CA file); what it offers
// and whether its certificate holds follow the final message, or the reason of its failure
// follows "smtp-Server fehlerhaft". An error that the mail component raises instead of reporting
// it passes on to the caller.
JobCheckResult CheckJob(RunContext& ctx, const JobFieldReader& job,
                        const JobCheckComponents& components);

// The jobs among otherJobs whose database derives the same backup, new and old files as this
// job's (base/derivednames.h), each with its warning. They do not end the check: a run of
// either refuses a backup of the other's database and never runs beside it.
QStringList SharedFilesWarnings(const JobFieldReader& job, const QList<JobDatabase>& otherJobs);

// The warnings of SharedFilesWarnings, then CheckJob and its message, each in a warning dialog
// with the caption "BACKUP-TEST" (no message for a database that did not open).
JobCheckResult RunJobCheck(RunContext& ctx, const JobFieldReader& job,
                           const JobCheckComponents& components,
                           const QList<JobDatabase>& otherJobs = {});

} // namespace ds
