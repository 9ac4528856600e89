#include "run/runlocks.h"

#include <QUrl>

namespace ds {

QString JobRunLockPath(const QString& folder, const QString& jobName) {
    const QByteArray name = QUrl::toPercentEncoding(jobName.toUpper(), " ");
    return folder + QStringLiteral("Job_") + QString::fromLatin1(name) + QStringLiteral(".lock");
}

std::optional<FileLock> LockJobRun(const QString& folder, const QString& jobName) {
    return FileLock::tryLock(JobRunLockPath(folder, jobName));
}

QString ProtocolLockPath(const QString& protocolPath) {
    return protocolPath + QStringLiteral(".lock");
}

} // namespace ds
