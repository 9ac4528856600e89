/*
 * Picks, once per process, the folder the embedded engine uses for its lock files, and exports it
 * as FIREBIRD_LOCK. A private folder made with mkdtemp below the temporary folder is used when the
 * caller asks for one or firebird.conf sets a server mode that locks files exclusively; otherwise
 * the folder comes from FIREBIRD_LOCK, or is /tmp/firebird. The choice is kept in one
 * function-local state that the other functions read. A private folder is removed at exit, and
 * folders of ended processes are cleared when a new one is made. For a shared folder, a check
 * waits on its start-up lock file, and /proc is scanned to name the processes that hold a database
 * file open.
 */
#include "platform/firebird/enginelock.h"

#include "platform/firebird/fberror.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ds::fb {
namespace {

// Folder names are this prefix, the creating process's id, a dot and the six characters mkdtemp
// fills in; removeStaleFolders reads the id back from the same layout.
constexpr const char* kPrefix = "datensicherung-firebird.";

// The process's one choice: path stays empty until chooseEngineLockFolder has run, and isPrivate
// marks a folder this process made and must remove.
struct LockFolderState {
    QString path;
    bool isPrivate = false;
};

LockFolderState& state() {
    static LockFolderState folder;
    return folder;
}

// The server mode of this process's engine, as firebird.conf sets it; unset is the default,
// Super ("ThreadedDedicated" is its older name). The file is read here, not through the
// library's configuration interface: that loads the configuration once for the process and
// with it the lock folder as the environment names it then.
bool engineLocksFilesExclusively() {
    // A null root is read as empty, so the file looked for becomes "/firebird.conf".
    const char* root = Firebird::fb_get_master_interface()->getConfigManager()->getRootDirectory();
    QFile file(QFile::decodeName(root ? root : "") + QStringLiteral("/firebird.conf"));
    QString mode;
    if (file.open(QIODevice::ReadOnly)) {
        static const QRegularExpression setting(QStringLiteral("^\\s*ServerMode\\s*=\\s*(\\S+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        while (!file.atEnd()) {
            // Text after '#' is dropped and every matching line overwrites mode, so the last
            // setting wins: "ServerMode = Classic # old" gives "Classic", and the function returns
            // false.
            const QString line = QString::fromUtf8(file.readLine()).section(QLatin1Char('#'), 0, 0);
            if (const auto match = setting.match(line); match.hasMatch())
                mode = match.captured(1);
        }
    }
    // A missing file or a file without the setting leaves mode empty, which counts as the default
    // mode.
    return mode.isEmpty() || mode.compare(QLatin1String("Super"), Qt::CaseInsensitive) == 0 ||
           mode.compare(QLatin1String("ThreadedDedicated"), Qt::CaseInsensitive) == 0;
}

bool processRuns(qint64 pid) {
    // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
    // it counts as running. An id of 0 or less counts as gone.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Removes the private folders of our processes that ended without removing theirs: only real
// folders of this user whose process is gone, and in them only regular files.
void removeStaleFolders(const QString& parent) {
    static const QRegularExpression name(
        QStringLiteral("^%1(\\d+)\\.\\w+$").arg(QRegularExpression::escape(kPrefix)));
    const QStringList entries =
        QDir(parent).entryList({QString::fromLatin1(kPrefix) + QLatin1Char('*')},
                               QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& entry : entries) {
        const auto match = name.match(entry);
        struct stat info {};
        const QString folder = parent + QLatin1Char('/') + entry;
        // Skipped: names that do not fit the pattern, ids of running processes, entries lstat
        // cannot read, symbolic links or other non-folders, and folders of other users. lstat does
        // not follow a link, so a link cannot lead the removal elsewhere.
        if (!match.hasMatch() || processRuns(match.captured(1).toLongLong()) ||
            ::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        QDir dir(folder);
        // Only files are removed; a folder that still holds a subfolder makes the rmdir below
        // fail, and the folder stays.
        for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            dir.remove(file);
        QDir(parent).rmdir(entry);
    }
}

// Stale folders are cleared first. The process id goes into the name so that a later process can
// tell whether the owner still runs. Returns an empty path when mkdtemp fails.
QString makePrivateFolder() {
    const QString parent = QDir::tempPath();
    removeStaleFolders(parent);
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + QLatin1String(kPrefix) +
                                           QString::number(::getpid()) + QStringLiteral(".XXXXXX"));
    // mkdtemp replaces the XXXXXX of pattern in place, which is why pattern is decoded as the
    // result.
    if (!::mkdtemp(pattern.data())) // 0700
        return {};
    return QFile::decodeName(pattern);
}

QString machineLockFolder() {
    // An existing FIREBIRD_LOCK is kept, so the machine folder may also be one the environment
    // names.
    const QString set = qEnvironmentVariable("FIREBIRD_LOCK");
    return set.isEmpty() ? QStringLiteral("/tmp/firebird") : set;
}

} // namespace

void chooseEngineLockFolder(LockFolderChoice choice) {
    static std::once_flag once;
    // call_once lets only the first caller's choice take effect; callers that come at the same
    // time wait until it is done.
    std::call_once(once, [choice] {
        if (choice == LockFolderChoice::Private || engineLocksFilesExclusively()) {
            const QString folder = makePrivateFolder();
            if (!folder.isEmpty()) {
                state() = {folder, true};
                // The engine takes its lock folder from the environment, so this must come before
                // its first use.
                qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
                // Registered before the engine's shutdown, so it runs after it.
                std::atexit(removeEngineLockFolder);
                return;
            }
        }
        // Also reached when a private folder was wanted but could not be made.
        state() = {machineLockFolder(), false};
    });
}

void removeEngineLockFolder() {
    const QString path = state().path;
    // Does nothing for a shared folder or before any choice, so the machine's folder is never
    // emptied.
    if (!state().isPrivate || path.isEmpty())
        return;
    QDir dir(path);
    for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(file);
    // If a file could not be removed, rmdir fails and the folder stays.
    QDir().rmdir(path);
}

QString engineLockFolder() {
    return state().path;
}

bool engineLockFolderIsPrivate() {
    return state().isPrivate;
}

void checkEngineLockFolder(int maxSeconds) {
    // Only a chosen shared folder is checked; a private one and an unset path are left alone.
    if (!state().isPrivate && !state().path.isEmpty())
        checkSharedLockFolder(state().path, maxSeconds);
}

void checkSharedLockFolder(const QString& folder, int maxSeconds) {
    const QByteArray name = QFile::encodeName(folder);
    // access returns 0 on success, so this throws when the folder exists but one of read, write or
    // search is denied. A missing folder passes.
    if (::access(name.constData(), F_OK) == 0 && ::access(name.constData(), R_OK | W_OK | X_OK))
        throw Error(QStringLiteral("Keine Berechtigung für den Sperrordner <%1> der eingebetteten "
                                   "Firebird-Engine (ServerMode ist nicht Super): der Benutzer "
                                   "muss zur Gruppe des Ordners gehören (z. B. firebird).")
                        .arg(folder));
    // The engine takes this lock while it sets up its shared files; a process that stopped
    // while holding it would make the engine wait without end.
    const QByteArray init = QFile::encodeName(folder + QStringLiteral("/fb_init"));
    // O_NOFOLLOW refuses a symbolic link in place of the file. A missing file means no engine has
    // started here, so there is nothing to wait for.
    const int fd = ::open(init.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    bool free = false;
    // Polls every 100 ms, maxSeconds × 10 + 1 times: 30 gives 301 tries, about 30 seconds, and 0
    // gives one try. A shared non-blocking flock fails only while another process holds the
    // exclusive lock.
    for (int waited = 0; waited <= maxSeconds * 10 && !free; ++waited) {
        free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        if (!free)
            QThread::msleep(100);
    }
    ::close(fd);
    if (!free)
        throw Error(QStringLiteral("Die eingebettete Firebird-Engine kann nicht starten: ein "
                                   "anderer Prozess hält die Sperre <%1> seit %2 Sekunden.")
                        .arg(QFile::decodeName(init))
                        .arg(maxSeconds));
}

// A match is by device and inode, so another spelling of the path or a hard link to the file is
// found as well. Processes whose fd folder this user may not read give empty lists and are passed
// over.
QStringList processesHoldingFile(const QString& path) {
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return {};
    QStringList holders;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || pid == ::getpid())
            continue;
        const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdFolder).entryList(QDir::AllEntries | QDir::System);
        for (const QString& fdName : fds) {
            struct stat info {};
            const QByteArray link = QFile::encodeName(fdFolder + QLatin1Char('/') + fdName);
            // stat on /proc/<pid>/fd/<n> follows the link to the open file itself.
            if (::stat(link.constData(), &info) != 0 || info.st_dev != target.st_dev ||
                info.st_ino != target.st_ino)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            const QString command = comm.open(QIODevice::ReadOnly)
                                        ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                        : QStringLiteral("?");
            holders << QStringLiteral("%1 (Prozess %2)").arg(command).arg(pid);
            // One entry per process, however many descriptors it has on the file.
            break;
        }
    }
    return holders;
}

QString heldByOtherProcessText(const QString& path) {
    const QStringList holders = processesHoldingFile(path);
    // With no holder found, the text names another engine in general.
    if (holders.isEmpty())
        return QStringLiteral("Die Datenbank <%1> ist von einer anderen Firebird-Engine geöffnet "
                              "(einem Server oder einem anderen Programm).")
            .arg(path);
    return QStringLiteral("Die Datenbank <%1> ist von einem anderen Prozess geöffnet: %2.")
        .arg(path, holders.join(QStringLiteral(", ")));
}

bool isAlreadyOpenedError(long gdsCode, const QString& text) {
    // The text test covers errors that carry no code.
    return gdsCode == isc_already_opened ||
           text.contains(QLatin1String("already opened with engine instance"));
}

} // namespace ds::fb
