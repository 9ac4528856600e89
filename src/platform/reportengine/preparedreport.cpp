/*
 * Expands the compact page records into drawable items. Each placed band names a layout and an
 * offset into the shared text pool. addItems walks the band's template objects in order and,
 * guided by the layout's per-object bit vectors, reads an optional condition byte and an optional
 * length-prefixed UTF-8 text from the pool. The reading order must therefore match the order in
 * which the preparer wrote them. pageItems, dataRows and contentBounds all go through addItems,
 * and the total page count replaces its mark character when a page is expanded.
 */
#include "preparedreport.h"

#include <algorithm>

namespace ds::report {
namespace {

// The length comes in 7-bit groups, low group first; a set high bit means another byte follows.
// Bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. offset moves past both the length and the text, so
// the next read starts right after them.
QString readText(const QByteArray& pool, std::uint32_t& offset) {
    std::uint32_t length = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(pool[qsizetype(offset++)]);
        length |= std::uint32_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
        shift += 7;
    }
    const QString text = QString::fromUtf8(pool.constData() + offset, qsizetype(length));
    offset += length;
    return text;
}

} // namespace

QSizeF PreparedReport::pageSizeMm(int page) const {
    // The page size comes from the page design the page was prepared with.
    return template_->pages[size_t(pages_[size_t(page)].design)].sizeMm;
}

QString PreparedReport::title() const {
    return template_ ? template_->title : QString();
}

std::vector<DisplayItem> PreparedReport::pageItems(int page) const {
    std::vector<DisplayItem> items;
    // The page count is final only after preparation, so the mark stored in the texts is replaced
    // here, per expansion.
    const QString total = QString::number(pageCount());
    const PageDesign& design = template_->pages[size_t(pages_[size_t(page)].design)];
    for (const PlacedBand& placed : pages_[size_t(page)].bands)
        addItems(placed, design, total, items);
    return items;
}

std::vector<std::vector<DisplayItem>> PreparedReport::dataRows(int page) const {
    std::vector<std::vector<DisplayItem>> rows;
    const QString total = QString::number(pageCount());
    const PageDesign& design = template_->pages[size_t(pages_[size_t(page)].design)];
    for (const PlacedBand& placed : pages_[size_t(page)].bands) {
        // Only MasterData bands make rows. Headers, footers, group bands and summaries are left
        // out.
        if (layouts_[placed.layout].band->type != BandType::MasterData)
            continue;
        std::vector<DisplayItem> items;
        addItems(placed, design, total, items);
        // Lines, rectangles and pictures carry no cell value for a data-only export.
        std::erase_if(items, [](const DisplayItem& item) { return item.kind != ObjectKind::Text; });
        // A stable sort keeps template order among texts that start at the same left edge.
        std::stable_sort(items.begin(), items.end(),
                         [](const DisplayItem& a, const DisplayItem& b) {
                             return a.rect.left() < b.rect.left();
                         });
        rows.push_back(std::move(items));
    }
    return rows;
}

void PreparedReport::addItems(const PlacedBand& placed, const PageDesign& design,
                              const QString& total, std::vector<DisplayItem>& items) const {
    const BandLayout& layout = layouts_[placed.layout];
    std::uint32_t offset = placed.textOffset;
    for (size_t i = 0; i < layout.band->objects.size(); ++i) {
        const DrawObject& obj = layout.band->objects[i];
        // Only objects with a condition have a flag byte in the pool. The others count as shown
        // and consume nothing here.
        const char flag = layout.conditional[i] ? texts_[qsizetype(offset++)] : char(Shown);
        if (flag == Hidden) {
            // A hidden dynamic object still has its empty text in the pool, so that text must be
            // read past to keep the later objects of the band aligned.
            if (layout.dynamic[i])
                readText(texts_, offset);
            continue;
        }
        const Picture* picture = nullptr;
        if (obj.kind == ObjectKind::Picture) {
            // For a picture taken from a field, the stored text is its index into pictures_.
            picture = pictureOf(obj, layout.dynamic[i] ? readText(texts_, offset) : QString());
            if (!picture)
                continue; // an empty field or bytes that are no picture: nothing is drawn
        }
        DisplayItem item;
        item.kind = obj.kind;
        item.picture = picture;
        item.object = &obj;
        // Object rects are relative to the band: they move right by the left margin and down to
        // the band's top on the page.
        item.rect = obj.rect.translated(design.marginLeft, placed.top);
        if (obj.stretch || obj.stretchWithBand)
            item.rect.setBottom(std::max(item.rect.bottom(), placed.top + placed.height - 1));
        if (obj.kind == ObjectKind::Text) {
            item.style =
                &template_->styles[size_t(flag == Highlighted ? obj.highlightStyle : obj.style)];
            item.text = layout.dynamic[i] ? readText(texts_, offset) : obj.text;
            item.text.replace(QChar(kTotalPagesMark), total);
        }
        items.push_back(std::move(item));
    }
}

const Picture* PreparedReport::pictureOf(const DrawObject& obj, const QString& stored) const {
    // Without a picture field, the object shows the template picture numbered by obj.picture.
    if (obj.pictureField.isEmpty())
        return &template_->pictures[size_t(obj.picture)];
    // An empty stored text means the row had no usable picture.
    if (stored.isEmpty())
        return nullptr;
    return &pictures_[size_t(stored.toInt())];
}

QRect PreparedReport::contentBounds(int page) const {
    QRect bounds;
    for (const DisplayItem& item : pageItems(page)) {
        QRect r = item.rect.normalized();
        // A zero width or height is widened to one unit, so horizontal and vertical lines still
        // take part in the bounds.
        if (r.width() == 0)
            r.setWidth(1);
        if (r.height() == 0)
            r.setHeight(1);
        // The stroke is centred on the edge, so half the pen width, rounded up, is added on each
        // side. A width of 3 pads by 2 units.
        const int pad = item.kind == ObjectKind::Line || item.kind == ObjectKind::Rectangle
                            ? (item.object->lineWidth + 1) / 2
                            : 0;
        // bounds starts as a null QRect, so the first item's rect becomes the bounds, and a page
        // without items stays empty.
        bounds = bounds.united(r.adjusted(-pad, -pad, pad, pad));
    }
    return bounds;
}

size_t PreparedReport::memoryBytes() const {
    // Capacities are counted rather than sizes. The vector<bool> capacities below are in bits,
    // hence the division by 8.
    size_t bytes = sizeof(*this) + size_t(texts_.capacity()) +
                   layouts_.capacity() * sizeof(BandLayout) + pages_.capacity() * sizeof(Page);
    for (const Page& page : pages_)
        bytes += page.bands.capacity() * sizeof(PlacedBand);
    for (const BandLayout& layout : layouts_)
        bytes += (layout.dynamic.capacity() + layout.conditional.capacity()) / 8;
    for (const Picture& picture : pictures_)
        bytes +=
            sizeof(Picture) + size_t(picture.data.size()) + size_t(picture.image.sizeInBytes());
    return bytes;
}

// template_ is kept, so title() and reportTemplate() still answer after clearing.
void PreparedReport::clear() {
    layouts_.clear();
    pages_.clear();
    texts_.clear();
    pictures_.clear();
}

} // namespace ds::report
