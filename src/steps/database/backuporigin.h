#pragma once
// Which database a backup file was made from. The server's backup tool writes the name of the
// database it read into the header of every backup file (the name it was given, as the job's
// "Datenpfad" says it); a restore compares that name with the job's own database, so that a
// backup of another database whose derived names are the same ("Firma.2025.fdb" and
// "Firma.2024.fdb" both have "Firma.GBK") is never restored in its place.

#include "run/runcontext.h"

#include <QString>
#include <optional>

namespace ds {

// The database name in the header of the backup file at path; nothing when the file cannot be
// read from here, is no backup file of the server's tool, or its header names no database.
std::optional<QString> BackupSourceDatabase(const QString& path);

// Whether ctx.backupFile may be restored for ctx.databasePath: true when its header names a
// database with the job's database file name (letter case aside: the derived names would
// differ in case, so only a file system that ignores case makes them one file), and when its
// origin cannot be told (the file is not visible from this machine, or carries no name).
// Otherwise logs, and returns false:
// "--> Rücksicherung abgelehnt: <backup> ist eine Sicherung der Datenbank <source>, nicht der
// Datenbank <database> dieses Jobs".
bool BackupIsOfThisDatabase(const RunContext& ctx);

} // namespace ds
