#pragma once
// Split archives: a tested single archive written as volumes ".z01", ".z02", ... and a last
// ".zip" across media, and such a set read back by joining it into one archive.

#include "platform/archive/spanmedia.h"

#include <QString>
#include <functional>

namespace ds::archive {

struct SplitHooks {
    // Too little room on the medium for volume volumeNumber; set cancel to give up.
    std::function<void(int volumeNumber, const QString& volumeFileName, bool& cancel)> diskFull;
    // Bytes of the archive written so far, in percent; set cancel to give up.
    std::function<void(double progress, bool& cancel)> progress;
    // A volume (or the whole archive) has been written through to the medium and is about to
    // be read back from there (tests put a medium's faults here).
    std::function<void(const QString& path)> volumeWritten;
};

// Writes the archive at source onto media as archiveName (file name only, e.g. "Kunde.zip"):
// everything on one medium when it fits, else as a standard split archive. Entry data are
// copied byte for byte; no record header is cut across volumes. Each volume is read back from
// its medium and compared with what was written before the next medium is asked for; the
// archive's own name appears on the medium only once all is there. Throws ZipError.
void WriteSplitArchive(const QString& source, const QString& archiveName, SpanMedia& media,
                       const SplitHooks& hooks);

// Whether zipPath is the last volume of a split set (its end record names a disk > 0).
bool IsSplitArchive(const QString& zipPath);

// Joins the set ending in zipPath (volumes side by side) into a single archive at target.
// Throws ZipError when a volume is missing or the set is damaged.
void JoinSplitArchive(const QString& zipPath, const QString& target);

} // namespace ds::archive
