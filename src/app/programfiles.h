#pragma once
// Where the program's files lie: the job file Backup.ini and, beside it, the protocol, the
// further job settings and the run journal.

#include <QString>

namespace ds {

// The job file in the program's home.
QString DefaultJobFilePath();
// A file in the folder of the job file.
QString BesideJobFile(const QString& jobFilePath, const QString& name);

inline const QString kJobSettingsFileName = QStringLiteral("Datensicherung.conf");
inline const QString kJournalFileName = QStringLiteral("Datensicherung.journal");

} // namespace ds
