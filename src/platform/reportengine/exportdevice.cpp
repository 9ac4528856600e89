/*
 * ExportDevice is a write-only QIODevice that passes every write into a text::AtomicFile. The
 * constructor opens the file and then the device. writeData keeps the first failure and refuses
 * all later writes. commit() first raises any kept failure, then closes the device and completes
 * the file, so commit must come after the last write.
 */
#include "exportdevice.h"

#include "exportfilter.h"

namespace ds::report {

ExportDevice::ExportDevice(const QString& path)
    : m_path(path), m_file(path, text::AtomicFile::Links::Follow) {
    try {
        m_file.open(kExportPermissions);
    } catch (const text::FileError& e) {
        throwWriteFailure(path, e);
    }
    // The device is opened only once the file has opened. Unbuffered passes each write straight to
    // writeData.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

ExportDevice::~ExportDevice() = default;

qint64 ExportDevice::readData(char*, qint64) {
    // The device is write-only, so any read reports an error.
    return -1;
}

qint64 ExportDevice::writeData(const char* data, qint64 size) {
    // Once a write has failed, every later write returns -1 without touching the file, so
    // m_failure keeps the first reason.
    if (!m_failure.isEmpty())
        return -1;
    try {
        m_file.write(data, size);
        return size;
    } catch (const text::FileError& e) {
        m_failure = QString::fromUtf8(e.what());
        setErrorString(m_failure);
        return -1;
    }
}

void ExportDevice::checkWrites() {
    if (m_failure.isEmpty())
        return;
    // The file is discarded before the throw, so a failed export leaves no partial output behind.
    m_file.discard();
    throwWriteFailure(m_path, text::FileError(m_failure.toStdString()));
}

void ExportDevice::commit() {
    checkWrites();
    // The QIODevice side is closed before the file is committed.
    if (isOpen())
        QIODevice::close();
    try {
        m_file.commit();
    } catch (const text::FileError& e) {
        throwWriteFailure(m_path, e);
    }
}

} // namespace ds::report
