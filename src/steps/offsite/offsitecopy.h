#pragma once
// Copies off the machine: after a successful zip step the archive (every volume of a spanned
// set), or for a job without a zip step the backup file of its backup step, goes to each of
// the job's destinations, is verified there, and the destination keeps the job's newest N.

#include "platform/remote/destination.h"
#include "run/runcontext.h"
#include "steps/archive/retention.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ds {

struct OffsiteJob {
    QString name;
    QString zielpfad;
    QString mandant;
    QString aufbewahren;
    remote::DestinationList destinations;
    QString knownHosts; // where SFTP host keys are pinned
    CalendarRule calendar;
};

// The files of an archive: it, and the volumes (".z01", …) of its spanned set beside it.
QStringList ArchiveFiles(const QString& archive);

// Copies files to every destination in turn, each verified there (logged per file and
// destination, recorded in ctx.copies), then applies the destination's retention to stamped
// archives. A destination that fails does not stop the others; any failure fails the step
// with a line that says at which destinations verified copies exist. True without
// destinations.
bool CopyOffsite(RunContext& ctx, const OffsiteJob& job, const QStringList& files,
                 const QList<OtherJob>& otherJobs);

// The rate of a copy for the log: "21,4 MB/s".
QString RateText(qint64 bytes, qint64 milliseconds);

} // namespace ds
