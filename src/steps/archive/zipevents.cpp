#include "steps/archive/zipevents.h"

#include "base/logevent.h"
#include "base/messagedialog.h"

#include <QCoreApplication>
#include <QLocale>

namespace ds {

QString ZipProgressText(const QString& fileName, double progress) {
    QLocale locale;
    // With no group separator and up to 15 significant digits in 'g' form, a progress of 50 shows
    // as "50", without trailing zeros.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("Zip: ") + fileName + QStringLiteral("   ") +
           locale.toString(progress, 'g', 15);
}

void ZipFileProgress(RunContext& ctx, const QString& fileName, double progress, archive::Operation,
                     bool&) {
    showText(ctx.onLog, ZipProgressText(fileName, progress));
    QCoreApplication::processEvents();
}

void ZipPassword(const QString& fileName, QString&, bool& skipFile) {
    skipFile = true;
    throw archive::ZipError(QStringLiteral("  Passwort für Datei ") + fileName +
                            QStringLiteral(" falsch"));
}

void ZipDiskFull(RunContext& ctx, int, const QString& volumeFileName, bool& cancel) {
    // cancel stops the zip component. ctx.abort also makes later steps that check it return false.
    cancel = true;
    ctx.abort = true;
    logText(ctx.onLog, QStringLiteral("Platte Voll <") + volumeFileName + u'>');
}

bool ZipNextMedium(int volumeNumber, const QString& volumeFileName) {
    return MessageDialog(QStringLiteral("?O_A"), QStringLiteral("Datensicherung"),
                         QStringLiteral("Bitte den nächsten Datenträger (Teil %d) für <%s> "
                                        "einlegen."),
                         {volumeNumber, volumeFileName}) == mrOk;
}

void WireZipEvents(archive::Zip& zip, RunContext& ctx) {
    // Captures ctx by reference, so the RunContext must outlive the zip's use of these events.
    zip.OnFileProgress = [&ctx](const QString& fileName, double progress,
                                archive::Operation operation, bool& cancel) {
        ZipFileProgress(ctx, fileName, progress, operation, cancel);
    };
    zip.OnPassword = ZipPassword;
    zip.OnDiskFull = [&ctx](int volumeNumber, const QString& volumeFileName, bool& cancel) {
        ZipDiskFull(ctx, volumeNumber, volumeFileName, cancel);
    };
    zip.OnNextMedium = ZipNextMedium;
}

} // namespace ds
