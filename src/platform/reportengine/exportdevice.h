#pragma once
// The file an export filter writes through a device (the PDF writer, the image writers): a
// temporary file beside the target (text::AtomicFile) that replaces the target only when
// every byte has been written, synced and closed. A failed write is kept and told by commit(),
// since the writers using the device do not look at what their writes return.

#include "platform/text/atomicfile.h"

#include <QIODevice>
#include <QString>

namespace ds::report {

class ExportDevice : public QIODevice {
public:
    // Creates the temporary file (readable by its owner only) and opens the device for
    // writing. Throws ExportError.
    explicit ExportDevice(const QString& path);
    ~ExportDevice() override;
    ExportDevice(const ExportDevice&) = delete;
    ExportDevice& operator=(const ExportDevice&) = delete;

    const QString& path() const { return m_path; }
    // Throws ExportError with the reason of the first failed write, if one failed (the
    // temporary file is dropped then).
    void checkWrites();
    // Replaces the target; throws ExportError as checkWrites, or when the file cannot be
    // completed.
    void commit();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QString m_path;
    text::AtomicFile m_file;
    QString m_failure; // the file layer's message of the first failed write
};

} // namespace ds::report
