#pragma once
// The archive component's own temporary files (a staging archive, a joined split set, a
// volume on its way to the medium): "<archive name>.~ds.<process id>.<mark>.<6 hex
// digits>.tmp" in a folder (text/stagename.h), with ".XXXXXX" after it while libzip writes
// them. A run that is killed leaves them; the next start of the same step removes those whose
// process has ended and that are the user's own, and nothing else.

#include <QString>

namespace ds::archive {

// A new, unused temporary file name for archiveName (a file name) in folder.
QString StageFileName(const QString& folder, const QString& archiveName);

// Removes the temporary files for archiveName in folder whose process no longer runs.
// Returns how many went.
int RemoveAbandonedStageFiles(const QString& folder, const QString& archiveName);

} // namespace ds::archive
