#include "platform/archive/stagefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace ds::archive {
namespace {

const QLatin1String kInfix(".~ds.");

bool processRuns(qint64 pid) {
    if (pid <= 0 || pid == qint64(::getpid()))
        return true;
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

QString StageFileName(const QString& folder, const QString& archiveName) {
    const QDir dir(folder);
    for (;;) {
        const QString name =
            QStringLiteral("%1%2%3.%4.tmp")
                .arg(archiveName, kInfix)
                .arg(qint64(::getpid()))
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
}

int RemoveAbandonedStageFiles(const QString& folder, const QString& archiveName) {
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.~ds\\.(\\d+)\\.[0-9a-f]{6}\\.tmp(\\.[A-Za-z0-9]{6})?$")
            .arg(QRegularExpression::escape(archiveName)));
    const QDir dir(folder);
    int removed = 0;
    const QStringList names = dir.entryList({archiveName + kInfix + QStringLiteral("*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch() && !processRuns(match.captured(1).toLongLong()) &&
            QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace ds::archive
