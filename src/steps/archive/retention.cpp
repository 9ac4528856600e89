/*
 * Deletes a stamping job's old archives after a zip. It keeps a number of the newest sets and,
 * alongside them, those a calendar rule of days, weeks and months selects. Files in the folder
 * that match the job's stamp rule are grouped by stamp into sets, a main file plus spanned
 * volumes, sorted newest first. Sets that another job in the same folder names are left alone.
 * Nothing is deleted when the count is not a number, when the written archive does not match the
 * rule, or when another stamping job writes the same names there. Deleting stops at the first file
 * that fails.
 */
#include "steps/archive/retention.h"

#include "base/helpers.h"
#include "base/logevent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace ds {
namespace {

// A keep count of 0 means no count limit; KeepCount also returns it for empty text.
constexpr qint64 kKeepAll = 0;

ArchiveRemover& archiveRemover() {
    // This is empty until setArchiveRemover installs a remover, which then replaces QFile::remove.
    static ArchiveRemover remover;
    return remover;
}

bool removeFile(const QString& path, QString& error) {
    if (archiveRemover())
        return archiveRemover()(path, error);
    QFile file(path);
    if (file.remove())
        return true;
    error = file.errorString();
    return false;
}

struct ArchiveSet {
    QString setName;
    QDateTime stamp;
    QStringList files; // file names in the folder, the main file first
};

QRegularExpression patternOf(const StampRule& rule) {
    // The extension, or a volume ".z01", ".z02", ... of a spanned set.
    return QRegularExpression(QStringLiteral("^(%1_(\\d\\d)(\\d\\d)(\\d\\d)_(\\d\\d)(\\d\\d))(%2|"
                                             "\\.z\\d{2,})$")
                                  .arg(QRegularExpression::escape(rule.stem),
                                       QRegularExpression::escape(rule.extension)));
}

std::optional<StampedName> matchWith(const QRegularExpression& pattern, const QString& fileName) {
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return m.captured(group).toInt(); };
    // The two-digit year is read as 20yy; an impossible day or an hour of 24 makes the name no
    // match, not an error.
    const QDate date(2000 + number(4), number(3), number(2));
    const QTime time(number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return StampedName{m.captured(1), QDateTime(date, time)};
}

QString canonicalFolder(const QString& folder) {
    // An empty folder means the current directory; when the canonical path is empty, the absolute
    // path is used, so the comparisons still have a value.
    const QFileInfo info(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The other job whose archives would carry the same names in the same folder, if any.
std::optional<QString> jobWithSameNames(const RetentionJob& job, const QString& folder,
                                        const QList<OtherJob>& others) {
    const StampRule mine = StampRuleOf(job.zielpfad);
    for (const OtherJob& other : others) {
        // Only a job that stamps can make names that collide with this job's stamped names.
        if (other.mandant != QLatin1String("1"))
            continue;
        const StampRule theirs = StampRuleOf(other.zielpfad);
        if (theirs.stem == mine.stem && theirs.extension == mine.extension &&
            canonicalFolder(DirectoryPart(other.zielpfad)) == folder)
            return other.name;
    }
    return std::nullopt;
}

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

// What another job names in the folder being cleaned: its fixed target (the archive a zip
// without stamp writes and the one an unzip reads, whatever Mandant says) and, when it stamps,
// the names of its stamp rule.
struct ForeignTarget {
    QString job;
    QString fixedName;
    std::optional<QRegularExpression> stamped;
};

QList<ForeignTarget> foreignTargets(const QString& folder, const QList<OtherJob>& others) {
    QList<ForeignTarget> targets;
    for (const OtherJob& other : others) {
        // Jobs without a target, or with a target in another folder, are skipped; the folder is
        // compared in canonical form, like the folder passed in.
        if (other.zielpfad.isEmpty() || canonicalFolder(DirectoryPart(other.zielpfad)) != folder)
            continue;
        const StampRule rule = StampRuleOf(other.zielpfad);
        // The fixed name counts whatever Mandant says.
        ForeignTarget target{other.name, rule.stem + rule.extension, std::nullopt};
        if (other.mandant == QLatin1String("1"))
            target.stamped = patternOf(rule);
        targets.append(target);
    }
    return targets;
}

// The other job that names one of the set's files as its target, if any.
std::optional<QString> namedByAnotherJob(const QStringList& files,
                                         const QList<ForeignTarget>& targets) {
    for (const ForeignTarget& target : targets)
        for (const QString& file : files)
            if (file.compare(target.fixedName, kFileNameCase) == 0 ||
                (target.stamped && matchWith(*target.stamped, file)))
                return target.job;
    return std::nullopt;
}

QList<ArchiveSet> stampedSets(const QString& folder, const StampRule& rule) {
    QMap<QString, ArchiveSet> sets;
    const QRegularExpression pattern = patternOf(rule);
    // Hidden files are included, and sorting by name adds a set's volumes in name order.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const std::optional<StampedName> stamped = matchWith(pattern, name);
        if (!stamped)
            continue;
        // operator[] creates the set the first time its name is seen.
        ArchiveSet& set = sets[stamped->setName];
        set.setName = stamped->setName;
        set.stamp = stamped->stamp;
        // The main file, when present, goes to the front, so files.first() is the name the log
        // shows.
        if (name == stamped->setName + rule.extension)
            set.files.prepend(name);
        else
            set.files.append(name);
    }
    QList<ArchiveSet> list = sets.values();
    std::sort(list.begin(), list.end(), [](const ArchiveSet& a, const ArchiveSet& b) {
        // Newest stamp first; sets with equal stamps are ordered by name, descending, so the order
        // is always the same.
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.setName > b.setName;
    });
    return list;
}

// The sets of this job (not those another job names) that the calendar rule keeps.
QSet<QString> keptByCalendar(const QList<ArchiveSet>& newestFirst,
                             const QList<ForeignTarget>& foreign, const CalendarRule& rule) {
    QSet<QString> kept;
    if (!rule.active())
        return kept;
    QList<QDateTime> stamps;
    QStringList names;
    for (const ArchiveSet& set : newestFirst) {
        // Other jobs' sets are left out before the rule counts, so they take no period slot.
        if (namedByAnotherJob(set.files, foreign))
            continue;
        stamps << set.stamp;
        names << set.setName;
    }
    const QList<bool> keeps = CalendarKeeps(stamps, rule);
    for (qsizetype i = 0; i < names.size(); ++i)
        if (keeps[i])
            kept.insert(names[i]);
    return kept;
}

} // namespace

void setArchiveRemover(ArchiveRemover remover) {
    archiveRemover() = std::move(remover);
}

std::optional<qint64> KeepCount(const QString& text) {
    // After trimming only digits are accepted; a sign, a decimal point or an inner blank makes the
    // text no number.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return kKeepAll;
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // A digit string too long for qint64 fails toLongLong and counts as keep all.
    return ok ? n : kKeepAll; // more than anyone could keep: keep all
}

std::optional<CalendarRule> CalendarRuleOf(const QString& days, const QString& weeks,
                                           const QString& months) {
    const std::optional<qint64> d = KeepCount(days);
    const std::optional<qint64> w = KeepCount(weeks);
    const std::optional<qint64> m = KeepCount(months);
    // One field that is no number makes the whole rule invalid.
    if (!d || !w || !m)
        return std::nullopt;
    return CalendarRule{*d, *w, *m};
}

QList<bool> CalendarKeeps(const QList<QDateTime>& newestFirst, const CalendarRule& rule) {
    QList<bool> keeps(newestFirst.size(), false);
    // Per period kind: the periods seen so far, the newest archive of each new one is kept
    // while fewer than the rule's number have been seen.
    auto walk = [&](qint64 wanted, const std::function<qint64(const QDate&)>& period) {
        QSet<qint64> seen;
        // The list is newest first, so the first archive seen in a period is that period's newest.
        // With days 2 and stamps Monday evening, Monday morning and Sunday, Monday evening and
        // Sunday are kept; a wanted count of 0 keeps none.
        for (qsizetype i = 0; i < newestFirst.size() && seen.size() < wanted; ++i) {
            const qint64 key = period(newestFirst[i].date());
            if (seen.contains(key))
                continue;
            seen.insert(key);
            // The three walks only ever set entries to true, so an archive any one of them keeps
            // stays kept.
            keeps[i] = true;
        }
    };
    walk(rule.days, [](const QDate& d) { return d.toJulianDay(); });
    walk(rule.weeks, [](const QDate& d) {
        int year = 0;
        const int week = d.weekNumber(&year);
        // The ISO week number comes with its own year, so a week that spans the new year gets one
        // key; year * 100 + week stays unique because weeks never exceed 53.
        return qint64(year) * 100 + week;
    });
    walk(rule.months, [](const QDate& d) { return qint64(d.year()) * 100 + d.month(); });
    return keeps;
}

StampRule StampRuleOf(const QString& zielpfad) {
    QString name = FileNamePart(zielpfad);
    // This uses the same default as ArchivePath, so the rule matches the names written there.
    if (name.isEmpty())
        name = QStringLiteral("Backup.zip");
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension keeps its dot; a name without a dot gets an empty extension.
    return dot < 0 ? StampRule{name, QString()} : StampRule{name.left(dot), name.mid(dot)};
}

std::optional<StampedName> MatchStamped(const StampRule& rule, const QString& fileName) {
    return matchWith(patternOf(rule), fileName);
}

bool KeepNewestArchives(RunContext& ctx, const RetentionJob& job, const QString& archiveWritten,
                        const QList<OtherJob>& otherJobs) {
    // For an unstamped job, or a run that wrote no archive, nothing is deleted and the step still
    // succeeds.
    if (job.mandant != QLatin1String("1") || archiveWritten.isEmpty())
        return true;
    const std::optional<qint64> keep = KeepCount(job.aufbewahren);
    if (!keep) {
        logText(ctx.onLog,
                QStringLiteral("Aufbewahren \"%1\" ist keine Anzahl: alte Sicherungen bleiben "
                               "erhalten")
                    .arg(job.aufbewahren.trimmed()));
        return true;
    }
    // With neither a count nor a calendar limit, nothing can be too old.
    if (*keep == kKeepAll && !job.calendar.active())
        return true;
    const StampRule rule = StampRuleOf(job.zielpfad);
    const std::optional<StampedName> written = MatchStamped(rule, FileNamePart(archiveWritten));
    // A written name that does not match the rule gives no set to measure against, so nothing is
    // deleted.
    if (!written)
        return true;
    const QString folder = canonicalFolder(QFileInfo(archiveWritten).absolutePath());
    // Here both jobs' archives would carry the same names, so deleting could remove the other
    // job's backups.
    if (const std::optional<QString> other = jobWithSameNames(job, folder, otherJobs)) {
        logText(ctx.onLog, QStringLiteral("Alte Sicherungen bleiben erhalten: der Job \"%1\" "
                                          "schreibt Archive gleichen Namens")
                               .arg(*other));
        return true;
    }
    QList<ArchiveSet> sets = stampedSets(folder, rule);
    const QList<ForeignTarget> foreign = foreignTargets(folder, otherJobs);
    const QString shownFolder = DirectoryPart(archiveWritten);
    // The archive just written is kept first, whatever its stamp says. A file that another job
    // names as its target is that job's, even where this job's rule makes the same name: it
    // neither goes nor takes the place of one of this job's archives.
    const QSet<QString> byCalendar = keptByCalendar(sets, foreign, job.calendar);
    QList<ArchiveSet> older;
    // The count starts at 1 because the written set counts toward the keep number but is skipped
    // in the loop.
    qint64 kept = 1;
    for (const ArchiveSet& set : sets) {
        if (set.setName == written->setName)
            continue;
        const std::optional<QString> owner = namedByAnotherJob(set.files, foreign);
        // Under the count, a set is kept; another job's set is kept as well but does not raise the
        // count. With a keep count of 3, the written set and this job's next two newest sets stay.
        if (*keep != kKeepAll && kept < *keep) {
            if (!owner)
                ++kept;
        } else if (byCalendar.contains(set.setName)) {
            // Beyond the count, sets the calendar keeps stay without a log line.
            continue;
        } else if (owner) {
            logText(ctx.onLog, QStringLiteral("Alte Sicherung <%1> bleibt erhalten: der Job "
                                              "\"%2\" nennt sie als Ziel")
                                   .arg(shownFolder + set.files.first(), *owner));
        } else {
            // Prepending reverses the newest-first order, so the loop below deletes the oldest set
            // first.
            older.prepend(set); // oldest first
        }
    }
    for (const ArchiveSet& set : older) {
        for (const QString& file : set.files) {
            QString error;
            // The first file that fails ends the step with false: files of that set already
            // deleted stay deleted, and newer sets are not tried.
            if (!removeFile(QDir(folder).filePath(file), error)) {
                logText(ctx.onLog,
                        QStringLiteral("-> Alte Sicherung <%1> kann nicht gelöscht werden: %2")
                            .arg(shownFolder + file, error));
                return false;
            }
        }
        // This is logged only after every file of the set is gone.
        logText(
            ctx.onLog,
            QStringLiteral("Alte Sicherung <%1> gelöscht").arg(shownFolder + set.files.first()));
    }
    return true;
}

} // namespace ds
