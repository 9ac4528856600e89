#pragma once
// The files a job derives from its database path: the backup file ".GBK", the restored
// database "_NEU.GDB" and the previous generation "_ALT.GDB", each in the database's folder,
// named by the stem (the file name up to its first dot). Two databases of one folder whose
// names begin alike ("Firma.2024.fdb", "Firma.2025.fdb") derive the same three files; the
// functions here tell where that happens, so that a run can lock the files and the job check
// and the job editor can warn.

#include <QList>
#include <QString>

namespace ds {

struct DerivedFiles {
    QString backupFile;
    QString newDbFile;
    QString oldDbFile;
};

DerivedFiles DeriveFiles(const QString& databasePath);

// Where a job's database lies: the path as the server sees it, over the local engine or a
// server (its name as the job gives it, "host", "host/port" or "host:" forms alike).
struct DatabaseLocation {
    bool local = false;
    QString serverName;
    QString path;
};

// From a job's fields "Protocol" ("LOCAL" in any letter case is the local engine), "Servername"
// and "Datenpfad".
DatabaseLocation LocationOf(const QString& protocol, const QString& serverName,
                            const QString& path);

// A text that is the same for two paths exactly when they name one file as far as can be told
// from here: a path on this machine (the local engine, or a server on this machine) is made
// absolute with its folder's links resolved; a server's path elsewhere is taken as written,
// with "\" as "/" and in case-folded form (its file system may ignore case), after the server's
// host name without port.
QString FileIdentity(const DatabaseLocation& where, const QString& path);

struct JobDatabase {
    QString job;
    DatabaseLocation location;
};

// The jobs of others whose database is another file than job's but derives the same backup,
// new or old file.
QList<JobDatabase> JobsSharingDerivedFiles(const JobDatabase& job,
                                           const QList<JobDatabase>& others);

// The German warning about one such job.
QString SharedFilesWarning(const JobDatabase& job, const JobDatabase& other);

} // namespace ds
