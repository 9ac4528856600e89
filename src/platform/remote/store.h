#pragma once
// A destination's files, as one interface over a mounted folder, an SFTP server and (later) an
// S3 bucket. Every operation throws RemoteError with a German text on failure.

#include "platform/remote/destination.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace ds::remote {

// Fills data with up to max bytes; returns how many (0 at the end). May throw.
using Reader = std::function<qint64(char* data, qint64 max)>;
// Takes the next bytes of a file being read.
using Sink = std::function<void(const char* data, qint64 size)>;
// Bytes done so far of the current transfer.
using Progress = std::function<void(qint64 done)>;

class Store {
public:
    virtual ~Store() = default;
    virtual QString address() const = 0;
    // Writes size bytes from read under name: into a temporary name first (synced where the
    // protocol allows), visible under name only once complete, replacing an older one.
    virtual void put(const QString& name, qint64 size, const Reader& read) = 0;
    // Reads the file name through sink.
    virtual void get(const QString& name, const Sink& sink) = 0;
    // The names of the files in the destination's folder (not its sub-folders).
    virtual QStringList list() = 0;
    virtual void remove(const QString& name) = 0;
};

// The store of a destination. knownHosts: the file in which SFTP host keys are pinned.
std::unique_ptr<Store> OpenStore(const Destination& destination, const QString& knownHosts);

// The side file that holds an archive's SHA-256 at a destination: name + ".sha256".
QString ChecksumName(const QString& name);

struct Verified {
    qint64 bytes = 0;
    QByteArray sha256; // lower-case hex
};

// Copies the local file to the store under name, hashing what is sent, then reads the copy
// back: it counts only when size and SHA-256 agree. Writes the side file afterwards. A
// transient fault is tried again (at most attempts times, waiting 1, 2, 4 … s between).
// Throws RemoteError; the local file is only read.
Verified UploadVerified(Store& store, const QString& localPath, const QString& name,
                        const Progress& progress, int attempts = 3);

// Reads name from the store into localTarget (a temporary file renamed into place once
// complete), and checks it against the side file when the destination has one (a mismatch
// keeps the old localTarget and throws). Throws RemoteError.
Verified DownloadVerified(Store& store, const QString& name, const QString& localTarget,
                          const Progress& progress);

// Checks that the destination can be used: writes a small probe file under a name of its own
// (".datensicherung-probe-<process id>"), reads it back, compares and deletes it. Throws
// RemoteError naming what failed: "Schreiben: …", "Lesen: …", "Löschen: …".
void ProbeStore(Store& store);

// "257 MB", "12 KB", "80 Bytes": sizes in the run log.
QString SizeText(qint64 bytes);

// Waits between attempts; tests replace it to keep retries quick.
void setRetryPause(std::function<void(int seconds)> pause);

} // namespace ds::remote
