/*
 * Trims a remote destination down to a job's newest stamped archives, and removes leftovers of
 * uploads interrupted in other processes. Remote names are grouped into sets by stamp, archive
 * first, then any volumes and checksum files, and sorted newest first. KeepNewestAtDestination
 * keeps the set just copied, the next sets up to the count, and any set the calendar keeps; it
 * deletes the rest, oldest first. It touches nothing when another job could write archives of the
 * same names or owns a file of a set. RemoveStaleUploads logs listing errors and otherwise goes
 * on.
 */
#include "steps/offsite/remoteretention.h"

#include "base/helpers.h"
#include "base/logevent.h"
#include "platform/remote/remoteerror.h"
#include "platform/text/stagename.h"

#include <QCoreApplication>

#include <QMap>
#include <algorithm>

namespace ds {
namespace {

struct RemoteSet {
    QString setName;
    QDateTime stamp;
    QStringList files; // the archive first, then volumes and checksum files
};

// The name without its checksum suffix: "Kunde_131226_2323.zip.sha256" belongs to its archive.
QString archiveNameOf(const QString& name) {
    // Formatting the checksum name of an empty name yields just its suffix.
    const QString suffix = remote::ChecksumName(QString());
    return name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
}

QList<RemoteSet> stampedSets(const QStringList& names, const StampRule& rule) {
    QMap<QString, RemoteSet> sets;
    for (const QString& name : names) {
        const std::optional<StampedName> stamped = MatchStamped(rule, archiveNameOf(name));
        if (!stamped)
            continue;
        // Volumes and checksum files join the set of their archive's stamp. The archive itself is
        // moved to the front, so files.first() names it in the deletion log.
        RemoteSet& set = sets[stamped->setName];
        set.setName = stamped->setName;
        set.stamp = stamped->stamp;
        if (name == stamped->setName + rule.extension)
            set.files.prepend(name);
        else
            set.files.append(name);
    }
    QList<RemoteSet> list = sets.values();
    std::sort(list.begin(), list.end(), [](const RemoteSet& a, const RemoteSet& b) {
        // Newest first; for equal stamps the set name decides, so the order stays fixed.
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.setName > b.setName;
    });
    return list;
}

std::optional<QString> jobWithSameRule(const StampRule& mine, const QList<OtherJob>& others) {
    for (const OtherJob& other : others) {
        // Only jobs whose mandant is "1" run retention, so only their rules can collide with this
        // one.
        if (other.mandant != QLatin1String("1"))
            continue;
        const StampRule theirs = StampRuleOf(other.zielpfad);
        if (theirs.stem == mine.stem && theirs.extension == mine.extension)
            return other.name;
    }
    return std::nullopt;
}

std::optional<QString> namedByAnotherJob(const RemoteSet& set, const QList<OtherJob>& others) {
    for (const OtherJob& other : others) {
        // A job with a fixed name owns that file; a set holding it is left out, neither kept nor
        // deleted.
        const QString fixed = FileNamePart(other.zielpfad);
        if (!fixed.isEmpty() && set.files.contains(fixed))
            return other.name;
    }
    return std::nullopt;
}

} // namespace

bool KeepNewestAtDestination(RunContext& ctx, remote::Store& store, const RetentionJob& job,
                             const QString& keepText, const QString& copiedName,
                             const QList<OtherJob>& otherJobs) {
    // Retention runs only for mandant "1"; any other returns success untouched.
    if (job.mandant != QLatin1String("1"))
        return true;
    const std::optional<qint64> keep = KeepCount(keepText);
    if (!keep) {
        logText(ctx.onLog, QStringLiteral("Aufbewahren \"%1\" ist keine Anzahl: alte Sicherungen "
                                          "bei <%2> bleiben erhalten")
                               .arg(keepText.trimmed(), store.address()));
        return true;
    }
    // Keep 0 means keep everything, unless a calendar rule is active; then the calendar alone
    // decides.
    if (*keep == 0 && !job.calendar.active())
        return true;
    const StampRule rule = StampRuleOf(job.zielpfad);
    const std::optional<StampedName> copied = MatchStamped(rule, copiedName);
    // An unstamped copy gives no set to count from, so nothing is deleted.
    if (!copied)
        return true;
    if (const std::optional<QString> other = jobWithSameRule(rule, otherJobs)) {
        logText(ctx.onLog, QStringLiteral("Alte Sicherungen bei <%1> bleiben erhalten: der Job "
                                          "\"%2\" schreibt Archive gleichen Namens")
                               .arg(store.address(), *other));
        return true;
    }
    try {
        // Starts at 1 because the copied set counts toward the number kept. With keep 3 and sets A
        // (copied), B, C, D, E, sets B and C are kept, and E and then D are deleted unless the
        // calendar keeps them.
        qint64 kept = 1; // the set just copied
        QList<RemoteSet> own;
        QList<QDateTime> stamps;
        for (const RemoteSet& set : stampedSets(store.list(), rule)) {
            if (namedByAnotherJob(set, otherJobs))
                continue;
            own << set;
            stamps << set.stamp;
        }
        // byCalendar lines up with own by index, since stamps was filled in the same order.
        const QList<bool> byCalendar = CalendarKeeps(stamps, job.calendar);
        QList<RemoteSet> older;
        for (qsizetype i = 0; i < own.size(); ++i) {
            if (own[i].setName == copied->setName)
                continue;
            if (*keep > 0 && kept < *keep)
                ++kept;
            else if (!byCalendar[i])
                older.prepend(own[i]); // oldest first
        }
        for (const RemoteSet& set : older) {
            // A failed remove throws, leaving the set partly deleted and the remaining older sets
            // untouched.
            for (const QString& file : set.files)
                store.remove(file);
            logText(ctx.onLog, QStringLiteral("Alte Sicherung <%1> bei <%2> gelöscht")
                                   .arg(set.files.first(), store.address()));
        }
    } catch (const remote::RemoteError& e) {
        logText(ctx.onLog, QStringLiteral("-> Alte Sicherungen bei <%1> nicht gelöscht: %2")
                               .arg(store.address(), e.message()));
        return false;
    }
    return true;
}

int RemoveStaleUploads(RunContext& ctx, remote::Store& store, const RetentionJob& job) {
    const StampRule rule = StampRuleOf(job.zielpfad);
    const QString marker = QStringLiteral(".~ds.");
    int removed = 0;
    try {
        for (const QString& name : store.list()) {
            const qsizetype at = name.indexOf(marker);
            // Skips names without the marker and names that start with it, which have no target.
            if (at <= 0)
                continue;
            const QString target = name.left(at);
            const std::optional<text::StageName> stage = text::ParseStageName(name, target);
            // Staging files of this process are kept, as are leftovers whose target is not one of
            // this job's stamped archives.
            if (!stage || stage->pid == QCoreApplication::applicationPid() ||
                !MatchStamped(rule, archiveNameOf(target)))
                continue;
            store.remove(name);
            ++removed;
        }
    } catch (const remote::RemoteError& e) {
        logText(ctx.onLog, QStringLiteral("Reste abgebrochener Kopien bei <%1> bleiben: %2")
                               .arg(store.address(), e.message()));
    }
    return removed;
}

} // namespace ds
