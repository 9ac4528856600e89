/*
 * Judges a job's database health for --check. JobHealth loads the job and its two gap limits,
 * reads the database's figures, and hands them to judge, which compares the gap against critical
 * first and then warning. WorseState merges several verdicts into one state.
 */
#include "app/healthcheck.h"

#include "app/programfiles.h"
#include "jobs/jobfields.h"
#include "jobs/jobfile.h"
#include "jobs/jobsettingsfile.h"
#include "jobs/jobtable.h"
#include "platform/firebird/dbcredentials.h"
#include "platform/firebird/errortexts.h"
#include "platform/firebird/fberror.h"
#include "platform/firebird/health.h"
#include "platform/firebird/servername.h"
#include "platform/firebird/service.h"
#include "run/runcontext.h"

namespace ds {
namespace {

struct GapLimit {
    qint64 value = 0; // 0: none
    QString problem;  // German, when the setting is no count
};

// An empty setting means no limit and no problem. "5000" gives 5000. "abc", "0" or "-5" give value
// 0 and a German problem text naming the key.
GapLimit gapLimit(const JobSettingsText& settings, const QString& job, const QString& key) {
    const QString text = settings.value(job, key).trimmed();
    if (text.isEmpty())
        return {};
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value <= 0)
        return {0, QStringLiteral("%1 ist keine Anzahl: \"%2\"").arg(key, text)};
    return {value, {}};
}

// A limit of 0 is ignored, and a gap equal to a limit does not exceed it. With warn 1000, crit
// 5000 and gap 3000 the state is WARNING, and with gap 6000 it is CRITICAL. The performance data
// is filled in either way.
HealthVerdict judge(const fb::DatabaseHealth& health, qint64 warn, qint64 crit) {
    HealthVerdict v;
    v.perf = fb::HealthPerformanceData(health, warn, crit);
    const qint64 gap = health.activeGap();
    if (crit > 0 && gap > crit) {
        v.state = CheckCritical;
        v.text =
            QStringLiteral("Transaktionslücke %1 über der kritischen Grenze %2").arg(gap).arg(crit);
    } else if (warn > 0 && gap > warn) {
        v.state = CheckWarning;
        v.text = QStringLiteral("Transaktionslücke %1 über der Warngrenze %2").arg(gap).arg(warn);
    }
    return v;
}

} // namespace

// UNKNOWN ranks between WARNING and CRITICAL, although its exit code, 3, is the highest. Equal
// ranks return a, and a value outside the enum ranks like UNKNOWN.
CheckState WorseState(CheckState a, CheckState b) {
    auto rank = [](CheckState s) {
        switch (s) {
        case CheckOk:
            return 0;
        case CheckWarning:
            return 1;
        case CheckUnknown:
            return 2;
        case CheckCritical:
            return 3;
        }
        return 2;
    };
    return rank(a) >= rank(b) ? a : b;
}

// Returns nullopt when the job is missing or has no Datenpfad. A malformed limit gives UNKNOWN,
// preferring the warning key's text, without contacting the database. A read error gives WARNING
// with only the first line of the error.
std::optional<HealthVerdict> JobHealth(const QString& jobFilePath, const QString& job) {
    const JobSettingsText settings =
        JobSettingsFile(BesideJobFile(jobFilePath, QStringLiteral("Datensicherung.conf"))).read();
    JobFile jobFile(jobFilePath);
    JobTable table;
    LoadJobLines(table, jobFile.content(), &settings);
    const int row = table.FindJob(job);
    if (row < 0)
        return std::nullopt;
    auto field = [&](const char* name) {
        return table.value(row, JobFieldIndex(QLatin1String(name)));
    };
    const QString path = field("Datenpfad").trimmed();
    if (path.isEmpty())
        return std::nullopt;

    const GapLimit warn = gapLimit(settings, job, QStringLiteral("TransaktionsLueckeWarnung"));
    const GapLimit crit = gapLimit(settings, job, QStringLiteral("TransaktionsLueckeKritisch"));
    if (!warn.problem.isEmpty() || !crit.problem.isEmpty())
        return HealthVerdict{
            CheckUnknown, warn.problem.isEmpty() ? crit.problem : warn.problem, {}};

    // TCP is used unless the job's Protocol field names another protocol.
    int protocol = fb::Tcp;
    TakeProtocol(protocol, field("Protocol"));
    try {
        const fb::DatabaseHealth health = fb::ReadDatabaseHealth(
            fb::databaseConnectionName(protocol, field("Servername"), path),
            DatabaseCredentials().withJobRole(field("Rolle")), fb::providerConfig(protocol));
        return judge(health, warn.value, crit.value);
    } catch (const fb::Error& e) {
        // The German sentence alone: the monitoring line has room for one line.
        return HealthVerdict{CheckWarning,
                             QStringLiteral("Kennzahlen der Datenbank nicht lesbar: %1")
                                 .arg(fb::UserErrorText(e).section(u'\n', 0, 0)),
                             {}};
    }
}

} // namespace ds
