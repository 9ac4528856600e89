#include "listreport.h"

#include <QDate>
#include <algorithm>
#include <set>

namespace ds::designer {
using namespace report;
namespace {

constexpr Unit kPrintableWidth = 1750; // A4 with margins 20 and 15 mm
constexpr Unit kGap = 20;
constexpr Unit kRowHeight = 50;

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
    default:
        return value.userType() == qMetaTypeId<Decimal>() ? ColumnType::Number : ColumnType::Text;
    }
}

int decimalsOf(const QVariant& value) {
    if (value.userType() != qMetaTypeId<Decimal>())
        return 2;
    const QString text = value.value<Decimal>().text;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : int(text.size() - point - 1);
}

// Width in tenths of a millimetre for a column (10 pt Arial: about 1.9 mm a character).
Unit widthOf(const ColumnInfo& column) {
    const int headingChars = int(column.name.size());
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
        chars = std::clamp(column.length, 6, 40);
        break;
    }
    return Unit(std::max(chars, headingChars) * 19);
}

bool numeric(const ColumnInfo& column) {
    return column.type == ColumnType::Integer || column.type == ColumnType::Number;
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
    for (int n = 1; clean.isEmpty() || used.count(name.toUpper()); ++n) {
        name = prefix + clean + QString::number(index + n);
        clean = clean.isEmpty() ? QStringLiteral("_") : clean;
    }
    used.insert(name.toUpper());
    return name;
}

// The widths of the columns, shrunk in proportion when they do not fit the page.
std::vector<Unit> columnWidths(const std::vector<ColumnInfo>& columns) {
    std::vector<Unit> widths;
    Unit total = 0;
    for (const ColumnInfo& c : columns) {
        widths.push_back(widthOf(c));
        total += widths.back() + kGap;
    }
    if (total > kPrintableWidth + kGap) {
        const double factor = double(kPrintableWidth + kGap) / total;
        for (Unit& w : widths)
            w = std::max<Unit>(60, Unit((w + kGap) * factor) - kGap);
    }
    return widths;
}

void addColumns(ReportTemplate& t, PageDesign& page, const std::vector<ColumnInfo>& columns) {
    Band& header = page.bands[1];
    Band& data = page.bands[2];
    Band& summary = page.bands[3];
    const std::vector<Unit> widths = columnWidths(columns);
    // The names of the page's other bands and objects are taken.
    std::set<QString> used;
    for (const char* taken : {"TITEL", "KOPF", "DATEN", "SUMME", "FUSS", "TITELTEXT", "STAND",
                              "SEITE", "KOPFLINIE", "SUMMELINIE"})
        used.insert(QString::fromLatin1(taken));
    for (const DatasetObject& ds : page.datasets)
        used.insert(ds.name.toUpper());
    Unit left = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnInfo& c = columns[i];
        TextStyle style;
        style.hAlign = numeric(c) ? Qt::AlignRight : Qt::AlignLeft;
        if (c.type == ColumnType::Number)
            style.numberFormat = c.decimals > 0
                                     ? QStringLiteral("#,##0.") + QString(c.decimals, u'0')
                                     : QStringLiteral("#,##0");
        TextStyle headStyle = style;
        headStyle.numberFormat.clear();
        headStyle.bold = true;
        TextStyle sumStyle = style;
        sumStyle.bold = true;
        const QRect cell(left, 0, widths[i], kRowHeight);
        header.objects.push_back(text(objectName(QStringLiteral("Kopf"), c.name, int(i), used),
                                      cell.translated(0, 10), c.name, t.addStyle(headStyle)));
        data.objects.push_back(text(objectName(QStringLiteral("Feld"), c.name, int(i), used), cell,
                                    QStringLiteral("[%1]").arg(c.name), t.addStyle(style)));
        if (numeric(c))
            summary.objects.push_back(text(
                objectName(QStringLiteral("Summe"), c.name, int(i), used), cell.translated(0, 20),
                QStringLiteral("[SUM(%1)]").arg(c.name), t.addStyle(sumStyle)));
        left += widths[i] + kGap;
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

std::vector<ColumnInfo> probeColumns(Dataset& dataset, int rows) {
    std::vector<ColumnInfo> columns;
    const QStringList names = dataset.fieldNames();
    std::vector<bool> typed(size_t(names.size()), false);
    for (const QString& name : names)
        columns.push_back({name, ColumnType::Text, 0, 2});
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
    return columns;
}

ReportTemplate makeListReport(const QString& title, const DatasetObject& dataset,
                              const std::vector<ColumnInfo>& columns) {
    ReportTemplate t;
    t.title = title;
    PageDesign page;
    page.name = QStringLiteral("Seite1");
    page.marginLeft = 200;
    page.marginTop = page.marginRight = page.marginBottom = 150;
    page.datasets.push_back(dataset);
    page.bands = {band(BandType::ReportTitle, QStringLiteral("Titel"), 140),
                  band(BandType::PageHeader, QStringLiteral("Kopf"), 90),
                  band(BandType::MasterData, QStringLiteral("Daten"), kRowHeight),
                  band(BandType::ReportSummary, QStringLiteral("Summe"), 80),
                  band(BandType::PageFooter, QStringLiteral("Fuss"), 80)};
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
    addColumns(t, page, columns);
    t.pages.push_back(std::move(page));
    return t;
}

} // namespace ds::designer
