/*
 * Builds the property form for whatever the designer has selected: one or more objects, a band, a
 * dataset, or the page when nothing is selected. Each rebuild discards the whole form body and
 * creates new editors from the current document state. Edits go back through DesignDocument change
 * calls, each labelled with an undo text. The document's changed signal normally triggers a
 * rebuild; editors that write through apply() set applying_ so the panel is not torn down under
 * the editor whose signal is still running. For datasets, the panel also shows the result that
 * showTestResult receives after testRequested is emitted.
 */
#include "propertypanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ds::designer {
using namespace report;
namespace {

// Converts document units to millimetres for display in the spin boxes; toUnits below is the
// inverse.
double toMm(Unit units) {
    return units / kUnitsPerMm;
}
// Rounds to the nearest whole unit, so any millimetre value that falls between two units snaps to
// the closer one.
Unit toUnits(double mm) {
    return Unit(std::lround(mm * kUnitsPerMm));
}

// The entry order must match hIndex/vIndex and the alignment value arrays in buildTextStyle,
// because a combo index is used directly as an index into those arrays.
const QStringList kHAligns{QStringLiteral("Links"), QStringLiteral("Mitte"),
                           QStringLiteral("Rechts")};
const QStringList kVAligns{QStringLiteral("Oben"), QStringLiteral("Mitte"),
                           QStringLiteral("Unten")};

// Exact comparison: AlignLeft, no alignment and any value that combines several flags all map to
// index 0.
int hIndex(Qt::Alignment a) {
    return a == Qt::AlignHCenter ? 1 : a == Qt::AlignRight ? 2 : 0;
}
int vIndex(Qt::Alignment a) {
    return a == Qt::AlignVCenter ? 1 : a == Qt::AlignBottom ? 2 : 0;
}

} // namespace

// On a selection change, pictureFromField_ is reset because the "Datenfeld" choice it remembers
// belongs to the picture that was selected before.
PropertyPanel::PropertyPanel(DesignDocument* doc, QWidget* parent) : QWidget(parent), doc_(doc) {
    setLayout(new QVBoxLayout);
    layout()->setContentsMargins(4, 4, 4, 4);
    connect(doc_, &DesignDocument::selectionChanged, this, [this] {
        pictureFromField_ = false;
        rebuild();
    });
    // Changes made through apply() are skipped here, so the editor that caused the change keeps
    // existing until its signal handler returns.
    connect(doc_, &DesignDocument::changed, this, [this] {
        if (!applying_)
            rebuild();
    });
    rebuild();
}

// Brackets a change with applying_ so the changed signal it causes does not trigger a rebuild; the
// editors built by the last rebuild stay on screen and keep their captured old values.
void PropertyPanel::apply(const std::function<void()>& change) {
    applying_ = true;
    change();
    applying_ = false;
}

// Swaps the form body for an empty one that has a new QFormLayout, ready for one of the build
// functions.
void PropertyPanel::clear() {
    if (body_) {
        // The editor whose signal caused the change may still be running: it goes later.
        body_->hide();
        // Detaching it takes the old body out of the layout at once, so the new body takes its
        // place even though deletion waits for the event loop.
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    form_ = new QFormLayout(body_);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout()->addWidget(body_);
    // Cleared so that showTestResult and the SQL focus filter do not act on editors of the
    // discarded body.
    sql_ = nullptr;
    columns_ = nullptr;
}

// Precedence: an object selection wins over a selected band, a band wins over a dataset, and the
// page form is shown only when none of these is selected.
void PropertyPanel::rebuild() {
    clear();
    if (!doc_->selection().empty())
        buildObjects();
    else if (doc_->selectedBand() >= 0)
        buildBand(doc_->selectedBand());
    else if (doc_->selectedDataset() >= 0)
        buildDataset(doc_->selectedDataset());
    else
        buildPage();
    // The expanding spacer at the bottom keeps the rows packed at the top of the panel.
    form_->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// ---- editors -----------------------------------------------------------------------------

void PropertyPanel::addHeading(const QString& text) {
    // Escaped so that a name containing < or & appears literally and is not read as markup.
    auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(text.toHtmlEscaped()), body_);
    form_->addRow(label);
}

// Applies only when the text differs from the value captured at build time, so losing focus
// without an edit writes nothing. Example: a line shown empty for differing values stays a no-op
// if the user leaves it empty.
void PropertyPanel::addLine(const QString& label, const QString& value,
                            const std::function<void(const QString&)>& applyValue,
                            const QString& name) {
    auto* edit = new QLineEdit(value, body_);
    edit->setObjectName(name);
    // applyValue may reject the text itself; in that case it calls rebuild() to put the old value
    // back.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, value, applyValue] {
        if (edit->text() != value)
            apply([&] { applyValue(edit->text()); });
    });
    form_->addRow(label, edit);
}

// The comparison adds 1 to both sides because qFuzzyCompare does not work with a zero operand.
// Example: an unchanged 0.0 mm compares 1.0 with 1.0 and is skipped.
void PropertyPanel::addMm(const QString& label, double mm,
                          const std::function<void(double)>& applyValue, double maximum) {
    auto* spin = new QDoubleSpinBox(body_);
    spin->setDecimals(1);
    spin->setRange(0, maximum);
    spin->setSuffix(QStringLiteral(" mm"));
    spin->setValue(mm);
    // editingFinished fires on Enter and on focus loss, so the same edit can reach this lambda
    // more than once.
    connect(spin, &QDoubleSpinBox::editingFinished, this, [this, spin, mm, applyValue] {
        if (!qFuzzyCompare(spin->value() + 1, mm + 1))
            apply([&] { applyValue(spin->value()); });
    });
    form_->addRow(label, spin);
}

// The label sits on the check box itself and the form label stays empty; every toggle writes to
// the document immediately.
void PropertyPanel::addCheck(const QString& label, bool value,
                             const std::function<void(bool)>& applyValue) {
    auto* box = new QCheckBox(label, body_);
    box->setChecked(value);
    connect(box, &QCheckBox::toggled, this,
            [this, applyValue](bool on) { apply([&] { applyValue(on); }); });
    form_->addRow(QString(), box);
}

void PropertyPanel::addChoice(const QString& label, const QStringList& items, int current,
                              const std::function<void(int)>& applyValue) {
    auto* combo = new QComboBox(body_);
    combo->addItems(items);
    combo->setCurrentIndex(current);
    // activated is emitted only for a user's choice, so the setCurrentIndex during building does
    // not write back to the document.
    connect(combo, &QComboBox::activated, this,
            [this, applyValue](int index) { apply([&] { applyValue(index); }); });
    form_->addRow(label, combo);
}

// The colour callback is called without apply(), so the document change rebuilds the panel. The
// modal dialog has already closed by then, and clear() defers deletion of the button.
void PropertyPanel::addColor(const QString& label, const QColor& value, bool allowNone,
                             const std::function<void(const QColor&)>& applyValue) {
    // An invalid colour means there is none, and the button then shows "keine".
    auto* button = new QPushButton(value.isValid() ? value.name() : QStringLiteral("keine"), body_);
    connect(button, &QPushButton::clicked, this, [this, value, allowNone, applyValue] {
        // With no colour set, the dialog opens on white.
        QColorDialog dialog(value.isValid() ? value : QColor(Qt::white), this);
        dialog.setWindowTitle(QStringLiteral("Farbe wählen"));
        if (dialog.exec() == QDialog::Accepted)
            applyValue(dialog.selectedColor());
        else if (allowNone && value.isValid())
            applyValue(QColor()); // "Abbrechen" on a colour that may be none removes it
    });
    form_->addRow(label, button);
}

// An empty name is refused. The object's own name, also with different case, is accepted even
// though nameUsed would find it, so renaming "kunde" to "Kunde" passes. Any other name must be
// unused in the document.
bool PropertyPanel::nameFree(const QString& name, const QString& current) const {
    if (name.isEmpty())
        return false;
    if (name.compare(current, Qt::CaseInsensitive) == 0)
        return true;
    return !doc_->nameUsed(name);
}

// Both helpers wrap changeObjects as one undo step labelled text, and pass the callback only the
// part it edits: the style or the object.
void PropertyPanel::changeStyle(const QString& text, const std::function<void(TextStyle&)>& f) {
    doc_->changeObjects(text, [&](DrawObject&, TextStyle& style) { f(style); });
}

void PropertyPanel::changeObject(const QString& text, const std::function<void(DrawObject&)>& f) {
    doc_->changeObjects(text, [&](DrawObject& obj, TextStyle&) { f(obj); });
}

// ---- objects -----------------------------------------------------------------------------

void PropertyPanel::buildObjects() {
    // The first selected object supplies the heading, the kind-dependent editor set and the values
    // shown in single-valued editors.
    const ObjectRef first = doc_->selection().front();
    const DrawObject& obj = doc_->object(first);
    const int count = int(doc_->selection().size());
    addHeading(count > 1 ? QStringLiteral("%1 Objekte").arg(count)
                         : QStringLiteral("%1 „%2“").arg(objectKindText(obj.kind), obj.name));
    // Name and the millimetre geometry editors make sense only for one object. Several objects get
    // text-based geometry lines instead, which can stay empty when values differ.
    if (count == 1) {
        // A rejected name rebuilds the form, which puts the old name back in the line.
        addLine(QStringLiteral("Name"), obj.name, [this, name = obj.name](const QString& text) {
            if (nameFree(text, name))
                changeObject(QStringLiteral("Name ändern"), [&](DrawObject& o) { o.name = text; });
            else
                rebuild();
        });
        buildGeometry(obj);
    }
    if (count > 1)
        buildSharedGeometry();
    // Several objects: a value they share is shown, one that differs stays empty.
    bool sameText = true;
    for (ObjectRef ref : doc_->selection())
        sameText = sameText && doc_->object(ref).text == obj.text;
    if (obj.kind == ObjectKind::Text) {
        addLine(
            QStringLiteral("Text"), sameText ? obj.text : QString(),
            [this](const QString& text) {
                changeObject(QStringLiteral("Text ändern"), [&](DrawObject& o) { o.text = text; });
            },
            QStringLiteral("textEdit"));
        // The style of the first object is shown. Style edits go through changeObjects with their
        // own undo text.
        buildTextStyle(doc_->styleOf(first));
        addCheck(QStringLiteral("Strecken (alle Zeilen zeigen)"), obj.stretch, [this](bool on) {
            changeObject(QStringLiteral("Strecken"), [&](DrawObject& o) { o.stretch = on; });
        });
        addLine(
            QStringLiteral("Hervorheben wenn"), obj.highlight,
            [this](const QString& text) {
                // The condition is stored trimmed, so an entry made only of blanks clears it.
                changeObject(QStringLiteral("Hervorheben"),
                             [&](DrawObject& o) { o.highlight = text.trimmed(); });
            },
            QStringLiteral("highlightEdit"));
    } else {
        buildShape(obj);
    }
    // Only text and rectangle objects offer stretching with the band.
    if (obj.kind == ObjectKind::Text || obj.kind == ObjectKind::Rectangle)
        addCheck(QStringLiteral("Mit dem Band strecken"), obj.stretchWithBand, [this](bool on) {
            changeObject(QStringLiteral("Mit dem Band strecken"),
                         [&](DrawObject& o) { o.stretchWithBand = on; });
        });
    addLine(
        QStringLiteral("Drucken wenn"), obj.printWhen,
        [this](const QString& text) {
            changeObject(QStringLiteral("Drucken wenn"),
                         [&](DrawObject& o) { o.printWhen = text.trimmed(); });
        },
        QStringLiteral("printWhenEdit"));
}

// Shows the four rectangle parts for a multiple selection as text with a German decimal comma. A
// part that differs between objects is shown empty. Example: all lefts at 125 units show "12,5";
// lefts of 125 and 130 show an empty line.
void PropertyPanel::buildSharedGeometry() {
    const struct {
        const char* label;
        const char* name;
        int part;
    } parts[] = {{"Links (mm)", "sharedLeft", 0},
                 {"Oben (mm)", "sharedTop", 1},
                 {"Breite (mm)", "sharedWidth", 2},
                 {"Höhe (mm)", "sharedHeight", 3}};
    // Part index: 0 left, 1 top, 2 width, 3 height; the apply lambda below uses the same indices.
    const auto valueOf = [](const QRect& r, int part) {
        return part == 0 ? r.left() : part == 1 ? r.top() : part == 2 ? r.width() : r.height();
    };
    const QLocale german(QLocale::German);
    for (const auto& p : parts) {
        const int first = valueOf(doc_->object(doc_->selection().front()).rect, p.part);
        bool same = true;
        for (ObjectRef ref : doc_->selection())
            same = same && valueOf(doc_->object(ref).rect, p.part) == first;
        addLine(
            QString::fromUtf8(p.label), same ? german.toString(first / 10.0, 'f', 1) : QString(),
            [this, part = p.part, german](const QString& text) {
                bool ok = false;
                const double mm = german.toDouble(text.trimmed(), &ok);
                // Text that does not parse, or a value outside 0 to 1000 mm, is not applied; the
                // rebuild restores the shown values.
                if (!ok || mm < 0 || mm > 1000) {
                    rebuild();
                    return;
                }
                changeObject(QStringLiteral("Position und Größe"), [&](DrawObject& o) {
                    const Unit u = Unit(std::lround(mm * 10));
                    // moveLeft and moveTop keep each object's size, while setWidth and setHeight
                    // keep its top left corner; every selected object gets the same value.
                    if (part == 0)
                        o.rect.moveLeft(u);
                    else if (part == 1)
                        o.rect.moveTop(u);
                    else if (part == 2)
                        o.rect.setWidth(u);
                    else
                        o.rect.setHeight(u);
                });
            },
            QString::fromLatin1(p.name));
    }
}

// set(part) builds one callback per rectangle part, with the same part indices as
// buildSharedGeometry but converted through toUnits.
void PropertyPanel::buildGeometry(const DrawObject& obj) {
    const auto set = [this](int part) {
        return [this, part](double mm) {
            changeObject(QStringLiteral("Position und Größe"), [&](DrawObject& o) {
                const Unit u = toUnits(mm);
                if (part == 0)
                    o.rect.moveLeft(u);
                else if (part == 1)
                    o.rect.moveTop(u);
                else if (part == 2)
                    o.rect.setWidth(u);
                else
                    o.rect.setHeight(u);
            });
        };
    };
    // No maximum is passed, so these spin boxes use addMm's default upper limit.
    addMm(QStringLiteral("Links"), toMm(obj.rect.x()), set(0));
    addMm(QStringLiteral("Oben"), toMm(obj.rect.y()), set(1));
    addMm(QStringLiteral("Breite"), toMm(obj.rect.width()), set(2));
    addMm(QStringLiteral("Höhe"), toMm(obj.rect.height()), set(3));
}

void PropertyPanel::buildTextStyle(const TextStyle& style) {
    auto* font = new QFontComboBox(body_);
    font->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    font->setMinimumContentsLength(10);
    // Only the family is kept from the combo; size and weight come from their own editors.
    font->setCurrentFont(QFont(style.fontFamily));
    // Written under apply(), so the combo survives the document change it causes.
    connect(font, &QFontComboBox::activated, this, [this, font](int) {
        apply([&] {
            changeStyle(QStringLiteral("Schrift ändern"),
                        [&](TextStyle& s) { s.fontFamily = font->currentFont().family(); });
        });
    });
    form_->addRow(QStringLiteral("Schrift"), font);
    auto* size = new QDoubleSpinBox(body_);
    size->setRange(1, 200);
    size->setDecimals(1);
    size->setSuffix(QStringLiteral(" pt"));
    size->setObjectName(QStringLiteral("fontSizeEdit"));
    size->setValue(style.fontSize);
    // The captured old size is compared exactly, and nothing is written when the value is
    // unchanged.
    connect(size, &QDoubleSpinBox::editingFinished, this, [this, size, old = style.fontSize] {
        if (size->value() != old)
            apply([&] {
                changeStyle(QStringLiteral("Schriftgröße"),
                            [&](TextStyle& s) { s.fontSize = size->value(); });
            });
    });
    form_->addRow(QStringLiteral("Größe"), size);
    addCheck(QStringLiteral("Fett"), style.bold, [this](bool on) {
        changeStyle(QStringLiteral("Fett"), [&](TextStyle& s) { s.bold = on; });
    });
    addCheck(QStringLiteral("Kursiv"), style.italic, [this](bool on) {
        changeStyle(QStringLiteral("Kursiv"), [&](TextStyle& s) { s.italic = on; });
    });
    addCheck(QStringLiteral("Unterstrichen"), style.underline, [this](bool on) {
        changeStyle(QStringLiteral("Unterstrichen"), [&](TextStyle& s) { s.underline = on; });
    });
    // The text colour cannot be removed (allowNone false); the background can, through a cancel in
    // the dialog.
    addColor(QStringLiteral("Farbe"), style.color, false, [this](const QColor& c) {
        changeStyle(QStringLiteral("Farbe"), [&](TextStyle& s) { s.color = c; });
    });
    addColor(QStringLiteral("Hintergrund"), style.background, true, [this](const QColor& c) {
        changeStyle(QStringLiteral("Hintergrund"), [&](TextStyle& s) { s.background = c; });
    });
    // The combo index selects directly from this array, which follows the order of kHAligns.
    addChoice(QStringLiteral("Waagerecht"), kHAligns, hIndex(style.hAlign), [this](int i) {
        static const Qt::Alignment values[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        changeStyle(QStringLiteral("Ausrichtung"), [&](TextStyle& s) { s.hAlign = values[i]; });
    });
    addChoice(QStringLiteral("Senkrecht"), kVAligns, vIndex(style.vAlign), [this](int i) {
        static const Qt::Alignment values[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
        changeStyle(QStringLiteral("Ausrichtung"), [&](TextStyle& s) { s.vAlign = values[i]; });
    });
    addCheck(QStringLiteral("Zeilenumbruch"), style.wordWrap, [this](bool on) {
        changeStyle(QStringLiteral("Zeilenumbruch"), [&](TextStyle& s) { s.wordWrap = on; });
    });
    addLine(
        QStringLiteral("Zahlenformat"), style.numberFormat,
        [this](const QString& text) {
            changeStyle(QStringLiteral("Zahlenformat"),
                        [&](TextStyle& s) { s.numberFormat = text; });
        },
        QStringLiteral("numberFormatEdit"));
    // Number and date formats are stored exactly as typed, without trimming.
    addLine(QStringLiteral("Datumsformat"), style.dateFormat, [this](const QString& text) {
        changeStyle(QStringLiteral("Datumsformat"), [&](TextStyle& s) { s.dateFormat = text; });
    });
    buildFrame(style);
}

// Each check box sets or clears only its own bit of the frame mask. Example: a frame with left and
// top, after unticking "Rahmen oben", keeps only the left bit.
void PropertyPanel::buildFrame(const TextStyle& style) {
    addHeading(QStringLiteral("Rahmen"));
    const struct {
        const char* label;
        FrameSide side;
    } sides[] = {{"Rahmen links", FrameLeft},
                 {"Rahmen oben", FrameTop},
                 {"Rahmen rechts", FrameRight},
                 {"Rahmen unten", FrameBottom}};
    for (const auto& side : sides) {
        // The masked value converts to true when the side's bit is set.
        addCheck(QString::fromUtf8(side.label), style.frame & side.side,
                 [this, bit = side.side](bool on) {
                     changeStyle(QStringLiteral("Rahmen"), [&](TextStyle& s) {
                         s.frame = on ? (s.frame | bit) : (s.frame & ~bit);
                     });
                 });
    }
    // The frame width is stored as the spin box's millimetre value, without conversion to units,
    // and is capped at 10.
    addMm(
        QStringLiteral("Rahmenbreite"), style.frameWidth,
        [this](double mm) {
            changeStyle(QStringLiteral("Rahmenbreite"), [&](TextStyle& s) { s.frameWidth = mm; });
        },
        10);
    addColor(QStringLiteral("Rahmenfarbe"), style.frameColor, false, [this](const QColor& c) {
        changeStyle(QStringLiteral("Rahmenfarbe"), [&](TextStyle& s) { s.frameColor = c; });
    });
}

// Pictures get their own editor set. Lines and rectangles get a line width in units and a colour,
// and only rectangles get a fill that can be removed.
void PropertyPanel::buildShape(const DrawObject& obj) {
    if (obj.kind == ObjectKind::Picture) {
        buildPicture(obj);
        return;
    }
    addMm(
        QStringLiteral("Linienbreite"), toMm(obj.lineWidth),
        [this](double mm) {
            changeObject(QStringLiteral("Linienbreite"),
                         [&](DrawObject& o) { o.lineWidth = toUnits(mm); });
        },
        10);
    addColor(QStringLiteral("Farbe"), obj.lineColor, false, [this](const QColor& c) {
        changeObject(QStringLiteral("Farbe"), [&](DrawObject& o) { o.lineColor = c; });
    });
    if (obj.kind == ObjectKind::Rectangle)
        addColor(QStringLiteral("Füllung"), obj.fill, true, [this](const QColor& c) {
            changeObject(QStringLiteral("Füllung"), [&](DrawObject& o) { o.fill = c; });
        });
}

// A picture shows a file kept with the template, or each row's picture from a BLOB field.
void PropertyPanel::buildPicture(const DrawObject& obj) {
    // The field source is shown when the object names a field, or when the user has just chosen
    // "Datenfeld" and not yet typed a field; pictureFromField_ keeps that choice across rebuilds.
    const bool fromField = !obj.pictureField.isEmpty() || pictureFromField_;
    addChoice(QStringLiteral("Bild aus"), {QStringLiteral("Datei"), QStringLiteral("Datenfeld")},
              fromField ? 1 : 0, [this, hasFile = obj.picture >= 0](int i) {
                  pictureFromField_ = i == 1;
                  // Choosing "Datei" on an object that already has a file clears the field names
                  // of selected pictures that have a file. Without a file, the file dialog opens
                  // instead.
                  if (i == 0 && hasFile)
                      changeObject(QStringLiteral("Bild aus Datei"), [](DrawObject& o) {
                          if (o.kind == ObjectKind::Picture && o.picture >= 0)
                              o.pictureField.clear();
                      });
                  if (i == 0 && !hasFile)
                      choosePictureFile();
                  // The rebuild swaps the field line for the file button or back; the choice alone
                  // may not change the document, so no changed signal would do it.
                  rebuild();
              });
    if (fromField) {
        // The field is the picture's source as soon as it is named.
        addLine(
            QStringLiteral("Feld (BLOB)"), obj.pictureField,
            [this](const QString& text) {
                // An empty entry leaves the current field unchanged. Only picture objects in the
                // selection receive the field.
                if (text.trimmed().isEmpty())
                    return;
                changeObject(QStringLiteral("Bildfeld"), [&](DrawObject& o) {
                    if (o.kind == ObjectKind::Picture)
                        o.pictureField = text.trimmed();
                });
            },
            QStringLiteral("pictureFieldEdit"));
    } else {
        const auto& pictures = doc_->reportTemplate().pictures;
        // The object's picture index refers to the template's picture list; a negative or
        // out-of-range index shows the prompt to choose a file.
        auto* button = new QPushButton(obj.picture >= 0 && obj.picture < int(pictures.size())
                                           ? pictures[size_t(obj.picture)].fileName
                                           : QStringLiteral("Datei wählen…"),
                                       body_);
        button->setObjectName(QStringLiteral("pictureFileButton"));
        connect(button, &QPushButton::clicked, this, [this] {
            // The explicit rebuild shows the chosen file name on the button.
            choosePictureFile();
            rebuild();
        });
        form_->addRow(QStringLiteral("Datei"), button);
    }
    addCheck(QStringLiteral("Seitenverhältnis beibehalten"), obj.keepAspect, [this](bool on) {
        changeObject(QStringLiteral("Seitenverhältnis"), [&](DrawObject& o) { o.keepAspect = on; });
    });
}

// Cancelling the dialog returns an empty path, and nothing changes. A TemplateError from loading
// the file is shown as a warning, not passed on.
void PropertyPanel::choosePictureFile() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Bild wählen"), {}, QStringLiteral("Bilder (*.png *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    try {
        doc_->setPictureFile(path);
    } catch (const TemplateError& e) {
        QMessageBox::warning(this, QStringLiteral("Berichtsdesigner"), e.message());
    }
}

// ---- bands -------------------------------------------------------------------------------

void PropertyPanel::buildBand(int index) {
    const Band& band = doc_->band(index);
    addHeading(QStringLiteral("%1 „%2“").arg(bandTypeText(band.type), band.name));
    // Renaming and updating the group references run in one changePage, so they form one undo
    // step. Example: renaming header "Kunde" to "Kd" also changes footers whose group is "kunde",
    // since the match ignores case.
    addLine(QStringLiteral("Name"), band.name, [this, index, old = band.name](const QString& text) {
        if (!nameFree(text, old)) {
            rebuild();
            return;
        }
        doc_->changePage(QStringLiteral("Band umbenennen"), [&](PageDesign& page) {
            page.bands[size_t(index)].name = text;
            for (Band& b : page.bands) {
                if (b.group.compare(old, Qt::CaseInsensitive) == 0)
                    b.group = text; // the footers of a group follow their header's name
            }
        });
    });
    // The band height goes through setBandHeight and not through changeBand.
    addMm(QStringLiteral("Höhe"), toMm(band.height),
          [this, index](double mm) { doc_->setBandHeight(index, toUnits(mm)); });
    addLine(
        QStringLiteral("Drucken wenn"), band.printWhen,
        [this, index](const QString& text) {
            doc_->changeBand(index, QStringLiteral("Drucken wenn"),
                             [&](Band& b) { b.printWhen = text.trimmed(); });
        },
        QStringLiteral("bandPrintWhenEdit"));
    if (band.type == BandType::MasterData) {
        // "(keine)" takes index 0, so dataset i is at combo index i+1. The current entry matches
        // the band's dataset ignoring case; with no match it stays at "(keine)".
        QStringList names{QStringLiteral("(keine)")};
        int current = 0;
        for (const DatasetObject& ds : doc_->page().datasets) {
            names << ds.name;
            if (ds.name.compare(band.dataset, Qt::CaseInsensitive) == 0)
                current = int(names.size()) - 1;
        }
        // The names captured at build time map the chosen index back to a dataset name; index 0
        // clears the band's dataset.
        addChoice(QStringLiteral("Datenquelle"), names, current, [this, index, names](int i) {
            doc_->changeBand(index, QStringLiteral("Datenquelle"),
                             [&](Band& b) { b.dataset = i == 0 ? QString() : names[i]; });
        });
    }
    buildGroupOptions(index, band);
}

void PropertyPanel::buildGroupOptions(int index, const Band& band) {
    if (band.type == BandType::GroupHeader) {
        addLine(
            QStringLiteral("Bedingung"), band.condition,
            [this, index](const QString& t) {
                doc_->changeBand(index, QStringLiteral("Bedingung"),
                                 [&](Band& b) { b.condition = t.trimmed(); });
            },
            QStringLiteral("conditionEdit"));
        // The fields of the dataset are offered as the condition.
        auto* condition = body_->findChild<QLineEdit*>(QStringLiteral("conditionEdit"));
        condition->setToolTip(QStringLiteral("Ein Feld oder ein Ausdruck; eine neue Gruppe "
                                             "beginnt, wenn sein Wert wechselt."));
        // The completer offers fieldNames_ as it is at this rebuild; the unfiltered popup lists
        // every name, not only those matching the typed text.
        auto* completer = new QCompleter(fieldNames_, condition);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        condition->setCompleter(completer);
        addCheck(QStringLiteral("Jede Gruppe auf neuer Seite"), band.newPage,
                 [this, index](bool on) {
                     doc_->changeBand(index, QStringLiteral("Neue Seite"),
                                      [&](Band& b) { b.newPage = on; });
                 });
        addCheck(QStringLiteral("Zusammenhalten"), band.keepTogether, [this, index](bool on) {
            doc_->changeBand(index, QStringLiteral("Zusammenhalten"),
                             [&](Band& b) { b.keepTogether = on; });
        });
        addCheck(QStringLiteral("Kopf auf jeder Seite wiederholen"), band.repeatHeader,
                 [this, index](bool on) {
                     doc_->changeBand(index, QStringLiteral("Kopf wiederholen"),
                                      [&](Band& b) { b.repeatHeader = on; });
                 });
    }
    if (band.type == BandType::GroupFooter) {
        // Only group headers can be chosen. indexOf matches case-sensitively; a group name that
        // matches no header gives -1, and the combo then shows no entry.
        QStringList headers;
        for (const Band& b : doc_->page().bands) {
            if (b.type == BandType::GroupHeader)
                headers << b.name;
        }
        addChoice(QStringLiteral("Gruppe"), headers, int(headers.indexOf(band.group)),
                  [this, index, headers](int i) {
                      doc_->changeBand(index, QStringLiteral("Gruppe"),
                                       [&](Band& b) { b.group = headers[i]; });
                  });
    }
}

// ---- datasets ----------------------------------------------------------------------------

void PropertyPanel::buildDataset(int index) {
    // at() throws for an index outside the dataset list.
    const DatasetObject& ds = doc_->page().datasets.at(size_t(index));
    const bool table = ds.kind == ObjectKind::Table;
    addHeading(QStringLiteral("%1 „%2“").arg(
        table ? QStringLiteral("Tabelle") : QStringLiteral("Abfrage"), ds.name));
    // As with bands, the rename and the update of every band that refers to the old name, ignoring
    // case, form one undo step.
    addLine(QStringLiteral("Name"), ds.name, [this, index, old = ds.name](const QString& text) {
        if (!nameFree(text, old)) {
            rebuild();
            return;
        }
        doc_->changePage(QStringLiteral("Datenquelle umbenennen"), [&](PageDesign& page) {
            page.datasets[size_t(index)].name = text;
            for (Band& b : page.bands) {
                if (b.dataset.compare(old, Qt::CaseInsensitive) == 0)
                    b.dataset = text;
            }
        });
    });
    if (table) {
        addLine(
            QStringLiteral("Tabelle"), ds.tableName,
            [this, index](const QString& text) {
                doc_->changeDataset(index, QStringLiteral("Tabelle ändern"),
                                    [&](DatasetObject& d) { d.tableName = text.trimmed(); });
            },
            QStringLiteral("tableEdit"));
    } else {
        // The SQL is not written on each keystroke. It is taken over on focus loss (eventFilter)
        // or when "Testen" is pressed. Tab moves focus out of the editor rather than inserting a
        // tab.
        sql_ = new QPlainTextEdit(ds.sql, body_);
        sql_->setObjectName(QStringLiteral("sqlEdit"));
        sql_->setTabChangesFocus(true);
        sql_->installEventFilter(this);
        // sqlDataset_ and testButton_ are what eventFilter uses to know which dataset the text
        // belongs to and where focus went.
        sqlDataset_ = index;
        form_->addRow(QStringLiteral("SQL"), sql_);
    }
    auto* test = new QPushButton(QStringLiteral("&Testen"), body_);
    test->setObjectName(QStringLiteral("testButton"));
    testButton_ = test;
    // Any pending SQL is written under apply() first, so the form survives and testRequested runs
    // against the current text.
    connect(test, &QPushButton::clicked, this, [this, index] {
        if (sql_ && sql_->toPlainText() != doc_->page().datasets[size_t(index)].sql)
            apply([&] {
                doc_->changeDataset(index, QStringLiteral("SQL ändern"),
                                    [&](DatasetObject& d) { d.sql = sql_->toPlainText(); });
            });
        emit testRequested(index);
    });
    form_->addRow(QString(), test);
    // columns_ and rows_ are the targets of showTestResult; they exist only while a dataset is
    // shown.
    columns_ = new QListWidget(body_);
    columns_->setObjectName(QStringLiteral("testColumns"));
    form_->addRow(QStringLiteral("Spalten"), columns_);
    rows_ = new QTableWidget(body_);
    rows_->setObjectName(QStringLiteral("testRows"));
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_->setMinimumHeight(140);
    form_->addRow(QStringLiteral("Erste Zeilen"), rows_);
}

// Passes every event on. It writes only when the SQL editor loses focus to something other than
// the test button, the remembered dataset still exists and the text differs from the stored SQL.
bool PropertyPanel::eventFilter(QObject* watched, QEvent* event) {
    // Pressing "Testen" takes the SQL over itself: taken over here, the panel would be rebuilt
    // under the mouse and the click lost.
    if (watched == sql_ && event->type() == QEvent::FocusOut && sqlDataset_ >= 0 &&
        QApplication::focusWidget() != testButton_ &&
        sqlDataset_ < int(doc_->page().datasets.size()) &&
        sql_->toPlainText() != doc_->page().datasets[size_t(sqlDataset_)].sql) {
        const QString sql = sql_->toPlainText();
        const int index = sqlDataset_;
        apply([&] {
            doc_->changeDataset(index, QStringLiteral("SQL ändern"),
                                [&](DatasetObject& d) { d.sql = sql; });
        });
    }
    return QWidget::eventFilter(watched, event);
}

void PropertyPanel::showTestResult(const QStringList& columns, const QString& error,
                                   const QStringList& types, const QList<QStringList>& rows) {
    // A result that arrives while no dataset form is shown is dropped.
    if (!columns_)
        return;
    columns_->clear();
    rows_->clear();
    rows_->setRowCount(0);
    rows_->setColumnCount(0);
    // An error is shown alone, in red, as the only entry of the column list, and the rows table
    // stays empty.
    if (!error.isEmpty()) {
        columns_->addItem(error);
        columns_->item(0)->setForeground(Qt::red);
        return;
    }
    columns_->addItems(columns);
    // Types pair with columns by position and become tooltips; extra types are ignored.
    for (int i = 0; i < int(types.size()) && i < columns_->count(); ++i)
        columns_->item(i)->setToolTip(types[i]);
    rows_->setColumnCount(int(columns.size()));
    QStringList headings;
    // A column that has a type shows it on a second heading line. Example: columns {id, name} with
    // types {INTEGER} give headings "id\nINTEGER" and "name".
    for (int i = 0; i < int(columns.size()); ++i)
        headings << (i < int(types.size()) ? QStringLiteral("%1\n%2").arg(columns[i], types[i])
                                           : columns[i]);
    rows_->setHorizontalHeaderLabels(headings);
    rows_->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        // Cells beyond the number of columns are not shown.
        for (int c = 0; c < int(rows[r].size()) && c < int(columns.size()); ++c)
            rows_->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    rows_->resizeColumnsToContents();
}

// ---- page --------------------------------------------------------------------------------

void PropertyPanel::buildPage() {
    const PageDesign& page = doc_->page();
    addHeading(QStringLiteral("Seite „%1“").arg(page.name));
    addLine(QStringLiteral("Berichtstitel"), doc_->reportTemplate().title,
            [this](const QString& text) { doc_->setTitle(text); });
    const QSizeF size = page.sizeMm;
    // Only width greater than height counts as landscape, so a square page counts as portrait.
    const bool landscape = size.width() > size.height();
    addChoice(QStringLiteral("Ausrichtung"),
              {QStringLiteral("Hochformat"), QStringLiteral("Querformat")}, landscape ? 1 : 0,
              [this, landscape](int i) {
                  // Transposing happens only when the chosen orientation differs from the current
                  // one. Example: 210 × 297 mm becomes 297 × 210 mm.
                  if ((i == 1) != landscape)
                      doc_->changePage(QStringLiteral("Ausrichtung"),
                                       [](PageDesign& p) { p.sizeMm.transpose(); });
              });
    // The page size is kept in millimetres, so the spin value is stored as it is; the margins
    // below are converted to units.
    addMm(QStringLiteral("Seitenbreite"), size.width(), [this](double mm) {
        doc_->changePage(QStringLiteral("Seitengröße"),
                         [&](PageDesign& p) { p.sizeMm.setWidth(mm); });
    });
    addMm(QStringLiteral("Seitenhöhe"), size.height(), [this](double mm) {
        doc_->changePage(QStringLiteral("Seitengröße"),
                         [&](PageDesign& p) { p.sizeMm.setHeight(mm); });
    });
    buildMargins(page);
}

void PropertyPanel::buildMargins(const PageDesign& page) {
    // margin() builds a callback that writes through a pointer to member, so the four margins
    // share one conversion and one undo text.
    const auto margin = [this](Unit PageDesign::*field) {
        return [this, field](double mm) {
            doc_->changePage(QStringLiteral("Seitenränder"),
                             [&](PageDesign& p) { p.*field = toUnits(mm); });
        };
    };
    addMm(QStringLiteral("Rand links"), toMm(page.marginLeft), margin(&PageDesign::marginLeft));
    addMm(QStringLiteral("Rand oben"), toMm(page.marginTop), margin(&PageDesign::marginTop));
    addMm(QStringLiteral("Rand rechts"), toMm(page.marginRight), margin(&PageDesign::marginRight));
    addMm(QStringLiteral("Rand unten"), toMm(page.marginBottom), margin(&PageDesign::marginBottom));
}

} // namespace ds::designer
