#pragma once

#include "harness/process.h"
#include "platform/archive/spanmedia.h"
// Helpers of the archive tests: the peer programs (Info-ZIP, 7-Zip, Python's zipfile) and
// small file utilities.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <sys/stat.h>

namespace peers {

using Result = harness::ProcessResult;
using harness::run;

inline Result unzipTest(const QString& archive) {
    return run(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
}

inline Result sevenZipTest(const QString& archive, const QString& password = QString()) {
    // -p always given so that 7z never asks.
    return run(QStringLiteral("7z"),
               {QStringLiteral("t"), QStringLiteral("-p") + password, archive});
}

inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

// The inode of the file at path (0 when there is none): a file replaced keeps none of it.
inline quint64 inodeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Compressible but not trivial content.
inline QByteArray someData(qsizetype size, quint32 seed = 1) {
    QRandomGenerator gen(seed);
    QByteArray data;
    data.reserve(size);
    static const char* const words[] = {"Kunde ",  "Rechnung", " 4711 ",
                                        "Betrag ", "\r\n",     "Datum "};
    while (data.size() < size) {
        data.append(words[gen.bounded(6)]);
        if (gen.bounded(4) == 0)
            data.append(char(gen.bounded(256)));
    }
    data.truncate(size);
    return data;
}

// Every file below dir, relative, sorted.
inline QStringList filesBelow(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// An archive with the given raw entry names, written by Python's zipfile (it stores names
// as given, which our own writer never would).
inline bool writeRawArchive(const QString& archive, const QStringList& names) {
    QString script = QStringLiteral("import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                    "    for n in sys.argv[2:]:\n"
                                    "        z.writestr(zipfile.ZipInfo(n), b'payload')\n");
    QStringList args{QStringLiteral("-c"), script, archive};
    args += names;
    return run(QStringLiteral("python3"), args).exitCode == 0;
}

// Makes dir refuse new files, for root too (immutable flag). False when that is impossible.
inline bool makeReadOnly(const QString& dir) {
    QFile(dir).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    run(QStringLiteral("chattr"), {QStringLiteral("+i"), dir});
    QFile probe(dir + QStringLiteral("/.probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        return false;
    }
    return true;
}

inline void makeWritable(const QString& dir) {
    run(QStringLiteral("chattr"), {QStringLiteral("-i"), dir});
    QFile(dir).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Media of a given capacity each: the medium in place is the folder "drive"; a medium taken
// out goes with its files to "shelf/<n>". All volumes side by side: collect().
class ShelfMedia : public ds::archive::SpanMedia {
public:
    ShelfMedia(const QString& root, QList<qint64> capacities)
        : m_root(root), m_capacities(std::move(capacities)) {
        QDir().mkpath(folder());
    }
    QString folder() const override { return m_root + QStringLiteral("/drive"); }
    qint64 freeSpace() const override {
        qint64 used = 0;
        for (const QFileInfo& f : QDir(folder()).entryInfoList(QDir::Files))
            used += f.size();
        return m_current < m_capacities.size() ? m_capacities.at(m_current) - used : 0;
    }
    bool nextMedium(int volumeNumber, const QString& volumeFileName) override {
        prompts
            << QStringLiteral("%1 %2").arg(volumeNumber).arg(QFileInfo(volumeFileName).fileName());
        const QString shelf = QStringLiteral("%1/shelf/%2").arg(m_root).arg(++m_current);
        QDir().mkpath(shelf);
        for (const QFileInfo& f : QDir(folder()).entryInfoList(QDir::Files))
            QFile::rename(f.filePath(), shelf + u'/' + f.fileName());
        return m_current < m_capacities.size();
    }
    // Files on each medium, in order, the one in place last.
    QList<QStringList> media() const {
        QList<QStringList> all;
        for (int i = 1; i <= m_current; ++i)
            all << QDir(QStringLiteral("%1/shelf/%2").arg(m_root).arg(i)).entryList(QDir::Files);
        all << QDir(folder()).entryList(QDir::Files);
        return all;
    }
    // Copies every volume into one folder and returns it.
    QString collect() const {
        const QString set = m_root + QStringLiteral("/set");
        QDir().mkpath(set);
        QDirIterator it(m_root, {QStringLiteral("*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.startsWith(set))
                QFile::copy(file, set + u'/' + QFileInfo(file).fileName());
        }
        return set;
    }
    QStringList prompts;

private:
    QString m_root;
    QList<qint64> m_capacities;
    int m_current = 0;
};

} // namespace peers
