/*
 * Turns a job into one run of numbered steps taken from its "Art" text. Each code goes through
 * runStep to a StepHandlers entry, and the walk stops at the first failed step, an abort, or an
 * item that reads as 0. FillRunContext must fill the context before RunJob runs. Every path of
 * RunJob that returns or rethrows passes through closeRun, which sends the result mails and writes
 * the final log line. StepCodeList, StepCodesOf and usesDerivedNames read a code list the same way
 * the runner walks it.
 */
#include "run/runner.h"

#include "base/clock.h"
#include "base/datetimetext.h"
#include "base/derivednames.h"
#include "base/helpers.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace ds {
namespace {

// Caps how many items of a code list are read; later items are ignored.
constexpr int kMaxSteps = 21;

void log(const RunContext& ctx, const QString& text) {
    logText(ctx.onLog, text);
}

// Returns false, so a step with no handler fails the run instead of being skipped.
bool notAvailable(const RunContext& ctx, int code) {
    log(ctx, QStringLiteral("Schritt %1 ist in dieser Programmversion nicht verfügbar").arg(code));
    return false;
}

// One entry of the dispatch table; codes outside 1..9 leave the result as it is.
bool runStep(int code, bool result, RunContext& ctx, const StepHandlers& s,
             const JobFieldReader& job) {
    switch (code) {
    case 1:
    case 2:
        // Codes 1 and 2 share one handler: code 2 passes start=true, code 1 start=false.
        return s.serverStopStart ? s.serverStopStart(code == 2) : notAvailable(ctx, code);
    case 3:
        return s.backupDatabase ? s.backupDatabase() : notAvailable(ctx, code);
    case 4:
        return s.restoreDatabase ? s.restoreDatabase() : notAvailable(ctx, code);
    case 5:
        return s.zipFiles ? s.zipFiles(ctx.uncPath, ctx.lastFileName) : notAvailable(ctx, code);
    case 6:
        return s.unzipFiles ? s.unzipFiles(ctx.targetPath, ctx.uncPath) : notAvailable(ctx, code);
    case 7:
        return s.replaceDatabaseFile ? s.replaceDatabaseFile() : notAvailable(ctx, code);
    case 8: {
        if (!s.printReport)
            return notAvailable(ctx, code);
        log(ctx,
            QStringLiteral("Druckausgabe <%1>").arg(s.reportFile ? s.reportFile() : QString()));
        const bool printed = s.printReport();
        if (printed)
            log(ctx, QStringLiteral("Drucken beendet"));
        return printed;
    }
    case 9:
        return s.exportSql ? s.exportSql(job(QStringLiteral("SQLExport")))
                           : notAvailable(ctx, code);
    default:
        // A code outside 1..9, such as 12, runs nothing and hands back the previous result, so the
        // walk goes on.
        return result;
    }
}

void closeRun(RunContext& ctx, bool result, const StepHandlers& s, const JobFieldReader& job) {
    const QString subject = QStringLiteral("QOR-Datensicherung vom ") + DateTimeText(Clock::now()) +
                            QStringLiteral(" Job: ") + job(QStringLiteral("Name"));
    // An abort sends no mail. A failure mails the ErrorAn and then the EMailAn recipients, while a
    // success mails only EMailAn.
    if (ctx.abort) {
        log(ctx, QStringLiteral("manueller Abbruch"));
    } else if (result) {
        const QString always = job(QStringLiteral("EMailAn"));
        if (!always.isEmpty() && s.sendResultMail)
            s.sendResultMail(always, subject + QStringLiteral("  OK !"));
        log(ctx, QStringLiteral("Erfolgreich beendet"));
    } else {
        const QString failureSubject = subject + QStringLiteral("  F E H L E R !");
        const QString onError = job(QStringLiteral("ErrorAn"));
        if (!onError.isEmpty() && s.sendResultMail)
            s.sendResultMail(onError, failureSubject);
        const QString always = job(QStringLiteral("EMailAn"));
        if (!always.isEmpty() && s.sendResultMail)
            s.sendResultMail(always, failureSubject);
        log(ctx, QStringLiteral("Programm Abbruch"));
    }
    // Ends the animation that RunJob started, whatever the outcome.
    if (s.showActivity)
        s.showActivity(false);
}

// A path the server can only read one way: "/srv/db/firma.fdb", "E:\DB\Firma.gdb",
// "E:/DB/Firma.gdb", "\\host\share\Firma.gdb".
bool isFullPath(const QString& path) {
    // A Unix root path or a UNC path starting with two backslashes.
    if (path.startsWith(u'/') || path.startsWith(QStringLiteral("\\\\")))
        return true;
    // Only an ASCII letter counts as a drive, so "Ä:\x" is no full path; "C:" alone is too short.
    return path.size() >= 3 && path.at(0).unicode() < 128 && path.at(0).isLetter() &&
           path.at(1) == u':' && (path.at(2) == u'\\' || path.at(2) == u'/');
}

bool usesDerivedNames(const QString& steps) {
    const QString codes = StepCodeList(steps);
    for (int i = 0; i < kMaxSteps; ++i) {
        const int code = LeadingInt(ListItem(codes, i, u',', true));
        if (code == 0)
            break;
        if (code == 3 || code == 4 || code == 7)
            return true;
    }
    return false;
}

} // namespace

QString FolderlessDatabaseProblem(const QString& databasePath, const QString& steps) {
    // An empty Datenpfad is left to the steps, which name what is missing.
    if (databasePath.isEmpty() || isFullPath(databasePath) || !usesDerivedNames(steps))
        return {};
    return QStringLiteral("Datenpfad <%1> ist kein vollständiger Dateipfad (Alias?)")
        .arg(databasePath);
}

void FillRunContext(RunContext& ctx, const JobFieldReader& job) {
    ctx.jobName = job(QStringLiteral("Name"));
    TakeProtocol(ctx.protocol, job(QStringLiteral("Protocol")));
    ctx.serverName = job(QStringLiteral("Servername"));
    ctx.databasePath = job(QStringLiteral("Datenpfad"));
    ctx.databaseFileName = FileNamePart(ctx.databasePath);
    // The derived names come from Datenpfad as it stands, so a folderless Datenpfad gives
    // folderless names.
    const DerivedFiles derived = DeriveFiles(ctx.databasePath);
    ctx.backupFile = derived.backupFile;
    ctx.newDbFile = derived.newDbFile;
    ctx.oldDbFile = derived.oldDbFile;
    ctx.targetPath = job(QStringLiteral("Zielpfad"));
    ctx.steps = job(QStringLiteral("Art"));
    ctx.uncPath = job(QStringLiteral("UNCPfad"));
}

QString StepCodeList(const QString& steps) {
    const QString after = TextAfter(steps, u'=');
    // "X=3,5" gives "3,5"; "3,5" and a text ending in "=" give the whole text back.
    return after.isEmpty() ? steps : after;
}

QList<int> StepCodesOf(const QString& steps) {
    QList<int> codes;
    const QString list = StepCodeList(steps);
    for (int i = 0; i < kMaxSteps; ++i) {
        const int code = LeadingInt(ListItem(list, i, u',', true));
        if (code == 0)
            break;
        codes << code;
    }
    return codes;
}

RunOutcome RunJob(RunContext& ctx, const StepHandlers& steps, const JobFieldReader& job) {
    bool result = true;
    if (steps.showActivity)
        steps.showActivity(true);
    // Cleared so that an abort from an earlier run does not stop this one; handlers may set it
    // while the run goes on.
    ctx.abort = false;
    const QString unc = job(QStringLiteral("UNCPfad"));
    // A missing or non-folder UNC path refuses the run before any step, yet closeRun still sends
    // the failure mails.
    if (unc.isEmpty() || !QFileInfo(unc).isDir()) {
        log(ctx, QStringLiteral("Abbruch UNC-Pfad falsch"));
        closeRun(ctx, false, steps, job);
        return RunOutcome::Refused;
    }
    if (const QString problem = FolderlessDatabaseProblem(ctx.databasePath, ctx.steps);
        !problem.isEmpty()) {
        log(ctx, QStringLiteral("Abbruch ") + problem);
        closeRun(ctx, false, steps, job);
        return RunOutcome::Refused;
    }
    const QString codes = StepCodeList(ctx.steps);
    // An escaping exception is held here so that closeRun can still mail and log before it is
    // passed on.
    std::exception_ptr escaped;
    for (int i = 0; i < kMaxSteps; ++i) {
        if (ctx.abort)
            break;
        const int code = LeadingInt(ListItem(codes, i, u',', true));
        if (code == 0)
            break;
        try {
            // The old result is passed in so that an unknown code keeps it.
            result = runStep(code, result, ctx, steps, job);
        } catch (...) {
            escaped = std::current_exception();
            result = false;
            break;
        }
        if (!result)
            break;
    }
    closeRun(ctx, result, steps, job);
    // Rethrowing before writeProtocol is what leaves an escaped error without a protocol entry.
    if (escaped)
        std::rethrow_exception(escaped);
    if (steps.writeProtocol)
        steps.writeProtocol();
    // Abort is checked before result, so a run aborted after good steps still reports Aborted.
    if (ctx.abort)
        return RunOutcome::Aborted;
    return result ? RunOutcome::Succeeded : RunOutcome::Failed;
}

} // namespace ds
