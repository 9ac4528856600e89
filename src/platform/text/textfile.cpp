/*
 * Reads and writes the program's text files. Reading loads all the bytes, decodes them with
 * fromWindows1252 and finds the line spans on the raw bytes with lineSpans. Each byte decodes to
 * exactly one UTF-16 unit, so byte offsets index the decoded text directly. readLines turns those
 * spans into separate strings. Writing encodes each line with toWindows1252, ends it with CR LF
 * and hands the bytes to AtomicFile through writeBytes.
 */
#include "platform/text/textfile.h"

#include "platform/text/atomicfile.h"
#include "platform/text/windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace ds::text {

QStringList splitLines(const QString& text) {
    // The breaks are found by indexOf, which scans many characters at a time.
    QStringList lines;
    qsizetype start = 0;
    // cr and lf hold the next position of each break character at or after start, or -1 once none
    // is left. Each is searched again only after start has passed it, so the text is scanned about
    // once.
    qsizetype cr = text.indexOf(u'\r');
    qsizetype lf = text.indexOf(u'\n');
    while (cr >= 0 || lf >= 0) {
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : qMin(cr, lf);
        lines.append(text.mid(start, end - start));
        // A CR directly followed by LF is one break. For "a\r\nb" the break ends at 1 and lf is 2,
        // so start becomes 3 and the lines are "a" and "b". "a\n\nb" gives "a", "" and "b".
        start = (end == cr && lf == end + 1) ? end + 2 : end + 1;
        if (cr >= 0 && cr < start)
            cr = text.indexOf(u'\r', start);
        if (lf >= 0 && lf < start)
            lf = text.indexOf(u'\n', start);
    }
    // A final break leaves start equal to the size, so no empty last line is added. An empty text
    // gives an empty list.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

namespace {

// The lines of Windows-1252 bytes, where each byte is one character of the decoded text: the
// same breaks as splitLines, found by memchr.
QList<TextLines::Span> lineSpans(const QByteArray& bytes) {
    QList<TextLines::Span> spans;
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    // Returns the byte offset of c at or after from, or -1 when it is absent.
    auto find = [&](char c, qsizetype from) {
        const void* at = std::memchr(data + from, c, size_t(size - from));
        return at ? static_cast<const char*>(at) - data : qsizetype(-1);
    };
    qsizetype start = 0;
    qsizetype cr = find('\r', 0);
    qsizetype lf = find('\n', 0);
    while (cr >= 0 || lf >= 0) {
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : qMin(cr, lf);
        spans.append({start, end - start});
        start = (end == cr && lf == end + 1) ? end + 2 : end + 1;
        if (cr >= 0 && cr < start)
            cr = find('\r', start);
        if (lf >= 0 && lf < start)
            lf = find('\n', start);
    }
    if (start < size)
        spans.append({start, size - start});
    return spans;
}

} // namespace

TextLines::TextLines(QString text, QList<Span> spans)
    : m_text(std::move(text)), m_spans(std::move(spans)) {}

TextLines TextLines::fromLines(const QStringList& lines) {
    QList<Span> spans;
    spans.reserve(lines.size());
    qsizetype start = 0;
    for (const QString& line : lines) {
        spans.append({start, line.size()});
        // The +1 steps over the LF that join inserts. {"ab","c"} gives the text "ab\nc" with spans
        // {0,2} and {3,1}. Because spans come from lengths, a line that itself contains a break
        // still comes back whole.
        start += line.size() + 1;
    }
    return {lines.join(u'\n'), std::move(spans)};
}

QStringList TextLines::lines() const {
    QStringList list;
    list.reserve(size());
    for (const Span& s : m_spans)
        list.append(m_text.mid(s.start, s.length));
    return list;
}

std::optional<TextLines> readTextLines(const QString& path) {
    QFile file(path);
    // The existence check separates a missing file (nullopt) from one that cannot be opened
    // (FileError).
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(path, file.errorString())
                            .toStdString());
    const QByteArray bytes = file.readAll();
    // readAll reports a failure only through error(), not through its result.
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(path, file.errorString())
                            .toStdString());
    return TextLines(fromWindows1252(bytes), lineSpans(bytes));
}

std::optional<QStringList> readLines(const QString& path) {
    const std::optional<TextLines> text = readTextLines(path);
    if (!text)
        return std::nullopt;
    return text->lines();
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
    // toWindows1252 yields at most one byte per UTF-16 unit, so this total plus CR LF per line is
    // enough for the whole reservation.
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
