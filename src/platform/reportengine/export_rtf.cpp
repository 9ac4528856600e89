#include "exportfilters_impl.h"
#include "text/textfile.h"
#include "text/windows1252.h"

#include <QImage>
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

QByteArray frame(const DisplayItem& item) {
    return "\\pard\\plain\\phpg\\posx" + QByteArray::number(twips(item.rect.left())) +
           "\\pvpg\\posy" + QByteArray::number(twips(item.rect.top())) + "\\absw" +
           QByteArray::number(twips(item.rect.width())) + "\\absh-" +
           QByteArray::number(twips(item.rect.height())) + "\\nowrap";
}

QByteArray border(const TextStyle& style, unsigned char side, const char* keyword) {
    if (!(style.frame & side))
        return {};
    return QByteArray(keyword) + "\\brdrs\\brdrw" +
           QByteArray::number(std::max(1, twips(style.frameWidth * kUnitsPerMm))) + "\\brdrcf1";
}

} // namespace

void RtfExport::write(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress) {
    const ReportTemplate* templ = report.reportTemplate();
    QStringList fonts;
    QList<QColor> colors{Qt::black};
    auto fontIndex = [&](const QString& family) {
        qsizetype i = fonts.indexOf(family);
        if (i < 0) {
            fonts << family;
            i = fonts.size() - 1;
        }
        return i;
    };
    auto colorIndex = [&](const QColor& color) {
        qsizetype i = colors.indexOf(color);
        if (i < 0) {
            colors << color;
            i = colors.size() - 1;
        }
        return i + 1;
    };
    fontIndex(QStringLiteral("Arial"));

    QByteArray body;
    for (int page = 0; page < report.pageCount(); ++page) {
        const QSizeF size = report.pageSizeMm(page);
        if (page > 0)
            body += "\\sect\\sectd";
        body += "\\pgwsxn" + QByteArray::number(twips(size.width() * kUnitsPerMm)) + "\\pghsxn" +
                QByteArray::number(twips(size.height() * kUnitsPerMm)) +
                "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0\n";
        for (const DisplayItem& item : report.pageItems(page)) {
            if (item.kind == ObjectKind::Text) {
                const TextStyle& s = *item.style;
                body += "{" + frame(item);
                body += border(s, FrameLeft, "\\brdrl") + border(s, FrameTop, "\\brdrt") +
                        border(s, FrameRight, "\\brdrr") + border(s, FrameBottom, "\\brdrb");
                body += s.hAlign & Qt::AlignRight     ? "\\qr"
                        : s.hAlign & Qt::AlignHCenter ? "\\qc"
                                                      : "\\ql";
                if (s.background.isValid())
                    body += "\\cbpat" + QByteArray::number(colorIndex(s.background));
                body += "\\f" + QByteArray::number(fontIndex(s.fontFamily)) + "\\fs" +
                        QByteArray::number(int(std::lround(s.fontSize * 2))) + "\\cf" +
                        QByteArray::number(colorIndex(s.color));
                if (s.bold)
                    body += "\\b";
                if (s.italic)
                    body += "\\i";
                if (s.underline)
                    body += "\\ul";
                body += ' ' + escaped(item.text) + "\\par}\n";
            } else if (item.kind == ObjectKind::Picture) {
                const Picture& pic = *item.picture;
                body += "{" + frame(item) + "{\\pict" +
                        (pic.format == "png" ? "\\pngblip" : "\\jpegblip") + "\\picw" +
                        QByteArray::number(pic.image.width()) + "\\pich" +
                        QByteArray::number(pic.image.height()) + "\\picwgoal" +
                        QByteArray::number(twips(item.rect.width())) + "\\pichgoal" +
                        QByteArray::number(twips(item.rect.height())) + "\n" + pic.data.toHex() +
                        "}\\par}\n";
            }
        }
        if (progress && !progress(page + 1))
            break;
    }

    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i)
        rtf += "{\\f" + QByteArray::number(i) + "\\fswiss " + escaped(fonts[i]) + ";}";
    rtf += "}\n{\\colortbl;";
    for (const QColor& c : colors)
        rtf += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) +
               "\\blue" + QByteArray::number(c.blue()) + ';';
    rtf += "}\n{\\info{\\title " + escaped(templ ? templ->title : QString()) + "}}\n";
    rtf += "\\sectd" + body + "}\n";
    try {
        text::writeBytes(path, rtf);
    } catch (const text::FileError& e) {
        throwCannotWrite(path, QString::fromUtf8(e.what()));
    }
}

} // namespace ds::report
