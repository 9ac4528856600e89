/*
 * Builds checked transfers on top of any Store. uploadOnce sends a local file while hashing it,
 * reads the copy back to compare, then writes a side file in the sha256sum layout; UploadVerified
 * repeats it on transient errors with doubling pauses. DownloadVerified checks that the name is
 * listed, takes the expected hash from the side file if there is one, and commits the local
 * AtomicFile only after the hash matches. ProbeStore writes, reads and removes a small file, and
 * OpenStore picks the Store for a destination kind.
 */
#include "platform/remote/store.h"

#include "platform/remote/folderstore.h"
#include "platform/remote/remoteerror.h"
#include "platform/remote/sftpstore.h"
#include "platform/text/atomicfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace ds::remote {
namespace {

// A function-local static that stays empty until setRetryPause installs a replacement; while it is
// empty, pauseFor sleeps the current thread.
std::function<void(int)>& retryPause() {
    static std::function<void(int)> pause;
    return pause;
}

void pauseFor(int seconds) {
    if (retryPause())
        retryPause()(seconds);
    else
        QThread::sleep(seconds);
}

Verified uploadOnce(Store& store, const QString& localPath, const QString& name,
                    const Progress& progress) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw RemoteError(QStringLiteral("<%1> kann nicht gelesen werden: %2")
                              .arg(localPath, file.errorString()));
    const qint64 size = file.size();
    QCryptographicHash sent(QCryptographicHash::Sha256);
    qint64 done = 0;
    store.put(name, size, [&](char* data, qint64 max) {
        const qint64 n = file.read(data, max);
        if (n < 0)
            throw RemoteError(QStringLiteral("<%1> kann nicht gelesen werden: %2")
                                  .arg(localPath, file.errorString()));
        sent.addData(QByteArrayView(data, n));
        done += n;
        if (progress)
            progress(done);
        return n;
    });
    // A count other than the size read at open means the file changed length while it was being
    // sent.
    if (done != size)
        throw RemoteError(
            QStringLiteral("<%1> hat sich während der Kopie verändert").arg(localPath));
    QCryptographicHash back(QCryptographicHash::Sha256);
    qint64 backBytes = 0;
    store.get(name, [&](const char* data, qint64 n) {
        back.addData(QByteArrayView(data, n));
        backBytes += n;
    });
    const QByteArray hex = sent.result().toHex();
    // Both the byte count and the hash of the read-back copy must match; the message shows both
    // hashes in hex.
    if (backBytes != size || back.result() != sent.result())
        throw RemoteError(
            QStringLiteral("die gelesene Kopie weicht ab (%1 statt %2 Bytes, "
                           "SHA-256 %3 statt %4)")
                .arg(backBytes)
                .arg(size)
                .arg(QString::fromLatin1(back.result().toHex()), QString::fromLatin1(hex)));
    // Side file in the sha256sum layout: 64 hex digits, two spaces, the name and a newline. It is
    // written last, so it appears only for a copy that read back correctly.
    const QByteArray side = hex + "  " + name.toUtf8() + '\n';
    qint64 offset = 0;
    store.put(ChecksumName(name), side.size(), [&](char* data, qint64 max) {
        const qint64 n = std::min(max, side.size() - offset);
        std::memcpy(data, side.constData() + offset, size_t(n));
        offset += n;
        return n;
    });
    return {size, hex};
}

// Only the first 64 characters matter. Appending stops once 4096 bytes are held, so a huge side
// file is not kept in memory, though one chunk may still reach past the limit.
QByteArray expectedChecksum(Store& store, const QString& name) {
    QByteArray text;
    store.get(ChecksumName(name), [&](const char* data, qint64 n) {
        if (text.size() < 4096)
            text.append(data, n);
    });
    const QByteArray hex = text.left(64).toLower();
    // fromHex skips characters that are not hex digits, so the round trip equals hex only when all
    // 64 characters are hex digits.
    if (hex.size() != 64 || QByteArray::fromHex(hex).toHex() != hex)
        throw RemoteError(
            QStringLiteral("die Prüfsummendatei <%1> ist unlesbar").arg(ChecksumName(name)));
    return hex;
}

} // namespace

QString ChecksumName(const QString& name) {
    return name + QStringLiteral(".sha256");
}

void setRetryPause(std::function<void(int seconds)> pause) {
    retryPause() = std::move(pause);
}

// S3 and any kind the switch does not return for fall through to the throw below.
std::unique_ptr<Store> OpenStore(const Destination& destination, const QString& knownHosts) {
    switch (destination.kind) {
    case Kind::Folder:
        return std::make_unique<FolderStore>(destination.folder);
    case Kind::Sftp:
        return std::make_unique<SftpStore>(destination, knownHosts);
    case Kind::S3:
        break;
    }
    throw RemoteError(
        QStringLiteral("S3-Ziele werden von dieser Programmversion noch nicht unterstützt"));
}

Verified UploadVerified(Store& store, const QString& localPath, const QString& name,
                        const Progress& progress, int attempts) {
    // Example with attempts 3: a transient failure on attempt 1 waits 1 s, one on attempt 2 waits
    // 2 s, and one on attempt 3 is rethrown. With attempts 1 or less the first error is rethrown,
    // and errors that are not transient are never retried. Each attempt starts again by reopening
    // the local file.
    for (int attempt = 1;; ++attempt) {
        try {
            return uploadOnce(store, localPath, name, progress);
        } catch (const RemoteError& e) {
            if (!e.transient() || attempt >= attempts)
                throw;
            pauseFor(1 << (attempt - 1));
        }
    }
}

Verified DownloadVerified(Store& store, const QString& name, const QString& localTarget,
                          const Progress& progress) {
    // Listing first gives a clear message for a missing name. The side file is optional: an empty
    // expected means no hash check.
    const QStringList names = store.list();
    if (!names.contains(name))
        throw RemoteError(QStringLiteral("<%1> ist dort nicht vorhanden").arg(name));
    QByteArray expected;
    if (names.contains(ChecksumName(name)))
        expected = expectedChecksum(store, name);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 bytes = 0;
    // A FileError from writing or committing the local file is turned into RemoteError, so callers
    // handle one error type; RemoteError from the store passes through unchanged.
    try {
        text::AtomicFile out(localTarget, text::AtomicFile::Links::Replace);
        out.open(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        store.get(name, [&](const char* data, qint64 n) {
            out.write(data, n);
            hash.addData(QByteArrayView(data, n));
            bytes += n;
            if (progress)
                progress(bytes);
        });
        const QByteArray hex = hash.result().toHex();
        if (!expected.isEmpty() && hex != expected)
            throw RemoteError(QStringLiteral("SHA-256 der geholten Datei %1 statt %2")
                                  .arg(QString::fromLatin1(hex), QString::fromLatin1(expected)));
        out.commit();
        return {bytes, hex};
    } catch (const text::FileError& e) {
        throw RemoteError(QString::fromUtf8(e.what()));
    }
}

void ProbeStore(Store& store) {
    // The process id keeps probes of processes running at the same time apart. The current time in
    // the content means a leftover file under the same name cannot pass as this probe's read-back.
    const QString name =
        QStringLiteral(".datensicherung-probe-%1").arg(QCoreApplication::applicationPid());
    const QByteArray probe =
        "Datensicherung: Probe " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // step puts the failing stage in front of the message and keeps the transient flag; exceptions
    // other than RemoteError pass through without the prefix.
    auto step = [](const QString& what, const std::function<void()>& action) {
        try {
            action();
        } catch (const RemoteError& e) {
            throw RemoteError(what + QStringLiteral(": ") + e.message(), e.transient());
        }
    };
    step(QStringLiteral("Schreiben"), [&] {
        qint64 offset = 0;
        store.put(name, probe.size(), [&](char* data, qint64 max) {
            const qint64 n = std::min(max, probe.size() - offset);
            std::memcpy(data, probe.constData() + offset, size_t(n));
            offset += n;
            return n;
        });
    });
    QByteArray back;
    step(QStringLiteral("Lesen"), [&] {
        store.get(name, [&](const char* data, qint64 n) { back.append(data, n); });
        // The comparison sits inside the step, so a mismatch reads "Lesen: …". If writing or
        // reading fails, the delete is not attempted.
        if (back != probe)
            throw RemoteError(QStringLiteral("die gelesene Probe weicht ab"));
    });
    step(QStringLiteral("Löschen"), [&] { store.remove(name); });
}

// Rounds half up at each unit: 1536 gives "2 KB", 1048575 gives "1024 KB", and 1023 gives "1023
// Bytes".
QString SizeText(qint64 bytes) {
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = kKilo * kKilo;
    if (bytes >= kMega)
        return QStringLiteral("%1 MB").arg((bytes + kMega / 2) / kMega);
    if (bytes >= kKilo)
        return QStringLiteral("%1 KB").arg((bytes + kKilo / 2) / kKilo);
    return QStringLiteral("%1 Bytes").arg(bytes);
}

} // namespace ds::remote
