/*
 * Implements Store over a directory on a local or mounted file system. put writes through
 * text::AtomicFile, so the file appears under its name only at commit, and turns FileError into
 * RemoteError. get streams a file to a Sink in chunks, list returns file names sorted by name, and
 * remove deletes one file. put and list first require the folder to exist, while get and remove
 * fail on their own file operation instead.
 */
#include "platform/remote/folderstore.h"

#include "platform/remote/remoteerror.h"
#include "platform/text/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ds::remote {
namespace {

// 1024 * 1024 = 1048576 bytes for each read and write.
constexpr qint64 kChunk = 1024 * 1024;

} // namespace

FolderStore::FolderStore(QString folder) : m_folder(std::move(folder)) {}

QString FolderStore::address() const {
    const QString f = QDir::fromNativeSeparators(m_folder);
    return f.endsWith(u'/') ? f : f + u'/';
}

QString FolderStore::path(const QString& name) const {
    return QDir(m_folder).filePath(name);
}

void FolderStore::requireFolder() const {
    // The folder is only checked, never created.
    if (!QFileInfo(m_folder).isDir())
        throw RemoteError(QStringLiteral("der Ordner <%1> ist nicht vorhanden").arg(m_folder));
}

void FolderStore::put(const QString& name, qint64 size, const Reader& read) {
    requireFolder();
    try {
        text::AtomicFile out(path(name), text::AtomicFile::Links::Replace);
        // The new file is readable and writable by its owner only.
        out.open(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QByteArray buffer(kChunk, Qt::Uninitialized);
        qint64 done = 0;
        while (done < size) {
            // Asks for no more than the bytes still due, and stops when read returns zero or less.
            const qint64 n = read(buffer.data(), std::min(kChunk, size - done));
            if (n <= 0)
                break;
            out.write(buffer.constData(), n);
            done += n;
        }
        out.commit(); // synced, renamed, the folder synced
    } catch (const text::FileError& e) {
        throw RemoteError(QString::fromUtf8(e.what()));
    }
}

void FolderStore::get(const QString& name, const Sink& sink) {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        throw RemoteError(QStringLiteral("<%1> kann nicht gelesen werden: %2")
                              .arg(file.fileName(), file.errorString()));
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kChunk);
        if (n < 0)
            throw RemoteError(QStringLiteral("<%1> kann nicht gelesen werden: %2")
                                  .arg(file.fileName(), file.errorString()));
        // A read of zero bytes marks the end of the file.
        if (n == 0)
            return;
        sink(buffer.constData(), n);
    }
}

QStringList FolderStore::list() {
    requireFolder();
    // Hidden and system files are included and folders are left out; names are sorted.
    return QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void FolderStore::remove(const QString& name) {
    QFile file(path(name));
    if (!file.remove())
        throw RemoteError(QStringLiteral("<%1> kann nicht gelöscht werden: %2")
                              .arg(file.fileName(), file.errorString()));
}

} // namespace ds::remote
