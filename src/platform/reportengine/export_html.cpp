/*
 * Turns a prepared report into an HTML page, a separate stylesheet beside it and one file per
 * distinct picture. The stylesheet holds one class per template text style, and each text refers
 * to its class by that style's index. Each report page becomes an absolutely positioned box sized
 * in millimetres, and texts and pictures are placed inside it by their rectangles. Lines and
 * rectangles are drawn into a single SVG per page, whose viewBox is measured in report units.
 * Pictures are written as they are first met, and the CSS and HTML files are written last.
 */
#include "exportfilters_impl.h"
#include "platform/text/textfile.h"

#include <QFileInfo>
#include <map>

namespace ds::report {
namespace {

// Converts report units to a CSS length in millimetres with one decimal place.
QString mm(int units) {
    return QString::number(units / kUnitsPerMm, 'f', 1) + QLatin1String("mm");
}

QString cssColor(const QColor& c) {
    return c.name(QColor::HexRgb);
}

QString styleRule(const TextStyle& s) {
    QString css;
    css += QStringLiteral("font-family:'%1',sans-serif;font-size:%2pt;")
               .arg(s.fontFamily)
               .arg(s.fontSize);
    if (s.bold)
        css += QLatin1String("font-weight:bold;");
    if (s.italic)
        css += QLatin1String("font-style:italic;");
    if (s.underline)
        css += QLatin1String("text-decoration:underline;");
    css += QStringLiteral("color:%1;").arg(cssColor(s.color));
    if (s.background.isValid())
        css += QStringLiteral("background:%1;").arg(cssColor(s.background));
    // Horizontal alignment: right is checked first, then centre, and anything else falls back to
    // left.
    css += QLatin1String("text-align:") +
           QLatin1String(s.hAlign & Qt::AlignRight     ? "right"
                         : s.hAlign & Qt::AlignHCenter ? "center"
                                                       : "left") +
           QLatin1Char(';');
    // The text boxes are column flex containers (see styleSheet), so justify-content places the
    // text vertically.
    css += QLatin1String("justify-content:") +
           QLatin1String(s.vAlign & Qt::AlignBottom    ? "flex-end"
                         : s.vAlign & Qt::AlignVCenter ? "center"
                                                       : "flex-start") +
           QLatin1Char(';');
    css += QLatin1String(s.wordWrap ? "white-space:pre-wrap;" : "white-space:pre;");
    // frameWidth is used directly as millimetres here, and all four sides share one width and
    // colour.
    const QString border =
        QStringLiteral("%1mm solid %2").arg(s.frameWidth).arg(cssColor(s.frameColor));
    if (s.frame & FrameLeft)
        css += QLatin1String("border-left:") + border + QLatin1Char(';');
    if (s.frame & FrameTop)
        css += QLatin1String("border-top:") + border + QLatin1Char(';');
    if (s.frame & FrameRight)
        css += QLatin1String("border-right:") + border + QLatin1Char(';');
    if (s.frame & FrameBottom)
        css += QLatin1String("border-bottom:") + border + QLatin1Char(';');
    return css;
}

QString position(const QRect& r) {
    return QStringLiteral("left:%1;top:%2;width:%3;height:%4")
        .arg(mm(r.left()), mm(r.top()), mm(r.width()), mm(r.height()));
}

// The class name .s<i> is the style's index in templ->styles, the same index that write computes
// from a text's style pointer.
QString styleSheet(const ReportTemplate* templ) {
    QString css = QStringLiteral(
        "body{background:#808080;margin:0;padding:5mm 0}\n"
        ".page{position:relative;overflow:hidden;background:#fff;margin:0 auto 5mm auto}\n"
        ".page>div,.page>img,.page>svg{position:absolute;box-sizing:border-box}\n"
        ".page>div{display:flex;flex-direction:column;overflow:hidden;padding:0 0.5mm;"
        "line-height:1.15}\n");
    if (templ) {
        for (size_t i = 0; i < templ->styles.size(); ++i)
            css += QStringLiteral(".s%1{%2}\n").arg(i).arg(styleRule(templ->styles[i]));
    }
    return css;
}

// A line or rectangle as an SVG element in the page's units.
QString shapeMarkup(const DisplayItem& item) {
    // A line runs from the rectangle's top-left corner to its bottom-right corner, so a horizontal
    // line is a rectangle of height 0. Coordinates stay in report units because the page's viewBox
    // is scaled to match.
    if (item.kind == ObjectKind::Line)
        return QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" "
                              "stroke=\"%5\" stroke-width=\"%6\"/>")
            .arg(item.rect.left())
            .arg(item.rect.top())
            .arg(item.rect.left() + item.rect.width())
            .arg(item.rect.top() + item.rect.height())
            .arg(cssColor(item.object->lineColor))
            .arg(item.object->lineWidth);
    // A rectangle with a lineWidth of 0 gets no stroke, and an invalid fill colour gives an
    // unfilled rectangle.
    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                          "stroke=\"%5\" stroke-width=\"%6\" fill=\"%7\"/>")
        .arg(item.rect.left())
        .arg(item.rect.top())
        .arg(item.rect.width())
        .arg(item.rect.height())
        .arg(item.object->lineWidth > 0 ? cssColor(item.object->lineColor) : QStringLiteral("none"))
        .arg(item.object->lineWidth)
        .arg(item.object->fill.isValid() ? cssColor(item.object->fill) : QStringLiteral("none"));
}

} // namespace

void HtmlExport::write(const PreparedReport& report, const QString& path,
                       const ExportProgress& progress) {
    // The CSS file and the picture files are named after the target path without its extension.
    const QString base = withoutExtension(path);
    const QString cssPath = base + QLatin1String(".css");
    const QString cssName = QFileInfo(cssPath).fileName();
    const ReportTemplate* templ = report.reportTemplate();

    const QString css = styleSheet(templ);

    std::map<const Picture*, QString> pictureFiles;
    // Caches picture files by Picture pointer, so a picture used many times is written once.
    // Numbers follow first use: the first distinct picture becomes "<base>_bild1.<format>".
    auto pictureFile = [&](const Picture* pic) {
        auto it = pictureFiles.find(pic);
        if (it != pictureFiles.end())
            return it->second;
        // "_bild<k>": the pages of the image filters are "<name>_<n>.jpg" beside it.
        const QString file = base + QStringLiteral("_bild%1.").arg(pictureFiles.size() + 1) +
                             QString::fromLatin1(pic->format);
        writeExportFile(file, pic->data);
        // The cache stores only the file name, because the page links it relative to the HTML
        // file.
        return pictureFiles.emplace(pic, QFileInfo(file).fileName()).first->second;
    };

    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n"
                                  "<meta charset=\"utf-8\">\n<title>%1</title>\n"
                                  "<link rel=\"stylesheet\" href=\"%2\">\n</head>\n<body>\n")
                       .arg(report.title().toHtmlEscaped(), cssName.toHtmlEscaped());
    for (int page = 0; page < report.pageCount(); ++page) {
        const QSizeF size = report.pageSizeMm(page);
        html +=
            QStringLiteral("<div class=\"page\" id=\"page%1\" style=\"width:%2mm;height:%3mm\">\n")
                .arg(page + 1)
                .arg(size.width())
                .arg(size.height());
        QString shapes;
        QString objects;
        for (const DisplayItem& item : report.pageItems(page)) {
            switch (item.kind) {
            case ObjectKind::Text:
                // Requires templ to be non-null and item.style to point into templ->styles. The
                // pointer difference gives the style's index, which is its CSS class.
                objects += QStringLiteral("<div class=\"s%1\" style=\"%2\">%3</div>\n")
                               .arg(item.style - templ->styles.data())
                               .arg(position(item.rect), item.text.toHtmlEscaped());
                break;
            case ObjectKind::Picture:
                // keepAspect maps to object-fit: contain letterboxes the picture, while fill
                // stretches it to the rectangle.
                objects += QStringLiteral("<img src=\"%1\" alt=\"\" style=\"%2;object-fit:%3\">\n")
                               .arg(pictureFile(item.picture).toHtmlEscaped(), position(item.rect),
                                    QLatin1String(item.object->keepAspect ? "contain" : "fill"));
                break;
            case ObjectKind::Line:
            case ObjectKind::Rectangle:
                shapes += shapeMarkup(item);
                break;
            default:
                break;
            }
        }
        // The SVG is emitted before the texts and pictures, so those paint over the shapes.
        if (!shapes.isEmpty())
            html += QStringLiteral("<svg style=\"left:0;top:0;width:%1mm;height:%2mm\" "
                                   "viewBox=\"0 0 %3 %4\">%5</svg>\n")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(size.width() * kUnitsPerMm)
                        .arg(size.height() * kUnitsPerMm)
                        .arg(shapes);
        html += objects + QLatin1String("</div>\n");
        // When the progress callback returns false, the loop stops after this page. The closing
        // tags are still added and both files are still written.
        if (progress && !progress(page + 1))
            break;
    }
    html += QLatin1String("</body>\n</html>\n");
    // The stylesheet is written before the page that links to it.
    writeExportFile(cssPath, css.toUtf8());
    writeExportFile(path, html.toUtf8());
}

} // namespace ds::report
