#include "exportfilters_impl.h"
#include "platform/text/textfile.h"
#include "readingorder.h"

#include <cmath>
#include <limits>

namespace ds::report {
namespace {

// The grid: one character per 2 mm across, 6 lines per inch down.
constexpr double kColumnUnits = 20.0;
constexpr double kRowUnits = 254.0 / 6.0;

// Writes text into a row at its column, but never over what the row holds already: when the
// place is taken, the text moves right, one blank after the value before it. No character of
// any value is lost.
void put(QString& row, int column, const QString& text) {
    qsizetype used = row.size();
    while (used > 0 && row[used - 1] == QLatin1Char(' '))
        --used;
    const qsizetype at = used > 0 ? std::max<qsizetype>(column, used + 1) : column;
    if (row.size() < at + text.size())
        row = row.leftJustified(at + text.size(), QLatin1Char(' '));
    row.replace(at, text.size(), text);
}

// A word longer than the width is cut into pieces of the width, not cut off.
void addWord(QStringList& out, QString& line, const QString& word, int width) {
    QString rest = word;
    while (rest.size() > width) {
        if (!line.isEmpty()) {
            out << line;
            line.clear();
        }
        out << rest.left(width);
        rest = rest.mid(width);
    }
    const QString candidate = line.isEmpty() ? rest : line + QLatin1Char(' ') + rest;
    if (candidate.size() <= width || line.isEmpty()) {
        line = candidate;
    } else {
        out << line;
        line = rest;
    }
}

// The text of one object in lines; with word wrap, lines of at most width characters. Without
// it a text may run past its object rather than lose characters.
QStringList wrapped(const QString& text, int width, bool wordWrap) {
    QStringList out;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (!wordWrap) {
            out << paragraph;
            continue;
        }
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            addWord(out, line, word, std::max(width, 1));
        out << line;
    }
    return out;
}

} // namespace

void TextExport::write(const PreparedReport& report, const QString& path,
                       const ExportProgress& progress) {
    QStringList lines;
    for (int page = 0; page < report.pageCount(); ++page) {
        const std::vector<DisplayItem> items = report.pageItems(page);
        const std::vector<TextLine> textLines = readingLines(items);
        int pageLeft = std::numeric_limits<int>::max();
        for (const TextLine& line : textLines)
            pageLeft = std::min(pageLeft, line.front()->rect.left());
        QStringList rows;
        int previousTop = 0;
        qsizetype previousFirst = 0;
        for (const TextLine& line : textLines) {
            const int top = line.front()->rect.top();
            qsizetype first = 0;
            if (!rows.isEmpty()) {
                const int gap = std::max(1, int(std::lround((top - previousTop) / kRowUnits)));
                first = std::max(previousFirst + gap, rows.size());
            }
            previousTop = top;
            previousFirst = first;
            for (const DisplayItem* item : line) {
                const int column = int(std::lround((item->rect.left() - pageLeft) / kColumnUnits));
                const int width = std::max(1, int(std::lround(item->rect.width() / kColumnUnits)));
                const QStringList parts = wrapped(item->text, width, item->style->wordWrap);
                for (qsizetype i = 0; i < parts.size(); ++i) {
                    while (rows.size() <= first + i)
                        rows << QString();
                    QString part = parts[i];
                    int at = column;
                    if (item->style->hAlign & Qt::AlignRight)
                        at = column + width - int(part.size());
                    else if (item->style->hAlign & Qt::AlignHCenter)
                        at = column + (width - int(part.size())) / 2;
                    put(rows[first + i], std::max(0, at), part);
                }
            }
        }
        for (QString& row : rows) {
            while (row.endsWith(QLatin1Char(' ')))
                row.chop(1);
        }
        if (page > 0)
            lines << QStringLiteral("\f");
        lines << rows;
        if (progress && !progress(page + 1))
            break;
    }
    writeExportLines(path, lines);
}

} // namespace ds::report
