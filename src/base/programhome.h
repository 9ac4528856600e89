#pragma once
// The program's home: the one folder that holds Backup.ini, BackUp.Pro and every other file the
// program keeps "beside itself" (relative export targets, the file dialogs' first folder).
//
// It is, in this order: the folder named by DATENSICHERUNG_HOME; the executable's own folder
// when it can be written to and is not a system folder for programs (a copied program keeps its
// files beside itself); $XDG_CONFIG_HOME/datensicherung (default ~/.config/datensicherung),
// created readable by its owner only.

#include <QString>
#include <QStringList>

namespace ds {

// The parts of the environment that choose the home.
struct HomeEnvironment {
    QString explicitHome; // DATENSICHERUNG_HOME
    QString configHome;   // XDG_CONFIG_HOME
    QString userHome;     // HOME

    static HomeEnvironment fromProcess();
};

// Folders into which programs are installed for the whole system; never a home.
QStringList SystemProgramFolders();

// Whether choosing the home may create its folder: the options that only print or read leave
// the file system as it was.
enum class HomeFolder { Create, LookOnly };

// The home for a program whose executable lies in executableDir. Creates the folder (0700)
// when it does not exist yet, unless told to look only. Returns an absolute path without a
// trailing separator.
QString ChooseProgramHome(const QString& executableDir, const HomeEnvironment& env,
                          HomeFolder folder = HomeFolder::Create);

// The home of this run, ending in a separator: BasisDef's "HomePath".
QString HomePath();

} // namespace ds
