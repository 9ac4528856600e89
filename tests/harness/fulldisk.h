#pragma once
// A small file system of the test's own, to fill up: a tmpfs mounted at a folder. Mounting
// needs the rights of root (as in CI); where it is refused, mounted() is false and the fault
// tests use the write-fault injection of text::SetWriteFaults instead.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <unistd.h>

namespace fulldisk {

class SmallFileSystem {
public:
    SmallFileSystem(const QString& mountPoint, qint64 bytes) : m_mountPoint(mountPoint) {
        QDir().mkpath(mountPoint);
        if (::geteuid() != 0 || qEnvironmentVariableIsSet("DS_TEST_NO_MOUNT"))
            return;
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1,mode=0755").arg(bytes), QStringLiteral("tmpfs"),
                     mountPoint});
        m_mounted = mount.waitForFinished(20000) && mount.exitStatus() == QProcess::NormalExit &&
                    mount.exitCode() == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_mountPoint; }

    // Writes a filler file until the file system refuses more bytes, then gives back about
    // leave bytes (whole pages).
    void fill(qint64 leave = 0) {
        QFile filler(m_mountPoint + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size()) {
        }
        const QByteArray byte(1, '\0');
        while (filler.write(byte) == 1) {
        }
        if (leave > 0)
            filler.resize(std::max<qint64>(0, filler.size() - leave));
    }

private:
    QString m_mountPoint;
    bool m_mounted = false;
};

} // namespace fulldisk
