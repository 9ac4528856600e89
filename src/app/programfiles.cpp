/*
 * Builds the path of the job file in the program's home and of any file in the same folder as a
 * given job file.
 */
#include "app/programfiles.h"

#include "base/programhome.h"

#include <QDir>
#include <QFileInfo>

namespace ds {

QString DefaultJobFilePath() {
    return HomePath() + QStringLiteral("Backup.ini");
}

QString BesideJobFile(const QString& jobFilePath, const QString& name) {
    return QFileInfo(jobFilePath).dir().filePath(name);
}

} // namespace ds
