#pragma once
// The template a designer window edits: the first page design of a report template, the
// selection, and every change as a command on an undo stack.

#include "platform/reportengine/reporttemplate.h"

#include <QObject>
#include <QUndoStack>
#include <functional>

namespace ds::designer {

// An object inside a band, by position in the page's band list and the band's object list.
struct ObjectRef {
    int band = -1;
    int object = -1;
    auto operator<=>(const ObjectRef&) const = default;
};

enum class Alignment { Left, Right, Top, Bottom, HorizontalCenter, VerticalCenter };
enum class SameSize { Width, Height, Both };

class DesignDocument : public QObject {
    Q_OBJECT
public:
    explicit DesignDocument(QObject* parent = nullptr);

    // A new report: an empty A4 page with a title, a data band and a page footer.
    void newReport();
    // Replaces the whole template (a file loaded, a wizard's report) as one undoable step.
    void replaceTemplate(report::ReportTemplate templ, const QString& text);
    void load(const QString& path); // TemplateError
    void save(const QString& path); // TemplateError
    QString fileName() const { return fileName_; }
    // The file that "Speichern" writes (a new report named on the command line).
    void setFileName(const QString& path);

    const report::ReportTemplate& reportTemplate() const { return t_; }
    const report::PageDesign& page() const { return t_.pages.front(); }
    const report::Band& band(int index) const { return page().bands.at(size_t(index)); }
    const report::DrawObject& object(ObjectRef ref) const;
    // The text style of a text object (the default style for others).
    report::TextStyle styleOf(ObjectRef ref) const;
    QUndoStack* undoStack() { return &undo_; }
    bool isModified() const { return !undo_.isClean(); }

    // ---- selection (not undoable) ----
    const std::vector<ObjectRef>& selection() const { return selection_; }
    int selectedBand() const { return selectedBand_; }
    int selectedDataset() const { return selectedDataset_; }
    void select(std::vector<ObjectRef> objects);
    void toggleSelected(ObjectRef ref);
    void selectBand(int band);
    void selectDataset(int dataset);
    void selectPage();

    // ---- bands ----
    // Adds a band of the type with a new name behind the bands it belongs after; its index.
    int addBand(report::BandType type);
    void removeBand(int band);
    void moveBand(int band, int newIndex);
    void setBandHeight(int band, report::Unit height);
    void changeBand(int band, const QString& text, const std::function<void(report::Band&)>& f);

    // ---- objects ----
    // Adds an object with a new name of its kind into the band; the new object is selected.
    ObjectRef addObject(int band, report::DrawObject obj,
                        const report::TextStyle& style = report::TextStyle());
    // Adds a picture file as a picture object; TemplateError when it is no PNG or JPEG.
    ObjectRef addPicture(int band, const QString& path, QRect rect);
    // The selected pictures show a picture file (no longer a field's); TemplateError when it is
    // no PNG or JPEG.
    void setPictureFile(const QString& path);
    void moveSelection(report::Unit dx, report::Unit dy);
    void resizeSelection(report::Unit dw, report::Unit dh);
    void setGeometry(ObjectRef ref, QRect rect);
    // Moves an object into another band (dragged across a band border), at rect there.
    void moveToBand(ObjectRef ref, int band, QRect rect);
    void alignSelection(Alignment how);
    void sameSizeSelection(SameSize how);
    void deleteSelection();
    void copySelection();
    void paste(int band);
    bool canPaste() const { return !clipboard_.empty(); }
    // Fields as texts side by side from at (units in the band), each with its heading in the
    // header band above when the band is a data band; the new texts are selected.
    std::vector<ObjectRef> addFields(int band, QPoint at, const QStringList& fields);
    // "Spalten angleichen": the headings above the selected texts take their left edge and
    // width.
    void matchColumns();
    // The group or page header band directly above a data band, or -1.
    int headerAbove(int band) const;
    // Selects the next (previous) object of the band of the selection.
    void selectNext(bool backwards);
    // Objects that reach below their band or past the printable width.
    std::vector<ObjectRef> objectsOutsideBands() const;
    // Changes every selected object; a text's style is edited in place of its shared one. A
    // text whose font grows grows its box to fit.
    void changeObjects(const QString& text,
                       const std::function<void(report::DrawObject&, report::TextStyle&)>& f);

    // ---- page and datasets ----
    void changePage(const QString& text, const std::function<void(report::PageDesign&)>& f);
    void setTitle(const QString& title);
    int addDataset(report::ObjectKind kind);
    void changeDataset(int dataset, const QString& text,
                       const std::function<void(report::DatasetObject&)>& f);
    void removeDataset(int dataset);

    // A name not used yet by any object of the template: base followed by the first free number.
    QString freeName(const QString& base) const;
    // Whether an object, band or dataset already has the name (letter case aside).
    bool nameUsed(const QString& name) const;

signals:
    void changed();
    void selectionChanged();

private:
    friend class TemplateCommand;
    // Applies f to a copy of the template and pushes the change as an undoable command;
    // mergeId > 0 joins it with the command before of the same id (arrow key steps).
    // selectionAfter: the selection the change leaves (default: the one before).
    void modify(const QString& text, const std::function<void(report::ReportTemplate&)>& f,
                int mergeId = 0, const std::vector<ObjectRef>* selectionAfter = nullptr);
    void setState(const report::ReportTemplate& templ, const std::vector<ObjectRef>& selection);
    report::PageDesign& pageOf(report::ReportTemplate& t) const { return t.pages.front(); }
    void clearSelection();
    void growToFit(report::DrawObject& obj, const report::TextStyle& style) const;

    report::ReportTemplate t_;
    QString fileName_; // empty: not saved yet
    QUndoStack undo_;
    std::vector<ObjectRef> selection_;
    int selectedBand_ = -1;
    int selectedDataset_ = -1;
    std::vector<std::pair<report::DrawObject, report::TextStyle>> clipboard_;
    std::vector<report::Picture> clipboardPictures_;
};

// The order of band types on a page, the place where a new band of a type goes.
int bandRank(report::BandType type);
// German name of an object kind as the designer shows it and names new objects ("Bild",
// "Linie", ...).
QString objectKindText(report::ObjectKind kind);
// German name of a band type ("Seitenkopf", "Gruppenkopf", ...).
QString bandTypeText(report::BandType type);

} // namespace ds::designer
