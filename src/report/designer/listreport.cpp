/*
 * Turns a dataset's columns into a list report template: probeColumns derives each column's type,
 * length and decimals from the first non-null values, columnWidths fits the widths into the
 * printable width, and makeListReport builds five bands (title, page header, data, summary,
 * footer) before addColumns fills header, data and summary with one heading, field or picture, and
 * total per column. Sizes are in the engine's Unit, tenths of a millimetre here, and every object
 * name added is unique without regard to case.
 */
#include "listreport.h"

#include "platform/reportengine/pagepainter.h"

#include <QDate>
#include <algorithm>
#include <set>

namespace ds::designer {
using namespace report;
namespace {

// A4 is 2100 wide; less the left margin 200 and right margin 150 set in makeListReport this leaves
// 1750.
constexpr Unit kPrintableWidth = 1750; // A4 with margins 20 and 15 mm
constexpr Unit kGap = 20;
constexpr Unit kRowHeight = 50;
constexpr Unit kPictureWidth = 300;  // 30 mm
constexpr Unit kPictureHeight = 200; // 20 mm
constexpr double kMinHeadingSize = 6;

// Unsigned and short integers count as Integer; Decimal, a user type, is matched in the default
// branch and becomes Number rather than Text.
ColumnType typeOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return ColumnType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ColumnType::Number;
    case QMetaType::QDate:
        return ColumnType::Date;
    case QMetaType::QDateTime:
        return ColumnType::DateTime;
    case QMetaType::Bool:
        return ColumnType::Boolean;
    case QMetaType::QByteArray:
        return ColumnType::Picture;
    default:
        return value.userType() == qMetaTypeId<Decimal>() ? ColumnType::Number : ColumnType::Text;
    }
}

// Counts the digits after the point of a Decimal's text: "12.50" has its point at 2 and size 5,
// giving 2; a Decimal without a point gives 0, any other type 2.
int decimalsOf(const QVariant& value) {
    if (value.userType() != qMetaTypeId<Decimal>())
        return 2;
    const QString text = value.value<Decimal>().text;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : int(text.size() - point - 1);
}

// Width in tenths of a millimetre that a column's values need (10 pt Arial: about 1.9 mm a
// character).
Unit valueWidthOf(const ColumnInfo& column) {
    int chars = 0;
    switch (column.type) {
    case ColumnType::Integer:
        chars = 8;
        break;
    case ColumnType::Number:
        chars = 13;
        break;
    case ColumnType::Date:
        chars = 10;
        break;
    case ColumnType::DateTime:
        chars = 19;
        break;
    case ColumnType::Boolean:
        chars = 4;
        break;
    case ColumnType::Text:
        // A text of 25 characters gives 25 × 19 = 475, i.e. 47.5 mm; lengths are held between 6
        // and 40 characters, so empty or very long texts still get a bounded width.
        chars = std::clamp(column.length, 6, 40);
        break;
    case ColumnType::Picture:
        return kPictureWidth;
    }
    return Unit(chars * 19);
}

TextStyle headingStyle() {
    TextStyle style;
    style.bold = true;
    return style;
}

// The width the bold heading needs, as printed.
Unit headingWidthOf(const ColumnInfo& column) {
    return Unit(measureTextWidth(headingStyle(), column.name));
}

bool numeric(const ColumnInfo& column) {
    return column.type == ColumnType::Integer || column.type == ColumnType::Number;
}

// The largest font size (down to 6 pt) at which the heading fits its width.
double headingSize(const QString& heading, Unit width) {
    TextStyle style = headingStyle();
    // Shrinks in steps of 0.5 pt and stops at 6 pt even if the heading still does not fit.
    while (style.fontSize > kMinHeadingSize && measureTextWidth(style, heading) > width)
        style.fontSize -= 0.5;
    return style.fontSize;
}

DrawObject text(const QString& name, QRect rect, const QString& content, int style) {
    DrawObject obj;
    obj.kind = ObjectKind::Text;
    obj.name = name;
    obj.rect = rect;
    obj.text = content;
    obj.style = style;
    return obj;
}

Band band(BandType type, const QString& name, Unit height) {
    Band b;
    b.type = type;
    b.name = name;
    b.height = height;
    return b;
}

// A name for an object of a column: letters and digits of the column name after the prefix,
// the column's number added where that name is taken (names are unique without regard to case).
QString objectName(const QString& prefix, const QString& column, int index,
                   std::set<QString>& used) {
    QString clean;
    for (QChar c : column) {
        if (c.isLetterOrNumber() || c == QLatin1Char('_'))
            clean += c;
    }
    QString name = prefix + clean;
    // While the name is taken (compared upper-case) the column's one-based position plus the retry
    // count is appended: zero-based index 3 tries "KopfNr4", then "KopfNr5". A column with nothing
    // left after cleaning never gets the bare prefix: the first try is prefix plus number, later
    // tries put an underscore between.
    for (int n = 1; clean.isEmpty() || used.count(name.toUpper()); ++n) {
        name = prefix + clean + QString::number(index + n);
        clean = clean.isEmpty() ? QStringLiteral("_") : clean;
    }
    used.insert(name.toUpper());
    return name;
}

// The widths of the columns: what values and heading need; when they do not fit the page,
// the room beyond the heading is shrunk in proportion, then the headings' room as well.
std::vector<Unit> columnWidths(const std::vector<ColumnInfo>& columns) {
    std::vector<Unit> widths;
    std::vector<Unit> headings;
    Unit total = 0;
    Unit headingTotal = 0;
    for (const ColumnInfo& c : columns) {
        // Headings are counted at most 400 wide; before any shrinking a column is at least as wide
        // as its counted heading.
        headings.push_back(std::min<Unit>(headingWidthOf(c), 400));
        widths.push_back(std::max(valueWidthOf(c), headings.back()));
        total += widths.back() + kGap;
        headingTotal += headings.back() + kGap;
    }
    // The room includes one extra gap because total counts a gap after the last column too.
    const Unit room = kPrintableWidth + kGap;
    if (total <= room)
        return widths;
    // Example: three columns 900 wide with headings 200: total 2760, headingTotal 660, room 1770;
    // factor 1110 / 2100 ≈ 0.529, so each becomes 200 + 700 × 0.529 ≈ 570, and 3 × (570 + 20) =
    // 1770 fills the room exactly.
    if (headingTotal < room) {
        const double factor = double(room - headingTotal) / double(total - headingTotal);
        for (size_t i = 0; i < widths.size(); ++i)
            widths[i] = headings[i] + Unit((widths[i] - headings[i]) * factor);
        return widths;
    }
    // Headings alone do not fit: every width plus its gap is scaled by room / total, with a floor
    // of 60 per column that takes precedence over fitting.
    const double factor = double(room) / total;
    for (Unit& w : widths)
        w = std::max<Unit>(60, Unit((w + kGap) * factor) - kGap);
    return widths;
}

void addColumns(ReportTemplate& t, PageDesign& page, const std::vector<ColumnInfo>& columns) {
    // These indices rely on the band order makeListReport sets: 1 page header, 2 data, 3 summary.
    Band& header = page.bands[1];
    Band& data = page.bands[2];
    Band& summary = page.bands[3];
    const std::vector<Unit> widths = columnWidths(columns);
    // The names of the page's other bands and objects are taken.
    std::set<QString> used;
    // Upper-case names of the bands and fixed objects makeListReport creates, so no column object
    // collides with them.
    for (const char* taken : {"TITEL", "KOPF", "DATEN", "SUMME", "FUSS", "TITELTEXT", "STAND",
                              "SEITE", "KOPFLINIE", "SUMMELINIE"})
        used.insert(QString::fromLatin1(taken));
    for (const DatasetObject& ds : page.datasets)
        used.insert(ds.name.toUpper());
    Unit left = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnInfo& c = columns[i];
        const QRect cell(left, 0, widths[i], kRowHeight);
        TextStyle headStyle = headingStyle();
        // The heading shrinks to fit its column; numeric headings are right-aligned to sit above
        // right-aligned values.
        headStyle.fontSize = headingSize(c.name, widths[i]);
        headStyle.hAlign = numeric(c) ? Qt::AlignRight : Qt::AlignLeft;
        // Headings sit 10 below the header band's top, so with kRowHeight 50 they end at 60, above
        // the line drawn at 70.
        header.objects.push_back(text(objectName(QStringLiteral("Kopf"), c.name, int(i), used),
                                      cell.translated(0, 10), c.name, t.addStyle(headStyle)));
        left += widths[i] + kGap;
        // Binary columns get a picture bound to the field instead of a text, and the data band
        // grows to at least 210 so the 200-high picture fits.
        if (c.type == ColumnType::Picture) {
            DrawObject picture;
            picture.kind = ObjectKind::Picture;
            picture.name = objectName(QStringLiteral("Bild"), c.name, int(i), used);
            picture.rect = QRect(cell.left(), 0, widths[i], kPictureHeight);
            picture.pictureField = c.name;
            data.objects.push_back(picture);
            data.height = std::max(data.height, kPictureHeight + 10);
            continue;
        }
        TextStyle style;
        style.hAlign = numeric(c) ? Qt::AlignRight : Qt::AlignLeft;
        // Two decimals give "#,##0.00", none "#,##0"; Integer columns keep the style's default
        // format.
        if (c.type == ColumnType::Number)
            style.numberFormat = c.decimals > 0
                                     ? QStringLiteral("#,##0.") + QString(c.decimals, u'0')
                                     : QStringLiteral("#,##0");
        TextStyle sumStyle = style;
        sumStyle.bold = true;
        data.objects.push_back(text(objectName(QStringLiteral("Feld"), c.name, int(i), used), cell,
                                    QStringLiteral("[%1]").arg(c.name), t.addStyle(style)));
        // Only numeric columns with total set get a sum, placed 20 down so it clears the summary
        // line at 10.
        if (numeric(c) && c.total)
            summary.objects.push_back(text(
                objectName(QStringLiteral("Summe"), c.name, int(i), used), cell.translated(0, 20),
                QStringLiteral("[SUM(%1)]").arg(c.name), t.addStyle(sumStyle)));
    }
    const Unit width = std::min(kPrintableWidth, std::max<Unit>(left - kGap, 0));
    DrawObject line;
    line.kind = ObjectKind::Line;
    line.name = QStringLiteral("KopfLinie");
    line.rect = QRect(0, 70, width, 0);
    line.lineWidth = 3;
    header.objects.push_back(line);
    line.name = QStringLiteral("SummeLinie");
    line.rect = QRect(0, 10, width, 0);
    summary.objects.push_back(line);
}

} // namespace

ColumnType columnTypeOf(const QVariant& value) {
    return typeOf(value);
}

QString columnTypeText(ColumnType type) {
    switch (type) {
    case ColumnType::Text:
        return QStringLiteral("Text");
    case ColumnType::Integer:
        return QStringLiteral("Ganzzahl");
    case ColumnType::Number:
        return QStringLiteral("Zahl");
    case ColumnType::Date:
        return QStringLiteral("Datum");
    case ColumnType::DateTime:
        return QStringLiteral("Datum und Zeit");
    case ColumnType::Boolean:
        return QStringLiteral("Ja/Nein");
    case ColumnType::Picture:
        return QStringLiteral("Binärdaten");
    }
    return {};
}

// Matched on upper case: "KUNDENNR" ends with NR and "ID_KUNDE" starts with "ID_", so neither is
// totalled; "BETRAG" is.
bool totalByDefault(const ColumnInfo& column) {
    if (!numeric(column))
        return false;
    const QString name = column.name.toUpper();
    for (const char* key : {"NR", "ID", "NUMMER", "NO", "KEY", "CODE", "PLZ", "JAHR", "MONAT"}) {
        const QLatin1String part(key);
        if (name == part || name.endsWith(part) || name.startsWith(QString(part) + u'_'))
            return false;
    }
    return true;
}

std::vector<ColumnInfo> probeColumns(Dataset& dataset, int rows) {
    std::vector<ColumnInfo> columns;
    const QStringList names = dataset.fieldNames();
    // Marks columns whose type is fixed: binary fields at once, the others by their first non-null
    // value.
    std::vector<bool> typed(size_t(names.size()), false);
    for (int i = 0; i < int(names.size()); ++i) {
        columns.push_back({names[i], ColumnType::Text, 0, 2, false});
        if (dataset.isBinaryField(i)) {
            columns.back().type = ColumnType::Picture;
            typed[size_t(i)] = true;
        }
    }
    // Reads at most rows rows, advancing the dataset's cursor; later values only widen length and
    // never change a type already set.
    for (int row = 0; row < rows && dataset.next(); ++row) {
        for (int i = 0; i < int(names.size()); ++i) {
            const QVariant value = dataset.value(i);
            if (value.isNull())
                continue;
            ColumnInfo& c = columns[size_t(i)];
            if (!typed[size_t(i)]) {
                c.type = typeOf(value);
                c.decimals = decimalsOf(value);
                typed[size_t(i)] = true;
            }
            c.length = std::max(c.length, int(value.toString().size()));
        }
    }
    for (ColumnInfo& c : columns)
        c.total = totalByDefault(c);
    return columns;
}

ReportTemplate makeListReport(const QString& title, const DatasetObject& dataset,
                              const std::vector<ColumnInfo>& columns) {
    ReportTemplate t;
    t.title = title;
    PageDesign page;
    page.name = QStringLiteral("Seite1");
    // 20 mm left and 15 mm on the other sides, matching kPrintableWidth.
    page.marginLeft = 200;
    page.marginTop = page.marginRight = page.marginBottom = 150;
    page.datasets.push_back(dataset);
    // addColumns indexes into this order, so a change here must be mirrored there.
    page.bands = {band(BandType::ReportTitle, QStringLiteral("Titel"), 140),
                  band(BandType::PageHeader, QStringLiteral("Kopf"), 90),
                  band(BandType::MasterData, QStringLiteral("Daten"), kRowHeight),
                  band(BandType::ReportSummary, QStringLiteral("Summe"), 80),
                  band(BandType::PageFooter, QStringLiteral("Fuss"), 80)};
    // Only the data band is bound to the dataset; the other bands carry no dataset.
    page.bands[2].dataset = dataset.name;
    TextStyle titleStyle;
    titleStyle.fontSize = 16;
    titleStyle.bold = true;
    page.bands[0].objects.push_back(text(QStringLiteral("TitelText"),
                                         QRect(0, 0, kPrintableWidth, 90), title,
                                         t.addStyle(titleStyle)));
    TextStyle small;
    small.fontSize = 8;
    page.bands[0].objects.push_back(text(QStringLiteral("Stand"), QRect(0, 90, kPrintableWidth, 45),
                                         QStringLiteral("Stand: [DATE] [TIME]"),
                                         t.addStyle(small)));
    small.hAlign = Qt::AlignRight;
    page.bands[4].objects.push_back(text(QStringLiteral("Seite"), QRect(0, 20, kPrintableWidth, 45),
                                         QStringLiteral("Seite [PAGE#] von [TOTALPAGES]"),
                                         t.addStyle(small)));
    // Runs after the title and footer objects exist and before the page is moved into the
    // template, since it writes into page and adds styles to t.
    addColumns(t, page, columns);
    t.pages.push_back(std::move(page));
    return t;
}

} // namespace ds::designer
