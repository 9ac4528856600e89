#pragma once
// One rule by which job names are compared everywhere: the command line finding a job, the
// duplicate check when a job is posted, the job file's and the settings file's keys, and the
// name of a job's run lock. Two names are the same job when their keys are equal.
//
// The key is the name in Unicode normal form C, case-folded by Unicode's simple case folding
// (QString::toCaseFolded), which is the same in every locale: "Maß", "MASS" and "Mass" are
// two jobs, "Maß", "MAẞ" and "maß" one; "Ä" and "ä" are one; the Turkish "İ" (dotted capital)
// and "ı" (dotless small) are letters of their own, neither the same as "I" or "i". An
// upper-casing never takes part: it would turn "ß" into "SS" and merge two jobs.

#include <QString>
#include <QStringView>

namespace ds {

QString JobNameKey(QStringView name);
bool SameJobName(QStringView a, QStringView b);

} // namespace ds
