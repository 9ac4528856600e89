/*
 * Maps a stored archive entry name to a path under the extraction folder, and gives an empty
 * result for names that could leave it.
 */
#include "platform/archive/entrypath.h"

#include <QDir>
#include <QStringList>

namespace ds::archive {

QString SafeTargetPath(const QString& targetDir, const QString& entryName) {
    QString name = entryName;
    name.replace(u'\\', u'/');
    // Runs after backslashes become slashes, so "\x" counts as absolute. A colon anywhere is
    // refused.
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u':') || name.contains(QChar(0)))
        return {};
    QStringList parts;
    // Empty parts and "." are dropped: "a//./b/" becomes "a/b", and the trailing slash is added
    // back below.
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        if (part != QLatin1String("."))
            parts.append(part);
    }
    if (parts.isEmpty())
        return {};
    QString path = QDir(targetDir).absoluteFilePath(parts.join(u'/'));
    if (name.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace ds::archive
