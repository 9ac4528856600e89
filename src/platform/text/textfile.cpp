#include "platform/text/textfile.h"

#include "platform/text/atomicfile.h"
#include "platform/text/windows1252.h"

#include <QFile>
#include <QFileInfo>

namespace ds::text {

QStringList splitLines(const QString& text) {
    // The breaks are found by indexOf, which scans many characters at a time.
    QStringList lines;
    qsizetype start = 0;
    qsizetype cr = text.indexOf(u'\r');
    qsizetype lf = text.indexOf(u'\n');
    while (cr >= 0 || lf >= 0) {
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : qMin(cr, lf);
        lines.append(text.mid(start, end - start));
        start = (end == cr && lf == end + 1) ? end + 2 : end + 1;
        if (cr >= 0 && cr < start)
            cr = text.indexOf(u'\r', start);
        if (lf >= 0 && lf < start)
            lf = text.indexOf(u'\n', start);
    }
    if (start < text.size())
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
