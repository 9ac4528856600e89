/*
 * Keeps a report template under edit together with a selection and an undo history. Every change
 * copies the template, applies an edit function to the copy in modify and pushes the result as a
 * TemplateCommand; pushing runs redo, so setState installs the new template, trims the selection
 * to valid references and emits changed and selectionChanged. The selection is a list of
 * band/object index pairs, or one band, or one dataset, or none, which means the page. New names
 * are chosen unique across all pages without regard to case, and load and save go through the
 * template reader and writer.
 */
#include "designdocument.h"

#include "platform/reportengine/pagepainter.h"

#include "templatewriter.h"

#include "platform/reportengine/templatereader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <set>

namespace ds::designer {
using namespace report;

// One change of the template: the template and selection before and after it.
class TemplateCommand : public QUndoCommand {
public:
    // Both selections start as the document's current one; setSelectionAfter replaces the after
    // selection when a change should leave something else selected, such as a moved object or
    // nothing after a deletion.
    TemplateCommand(DesignDocument* doc, const QString& text, ReportTemplate before,
                    ReportTemplate after, int mergeId)
        : QUndoCommand(text), doc_(doc), before_(std::move(before)), after_(std::move(after)),
          selectionBefore_(doc->selection_), selectionAfter_(doc->selection_), id_(mergeId) {}

    void undo() override { doc_->setState(before_, selectionBefore_); }
    void redo() override { doc_->setState(after_, selectionAfter_); }
    // A positive merge id lets consecutive commands of that id fold into one undo step; -1 keeps
    // each command apart.
    int id() const override { return id_ > 0 ? id_ : -1; }
    bool mergeWith(const QUndoCommand* other) override {
        // The undo stack offers only a command of the same id for merging; the merged step keeps
        // its first before state and takes the newest after state, so a run of moves undoes at
        // once.
        const auto* next = static_cast<const TemplateCommand*>(other);
        after_ = next->after_;
        selectionAfter_ = next->selectionAfter_;
        return true;
    }
    void setSelectionAfter(std::vector<ObjectRef> selection) {
        selectionAfter_ = std::move(selection);
    }

private:
    DesignDocument* doc_;
    ReportTemplate before_;
    ReportTemplate after_;
    std::vector<ObjectRef> selectionBefore_;
    std::vector<ObjectRef> selectionAfter_;
    int id_;
};

// Vertical order of band types on a page, used to place new bands; a value outside the listed
// types ranks with the data band.
int bandRank(BandType type) {
    switch (type) {
    case BandType::ReportTitle:
        return 0;
    case BandType::PageHeader:
        return 1;
    case BandType::GroupHeader:
        return 2;
    case BandType::MasterData:
        return 3;
    case BandType::GroupFooter:
        return 4;
    case BandType::ReportSummary:
        return 5;
    case BandType::PageFooter:
        return 6;
    }
    return 3;
}

// German display names, used both in undo texts and as the base of new object names such as Text1.
QString objectKindText(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Table:
        return QStringLiteral("Tabelle");
    case ObjectKind::Query:
        return QStringLiteral("Abfrage");
    case ObjectKind::Band:
        return QStringLiteral("Band");
    case ObjectKind::Text:
        return QStringLiteral("Text");
    case ObjectKind::Line:
        return QStringLiteral("Linie");
    case ObjectKind::Rectangle:
        return QStringLiteral("Rechteck");
    case ObjectKind::Picture:
        return QStringLiteral("Bild");
    }
    return {};
}

QString bandTypeText(BandType type) {
    switch (type) {
    case BandType::ReportTitle:
        return QStringLiteral("Berichtstitel");
    case BandType::PageHeader:
        return QStringLiteral("Seitenkopf");
    case BandType::GroupHeader:
        return QStringLiteral("Gruppenkopf");
    case BandType::MasterData:
        return QStringLiteral("Datenband");
    case BandType::GroupFooter:
        return QStringLiteral("Gruppenfuß");
    case BandType::ReportSummary:
        return QStringLiteral("Zusammenfassung");
    case BandType::PageFooter:
        return QStringLiteral("Seitenfuß");
    }
    return {};
}

namespace {

// Base of new band names.
QString bandBaseName(BandType type) {
    switch (type) {
    case BandType::ReportTitle:
        return QStringLiteral("Titel");
    case BandType::PageHeader:
        return QStringLiteral("Kopf");
    case BandType::GroupHeader:
        return QStringLiteral("Gruppe");
    case BandType::MasterData:
        return QStringLiteral("Daten");
    case BandType::GroupFooter:
        return QStringLiteral("GruppenFuss");
    case BandType::ReportSummary:
        return QStringLiteral("Summe");
    case BandType::PageFooter:
        return QStringLiteral("Fuss");
    }
    return QStringLiteral("Band");
}

Unit defaultHeight(BandType type) {
    return type == BandType::ReportTitle ? 150 : type == BandType::MasterData ? 60 : 80;
}

// Names are stored upper-cased so that lookups ignore case; datasets, bands and drawing objects
// share one set.
void collectNames(const PageDesign& page, std::set<QString>& names) {
    for (const DatasetObject& ds : page.datasets)
        names.insert(ds.name.toUpper());
    for (const Band& band : page.bands) {
        names.insert(band.name.toUpper());
        for (const DrawObject& obj : band.objects)
            names.insert(obj.name.toUpper());
    }
}

// Tries base1, base2 and so on and returns the first with no case-insensitive match on any page,
// e.g. with DATEN1 taken, base Daten gives Daten2.
QString freeNameIn(const ReportTemplate& t, const QString& base) {
    std::set<QString> names;
    for (const PageDesign& page : t.pages)
        collectNames(page, names);
    for (int i = 1;; ++i) {
        const QString name = base + QString::number(i);
        if (!names.count(name.toUpper()))
            return name;
    }
}

// Index of the group header of that name, compared without case, or -1 when there is none.
int headerIndex(const PageDesign& page, const QString& name) {
    for (size_t i = 0; i < page.bands.size(); ++i) {
        if (page.bands[i].type == BandType::GroupHeader &&
            page.bands[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Where a new band of the type goes: behind the last band that comes before it or with it.
// A footer of the group goes behind the data band and the footers of the groups inside its
// group (inner footers first).
size_t insertionPoint(const PageDesign& page, BandType type, const QString& group) {
    // at ends one past the last band that qualifies, not at the first that does not. With bands
    // Title, header G1, header G2, data, footer of G2, page footer, adding the footer of G1
    // (header index 1): the data band ranks 3 and qualifies, the G2 footer qualifies as inner
    // since its header index 2 is above 1, so at = 5, before the page footer.
    size_t at = 0;
    const bool footer = type == BandType::GroupFooter;
    const int rank = footer ? bandRank(BandType::MasterData) : bandRank(type);
    const int header = headerIndex(page, group);
    for (size_t i = 0; i < page.bands.size(); ++i) {
        const Band& b = page.bands[i];
        const bool innerFooter =
            footer && b.type == BandType::GroupFooter && headerIndex(page, b.group) > header;
        if (bandRank(b.type) <= rank || innerFooter)
            at = i + 1;
    }
    return at;
}

// The innermost group header that no footer closes yet.
QString openGroup(const PageDesign& page) {
    // Later headers overwrite earlier ones, so the last unclosed header in band order wins: with
    // headers G1 and G2 where only G2 has a footer the result is G1, and it is empty when every
    // header is closed.
    QString found;
    for (const Band& band : page.bands) {
        if (band.type != BandType::GroupHeader)
            continue;
        const bool closed = std::any_of(page.bands.begin(), page.bands.end(), [&](const Band& b) {
            return b.type == BandType::GroupFooter &&
                   b.group.compare(band.name, Qt::CaseInsensitive) == 0;
        });
        if (!closed)
            found = band.name;
    }
    return found;
}

QRect clampToBand(QRect rect, const Band& band, Unit pageWidth) {
    // Keeps the rectangle inside the band and the printable width by moving it, not shrinking it;
    // one wider or taller than the room sticks to the left or top edge. Example: width 300, page
    // width 1600, left 1500 becomes 1300.
    rect.moveLeft(std::clamp(rect.left(), 0, std::max(0, pageWidth - rect.width())));
    rect.moveTop(std::clamp(rect.top(), 0, std::max(0, band.height - rect.height())));
    rect.setWidth(std::max(0, rect.width()));
    rect.setHeight(std::max(0, rect.height()));
    return rect;
}

} // namespace

DesignDocument::DesignDocument(QObject* parent) : QObject(parent) {
    // Steps beyond 500 are dropped from the history.
    undo_.setUndoLimit(500);
    newReport();
}

void DesignDocument::newReport() {
    ReportTemplate t;
    t.title = QStringLiteral("Bericht");
    PageDesign page;
    page.name = QStringLiteral("Seite1");
    page.marginLeft = 200;
    page.marginTop = page.marginRight = page.marginBottom = 150;
    for (BandType type : {BandType::ReportTitle, BandType::MasterData, BandType::PageFooter}) {
        Band band;
        band.type = type;
        band.name = bandBaseName(type);
        band.height = defaultHeight(type);
        page.bands.push_back(band);
    }
    t.pages.push_back(std::move(page));
    fileName_.clear();
    undo_.clear();
    // The starting template is set directly, not through modify, so it is no undo step, and
    // setClean afterwards marks it as unmodified.
    setState(t, {});
    undo_.setClean();
}

void DesignDocument::replaceTemplate(ReportTemplate templ, const QString& text) {
    // A template without a page is refused before modify, so nothing lands in the history;
    // otherwise the replacement is one undoable step.
    if (templ.pages.empty())
        throw TemplateError(QStringLiteral("Die Vorlage hat keine Seite."));
    modify(text, [&](ReportTemplate& t) { t = std::move(templ); });
}

void DesignDocument::load(const QString& path) {
    // A reader error propagates before any state changes; a successful load drops the undo history
    // and counts as unmodified.
    ReportTemplate t = readTemplateFile(path);
    if (t.pages.empty())
        throw TemplateError(QStringLiteral("Die Vorlage „%1“ hat keine Seite.").arg(path));
    fileName_ = path;
    undo_.clear();
    setState(t, {});
    undo_.setClean();
}

void DesignDocument::save(const QString& path) {
    // What is written must read back (the reader's German message tells what is missing):
    // tried in a folder of its own first, so that a template that cannot be read leaves
    // neither it nor its pictures behind.
    QTemporaryDir trial;
    // The trial copy lives in a temporary folder removed when trial goes out of scope, so its file
    // and pictures disappear again in every case.
    const QString trialPath = trial.filePath(QFileInfo(path).fileName());
    writeTemplateFile(t_, trialPath);
    try {
        readTemplateFile(trialPath);
    } catch (const TemplateError& e) {
        // The temporary folder prefix is cut from the reader's message so it names the file by the
        // name the user chose.
        throw TemplateError(e.message().replace(trial.path() + QLatin1Char('/'), QString()));
    }
    // Only reached once the trial copy read back; the clean mark ties the unmodified state to the
    // saved template, and changed lets views show the new file name.
    writeTemplateFile(t_, path);
    fileName_ = path;
    undo_.setClean();
    emit changed();
}

void DesignDocument::setFileName(const QString& path) {
    fileName_ = path;
    emit changed();
}

const DrawObject& DesignDocument::object(ObjectRef ref) const {
    // at() throws std::out_of_range for an object index outside the band.
    return band(ref.band).objects.at(size_t(ref.object));
}

TextStyle DesignDocument::styleOf(ObjectRef ref) const {
    const DrawObject& obj = object(ref);
    // A negative or too large style index yields a default TextStyle.
    return obj.style >= 0 && obj.style < int(t_.styles.size()) ? t_.styles[size_t(obj.style)]
                                                               : TextStyle();
}

QString DesignDocument::freeName(const QString& base) const {
    return freeNameIn(t_, base);
}

bool DesignDocument::nameUsed(const QString& name) const {
    std::set<QString> names;
    for (const PageDesign& p : t_.pages)
        collectNames(p, names);
    return names.count(name.toUpper()) > 0;
}

// ---- state and commands ------------------------------------------------------------------

void DesignDocument::modify(const QString& text, const std::function<void(ReportTemplate&)>& f,
                            int mergeId, const std::vector<ObjectRef>* selectionAfter) {
    // f works on a copy, so the document stays untouched if f throws; the command takes the
    // current template as its before state, and pushing it runs redo, which installs after through
    // setState.
    ReportTemplate after = t_;
    f(after);
    auto* command = new TemplateCommand(this, text, t_, std::move(after), mergeId);
    if (selectionAfter)
        command->setSelectionAfter(*selectionAfter);
    undo_.push(command);
}

void DesignDocument::setState(const ReportTemplate& templ,
                              const std::vector<ObjectRef>& selection) {
    t_ = templ;
    selection_.clear();
    // References outside the current page's bands or objects are dropped, so undoing to a template
    // with fewer objects leaves no out-of-range selection; the band and dataset selections are
    // reset the same way.
    for (ObjectRef ref : selection) {
        if (ref.band >= 0 && ref.band < int(page().bands.size()) && ref.object >= 0 &&
            ref.object < int(band(ref.band).objects.size()))
            selection_.push_back(ref);
    }
    if (selectedBand_ >= int(page().bands.size()))
        selectedBand_ = -1;
    if (selectedDataset_ >= int(page().datasets.size()))
        selectedDataset_ = -1;
    emit changed();
    emit selectionChanged();
}

void DesignDocument::clearSelection() {
    // Emits nothing; each caller sends selectionChanged once, after setting the new selection.
    selection_.clear();
    selectedBand_ = -1;
    selectedDataset_ = -1;
}

void DesignDocument::select(std::vector<ObjectRef> objects) {
    clearSelection();
    // References are taken as given; they are checked only when setState runs.
    selection_ = std::move(objects);
    emit selectionChanged();
}

void DesignDocument::toggleSelected(ObjectRef ref) {
    // Removes the reference when present and appends it otherwise, e.g. {(0,1),(0,3)} toggled with
    // (0,1) gives {(0,3)}.
    const auto it = std::find(selection_.begin(), selection_.end(), ref);
    std::vector<ObjectRef> next = selection_;
    if (it != selection_.end())
        next.erase(next.begin() + (it - selection_.begin()));
    else
        next.push_back(ref);
    select(next);
}

void DesignDocument::selectBand(int index) {
    clearSelection();
    selectedBand_ = index;
    emit selectionChanged();
}

void DesignDocument::selectDataset(int dataset) {
    clearSelection();
    selectedDataset_ = dataset;
    emit selectionChanged();
}

void DesignDocument::selectPage() {
    clearSelection();
    emit selectionChanged();
}

// ---- bands -------------------------------------------------------------------------------

int DesignDocument::addBand(BandType type) {
    // A new group footer closes the last open header; group and place are worked out on the
    // current page before the change.
    const QString group = type == BandType::GroupFooter ? openGroup(page()) : QString();
    const size_t at = insertionPoint(page(), type, group);
    modify(QStringLiteral("%1 einfügen").arg(bandTypeText(type)), [&](ReportTemplate& t) {
        Band band;
        band.type = type;
        band.name = freeNameIn(t, bandBaseName(type));
        band.height = defaultHeight(type);
        band.group = group;
        // A new data band reads the page's first dataset, if there is one.
        if (type == BandType::MasterData && !pageOf(t).datasets.empty())
            band.dataset = pageOf(t).datasets.front().name;
        pageOf(t).bands.insert(pageOf(t).bands.begin() + long(at), band);
    });
    // Runs after the push, so the new band's index is valid in the installed template.
    selectBand(int(at));
    return int(at);
}

void DesignDocument::removeBand(int index) {
    // The name is read first because the band is gone afterwards; footers naming it as their group
    // go too.
    const QString name = band(index).name;
    modify(QStringLiteral("Band löschen"), [&](ReportTemplate& t) {
        auto& bands = pageOf(t).bands;
        bands.erase(bands.begin() + index);
        // A footer without its header could not be read back.
        std::erase_if(bands, [&](const Band& b) {
            return b.type == BandType::GroupFooter &&
                   b.group.compare(name, Qt::CaseInsensitive) == 0;
        });
    });
    // Indexes after the removed band shift, so no band stays selected.
    selectPage();
}

void DesignDocument::moveBand(int index, int newIndex) {
    const int count = int(page().bands.size());
    // After erasing, inserting at newIndex leaves the band exactly at newIndex: moving band 0 to 2
    // of four erases it, leaving three, and inserts before the old band 3. An unchanged index
    // makes no undo step.
    newIndex = std::clamp(newIndex, 0, count - 1);
    if (newIndex == index)
        return;
    modify(QStringLiteral("Band verschieben"), [&](ReportTemplate& t) {
        auto& bands = pageOf(t).bands;
        Band moved = std::move(bands[size_t(index)]);
        bands.erase(bands.begin() + index);
        bands.insert(bands.begin() + newIndex, std::move(moved));
    });
    selectBand(newIndex);
}

void DesignDocument::setBandHeight(int index, Unit height) {
    // Heights run from 0 to the page height in template units.
    height = std::clamp(height, 0, Unit(page().sizeMm.height() * kUnitsPerMm));
    modify(QStringLiteral("Bandhöhe ändern"),
           [&](ReportTemplate& t) { pageOf(t).bands[size_t(index)].height = height; });
}

void DesignDocument::changeBand(int index, const QString& text,
                                const std::function<void(Band&)>& f) {
    modify(text, [&](ReportTemplate& t) { f(pageOf(t).bands[size_t(index)]); });
}

// ---- objects -----------------------------------------------------------------------------

ObjectRef DesignDocument::addObject(int bandIndex, DrawObject obj, const TextStyle& style) {
    // The new object is appended, so its index is the band's current object count.
    ObjectRef ref{bandIndex, int(band(bandIndex).objects.size())};
    // The printable width: page width in units minus the left and right margins.
    const Unit width =
        Unit(page().sizeMm.width() * kUnitsPerMm) - page().marginLeft - page().marginRight;
    modify(QStringLiteral("%1 einfügen").arg(objectKindText(obj.kind)), [&](ReportTemplate& t) {
        if (obj.name.isEmpty())
            obj.name = freeNameIn(t, objectKindText(obj.kind));
        // Text objects get their style added through addStyle and keep the returned index; every
        // kind but lines is fitted into the band.
        if (obj.kind == ObjectKind::Text)
            obj.style = t.addStyle(style);
        Band& b = pageOf(t).bands[size_t(bandIndex)];
        if (obj.kind != ObjectKind::Line)
            obj.rect = clampToBand(obj.rect, b, width);
        b.objects.push_back(obj);
    });
    select({ref});
    return ref;
}

namespace {

// A PNG or JPEG file as the template keeps it; TemplateError for anything else.
Picture readPictureFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("Das Bild „%1“ kann nicht gelesen werden.").arg(path));
    Picture pic;
    pic.fileName = QFileInfo(path).fileName();
    pic.data = file.readAll();
    QBuffer buffer(&pic.data);
    QImageReader reader(&buffer);
    // The format comes from the content through QImageReader, not from the extension; jpeg is
    // stored as jpg, and anything other than png or jpg, or bytes that do not decode, is refused.
    // The raw bytes are kept as read.
    pic.format = reader.format() == "jpeg" ? QByteArray("jpg") : reader.format();
    pic.image = reader.read();
    if ((pic.format != "png" && pic.format != "jpg") || pic.image.isNull())
        throw TemplateError(
            QStringLiteral("Das Bild „%1“ ist kein PNG- oder JPEG-Bild.").arg(path));
    return pic;
}

// The template's picture of that file name (added when new).
int pictureIn(ReportTemplate& t, const Picture& pic) {
    // Pictures are matched by file name alone; the bytes are not compared.
    for (size_t i = 0; i < t.pictures.size(); ++i) {
        if (t.pictures[i].fileName == pic.fileName)
            return int(i);
    }
    t.pictures.push_back(pic);
    return int(t.pictures.size()) - 1;
}

} // namespace

ObjectRef DesignDocument::addPicture(int bandIndex, const QString& path, QRect rect) {
    // The file is read before modify, so an unreadable file throws before any undo step.
    const Picture pic = readPictureFile(path);
    DrawObject obj;
    obj.kind = ObjectKind::Picture;
    obj.rect = rect;
    ObjectRef ref{bandIndex, int(band(bandIndex).objects.size())};
    modify(QStringLiteral("Bild einfügen"), [&](ReportTemplate& t) {
        obj.name = freeNameIn(t, objectKindText(ObjectKind::Picture));
        obj.picture = pictureIn(t, pic);
        pageOf(t).bands[size_t(bandIndex)].objects.push_back(obj);
    });
    select({ref});
    return ref;
}

void DesignDocument::setPictureFile(const QString& path) {
    const Picture pic = readPictureFile(path);
    modify(QStringLiteral("Bilddatei"), [&](ReportTemplate& t) {
        const int picture = pictureIn(t, pic);
        // Only selected picture objects take the new picture, and their pictureField is cleared.
        for (const ObjectRef& ref : selection_) {
            DrawObject& obj = pageOf(t).bands[size_t(ref.band)].objects[size_t(ref.object)];
            if (obj.kind == ObjectKind::Picture) {
                obj.picture = picture;
                obj.pictureField.clear();
            }
        }
    });
}

void DesignDocument::moveSelection(Unit dx, Unit dy) {
    if (selection_.empty())
        return;
    const Unit width =
        Unit(page().sizeMm.width() * kUnitsPerMm) - page().marginLeft - page().marginRight;
    // Merge id 1: consecutive moves fold into one undo step, each moved object kept inside its
    // band and the printable width.
    modify(
        QStringLiteral("Verschieben"),
        [&](ReportTemplate& t) {
            for (ObjectRef ref : selection_) {
                Band& b = pageOf(t).bands[size_t(ref.band)];
                DrawObject& obj = b.objects[size_t(ref.object)];
                obj.rect = clampToBand(obj.rect.translated(dx, dy), b, width);
            }
        },
        1);
}

void DesignDocument::resizeSelection(Unit dw, Unit dh) {
    // Merge id 2 folds consecutive resizes into one step; widths and heights stop at 0 and are not
    // fitted to the band.
    modify(
        QStringLiteral("Größe ändern"),
        [&](ReportTemplate& t) {
            for (ObjectRef ref : selection_) {
                QRect& r = pageOf(t).bands[size_t(ref.band)].objects[size_t(ref.object)].rect;
                r.setWidth(std::max(0, r.width() + dw));
                r.setHeight(std::max(0, r.height() + dh));
            }
        },
        2);
}

void DesignDocument::setGeometry(ObjectRef ref, QRect rect) {
    // Only negative positions are corrected here; size and the band's far edges are left as given.
    rect.moveLeft(std::max(0, rect.left()));
    rect.moveTop(std::max(0, rect.top()));
    modify(QStringLiteral("Position und Größe"), [&](ReportTemplate& t) {
        pageOf(t).bands[size_t(ref.band)].objects[size_t(ref.object)].rect = rect;
    });
}

void DesignDocument::moveToBand(ObjectRef ref, int bandIndex, QRect rect) {
    if (bandIndex == ref.band) {
        setGeometry(ref, rect);
        return;
    }
    rect.moveLeft(std::max(0, rect.left()));
    rect.moveTop(std::max(0, rect.top()));
    // The target band differs from the source, so the index the object gets at the end of the
    // target is the current count there, and erasing from the source does not shift it; that
    // object becomes the selection.
    const std::vector<ObjectRef> moved{{bandIndex, int(band(bandIndex).objects.size())}};
    modify(
        QStringLiteral("Verschieben"),
        [&](ReportTemplate& t) {
            auto& from = pageOf(t).bands[size_t(ref.band)].objects;
            DrawObject obj = from[size_t(ref.object)];
            from.erase(from.begin() + ref.object);
            obj.rect = rect;
            pageOf(t).bands[size_t(bandIndex)].objects.push_back(obj);
        },
        0, &moved);
}

void DesignDocument::alignSelection(Alignment how) {
    if (selection_.size() < 2)
        return;
    // The first selected object is the anchor. Example for Right: anchor left 100, width 400, and
    // an object of width 150 give left 100 + 400 - 150 = 350; any result below 0 is moved to 0.
    const QRect first = object(selection_.front()).rect;
    modify(QStringLiteral("Ausrichten"), [&](ReportTemplate& t) {
        for (ObjectRef ref : selection_) {
            QRect& r = pageOf(t).bands[size_t(ref.band)].objects[size_t(ref.object)].rect;
            switch (how) {
            case Alignment::Left:
                r.moveLeft(first.left());
                break;
            case Alignment::Right:
                r.moveLeft(first.left() + first.width() - r.width());
                break;
            case Alignment::Top:
                r.moveTop(first.top());
                break;
            case Alignment::Bottom:
                r.moveTop(first.top() + first.height() - r.height());
                break;
            case Alignment::HorizontalCenter:
                r.moveLeft(first.left() + (first.width() - r.width()) / 2);
                break;
            case Alignment::VerticalCenter:
                r.moveTop(first.top() + (first.height() - r.height()) / 2);
                break;
            }
            r.moveLeft(std::max(0, r.left()));
            r.moveTop(std::max(0, r.top()));
        }
    });
}

void DesignDocument::sameSizeSelection(SameSize how) {
    if (selection_.size() < 2)
        return;
    const QRect first = object(selection_.front()).rect;
    modify(QStringLiteral("Gleiche Größe"), [&](ReportTemplate& t) {
        for (ObjectRef ref : selection_) {
            QRect& r = pageOf(t).bands[size_t(ref.band)].objects[size_t(ref.object)].rect;
            // Height copies only the height, Width only the width, any other value both.
            if (how != SameSize::Height)
                r.setWidth(first.width());
            if (how != SameSize::Width)
                r.setHeight(first.height());
        }
    });
}

void DesignDocument::deleteSelection() {
    if (selection_.empty())
        return;
    std::vector<ObjectRef> doomed = selection_;
    std::sort(doomed.rbegin(), doomed.rend()); // from the back: indexes stay valid
    // An empty after selection, since the deleted references would point at other objects or
    // nowhere.
    const std::vector<ObjectRef> none;
    modify(
        QStringLiteral("Löschen"),
        [&](ReportTemplate& t) {
            for (ObjectRef ref : doomed) {
                auto& objects = pageOf(t).bands[size_t(ref.band)].objects;
                objects.erase(objects.begin() + ref.object);
            }
        },
        0, &none);
}

void DesignDocument::copySelection() {
    clipboard_.clear();
    clipboardPictures_.clear();
    for (ObjectRef ref : selection_) {
        DrawObject obj = object(ref);
        // A picture is copied into clipboardPictures_ and the object's index is rebased to that
        // list, so the clipboard no longer depends on the template: template pictures 5 and 2
        // become clipboard pictures 0 and 1.
        if (obj.kind == ObjectKind::Picture && obj.picture >= 0) {
            clipboardPictures_.push_back(t_.pictures[size_t(obj.picture)]);
            obj.picture = int(clipboardPictures_.size()) - 1;
        }
        clipboard_.emplace_back(obj, styleOf(ref));
    }
}

void DesignDocument::paste(int bandIndex) {
    if (clipboard_.empty() || bandIndex < 0)
        return;
    std::vector<ObjectRef> pasted;
    modify(QStringLiteral("Einfügen"), [&](ReportTemplate& t) {
        Band& b = pageOf(t).bands[size_t(bandIndex)];
        // Each copy gets a fresh name and its own style entry, and each picture is appended to the
        // template again. The clipboard keeps its rectangles, so every paste lands 20 units right
        // of the copied position, not of the last paste.
        for (auto [obj, style] : clipboard_) {
            obj.name = freeNameIn(t, objectKindText(obj.kind));
            obj.rect.translate(20, 0); // beside the original, so that both can be seen
            if (obj.kind == ObjectKind::Text)
                obj.style = t.addStyle(style);
            if (obj.kind == ObjectKind::Picture && obj.picture >= 0) {
                t.pictures.push_back(clipboardPictures_[size_t(obj.picture)]);
                obj.picture = int(t.pictures.size()) - 1;
            }
            // Taken before push_back, so it is the slot the object takes.
            pasted.push_back({bandIndex, int(b.objects.size())});
            b.objects.push_back(obj);
        }
    });
    select(pasted);
}

void DesignDocument::changeObjects(const QString& text,
                                   const std::function<void(DrawObject&, TextStyle&)>& f) {
    if (selection_.empty())
        return;
    modify(text, [&](ReportTemplate& t) {
        for (ObjectRef ref : selection_) {
            DrawObject& obj = pageOf(t).bands[size_t(ref.band)].objects[size_t(ref.object)];
            // f gets a copy of the object's style (a default one when the index is invalid); only
            // text objects keep it, as a style entry added anew.
            TextStyle style = obj.style >= 0 && obj.style < int(t.styles.size())
                                  ? t.styles[size_t(obj.style)]
                                  : TextStyle();
            const TextStyle before = style;
            f(obj, style);
            if (obj.kind != ObjectKind::Text)
                continue;
            obj.style = t.addStyle(style);
            // Only a change of font size, weight, slant or family can need more room; growToFit
            // grows the box and never shrinks it.
            if (style.fontSize != before.fontSize || style.bold != before.bold ||
                style.italic != before.italic || style.fontFamily != before.fontFamily)
                growToFit(obj, style);
        }
    });
}

void DesignDocument::growToFit(DrawObject& obj, const TextStyle& style) const {
    // A larger font grows the box so that its text stays whole (one line unless it wraps).
    if (!style.wordWrap)
        obj.rect.setWidth(std::max(obj.rect.width(), measureTextWidth(style, obj.text)));
    // The height is measured at the width just settled, so a wrapping text keeps its width and
    // grows only downward.
    obj.rect.setHeight(
        std::max(obj.rect.height(), measureTextHeight(style, obj.text, obj.rect.width())));
}

std::vector<ObjectRef> DesignDocument::objectsOutsideBands() const {
    const Unit width =
        Unit(page().sizeMm.width() * kUnitsPerMm) - page().marginLeft - page().marginRight;
    std::vector<ObjectRef> outside;
    for (int b = 0; b < int(page().bands.size()); ++b) {
        const Band& bd = band(b);
        for (int o = 0; o < int(bd.objects.size()); ++o) {
            const QRect& r = bd.objects[size_t(o)].rect;
            // An object is outside when its bottom passes the band height or its right edge passes
            // the printable width; top and left are not checked.
            if (r.top() + r.height() > bd.height || r.left() + r.width() > width)
                outside.push_back({b, o});
        }
    }
    return outside;
}

int DesignDocument::headerAbove(int bandIndex) const {
    // Walks upward and stops at the previous data band, so a header serves only the data band
    // right below it. With PageHeader, data A, GroupHeader, data B, band B gives 2 and band A
    // gives 0; the nearest header wins.
    for (int b = bandIndex - 1; b >= 0; --b) {
        const BandType type = band(b).type;
        if (type == BandType::GroupHeader || type == BandType::PageHeader)
            return b;
        if (type == BandType::MasterData)
            return -1;
    }
    return -1;
}

std::vector<ObjectRef> DesignDocument::addFields(int bandIndex, QPoint at,
                                                 const QStringList& fields) {
    // Side by side from the drop, each with its heading in the header band above a data band.
    constexpr Unit kFieldWidth = 300;
    constexpr Unit kGap = 25;
    // Headings are made only for a data band with a header above it.
    const int header = band(bandIndex).type == BandType::MasterData ? headerAbove(bandIndex) : -1;
    const Unit width =
        Unit(page().sizeMm.width() * kUnitsPerMm) - page().marginLeft - page().marginRight;
    std::vector<ObjectRef> added;
    modify(fields.size() == 1 ? QStringLiteral("Feld einfügen") : QStringLiteral("Felder einfügen"),
           [&](ReportTemplate& t) {
               Band& target = pageOf(t).bands[size_t(bandIndex)];
               TextStyle headingStyle;
               headingStyle.bold = true;
               Unit left = at.x();
               for (const QString& field : fields) {
                   DrawObject obj;
                   obj.kind = ObjectKind::Text;
                   obj.name = freeNameIn(t, objectKindText(ObjectKind::Text));
                   obj.text = QStringLiteral("[%1]").arg(field);
                   // Example: a drop at x 100 with fields A and B gives cells [A] at 100 and [B]
                   // at 425, each 300 by 50 before fitting into the band.
                   obj.rect = clampToBand(QRect(left, at.y(), kFieldWidth, 50), target, width);
                   obj.style = t.addStyle(TextStyle());
                   added.push_back({bandIndex, int(target.objects.size())});
                   target.objects.push_back(obj);
                   if (header >= 0) {
                       Band& head = pageOf(t).bands[size_t(header)];
                       DrawObject heading = obj;
                       heading.name = freeNameIn(t, objectKindText(ObjectKind::Text));
                       heading.text = field;
                       heading.style = t.addStyle(headingStyle);
                       // The heading follows the cell's fitted left edge and sits 60 units above
                       // the header band's bottom, or at 0 in a lower band.
                       heading.rect = clampToBand(
                           QRect(obj.rect.left(), std::max(0, head.height - 60), kFieldWidth, 50),
                           head, width);
                       head.objects.push_back(heading);
                   }
                   left += kFieldWidth + kGap;
               }
           });
    select(added);
    return added;
}

void DesignDocument::matchColumns() {
    // Each heading above takes the left edge and width of the selected text below it that it
    // overlaps most.
    if (selection_.empty())
        return;
    // Headings are sought in the header above the first selected object's band, for every selected
    // object.
    const int header = headerAbove(selection_.front().band);
    if (header < 0)
        return;
    modify(QStringLiteral("Spalten angleichen"), [&](ReportTemplate& t) {
        auto& headings = pageOf(t).bands[size_t(header)].objects;
        for (ObjectRef ref : selection_) {
            const QRect cell = object(ref).rect;
            DrawObject* best = nullptr;
            int overlap = 0;
            for (DrawObject& heading : headings) {
                // Overlap is the shared horizontal span, negative when apart; only text headings
                // count and only a larger overlap replaces the best, so ties keep the first.
                // Example: cell 100 to 400, heading 50 to 250 overlaps 150, heading 300 to 600
                // overlaps 100, so the first becomes left 100, width 300.
                const int common = std::min(cell.left() + cell.width(),
                                            heading.rect.left() + heading.rect.width()) -
                                   std::max(cell.left(), heading.rect.left());
                if (heading.kind == ObjectKind::Text && common > overlap) {
                    overlap = common;
                    best = &heading;
                }
            }
            if (best) {
                best->rect.moveLeft(cell.left());
                best->rect.setWidth(cell.width());
            }
        }
    });
}

void DesignDocument::selectNext(bool backwards) {
    // Tab walks through the objects of the band of the selection (or of the selected band).
    const int b = !selection_.empty() ? selection_.front().band : selectedBand_;
    if (b < 0 || band(b).objects.empty())
        return;
    const int count = int(band(b).objects.size());
    int next = backwards ? count - 1 : 0;
    // Wraps around: with three objects, forward from 2 gives 0 and backward from 0 gives (0 + 2) %
    // 3 = 2; without a selection it starts at the first or the last object.
    if (!selection_.empty())
        next = (selection_.front().object + (backwards ? count - 1 : 1)) % count;
    select({{b, next}});
}

// ---- page and datasets -------------------------------------------------------------------

void DesignDocument::changePage(const QString& text, const std::function<void(PageDesign&)>& f) {
    modify(text, [&](ReportTemplate& t) { f(pageOf(t)); });
}

void DesignDocument::setTitle(const QString& title) {
    modify(QStringLiteral("Titel ändern"), [&](ReportTemplate& t) { t.title = title; });
}

int DesignDocument::addDataset(ObjectKind kind) {
    // The new dataset is appended, so its index is the current count.
    const int index = int(page().datasets.size());
    modify(kind == ObjectKind::Table ? QStringLiteral("Tabelle einfügen")
                                     : QStringLiteral("Abfrage einfügen"),
           [&](ReportTemplate& t) {
               DatasetObject ds;
               ds.kind = kind;
               ds.name = freeNameIn(t, kind == ObjectKind::Table ? QStringLiteral("Tabelle")
                                                                 : QStringLiteral("Abfrage"));
               // Each new dataset starts with the same fixed database name.
               ds.database = QStringLiteral("pPrint.IBDatabase");
               pageOf(t).datasets.push_back(ds);
               // The only dataset: the data bands that have none read it.
               if (pageOf(t).datasets.size() == 1) {
                   for (Band& b : pageOf(t).bands) {
                       if (b.type == BandType::MasterData && b.dataset.isEmpty())
                           b.dataset = ds.name;
                   }
               }
           });
    selectDataset(index);
    return index;
}

void DesignDocument::changeDataset(int dataset, const QString& text,
                                   const std::function<void(DatasetObject&)>& f) {
    modify(text, [&](ReportTemplate& t) { f(pageOf(t).datasets[size_t(dataset)]); });
}

void DesignDocument::removeDataset(int dataset) {
    const QString name = page().datasets.at(size_t(dataset)).name;
    modify(QStringLiteral("Datenquelle löschen"), [&](ReportTemplate& t) {
        pageOf(t).datasets.erase(pageOf(t).datasets.begin() + dataset);
        // Bands reading the removed dataset, compared without case, are left without one.
        for (Band& b : pageOf(t).bands) {
            if (b.dataset.compare(name, Qt::CaseInsensitive) == 0)
                b.dataset.clear();
        }
    });
    // Dataset indexes behind it shift, so the page is selected instead.
    selectPage();
}

} // namespace ds::designer
