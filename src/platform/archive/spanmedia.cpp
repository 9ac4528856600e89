#include "platform/archive/spanmedia.h"

#include "platform/archive/ziperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace ds::archive {
namespace {

// "/dev/sdb1" -> "/sys/class/block/sdb1"; a partition's removable flag sits on its disk.
bool blockDeviceIsRemovable(const QByteArray& device) {
    if (!device.startsWith("/dev/"))
        return false;
    const QString name = QString::fromLocal8Bit(device.mid(5));
    // canonicalFilePath follows the /sys/class/block link into the device tree; it is empty when
    // no such device exists, which skips the loop.
    QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    // At most two places are tried: the device's own directory, then its parent, which for a
    // partition is its disk.
    for (int up = 0; up < 2 && !sysPath.isEmpty(); ++up) {
        QFile flag(sysPath + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
        sysPath = QFileInfo(sysPath).path();
    }
    return false;
}

} // namespace

RemovableMedia::RemovableMedia(QString folder, MediumPrompt prompt)
    : m_folder(std::move(folder)), m_prompt(std::move(prompt)) {}

qint64 RemovableMedia::freeSpace() const {
    QStorageInfo storage(m_folder);
    storage.refresh();
    // An invalid or unready storage reports 0 free bytes.
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : 0;
}

bool RemovableMedia::nextMedium(int volumeNumber, const QString& volumeFileName) {
    if (!m_prompt)
        throw ZipError(QStringLiteral("Teil %1 <%2> braucht einen weiteren Datenträger, "
                                      "aber niemand kann ihn einlegen")
                           .arg(volumeNumber)
                           .arg(volumeFileName));
    return m_prompt(volumeNumber, volumeFileName);
}

bool IsRemovableMediumRoot(const QString& folder) {
    if (folder == QLatin1String("A:\\") || folder == QLatin1String("B:\\"))
        return true;
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    const QStorageInfo storage(folder);
    // A folder that only lies inside a mounted medium is refused, because its canonical path must
    // equal the mount root.
    if (!storage.isValid() ||
        QDir::cleanPath(storage.rootPath()) != QDir::cleanPath(info.canonicalFilePath()))
        return false;
    return blockDeviceIsRemovable(storage.device());
}

} // namespace ds::archive
