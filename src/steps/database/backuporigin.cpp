#include "steps/database/backuporigin.h"

#include "base/helpers.h"
#include "base/logevent.h"

#include <QFile>

namespace ds {
namespace {

// The backup file starts with the record of the backup tool: its type byte, then attributes,
// each one byte of kind, one byte of length and the value, up to an attribute of kind 0.
constexpr char kBackupRecord = 0;
constexpr unsigned char kEndOfRecord = 0;
constexpr unsigned char kDatabaseName = 7;
// Far more than the record holds: a handful of numbers, a date and the name (at most 255
// bytes).
constexpr qint64 kHeaderBytes = 2048;

} // namespace

std::optional<QString> BackupSourceDatabase(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(kHeaderBytes);
    if (header.isEmpty() || header.at(0) != kBackupRecord)
        return std::nullopt;
    qsizetype at = 1;
    while (at + 1 < header.size()) {
        const auto kind = static_cast<unsigned char>(header.at(at));
        if (kind == kEndOfRecord)
            return std::nullopt;
        const auto length = static_cast<unsigned char>(header.at(at + 1));
        if (at + 2 + length > header.size())
            return std::nullopt;
        if (kind == kDatabaseName) {
            const QByteArray name = header.mid(at + 2, length);
            return name.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(name));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

bool BackupIsOfThisDatabase(const RunContext& ctx) {
    const std::optional<QString> source = BackupSourceDatabase(ctx.backupFile);
    if (!source)
        return true;
    if (FileNamePart(*source).compare(FileNamePart(ctx.databasePath), Qt::CaseInsensitive) == 0)
        return true;
    logText(ctx.onLog, QStringLiteral("--> Rücksicherung abgelehnt: <%1> ist eine Sicherung der "
                                      "Datenbank <%2>, nicht der Datenbank <%3> dieses Jobs")
                           .arg(ctx.backupFile, *source, ctx.databasePath));
    return false;
}

} // namespace ds
