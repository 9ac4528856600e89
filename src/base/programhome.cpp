/*
 * Decides the folder the program treats as its home, from the environment and the executable's
 * folder, in the order the header gives. HomeEnvironment::fromProcess gathers the three values
 * ChooseProgramHome weighs, so a caller can also pass values of its own. Each candidate path is
 * made absolute and cleaned before it is compared or returned. A folder is created only for
 * HomeFolder::Create. HomePath reads the value BasisDef holds instead of choosing again.
 */
#include "base/programhome.h"

#include "base/basisdef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ds {
namespace {

// Example: "/opt//ds/" becomes "/opt/ds"; the size check keeps the root "/" from becoming empty.
QString withoutTrailingSeparator(const QString& path) {
    QString cleaned = QDir::cleanPath(path);
    while (cleaned.size() > 1 && cleaned.endsWith(u'/'))
        cleaned.chop(1);
    return cleaned;
}

// Creates folder readable by its owner only, unless it exists already.
void createPrivateFolder(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return;
    // Only the last folder gets owner-only rights, and only when mkpath succeeds; parent folders
    // that mkpath creates keep the default permissions.
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool isSystemProgramFolder(const QString& folder) {
    // canonicalFilePath is empty for a folder that does not exist, so an empty result never counts
    // as a match; comparing canonical paths lets a symlink or "/usr/bin/../bin" match "/usr/bin".
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const QString& system : SystemProgramFolders()) {
        const QString systemCanonical = QFileInfo(system).canonicalFilePath();
        if (folder == system || (!canonical.isEmpty() && canonical == systemCanonical))
            return true;
    }
    return false;
}

} // namespace

HomeEnvironment HomeEnvironment::fromProcess() {
    HomeEnvironment env;
    env.explicitHome = qEnvironmentVariable("DATENSICHERUNG_HOME");
    env.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    env.userHome = qEnvironmentVariable("HOME");
    // An empty HOME falls back to QDir::homePath().
    if (env.userHome.isEmpty())
        env.userHome = QDir::homePath();
    return env;
}

QStringList SystemProgramFolders() {
    QStringList folders = {QStringLiteral("/usr/bin"),  QStringLiteral("/usr/local/bin"),
                           QStringLiteral("/bin"),      QStringLiteral("/usr/sbin"),
                           QStringLiteral("/sbin"),     QStringLiteral("/usr/local/sbin"),
                           QStringLiteral("/usr/games")};
#ifdef DS_INSTALL_BINDIR
    // The install folder is cleaned in the same way as the chosen homes, so the contains check and
    // later comparisons see one spelling.
    const QString installed = withoutTrailingSeparator(QStringLiteral(DS_INSTALL_BINDIR));
    if (!folders.contains(installed))
        folders.append(installed);
#endif
    return folders;
}

QString ChooseProgramHome(const QString& executableDir, const HomeEnvironment& env,
                          HomeFolder folder) {
    const bool create = folder == HomeFolder::Create;
    if (!env.explicitHome.isEmpty()) {
        const QString home = withoutTrailingSeparator(QDir().absoluteFilePath(env.explicitHome));
        if (create)
            createPrivateFolder(home);
        return home;
    }
    const QString programFolder = withoutTrailingSeparator(QDir().absoluteFilePath(executableDir));
    const QFileInfo programInfo(programFolder);
    // The executable's folder already exists, so nothing is created for it; a missing, read-only
    // or system folder falls through to the configuration folder.
    if (programInfo.isDir() && programInfo.isWritable() && !isSystemProgramFolder(programFolder))
        return programFolder;
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    const QString configHome = QDir::isAbsolutePath(env.configHome)
                                   ? env.configHome
                                   : env.userHome + QStringLiteral("/.config");
    // Example: with XDG_CONFIG_HOME empty and HOME "/home/u", the home is
    // "/home/u/.config/datensicherung".
    const QString home = withoutTrailingSeparator(configHome + QStringLiteral("/datensicherung"));
    if (create)
        createPrivateFolder(home);
    return home;
}

QString HomePath() {
    return BasisDef().GetValue(QStringLiteral("HomePath"));
}

} // namespace ds
