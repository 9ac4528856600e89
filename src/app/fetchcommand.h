#pragma once
// --list-remote and --fetch: what a job's destinations off the machine hold for it, and an
// archive fetched back into the job's UNC folder (checked against the checksum stored beside
// it), from where an unzip step restores it.

#include <QString>
#include <QStringList>

class QTextStream;

namespace ds {

// args: the program's arguments ("--fetch" or "--list-remote" at index 1). Returns the exit
// code: 0 done, 1 failed (a German line on err), 2 wrong use or no such job.
int FetchCommand(const QStringList& args, const QString& jobFilePath, QTextStream& out,
                 QTextStream& err);

// --dry-run <Job>: what the job's retention would delete now, in its archive folder and at
// each destination (taking the newest archive there as the one just written), without
// deleting anything: a line "Würde gelöscht: <…>" each. Same exit codes.
int RetentionDryRun(const QStringList& args, const QString& jobFilePath, QTextStream& out,
                    QTextStream& err);

} // namespace ds
