/*
 * Builds and recognises the names of temporary files placed beside a target, and removes such a
 * file once its writer has gone. StagePrefix joins the target name, the infix, the process id and
 * a mark taken from a SHA-256 digest over a fixed text, the target name and the pid.
 * ParseStageName takes such a name apart and computes the mark again, so a name passes only if
 * StagePrefix would have made it for that same target and pid. RemoveIfAbandoned asks ProcessRuns
 * first and then checks the opened file itself before unlinking the name.
 */
#include "platform/text/stagename.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ds::text {
namespace {

const QLatin1String kInfix(".~ds.");

QString markOf(const QString& targetName, qint64 pid) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("Datensicherung-Zwischendatei\n"));
    hash.addData(targetName.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(QByteArray::number(pid));
    // The first 4 digest bytes become 8 lowercase hex digits, the form the pattern in
    // ParseStageName expects.
    return QString::fromLatin1(hash.result().left(4).toHex());
}

} // namespace

QString StagePrefix(const QString& targetName, qint64 pid) {
    return targetName + kInfix + QString::number(pid) + QLatin1Char('.') + markOf(targetName, pid) +
           QLatin1Char('.');
}

QString StagePrefix(const QString& targetName) {
    return StagePrefix(targetName, qint64(::getpid()));
}

std::optional<StageName> ParseStageName(const QString& fileName, const QString& targetName) {
    // The pid must start with 1 to 9 and have at most 10 digits, so zero, negative ids and leading
    // zeros never match. Its text then equals QString::number(pid), which keeps the recomputed
    // mark comparable, and 10 digits fit in qint64.
    static const QRegularExpression parts(QStringLiteral("^([1-9][0-9]{0,9})\\.([0-9a-f]{8})\\."));
    if (!fileName.startsWith(targetName + kInfix))
        return std::nullopt;
    // Example: target "a.txt" and file "a.txt.~ds.123.<mark>.tmp" give the tail "123.<mark>.tmp"
    // and the rest "tmp".
    const QString tail = fileName.mid(targetName.size() + kInfix.size());
    const QRegularExpressionMatch match = parts.match(tail);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 pid = match.captured(1).toLongLong();
    if (match.captured(2) != markOf(targetName, pid))
        return std::nullopt;
    return StageName{pid, tail.mid(match.capturedLength(0))};
}

bool ProcessRuns(qint64 pid) {
    if (pid <= 0 || pid == qint64(::getpid()))
        return true;
    // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
    // only ESRCH counts as ended. Ids of zero or below would address process groups in kill, so
    // they are reported as running.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

bool RemoveIfAbandoned(const QString& path, qint64 pid) {
    if (ProcessRuns(pid))
        return false;
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
    // FIFO, which S_ISREG then rejects.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // LOCK_NB makes flock fail at once instead of waiting while another holder has the lock.
    // Closing fd releases the lock.
    bool removed = false;
    struct stat opened;
    struct stat named;
    // A lock we can take means no writer is at work on it; the name must still lead to the
    // file checked when it is removed.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(native.constData(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        removed = ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace ds::text
