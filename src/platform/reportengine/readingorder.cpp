/*
 * Groups a page's text items, and optionally its pictures, into visual lines top to bottom, each
 * sorted left to right.
 */
#include "readingorder.h"

#include <algorithm>

namespace ds::report {

std::vector<TextLine> readingLines(const std::vector<DisplayItem>& items, bool withPictures) {
    std::vector<const DisplayItem*> texts;
    for (const DisplayItem& item : items) {
        if (item.kind == ObjectKind::Text || (withPictures && item.kind == ObjectKind::Picture))
            texts.push_back(&item);
    }
    // Sorts by top, then left; the stable sort keeps the input order of items at the same spot.
    std::stable_sort(texts.begin(), texts.end(), [](const DisplayItem* a, const DisplayItem* b) {
        return a->rect.top() != b->rect.top() ? a->rect.top() < b->rect.top()
                                              : a->rect.left() < b->rect.left();
    });
    std::vector<TextLine> lines;
    int lineLimit = 0;
    for (const DisplayItem* item : texts) {
        // A new line starts when an item's top reaches the first item's top plus half its height
        // (at least 1), e.g. top 100 and height 40 give 120: top 119 joins, top 120 starts a new
        // line.
        if (lines.empty() || item->rect.top() >= lineLimit) {
            lines.emplace_back();
            lineLimit = item->rect.top() + std::max(1, item->rect.height() / 2);
        }
        // The pointers refer into items, which must stay alive as long as the lines.
        lines.back().push_back(item);
    }
    for (TextLine& line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const DisplayItem* a, const DisplayItem* b) {
            return a->rect.left() < b->rect.left();
        });
    }
    return lines;
}

} // namespace ds::report
