#include "platform/text/textfile.h"

#include "platform/text/atomicfile.h"
#include "platform/text/windows1252.h"

#include <QFile>
#include <QFileInfo>

namespace ds::text {

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

std::optional<QStringList> readLines(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(path, file.errorString())
                            .toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(path, file.errorString())
                            .toStdString());
    return splitLines(fromWindows1252(bytes));
}

void writeBytes(const QString& path, const QByteArray& bytes,
                std::optional<QFileDevice::Permissions> permissions) {
    AtomicFile file(path);
    file.open(permissions);
    file.write(bytes);
    file.commit();
}

void writeLines(const QString& path, const QStringList& lines,
                std::optional<QFileDevice::Permissions> permissions) {
    QByteArray bytes;
    qsizetype total = 0;
    for (const QString& line : lines)
        total += line.size() + 2;
    bytes.reserve(total);
    for (const QString& line : lines) {
        bytes += toWindows1252(line);
        bytes += "\r\n";
    }
    writeBytes(path, bytes, permissions);
}

} // namespace ds::text
