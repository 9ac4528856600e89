#pragma once
// Where an archive entry lands when extracted: never outside the target folder.

#include <QString>

namespace ds::archive {

// The path below targetDir for a stored entry name, or an empty string when the name is
// absolute, carries a drive letter, or climbs out with "..". "\" counts as a separator.
QString SafeTargetPath(const QString& targetDir, const QString& entryName);

} // namespace ds::archive
