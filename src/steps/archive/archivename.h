#pragma once
// How the zip step names its archive and chooses what goes into it.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace ds {

// The archive path for the job's Zielpfad: "Backup.zip" for an empty name part; with
// Mandant exactly "1" the stamp "_DDMMYY_HHMM" of now goes before the extension.
QString ArchivePath(const QString& zielpfad, const QString& mandant, const QDateTime& now);

// Whether an archive at this path spans removable media: its folder is "A:\" or "B:\"
// (exactly so), or the mount point of a removable medium.
bool IsSpanningTarget(const QString& archivePath);

// Replaces the check whether a folder is a removable medium's root (tests, which cannot
// mount media); an empty function restores the real check.
using RemovableRootCheck = std::function<bool(const QString& folder)>;
void setRemovableRootCheck(RemovableRootCheck check);

// The masks of the zip step: fileName (when not empty), then the non-empty items among the
// first 21 of the ";"-separated include list (blanks end unquoted items).
QStringList ZipMasks(const QString& fileName, const QString& include);

} // namespace ds
