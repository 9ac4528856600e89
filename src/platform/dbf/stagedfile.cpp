/*
 * Stages a file under a random name beside its target and moves it into place by rename, and moves
 * an existing file aside so that it can be put back. Both classes build their temporary names with
 * freeName and move files with renameOver, which replaces whatever lies at the target; every
 * failure becomes a DbfError carrying the system's reason. StagedFile expects write or writeAt,
 * then finish, then commit. Until commit succeeds, its destructor deletes the temporary file.
 */
#include "platform/dbf/stagedfile.h"

#include "platform/dbf/dbferror.h"

#include <QRandomGenerator>
#include <filesystem>
#include <system_error>

namespace ds::dbf {
namespace {

// On Windows the wide string keeps every character; elsewhere QFile::encodeName gives the bytes
// the file system expects.
std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString freeName(const QString& path) {
    // The suffix is ".~" plus a random 32-bit value as eight zero-padded hex digits, e.g.
    // "t.dbf.~0000a3f1". Names can clash, so callers retry.
    return path + QStringLiteral(".~%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                             QLatin1Char('0'));
}

// Renames from over to; empty on success, else the system's reason.
QString renameOver(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return ec ? QString::fromLocal8Bit(ec.message()) : QString();
}

} // namespace

StagedFile::StagedFile(const QString& finalPath) : m_finalPath(finalPath) {
    // NewOnly makes open fail on a name that is already taken, so an existing file is never
    // overwritten.
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_file.setFileName(freeName(finalPath));
        // A table holds the database's data: readable by its owner only, whatever the umask.
        if (m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return;
        // A failure on a name that does not exist is not a clash (a missing folder, no
        // permission), so another name would not help.
        if (!m_file.exists())
            break;
    }
    // errorString is the one from the last attempt.
    throw DbfError(QStringLiteral("Datei \"%1\" kann nicht angelegt werden: %2")
                       .arg(finalPath, m_file.errorString()));
}

StagedFile::~StagedFile() {
    // After commit the temporary name no longer exists, so nothing is removed.
    if (!m_committed) {
        m_file.close();
        m_file.remove();
    }
}

void StagedFile::fail(const QString& reason) const {
    throw DbfError(
        QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2").arg(m_finalPath, reason));
}

void StagedFile::write(const QByteArray& bytes) {
    if (m_file.write(bytes) != bytes.size())
        fail(m_file.errorString());
}

void StagedFile::writeAt(qint64 offset, const QByteArray& bytes) {
    if (!m_file.seek(offset))
        fail(m_file.errorString());
    write(bytes);
}

void StagedFile::finish() {
    // error() also catches a failure left over from an earlier operation on the file.
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
    m_file.close();
    // Closing can fail on its own when the system writes back, hence this second check.
    if (m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
}

void StagedFile::commit() {
    // A failed rename leaves m_committed false, so the destructor still removes the staged file.
    const QString error = renameOver(m_file.fileName(), m_finalPath);
    if (!error.isEmpty())
        fail(error);
    m_committed = true;
}

SetAsideFile::SetAsideFile(const QString& path) : m_path(path) {
    if (!QFile::exists(path))
        return;
    // The loop ends once m_aside is set. A name that is already taken is skipped, not overwritten.
    for (int attempt = 0; attempt < 20 && m_aside.isEmpty(); ++attempt) {
        const QString aside = freeName(path);
        if (QFile::exists(aside))
            continue;
        const QString error = renameOver(path, aside);
        if (!error.isEmpty())
            throw DbfError(
                QStringLiteral("Datei \"%1\" kann nicht ersetzt werden: %2").arg(path, error));
        m_aside = aside;
    }
}

SetAsideFile::~SetAsideFile() {
    // The result is ignored because a destructor must not throw.
    if (!m_aside.isEmpty())
        renameOver(m_aside, m_path);
}

void SetAsideFile::discard() {
    if (!m_aside.isEmpty())
        QFile::remove(m_aside);
    m_aside.clear();
}

} // namespace ds::dbf
