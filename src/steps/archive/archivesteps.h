#pragma once
// Step 5 (zip) and step 6 (unzip).

#include "platform/archive/zip.h"
#include "run/runcontext.h"

#include <QString>

namespace ds {

// The job fields the archive steps read.
struct ArchiveJob {
    QString Zielpfad;  // archive path, name part may be empty
    QString Mandant;   // "1": stamp in the archive name
    QString Include;   // further masks, "File1;File2; .."
    QString Kommentar; // archive comment
    QString Password;  // encrypts (AES-256) when set
};

// Packs fileName and the job's Include masks from sourceFolder into the job's archive,
// tests fileName in it and only then puts the archive in place (a spanned one on its media,
// each volume read back); "gezipt" is logged once it is there. Logs and returns false on
// any failure, leaving an older archive of that name as it was.
bool ZipFiles(RunContext& ctx, archive::Zip& zip, const ArchiveJob& job,
              const QString& sourceFolder, const QString& fileName);

// Extracts the whole archive into targetFolder, each file checked and synced before it
// replaces an older one. A missing archive, or any entry that fails, is a failure. Refuses,
// touching nothing, when an entry would replace a file that a database engine holds open; a
// database that an entry replaces is kept beside it under a stamped name ("_VOR_UNZIP_").
bool UnzipFiles(RunContext& ctx, archive::Zip& zip, const ArchiveJob& job,
                const QString& archivePath, const QString& targetFolder);

} // namespace ds
