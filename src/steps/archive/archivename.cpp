/*
 * Names the zip step's archive and builds its file masks. ArchivePath takes the name part of the
 * target path, defaulting to "Backup.zip", and adds a stamp when Mandant is "1". IsSpanningTarget
 * reduces the archive path to its folder. It then asks either an installed check or the platform's
 * removable-medium test. ZipMasks puts the step's file name first, then the include items.
 */
#include "steps/archive/archivename.h"

#include "base/helpers.h"
#include "platform/archive/spanmedia.h"

namespace ds {
namespace {

// ZipMasks looks at no more than this many include items; any after them are ignored.
constexpr int kIncludeItems = 21;

RemovableRootCheck& removableRootCheck() {
    // This is empty until setRemovableRootCheck installs a check.
    static RemovableRootCheck check;
    return check;
}

QString folderOf(const QString& path) {
    QString folder = DirectoryPart(path);
    // Keep the separator after a drive ("A:\"), drop it after a folder name.
    if (folder.size() > 1 && (folder.endsWith(u'\\') || folder.endsWith(u'/')) &&
        !folder.endsWith(QLatin1String(":\\")) && !folder.endsWith(QLatin1String(":/")))
        folder.chop(1);
    return folder;
}

} // namespace

QString ArchivePath(const QString& zielpfad, const QString& mandant, const QDateTime& now) {
    QString name = FileNamePart(zielpfad);
    if (name.isEmpty())
        name = QStringLiteral("Backup.zip");
    if (mandant == QLatin1String("1")) {
        // The last dot splits the name: "Sich.zip" becomes "Sich_ddMMyy_HHmm.zip" with now's
        // digits, "a.b.zip" gets the stamp before ".zip", and a name without a dot gets it at its
        // end.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString stem = dot < 0 ? name : name.left(dot);
        const QString extension = dot < 0 ? QString() : name.mid(dot);
        name = stem + u'_' + now.toString(QStringLiteral("ddMMyy_HHmm")) + extension;
    }
    const QString folder = DirectoryPart(zielpfad);
    return folder.isEmpty() ? name : JoinPath(folder, name);
}

bool IsSpanningTarget(const QString& archivePath) {
    const QString folder = folderOf(archivePath);
    if (folder.isEmpty())
        return false;
    // An installed check replaces the real test entirely.
    if (removableRootCheck())
        return removableRootCheck()(folder);
    return archive::IsRemovableMediumRoot(folder);
}

void setRemovableRootCheck(RemovableRootCheck check) {
    removableRootCheck() = std::move(check);
}

QStringList ZipMasks(const QString& fileName, const QString& include) {
    QStringList masks;
    if (!fileName.isEmpty())
        masks.append(fileName);
    QStringList items;
    SplitList(include, items, u';', true);
    // Empty items count toward the limit of 21 but are skipped.
    for (int i = 0; i < kIncludeItems && i < items.size(); ++i)
        if (!items.at(i).isEmpty())
            masks.append(items.at(i));
    return masks;
}

} // namespace ds
