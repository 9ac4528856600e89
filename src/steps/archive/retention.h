#pragma once
// Keeping the newest N archives of a job whose archive names carry a time stamp: after a
// successful zip step the job's older stamped archives beyond the newest N are deleted.

#include "run/runcontext.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace ds {

// How many archives to keep, from the job's "Aufbewahren": 0 (keep all) for an empty text;
// a number too large to count keeps all as well; nothing for text that is not a whole
// number of 0 or more.
std::optional<qint64> KeepCount(const QString& text);

// The names a job's stamp rule gives its archives: stem + "_DDMMYY_HHMM" + extension, and
// the volumes stem + "_DDMMYY_HHMM.zNN" of a spanned set.
struct StampRule {
    QString stem;
    QString extension;
};
// The rule of a job's Zielpfad (an empty name part means "Backup.zip").
StampRule StampRuleOf(const QString& zielpfad);

struct StampedName {
    QString setName; // stem + "_" + stamp: the same for all files of a spanned set
    QDateTime stamp;
};
// The set and stamp of a file name the rule made; nothing for any other name, also for a
// stamp that is no real date and time.
std::optional<StampedName> MatchStamped(const StampRule& rule, const QString& fileName);

// Another job (every job of the job file but this one), for the test whether its archives
// would be taken for this job's.
struct OtherJob {
    QString name;
    QString zielpfad;
    QString mandant;
};

// The calendar rule (grandfather-father-son): the newest archive of each of the newest D days,
// W weeks (ISO weeks) and M months that hold archives is kept. 0 everywhere: no such rule.
struct CalendarRule {
    qint64 days = 0;
    qint64 weeks = 0;
    qint64 months = 0;
    bool active() const { return days > 0 || weeks > 0 || months > 0; }
};
// The rule of the job's "AufbewahrenTage", "AufbewahrenWochen", "AufbewahrenMonate" (empty:
// 0); nothing when one of them is no whole number of 0 or more.
std::optional<CalendarRule> CalendarRuleOf(const QString& days, const QString& weeks,
                                           const QString& months);
// For stamps newest first: true for each one the rule keeps.
QList<bool> CalendarKeeps(const QList<QDateTime>& newestFirst, const CalendarRule& rule);

struct RetentionJob {
    QString name;
    QString zielpfad;
    QString mandant;
    QString aufbewahren;
    CalendarRule calendar; // kept besides the newest N
};

// After a successful zip step: when the job stamps its archives (Mandant "1") and keeps N
// (N > 0) or has a calendar rule, deletes those that neither rule keeps among its stamped archives
// in the folder of archiveWritten beyond the newest N; archiveWritten itself is never deleted, a
// spanned set goes as a whole. Logs "Alte Sicherung <…> gelöscht" per archive. Deletes nothing when
// another job's rule makes the same names. Never deletes a file that another job names as its
// target, by its fixed Zielpfad (whatever its Mandant) or by its stamp rule: such a set is not
// counted and stays, with the line "Alte Sicherung <…> bleibt erhalten: der Job "…" nennt sie als
// Ziel" where it would have gone. Returns false (after a log line) when a deletion failed.
bool KeepNewestArchives(RunContext& ctx, const RetentionJob& job, const QString& archiveWritten,
                        const QList<OtherJob>& otherJobs);

// Replaces the deletion of one file (tests, which cannot make a deletion fail as root); an
// empty function restores QFile::remove. Returns false with the reason in error.
using ArchiveRemover = std::function<bool(const QString& path, QString& error)>;
void setArchiveRemover(ArchiveRemover remover);

} // namespace ds
