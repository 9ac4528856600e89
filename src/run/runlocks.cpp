#include "run/runlocks.h"

#include "base/derivednames.h"
#include "base/helpers.h"
#include "base/jobname.h"
#include "run/runner.h"

#include <QCryptographicHash>
#include <QUrl>

namespace ds {

QString JobRunLockPath(const QString& folder, const QString& jobName) {
    QByteArray name = QUrl::toPercentEncoding(JobNameKey(jobName), " ");
    // Only the key's own letters are small here: the hex digits of the encoding are capitals.
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return folder + QStringLiteral("Job_") + QString::fromLatin1(name) + QStringLiteral(".lock");
}

std::optional<FileLock> LockJobRun(const QString& folder, const QString& jobName) {
    return FileLock::tryLock(JobRunLockPath(folder, jobName));
}

bool StepsUseDerivedFiles(const QString& steps) {
    // The runner's reading of the code list: at most 21 items, up to the first code 0.
    const QString codes = StepCodeList(steps);
    for (int i = 0; i < 21; ++i) {
        const int code = LeadingInt(ListItem(codes, i, u',', true));
        if (code == 0)
            return false;
        if (code == 3 || code == 4 || code == 7)
            return true;
    }
    return false;
}

QString DerivedFileLockPath(const QString& folder, const QString& fileIdentity) {
    const QByteArray hash =
        QCryptographicHash::hash(fileIdentity.toUtf8(), QCryptographicHash::Sha256).toHex();
    return folder + QStringLiteral("Datei_") + QString::fromLatin1(hash.left(32)) +
           QStringLiteral(".lock");
}

DerivedFileLocks LockDerivedFiles(const QString& folder, const RunContext& ctx) {
    DerivedFileLocks locks;
    if (FileNamePart(ctx.databasePath).isEmpty())
        return locks;
    const DatabaseLocation where{ctx.protocol == fb::Local, ctx.serverName, ctx.databasePath};
    QStringList taken; // a database named like one of its own derived files is locked once
    for (const QString& file : {ctx.databasePath, ctx.backupFile, ctx.newDbFile, ctx.oldDbFile}) {
        const QString identity = FileIdentity(where, file);
        if (taken.contains(identity))
            continue;
        taken << identity;
        std::optional<FileLock> lock = FileLock::tryLock(DerivedFileLockPath(folder, identity));
        if (!lock) {
            locks.held.clear();
            locks.busyFile = file;
            return locks;
        }
        locks.held.push_back(std::move(*lock));
    }
    return locks;
}

QString ProtocolLockPath(const QString& protocolPath) {
    return protocolPath + QStringLiteral(".lock");
}

} // namespace ds
