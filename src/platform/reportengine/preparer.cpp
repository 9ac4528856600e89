/*
 * Lays out a report template into a PreparedReport. For each page design it opens the datasets and
 * compiles every band: texts and conditions are parsed and their names bound to fields, parameters
 * and aggregates. It then walks the data bands row by row, placing bands top to bottom and
 * starting a page when a band no longer fits. The Preparer is itself the FormulaContext, so a
 * formula sees the rows, line_, values_ and page count as they stand when its band is measured.
 * heightOf fills pending_ and place() writes it out, so each band needs that pair in this order.
 * check() only compiles and binds, without reading rows.
 */
#include "preparer.h"

#include "expression.h"
#include "pagepainter.h"
#include "valueformat.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <algorithm>
#include <limits>

namespace ds::report {

// One entry per dataset object of the current page design, in the design's order.
// Segment.datasetIndex indexes this list.
struct Preparer::OpenDataset {
    QString name;
    std::unique_ptr<Dataset> dataset;
    QStringList fields;
    // Filled only in runMaster, and only when the data band has groups.
    QVariantList previous; // the row before the current one, kept while groups need it
    bool anyField = false; // checking without its database: every name is a field of it
};

// One nesting level of groups over a data band: its compiled header and footer, and the key
// compared between rows to tell whether the group changes.
struct Preparer::GroupLevel {
    int index = 0; // number of the group on the page, for GROUP aggregates
    const CompiledBand* header = nullptr;
    const CompiledBand* footer = nullptr;
    Segment key;
};

// An aggregate of a field, of an expression or of rows (COUNT()) over a scope.
struct Preparer::Aggregate {
    // Index into datasets_. addRow adds only rows of this dataset.
    int dataset = -1;
    int field = -1; // -1: rows, or the expression
    Segment::Function function = Segment::Sum;
    Segment::Scope scope = Segment::Report;
    int group = -1;
    const Formula* expression = nullptr; // evaluated on each row of dataset
    QString owner;                       // the object that names it, for messages
    // owner is left out, so one aggregate named by several objects shares a single slot.
    // Expressions match only when they are the same Formula object.
    bool operator==(const Aggregate& other) const {
        return dataset == other.dataset && field == other.field && function == other.function &&
               scope == other.scope && group == other.group && expression == other.expression;
    }
};

// Running totals, kept as doubles. min and max mean something only once count is above zero.
struct Preparer::AggregateValue {
    double sum = 0;
    double min = 0;
    double max = 0;
    qint64 count = 0;
};

// What of a KeepTogether group was laid out on the current page, and how to lay it out again
// on the next one: the output and the counters as they stood before the group, and each band
// (or reset of a group's aggregates) with the row it showed. Rows stay only until the group is
// complete or has left the page, so memory holds at most one group.
struct Preparer::KeptGroup {
    struct Step {
        // Each step is replayed by moveKeptGroup in recorded order, with row as the current row of
        // the kept dataset.
        const CompiledBand* band = nullptr; // null: the aggregates of group are reset
        int datasetIndex = -1;              // as placeFlowing's
        int group = -1;
        QVariantList row;
    };
    // The group level that started keeping. closeGroups at this level or an outer one ends the
    // keeping.
    size_t level = 0;
    int dataset = -1;
    // pageBands, texts, y, line and values are the output size and counters to roll back to when
    // the group moves.
    size_t pageBands = 0;
    qsizetype texts = 0;
    int y = 0;
    int line = 0;
    std::vector<AggregateValue> values;
    std::vector<Step> steps;
};

// A band bound for the current page design. Its per-object vectors are index-aligned with
// band->objects, and layout is its index in out_.layouts_.
struct Preparer::CompiledBand {
    const Band* band = nullptr;
    int layout = 0;
    int dataset = -1;
    std::vector<std::vector<Segment>> texts; // per object; empty for static objects
    std::vector<bool> dynamic;
    std::vector<std::shared_ptr<Formula>> printWhen; // per object; null without condition
    std::vector<std::shared_ptr<Formula>> highlight; // per object; null without condition
    std::vector<bool> conditional;
    std::shared_ptr<Formula> bandPrintWhen;
};

namespace {

// Writes the UTF-8 length in 7-bit groups, low first, with the high bit set on every byte but the
// last, then the bytes themselves. A 300-byte text gets the prefix 0xAC 0x02. The do-while writes
// a single 0 for an empty text. readText in preparedreport.cpp reads this format back.
void appendText(QByteArray& pool, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    auto length = std::uint32_t(utf8.size());
    do {
        unsigned char byte = length & 0x7f;
        length >>= 7;
        if (length)
            byte |= 0x80;
        pool.append(char(byte));
    } while (length);
    pool.append(utf8);
}

// Only the first band of the type counts; later bands of that type are not returned.
const Band* findBand(const PageDesign& page, BandType type) {
    for (const Band& band : page.bands) {
        if (band.type == type)
            return &band;
    }
    return nullptr;
}

} // namespace

Preparer::Preparer(std::shared_ptr<const ReportTemplate> templ, DatabaseLookup databases,
                   ProgressHandler progress, QDateTime now)
    : templ_(std::move(templ)), databases_(std::move(databases)), progress_(std::move(progress)),
      now_(std::move(now)) {}

Preparer::~Preparer() = default;

// Designs are prepared in order into the same output, so the pages of a later design follow the
// earlier ones. Cancelling stops before the next design. Once nothing more is appended, squeeze
// and shrink_to_fit drop spare capacity.
PreparedReport Preparer::run() {
    out_.template_ = templ_;
    bindParameters();
    for (int design = 0; design < int(templ_->pages.size()) && !cancelled_; ++design)
        prepareDesign(design);
    out_.texts_.squeeze();
    for (auto& page : out_.pages_)
        page.bands.shrink_to_fit();
    return std::move(out_);
}

// Each parameter's slot in parameters_ is its index in the template, which bindParameter relies
// on.
void Preparer::bindParameters() {
    parameters_.clear();
    for (const ReportParameter& param : templ_->parameters) {
        // Given values are looked up by the upper-cased parameter name, so parameterValues_ must
        // be keyed upper-case to match.
        const auto given = parameterValues_.constFind(param.name.toUpper());
        if (given != parameterValues_.cend()) {
            parameters_.push_back(Value::fromVariant(*given));
            continue;
        }
        try {
            // Without a given value, the default text is compiled and evaluated with this Preparer
            // as context.
            parameters_.push_back(Formula::compile(param.defaultValue)->evaluate(*this));
        } catch (const ExpressionError& e) {
            throw PrepareError(
                QStringLiteral("Fehler im Parameter „%1“: %2").arg(param.name, e.message()));
        }
    }
}

// Answers a formula's references from the preparer's current state.
Value Preparer::valueOf(const Segment& seg) const {
    switch (seg.type) {
    case Segment::Field:
        return Value::fromVariant(fieldValue(seg.datasetIndex, seg.fieldIndex));
    case Segment::Parameter:
        return parameters_[size_t(seg.fieldIndex)];
    case Segment::Page:
        // The page is appended before its bands are measured, so the page count is the current
        // page's number.
        return Value::exact(out_.pageCount());
    case Segment::TotalPages:
        // The total is not known yet; the mark is replaced when the page is expanded.
        return Value::text(QString(QChar(kTotalPagesMark)));
    case Segment::Date:
        return Value::fromVariant(now_.date());
    case Segment::Time:
        return Value::fromVariant(now_.time());
    case Segment::Line:
        return Value::exact(line_);
    case Segment::Aggregate: {
        const AggregateValue& v = values_[size_t(seg.fieldIndex)];
        // Count and Sum answer 0 when there are no rows, while Avg, Min and Max give Null then.
        if (seg.function == Segment::Count)
            return Value::exact(v.count);
        if (seg.function == Segment::Sum)
            return Value::number(v.sum);
        if (!v.count)
            return {};
        return Value::number(seg.function == Segment::Avg   ? v.sum / double(v.count)
                             : seg.function == Segment::Min ? v.min
                                                            : v.max);
    }
    case Segment::Computed:
        return seg.formula->evaluate(*this);
    default:
        return {};
    }
}

std::shared_ptr<Formula> Preparer::compileCondition(const QString& text, const Band& band,
                                                    const DrawObject& owner,
                                                    const QString& ownDataset, int group) {
    // An empty text gives no formula, which the callers take as "always shown" or "never
    // highlighted".
    if (text.isEmpty())
        return nullptr;
    std::shared_ptr<Formula> formula;
    try {
        formula = Formula::compile(text);
    } catch (const ExpressionError& e) {
        throw PrepareError(QStringLiteral("Fehler in „%1“: %2").arg(owner.name, e.message()));
    }
    // The formula's names are bound in the context of the owning band and object, as texts are.
    for (Segment* ref : formula->references())
        resolve(*ref, band, owner, ownDataset, group);
    return formula;
}

bool Preparer::holds(const std::shared_ptr<Formula>& condition, const QString& owner) const {
    try {
        return condition->isTrue(*this);
    } catch (const ExpressionError& e) {
        throw PrepareError(QStringLiteral("Fehler in „%1“: %2").arg(owner, e.message()));
    }
}

bool Preparer::shows(const CompiledBand& band) const {
    return !band.bandPrintWhen || holds(band.bandPrintWhen, band.band->name);
}

// A Field key reads the raw field value; a Computed key goes through Value and toVariant.
QVariant Preparer::groupKey(const Segment& key) const {
    QVariant v;
    try {
        v = key.type == Segment::Field ? fieldValue(key.datasetIndex, key.fieldIndex)
                                       : valueOf(key).toVariant();
    } catch (const ExpressionError& e) {
        throw PrepareError(QStringLiteral("Fehler in der Gruppenbedingung: %1").arg(e.message()));
    }
    // Exact decimals compare by their digits.
    if (v.userType() == qMetaTypeId<Decimal>())
        return v.value<Decimal>().text;
    return v;
}

void Preparer::openDatasets(const PageDesign& page) {
    datasets_.clear();
    for (const DatasetObject& obj : page.datasets) {
        // A dataset object without a database is an error even in check mode.
        if (obj.database.isEmpty())
            throw PrepareError(
                QStringLiteral("„%1“ ist keiner Datenbank zugeordnet.").arg(obj.name));
        Database* db = databases_ ? databases_(obj.database) : nullptr;
        // In check mode, a database that cannot be found leaves an entry without a dataset but
        // with anyField set, so binding still succeeds and only the template is checked.
        if (!db && checking_) {
            OpenDataset unknown{obj.name, nullptr, {}, {}};
            unknown.anyField = true;
            datasets_.push_back(std::move(unknown));
            continue;
        }
        if (!db)
            throw PrepareError(QStringLiteral("Die Datenbank „%1“ von „%2“ ist nicht verfügbar.")
                                   .arg(obj.database, obj.name));
        std::unique_ptr<Dataset> ds =
            obj.kind == ObjectKind::Table ? db->openTable(obj.tableName) : db->openQuery(obj.sql);
        if (!ds)
            throw PrepareError(
                QStringLiteral("Fehler beim Öffnen von „%1“: %2").arg(obj.name, db->errorText()));
        OpenDataset open{obj.name, std::move(ds), {}, {}};
        open.fields = open.dataset->fieldNames();
        datasets_.push_back(std::move(open));
    }
}

// The name is compared without regard to case, and the first match wins.
int Preparer::datasetNamed(const QString& name) const {
    for (size_t i = 0; i < datasets_.size(); ++i) {
        if (datasets_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Binds one segment in place. A Computed segment binds its own references. A bare name is tried as
// a parameter first. Fields and aggregates then get dataset and field indices. resolveField must
// run before registerAggregate, which copies fieldIndex and then overwrites it with the
// aggregate's slot.
void Preparer::resolve(Segment& seg, const Band& band, const DrawObject& obj,
                       const QString& ownDataset, int group) {
    if (seg.type == Segment::Computed) {
        for (Segment* ref : seg.formula->references())
            resolve(*ref, band, obj, ownDataset, group);
        return;
    }
    if (seg.type == Segment::Field && seg.dataset.isEmpty() && bindParameter(seg))
        return;
    // own is -1 when the band belongs to no data band, or when its dataset name is unknown.
    const int own = ownDataset.isEmpty() ? -1 : datasetNamed(ownDataset);
    if (seg.type == Segment::Aggregate && seg.formula) {
        resolveExpressionAggregate(seg, band, obj, ownDataset, group);
    } else if (seg.type == Segment::Field || seg.type == Segment::Aggregate) {
        resolveField(seg, obj, own);
    }
    if (seg.type == Segment::Aggregate)
        registerAggregate(seg, obj, group);
}

// A declared parameter goes before a field of the same name.
bool Preparer::bindParameter(Segment& seg) const {
    const auto& params = templ_->parameters;
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].name.compare(seg.text, Qt::CaseInsensitive) == 0) {
            seg.type = Segment::Parameter;
            seg.fieldIndex = int(i);
            return true;
        }
    }
    return false;
}

// Lookup order: an explicit dataset first, then the band's own dataset, then the first dataset in
// order that has the field. With NAME in datasets 1 and 2 and own dataset 2, the field binds to 2;
// with no own dataset it binds to 1.
void Preparer::resolveField(Segment& seg, const DrawObject& obj, int own) const {
    auto fieldIn = [&](int ds) {
        // A dataset without its database, checked only, takes any name as its field 0.
        if (datasets_[size_t(ds)].anyField)
            return 0;
        const QStringList& fields = datasets_[size_t(ds)].fields;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields[i].compare(seg.text, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    };
    if (!seg.dataset.isEmpty()) {
        seg.datasetIndex = datasetNamed(seg.dataset);
        if (seg.datasetIndex < 0)
            throw PrepareError(QStringLiteral("Fehler in „%1“: unbekanntes Dataset „%2“.")
                                   .arg(obj.name, seg.dataset));
        // An empty name after a dataset keeps fieldIndex -1; as an aggregate, that counts the
        // dataset's rows.
        seg.fieldIndex = seg.text.isEmpty() ? -1 : fieldIn(seg.datasetIndex);
    } else if (seg.text.isEmpty()) { // COUNT() counts the rows of the band's dataset
        seg.datasetIndex = own;
        if (own < 0)
            throw PrepareError(QStringLiteral("Fehler in „%1“: COUNT() ohne Feld zählt die Zeilen "
                                              "eines Datenbands und steht darum nur in dessen "
                                              "Band oder seinen Gruppen; sonst COUNT(FELD).")
                                   .arg(obj.name));
    } else {
        if (own >= 0 && fieldIn(own) >= 0)
            seg.datasetIndex = own;
        for (int i = 0; seg.datasetIndex < 0 && i < int(datasets_.size()); ++i) {
            if (fieldIn(i) >= 0)
                seg.datasetIndex = i;
        }
        seg.fieldIndex = seg.datasetIndex < 0 ? -1 : fieldIn(seg.datasetIndex);
    }
    // The error is raised only when a name was given, since COUNT() rightly has no field.
    if (seg.fieldIndex < 0 && !seg.text.isEmpty())
        throw PrepareError(
            QStringLiteral("Fehler in „%1“: unbekanntes Feld „%2“.").arg(obj.name, seg.text));
}

// SUM(MENGE * PREIS) runs over the rows of the dataset whose field the expression reads
// first, or, reading none, over the rows of the band's dataset.
void Preparer::resolveExpressionAggregate(Segment& seg, const Band& band, const DrawObject& obj,
                                          const QString& ownDataset, int group) {
    // Each reference is resolved first, so its dataset is known when it is looked at. Parameters
    // have already turned into Parameter segments and do not choose the dataset.
    seg.datasetIndex = -1;
    for (Segment* ref : seg.formula->references()) {
        resolve(*ref, band, obj, ownDataset, group);
        if (ref->type == Segment::Field && seg.datasetIndex < 0)
            seg.datasetIndex = ref->datasetIndex;
    }
    if (seg.datasetIndex < 0)
        seg.datasetIndex = ownDataset.isEmpty() ? -1 : datasetNamed(ownDataset);
    if (seg.datasetIndex < 0)
        throw PrepareError(QStringLiteral("Fehler in „%1“: „%2“ liest kein Feld und steht in "
                                          "keinem Datenband oder seinen Gruppen.")
                               .arg(obj.name, seg.formula->text()));
}

void Preparer::registerAggregate(Segment& seg, const DrawObject& obj, int group) {
    // Aggregates are keyed by the object's group number, not by its band.
    Aggregate aggregate{seg.datasetIndex,  seg.fieldIndex, seg.function, seg.scope, -1,
                        seg.formula.get(), obj.name};
    // ByBand becomes Group inside group bands and Report everywhere else.
    if (aggregate.scope == Segment::ByBand)
        aggregate.scope = group >= 0 ? Segment::Group : Segment::Report;
    if (aggregate.scope == Segment::Group) {
        if (group < 0)
            throw PrepareError(QStringLiteral("Fehler in „%1“: GROUP gilt nur in GroupHeader- "
                                              "und GroupFooter-Bändern.")
                                   .arg(obj.name));
        aggregate.group = group;
    }
    // An equal aggregate already registered is reused. values_ grows together with aggregates_, so
    // the two stay index-aligned.
    auto it = std::find(aggregates_.begin(), aggregates_.end(), aggregate);
    if (it == aggregates_.end()) {
        aggregates_.push_back(aggregate);
        values_.emplace_back();
        it = aggregates_.end() - 1;
    }
    // From here on, valueOf and aggregateText read values_ through this index.
    seg.fieldIndex = int(it - aggregates_.begin()); // index of the aggregate
}

Preparer::CompiledBand Preparer::compileBand(int design, const Band& band,
                                             const QString& ownDataset, int group) {
    CompiledBand compiled;
    compiled.band = &band;
    // The band's own dataset, matched by name without regard to case. A band naming no known
    // dataset keeps -1.
    for (size_t i = 0; i < datasets_.size(); ++i) {
        if (datasets_[i].name.compare(band.dataset, Qt::CaseInsensitive) == 0)
            compiled.dataset = int(i);
    }
    for (const DrawObject& obj : band.objects) {
        try {
            compileObject(compiled, band, obj, ownDataset, group);
        } catch (PrepareError& e) {
            // Keeps an object index set deeper; otherwise it records which object of the band
            // failed.
            if (e.object < 0)
                e.object = int(&obj - band.objects.data());
            throw;
        }
    }
    // A DrawObject carrying only the band's name, so errors in the band's PrintWhen name the band.
    DrawObject bandOwner;
    bandOwner.name = band.name;
    compiled.bandPrintWhen = compileCondition(band.printWhen, band, bandOwner, ownDataset, group);
    compiled.layout = int(out_.layouts_.size());
    // PlacedBand stores the layout in 16 bits. Every compiled band adds a layout, so more than
    // 65535 of them over the whole report cannot be stored.
    if (compiled.layout > std::numeric_limits<std::uint16_t>::max())
        throw PrepareError(QStringLiteral("Der Bericht hat zu viele Bänder."));
    out_.layouts_.push_back({design, &band, compiled.dynamic, compiled.conditional});
    return compiled;
}

// Appends exactly one entry to each per-object vector, so all of them stay aligned with
// band.objects.
void Preparer::compileObject(CompiledBand& compiled, const Band& band, const DrawObject& obj,
                             const QString& ownDataset, int group) {
    std::vector<Segment> segments;
    if (obj.kind == ObjectKind::Text) {
        try {
            TextExpression expr = parseText(obj.text);
            // A literal text keeps no segments. It is not dynamic and is read from the template
            // when drawn.
            if (!expr.isLiteral())
                segments = std::move(expr.segments);
        } catch (const ExpressionError& e) {
            throw PrepareError(QStringLiteral("Fehler in „%1“: %2").arg(obj.name, e.message()));
        }
        for (Segment& seg : segments)
            resolve(seg, band, obj, ownDataset, group);
    } else if (obj.kind == ObjectKind::Picture && !obj.pictureField.isEmpty()) {
        // A picture field becomes a single Field segment, so heightOf can reach it as
        // texts[i].front().
        segments.push_back(pictureFieldSegment(obj.pictureField));
        resolve(segments.back(), band, obj, ownDataset, group);
    }
    compiled.dynamic.push_back(!segments.empty());
    compiled.texts.push_back(std::move(segments));
    compiled.printWhen.push_back(compileCondition(obj.printWhen, band, obj, ownDataset, group));
    // Only texts can be highlighted, since other objects have no highlight style.
    compiled.highlight.push_back(obj.kind == ObjectKind::Text
                                     ? compileCondition(obj.highlight, band, obj, ownDataset, group)
                                     : nullptr);
    // Any condition gives the object a flag byte in every placement of the band.
    compiled.conditional.push_back(compiled.printWhen.back() || compiled.highlight.back());
}

QString Preparer::evaluate(const std::vector<Segment>& segments, const TextStyle& style) const {
    QString text;
    for (const Segment& seg : segments) {
        switch (seg.type) {
        case Segment::Literal:
            text += seg.text;
            break;
        case Segment::Field:
            text += formatValue(fieldValue(seg.datasetIndex, seg.fieldIndex), style.numberFormat,
                                style.dateFormat);
            break;
        case Segment::Aggregate:
            text += aggregateText(seg, style);
            break;
        case Segment::Page:
            text += QString::number(out_.pageCount());
            break;
        case Segment::TotalPages:
            text += QChar(kTotalPagesMark);
            break;
        case Segment::Date:
            // Without a date format, the date is shown as day.month.year.
            text += formatDateTime(now_.date(), style.dateFormat.isEmpty()
                                                    ? QStringLiteral("dd.MM.yyyy")
                                                    : style.dateFormat);
            break;
        case Segment::Time:
            // The time always uses a fixed hours:minutes:seconds format, whatever the style says.
            text += formatDateTime(now_.time(), QStringLiteral("hh:mm:ss"));
            break;
        case Segment::Line:
            text += QString::number(line_);
            break;
        case Segment::Parameter:
        case Segment::Computed:
            text += valueOf(seg).toText(style.numberFormat, style.dateFormat);
            break;
        }
    }
    return text;
}

// A picture's field as a segment: "FOTO" or "Artikel.FOTO", the names optionally in quotes.
Segment Preparer::pictureFieldSegment(const QString& field) {
    auto unquote = [](QString name) {
        name = name.trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
            name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        return name;
    };
    Segment seg;
    seg.type = Segment::Field;
    const qsizetype dot = field.indexOf(QLatin1Char('.'));
    if (dot > 0 && !field.startsWith(QLatin1Char('"'))) {
        seg.dataset = unquote(field.left(dot));
        seg.text = unquote(field.mid(dot + 1));
    } else {
        seg.text = unquote(field);
    }
    return seg;
}

// The picture a row's BLOB field holds, as the number of the prepared report's shared picture;
// empty for NULL, empty bytes and bytes that are no readable picture. Equal bytes are decoded
// and kept once, however many rows carry them.
QString Preparer::pictureOf(const Segment& field) {
    const QVariant value = fieldValue(field.datasetIndex, field.fieldIndex);
    // Only byte-array values can hold a picture; any other type shows nothing.
    if (value.isNull() || value.typeId() != QMetaType::QByteArray)
        return {};
    const QByteArray bytes = value.toByteArray();
    if (bytes.isEmpty())
        return {};
    // Rows are matched by the SHA-256 of their bytes. Bytes that fail to decode are remembered as
    // -1, so they are not decoded again for each row.
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    auto it = pictureIndex_.constFind(hash);
    if (it == pictureIndex_.constEnd()) {
        Picture picture = decodePicture(bytes);
        int index = -1;
        if (!picture.image.isNull()) {
            out_.pictures_.push_back(std::move(picture));
            index = int(out_.pictures_.size()) - 1;
        }
        it = pictureIndex_.insert(hash, index);
    }
    // The number is returned as text because the placement stores it in the text pool.
    return *it < 0 ? QString() : QString::number(*it);
}

// PNG and JPEG keep their bytes (the exports embed them as they are); any other format Qt
// reads (BMP, GIF, ...) is stored as PNG. A null image when the bytes are no picture.
Picture Preparer::decodePicture(const QByteArray& bytes) {
    Picture picture;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // QImageReader names JPEG "jpeg"; it is renamed to "jpg", which paintItem compares against.
    picture.format = reader.format();
    picture.image = reader.read();
    if (picture.image.isNull())
        return {};
    if (picture.format == "jpeg")
        picture.format = "jpg";
    if (picture.format == "png" || picture.format == "jpg") {
        picture.data = bytes;
        return picture;
    }
    // The QBuffer writes into picture.data, so the PNG bytes end up in the picture.
    QBuffer png(&picture.data);
    png.open(QIODevice::WriteOnly);
    picture.image.save(&png, "PNG");
    picture.format = "png";
    return picture;
}

// Where a value comes from, in order: the replayed row for the kept group's dataset, then the
// previous row while group footers are placed, else the dataset's current row.
QVariant Preparer::fieldValue(int dataset, int field) const {
    if (replayRow_ && dataset == replayDataset_)
        return replayRow_->value(field);
    const OpenDataset& open = datasets_[size_t(dataset)];
    if (usePreviousRow_ && !open.previous.isEmpty())
        return open.previous.value(field);
    return open.dataset->value(field);
}

QString Preparer::aggregateText(const Segment& seg, const TextStyle& style) const {
    const AggregateValue& v = values_[size_t(seg.fieldIndex)];
    switch (seg.function) {
    case Segment::Sum:
        return formatValue(v.sum, style.numberFormat, {});
    case Segment::Count:
        return formatValue(v.count, style.numberFormat, {});
    case Segment::Avg:
        // Avg, Min and Max show an empty text with no rows, while Sum and Count print 0.
        return v.count ? formatValue(v.sum / double(v.count), style.numberFormat, {}) : QString();
    case Segment::Min:
        return v.count ? formatValue(v.min, style.numberFormat, {}) : QString();
    case Segment::Max:
        return v.count ? formatValue(v.max, style.numberFormat, {}) : QString();
    }
    return {};
}

// A group below zero resets every aggregate of the scope, as startPage does for PageRows.
void Preparer::resetAggregates(int scope, int group) {
    for (size_t i = 0; i < aggregates_.size(); ++i) {
        if (aggregates_[i].scope == scope && (group < 0 || aggregates_[i].group == group))
            values_[i] = AggregateValue{};
    }
}

// Returns the band's height and fills texts with one entry for each object that stores anything,
// in object order. That is the order place() writes and addItems reads. The height is the designed
// one, raised by stretching texts: a text at top 40 needing 130 units makes it at least 170. It is
// capped at 65535 because PlacedBand keeps it in 16 bits.
int Preparer::heightOf(const CompiledBand& band, std::vector<Pending>& texts) {
    texts.clear();
    int height = band.band->height;
    for (size_t i = 0; i < band.band->objects.size(); ++i) {
        const DrawObject& obj = band.band->objects[i];
        Pending entry;
        if (band.conditional[i]) {
            entry.flag = Shown;
            // Highlight is evaluated only when PrintWhen holds; a hidden object is never
            // highlighted.
            if (band.printWhen[i] && !holds(band.printWhen[i], obj.name))
                entry.flag = Hidden;
            else if (band.highlight[i] && holds(band.highlight[i], obj.name))
                entry.flag = Highlighted;
        }
        entry.hasText = band.dynamic[i];
        if (entry.hasText && entry.flag != Hidden && obj.kind == ObjectKind::Picture) {
            // For a picture, the pool gets the shared picture's number, not its bytes.
            entry.text = pictureOf(band.texts[i].front());
        } else if (entry.hasText && entry.flag != Hidden) {
            const TextStyle& style = templ_->styles[size_t(obj.style)];
            try {
                entry.text = evaluate(band.texts[i], style);
            } catch (const ExpressionError& e) {
                throw PrepareError(QStringLiteral("Fehler in „%1“: %2").arg(obj.name, e.message()));
            }
        }
        // Hidden texts do not stretch the band, and a literal text is measured as the template has
        // it.
        if (obj.stretch && obj.kind == ObjectKind::Text && entry.flag != Hidden)
            height = std::max(height, obj.rect.top() +
                                          measureTextHeight(templ_->styles[size_t(obj.style)],
                                                            entry.hasText ? entry.text : obj.text,
                                                            obj.rect.width()));
        // An object with neither a text nor a flag gets no entry, matching addItems, which reads
        // nothing for it.
        if (entry.hasText || entry.flag >= 0)
            texts.push_back(std::move(entry));
    }
    return std::min(height, int(std::numeric_limits<std::uint16_t>::max()));
}

void Preparer::place(const CompiledBand& band, int top, int height) {
    PreparedReport::PlacedBand placed;
    placed.layout = std::uint16_t(band.layout);
    placed.top = top;
    placed.height = std::uint16_t(height);
    // Offsets are stored in 32 bits; preparation stops once the pool has grown past half that
    // range.
    if (out_.texts_.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        throw PrepareError(QStringLiteral("Der Bericht ist zu groß."));
    placed.textOffset = std::uint32_t(out_.texts_.size());
    // A flag byte comes before the object's text, the order addItems expects.
    for (const Pending& entry : pending_) {
        if (entry.flag >= 0)
            out_.texts_.append(entry.flag);
        if (entry.hasText)
            appendText(out_.texts_, entry.text);
    }
    out_.pages_.back().bands.push_back(placed);
}

void Preparer::startPage(bool first) {
    const PageDesign& page = templ_->pages[size_t(design_)];
    // The page is appended first, so the headers' [PAGE#] and the bands placed below land on this
    // page.
    out_.pages_.push_back({design_, {}});
    // Page aggregates restart before the page header is measured.
    resetAggregates(Segment::PageRows, -1);
    y_ = page.marginTop;
    // The title appears only on the first page of a design, above the page header.
    if (first && title_ && shows(*title_)) {
        const int h = heightOf(*title_, pending_);
        place(*title_, y_, h);
        y_ += h;
    }
    if (header_ && shows(*header_)) {
        const int h = heightOf(*header_, pending_);
        place(*header_, y_, h);
        y_ += h;
    }
    // The headers of the groups that go on here, where they ask for it (not while a group
    // kept together is laid out again: it brings its header along).
    for (const CompiledBand* group : openHeaders_) {
        // The first page never repeats group headers, and empty slots of openHeaders_ are skipped.
        if (first || replayRow_ || !group || !group->band->repeatHeader || !shows(*group))
            continue;
        const int h = heightOf(*group, pending_);
        place(*group, y_, h);
        y_ += h;
    }
    // placeFlowing and openGroup compare y_ with bodyTop_ to tell whether the body already holds a
    // band.
    bodyTop_ = y_;
}

void Preparer::finishPage() {
    if (!footer_ || !shows(*footer_))
        return;
    const int h = heightOf(*footer_, pending_);
    // The footer goes at the body's bottom, or lower when a band too tall for an empty page ran
    // past it.
    place(*footer_, std::max(y_, bodyBottom_), h);
}

void Preparer::placeFlowing(const CompiledBand& band, int datasetIndex) {
    // A data row counts in [LINE#] and the aggregates of its own band, but the footer of the
    // page it does not fit on and the header of the next page show the rows printed before
    // it; page aggregates start afresh on the new page, with this row.
    // A band whose PrintWhen does not hold takes no room, and its row is not counted.
    if (!shows(band))
        return;
    // Recorded before the row is counted, so a replay counts it again.
    if (kept_)
        kept_->steps.push_back({&band, datasetIndex, -1, rowOf(kept_->dataset)});
    const int lineBefore = line_;
    if (datasetIndex >= 0) {
        // The counters are saved before the row is added, so they can be rolled back if the band
        // moves.
        valuesBefore_ = values_;
        ++line_;
        addRow(datasetIndex);
    }
    int h = heightOf(band, pending_);
    // A band that does not fit goes to the next page, unless the page has no body yet
    // (then it would fit nowhere and is placed here, running into the footer).
    if (y_ + h > bodyBottom_ && y_ > bodyTop_) {
        if (kept_) { // this band included
            moveKeptGroup();
            return;
        }
        // The outgoing footer and the next header must not include this row, so line and
        // aggregates are set back.
        if (datasetIndex >= 0) {
            values_ = valuesBefore_;
            line_ = lineBefore;
        }
        finishPage();
        startPage(false);
        // Counted again after startPage, so the new page's PageRows aggregates include this row.
        if (datasetIndex >= 0) {
            ++line_;
            addRow(datasetIndex);
        }
        // Measured again: page number, line and aggregates changed, and measuring the footer and
        // header overwrote pending_.
        h = heightOf(band, pending_);
    }
    place(band, y_, h);
    y_ += h;
}

QVariantList Preparer::rowOf(int dataset) const {
    const OpenDataset& open = datasets_[size_t(dataset)];
    // While footers are placed, the kept row is the last row of the closing group.
    if (usePreviousRow_ && !open.previous.isEmpty())
        return open.previous;
    QVariantList row;
    row.reserve(open.fields.size());
    for (int f = 0; f < open.fields.size(); ++f)
        row << open.dataset->value(f);
    return row;
}

void Preparer::startKeeping(size_t level, int dataset) {
    // Saves where the group starts, so moveKeptGroup can cut the page back to this point.
    kept_ = std::make_unique<KeptGroup>();
    kept_->level = level;
    kept_->dataset = dataset;
    kept_->pageBands = out_.pages_.back().bands.size();
    kept_->texts = out_.texts_.size();
    kept_->y = y_;
    kept_->line = line_;
    kept_->values = values_;
}

void Preparer::moveKeptGroup() {
    // The page ends where the group began: its footer and the next page's header show the
    // counters from before the group, which is then laid out again from its rows.
    const std::unique_ptr<KeptGroup> kept = std::move(kept_);
    // Drops the group's bands and their pool bytes. A group's texts are the pool's last bytes, so
    // truncating by size is enough.
    out_.pages_.back().bands.resize(kept->pageBands);
    out_.texts_.truncate(kept->texts);
    y_ = kept->y;
    line_ = kept->line;
    values_ = kept->values;
    finishPage();
    startPage(false);
    // During the replay, fieldValue reads the recorded rows for this dataset instead of the
    // dataset's current row.
    replayDataset_ = kept->dataset;
    for (const KeptGroup::Step& step : kept->steps) {
        replayRow_ = &step.row;
        if (step.band)
            placeFlowing(*step.band, step.datasetIndex);
        else
            resetAggregates(Segment::Group, step.group);
    }
    replayRow_ = nullptr;
    replayDataset_ = -1;
}

// Adds the current row of the dataset to each of its aggregates. Example over the values 4, null,
// 6: Sum 10, COUNT(F) 2, Avg 5, Min 4, Max 6. COUNT() of rows counts 3, and text or null values do
// not enter Sum, Min or Max.
void Preparer::addRow(int datasetIndex) {
    for (size_t i = 0; i < aggregates_.size(); ++i) {
        const Aggregate& a = aggregates_[i];
        if (a.dataset != datasetIndex)
            continue;
        AggregateValue& v = values_[i];
        if (a.field < 0 && !a.expression) {
            ++v.count;
            continue;
        }
        const QVariant value =
            a.expression ? aggregatedValue(a) : fieldValue(datasetIndex, a.field);
        double d = 0;
        if (a.function == Segment::Count) {
            v.count += value.isNull() ? 0 : 1;
        } else if (numericValue(value, d)) {
            // The first value sets min and max, since count is still zero then.
            v.min = v.count ? std::min(v.min, d) : d;
            v.max = v.count ? std::max(v.max, d) : d;
            v.sum += d;
            ++v.count;
        }
    }
}

QVariant Preparer::aggregatedValue(const Aggregate& aggregate) const {
    try {
        return aggregate.expression->evaluate(*this).toVariant();
    } catch (const ExpressionError& e) {
        throw PrepareError(QStringLiteral("Fehler in „%1“: %2").arg(aggregate.owner, e.message()));
    }
}

void Preparer::resetGroup(int group) {
    // A reset is also recorded, so the replay restarts the group's totals at the same point.
    if (kept_)
        kept_->steps.push_back({nullptr, -1, group, {}});
    resetAggregates(Segment::Group, group);
}

void Preparer::openGroup(const GroupLevel& group, size_t level, int dataset) {
    const Band& band = *group.header->band;
    // A new-page header breaks the page unless the body is still empty. An outer group being kept
    // together can no longer stay on one page, so its keeping ends.
    if (band.newPage && y_ > bodyTop_) {
        kept_.reset(); // an outer group kept together cannot be: it breaks here
        finishPage();
        startPage(false);
    }
    // Group totals restart before the header is measured, so the header shows them at zero.
    resetGroup(group.index);
    // Keeping starts only when no outer group is already kept and the body is not empty; on an
    // empty page, moving would gain nothing.
    if (band.keepTogether && !kept_ && y_ > bodyTop_)
        startKeeping(level, dataset);
    placeFlowing(*group.header);
    // Records the header at its level, so startPage can repeat it on later pages.
    if (openHeaders_.size() <= level)
        openHeaders_.resize(level + 1);
    openHeaders_[level] = group.header;
}

void Preparer::closeGroups(const std::vector<GroupLevel>& groups, size_t from) {
    // Footers are placed from the inner level to the outer one, reading the last row of the
    // closing group rather than the row that opens the next.
    usePreviousRow_ = true;
    for (size_t level = groups.size(); level-- > from;) {
        if (groups[level].footer)
            placeFlowing(*groups[level].footer);
    }
    usePreviousRow_ = false;
    if (kept_ && kept_->level >= from)
        kept_.reset(); // complete on this page
    // Headers of closed levels are no longer repeated on later pages.
    if (openHeaders_.size() > from)
        openHeaders_.resize(from);
}

// Trace with one group by ORT over Köln, Köln, Bonn. Row 1 opens Köln. Row 2 changes nothing. Row
// 3 closes the Köln footer with row 2's values and opens Bonn. After the loop, the Bonn footer
// closes with the last row.
void Preparer::runMaster(const CompiledBand& band, const std::vector<GroupLevel>& groups) {
    OpenDataset& open = datasets_[size_t(band.dataset)];
    Dataset& ds = *open.dataset;
    const bool keepPrevious = !groups.empty();
    std::vector<QVariant> keys(groups.size());
    line_ = 0;
    bool first = true;
    for (;;) {
        // Captured before next() moves on, so it holds the row just processed.
        if (keepPrevious && !first) {
            open.previous.clear();
            for (int f = 0; f < open.fields.size(); ++f)
                open.previous << ds.value(f);
        }
        if (!ds.next())
            break;
        ++rows_;
        // changed is the outermost level whose key differs. Every level from there inward closes
        // and opens again, even if its own key is unchanged.
        size_t changed = first ? 0 : groups.size();
        for (size_t level = 0; level < groups.size() && changed == groups.size(); ++level) {
            if (groupKey(groups[level].key) != keys[level])
                changed = level;
        }
        // When changed equals the number of groups, closeGroups closes nothing.
        if (!first)
            closeGroups(groups, changed);
        for (size_t level = changed; level < groups.size(); ++level) {
            keys[level] = groupKey(groups[level].key);
            openGroup(groups[level], level, band.dataset);
        }
        first = false;
        placeFlowing(band, band.dataset);
        if (!reportProgress())
            break;
    }
    // The error text tells a failing next() apart from the end of the data.
    if (!ds.errorText().isEmpty())
        throw PrepareError(
            QStringLiteral("Fehler beim Lesen von „%1“: %2").arg(open.name, ds.errorText()));
    // After the last row the dataset stands on none: its last row is the kept one.
    if (!first && !cancelled_ && keepPrevious)
        closeGroups(groups, 0);
    // A group that reached the end of the data stays where it was placed.
    kept_.reset();
    open.previous.clear();
}

bool Preparer::reportProgress() {
    // Called once per row. A progress handler that returns false cancels the run.
    if (progress_ && !progress_({Progress::Stage::Preparing, out_.pageCount(), 0, rows_}))
        cancelled_ = true;
    return !cancelled_;
}

// Group headers belong to the next data band with a dataset; a group footer to the header it
// names. Each gets the group's number and the data band's index (else -1 for both).
Preparer::BandGroups Preparer::assignGroups(const PageDesign& page) {
    // Example: GH1, GH2, MD(Artikel), GF2 naming GH2. GH1 gets group 0 and GH2 group 1, both with
    // master 2, and GF2 gets 1 and 2. A MasterData band without a dataset takes no headers.
    const size_t count = page.bands.size();
    BandGroups groups{std::vector<int>(count, -1), std::vector<int>(count, -1)};
    std::vector<size_t> waiting;
    int groupCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const Band& band = page.bands[i];
        if (band.type == BandType::GroupHeader) {
            groups.groupOf[i] = groupCount++;
            waiting.push_back(i);
        } else if (band.type == BandType::MasterData && !band.dataset.isEmpty()) {
            for (size_t header : waiting)
                groups.masterOf[header] = int(i);
            waiting.clear();
        }
    }
    if (!waiting.empty())
        throw PrepareError(QStringLiteral("Dem Gruppenkopfband „%1“ folgt kein MasterData-Band "
                                          "mit Dataset.")
                               .arg(page.bands[waiting.front()].name));
    for (size_t i = 0; i < count; ++i) {
        if (page.bands[i].type != BandType::GroupFooter)
            continue;
        // Footers are matched to headers by name without regard to case. A footer naming no header
        // keeps -1 for both.
        for (size_t h = 0; h < count; ++h) {
            if (page.bands[h].type == BandType::GroupHeader &&
                page.bands[h].name.compare(page.bands[i].group, Qt::CaseInsensitive) == 0) {
                groups.groupOf[i] = groups.groupOf[h];
                groups.masterOf[i] = groups.masterOf[h];
            }
        }
    }
    return groups;
}

// A group header's Condition, a field or an expression, bound to the data band's dataset.
Segment Preparer::groupKeyOf(const Band& header, const QString& dataset) {
    Segment key;
    try {
        const QString condition = header.condition;
        // A Condition without brackets is wrapped in them, so ORT is parsed as [ORT]. It must
        // parse to exactly one field or expression.
        TextExpression parsed = parseText(condition.startsWith(QLatin1Char('['))
                                              ? condition
                                              : QLatin1Char('[') + condition + QLatin1Char(']'));
        if (parsed.segments.size() != 1 || (parsed.segments[0].type != Segment::Field &&
                                            parsed.segments[0].type != Segment::Computed))
            throw ExpressionError(
                QStringLiteral("Die Condition „%1“ muss ein Feld oder ein Ausdruck sein.")
                    .arg(condition));
        key = parsed.segments[0];
    } catch (const ExpressionError& e) {
        throw PrepareError(QStringLiteral("Fehler in „%1“: %2").arg(header.name, e.message()));
    }
    DrawObject owner;
    owner.name = header.name;
    // Group -1 is passed, so GROUP aggregates are refused in a key.
    resolve(key, header, owner, dataset, -1);
    return key;
}

// The group levels of each data band, outer to inner (file order of the headers).
std::vector<std::vector<Preparer::GroupLevel>>
Preparer::groupLevels(const PageDesign& page, const std::vector<CompiledBand>& bands,
                      const BandGroups& groups) {
    const size_t count = page.bands.size();
    std::vector<std::vector<GroupLevel>> levels(count);
    for (size_t i = 0; i < count; ++i) {
        if (page.bands[i].type != BandType::GroupHeader)
            continue;
        GroupLevel level;
        level.index = groups.groupOf[i];
        level.header = &bands[i];
        // If several footers carry the group's number, the last one wins.
        for (size_t f = 0; f < count; ++f) {
            if (page.bands[f].type == BandType::GroupFooter &&
                groups.groupOf[f] == groups.groupOf[i])
                level.footer = &bands[f];
        }
        // masterOf is set for every header, since assignGroups throws for a header without a data
        // band.
        const size_t master = size_t(groups.masterOf[i]);
        level.key = groupKeyOf(page.bands[i], page.bands[master].dataset);
        // Headers are appended in file order, which makes the first header the outermost level.
        levels[master].push_back(level);
    }
    return levels;
}

// A dataset that no master band runs over stands on its first row for the whole page (e.g. a
// query for the letterhead).
void Preparer::positionUndrivenDatasets(const std::vector<CompiledBand>& bands) {
    // Each undriven dataset moves once to its first row. An empty dataset is not an error; only an
    // error text from next() is.
    for (size_t i = 0; i < datasets_.size(); ++i) {
        const bool driven = std::any_of(bands.begin(), bands.end(), [i](const CompiledBand& b) {
            return b.band->type == BandType::MasterData && b.dataset == int(i);
        });
        if (!driven && !datasets_[i].dataset->next() &&
            !datasets_[i].dataset->errorText().isEmpty())
            throw PrepareError(QStringLiteral("Fehler beim Lesen von „%1“: %2")
                                   .arg(datasets_[i].name, datasets_[i].dataset->errorText()));
    }
}

void Preparer::check() {
    // checking_ makes openDatasets accept databases that are not available.
    checking_ = true;
    out_.template_ = templ_;
    bindParameters();
    for (int design = 0; design < int(templ_->pages.size()); ++design) {
        const PageDesign& page = templ_->pages[size_t(design)];
        openDatasets(page);
        aggregates_.clear();
        values_.clear();
        const BandGroups groups = assignGroups(page);
        std::vector<CompiledBand> bands;
        for (size_t i = 0; i < page.bands.size(); ++i) {
            const int master = groups.masterOf[i];
            const QString own =
                master >= 0 ? page.bands[size_t(master)].dataset : page.bands[i].dataset;
            try {
                bands.push_back(compileBand(design, page.bands[i], own, groups.groupOf[i]));
            } catch (PrepareError& e) {
                // Compile errors get the design and band index added, so the band can be located
                // in the template.
                e.design = design;
                e.band = int(i);
                throw;
            }
        }
        // Called only for its errors from parsing the group keys; the result is not used.
        groupLevels(page, bands, groups);
        datasets_.clear();
    }
}

void Preparer::prepareDesign(int design) {
    const PageDesign& page = templ_->pages[size_t(design)];
    openDatasets(page);
    line_ = 0;
    // Aggregates and their values belong to one design, and are registered again while its bands
    // compile.
    aggregates_.clear();
    values_.clear();
    const BandGroups groups = assignGroups(page);
    std::vector<CompiledBand> bands;
    for (size_t i = 0; i < page.bands.size(); ++i) {
        const Band& band = page.bands[i];
        const int master = groups.masterOf[i];
        const QString own = master >= 0 ? page.bands[size_t(master)].dataset : band.dataset;
        bands.push_back(compileBand(design, band, own, groups.groupOf[i]));
    }
    const std::vector<std::vector<GroupLevel>> levels = groupLevels(page, bands, groups);
    auto compiledOf = [&](BandType type) -> const CompiledBand* {
        const Band* band = findBand(page, type);
        return band ? &bands[size_t(band - page.bands.data())] : nullptr;
    };
    // Undriven datasets are positioned after compiling but before the first page, so the title and
    // header already read their first row.
    positionUndrivenDatasets(bands);
    design_ = design;
    header_ = compiledOf(BandType::PageHeader);
    footer_ = compiledOf(BandType::PageFooter);
    title_ = compiledOf(BandType::ReportTitle);
    const CompiledBand* summary = compiledOf(BandType::ReportSummary);
    // Example: 297 mm at 10 units per mm, marginBottom 100 and a 150-unit footer give bodyBottom_
    // 2970 − 100 − 150 = 2720.
    const int pageBottom = int(std::lround(page.sizeMm.height() * kUnitsPerMm)) - page.marginBottom;
    bodyBottom_ = pageBottom - (footer_ ? footer_->band->height : 0);

    startPage(true);
    // Data bands run in design order; each runs through all its rows before the next one starts.
    for (const CompiledBand& band : bands) {
        if (band.band->type != BandType::MasterData || cancelled_)
            continue;
        // A data band without a dataset is placed once, with no row counted.
        if (band.dataset < 0) {
            placeFlowing(band);
            continue;
        }
        runMaster(band, levels[size_t(&band - bands.data())]);
    }
    if (summary && !cancelled_)
        placeFlowing(*summary);
    finishPage();
    // These point into bands, which goes away when this function returns.
    header_ = footer_ = title_ = nullptr;
    openHeaders_.clear();
    datasets_.clear();
}

} // namespace ds::report
