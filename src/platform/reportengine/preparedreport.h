#pragma once
// The pages of a prepared report, kept as compact display lists: every page is a list of
// placed bands (which band of the template, at which height) and the texts the band's
// expressions produced, UTF-8 in one shared pool. Static objects (lines, rectangles,
// pictures, literal texts) are not copied; they are read from the template when a page is
// drawn or exported. A picture from a BLOB field is kept once per distinct content; a placement
// stores its number as text. pageItems() expands one page into drawable items on demand.

#include "reporttemplate.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

namespace ds::report {

// One drawable object of a prepared page; rect is in units (0.1 mm) from the page's corner.
struct DisplayItem {
    ObjectKind kind = ObjectKind::Text;
    QRect rect;
    const DrawObject* object = nullptr;
    const TextStyle* style = nullptr; // Text
    const Picture* picture = nullptr; // Picture
    QString text;                     // Text
};

class PreparedReport {
public:
    int pageCount() const { return int(pages_.size()); }
    bool isEmpty() const { return pages_.empty(); }
    QSizeF pageSizeMm(int page) const;
    QString title() const;
    std::vector<DisplayItem> pageItems(int page) const;
    // The shown texts of every MasterData band placed on a page, one row per band, each row
    // left to right: the rows of a data-only export.
    std::vector<std::vector<DisplayItem>> dataRows(int page) const;
    // The area covered by the page's objects (units); empty for an empty page.
    QRect contentBounds(int page) const;
    // Bytes held by the display lists (not counting the template).
    size_t memoryBytes() const;
    const ReportTemplate* reportTemplate() const { return template_.get(); }

    void clear();

private:
    friend class Preparer;
    struct PlacedBand;
    void addItems(const PlacedBand& placed, const PageDesign& design, const QString& total,
                  std::vector<DisplayItem>& items) const;
    const Picture* pictureOf(const DrawObject& obj, const QString& stored) const;

    struct BandLayout {
        int design = 0;
        const Band* band = nullptr;
        std::vector<bool> dynamic;     // per object: text stored per placement
        std::vector<bool> conditional; // per object: a ConditionFlag byte stored before it
    };
    struct PlacedBand {
        std::uint32_t textOffset = 0;
        std::int32_t top = 0;
        std::uint16_t layout = 0;
        std::uint16_t height = 0;
    };
    struct Page {
        int design = 0;
        std::vector<PlacedBand> bands;
    };

    std::shared_ptr<const ReportTemplate> template_;
    std::vector<BandLayout> layouts_;
    std::vector<Page> pages_;
    QByteArray texts_;
    std::vector<Picture> pictures_; // pictures from BLOB fields, each distinct one once
};

// Stands in a prepared text for the total page count, which is known only at the end.
inline constexpr char16_t kTotalPagesMark = 0xE000;

// What the PrintWhen and Highlight conditions of an object gave for one placement.
enum ConditionFlag : char { Shown = 0, Hidden = 1, Highlighted = 2 };

} // namespace ds::report
