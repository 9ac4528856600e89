#include "app/programfiles.h"

#include "base/basisdef.h"

#include <QDir>
#include <QFileInfo>

namespace ds {

QString DefaultJobFilePath() {
    return BasisDef().GetValue(QStringLiteral("ExePath")) + QStringLiteral("Backup.ini");
}

QString BesideJobFile(const QString& jobFilePath, const QString& name) {
    return QFileInfo(jobFilePath).dir().filePath(name);
}

} // namespace ds
