#include "check/jobcheck.h"

#include "base/helpers.h"
#include "base/messagedialog.h"
#include "platform/firebird/fberror.h"
#include "report/tpprint.h"
#include "run/mail/resultmail.h"

#include <QFileInfo>

namespace ds {
namespace {

// Detaches the service component however the server check ends.
class DetachGuard {
public:
    explicit DetachGuard(fb::ServerProp& service) : m_service(service) {}
    ~DetachGuard() { m_service.setActive(false); }
    DetachGuard(const DetachGuard&) = delete;
    DetachGuard& operator=(const DetachGuard&) = delete;

private:
    fb::ServerProp& m_service;
};

JobCheckResult outcome(JobCheckStep step, const char* message) {
    return {step, QString::fromUtf8(message)};
}

// The configuration counts as fetched when the server answered every item it was asked for
// (a server refuses them all to a user without administrator rights).
bool configFetched(fb::ServerProp& serverProp) {
    try {
        serverProp.fetchConfigParams();
    } catch (const fb::Error&) {
        return false;
    }
    return serverProp.configParams().refusedItems.isEmpty();
}

JobCheckResult checkServer(fb::ServerProp& serverProp, int protocol, const QString& serverName) {
    serverProp.setProtocol(protocol);
    serverProp.setServerName(serverName);
    DetachGuard guard(serverProp);
    try {
        serverProp.setActive(true);
    } catch (const fb::Error&) {
        return outcome(JobCheckStep::Server, jobcheck::kServerNotActive);
    }
    if (!configFetched(serverProp))
        return outcome(JobCheckStep::ServerConfig, jobcheck::kConfigNotFetched);
    return {};
}

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

JobCheckResult CheckJob(RunContext& ctx, const JobFieldReader& job,
                        const JobCheckComponents& components) {
    TakeProtocol(ctx.protocol, job(QStringLiteral("Protocol")));
    const QString serverName = job(QStringLiteral("Servername"));

    if (JobCheckResult server = checkServer(components.serverProp, ctx.protocol, serverName);
        !server.passed())
        return server;

    ReportRun database;
    database.protocol = ctx.protocol;
    database.serverName = serverName;
    database.databasePath = job(QStringLiteral("Datenpfad"));
    if (!components.print.TestDatabase(database))
        return {JobCheckStep::Database, QString()};
    if (const QString problem =
            FolderlessDatabaseProblem(database.databasePath, job(QStringLiteral("Art")));
        !problem.isEmpty())
        return {JobCheckStep::DatabasePath, problem};

    if (!isFolder(job(QStringLiteral("UNCPfad"))))
        return outcome(JobCheckStep::UncFolder, jobcheck::kUncMissing);

    const QString target = job(QStringLiteral("Zielpfad"));
    if (!isFolder(DirectoryPart(target)))
        return outcome(JobCheckStep::TargetFolder, jobcheck::kTargetFolderMissing);
    if (FileNamePart(target).isEmpty())
        return outcome(JobCheckStep::TargetFile, jobcheck::kTargetFileMissing);

    if (!TestMailServer(components.smtp, job(QStringLiteral("Host"))))
        return outcome(JobCheckStep::MailServer, jobcheck::kMailServerFailed);

    return outcome(JobCheckStep::Passed, jobcheck::kAllPassed);
}

JobCheckResult RunJobCheck(RunContext& ctx, const JobFieldReader& job,
                           const JobCheckComponents& components) {
    const JobCheckResult result = CheckJob(ctx, job, components);
    if (!result.message.isEmpty())
        MessageDialog(QStringLiteral("!"), QString::fromUtf8(kJobCheckCaption), result.message);
    return result;
}

} // namespace ds
