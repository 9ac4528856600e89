/*
 * Derives a job's backup, new and old file names from its database path and compares paths through
 * file identities. A local path, or one on a server naming this machine, becomes an absolute path
 * with its folder's links resolved; a remote one becomes the host plus the case-folded path.
 * JobsSharingDerivedFiles uses these identities to find other jobs whose derived backup file is
 * the same while their databases differ. SharedFilesWarning words the German message for one such
 * pair.
 */
#include "base/derivednames.h"

#include "base/helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace ds {
namespace {

// The host part of a server name: "host/3050" and "host/gds_db" are the host.
QString hostOf(const QString& serverName) {
    // Trims the name, cuts it at the first slash and drops one trailing colon: " Server:/3050 "
    // gives "server", and "host:" gives "host".
    QString host = serverName.trimmed();
    const qsizetype slash = host.indexOf(u'/');
    if (slash >= 0)
        host.truncate(slash);
    if (host.endsWith(u':'))
        host.chop(1);
    return host.toCaseFolded();
}

bool isThisMachine(const QString& host) {
    // An empty host (no server name) counts as this machine, as do the loopback names and this
    // machine's own host name, compared case-folded like host.
    return host.isEmpty() || host == QLatin1String("localhost") ||
           host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("[::1]") || host == QSysInfo::machineHostName().toCaseFolded();
}

QString localIdentity(const QString& path) {
    // Only the folder is canonicalised, so the file itself need not exist; when the folder is
    // missing too, canonicalFilePath is empty and the cleaned absolute path is used instead.
    const QFileInfo file(QDir::fromNativeSeparators(path));
    const QFileInfo folder(file.absolutePath());
    const QString canonical = folder.canonicalFilePath();
    const QString base =
        canonical.isEmpty() ? QDir::cleanPath(folder.absoluteFilePath()) : canonical;
    QString identity = QStringLiteral("local:") + base + u'/' + file.fileName();
#ifdef Q_OS_WIN
    // Windows file names ignore case, so paths that differ only in case give one identity there.
    identity = identity.toCaseFolded();
#endif
    return identity;
}

} // namespace

DerivedFiles DeriveFiles(const QString& databasePath) {
    const QString folder = DirectoryPart(databasePath);
    // The stem ends at the first dot, not the last: "C:\db\Firma.2024.fdb" gives
    // "C:\db\Firma.GBK", "C:\db\Firma_NEU.GDB" and "C:\db\Firma_ALT.GDB".
    const QString stem = TextBefore(FileNamePart(databasePath), u'.');
    return {folder + stem + QStringLiteral(".GBK"), folder + stem + QStringLiteral("_NEU.GDB"),
            folder + stem + QStringLiteral("_ALT.GDB")};
}

DatabaseLocation LocationOf(const QString& protocol, const QString& serverName,
                            const QString& path) {
    // Only the protocol decides whether the engine is local; the server name and path are kept as
    // given.
    const bool local = protocol.trimmed().compare(QLatin1String("LOCAL"), Qt::CaseInsensitive) == 0;
    return {local, serverName, path};
}

QString FileIdentity(const DatabaseLocation& where, const QString& path) {
    const QString host = hostOf(where.serverName);
    if (where.local || isThisMachine(host))
        return localIdentity(path);
    // A remote path is not resolved: it is only trimmed, its backslashes become slashes, it is
    // case-folded and it is put after the host and "|".
    QString remote = path.trimmed();
    remote.replace(u'\\', u'/');
    return host + u'|' + remote.toCaseFolded();
}

QList<JobDatabase> JobsSharingDerivedFiles(const JobDatabase& job,
                                           const QList<JobDatabase>& others) {
    QList<JobDatabase> sharing;
    // A path without a file name part (empty, or ending in a separator) derives nothing, so it
    // shares with no job; other jobs with such paths are skipped as well.
    if (FileNamePart(job.location.path).isEmpty())
        return sharing;
    const DerivedFiles mine = DeriveFiles(job.location.path);
    const QString myDatabase = FileIdentity(job.location, job.location.path);
    const QString myBackup = FileIdentity(job.location, mine.backupFile);
    for (const JobDatabase& other : others) {
        if (FileNamePart(other.location.path).isEmpty())
            continue;
        // The three names share folder and stem: one of them alike means all are.
        const DerivedFiles theirs = DeriveFiles(other.location.path);
        // Each side's identity uses its own location. Another job is listed when its backup
        // identity equals this job's and its database identity differs, so the same database under
        // a second job name is not reported.
        if (FileIdentity(other.location, theirs.backupFile) == myBackup &&
            FileIdentity(other.location, other.location.path) != myDatabase)
            sharing.append(other);
    }
    return sharing;
}

QString SharedFilesWarning(const JobDatabase& job, const JobDatabase& other) {
    const DerivedFiles files = DeriveFiles(job.location.path);
    // Only the file name parts of the three derived files appear in the text, and they are taken
    // from job's path.
    return QStringLiteral("Der Job \"%1\" (Datenbank <%2>) und der Job \"%3\" (Datenbank <%4>) "
                          "verwenden dieselben Dateien <%5>, <%6> und <%7>. Die beiden Jobs "
                          "laufen nie gleichzeitig, und eine Rücksicherung nimmt nur eine "
                          "Sicherung der eigenen Datenbank an. Besser: verschiedene Namen vor "
                          "dem ersten Punkt.")
        .arg(job.job, job.location.path, other.job, other.location.path,
             FileNamePart(files.backupFile), FileNamePart(files.newDbFile),
             FileNamePart(files.oldDbFile));
}

} // namespace ds
