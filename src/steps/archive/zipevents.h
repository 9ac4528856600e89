#pragma once
// The handlers of the zip component's events, as the main window wires them.

#include "platform/archive/zip.h"
#include "run/runcontext.h"

namespace ds {

// "Zip: <file>   <percent>" into the status line, then lets pending events run.
void ZipFileProgress(RunContext& ctx, const QString& fileName, double progress,
                     archive::Operation operation, bool& cancel);
// A password that does not fit ends the test or extraction: sets skipFile and throws
// ZipError "  Passwort für Datei <file> falsch". Nobody is asked for a password.
void ZipPassword(const QString& fileName, QString& newPassword, bool& skipFile);
// The medium offered for the next volume is too small: cancels, sets abort, logs
// "Platte Voll <volume>".
void ZipDiskFull(RunContext& ctx, int volumeNumber, const QString& volumeFileName, bool& cancel);
// Asks for the next medium of a spanned archive (OK / Abbrechen, Abbrechen preselected, so
// a run without a display cancels).
bool ZipNextMedium(int volumeNumber, const QString& volumeFileName);

// Binds the component's events to the handlers above for this run context.
void WireZipEvents(archive::Zip& zip, RunContext& ctx);

// The progress text of the status line.
QString ZipProgressText(const QString& fileName, double progress);

} // namespace ds
