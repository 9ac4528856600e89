#include "exportfilters_impl.h"
#include "platform/text/textfile.h"
#include "platform/text/windows1252.h"
#include "readingorder.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace ds::report {
namespace {

// RTF measures in twips: 1440 per inch, 254 units per inch.
int twips(double units) {
    return int(std::lround(units * 1440.0 / 254.0));
}

QByteArray escaped(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x20) {
            // Unicode, followed by the Windows-1252 character for readers without Unicode.
            out += "\\u" + QByteArray::number(qint16(u));
            out += text::fitsWindows1252(QString(c))
                       ? "\\'" + text::toWindows1252(QString(c)).toHex()
                       : QByteArray("?");
        }
    }
    return out;
}

QByteArray border(const TextStyle& style, unsigned char side, const char* keyword) {
    if (!(style.frame & side))
        return {};
    return QByteArray(keyword) + "\\brdrs\\brdrw" +
           QByteArray::number(std::max(1, twips(style.frameWidth * kUnitsPerMm))) + "\\brdrcf1";
}

QByteArray picture(const DisplayItem& item) {
    const Picture& pic = *item.picture;
    return "{\\pict" + QByteArray(pic.format == "png" ? "\\pngblip" : "\\jpegblip") + "\\picw" +
           QByteArray::number(pic.image.width()) + "\\pich" +
           QByteArray::number(pic.image.height()) + "\\picwgoal" +
           QByteArray::number(twips(item.rect.width())) + "\\pichgoal" +
           QByteArray::number(twips(item.rect.height())) + "\n" + pic.data.toHex() + "}";
}

// The font and colour tables of the document, filled as the pages use fonts and colours.
class RtfTables {
public:
    RtfTables() { fontIndex(QStringLiteral("Arial")); }

    qsizetype fontIndex(const QString& family) {
        qsizetype i = fonts_.indexOf(family);
        if (i < 0) {
            fonts_ << family;
            i = fonts_.size() - 1;
        }
        return i;
    }
    qsizetype colorIndex(const QColor& color) {
        qsizetype i = colors_.indexOf(color);
        if (i < 0) {
            colors_ << color;
            i = colors_.size() - 1;
        }
        return i + 1;
    }
    QByteArray header() const {
        QByteArray rtf = "{\\fonttbl";
        for (qsizetype i = 0; i < fonts_.size(); ++i)
            rtf += "{\\f" + QByteArray::number(i) + "\\fswiss " + escaped(fonts_[i]) + ";}";
        rtf += "}\n{\\colortbl;";
        for (const QColor& c : colors_)
            rtf += "\\red" + QByteArray::number(c.red()) + "\\green" +
                   QByteArray::number(c.green()) + "\\blue" + QByteArray::number(c.blue()) + ';';
        return rtf + "}\n";
    }

private:
    QStringList fonts_;
    QList<QColor> colors_{Qt::black};
};

// The cell definition of a cell holding one text: its frame, background and vertical
// alignment.
QByteArray textCellDefinition(const TextStyle& s, RtfTables& tables) {
    QByteArray row = border(s, FrameLeft, "\\clbrdrl") + border(s, FrameTop, "\\clbrdrt") +
                     border(s, FrameRight, "\\clbrdrr") + border(s, FrameBottom, "\\clbrdrb");
    if (s.background.isValid())
        row += "\\clcbpat" + QByteArray::number(tables.colorIndex(s.background));
    row += s.vAlign & Qt::AlignBottom    ? "\\clvertalb"
           : s.vAlign & Qt::AlignVCenter ? "\\clvertalc"
                                         : "\\clvertalt";
    return row;
}

// One text or picture as a paragraph inside a cell, spaceBefore units below what is above it.
QByteArray cellParagraph(const DisplayItem& item, int spaceBefore, RtfTables& tables) {
    QByteArray out = "\\pard\\intbl\\plain";
    if (spaceBefore > 0)
        out += "\\sb" + QByteArray::number(twips(spaceBefore));
    if (item.kind == ObjectKind::Picture)
        return out + "\\ql " + picture(item);
    const TextStyle& s = *item.style;
    out += s.hAlign & Qt::AlignRight ? "\\qr" : s.hAlign & Qt::AlignHCenter ? "\\qc" : "\\ql";
    out += "\\f" + QByteArray::number(tables.fontIndex(s.fontFamily)) + "\\fs" +
           QByteArray::number(int(std::lround(s.fontSize * 2))) + "\\cf" +
           QByteArray::number(tables.colorIndex(s.color));
    if (s.bold)
        out += "\\b";
    if (s.italic)
        out += "\\i";
    if (s.underline)
        out += "\\ul";
    return out + ' ' + escaped(item.text);
}

// The items of a line that share their horizontal place (texts stacked beside a taller
// picture, say): one cell, top to bottom, as wide as all of them.
struct Stack {
    int left = 0;
    int right = 0;
    std::vector<const DisplayItem*> items;
};

std::vector<Stack> stacksOf(const TextLine& line) {
    std::vector<Stack> stacks;
    for (const DisplayItem* item : line) { // left to right
        const int right = item->rect.left() + item->rect.width();
        if (!stacks.empty() && item->rect.left() < stacks.back().right) {
            stacks.back().right = std::max(stacks.back().right, right);
            stacks.back().items.push_back(item);
        } else {
            stacks.push_back({item->rect.left(), right, {item}});
        }
    }
    for (Stack& stack : stacks) {
        std::stable_sort(stack.items.begin(), stack.items.end(),
                         [](const DisplayItem* a, const DisplayItem* b) {
                             return a->rect.top() < b->rect.top();
                         });
    }
    return stacks;
}

// One visual line of a page as a table row of exact height, its texts and pictures the cells
// at their places; the space above it down from flowY an empty paragraph of exact height.
// Word processors lay such tables out quickly, where thousands of positioned frames take them
// minutes. Returns the line's bottom.
int appendLine(const TextLine& line, int flowY, RtfTables& tables, QByteArray& body) {
    int top = line.front()->rect.top();
    int bottom = top;
    for (const DisplayItem* item : line) {
        top = std::min(top, item->rect.top());
        bottom = std::max(bottom, item->rect.top() + item->rect.height());
    }
    if (top > flowY) {
        body += "\\pard\\plain\\sl-" + QByteArray::number(std::max(1, twips(top - flowY))) +
                "\\slmult0\\fs2\\par\n";
    }
    const std::vector<Stack> stacks = stacksOf(line);
    const int left = stacks.front().left;
    QByteArray row = "\\trowd\\trgaph0\\trleft" + QByteArray::number(twips(left)) + "\\trrh-" +
                     QByteArray::number(std::max(1, twips(bottom - top)));
    QByteArray cells;
    int edge = left; // right edge of the cells so far
    for (const Stack& stack : stacks) {
        if (stack.left > edge) { // an empty cell for the gap
            row += "\\cellx" + QByteArray::number(twips(stack.left));
            cells += "\\pard\\intbl\\plain\\fs2\\cell";
        }
        edge = std::max(std::max(edge, stack.left) + 10, stack.right);
        const DisplayItem& first = *stack.items.front();
        if (stack.items.size() == 1 && first.kind == ObjectKind::Text)
            row += textCellDefinition(*first.style, tables);
        else
            row += "\\clvertalt";
        row += "\\cellx" + QByteArray::number(twips(edge));
        int above = top;
        for (size_t i = 0; i < stack.items.size(); ++i) {
            const DisplayItem& item = *stack.items[i];
            if (i > 0)
                cells += "\\par\n";
            cells += cellParagraph(item, item.rect.top() - above, tables);
            above = std::max(above, item.rect.top() + item.rect.height());
        }
        cells += "\\cell\n";
    }
    body += row + "\n" + cells + "\\row\n";
    return std::max(flowY, bottom);
}

} // namespace

void RtfExport::write(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress) {
    const ReportTemplate* templ = report.reportTemplate();
    RtfTables tables;
    QByteArray body;
    for (int page = 0; page < report.pageCount(); ++page) {
        const QSizeF size = report.pageSizeMm(page);
        if (page > 0)
            body += "\\sect\\sectd";
        body += "\\pgwsxn" + QByteArray::number(twips(size.width() * kUnitsPerMm)) + "\\pghsxn" +
                QByteArray::number(twips(size.height() * kUnitsPerMm)) +
                "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0\n";
        const std::vector<DisplayItem> items = report.pageItems(page);
        int flowY = 0; // units from the page's top edge that the rows so far fill
        for (const TextLine& line : readingLines(items, true))
            flowY = appendLine(line, flowY, tables, body);
        if (progress && !progress(page + 1))
            break;
    }

    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n" + tables.header();
    rtf += "{\\info{\\title " + escaped(templ ? templ->title : QString()) + "}}\n";
    rtf += "\\sectd" + body + "}\n";
    writeExportFile(path, rtf);
}

} // namespace ds::report
