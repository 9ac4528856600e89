#pragma once
// File masks of the zip component: which files of a folder tree are packed, and which
// entries of an archive a test or extraction covers.

#include <QList>
#include <QString>
#include <QStringList>

namespace ds::archive {

// Case-insensitive match of a name against a mask with "*" and "?"; a mask ending in ".*"
// also matches a name without extension ("*.*" matches everything).
bool MatchesMask(const QString& name, const QString& mask);

// Whether a stored entry name matches a mask: a mask without a folder part is matched
// against the entry's name part, one with a folder part against the whole stored name.
// Both "\" and "/" separate folders.
bool EntryMatchesMask(const QString& storedName, const QString& mask);

struct FileToAdd {
    QString path;       // absolute path on disk
    QString storedName; // name inside the archive, "/"-separated
};

// Every file in baseDir or below whose name matches one of the masks, with its stored name
// relative to baseDir. A mask may carry a folder (relative to baseDir, or absolute): it is
// then searched there and below; files outside baseDir keep their path without the root.
// Files listed in excluded (absolute paths) are left out, each file is listed once.
// Throws ZipError when baseDir does not exist.
QList<FileToAdd> CollectFiles(const QString& baseDir, const QStringList& masks,
                              const QStringList& excluded);

} // namespace ds::archive
