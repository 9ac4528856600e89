#pragma once
// The program's text files: Windows-1252, lines ended by CR LF when written; CR, LF or CR LF
// when read. Writing goes through AtomicFile: a temporary file beside the target that is
// synced and renamed over it, so a crash or a full disk never leaves a truncated file.

#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <stdexcept>

namespace ds::text {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits text into lines: CR, LF and CR LF each end a line; no empty last line after a
// final line break; an empty text gives no line.
QStringList splitLines(const QString& text);

// A text with the places of its lines (the breaks of splitLines): a reader looks at a line
// without a string of its own, and many can share the one text.
class TextLines {
public:
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    TextLines() = default;
    TextLines(QString text, QList<Span> spans);
    // The lines joined by LF, each at its own place: lines() gives them back exactly.
    static TextLines fromLines(const QStringList& lines);

    const QString& text() const { return m_text; }
    qsizetype size() const { return m_spans.size(); }
    Span span(qsizetype i) const { return m_spans.at(i); }
    QStringView at(qsizetype i) const {
        return QStringView(m_text).mid(span(i).start, span(i).length);
    }
    QStringList lines() const;

private:
    QString m_text;
    QList<Span> m_spans;
};

// Reads a Windows-1252 text file with its lines. A missing file gives std::nullopt; a file
// that exists but cannot be read throws FileError with a German message.
std::optional<TextLines> readTextLines(const QString& path);

// Reads a Windows-1252 text file into lines. A missing file gives std::nullopt;
// a file that exists but cannot be read throws FileError with a German message.
std::optional<QStringList> readLines(const QString& path);

// Writes the lines, each followed by CR LF, atomically. Throws FileError on failure (a full
// disk: "Datei \"<path>\" kann nicht geschrieben werden: kein Platz auf dem Datenträger") and
// leaves the former file untouched. permissions, when given, apply to the new file; otherwise
// it keeps those of the file it replaces.
void writeLines(const QString& path, const QStringList& lines,
                std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Writes raw bytes atomically (same rules as writeLines).
void writeBytes(const QString& path, const QByteArray& bytes,
                std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace ds::text
