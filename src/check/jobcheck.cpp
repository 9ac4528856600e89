/*
 * Checks a job step by step and returns the first failure as a step with its message. CheckJob
 * takes the protocol into the run context and attaches to the service manager through checkServer.
 * It then opens the database through the report module and asks the database whether the login may
 * maintain it. After that it checks the folders and the mail server. A guard detaches the service
 * component on every path out of the server check. RunJobCheck shows the shared-files warnings
 * first and then the check's message, each in its own dialog.
 */
#include "check/jobcheck.h"

#include "base/helpers.h"
#include "base/messagedialog.h"
#include "platform/firebird/dsql.h"
#include "platform/firebird/errortexts.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/servername.h"
#include "report/tpprint.h"
#include "run/jobfieldmap.h"
#include "run/mail/resultmail.h"

#include <QFileInfo>

#include <ibase.h>

namespace ds {
namespace {

// Detaches the service component however the server check ends.
class DetachGuard {
public:
    explicit DetachGuard(fb::ServerProp& service) : m_service(service) {}
    // Holds a reference, so the ServerProp must outlive the guard; the destructor deactivates even
    // when setActive(true) threw or fetching the configuration failed.
    ~DetachGuard() { m_service.setActive(false); }
    DetachGuard(const DetachGuard&) = delete;
    DetachGuard& operator=(const DetachGuard&) = delete;

private:
    fb::ServerProp& m_service;
};

JobCheckResult outcome(JobCheckStep step, const char* message) {
    return {step, QString::fromUtf8(message)};
}

// The configuration counts as fetched when the server answered every item it was asked for.
// A server refuses them all to a user without SYSDBA rights; that user may still own the
// database or hold RDB$ADMIN in it and run every step, so that refusal is no failure here.
bool configFetched(fb::ServerProp& serverProp) {
    try {
        serverProp.fetchConfigParams();
    } catch (const fb::Error& e) {
        // A thrown error passes only when the service refused for want of privileges; any other
        // error counts as not fetched.
        return e.gdsCode() == isc_insufficient_svc_privileges;
    }
    const fb::ServerConfig& config = serverProp.configParams();
    // Passes when every refused item was refused for want of SYSDBA, e.g. 3 refused and 3 of them
    // for want of SYSDBA; it also passes when nothing was refused (0 == 0).
    return config.refusedItems.size() == config.refusedForWantOfSysdba;
}

// What a refused attachment to the service manager means for the user.
QString attachFailure(const fb::Error& error, const QString& user) {
    // Login and network errors get messages of their own; any other code shows the library's text
    // through UserErrorText.
    switch (error.gdsCode()) {
    case isc_login:
        return QString::fromUtf8(jobcheck::kLoginRefused).arg(user);
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
        return QString::fromUtf8(jobcheck::kServerNotActive);
    default:
        return QString::fromUtf8(jobcheck::kServerRefused).arg(fb::UserErrorText(error));
    }
}

JobCheckResult checkServer(fb::ServerProp& serverProp, int protocol, const QString& serverName) {
    // A local connection takes no server name, so the name check applies only to other protocols;
    // a bad name ends the check before any attachment.
    if (protocol != fb::Local) {
        if (const QString problem = fb::serverNameProblem(serverName); !problem.isEmpty())
            return {JobCheckStep::Server, problem};
    }
    serverProp.setProtocol(protocol);
    serverProp.setServerName(serverName);
    // The guard is made before activation, so a throwing setActive(true) still leads to
    // setActive(false) on return.
    DetachGuard guard(serverProp);
    try {
        serverProp.setActive(true);
    } catch (const fb::Error& e) {
        return {JobCheckStep::Server, attachFailure(e, serverProp.credentials().user)};
    }
    if (!configFetched(serverProp))
        return outcome(JobCheckStep::ServerConfig, jobcheck::kConfigNotFetched);
    // A default result has the step Passed and no message.
    return {};
}

// Whether the login may shut the database down, back it up and restore it: SYSDBA, the
// database's owner, or attached with the role RDB$ADMIN. Empty when it may; else the message.
// A database that does not answer these questions leaves the verdict to the steps.
QString maintenanceRefusal(int protocol, const QString& serverName, const QString& path,
                           const fb::Credentials& login) {
    try {
        fb::AttachOptions options;
        options.config = fb::providerConfig(protocol);
        fb::Attachment db;
        db.attach(fb::databaseConnectionName(protocol, serverName, path), login, options);
        fb::Transaction tr;
        tr.start(db, fb::Transaction::Access::ReadOnly);
        fb::Statement st;
        // One row gives the login's user and role, the database owner from mon$database, and how
        // many RDB$ADMIN memberships the user holds.
        st.prepare(tr,
                   QStringLiteral("select current_user, current_role, d.mon$owner, "
                                  "(select count(*) from rdb$user_privileges p where p.rdb$user = "
                                  "current_user and p.rdb$relation_name = 'RDB$ADMIN' and "
                                  "p.rdb$privilege = 'M') from mon$database d"));
        st.execute();
        // No row leaves the verdict open, in the same way as a Firebird error below.
        if (!st.fetch())
            return {};
        const QString user = st.value(0).toString().trimmed();
        const QString role = st.value(1).toString().trimmed();
        const QString owner = st.value(2).toString().trimmed();
        // The login passes if it meets any one of three tests: its user is SYSDBA, its user owns
        // the database, or its role is RDB$ADMIN.
        if (user == QLatin1String("SYSDBA") || user == owner || role == QLatin1String("RDB$ADMIN"))
            return {};
        QString message = QString::fromUtf8(jobcheck::kNoMaintenanceRights).arg(user);
        // A count above zero means the role is granted but the login did not name it, so the hint
        // to fill in the role is added.
        if (st.value(3).toInt() > 0)
            message += QLatin1Char('\n') + QString::fromUtf8(jobcheck::kRoleNotNamed);
        return message;
    } catch (const fb::Error&) {
        return {};
    }
}

// An empty path counts as no folder.
bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

JobCheckResult CheckJob(RunContext& ctx, const JobFieldReader& job,
                        const JobCheckComponents& components) {
    // The protocol goes into ctx first, because the server check, the database open and the rights
    // query all read ctx.protocol.
    TakeProtocol(ctx.protocol, job(QStringLiteral("Protocol")));
    const QString serverName = job(QStringLiteral("Servername"));

    if (JobCheckResult server = checkServer(components.serverProp, ctx.protocol, serverName);
        !server.passed())
        return server;

    ReportRun database;
    database.protocol = ctx.protocol;
    database.serverName = serverName;
    database.databasePath = job(QStringLiteral("Datenpfad"));
    // TestDatabase reports its own error, so the message stays empty and RunJobCheck shows no
    // dialog for it.
    if (!components.print.TestDatabase(database))
        return {JobCheckStep::Database, QString()};
    if (const QString problem =
            FolderlessDatabaseProblem(database.databasePath, job(QStringLiteral("Art")));
        !problem.isEmpty())
        return {JobCheckStep::DatabasePath, problem};
    // The rights query logs in with the service component's credentials, the same login the server
    // check used.
    if (const QString refusal = maintenanceRefusal(ctx.protocol, serverName, database.databasePath,
                                                   components.serverProp.credentials());
        !refusal.isEmpty())
        return {JobCheckStep::DatabaseRights, refusal};

    if (!isFolder(job(QStringLiteral("UNCPfad"))))
        return outcome(JobCheckStep::UncFolder, jobcheck::kUncMissing);

    const QString target = job(QStringLiteral("Zielpfad"));
    // Zielpfad holds the folder and the file name together: its folder part must exist, and its
    // file name part must not be empty.
    if (!isFolder(DirectoryPart(target)))
        return outcome(JobCheckStep::TargetFolder, jobcheck::kTargetFolderMissing);
    if (FileNamePart(target).isEmpty())
        return outcome(JobCheckStep::TargetFile, jobcheck::kTargetFileMissing);

    // What the mail server offers and whether its certificate holds, under the verdict.
    const MailServerTest mail = CheckMailServer(components.smtp, MailJobOf(job));
    // details begins with a line break. On success a second break is added, so a blank line
    // separates the verdict from the mail report; on failure the report follows the message
    // directly.
    const QString details = mail.report.isEmpty() ? QString() : u'\n' + mail.report;
    if (!mail.ok)
        return {JobCheckStep::MailServer, QString::fromUtf8(jobcheck::kMailServerFailed) + details};
    return {JobCheckStep::Passed, QString::fromUtf8(jobcheck::kAllPassed) +
                                      (details.isEmpty() ? details : u'\n' + details)};
}

QStringList SharedFilesWarnings(const JobFieldReader& job, const QList<JobDatabase>& otherJobs) {
    const JobDatabase mine{job(QStringLiteral("Name")),
                           LocationOf(job(QStringLiteral("Protocol")),
                                      job(QStringLiteral("Servername")),
                                      job(QStringLiteral("Datenpfad")))};
    QStringList warnings;
    // One warning for each other job that derives the same files; when the list is empty, no
    // dialog is shown.
    for (const JobDatabase& other : JobsSharingDerivedFiles(mine, otherJobs))
        warnings << SharedFilesWarning(mine, other);
    return warnings;
}

JobCheckResult RunJobCheck(RunContext& ctx, const JobFieldReader& job,
                           const JobCheckComponents& components,
                           const QList<JobDatabase>& otherJobs) {
    for (const QString& warning : SharedFilesWarnings(job, otherJobs))
        MessageDialog(QStringLiteral("!"), QString::fromUtf8(kJobCheckCaption),
                      QStringLiteral("%s"), {warning});
    const JobCheckResult result = CheckJob(ctx, job, components);
    // An empty message shows no dialog; this happens when the database did not open. The result is
    // returned either way.
    if (!result.message.isEmpty())
        MessageDialog(QStringLiteral("!"), QString::fromUtf8(kJobCheckCaption), result.message);
    return result;
}

} // namespace ds
