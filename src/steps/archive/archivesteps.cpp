#include "steps/archive/archivesteps.h"

#include "base/clock.h"
#include "base/logevent.h"
#include "platform/archive/entrypath.h"
#include "platform/firebird/databasefile.h"
#include "platform/text/delphiformat.h"
#include "steps/archive/archivename.h"
#include "steps/filesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <utility>

namespace ds {
namespace {

// A database that an entry of the archive is about to replace, and the name it is kept under.
struct KeptDatabase {
    QString path;
    QString keptAs;
    ino_t inode = 0;
};

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// "Kasse.gdb" is kept as "Kasse_VOR_UNZIP_111205_140733.gdb": a name no step deletes or
// reuses (step 7 deletes the "_ALT" file of the run before), so the unzip can be undone.
QString keptName(const QString& path) {
    const QFileInfo info(path);
    const QString stamp = Clock::now().toString(QStringLiteral("ddMMyy_HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (int n = 1;; ++n) {
        const QString name = info.completeBaseName() + QStringLiteral("_VOR_UNZIP_") + stamp +
                             (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + suffix;
        const QString candidate = info.dir().filePath(name);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

// The existing files the archive's entries would replace (links are replaced themselves,
// never the file they lead to, so they do not count).
QStringList filesToReplace(const archive::Zip& zip, const QString& targetFolder) {
    QStringList files;
    for (const QString& name : zip.entryNames()) {
        const QString target = archive::SafeTargetPath(targetFolder, name);
        const QFileInfo info(target);
        if (!target.isEmpty() && !target.endsWith(u'/') && !info.isSymLink() && info.isFile())
            files.append(target);
    }
    return files;
}

// Undoes what keepReplacedDatabases() did for the databases that were not replaced after all.
// Returns those that were replaced: their old data now live only under the kept name.
QList<KeptDatabase> settleKeptDatabases(const QList<KeptDatabase>& kept) {
    QList<KeptDatabase> replaced;
    for (const KeptDatabase& k : kept) {
        if (inodeOf(k.path) == k.inode)
            QFile::remove(k.keptAs);
        else
            replaced.append(k);
    }
    return replaced;
}

// Before anything is extracted: an entry must never replace a file that a database engine
// holds open (a client's work in it would be lost), and a database that an entry replaces is
// kept under a name of its own. Throws, touching nothing, when one of them cannot be.
QList<KeptDatabase> keepReplacedDatabases(const archive::Zip& zip, const QString& targetFolder) {
    const QStringList files = filesToReplace(zip, targetFolder);
    for (const QString& file : files)
        if (fb::isHeldByEngine(file))
            throw archive::ZipError(
                QStringLiteral("Datei %1; nichts entpackt").arg(HeldByEngineText(file)));
    QList<KeptDatabase> kept;
    for (const QString& file : files) {
        if (!fb::hasDatabaseHeader(file))
            continue;
        const KeptDatabase k{file, keptName(file), inodeOf(file)};
        const KeptFile result = KeepUnderSecondName(file, k.keptAs);
        if (!result.ok) {
            settleKeptDatabases(kept);
            throw archive::ZipError(
                QStringLiteral("Datenbank <%1> kann nicht als <%2> behalten werden: %3")
                    .arg(file, k.keptAs, result.error));
        }
        kept.append(k);
    }
    return kept;
}

void logKeptDatabases(RunContext& ctx, const QList<KeptDatabase>& kept) {
    for (const KeptDatabase& k : settleKeptDatabases(kept))
        logText(ctx.onLog,
                QStringLiteral("Bisherige Datenbank <%1> als <%2> behalten").arg(k.path, k.keptAs));
}

QString errorText(const std::exception& e) {
    if (const auto* zipError = dynamic_cast<const archive::ZipError*>(&e))
        return zipError->message();
    return QString::fromLocal8Bit(e.what());
}

void logFailure(RunContext& ctx, const char* format, const QString& message) {
    logText(ctx.onLog, text::delphiFormat(QString::fromUtf8(format), {message}));
}

} // namespace

bool ZipFiles(RunContext& ctx, archive::Zip& zip, const ArchiveJob& job,
              const QString& sourceFolder, const QString& fileName) {
    try {
        const QString archivePath = ArchivePath(job.Zielpfad, job.Mandant, Clock::now());
        zip.setFileName(archivePath);
        zip.setSpanningMode(IsSpanningTarget(archivePath) ? archive::SpanningMode::Spanning
                                                          : archive::SpanningMode::None);
        zip.openArchive(archive::OpenMode::Create);
        zip.setBaseDir(sourceFolder);
        zip.setComment(job.Kommentar);
        zip.fileMasks() = ZipMasks(fileName, job.Include);
        // The component keeps its password between runs: a job without one must not encrypt
        // with the password of the job that ran before it.
        zip.setPassword(job.Password);
        zip.addFiles();
        if (!fileName.isEmpty())
            zip.testFiles(fileName);
        // Only now is the archive in its place (spanned: every volume read back from its
        // medium); before, a failure leaves an older archive as it was.
        zip.closeArchive();
        ctx.archiveWritten = archivePath;
        logText(ctx.onLog, QStringLiteral("Datei <") + sourceFolder + QStringLiteral("> nach <") +
                               archivePath + QStringLiteral("> gezipt"));
        if (!fileName.isEmpty())
            logText(ctx.onLog, QStringLiteral("Test <") + fileName + QStringLiteral("> ok"));
        return true;
    } catch (const std::exception& e) {
        zip.discardArchive();
        logFailure(ctx, "-> Zip-Fehler \"%s\"", errorText(e));
        return false;
    }
}

bool UnzipFiles(RunContext& ctx, archive::Zip& zip, const ArchiveJob& job,
                const QString& archivePath, const QString& targetFolder) {
    QList<KeptDatabase> kept;
    try {
        zip.setFileName(archivePath);
        zip.setSpanningMode(archive::SpanningMode::None);
        zip.setBaseDir(targetFolder);
        zip.fileMasks().clear();
        zip.setPassword(job.Password);
        zip.openArchive(archive::OpenMode::Existing);
        kept = keepReplacedDatabases(zip, targetFolder);
        zip.extractFiles(QStringLiteral("*.*"));
        logKeptDatabases(ctx, std::exchange(kept, {}));
        logText(ctx.onLog, QStringLiteral("Datei <") + archivePath + QStringLiteral("> nach <") +
                               targetFolder + QStringLiteral("> entzipt"));
        zip.closeArchive();
        return true;
    } catch (const std::exception& e) {
        zip.discardArchive();
        logKeptDatabases(ctx, kept);
        logFailure(ctx, "-> UnZip-Fehler \"%s\"", errorText(e));
        return false;
    }
}

} // namespace ds
