#pragma once
// The in-memory form of a report template: page designs with their dataset objects and bands,
// the objects inside the bands, and the shared text styles and pictures. Geometry is held in
// tenths of a millimetre (Unit), relative to the page for bands and to the band for objects.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <stdexcept>
#include <vector>

namespace ds::report {

using Unit = int; // 0.1 mm
constexpr double kUnitsPerMm = 10.0;

// A template that cannot be read or used; what() holds a German message (UTF-8).
class TemplateError : public std::runtime_error {
public:
    explicit TemplateError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

enum class ObjectKind { Table, Query, Band, Text, Line, Rectangle, Picture };
// The kind name of an object, the base of its default name ("Table", "Query", "Text", ...).
QString kindName(ObjectKind kind);

enum class BandType {
    ReportTitle,
    PageHeader,
    MasterData,
    PageFooter,
    ReportSummary,
    GroupHeader,
    GroupFooter
};
QString bandTypeName(BandType type);

enum FrameSide : unsigned char { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8 };

struct TextStyle {
    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 10.0; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    QColor background;                    // invalid: transparent
    Qt::Alignment hAlign = Qt::AlignLeft; // AlignLeft, AlignHCenter or AlignRight
    Qt::Alignment vAlign = Qt::AlignTop;  // AlignTop, AlignVCenter or AlignBottom
    unsigned char frame = 0;              // FrameSide bits
    double frameWidth = 0.2;              // mm
    QColor frameColor = Qt::black;
    bool wordWrap = false;
    QString numberFormat; // e.g. "#,##0.00"
    QString dateFormat;   // Qt date pattern, e.g. "dd.MM.yyyy"

    bool operator==(const TextStyle&) const = default;
};

struct Picture {
    QString fileName;  // as given in the template
    QByteArray data;   // the file's bytes
    QByteArray format; // "png" or "jpg"
    QImage image;
};

// A visible object inside a band.
struct DrawObject {
    ObjectKind kind = ObjectKind::Text;
    QString name;
    QRect rect;                   // units, relative to the band's top left corner
    QString text;                 // Text: the text with its [expressions]
    int style = -1;               // Text: index into ReportTemplate::styles
    bool stretch = false;         // Text: the band grows to show all wrapped lines
    bool stretchWithBand = false; // Text, Rectangle: as tall as the band where it grows
    Unit lineWidth = 2;           // Line, Rectangle
    QColor lineColor = Qt::black;
    QColor fill;          // Rectangle; invalid: not filled
    int picture = -1;     // Picture: index into ReportTemplate::pictures; -1 with pictureField
    QString pictureField; // Picture: the BLOB field ("FOTO", "Artikel.FOTO") with each row's image
    bool keepAspect = true;
    QString printWhen;       // condition; the object is drawn only where it holds
    QString highlight;       // Text: condition under which highlightStyle replaces style
    int highlightStyle = -1; // Text: index into ReportTemplate::styles
};

struct Band {
    BandType type = BandType::MasterData;
    QString name;
    Unit height = 0;
    QString dataset; // MasterData: name of the dataset object it runs over
    // GroupHeader: the field whose change starts a new group ("KUNDENNR", "Kunden.KUNDENNR"),
    // a new page for every group but the first, the header kept with the group's first row.
    QString condition;
    bool newPage = false;
    bool keepTogether = false;
    bool repeatHeader = false; // GroupHeader: again at the top of each page its group goes on
    QString group;             // GroupFooter: name of the GroupHeader it closes
    QString printWhen;         // condition; the band is placed only where it holds
    std::vector<DrawObject> objects;
};

struct DatasetObject {
    ObjectKind kind = ObjectKind::Table; // Table or Query
    QString name;
    QString database; // component path, e.g. "pPrint.IBDatabase"
    QString tableName;
    QString sql;
};

struct PageDesign {
    QString name;
    QSizeF sizeMm{210.0, 297.0}; // after orientation
    Unit marginLeft = 100, marginTop = 100, marginRight = 100, marginBottom = 100;
    std::vector<DatasetObject> datasets;
    std::vector<Band> bands;
};

// One entry of a page's object list: dataset objects first, then each band followed by its
// objects, all in the order of the file.
struct ObjectInfo {
    ObjectKind kind;
    QString kindName;
    QString name;
};

// A value given to the report from outside, with a default (an expression without fields).
struct ReportParameter {
    QString name;
    QString defaultValue;
};

struct ReportTemplate {
    QString fileName;
    QString title;
    std::vector<ReportParameter> parameters;
    bool dataExport = false; // CSV and XLS: one row per data row instead of the page layout
    std::vector<PageDesign> pages;
    std::vector<TextStyle> styles;
    std::vector<Picture> pictures;

    std::vector<ObjectInfo> objects(int page) const;
    // Sets a property of the index-th object of a page (numbering as objects()). Dataset objects
    // know "Database", "TableName" (Table) and "SQL" (Query). Throws TemplateError otherwise.
    void setObjectProperty(int page, int index, const QString& property, const QString& value);
    // Index of an equal style, added when new.
    int addStyle(const TextStyle& style);
};

} // namespace ds::report
