#include "dbf/stagedfile.h"

#include "dbf/dbferror.h"

#include <QRandomGenerator>
#include <filesystem>
#include <system_error>

namespace ds::dbf {
namespace {

std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

StagedFile::StagedFile(const QString& finalPath) : m_finalPath(finalPath) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString suffix = QStringLiteral(".~%1").arg(QRandomGenerator::global()->generate(), 8,
                                                          16, QLatin1Char('0'));
        m_file.setFileName(finalPath + suffix);
        if (m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly))
            return;
        if (!m_file.exists())
            break;
    }
    throw DbfError(QStringLiteral("Datei \"%1\" kann nicht angelegt werden: %2")
                       .arg(finalPath, m_file.errorString()));
}

StagedFile::~StagedFile() {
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
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        fail(m_file.errorString());
}

void StagedFile::commit() {
    std::error_code ec;
    std::filesystem::rename(fsPath(m_file.fileName()), fsPath(m_finalPath), ec);
    if (ec)
        fail(QString::fromLocal8Bit(ec.message()));
    m_committed = true;
}

} // namespace ds::dbf
