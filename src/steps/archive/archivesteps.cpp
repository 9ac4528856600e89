#include "steps/archive/archivesteps.h"

#include "base/clock.h"
#include "base/logevent.h"
#include "platform/text/delphiformat.h"
#include "steps/archive/archivename.h"

namespace ds {
namespace {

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
    try {
        zip.setFileName(archivePath);
        zip.setSpanningMode(archive::SpanningMode::None);
        zip.setBaseDir(targetFolder);
        zip.fileMasks().clear();
        zip.setPassword(job.Password);
        zip.openArchive(archive::OpenMode::Existing);
        zip.extractFiles(QStringLiteral("*.*"));
        logText(ctx.onLog, QStringLiteral("Datei <") + archivePath + QStringLiteral("> nach <") +
                               targetFolder + QStringLiteral("> entzipt"));
        zip.closeArchive();
        return true;
    } catch (const std::exception& e) {
        zip.discardArchive();
        logFailure(ctx, "-> UnZip-Fehler \"%s\"", errorText(e));
        return false;
    }
}

} // namespace ds
