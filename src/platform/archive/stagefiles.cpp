/*
 * Makes unique names for temporary stage files next to an archive, and clears such files left by
 * earlier runs. The link between a name and its archive comes from text::StagePrefix and
 * text::ParseStageName.
 */
#include "platform/archive/stagefiles.h"

#include "platform/text/stagename.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace ds::archive {

QString StageFileName(const QString& folder, const QString& archiveName) {
    const QDir dir(folder);
    for (;;) {
        const QString name =
            text::StagePrefix(archiveName) +
            QStringLiteral("%1.tmp").arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16,
                                         QLatin1Char('0'));
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
}

int RemoveAbandonedStageFiles(const QString& folder, const QString& archiveName) {
    // Only names whose rest is six hex digits and ".tmp", optionally with a six-character suffix,
    // are considered.
    static const QRegularExpression rest(QStringLiteral("^[0-9a-f]{6}\\.tmp(\\.[A-Za-z0-9]{6})?$"));
    const QDir dir(folder);
    int removed = 0;
    const QStringList names = dir.entryList({archiveName + QStringLiteral(".~ds.*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const std::optional<text::StageName> stage = text::ParseStageName(name, archiveName);
        // Removal is left to RemoveIfAbandoned with the pid parsed from the name; only files it
        // reports as removed are counted.
        if (stage && rest.match(stage->rest).hasMatch() &&
            text::RemoveIfAbandoned(dir.filePath(name), stage->pid))
            ++removed;
    }
    return removed;
}

} // namespace ds::archive
