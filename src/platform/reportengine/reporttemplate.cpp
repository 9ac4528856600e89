/*
 * Maps the object and band enums to their display names, and gives ReportTemplate three
 * operations: a page's object list, a way to change a dataset object's connection properties by
 * list index, and style registration without duplicates. objects() and setObjectProperty() share
 * one numbering, in which dataset objects take the first indices. setObjectProperty therefore only
 * edits indices below the page's dataset count and rejects bands and drawn objects with a
 * TemplateError.
 */
#include "reporttemplate.h"

namespace ds::report {

QString kindName(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Table:
        return QStringLiteral("Table");
    case ObjectKind::Query:
        return QStringLiteral("Query");
    case ObjectKind::Band:
        return QStringLiteral("Band");
    case ObjectKind::Text:
        return QStringLiteral("Text");
    case ObjectKind::Line:
        return QStringLiteral("Line");
    case ObjectKind::Rectangle:
        return QStringLiteral("Rectangle");
    case ObjectKind::Picture:
        return QStringLiteral("Picture");
    }
    // An enum value outside the listed cases falls through the switch and yields an empty string.
    return {};
}

QString bandTypeName(BandType type) {
    switch (type) {
    case BandType::ReportTitle:
        return QStringLiteral("ReportTitle");
    case BandType::PageHeader:
        return QStringLiteral("PageHeader");
    case BandType::MasterData:
        return QStringLiteral("MasterData");
    case BandType::PageFooter:
        return QStringLiteral("PageFooter");
    case BandType::ReportSummary:
        return QStringLiteral("ReportSummary");
    case BandType::GroupHeader:
        return QStringLiteral("GroupHeader");
    case BandType::GroupFooter:
        return QStringLiteral("GroupFooter");
    }
    return {};
}

namespace {

// Turns a zero-based page index into its design and throws a TemplateError that numbers pages from
// one, so index 3 on a three-page report reports "Seite 4".
const PageDesign& pageAt(const std::vector<PageDesign>& pages, int page) {
    if (page < 0 || page >= int(pages.size()))
        throw TemplateError(QStringLiteral("Der Bericht hat keine Seite %1.").arg(page + 1));
    return pages[size_t(page)];
}

} // namespace

std::vector<ObjectInfo> ReportTemplate::objects(int page) const {
    const PageDesign& design = pageAt(pages, page);
    std::vector<ObjectInfo> list;
    for (const DatasetObject& ds : design.datasets)
        list.push_back({ds.kind, kindName(ds.kind), ds.name});
    for (const Band& band : design.bands) {
        list.push_back({ObjectKind::Band, kindName(ObjectKind::Band), band.name});
        for (const DrawObject& obj : band.objects)
            list.push_back({obj.kind, kindName(obj.kind), obj.name});
    }
    return list;
}

void ReportTemplate::setObjectProperty(int page, int index, const QString& property,
                                       const QString& value) {
    // pageAt only hands out a const reference; casting it away writes into this template's own
    // pages vector, which this non-const method may change.
    PageDesign& design = const_cast<PageDesign&>(pageAt(pages, page));
    // The list is built only to check the index and to name the object in the error; its order
    // puts datasets first, so an index below datasets.size() is the same dataset in both.
    const std::vector<ObjectInfo> list = objects(page);
    if (index < 0 || index >= int(list.size()))
        throw TemplateError(
            QStringLiteral("Die Seite %1 hat kein Objekt Nummer %2.").arg(page + 1).arg(index));
    // With two datasets and one band holding one text, indices 0 and 1 are the datasets, 2 is the
    // band and 3 the text; 2 and 3 end here.
    if (index >= int(design.datasets.size()))
        throw TemplateError(QStringLiteral("Das Objekt „%1“ hat keine Eigenschaft „%2“.")
                                .arg(list[size_t(index)].name, property));
    DatasetObject& ds = design.datasets[size_t(index)];
    // Database applies to both kinds, and property names match case-insensitively, so "sql" also
    // sets a query's text.
    if (property.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0)
        ds.database = value;
    else if (ds.kind == ObjectKind::Table &&
             property.compare(QLatin1String("TableName"), Qt::CaseInsensitive) == 0)
        ds.tableName = value;
    else if (ds.kind == ObjectKind::Query &&
             property.compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0)
        ds.sql = value;
    else
        throw TemplateError(
            QStringLiteral("Das Objekt „%1“ hat keine Eigenschaft „%2“.").arg(ds.name, property));
}

int ReportTemplate::addStyle(const TextStyle& style) {
    // Linear search using the defaulted ==, which compares every field; texts that look the same
    // end up sharing one index.
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles[i] == style)
            return int(i);
    }
    // A new style takes the next index, e.g. 3 when three styles already exist.
    styles.push_back(style);
    return int(styles.size()) - 1;
}

} // namespace ds::report
