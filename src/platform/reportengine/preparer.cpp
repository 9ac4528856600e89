#include "preparer.h"

#include "expression.h"
#include "pagepainter.h"
#include "valueformat.h"

#include <algorithm>
#include <limits>

namespace ds::report {

struct Preparer::OpenDataset {
    QString name;
    std::unique_ptr<Dataset> dataset;
    QStringList fields;
};

struct Preparer::CompiledBand {
    const Band* band = nullptr;
    int layout = 0;
    int dataset = -1;
    std::vector<std::vector<Segment>> texts; // per object; empty for static objects
    std::vector<bool> dynamic;
};

namespace {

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

PreparedReport Preparer::run() {
    out_.template_ = templ_;
    for (int design = 0; design < int(templ_->pages.size()) && !cancelled_; ++design)
        prepareDesign(design);
    out_.texts_.squeeze();
    for (auto& page : out_.pages_)
        page.bands.shrink_to_fit();
    return std::move(out_);
}

void Preparer::openDatasets(const PageDesign& page) {
    datasets_.clear();
    for (const DatasetObject& obj : page.datasets) {
        if (obj.database.isEmpty())
            throw PrepareError(
                QStringLiteral("„%1“ ist keiner Datenbank zugeordnet.").arg(obj.name));
        Database* db = databases_ ? databases_(obj.database) : nullptr;
        if (!db)
            throw PrepareError(QStringLiteral("Die Datenbank „%1“ von „%2“ ist nicht verfügbar.")
                                   .arg(obj.database, obj.name));
        std::unique_ptr<Dataset> ds =
            obj.kind == ObjectKind::Table ? db->openTable(obj.tableName) : db->openQuery(obj.sql);
        if (!ds)
            throw PrepareError(
                QStringLiteral("Fehler beim Öffnen von „%1“: %2").arg(obj.name, db->errorText()));
        OpenDataset open{obj.name, std::move(ds), {}};
        open.fields = open.dataset->fieldNames();
        datasets_.push_back(std::move(open));
    }
}

void Preparer::resolve(Segment& seg, const Band& band, const DrawObject& obj) {
    if (seg.type != Segment::Field && seg.type != Segment::Sum)
        return;
    auto fieldIn = [&](int ds) {
        const QStringList& fields = datasets_[size_t(ds)].fields;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields[i].compare(seg.text, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    };
    auto datasetNamed = [&](const QString& name) {
        for (size_t i = 0; i < datasets_.size(); ++i) {
            if (datasets_[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    };
    if (!seg.dataset.isEmpty()) {
        seg.datasetIndex = datasetNamed(seg.dataset);
        if (seg.datasetIndex < 0)
            throw PrepareError(QStringLiteral("Fehler in „%1“: unbekanntes Dataset „%2“.")
                                   .arg(obj.name, seg.dataset));
        seg.fieldIndex = fieldIn(seg.datasetIndex);
    } else {
        const int own = band.dataset.isEmpty() ? -1 : datasetNamed(band.dataset);
        if (own >= 0 && fieldIn(own) >= 0)
            seg.datasetIndex = own;
        for (int i = 0; seg.datasetIndex < 0 && i < int(datasets_.size()); ++i) {
            if (fieldIn(i) >= 0)
                seg.datasetIndex = i;
        }
        seg.fieldIndex = seg.datasetIndex < 0 ? -1 : fieldIn(seg.datasetIndex);
    }
    if (seg.fieldIndex < 0)
        throw PrepareError(
            QStringLiteral("Fehler in „%1“: unbekanntes Feld „%2“.").arg(obj.name, seg.text));
    if (seg.type == Segment::Sum) {
        const std::pair<int, int> key{seg.datasetIndex, seg.fieldIndex};
        auto it = std::find(sumFields_.begin(), sumFields_.end(), key);
        if (it == sumFields_.end()) {
            sumFields_.push_back(key);
            sums_.push_back(0.0);
            it = sumFields_.end() - 1;
        }
        seg.fieldIndex = int(it - sumFields_.begin()); // index of the running total
    }
}

Preparer::CompiledBand Preparer::compileBand(int design, const Band& band) {
    CompiledBand compiled;
    compiled.band = &band;
    for (size_t i = 0; i < datasets_.size(); ++i) {
        if (datasets_[i].name.compare(band.dataset, Qt::CaseInsensitive) == 0)
            compiled.dataset = int(i);
    }
    for (const DrawObject& obj : band.objects) {
        std::vector<Segment> segments;
        if (obj.kind == ObjectKind::Text) {
            try {
                TextExpression expr = parseText(obj.text);
                if (!expr.isLiteral())
                    segments = std::move(expr.segments);
            } catch (const ExpressionError& e) {
                throw PrepareError(QStringLiteral("Fehler in „%1“: %2").arg(obj.name, e.message()));
            }
            for (Segment& seg : segments)
                resolve(seg, band, obj);
        }
        compiled.dynamic.push_back(!segments.empty());
        compiled.texts.push_back(std::move(segments));
    }
    compiled.layout = int(out_.layouts_.size());
    if (compiled.layout > std::numeric_limits<std::uint16_t>::max())
        throw PrepareError(QStringLiteral("Der Bericht hat zu viele Bänder."));
    out_.layouts_.push_back({design, &band, compiled.dynamic});
    return compiled;
}

QString Preparer::evaluate(const std::vector<Segment>& segments, const TextStyle& style) const {
    QString text;
    for (const Segment& seg : segments) {
        switch (seg.type) {
        case Segment::Literal:
            text += seg.text;
            break;
        case Segment::Field:
            text += formatValue(datasets_[size_t(seg.datasetIndex)].dataset->value(seg.fieldIndex),
                                style.numberFormat, style.dateFormat);
            break;
        case Segment::Sum:
            text += formatValue(sums_[size_t(seg.fieldIndex)], style.numberFormat, {});
            break;
        case Segment::Page:
            text += QString::number(out_.pageCount());
            break;
        case Segment::TotalPages:
            text += QChar(kTotalPagesMark);
            break;
        case Segment::Date:
            text += formatDateTime(now_.date(), style.dateFormat.isEmpty()
                                                    ? QStringLiteral("dd.MM.yyyy")
                                                    : style.dateFormat);
            break;
        case Segment::Time:
            text += formatDateTime(now_.time(), QStringLiteral("hh:mm:ss"));
            break;
        case Segment::Line:
            text += QString::number(line_);
            break;
        }
    }
    return text;
}

int Preparer::heightOf(const CompiledBand& band, std::vector<QString>& texts) {
    texts.clear();
    int height = band.band->height;
    for (size_t i = 0; i < band.band->objects.size(); ++i) {
        const DrawObject& obj = band.band->objects[i];
        if (!band.dynamic[i]) {
            if (obj.stretch && obj.kind == ObjectKind::Text)
                height = std::max(height, obj.rect.top() +
                                              measureTextHeight(templ_->styles[size_t(obj.style)],
                                                                obj.text, obj.rect.width()));
            continue;
        }
        const TextStyle& style = templ_->styles[size_t(obj.style)];
        texts.push_back(evaluate(band.texts[i], style));
        if (obj.stretch)
            height = std::max(height, obj.rect.top() +
                                          measureTextHeight(style, texts.back(), obj.rect.width()));
    }
    return std::min(height, int(std::numeric_limits<std::uint16_t>::max()));
}

void Preparer::place(const CompiledBand& band, int top, int height) {
    PreparedReport::PlacedBand placed;
    placed.layout = std::uint16_t(band.layout);
    placed.top = top;
    placed.height = std::uint16_t(height);
    if (out_.texts_.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        throw PrepareError(QStringLiteral("Der Bericht ist zu groß."));
    placed.textOffset = std::uint32_t(out_.texts_.size());
    for (const QString& text : pending_)
        appendText(out_.texts_, text);
    out_.pages_.back().bands.push_back(placed);
}

void Preparer::startPage(bool first) {
    const PageDesign& page = templ_->pages[size_t(design_)];
    out_.pages_.push_back({design_, {}});
    y_ = page.marginTop;
    if (first && title_) {
        const int h = heightOf(*title_, pending_);
        place(*title_, y_, h);
        y_ += h;
    }
    if (header_) {
        const int h = heightOf(*header_, pending_);
        place(*header_, y_, h);
        y_ += h;
    }
    bodyTop_ = y_;
}

void Preparer::finishPage() {
    if (!footer_)
        return;
    const int h = heightOf(*footer_, pending_);
    place(*footer_, std::max(y_, bodyBottom_), h);
}

void Preparer::placeFlowing(const CompiledBand& band, int datasetIndex) {
    // A data row counts in [LINE#] and [SUM(...)] of its own band, but the footer of the page
    // it does not fit on and the header of the next page show the rows printed before it.
    int lineBefore = line_;
    if (datasetIndex >= 0) {
        sumsBefore_ = sums_;
        ++line_;
        advanceSums(datasetIndex);
    }
    int h = heightOf(band, pending_);
    // A band that does not fit goes to the next page, unless the page has no body yet
    // (then it would fit nowhere and is placed here, running into the footer).
    if (y_ + h > bodyBottom_ && y_ > bodyTop_) {
        if (datasetIndex >= 0) {
            std::swap(sums_, sumsBefore_);
            std::swap(line_, lineBefore);
        }
        finishPage();
        startPage(false);
        if (datasetIndex >= 0) {
            std::swap(sums_, sumsBefore_);
            std::swap(line_, lineBefore);
        }
        h = heightOf(band, pending_);
    }
    place(band, y_, h);
    y_ += h;
}

void Preparer::advanceSums(int datasetIndex) {
    for (size_t i = 0; i < sumFields_.size(); ++i) {
        if (sumFields_[i].first != datasetIndex)
            continue;
        double d = 0;
        if (numericValue(datasets_[size_t(datasetIndex)].dataset->value(sumFields_[i].second), d))
            sums_[i] += d;
    }
}

bool Preparer::reportProgress() {
    if (progress_ && !progress_({Progress::Stage::Preparing, out_.pageCount(), 0, rows_}))
        cancelled_ = true;
    return !cancelled_;
}

void Preparer::prepareDesign(int design) {
    const PageDesign& page = templ_->pages[size_t(design)];
    openDatasets(page);
    line_ = 0;
    sumFields_.clear();
    sums_.clear();
    std::vector<CompiledBand> bands;
    for (const Band& band : page.bands)
        bands.push_back(compileBand(design, band));
    auto compiledOf = [&](BandType type) -> const CompiledBand* {
        const Band* band = findBand(page, type);
        return band ? &bands[size_t(band - page.bands.data())] : nullptr;
    };
    // A dataset that no master band runs over stands on its first row for the whole page
    // (e.g. a query for the letterhead).
    for (size_t i = 0; i < datasets_.size(); ++i) {
        const bool driven = std::any_of(bands.begin(), bands.end(), [i](const CompiledBand& b) {
            return b.band->type == BandType::MasterData && b.dataset == int(i);
        });
        if (!driven && !datasets_[i].dataset->next() &&
            !datasets_[i].dataset->errorText().isEmpty())
            throw PrepareError(QStringLiteral("Fehler beim Lesen von „%1“: %2")
                                   .arg(datasets_[i].name, datasets_[i].dataset->errorText()));
    }
    design_ = design;
    header_ = compiledOf(BandType::PageHeader);
    footer_ = compiledOf(BandType::PageFooter);
    title_ = compiledOf(BandType::ReportTitle);
    const CompiledBand* summary = compiledOf(BandType::ReportSummary);
    const int pageBottom = int(std::lround(page.sizeMm.height() * kUnitsPerMm)) - page.marginBottom;
    bodyBottom_ = pageBottom - (footer_ ? footer_->band->height : 0);

    startPage(true);
    for (const CompiledBand& band : bands) {
        if (band.band->type != BandType::MasterData || cancelled_)
            continue;
        if (band.dataset < 0) {
            placeFlowing(band);
            continue;
        }
        Dataset& ds = *datasets_[size_t(band.dataset)].dataset;
        line_ = 0;
        while (ds.next()) {
            ++rows_;
            placeFlowing(band, band.dataset);
            if (!reportProgress())
                break;
        }
        if (!ds.errorText().isEmpty())
            throw PrepareError(QStringLiteral("Fehler beim Lesen von „%1“: %2")
                                   .arg(datasets_[size_t(band.dataset)].name, ds.errorText()));
    }
    if (summary && !cancelled_)
        placeFlowing(*summary);
    finishPage();
    header_ = footer_ = title_ = nullptr;
    datasets_.clear();
}

} // namespace ds::report
