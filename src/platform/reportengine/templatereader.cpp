/*
 * Parses a report template from XML into a ReportTemplate, rejecting anything unknown or
 * inconsistent with a TemplateError that names the file and the XML line. One Reader walks the
 * stream once, top-down. read() checks the root, then readPage, readDataset, readBand and the
 * object readers each check their allowed attributes, read values through shared helpers (attr,
 * number, units, flag, color, choice) and loop over child elements with nextChild. Dataset, band
 * and object names are collected case-insensitively in one set for the whole document, and styles
 * and pictures are deduplicated into the result as they are met. Expressions are only compiled for
 * syntax here; readTemplateFile adds opening the file and resolving pictures beside it.
 */
#include "templatereader.h"

#include "expression.h"
#include "formula.h"
#include "valueformat.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <set>

namespace ds::report {
namespace {

// The root element's name and its Format attribute value must both match exactly for a document to
// count as a template.
const char* const kRootElement = "Report";
const char* const kFormatName = "ds-report";

class Reader {
public:
    // baseDir is the folder against which the File attributes of pictures are resolved.
    Reader(const QByteArray& xml, QString displayName, QString baseDir)
        : xml_(xml), name_(std::move(displayName)), baseDir_(std::move(baseDir)) {}

    ReportTemplate read() {
        // Input without any start element, a different root, or a missing or different Format all
        // end here with the same message.
        if (!xml_.readNextStartElement() || xml_.name() != QLatin1String(kRootElement) ||
            xml_.attributes().value(QLatin1String("Format")) != QLatin1String(kFormatName))
            throw TemplateError(
                QStringLiteral("Die Datei „%1“ ist keine Berichtsvorlage dieses Programms "
                               "(erwartet: XML mit <Report Format=\"%2\">).")
                    .arg(name_, QLatin1String(kFormatName)));
        // Version, Title and DataExport are optional; a missing Version counts as 1, and any other
        // value is refused.
        checkAttributes({"Format", "Version", "Title", "DataExport"});
        const QString version = attr("Version", "1");
        if (version != QLatin1String("1"))
            fail(QStringLiteral("Version %1 des Vorlagenformats wird nicht unterstützt.")
                     .arg(version));
        result_.title = attr("Title");
        result_.dataExport = flag("DataExport");
        // nextChild returns false at </Report>, so only Page and Parameter elements may sit
        // directly under the root, in any order.
        while (nextChild()) {
            if (xml_.name() == QLatin1String("Page"))
                readPage();
            else if (xml_.name() == QLatin1String("Parameter"))
                readParameter();
            else
                unknownElement();
        }
        if (xml_.hasError())
            failXml();
        // result_ is moved out, so one Reader yields one template.
        return std::move(result_);
    }

private:
    // Every reader error goes through here, which adds the template's display name and the line
    // the stream is on, so messages point at or near the offending element.
    [[noreturn]] void fail(const QString& what) {
        throw TemplateError(QStringLiteral("Die Berichtsvorlage „%1“ ist fehlerhaft (Zeile %2): %3")
                                .arg(name_)
                                .arg(xml_.lineNumber())
                                .arg(what));
    }
    // The reader's own error texts are English; the user gets a German one.
    [[noreturn]] void failXml() {
        // UnexpectedElementError comes from readElementText when an element meant to hold only
        // text contains a child element.
        switch (xml_.error()) {
        case QXmlStreamReader::PrematureEndOfDocumentError:
            fail(QStringLiteral("Die Datei endet, bevor die Vorlage zu Ende ist (unvollständiges "
                                "XML)."));
        case QXmlStreamReader::UnexpectedElementError:
            fail(QStringLiteral("Ein Text darf keine weiteren Elemente enthalten."));
        default:
            fail(QStringLiteral("Kein gültiges XML (Spalte %1).").arg(xml_.columnNumber()));
        }
    }
    [[noreturn]] void unknownElement() {
        fail(QStringLiteral("Unbekanntes Element <%1>.").arg(xml_.name().toString()));
    }

    // Moves to the next child element of the current one; false at its end tag.
    bool nextChild() {
        // readNextStartElement skips text, comments and whitespace between children and returns
        // false at the current element's end tag or on an error; only the error case becomes a
        // TemplateError.
        const bool found = xml_.readNextStartElement();
        if (!found && xml_.hasError())
            failXml();
        return found;
    }

    // Every attribute of the current element must be in the list, compared case-sensitively, so a
    // misspelt attribute fails instead of being silently ignored.
    void checkAttributes(std::initializer_list<const char*> allowed) {
        for (const QXmlStreamAttribute& a : xml_.attributes()) {
            bool ok = false;
            for (const char* name : allowed)
                ok = ok || a.name() == QLatin1String(name);
            if (!ok)
                fail(QStringLiteral("Unbekanntes Attribut „%1“ in <%2>.")
                         .arg(a.name().toString(), xml_.name().toString()));
        }
    }

    // Only a missing attribute gives the fallback; a present but empty one gives an empty string,
    // so Font="" is not replaced by Arial.
    QString attr(const char* name, const char* fallback = "") const {
        const QXmlStreamAttributes attrs = xml_.attributes();
        return attrs.hasAttribute(QLatin1String(name)) ? attrs.value(QLatin1String(name)).toString()
                                                       : QString::fromLatin1(fallback);
    }

    double number(const char* name, double fallback) {
        const QString text = attr(name);
        // Empty or absent means the fallback; otherwise the text must parse as a C-locale double
        // from 0 to 10000, so "12,5" and "-1" both fail.
        if (text.isEmpty())
            return fallback;
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || value < 0 || value > 10000)
            fail(QStringLiteral("„%1“ ist kein gültiger Wert für %2 (Millimeter, Punkt als "
                                "Dezimaltrenner).")
                     .arg(text, QLatin1String(name)));
        return value;
    }
    Unit units(const char* name, double fallbackMm) {
        // Millimetres become tenths with rounding: 12.34 mm gives 123.4, stored as 123 units.
        return Unit(qRound(number(name, fallbackMm) * kUnitsPerMm));
    }

    bool flag(const char* name) {
        // Only the exact lower-case words are accepted; "True", "1" or "yes" fail.
        const QString text = attr(name, "false");
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
        fail(QStringLiteral("„%1“ ist kein gültiger Wert für %2 (true oder false).")
                 .arg(text, QLatin1String(name)));
    }

    QColor color(const char* name, const char* fallback) {
        // An empty value means no colour, an invalid QColor, which for a background means
        // transparent; any other text must be accepted by QColor::fromString.
        const QString text = attr(name, fallback);
        if (text.isEmpty())
            return {};
        QColor c = QColor::fromString(text);
        if (!c.isValid())
            fail(QStringLiteral("„%1“ ist keine gültige Farbe für %2.")
                     .arg(text, QLatin1String(name)));
        return c;
    }

    // Compares the attribute case-insensitively with the options in order and returns the first
    // match; otherwise the message lists every option. An empty fallback, as for a band's Type,
    // makes the attribute required, because the empty text matches no option.
    template <typename T>
    T choice(const char* name, const char* fallback,
             std::initializer_list<std::pair<const char*, T>> options) {
        const QString text = attr(name, fallback);
        QStringList names;
        for (const auto& [key, value] : options) {
            if (text.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return value;
            names << QLatin1String(key);
        }
        fail(QStringLiteral("„%1“ ist kein gültiger Wert für %2 (%3).")
                 .arg(text, QLatin1String(name), names.join(QLatin1String(", "))));
    }

    // Uniqueness is checked on the upper-cased name, so "Kunden" and "KUNDEN" collide.
    QString requiredName(std::set<QString>& used) {
        const QString name = attr("Name");
        if (name.isEmpty())
            fail(QStringLiteral("<%1> ohne Name.").arg(xml_.name().toString()));
        if (!used.insert(name.toUpper()).second)
            fail(QStringLiteral("Der Name „%1“ kommt mehrfach vor.").arg(name));
        return name;
    }

    // An expression is checked for its syntax here, so that a typing error is found when the
    // template is loaded; its names are bound when the report is prepared.
    std::shared_ptr<Formula> checkedFormula(const QString& owner, const QString& text) {
        try {
            // The compiled formula is usually thrown away after this syntax check; readParameter
            // also asks it for its references.
            return Formula::compile(text);
        } catch (const ExpressionError& e) {
            fail(QStringLiteral("„%1“: %2").arg(owner, e.message()));
        }
    }
    // The condition is read straight from the attribute; an absent or blank one is not compiled.
    void checkCondition(const QString& owner, const char* attribute) {
        const QString text = attr(attribute).trimmed();
        if (!text.isEmpty())
            checkedFormula(owner, text);
    }

    void readParameter() {
        checkAttributes({"Name", "Default"});
        ReportParameter param;
        param.name = attr("Name").trimmed();
        // A parameter name must start with a letter or underscore followed by word characters, so
        // "Jahr_2" passes and "2Jahr" fails.
        static const QRegularExpression identifier(QStringLiteral(R"(^[A-Za-z_]\w*$)"));
        if (!identifier.match(param.name).hasMatch())
            fail(QStringLiteral("„%1“ ist kein gültiger Parametername (Buchstaben, Ziffern, _).")
                     .arg(param.name));
        // Duplicates are compared case-insensitively, but only against earlier parameters;
        // parameter names are kept out of names_, so a parameter may share a name with a band or
        // object.
        for (const ReportParameter& other : result_.parameters) {
            if (other.name.compare(param.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("Der Parameter „%1“ kommt mehrfach vor.").arg(param.name));
        }
        param.defaultValue = attr("Default").trimmed();
        if (param.defaultValue.isEmpty())
            fail(QStringLiteral("Der Parameter „%1“ braucht einen Default-Wert.").arg(param.name));
        // The default must compile and must name no fields or variables at all; any reference
        // makes it fail.
        if (!checkedFormula(param.name, param.defaultValue)->references().empty())
            fail(QStringLiteral("Der Default-Wert des Parameters „%1“ darf keine Felder oder "
                                "Variablen nennen.")
                     .arg(param.name));
        // Whatever a <Parameter> element contains is skipped unchecked.
        xml_.skipCurrentElement();
        result_.parameters.push_back(std::move(param));
    }

    void readPage() {
        checkAttributes({"Name", "Size", "Width", "Height", "Orientation", "MarginLeft",
                         "MarginTop", "MarginRight", "MarginBottom"});
        PageDesign page;
        page.name = attr("Name");
        if (page.name.isEmpty())
            page.name = QStringLiteral("Page%1").arg(result_.pages.size() + 1);
        const QString size = attr("Size", "A4");
        if (size.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0)
            page.sizeMm = {210.0, 297.0};
        else if (size.compare(QLatin1String("A5"), Qt::CaseInsensitive) == 0)
            page.sizeMm = {148.0, 210.0};
        else if (size.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0)
            page.sizeMm = {215.9, 279.4};
        else if (size.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0)
            page.sizeMm = {number("Width", 0), number("Height", 0)};
        else
            fail(QStringLiteral("Unbekanntes Seitenformat „%1“ (A4, A5, Letter, Custom).")
                     .arg(size));
        // This check runs for every format, but only Custom can fall below 10 mm.
        if (page.sizeMm.width() < 10 || page.sizeMm.height() < 10)
            fail(QStringLiteral("Eine Seite im Format Custom braucht Width und Height (mm)."));
        // Landscape swaps width and height, so A4 becomes 297 × 210 mm; the margins below are
        // checked against the rotated size.
        if (choice<bool>("Orientation", "Portrait", {{"Portrait", false}, {"Landscape", true}}))
            page.sizeMm.transpose();
        page.marginLeft = units("MarginLeft", 10);
        page.marginTop = units("MarginTop", 10);
        page.marginRight = units("MarginRight", 10);
        page.marginBottom = units("MarginBottom", 10);
        // Margins are in units and the page size in mm, so the page is scaled by 10. On portrait
        // A4, left plus right must stay below 2100 units (210 mm).
        if ((page.marginLeft + page.marginRight) >= page.sizeMm.width() * kUnitsPerMm ||
            (page.marginTop + page.marginBottom) >= page.sizeMm.height() * kUnitsPerMm)
            fail(QStringLiteral("Die Ränder sind größer als die Seite."));

        // Datasets and bands may interleave, and a band may name a dataset that comes later on the
        // page, since checkBands only runs after the whole page is read.
        while (nextChild()) {
            if (xml_.name() == QLatin1String("Table"))
                page.datasets.push_back(readDataset(ObjectKind::Table));
            else if (xml_.name() == QLatin1String("Query"))
                page.datasets.push_back(readDataset(ObjectKind::Query));
            else if (xml_.name() == QLatin1String("Band"))
                page.bands.push_back(readBand());
            else
                unknownElement();
        }
        checkBands(page);
        result_.pages.push_back(std::move(page));
    }

    // A query's SQL may come from the attribute or from a <SQL> child element; a child's trimmed
    // text replaces the attribute. For a Table, checkAttributes leaves the SQL attribute absent,
    // so sql stays empty.
    DatasetObject readDataset(ObjectKind kind) {
        DatasetObject ds;
        ds.kind = kind;
        if (kind == ObjectKind::Table)
            checkAttributes({"Name", "Database", "TableName"});
        else
            checkAttributes({"Name", "Database", "SQL"});
        ds.name = requiredName(names_);
        ds.database = attr("Database");
        ds.tableName = attr("TableName");
        ds.sql = attr("SQL");
        while (nextChild()) {
            if (kind == ObjectKind::Query && xml_.name() == QLatin1String("SQL"))
                ds.sql = xml_.readElementText().trimmed();
            else
                unknownElement();
        }
        if (kind == ObjectKind::Table && ds.tableName.isEmpty())
            fail(QStringLiteral("Die Tabelle „%1“ hat keinen TableName.").arg(ds.name));
        if (kind == ObjectKind::Query && ds.sql.isEmpty())
            fail(QStringLiteral("Die Abfrage „%1“ hat kein SQL.").arg(ds.name));
        return ds;
    }

    Band readBand() {
        checkAttributes({"Name", "Type", "Height", "Dataset", "Condition", "NewPage",
                         "KeepTogether", "RepeatHeader", "Group", "PrintWhen"});
        Band band;
        band.type = choice<BandType>("Type", "",
                                     {{"ReportTitle", BandType::ReportTitle},
                                      {"PageHeader", BandType::PageHeader},
                                      {"MasterData", BandType::MasterData},
                                      {"PageFooter", BandType::PageFooter},
                                      {"ReportSummary", BandType::ReportSummary},
                                      {"GroupHeader", BandType::GroupHeader},
                                      {"GroupFooter", BandType::GroupFooter}});
        band.name = attr("Name");
        if (band.name.isEmpty())
            band.name = QStringLiteral("Band%1").arg(++bandCount_);
        // Automatic names share names_ with everything else, so an automatic Band2 collides with
        // an explicit Band2 anywhere in the document.
        if (!names_.insert(band.name.toUpper()).second)
            fail(QStringLiteral("Der Name „%1“ kommt mehrfach vor.").arg(band.name));
        // Height falls back to 0 mm.
        band.height = units("Height", 0);
        band.dataset = attr("Dataset");
        if (!band.dataset.isEmpty() && band.type != BandType::MasterData)
            fail(QStringLiteral("Nur ein MasterData-Band kann an ein Dataset gebunden werden."));
        band.condition = attr("Condition").trimmed();
        band.newPage = flag("NewPage");
        band.keepTogether = flag("KeepTogether");
        band.repeatHeader = flag("RepeatHeader");
        band.group = attr("Group").trimmed();
        band.printWhen = attr("PrintWhen").trimmed();
        checkCondition(band.name, "PrintWhen");
        // A condition starting with "[" is compiled without its first and last character, so
        // "[KUNDENNR]" becomes "KUNDENNR"; any other condition is compiled as written.
        if (!band.condition.isEmpty())
            checkedFormula(band.name, band.condition.startsWith(QLatin1Char('['))
                                          ? band.condition.mid(1).chopped(1)
                                          : band.condition);
        const bool header = band.type == BandType::GroupHeader;
        // Condition belongs to GroupHeader alone: a header without one fails, and so does any
        // other band type that has one.
        if (header != !band.condition.isEmpty())
            fail(header ? QStringLiteral("Das Gruppenkopfband „%1“ braucht eine Condition.")
                              .arg(band.name)
                        : QStringLiteral("Nur ein GroupHeader hat eine Condition."));
        if ((band.newPage || band.keepTogether || band.repeatHeader) && !header)
            fail(QStringLiteral(
                "NewPage, KeepTogether und RepeatHeader gelten nur für GroupHeader."));
        // The same pairing holds for GroupFooter and Group; whether the named header exists is
        // checked in checkBands once the page is complete.
        if ((band.type == BandType::GroupFooter) != !band.group.isEmpty())
            fail(band.type == BandType::GroupFooter
                     ? QStringLiteral("Das Gruppenfußband „%1“ braucht Group (den Namen seines "
                                      "GroupHeader).")
                           .arg(band.name)
                     : QStringLiteral("Nur ein GroupFooter nennt eine Group."));
        while (nextChild()) {
            if (xml_.name() == QLatin1String("Text"))
                band.objects.push_back(readText());
            else if (xml_.name() == QLatin1String("Line"))
                band.objects.push_back(readShape(ObjectKind::Line));
            else if (xml_.name() == QLatin1String("Rectangle"))
                band.objects.push_back(readShape(ObjectKind::Rectangle));
            else if (xml_.name() == QLatin1String("Picture"))
                band.objects.push_back(readPicture());
            else
                unknownElement();
        }
        return band;
    }

    // Position and size fall back to 0 and are in units relative to the band; object names use the
    // same document-wide set as datasets and bands.
    void readGeometry(DrawObject& obj) {
        obj.name = requiredName(names_);
        obj.rect = QRect(units("Left", 0), units("Top", 0), units("Width", 0), units("Height", 0));
        obj.printWhen = attr("PrintWhen").trimmed();
        checkCondition(obj.name, "PrintWhen");
    }

    DrawObject readText() {
        checkAttributes({"Name",
                         "Left",
                         "Top",
                         "Width",
                         "Height",
                         "Font",
                         "Size",
                         "Bold",
                         "Italic",
                         "Underline",
                         "Color",
                         "Background",
                         "HAlign",
                         "VAlign",
                         "Frame",
                         "FrameWidth",
                         "FrameColor",
                         "WordWrap",
                         "Stretch",
                         "NumberFormat",
                         "DateFormat",
                         "PrintWhen",
                         "Highlight",
                         "HighlightColor",
                         "HighlightBold",
                         "HighlightBackground",
                         "StretchWithBand"});
        DrawObject obj;
        obj.kind = ObjectKind::Text;
        // All attribute reads, here and below, must happen before readElementText, which moves the
        // stream past the start element and its attributes.
        readGeometry(obj);
        TextStyle style;
        style.fontFamily = attr("Font", "Arial");
        // A font name must start with a word character and contain only word characters, spaces
        // and hyphens, so "Times New Roman" passes and "Arial;" fails.
        static const QRegularExpression fontName(QStringLiteral(R"(^[\w][\w \-]*$)"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
        if (!fontName.match(style.fontFamily).hasMatch())
            fail(QStringLiteral("„%1“ ist kein gültiger Schriftname.").arg(style.fontFamily));
        style.fontSize = number("Size", 10);
        if (style.fontSize < 1 || style.fontSize > 200)
            fail(QStringLiteral("Schriftgröße %1 außerhalb von 1 bis 200.").arg(style.fontSize));
        style.bold = flag("Bold");
        style.italic = flag("Italic");
        style.underline = flag("Underline");
        style.color = color("Color", "black");
        style.background = color("Background", "");
        style.hAlign = choice<Qt::Alignment>(
            "HAlign", "Left",
            {{"Left", Qt::AlignLeft}, {"Center", Qt::AlignHCenter}, {"Right", Qt::AlignRight}});
        style.vAlign = choice<Qt::Alignment>(
            "VAlign", "Top",
            {{"Top", Qt::AlignTop}, {"Center", Qt::AlignVCenter}, {"Bottom", Qt::AlignBottom}});
        // Frame takes None, All, or a comma list of sides that frameSides turns into FrameSide
        // bits.
        style.frame = frameSides(attr("Frame", "None"));
        style.frameWidth = number("FrameWidth", 0.2);
        style.frameColor = color("FrameColor", "black");
        style.wordWrap = flag("WordWrap");
        obj.stretch = flag("Stretch");
        obj.stretchWithBand = flag("StretchWithBand");
        style.numberFormat = attr("NumberFormat");
        style.dateFormat = attr("DateFormat");
        // A non-empty return from numberPatternError is the error message itself.
        if (const QString error = numberPatternError(style.numberFormat); !error.isEmpty())
            fail(error);
        // This still reads attributes, so it has to come before the element text is read.
        readHighlight(obj, style);
        // The text with its [expressions] is read whole; a child element inside it sets an error,
        // which becomes a TemplateError below.
        obj.text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError())
            failXml();
        try {
            // Only parseText's ExpressionError matters here; its result is discarded, so a broken
            // bracket expression fails when the template is loaded.
            parseText(obj.text);
        } catch (const ExpressionError& e) {
            fail(QStringLiteral("„%1“: %2").arg(obj.name, e.message()));
        }
        // Texts with the same look share one style entry through addStyle.
        obj.style = result_.addStyle(style);
        return obj;
    }

    // Highlight="condition" with HighlightColor, HighlightBold, HighlightBackground: the style
    // the text takes where the condition holds.
    void readHighlight(DrawObject& obj, const TextStyle& style) {
        obj.highlight = attr("Highlight").trimmed();
        // The highlighted style starts as a copy, so only colour, bold and background can differ;
        // a missing HighlightColor keeps the base colour.
        TextStyle highlighted = style;
        highlighted.color = color("HighlightColor", "");
        if (!highlighted.color.isValid())
            highlighted.color = style.color;
        // HighlightBold is only parsed when present and non-empty; otherwise the base boldness
        // stays.
        highlighted.bold = attr("HighlightBold").isEmpty() ? style.bold : flag("HighlightBold");
        const QColor background = color("HighlightBackground", "");
        if (background.isValid())
            highlighted.background = background;
        if (obj.highlight.isEmpty()) {
            // Without a Highlight condition, any highlight attribute that changes the style fails.
            // One that repeats the base style passes, e.g. HighlightBold="false" on a text that is
            // not bold.
            if (!(highlighted == style))
                fail(QStringLiteral("HighlightColor, HighlightBold und HighlightBackground gelten "
                                    "nur mit Highlight (der Bedingung)."));
            return;
        }
        checkCondition(obj.name, "Highlight");
        // The highlight style is only registered when a condition exists, so highlightStyle stays
        // -1 otherwise.
        obj.highlightStyle = result_.addStyle(highlighted);
    }

    unsigned char frameSides(const QString& text) {
        if (text.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0 || text.isEmpty())
            return 0;
        if (text.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0)
            return FrameLeft | FrameTop | FrameRight | FrameBottom;
        unsigned char sides = 0;
        // Sides are ORed together, so "Left, Left,Top" gives FrameLeft|FrameTop = 3. A blank
        // entry, as in "Left,", is trimmed to empty and fails as an unknown side.
        for (const QString& part : text.split(QLatin1Char(','))) {
            const QString side = part.trimmed();
            if (side.compare(QLatin1String("Left"), Qt::CaseInsensitive) == 0)
                sides |= FrameLeft;
            else if (side.compare(QLatin1String("Top"), Qt::CaseInsensitive) == 0)
                sides |= FrameTop;
            else if (side.compare(QLatin1String("Right"), Qt::CaseInsensitive) == 0)
                sides |= FrameRight;
            else if (side.compare(QLatin1String("Bottom"), Qt::CaseInsensitive) == 0)
                sides |= FrameBottom;
            else
                fail(QStringLiteral("„%1“ ist keine Rahmenseite (None, All, Left, Top, Right, "
                                    "Bottom).")
                         .arg(side));
        }
        return sides;
    }

    DrawObject readShape(ObjectKind kind) {
        if (kind == ObjectKind::Line)
            checkAttributes(
                {"Name", "Left", "Top", "Width", "Height", "LineWidth", "Color", "PrintWhen"});
        else
            checkAttributes({"Name", "Left", "Top", "Width", "Height", "LineWidth", "Color", "Fill",
                             "PrintWhen", "StretchWithBand"});
        DrawObject obj;
        obj.kind = kind;
        readGeometry(obj);
        // The 0.2 mm fallback is 2 units.
        obj.lineWidth = units("LineWidth", 0.2);
        obj.lineColor = color("Color", "black");
        if (kind == ObjectKind::Rectangle) {
            obj.fill = color("Fill", "");
            obj.stretchWithBand = flag("StretchWithBand");
        }
        xml_.skipCurrentElement();
        return obj;
    }

    DrawObject readPicture() {
        checkAttributes(
            {"Name", "Left", "Top", "Width", "Height", "File", "Field", "KeepAspect", "PrintWhen"});
        DrawObject obj;
        obj.kind = ObjectKind::Picture;
        readGeometry(obj);
        // Any value except the exact word "false" keeps the aspect ratio, unlike flag(), which
        // rejects other words.
        obj.keepAspect = attr("KeepAspect", "true") != QLatin1String("false");
        const bool hasFile = xml_.attributes().hasAttribute(QLatin1String("File"));
        const bool hasField = xml_.attributes().hasAttribute(QLatin1String("Field"));
        // A picture comes either from a fixed file or from a field of each row, never both and
        // never neither.
        if (hasFile == hasField)
            fail(QStringLiteral("Das Bild „%1“ braucht genau eines der Attribute File und Field.")
                     .arg(obj.name));
        if (hasField) {
            obj.pictureField = attr("Field").trimmed();
            if (obj.pictureField.isEmpty())
                fail(QStringLiteral("Das Bild „%1“ nennt kein Feld.").arg(obj.name));
        } else {
            obj.picture = loadPicture(attr("File"));
        }
        xml_.skipCurrentElement();
        return obj;
    }

    // Pictures are shared by the file name as written, so the same name used twice is read once;
    // two spellings of one path are loaded separately.
    int loadPicture(const QString& fileName) {
        for (size_t i = 0; i < result_.pictures.size(); ++i) {
            if (result_.pictures[i].fileName == fileName)
                return int(i);
        }
        // A relative name is resolved against baseDir_; QDir::filePath keeps an absolute name
        // unchanged.
        const QString path = QDir(baseDir_).filePath(fileName);
        QFile file(path);
        if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("Das Bild „%1“ kann nicht gelesen werden.").arg(fileName));
        Picture pic;
        pic.fileName = fileName;
        pic.data = file.readAll();
        QBuffer buffer(&pic.data);
        QImageReader reader(&buffer);
        // The format is detected from the bytes, not the extension; QImageReader reports JPEG as
        // "jpeg", which is stored as "jpg".
        pic.format = reader.format();
        if (pic.format == "jpeg")
            pic.format = "jpg";
        if (pic.format != "png" && pic.format != "jpg")
            fail(QStringLiteral("Das Bild „%1“ ist kein PNG- oder JPEG-Bild.").arg(fileName));
        // The original bytes stay in data beside the decoded image.
        pic.image = reader.read();
        if (pic.image.isNull())
            fail(QStringLiteral("Das Bild „%1“ ist beschädigt und kann nicht gelesen werden.")
                     .arg(fileName));
        result_.pictures.push_back(std::move(pic));
        return int(result_.pictures.size()) - 1;
    }

    void checkBands(const PageDesign& page) {
        std::set<BandType> single;
        for (const Band& band : page.bands) {
            // ReportTitle, PageHeader, PageFooter and ReportSummary may each appear once per page;
            // MasterData and group bands any number of times.
            const bool repeatable = band.type == BandType::MasterData ||
                                    band.type == BandType::GroupHeader ||
                                    band.type == BandType::GroupFooter;
            if (!repeatable && !single.insert(band.type).second)
                fail(QStringLiteral("Die Seite „%1“ hat mehr als ein Band vom Typ %2.")
                         .arg(page.name, bandTypeName(band.type)));
            if (band.type == BandType::GroupFooter) {
                bool found = false;
                // Group must name a GroupHeader on the same page, ignoring case; whether that
                // header comes before or after the footer is not checked.
                for (const Band& other : page.bands)
                    found = found || (other.type == BandType::GroupHeader &&
                                      other.name.compare(band.group, Qt::CaseInsensitive) == 0);
                if (!found)
                    fail(QStringLiteral("Das Gruppenfußband „%1“ nennt den unbekannten "
                                        "GroupHeader „%2“.")
                             .arg(band.name, band.group));
            }
            // Only MasterData bands can carry a dataset, as readBand enforces; its name must match
            // a dataset on the same page, ignoring case.
            if (band.dataset.isEmpty())
                continue;
            bool found = false;
            for (const DatasetObject& ds : page.datasets)
                found = found || ds.name.compare(band.dataset, Qt::CaseInsensitive) == 0;
            if (!found)
                fail(QStringLiteral("Das Band „%1“ nennt das unbekannte Dataset „%2“.")
                         .arg(band.name, band.dataset));
        }
    }

    QXmlStreamReader xml_;
    QString name_;
    QString baseDir_;
    ReportTemplate result_;
    // One set for the whole document, upper-cased, so dataset, band and object names must be
    // unique across all pages, not just within one.
    std::set<QString> names_;
    // Counts only automatically named bands, over all pages, so the numbering continues from one
    // page to the next.
    int bandCount_ = 0;
};

} // namespace

// displayName appears in every error message and becomes the template's fileName; baseDir is where
// picture files are looked up.
ReportTemplate readTemplate(const QByteArray& xml, const QString& displayName,
                            const QString& baseDir) {
    Reader reader(xml, displayName, baseDir);
    ReportTemplate result = reader.read();
    result.fileName = displayName;
    return result;
}

ReportTemplate readTemplateFile(const QString& path) {
    QFile file(path);
    // A missing file and an unreadable one get separate messages; the second also covers a path
    // that names a folder.
    if (!file.exists())
        throw TemplateError(QStringLiteral("Die Berichtsvorlage „%1“ existiert nicht.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateError(
            QStringLiteral("Die Berichtsvorlage „%1“ kann nicht gelesen werden (keine "
                           "Leseberechtigung oder ein Ordner).")
                .arg(path));
    // The given path serves as the display name, and pictures are resolved in the folder that
    // holds the template.
    return readTemplate(file.readAll(), path, QFileInfo(path).absolutePath());
}

} // namespace ds::report
