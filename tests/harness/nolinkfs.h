/*
 * Creates a scratch file system without hard links for tests. The constructor makes the mount
 * point, gives up early unless it runs as root with DS_TEST_NO_MOUNT unset, sets the image file's
 * length, then tries vfat through a loop mount and falls back to exFAT on an explicitly attached
 * loop device through FUSE. Failing steps write their reason into m_why, so why() reports the last
 * thing that went wrong. The destructor tears down in reverse: unmount, detach the loop device if
 * one was attached, remove the image. Copying is deleted so that no two objects tear down the same
 * mount.
 */
#pragma once
// A small file system without hard links, as on FAT and exFAT media and some network shares:
// an image file of the test's own, made with mkfs.vfat and mounted through a loop device where
// the kernel has vfat, else made with mkfs.exfat and mounted through FUSE (exfat-fuse).
// Mounting needs the rights of root (as in CI); where it fails, mounted() is false and
// why() says what was missing.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace nolinkfs {

class NoHardLinkFileSystem {
public:
    NoHardLinkFileSystem(const QString& mountPoint, const QString& imageFile,
                         qint64 bytes = 64 * 1024 * 1024)
        : m_mountPoint(mountPoint), m_image(imageFile) {
        QDir().mkpath(mountPoint);
        // The mount point was created just before this check, so path() names an existing folder
        // even when nothing gets mounted.
        if (::geteuid() != 0 || qEnvironmentVariableIsSet("DS_TEST_NO_MOUNT")) {
            m_why = QStringLiteral("mounting needs root");
            return;
        }
        if (!makeImage(bytes))
            return;
        // tryExfat runs only when tryVfat failed; its own missing-tool and losetup messages are
        // appended after the vfat reason with "; ".
        if (tryVfat() || tryExfat())
            return;
        m_why += QStringLiteral(" (neither vfat nor FUSE exFAT can be mounted here)");
    }
    ~NoHardLinkFileSystem() {
        // If the plain umount fails, the lazy "-l" form is tried so the mount point is still
        // released.
        if (m_mounted && !run(QStringLiteral("umount"), {m_mountPoint}))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        // m_loop is set only by tryExfat, and only after losetup succeeded, so the vfat path never
        // detaches anything here.
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
        QFile::remove(m_image);
    }
    NoHardLinkFileSystem(const NoHardLinkFileSystem&) = delete;
    NoHardLinkFileSystem& operator=(const NoHardLinkFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_mountPoint; }
    QString kind() const { return m_kind; }
    QString why() const { return m_why; }

private:
    // Counts as success only when the program ends within 30 seconds, normally, with exit code 0;
    // on failure m_why is replaced, not appended, by the program name, its trimmed standard error
    // and QProcess's error string.
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        const bool ok = process.waitForFinished(30000) &&
                        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok)
            m_why = program + QStringLiteral(": ") +
                    QString::fromLocal8Bit(process.readAllStandardError()).trimmed() +
                    process.errorString();
        return ok;
    }

    bool makeImage(qint64 bytes) {
        QFile image(m_image);
        // Resizing the freshly truncated file gives the image its full length (64 MiB by default)
        // before a mkfs tool formats it in place.
        if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes)) {
            m_why = QStringLiteral("image file: ") + image.errorString();
            return false;
        }
        return true;
    }

    bool tryVfat() {
        if (QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat")).isEmpty()) {
            m_why = QStringLiteral("mkfs.vfat missing (dosfstools)");
            return false;
        }
        // With "-o loop", mount attaches the loop device itself, so no device name is kept for the
        // destructor.
        if (!run(QStringLiteral("mkfs.vfat"), {m_image}) ||
            !run(QStringLiteral("mount"),
                 {QStringLiteral("-t"), QStringLiteral("vfat"), QStringLiteral("-o"),
                  QStringLiteral("loop"), m_image, m_mountPoint}))
            return false;
        m_kind = QStringLiteral("vfat");
        m_mounted = true;
        return true;
    }

    bool tryExfat() {
        if (QStandardPaths::findExecutable(QStringLiteral("mkfs.exfat")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("mount.exfat-fuse")).isEmpty()) {
            m_why += QStringLiteral("; mkfs.exfat or mount.exfat-fuse missing (exfatprogs, "
                                    "exfat-fuse)");
            return false;
        }
        // A failing mkfs.exfat or mount.exfat-fuse goes through run, which replaces m_why and so
        // drops the vfat reason gathered before.
        if (!run(QStringLiteral("mkfs.exfat"), {m_image}))
            return false;
        // As root, exfat-fuse wants a block device.
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"),
                      {QStringLiteral("-f"), QStringLiteral("--show"), m_image});
        if (!losetup.waitForFinished(30000) || losetup.exitCode() != 0) {
            m_why += QStringLiteral("; losetup: ") +
                     QString::fromLocal8Bit(losetup.readAllStandardError()).trimmed();
            return false;
        }
        // losetup --show prints the device it chose; that name is kept so the destructor can
        // detach it with "losetup -d".
        m_loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        if (!run(QStringLiteral("mount.exfat-fuse"), {m_loop, m_mountPoint}))
            return false;
        m_kind = QStringLiteral("exFAT (FUSE)");
        m_mounted = true;
        return true;
    }

    QString m_mountPoint;
    QString m_image;
    QString m_loop;
    QString m_kind;
    QString m_why;
    // Set only after a successful mount; the destructor unmounts only when it is true.
    bool m_mounted = false;
};

} // namespace nolinkfs
