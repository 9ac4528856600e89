/*
 * Turns a report template into XML, writes it to disk together with its pictures, and compares two
 * templates by content. The anonymous Writer walks the template from its parameters through pages,
 * datasets and bands down to each object. It holds one QXmlStreamWriter that fills a byte array,
 * and it leaves out most attributes whose values are empty or match a default. writeTemplateFile
 * stores missing picture files first and the XML last, each through writeFile, which throws
 * TemplateError on any failure. sameTemplate follows the same fields the writer emits, resolving
 * style and picture indices into their contents.
 */
#include "templatewriter.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace ds::designer {
using namespace report;
namespace {

// Millimetres with a decimal point and no trailing zeros ("12.5", "0", "175").
QString mm(double value) {
    // Two fixed decimals always leave a point, so the pattern strips only fraction zeros: 12.50
    // gives 12.5, 100.00 gives 100 rather than 1, and 0.00 gives 0.
    return QString::number(value, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}
// Values divisible by ten print as an integer tenth, so 120 gives 12; any other value is divided
// by kUnitsPerMm and keeps one decimal.
QString mmUnits(Unit units) {
    return units % 10 == 0 ? QString::number(units / 10)
                           : QString::number(double(units) / kUnitsPerMm, 'f', 1);
}
QString colorName(const QColor& c) {
    // Upper-case #RRGGBB; the alpha channel is not written.
    return c.name(QColor::HexRgb).toUpper();
}

class Writer {
public:
    // The writer appends to bytes_ with two-space indentation; t_ stays bound to the one template
    // passed in.
    explicit Writer(const ReportTemplate& templ) : t_(templ), xml_(&bytes_) {
        xml_.setAutoFormatting(true);
        xml_.setAutoFormattingIndent(2);
    }

    QByteArray write() {
        xml_.writeStartDocument();
        xml_.writeStartElement(QStringLiteral("Report"));
        xml_.writeAttribute(QStringLiteral("Format"), QStringLiteral("ds-report"));
        xml_.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));
        if (!t_.title.isEmpty())
            xml_.writeAttribute(QStringLiteral("Title"), t_.title);
        flag("DataExport", t_.dataExport);
        for (const ReportParameter& param : t_.parameters) {
            xml_.writeStartElement(QStringLiteral("Parameter"));
            attr("Name", param.name);
            attr("Default", param.defaultValue);
            xml_.writeEndElement();
        }
        for (const PageDesign& page : t_.pages)
            writePage(page);
        xml_.writeEndElement();
        xml_.writeEndDocument();
        return bytes_;
    }

private:
    void attr(const char* name, const QString& value) {
        xml_.writeAttribute(QLatin1String(name), value);
    }
    // False is written as nothing, so a flag only appears when it is set.
    void flag(const char* name, bool value) {
        if (value)
            attr(name, QStringLiteral("true"));
    }
    // Name and the four rectangle values, converted from template units to millimetres, are always
    // written, even when the name is empty.
    void geometry(const DrawObject& obj) {
        attr("Name", obj.name);
        attr("Left", mmUnits(obj.rect.x()));
        attr("Top", mmUnits(obj.rect.y()));
        attr("Width", mmUnits(obj.rect.width()));
        attr("Height", mmUnits(obj.rect.height()));
        if (!obj.printWhen.isEmpty())
            attr("PrintWhen", obj.printWhen);
    }

    void writePage(const PageDesign& page) {
        xml_.writeStartElement(QStringLiteral("Page"));
        attr("Name", page.name);
        writePageSize(page.sizeMm);
        // Margins of exactly 100 units are left out; any other value, zero included, is written.
        const auto margin = [this](const char* name, Unit value) {
            if (value != 100)
                attr(name, mmUnits(value));
        };
        margin("MarginLeft", page.marginLeft);
        margin("MarginTop", page.marginTop);
        margin("MarginRight", page.marginRight);
        margin("MarginBottom", page.marginBottom);
        for (const DatasetObject& ds : page.datasets)
            writeDataset(ds);
        for (const Band& band : page.bands)
            writeBand(band);
        xml_.writeEndElement();
    }

    void writePageSize(QSizeF size) {
        // Sizes are matched in portrait form, with the orientation stored separately: 297 x 210 is
        // turned to 210 x 297, named A4 and marked Landscape. Equal sides count as Portrait.
        const bool landscape = size.width() > size.height();
        const QSizeF portrait = landscape ? size.transposed() : size;
        const struct {
            const char* name;
            QSizeF size;
        } known[] = {{"A4", {210.0, 297.0}}, {"A5", {148.0, 210.0}}, {"Letter", {215.9, 279.4}}};
        bool named = false;
        for (const auto& k : known) {
            if (qFuzzyCompare(portrait.width(), k.size.width()) &&
                qFuzzyCompare(portrait.height(), k.size.height())) {
                attr("Size", QLatin1String(k.name));
                named = true;
            }
        }
        // A size that matches none of the known ones, including a zero size, is written as Custom
        // with its portrait width and height in millimetres.
        if (!named) {
            attr("Size", QStringLiteral("Custom"));
            attr("Width", mm(portrait.width()));
            attr("Height", mm(portrait.height()));
        }
        attr("Orientation", landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"));
    }

    void writeDataset(const DatasetObject& ds) {
        // Every kind other than Table is written as a Query with an SQL child element; a table
        // writes TableName even when it is empty.
        const bool table = ds.kind == ObjectKind::Table;
        xml_.writeStartElement(table ? QStringLiteral("Table") : QStringLiteral("Query"));
        attr("Name", ds.name);
        if (!ds.database.isEmpty())
            attr("Database", ds.database);
        if (table) {
            attr("TableName", ds.tableName);
        } else {
            // The reader trims the element's text: the statement keeps its line breaks.
            xml_.writeTextElement(QStringLiteral("SQL"), ds.sql.trimmed());
        }
        xml_.writeEndElement();
    }

    // Type, Name and Height are always written; every other band attribute is written only when it
    // is set or true.
    void writeBand(const Band& band) {
        xml_.writeStartElement(QStringLiteral("Band"));
        attr("Type", bandTypeName(band.type));
        attr("Name", band.name);
        attr("Height", mmUnits(band.height));
        if (!band.dataset.isEmpty())
            attr("Dataset", band.dataset);
        if (!band.condition.isEmpty())
            attr("Condition", band.condition);
        flag("NewPage", band.newPage);
        flag("KeepTogether", band.keepTogether);
        flag("RepeatHeader", band.repeatHeader);
        if (!band.group.isEmpty())
            attr("Group", band.group);
        if (!band.printWhen.isEmpty())
            attr("PrintWhen", band.printWhen);
        for (const DrawObject& obj : band.objects)
            writeObject(obj);
        xml_.writeEndElement();
    }

    void writeObject(const DrawObject& obj) {
        switch (obj.kind) {
        case ObjectKind::Text:
            writeText(obj);
            return;
        case ObjectKind::Line:
        case ObjectKind::Rectangle:
            xml_.writeStartElement(kindName(obj.kind));
            geometry(obj);
            // A width of 2 units and a black colour are left out. Fill is written only when the
            // rectangle's fill colour is valid, so an invalid colour means no fill.
            if (obj.lineWidth != 2)
                attr("LineWidth", mmUnits(obj.lineWidth));
            if (obj.lineColor != QColor(Qt::black))
                attr("Color", colorName(obj.lineColor));
            if (obj.kind == ObjectKind::Rectangle && obj.fill.isValid())
                attr("Fill", colorName(obj.fill));
            if (obj.kind == ObjectKind::Rectangle)
                flag("StretchWithBand", obj.stretchWithBand);
            xml_.writeEndElement();
            return;
        case ObjectKind::Picture:
            xml_.writeStartElement(QStringLiteral("Picture"));
            geometry(obj);
            // A field name takes precedence over a stored picture; an index outside the picture
            // table writes neither Field nor File. KeepAspect appears only when it is off.
            if (!obj.pictureField.isEmpty())
                attr("Field", obj.pictureField);
            else if (obj.picture >= 0 && obj.picture < int(t_.pictures.size()))
                attr("File", t_.pictures[size_t(obj.picture)].fileName);
            if (!obj.keepAspect)
                attr("KeepAspect", QStringLiteral("false"));
            xml_.writeEndElement();
            return;
        default:
            return;
        }
    }

    void writeText(const DrawObject& obj) {
        xml_.writeStartElement(QStringLiteral("Text"));
        geometry(obj);
        // An out-of-range style index yields a default-constructed TextStyle.
        const TextStyle style = styleAt(obj.style);
        writeStyle(style);
        flag("Stretch", obj.stretch);
        flag("StretchWithBand", obj.stretchWithBand);
        if (!obj.highlight.isEmpty())
            writeHighlight(obj.highlight, style, styleAt(obj.highlightStyle));
        // The text is written as element content after all attributes, because QXmlStreamWriter
        // takes attributes only before content; writeCharacters escapes markup characters.
        xml_.writeCharacters(obj.text);
        xml_.writeEndElement();
    }

    TextStyle styleAt(int index) const {
        return index >= 0 && index < int(t_.styles.size()) ? t_.styles[size_t(index)] : TextStyle();
    }

    // The highlight as the differences of its style from the text's own.
    void writeHighlight(const QString& condition, const TextStyle& style, const TextStyle& lit) {
        // Only colour, bold and background are compared. The highlight's bold is written as true
        // or false because it may also switch bold off, while a background is written only when it
        // is valid.
        attr("Highlight", condition);
        if (lit.color != style.color)
            attr("HighlightColor", colorName(lit.color));
        if (lit.bold != style.bold)
            attr("HighlightBold", lit.bold ? QStringLiteral("true") : QStringLiteral("false"));
        if (lit.background != style.background && lit.background.isValid())
            attr("HighlightBackground", colorName(lit.background));
    }

    void writeStyle(const TextStyle& s) {
        // Each value is compared with a default-constructed TextStyle; Bold, Italic, Underline and
        // WordWrap appear only when true.
        const TextStyle d;
        if (s.fontFamily != d.fontFamily)
            attr("Font", s.fontFamily);
        if (s.fontSize != d.fontSize)
            attr("Size", mm(s.fontSize));
        flag("Bold", s.bold);
        flag("Italic", s.italic);
        flag("Underline", s.underline);
        if (s.color != d.color)
            attr("Color", colorName(s.color));
        if (s.background.isValid())
            attr("Background", colorName(s.background));
        // Any non-default alignment other than right (or bottom) is written as Center.
        if (s.hAlign != d.hAlign)
            attr("HAlign",
                 s.hAlign == Qt::AlignRight ? QStringLiteral("Right") : QStringLiteral("Center"));
        if (s.vAlign != d.vAlign)
            attr("VAlign",
                 s.vAlign == Qt::AlignBottom ? QStringLiteral("Bottom") : QStringLiteral("Center"));
        if (s.frame != 0)
            attr("Frame", frameText(s.frame));
        if (s.frameWidth != d.frameWidth)
            attr("FrameWidth", mm(s.frameWidth));
        if (s.frameColor != d.frameColor)
            attr("FrameColor", colorName(s.frameColor));
        flag("WordWrap", s.wordWrap);
        if (!s.numberFormat.isEmpty())
            attr("NumberFormat", s.numberFormat);
        if (!s.dateFormat.isEmpty())
            attr("DateFormat", s.dateFormat);
    }

    static QString frameText(unsigned char frame) {
        // All four sides give All. Otherwise the set sides are joined in the fixed order Left,
        // Top, Right, Bottom, so left plus bottom gives Left,Bottom. Other bits are ignored.
        if (frame == (FrameLeft | FrameTop | FrameRight | FrameBottom))
            return QStringLiteral("All");
        QStringList sides;
        if (frame & FrameLeft)
            sides << QStringLiteral("Left");
        if (frame & FrameTop)
            sides << QStringLiteral("Top");
        if (frame & FrameRight)
            sides << QStringLiteral("Right");
        if (frame & FrameBottom)
            sides << QStringLiteral("Bottom");
        return sides.join(QLatin1Char(','));
    }

    const ReportTemplate& t_;
    QByteArray bytes_;
    QXmlStreamWriter xml_;
};

// QSaveFile writes to a temporary file and replaces the target only on commit. An open failure, a
// short write or a failed commit throws TemplateError with the native path and Qt's error text,
// and the old file stays in place.
void writeFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw TemplateError(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
}

// Non-text objects always match here. For text, each style is resolved through its own template's
// table, so different indices with equal contents compare equal, and an out-of-range index counts
// as the default style.
bool sameStyleOf(const ReportTemplate& a, const DrawObject& oa, const ReportTemplate& b,
                 const DrawObject& ob) {
    const auto style = [](const ReportTemplate& t, int i) {
        return i >= 0 && i < int(t.styles.size()) ? t.styles[size_t(i)] : TextStyle();
    };
    return oa.kind != ObjectKind::Text ||
           (style(a, oa.style) == style(b, ob.style) &&
            style(a, oa.highlightStyle) == style(b, ob.highlightStyle));
}

bool sameObject(const ReportTemplate& a, const DrawObject& oa, const ReportTemplate& b,
                const DrawObject& ob) {
    // Pictures are compared by their bytes, not by index or file name.
    const auto pictureData = [](const ReportTemplate& t, int i) {
        return i >= 0 && i < int(t.pictures.size()) ? t.pictures[size_t(i)].data : QByteArray();
    };
    return oa.kind == ob.kind && oa.name == ob.name && oa.rect == ob.rect && oa.text == ob.text &&
           oa.stretch == ob.stretch && oa.stretchWithBand == ob.stretchWithBand &&
           oa.printWhen == ob.printWhen && oa.highlight == ob.highlight &&
           oa.lineWidth == ob.lineWidth && oa.lineColor == ob.lineColor && oa.fill == ob.fill &&
           oa.keepAspect == ob.keepAspect && oa.pictureField == ob.pictureField &&
           pictureData(a, oa.picture) == pictureData(b, ob.picture) && sameStyleOf(a, oa, b, ob);
}

bool sameBand(const ReportTemplate& a, const Band& ba, const ReportTemplate& b, const Band& bb) {
    if (ba.type != bb.type || ba.name != bb.name || ba.height != bb.height ||
        ba.dataset != bb.dataset || ba.condition != bb.condition || ba.newPage != bb.newPage ||
        ba.keepTogether != bb.keepTogether || ba.repeatHeader != bb.repeatHeader ||
        ba.group != bb.group || ba.printWhen != bb.printWhen ||
        ba.objects.size() != bb.objects.size())
        return false;
    // Objects are compared pairwise in order, so the same objects in a different order make the
    // bands differ.
    for (size_t i = 0; i < ba.objects.size(); ++i) {
        if (!sameObject(a, ba.objects[i], b, bb.objects[i]))
            return false;
    }
    return true;
}

bool samePage(const ReportTemplate& a, const PageDesign& pa, const ReportTemplate& b,
              const PageDesign& pb) {
    if (pa.name != pb.name || pa.sizeMm != pb.sizeMm || pa.marginLeft != pb.marginLeft ||
        pa.marginTop != pb.marginTop || pa.marginRight != pb.marginRight ||
        pa.marginBottom != pb.marginBottom || pa.datasets.size() != pb.datasets.size() ||
        pa.bands.size() != pb.bands.size())
        return false;
    for (size_t i = 0; i < pa.datasets.size(); ++i) {
        const DatasetObject& da = pa.datasets[i];
        const DatasetObject& db = pb.datasets[i];
        // SQL is compared trimmed, matching what the writer stores, so a change only in
        // surrounding whitespace does not count.
        if (da.kind != db.kind || da.name != db.name || da.database != db.database ||
            da.tableName != db.tableName || da.sql.trimmed() != db.sql.trimmed())
            return false;
    }
    for (size_t i = 0; i < pa.bands.size(); ++i) {
        if (!sameBand(a, pa.bands[i], b, pb.bands[i]))
            return false;
    }
    return true;
}

} // namespace

QByteArray templateXml(const ReportTemplate& templ) {
    return Writer(templ).write();
}

void writeTemplateFile(const ReportTemplate& templ, const QString& path) {
    const QDir dir = QFileInfo(path).absoluteDir();
    // Picture file names are resolved against the template's directory and may contain
    // subdirectories, which are created. A file that already exists is never overwritten, even if
    // its bytes differ. Pictures are written before the template, and the first failure throws,
    // leaving the pictures written so far.
    for (const Picture& picture : templ.pictures) {
        const QString picturePath = dir.filePath(picture.fileName);
        if (!QFileInfo::exists(picturePath)) {
            QDir().mkpath(QFileInfo(picturePath).absolutePath());
            writeFile(picturePath, picture.data);
        }
    }
    writeFile(path, templateXml(templ));
}

bool sameTemplate(const ReportTemplate& a, const ReportTemplate& b) {
    // The style and picture tables are not compared as lists; only the entries that objects refer
    // to count, through sameObject. Parameters and pages must match pairwise in order.
    if (a.title != b.title || a.dataExport != b.dataExport ||
        a.parameters.size() != b.parameters.size() || a.pages.size() != b.pages.size())
        return false;
    for (size_t i = 0; i < a.parameters.size(); ++i) {
        if (a.parameters[i].name != b.parameters[i].name ||
            a.parameters[i].defaultValue != b.parameters[i].defaultValue)
            return false;
    }
    for (size_t i = 0; i < a.pages.size(); ++i) {
        if (!samePage(a, a.pages[i], b, b.pages[i]))
            return false;
    }
    return true;
}

} // namespace ds::designer
