/*
 * Wildcard matching of names against masks, plus gathering of the files to pack. matchFrom is a
 * backtracking matcher that remembers only the last '*'. MatchesMask adds the ".*" rule, and
 * EntryMatchesMask picks which part of a stored name to test. CollectFiles walks each mask's
 * folder recursively and drops a file already taken by absolute path or by stored name.
 */
#include "platform/archive/filemasks.h"

#include "platform/archive/ziperror.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace ds::archive {
namespace {

// On a mismatch after a '*', the star takes one more name character and matching resumes after it.
// For "a*c" on "abxc", the retries start at "b", then "x", and succeed at "c". Stars left at the
// end of the mask match the empty rest.
bool matchFrom(QStringView name, QStringView mask) {
    qsizetype n = 0, m = 0;
    qsizetype starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() &&
            (mask[m] == u'?' || mask[m].toCaseFolded() == name[n].toCaseFolded())) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starMask = m++;
            starName = n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

QString slashed(QString path) {
    path.replace(u'\\', u'/');
    return path;
}

// Masks are already slashed here, so a rooted or UNC folder starts with "/".
bool isAbsoluteMaskFolder(const QString& folder) {
    return folder.startsWith(u'/') ||
           (folder.size() >= 2 && folder.at(1) == u':' && folder.at(0).isLetter());
}

// A path without its root ("/" or a drive), as stored for files outside the base folder.
QString withoutRoot(QString path) {
    // "C:/data/x.txt" becomes "data/x.txt".
    if (path.size() >= 2 && path.at(1) == u':')
        path.remove(0, 2);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

} // namespace

// "README" fails against "*.*" on its own for want of a dot, but the retry with "README." matches.
bool MatchesMask(const QString& name, const QString& mask) {
    if (matchFrom(name, mask))
        return true;
    return mask.endsWith(QLatin1String(".*")) && !name.contains(u'.') &&
           matchFrom(QString(name + u'.'), mask);
}

bool EntryMatchesMask(const QString& storedName, const QString& mask) {
    const QString name = slashed(storedName);
    const QString pattern = slashed(mask);
    if (pattern.contains(u'/'))
        return MatchesMask(name, pattern);
    return MatchesMask(name.mid(name.lastIndexOf(u'/') + 1), pattern);
}

QList<FileToAdd> CollectFiles(const QString& baseDirIn, const QStringList& masks,
                              const QStringList& excluded) {
    const QFileInfo baseInfo(baseDirIn);
    if (!baseInfo.isDir())
        throw ZipError(QStringLiteral("Verzeichnis <%1> nicht gefunden").arg(baseDirIn));
    const QDir baseDir(baseInfo.absoluteFilePath());

    QSet<QString> skip;
    for (const QString& path : excluded)
        skip.insert(QFileInfo(path).absoluteFilePath());

    QList<FileToAdd> files;
    QSet<QString> seenPaths, seenNames;
    for (const QString& rawMask : masks) {
        const QString mask = slashed(rawMask);
        const qsizetype slash = mask.lastIndexOf(u'/');
        const QString pattern = mask.mid(slash + 1);
        const QString folder = slash < 0 ? QString() : mask.left(slash + 1);
        const QString searchDir = folder.isEmpty()               ? baseDir.path()
                                  : isAbsoluteMaskFolder(folder) ? QDir::cleanPath(folder)
                                                                 : baseDir.filePath(folder);
        if (pattern.isEmpty() || !QFileInfo(searchDir).isDir())
            continue;
        // Hidden and system files count too. Subfolders are always searched, so even a plain
        // "*.txt" takes files at every depth.
        QDirIterator it(searchDir, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!MatchesMask(info.fileName(), pattern))
                continue;
            const QString path = info.absoluteFilePath();
            if (skip.contains(path) || seenPaths.contains(path))
                continue;
            // A file outside baseDir has a relative path starting with "../", or one that stays
            // absolute as on another drive. Such a file is stored under its full path without the
            // root.
            QString stored = baseDir.relativeFilePath(path);
            if (stored.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(stored))
                stored = withoutRoot(path);
            // When two paths give the same stored name, the first kept wins. No later mask adds a
            // file a second time.
            if (seenNames.contains(stored))
                continue;
            seenPaths.insert(path);
            seenNames.insert(stored);
            files.append({path, stored});
        }
    }
    return files;
}

} // namespace ds::archive
