/*
 * Main window of the report designer: a page canvas between two rulers, docks for properties,
 * datasets and fields, and menus and toolbars whose actions mostly call one DesignDocument method
 * each. The document's changed signal rebuilds the dataset list and the title, and its
 * selectionChanged signal enables or disables the actions. Actions are created once with object
 * names and looked up again by those names for toolbars, the context menu and updateActions, so a
 * renamed action must be renamed at every lookup. Database access goes through the
 * DatabaseProvider callback, used for field lists, dataset tests, the check before saving, the
 * preview and the list report wizard.
 */
#include "designerwindow.h"

#include "listreport.h"
#include "pagecanvas.h"
#include "propertypanel.h"
#include "ruler.h"
#include "templatewriter.h"

#include "base/messagedialog.h"
#include "platform/reportengine/preparer.h"
#include "platform/reportengine/previewwindow.h"
#include "platform/reportengine/report.h"
#include "platform/reportengine/valueformat.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <cstdio>

namespace ds::designer {
using namespace report;
namespace {

// Used as the caption of every message dialog and as the last part of the window title.
const QString kCaption = QStringLiteral("Berichtsdesigner");

// A measure in template units (0.1 mm) as millimetres with a German decimal comma.
QString mmText(int units) {
    // Template units are tenths of a millimetre, so 125 units become 12.5 and print as "12,5" with
    // one decimal.
    return QLocale(QLocale::German).toString(units / 10.0, 'f', 1);
}
// Shared by the open and save dialogs; saveAs appends ".frf" when the chosen name has no suffix.
const QString kFilter = QStringLiteral("Berichtsvorlagen (*.frf);;Alle Dateien (*)");
// The component path by which the designer's templates name the job's connection.
const QString kDatabasePath = QStringLiteral("pPrint.IBDatabase");

// Marks a field list entry whose values are binary data (a BLOB with pictures, say).
constexpr int kBinaryRole = Qt::UserRole + 1;
// Rows read to tell binary fields from the others.
constexpr int kProbedRows = 20;
// Rows that "Testen" shows.
constexpr int kShownRows = 5;

// The field list: an entry dragged onto a band becomes a text with the field's expression; a
// single binary field becomes a picture of that field.
class FieldList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // Builds two formats for the drop: plain text with each name in brackets joined by spaces
    // (items "Name" and "Ort" give "[Name] [Ort]"), and kFieldsMime with the bare names one per
    // line in UTF-8. The returned QMimeData is handed to Qt's drag, which owns it from then on.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        auto* mime = new QMimeData;
        QStringList texts;
        for (const QListWidgetItem* item : items)
            texts << QStringLiteral("[%1]").arg(item->text());
        mime->setText(texts.join(QLatin1Char(' ')));
        QStringList names;
        for (const QListWidgetItem* item : items)
            names << item->text();
        mime->setData(kFieldsMime, names.join(u'\n').toUtf8());
        // The picture format is added only for a drag of exactly one entry marked binary; a mixed
        // or multiple drag carries only text.
        if (items.size() == 1 && items.front()->data(kBinaryRole).toBool())
            mime->setData(kPictureFieldMime, items.front()->text().toUtf8());
        return mime;
    }
};

// The page with a ruler above and beside it.
QWidget* pageWithRulers(PageCanvas* canvas, QScrollArea* scroll, QWidget* parent) {
    // Cell (0,0) of the grid stays empty as the corner between the rulers, the top ruler sits over
    // the scroll area and the left ruler beside it.
    auto* area = new QWidget(parent);
    auto* grid = new QGridLayout(area);
    // Zero margins and spacing keep the rulers flush against the scroll area, so their marks line
    // up with the page.
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* top = new Ruler(Qt::Horizontal, canvas, area);
    auto* left = new Ruler(Qt::Vertical, canvas, area);
    grid->addWidget(top, 0, 1);
    grid->addWidget(left, 1, 0);
    grid->addWidget(scroll, 1, 1);
    // Scrolling moves the page under the rulers, so every scroll bar change repaints both rulers.
    for (QScrollBar* bar : {scroll->horizontalScrollBar(), scroll->verticalScrollBar()}) {
        QObject::connect(bar, &QScrollBar::valueChanged, top, qOverload<>(&QWidget::update));
        QObject::connect(bar, &QScrollBar::valueChanged, left, qOverload<>(&QWidget::update));
    }
    return area;
}

} // namespace

// The canvas gets no parent here; the scroll area takes it over through setWidget. The docks must
// exist before refreshDatasets runs, and all actions before updateActions, which looks them up by
// name and uses them directly.
DesignerWindow::DesignerWindow(DatabaseProvider database, QWidget* parent)
    : QMainWindow(parent), database_(std::move(database)) {
    setObjectName(QStringLiteral("DesignerWindow"));
    canvas_ = new PageCanvas(&doc_);
    scroll_ = new QScrollArea;
    scroll_->setWidget(canvas_);
    scroll_->setBackgroundRole(QPalette::Dark);
    setCentralWidget(pageWithRulers(canvas_, scroll_, this));
    createDocks();
    createFileActions();
    createEditActions();
    createInsertActions();
    createBandActions();
    createArrangeActions();
    createViewActions();
    // A new context menu is built for every request and deletes itself once closed.
    connect(canvas_, &PageCanvas::contextMenuWanted, this,
            [this](QPoint at) { contextMenu()->popup(at); });
    // Any document change may add, remove or rename datasets and changes the modified state, so
    // the dataset list and title are rebuilt.
    connect(&doc_, &DesignDocument::changed, this, [this] {
        refreshDatasets();
        updateTitle();
    });
    connect(&doc_, &DesignDocument::selectionChanged, this, &DesignerWindow::updateActions);
    // Undoing back to the saved state, or leaving it, changes the asterisk in the title without a
    // changed signal being needed.
    connect(doc_.undoStack(), &QUndoStack::cleanChanged, this, &DesignerWindow::updateTitle);
    refreshDatasets();
    updateTitle();
    updateActions();
    resize(1200, 860);
    canvas_->setFocus();
}

DesignerWindow::~DesignerWindow() = default;

// Searches this window's children by object name and returns null when none has that name.
QAction* DesignerWindow::action(const QString& name) const {
    return findChild<QAction*>(name);
}

void DesignerWindow::createDocks() {
    properties_ = new PropertyPanel(&doc_);
    auto* propertyScroll = new QScrollArea;
    propertyScroll->setWidget(properties_);
    propertyScroll->setWidgetResizable(true);
    propertyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    propertyScroll->setMinimumWidth(280);
    auto* propertyDock = new QDockWidget(QStringLiteral("Eigenschaften"), this);
    propertyDock->setObjectName(QStringLiteral("propertyDock"));
    propertyDock->setWidget(propertyScroll);
    addDockWidget(Qt::RightDockWidgetArea, propertyDock);
    // The panel's test button runs testDataset for the dataset it names.
    connect(properties_, &PropertyPanel::testRequested, this, &DesignerWindow::testDataset);

    datasets_ = new QListWidget;
    datasets_->setAccessibleName(QStringLiteral("Datenquellen"));
    auto* datasetDock = new QDockWidget(QStringLiteral("Datenquellen"), this);
    datasetDock->setObjectName(QStringLiteral("datasetDock"));
    datasetDock->setWidget(datasets_);
    addDockWidget(Qt::LeftDockWidgetArea, datasetDock);
    // A click both selects the dataset in the document, so the property panel can show it, and
    // fills the field list with its columns.
    connect(datasets_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int index = datasets_->row(item);
        doc_.selectDataset(index);
        showFields(index);
    });

    fields_ = new FieldList;
    fields_->setAccessibleName(QStringLiteral("Felder"));
    // Extended selection lets several fields be dragged at once; the drop then carries all their
    // names.
    fields_->setDragEnabled(true);
    fields_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* fieldDock = new QDockWidget(QStringLiteral("Felder"), this);
    fieldDock->setObjectName(QStringLiteral("fieldDock"));
    fieldDock->setWidget(fields_);
    addDockWidget(Qt::LeftDockWidgetArea, fieldDock);
    // Gives the property dock 360 and the dataset dock 180 pixels of width.
    resizeDocks({propertyDock, datasetDock}, {360, 180}, Qt::Horizontal);
    // Eingabe on a field puts it into the current band (the keyboard's way of dragging).
    connect(fields_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // Without a current band the key does nothing.
        const int band = canvas_->currentBand();
        if (band < 0)
            return;
        if (item->data(kBinaryRole).toBool()) {
            // A binary field becomes a picture of that field instead of a text.
            doc_.addObject(band, pictureOfField(item->text(), {}));
            return;
        }
        DrawObject obj;
        obj.kind = ObjectKind::Text;
        obj.text = QStringLiteral("[%1]").arg(item->text());
        // 300 by 50 units is a box of 30 mm by 5 mm at the band's top left corner.
        obj.rect = QRect(0, 0, 300, 50);
        doc_.addObject(band, obj);
    });
}

// Creates an action owned by this window, named for later lookup through action(); an empty key
// sequence leaves it without a shortcut. The action is returned so callers can also put it on a
// toolbar.
QAction* DesignerWindow::addAction(QMenu* menu, const QString& name, const QString& text,
                                   const QKeySequence& key, const std::function<void()>& run) {
    auto* act = new QAction(text, this);
    act->setObjectName(name);
    if (!key.isEmpty())
        act->setShortcut(key);
    connect(act, &QAction::triggered, this, [run] { run(); });
    menu->addAction(act);
    return act;
}

void DesignerWindow::createFileActions() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Datei"));
    addAction(menu, QStringLiteral("fileNew"), QStringLiteral("&Neu"), QKeySequence::New, [this] {
        // maybeSave returns false when the user cancels or saving fails, and the current report
        // then stays.
        if (maybeSave())
            doc_.newReport();
    });
    addAction(menu, QStringLiteral("fileWizard"), QStringLiteral("Neuer Bericht mit &Assistent…"),
              QKeySequence(QStringLiteral("Ctrl+Shift+N")), [this] { runWizard(); });
    addAction(menu, QStringLiteral("fileOpen"), QStringLiteral("Ö&ffnen…"), QKeySequence::Open,
              [this] {
                  if (!maybeSave())
                      return;
                  // The dialog starts at the current file, if there is one.
                  const QString path = QFileDialog::getOpenFileName(
                      this, QStringLiteral("Berichtsvorlage öffnen"), doc_.fileName(), kFilter);
                  if (!path.isEmpty())
                      openFile(path);
              });
    addAction(menu, QStringLiteral("fileSave"), QStringLiteral("&Speichern"), QKeySequence::Save,
              [this] {
                  // A report without a file name yet goes through the save dialog.
                  if (doc_.fileName().isEmpty())
                      saveAs();
                  else
                      saveFile(doc_.fileName());
              });
    addAction(menu, QStringLiteral("fileSaveAs"), QStringLiteral("Speichern &unter…"),
              QKeySequence::SaveAs, [this] { saveAs(); });
    menu->addSeparator();
    // Kept so the preview can also sit on the file toolbar.
    QAction* show = addAction(menu, QStringLiteral("preview"), QStringLiteral("&Vorschau"),
                              QKeySequence(Qt::Key_F5), [this] { preview(); });
    menu->addSeparator();
    addAction(menu, QStringLiteral("fileClose"), QStringLiteral("S&chließen"), QKeySequence::Close,
              [this] { close(); });
    QToolBar* bar = addToolBar(QStringLiteral("Datei"));
    bar->setObjectName(QStringLiteral("fileBar"));
    bar->addAction(action(QStringLiteral("fileNew")));
    bar->addAction(action(QStringLiteral("fileOpen")));
    bar->addAction(action(QStringLiteral("fileSave")));
    bar->addAction(show);
}

void DesignerWindow::createEditActions() {
    editMenu_ = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    // QUndoStack's own actions follow the stack, enabling themselves and naming the next command
    // in their text.
    QAction* undo = doc_.undoStack()->createUndoAction(this, QStringLiteral("&Rückgängig"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = doc_.undoStack()->createRedoAction(this, QStringLiteral("&Wiederholen"));
    redo->setObjectName(QStringLiteral("redo"));
    // Ctrl+Y is added beside the platform's redo key.
    redo->setShortcuts({QKeySequence::Redo, QKeySequence(QStringLiteral("Ctrl+Y"))});
    editMenu_->addAction(undo);
    editMenu_->addAction(redo);
    editMenu_->addSeparator();
    addAction(editMenu_, QStringLiteral("copy"), QStringLiteral("&Kopieren"), QKeySequence::Copy,
              [this] { doc_.copySelection(); });
    addAction(editMenu_, QStringLiteral("cut"), QStringLiteral("&Ausschneiden"), QKeySequence::Cut,
              [this] {
                  // Copying first matters: deleteSelection clears what would be copied. Only the
                  // deletion goes onto the undo stack.
                  doc_.copySelection();
                  doc_.deleteSelection();
              });
    addAction(editMenu_, QStringLiteral("paste"), QStringLiteral("E&infügen"), QKeySequence::Paste,
              [this] { doc_.paste(canvas_->currentBand()); });
    addAction(editMenu_, QStringLiteral("delete"), QStringLiteral("&Löschen"), QKeySequence::Delete,
              [this] {
                  // Delete acts on the most specific selection: objects first, else the selected
                  // band, else the selected dataset.
                  if (!doc_.selection().empty())
                      doc_.deleteSelection();
                  else if (doc_.selectedBand() >= 0)
                      doc_.removeBand(doc_.selectedBand());
                  else if (doc_.selectedDataset() >= 0)
                      doc_.removeDataset(doc_.selectedDataset());
              });
    addAction(editMenu_, QStringLiteral("selectAll"), QStringLiteral("Alles im Band &markieren"),
              QKeySequence::SelectAll, [this] {
                  const int band = canvas_->currentBand();
                  std::vector<ObjectRef> all;
                  // With no current band the loop never runs and the empty list clears the
                  // selection.
                  for (int i = 0; band >= 0 && i < int(doc_.band(band).objects.size()); ++i)
                      all.push_back({band, i});
                  doc_.select(all);
              });
    QToolBar* bar = addToolBar(QStringLiteral("Bearbeiten"));
    bar->setObjectName(QStringLiteral("editBar"));
    bar->addAction(undo);
    bar->addAction(redo);
}

void DesignerWindow::createInsertActions() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Einfügen"));
    QToolBar* bar = addToolBar(QStringLiteral("Objekte"));
    bar->setObjectName(QStringLiteral("objectBar"));
    // Each insert action goes into the menu and onto the object toolbar.
    bar->addAction(addAction(menu, QStringLiteral("insertText"), QStringLiteral("&Text"),
                             QKeySequence(QStringLiteral("Ctrl+Alt+T")),
                             [this] { insertObject(ObjectKind::Text); }));
    bar->addAction(addAction(menu, QStringLiteral("insertLine"), QStringLiteral("&Linie"),
                             QKeySequence(QStringLiteral("Ctrl+Alt+L")),
                             [this] { insertObject(ObjectKind::Line); }));
    bar->addAction(addAction(menu, QStringLiteral("insertRectangle"), QStringLiteral("&Rechteck"),
                             QKeySequence(QStringLiteral("Ctrl+Alt+R")),
                             [this] { insertObject(ObjectKind::Rectangle); }));
    bar->addAction(addAction(menu, QStringLiteral("insertPicture"), QStringLiteral("&Bild…"),
                             QKeySequence(QStringLiteral("Ctrl+Alt+B")),
                             [this] { insertPicture(); }));
    menu->addSeparator();
    // Dataset insertion is offered in the menu only.
    addAction(menu, QStringLiteral("insertTable"), QStringLiteral("Datenquelle: T&abelle"), {},
              [this] { doc_.addDataset(ObjectKind::Table); });
    addAction(menu, QStringLiteral("insertQuery"), QStringLiteral("Datenquelle: Ab&frage"), {},
              [this] { doc_.addDataset(ObjectKind::Query); });
}

void DesignerWindow::createBandActions() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("B&and"));
    // The bands are offered in this order, each with an action named after its type and a label
    // from bandTypeText.
    const struct {
        const char* name;
        BandType type;
    } types[] = {
        {"addReportTitle", BandType::ReportTitle}, {"addPageHeader", BandType::PageHeader},
        {"addGroupHeader", BandType::GroupHeader}, {"addMasterData", BandType::MasterData},
        {"addGroupFooter", BandType::GroupFooter}, {"addReportSummary", BandType::ReportSummary},
        {"addPageFooter", BandType::PageFooter}};
    for (const auto& t : types)
        addAction(menu, QString::fromLatin1(t.name),
                  QStringLiteral("%1 einfügen").arg(bandTypeText(t.type)), {},
                  [this, type = t.type] { doc_.addBand(type); });
    menu->addSeparator();
    addAction(menu, QStringLiteral("bandUp"), QStringLiteral("Band nach &oben"),
              QKeySequence(QStringLiteral("Alt+Shift+Up")), [this] {
                  // The first band cannot move up, so index 0 is excluded, matching the enabled
                  // state set in updateActions.
                  if (doc_.selectedBand() > 0)
                      doc_.moveBand(doc_.selectedBand(), doc_.selectedBand() - 1);
              });
    addAction(menu, QStringLiteral("bandDown"), QStringLiteral("Band nach &unten"),
              QKeySequence(QStringLiteral("Alt+Shift+Down")), [this] {
                  if (doc_.selectedBand() >= 0)
                      doc_.moveBand(doc_.selectedBand(), doc_.selectedBand() + 1);
              });
    addAction(menu, QStringLiteral("bandRemove"), QStringLiteral("Band &löschen"), {}, [this] {
        if (doc_.selectedBand() >= 0)
            doc_.removeBand(doc_.selectedBand());
    });
}

void DesignerWindow::createArrangeActions() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&Anordnen"));
    const struct {
        const char* name;
        const char* text;
        Alignment how;
    } aligns[] = {{"alignLeft", "&Linke Kanten", Alignment::Left},
                  {"alignRight", "&Rechte Kanten", Alignment::Right},
                  {"alignTop", "&Obere Kanten", Alignment::Top},
                  {"alignBottom", "&Untere Kanten", Alignment::Bottom},
                  {"alignHCenter", "&Waagerecht zentrieren", Alignment::HorizontalCenter},
                  {"alignVCenter", "&Senkrecht zentrieren", Alignment::VerticalCenter}};
    // One action per alignment, named and labelled from the table.
    for (const auto& a : aligns)
        addAction(menu, QString::fromLatin1(a.name), QString::fromUtf8(a.text), {},
                  [this, how = a.how] { doc_.alignSelection(how); });
    menu->addSeparator();
    addAction(menu, QStringLiteral("sameWidth"), QStringLiteral("Gleiche &Breite"), {},
              [this] { doc_.sameSizeSelection(SameSize::Width); });
    addAction(menu, QStringLiteral("sameHeight"), QStringLiteral("Gleiche &Höhe"), {},
              [this] { doc_.sameSizeSelection(SameSize::Height); });
    addAction(menu, QStringLiteral("sameSize"), QStringLiteral("Gleiche &Größe"), {},
              [this] { doc_.sameSizeSelection(SameSize::Both); });
    menu->addSeparator();
    addAction(menu, QStringLiteral("matchColumns"), QStringLiteral("Spalten an&gleichen"), {},
              [this] { doc_.matchColumns(); });
}

// Reuses the existing actions, so their enabled states from updateActions hold in this menu too.
QMenu* DesignerWindow::contextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("contextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const char* name : {"cut", "copy", "paste", "delete"})
        menu->addAction(action(QString::fromLatin1(name)));
    menu->addSeparator();
    for (const char* name : {"alignLeft", "alignTop", "sameWidth", "sameHeight", "matchColumns"})
        menu->addAction(action(QString::fromLatin1(name)));
    menu->addSeparator();
    menu->addAction(action(QStringLiteral("selectAll")));
    return menu;
}

void DesignerWindow::createViewActions() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("A&nsicht"));
    // The handler flips the canvas's own flag rather than reading the action's check state, so
    // check mark and canvas stay in step only if they start alike.
    QAction* grid = addAction(menu, QStringLiteral("showGrid"), QStringLiteral("&Raster"), {},
                              [this] { canvas_->setGridVisible(!canvas_->gridVisible()); });
    grid->setCheckable(true);
    grid->setChecked(true);
    QAction* snap =
        addAction(menu, QStringLiteral("snapToGrid"), QStringLiteral("Am Raster &ausrichten"), {},
                  [this] { canvas_->setSnap(!canvas_->snap()); });
    snap->setCheckable(true);
    snap->setChecked(true);
    menu->addSeparator();
    // Each step multiplies or divides by 1.25: from 1.0, zooming in twice gives 1.25 and then
    // 1.5625, and zooming out returns the same way.
    addAction(menu, QStringLiteral("zoomIn"), QStringLiteral("Ver&größern"), QKeySequence::ZoomIn,
              [this] { canvas_->setZoom(canvas_->zoom() * 1.25); });
    addAction(menu, QStringLiteral("zoomOut"), QStringLiteral("Ver&kleinern"),
              QKeySequence::ZoomOut, [this] { canvas_->setZoom(canvas_->zoom() / 1.25); });
    addAction(menu, QStringLiteral("zoom100"), QStringLiteral("&Originalgröße (100 %)"),
              QKeySequence(QStringLiteral("Ctrl+0")), [this] { canvas_->setZoom(1.0); });
    menu->addSeparator();
    addAction(menu, QStringLiteral("selectPage"), QStringLiteral("&Seite und Bericht"), {},
              [this] { doc_.selectPage(); });
}

// ---- objects and datasets ----------------------------------------------------------------

void DesignerWindow::insertObject(ObjectKind kind) {
    // Unlike a drop, the new object goes into the canvas's current band, which must exist.
    const int band = canvas_->currentBand();
    if (band < 0) {
        showError(QStringLiteral("Der Bericht hat kein Band für das neue Objekt."));
        return;
    }
    DrawObject obj;
    obj.kind = kind;
    // A line is 500 units wide and 0 high, a horizontal 50 mm line; the other kinds get a 30 by 5
    // mm box.
    obj.rect = kind == ObjectKind::Line ? QRect(0, 0, 500, 0) : QRect(0, 0, 300, 50);
    if (kind == ObjectKind::Text)
        obj.text = QStringLiteral("Text");
    doc_.addObject(band, obj);
    canvas_->setDrawKind(kind);
    canvas_->setFocus();
}

void DesignerWindow::insertPicture() {
    // Without a band the command does nothing, and no file dialog is shown.
    const int band = canvas_->currentBand();
    if (band < 0)
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Bild einfügen"), {}, QStringLiteral("Bilder (*.png *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    try {
        // addPicture throws TemplateError for files that are no PNG or JPEG; the picture starts as
        // a 30 by 20 mm box.
        doc_.addPicture(band, path, QRect(0, 0, 300, 200));
    } catch (const TemplateError& e) {
        showError(e.message());
    }
}

// Returns the dataset's field names, empty on failure. An index outside the page's datasets gives
// an empty list and leaves error untouched; otherwise a failure sets error. With binary given, it
// receives one flag per field.
QStringList DesignerWindow::datasetColumns(int dataset, QString& error, std::vector<bool>* binary) {
    if (dataset < 0 || dataset >= int(doc_.page().datasets.size()))
        return {};
    // The provider may fill error itself; the generic message is used only when it did not.
    Database* db = database_ ? database_(error) : nullptr;
    if (!db) {
        if (error.isEmpty())
            error = QStringLiteral("Keine Datenbank: der Designer wurde ohne Auftrag geöffnet.");
        return {};
    }
    const DatasetObject& ds = doc_.page().datasets[size_t(dataset)];
    std::unique_ptr<Dataset> rows =
        ds.kind == ObjectKind::Table ? db->openTable(ds.tableName) : db->openQuery(ds.sql);
    if (!rows) {
        error = db->errorText();
        return {};
    }
    const QStringList names = rows->fieldNames();
    if (binary) {
        // A field is binary by its declared type or, where the source does not tell, by its
        // values: binary data comes as bytes.
        binary->assign(size_t(names.size()), false);
        for (int i = 0; i < int(names.size()); ++i)
            binary->at(size_t(i)) = rows->isBinaryField(i);
        // Up to kProbedRows rows are read, and a field stays binary once any value in them is a
        // byte array. Reading moves the dataset forward, which is why testDataset opens the source
        // again.
        for (int row = 0; row < kProbedRows && rows->next(); ++row) {
            for (int i = 0; i < int(names.size()); ++i)
                binary->at(size_t(i)) =
                    binary->at(size_t(i)) || rows->value(i).typeId() == QMetaType::QByteArray;
        }
    }
    return names;
}

void DesignerWindow::fillFieldList(const QStringList& columns, const std::vector<bool>& binary) {
    // The property panel gets the same names, so its field choices match the list.
    fields_->clear();
    properties_->setFieldNames(columns);
    for (int i = 0; i < int(columns.size()); ++i) {
        auto* item = new QListWidgetItem(columns[i], fields_);
        // The bound check covers a flag vector shorter than the names, such as the empty one left
        // by a failed read.
        if (size_t(i) < binary.size() && binary[size_t(i)]) {
            item->setData(kBinaryRole, true);
            item->setToolTip(QStringLiteral("Binärdaten: auf ein Band gezogen ein Bild"));
        }
    }
}

// Errors are dropped here: a source that cannot be read just leaves an empty field list.
void DesignerWindow::showFields(int dataset) {
    QString error;
    std::vector<bool> binary;
    const QStringList columns = datasetColumns(dataset, error, &binary);
    fillFieldList(columns, binary);
}

void DesignerWindow::testDataset(int dataset) {
    QString error;
    std::vector<bool> binary;
    const QStringList columns = datasetColumns(dataset, error, &binary);
    // A failure goes to the panel with whatever columns were read, and the field list keeps its
    // old entries.
    if (!error.isEmpty()) {
        properties_->showTestResult(columns, error);
        return;
    }
    fillFieldList(columns, binary);
    // Names, types and the first rows, read once more from the start.
    const DatasetObject& ds = doc_.page().datasets[size_t(dataset)];
    // datasetColumns already consumed rows while probing, so the source is opened again to show
    // rows from the start.
    std::unique_ptr<Dataset> rows = openSource(
        ds.kind == ObjectKind::Table, ds.kind == ObjectKind::Table ? ds.tableName : ds.sql, error);
    QStringList types;
    QList<QStringList> first;
    std::vector<bool> typed(size_t(columns.size()), false);
    for (int i = 0; i < int(columns.size()); ++i)
        types << (binary[size_t(i)] ? columnTypeText(ColumnType::Picture) : QString());
    for (int row = 0; rows && row < kShownRows && rows->next(); ++row) {
        QStringList values;
        for (int i = 0; i < int(columns.size()); ++i) {
            const QVariant value = rows->value(i);
            // The first non-null value in the shown rows gives a column its type; later values do
            // not change it.
            if (types[i].isEmpty() && !value.isNull())
                types[i] = columnTypeText(columnTypeOf(value));
            // Byte arrays are shown by size, such as "(2048 Bytes)", and other values go through
            // formatValue.
            values << (value.typeId() == QMetaType::QByteArray
                           ? QStringLiteral("(%1 Bytes)").arg(value.toByteArray().size())
                           : formatValue(value, {}, {}));
        }
        first << values;
    }
    // Columns whose shown values were all null, or that had no rows at all, count as text.
    for (QString& type : types) {
        if (type.isEmpty())
            type = columnTypeText(ColumnType::Text);
    }
    properties_->showTestResult(columns, {}, types, first);
}

void DesignerWindow::refreshDatasets() {
    // The current row is restored after the rebuild while it still exists: with row 2 of three and
    // one dataset removed, row 2 is out of range and no row stays current.
    const int row = datasets_->currentRow();
    datasets_->clear();
    for (const DatasetObject& ds : doc_.page().datasets)
        datasets_->addItem(QStringLiteral("%1 (%2)").arg(ds.name, ds.kind == ObjectKind::Table
                                                                      ? QStringLiteral("Tabelle")
                                                                      : QStringLiteral("Abfrage")));
    if (row < datasets_->count())
        datasets_->setCurrentRow(row);
}

void DesignerWindow::updateTitle() {
    // Gives titles such as "liste.frf* – Berichtsdesigner", with the asterisk only while the undo
    // stack is not clean.
    const QString name = doc_.fileName().isEmpty() ? QStringLiteral("Neuer Bericht")
                                                   : QFileInfo(doc_.fileName()).fileName();
    setWindowTitle(QStringLiteral("%1%2 – %3")
                       .arg(name, doc_.isModified() ? QStringLiteral("*") : QString(), kCaption));
}

void DesignerWindow::updateActions() {
    const size_t selected = doc_.selection().size();
    for (const char* name : {"alignLeft", "alignRight", "alignTop", "alignBottom", "alignHCenter",
                             "alignVCenter", "sameWidth", "sameHeight", "sameSize"})
        action(QString::fromLatin1(name))->setEnabled(selected >= 2);
    action(QStringLiteral("matchColumns"))
        ->setEnabled(selected > 0 && doc_.headerAbove(doc_.selection().front().band) >= 0);
    action(QStringLiteral("copy"))->setEnabled(selected > 0);
    action(QStringLiteral("cut"))->setEnabled(selected > 0);
    action(QStringLiteral("bandUp"))->setEnabled(doc_.selectedBand() > 0);
    action(QStringLiteral("bandDown"))->setEnabled(doc_.selectedBand() >= 0);
    action(QStringLiteral("bandRemove"))->setEnabled(doc_.selectedBand() >= 0);
}

void DesignerWindow::showError(const QString& text) {
    // The message goes in as the argument of a "%s" pattern, not as the pattern itself.
    MessageDialog(QStringLiteral("X"), kCaption, QStringLiteral("%s"), {text});
}

// ---- files -------------------------------------------------------------------------------

bool DesignerWindow::openFile(const QString& path) {
    try {
        // load reports unreadable or invalid files as TemplateError, and the error is shown.
        doc_.load(path);
    } catch (const TemplateError& e) {
        showError(e.message());
        return false;
    }
    // The old field list belongs to the previous template; the new one shows the fields of its
    // first dataset, if it has any.
    fields_->clear();
    if (!doc_.page().datasets.empty())
        showFields(0);
    return true;
}

QString DesignerWindow::expressionError() {
    // The print step binds every dataset of the first page to the job's connection; without
    // one, names of fields cannot be told from errors and count as fields.
    QString unused;
    // The provider's error text is not used; without a connection, field names cannot be told from
    // mistakes and pass as fields.
    Database* db = database_ ? database_(unused) : nullptr;
    // The check runs on a shared copy of the template, and the lambda hands the same connection
    // out for every dataset name.
    Preparer preparer(
        std::make_shared<ReportTemplate>(doc_.reportTemplate()),
        [db](const QString&) { return db; }, {}, QDateTime::currentDateTime());
    try {
        preparer.check();
    } catch (const PrepareError& e) {
        // Errors outside the first page design or without a valid band index are reported by their
        // message alone.
        if (e.design != 0 || e.band < 0 || e.band >= int(doc_.page().bands.size()))
            return e.message();
        const Band& band = doc_.band(e.band);
        // Names the place in the designer's words, such as "Seitenkopf „Kopf1“, Bild „Bild1“ bei
        // 12,5 mm von links, 3,0 mm von oben".
        QString place = QStringLiteral("%1 „%2“").arg(bandTypeText(band.type), band.name);
        if (e.object >= 0 && e.object < int(band.objects.size())) {
            const DrawObject& obj = band.objects[size_t(e.object)];
            place += QStringLiteral(", %1 „%2“ bei %3 mm von links, %4 mm von oben")
                         .arg(objectKindText(obj.kind), obj.name, mmText(obj.rect.left()),
                              mmText(obj.rect.top()));
            // The faulty object, or else its band, is selected, so the canvas and panel show it
            // while the message is read.
            doc_.select({{e.band, e.object}});
        } else {
            doc_.selectBand(e.band);
        }
        return QStringLiteral("%1\nOrt: %2.").arg(e.message(), place);
    }
    // An empty text means the check found nothing.
    return {};
}

// Returns true only when the file was written. The group check comes first and stops at the first
// group header without a condition; the expression check follows and can be overridden.
bool DesignerWindow::saveFile(const QString& path) {
    // A group needs its condition: said in the panel's words (the file could not be read back).
    for (int b = 0; b < int(doc_.page().bands.size()); ++b) {
        const Band& band = doc_.band(b);
        if (band.type == BandType::GroupHeader && band.condition.trimmed().isEmpty()) {
            // The band is selected so its condition field is in view when the message closes.
            doc_.selectBand(b);
            showError(QStringLiteral("Der Gruppenkopf „%1“ braucht eine Bedingung: ein Feld oder "
                                     "einen Ausdruck, bei dessen Wechsel eine neue Gruppe "
                                     "beginnt.")
                          .arg(band.name));
            return false;
        }
    }
    const QString error = expressionError();
    // An expression error still lets the user save; any answer other than yes cancels the save.
    if (!error.isEmpty() &&
        MessageDialog(QStringLiteral("!J_N"), kCaption,
                      QStringLiteral("Der Bericht enthält einen Fehler, der beim Drucken "
                                     "auffällt:\n%s\n\nTrotzdem speichern?"),
                      {error}) != mrYes)
        return false;
    try {
        // save reports write failures as TemplateError.
        doc_.save(path);
    } catch (const TemplateError& e) {
        showError(e.message());
        return false;
    }
    return true;
}

QString DesignerWindow::savePathProposed() const {
    // suggested_ is the job's report file given before it existed; a template with its own file
    // name proposes that instead.
    return doc_.fileName().isEmpty() ? suggested_ : doc_.fileName();
}

bool DesignerWindow::saveAs() {
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Berichtsvorlage speichern"),
                                                savePathProposed(), kFilter);
    if (path.isEmpty())
        return false;
    // Only a missing suffix gets ".frf": "liste" becomes "liste.frf", "liste.txt" stays.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".frf");
    return saveFile(path);
}

bool DesignerWindow::maybeSave() {
    // An unmodified report needs no question.
    if (!doc_.isModified())
        return true;
    const int answer = MessageDialog(QStringLiteral("?JNA_"), kCaption,
                                     QStringLiteral("Die Änderungen am Bericht speichern?"));
    if (answer == mrYes)
        return doc_.fileName().isEmpty() ? saveAs() : saveFile(doc_.fileName());
    // No discards the changes; any other answer cancels.
    return answer == mrNo;
}

void DesignerWindow::closeEvent(QCloseEvent* event) {
    // A window whose changes could not be saved, or whose user cancelled, stays open.
    if (maybeSave())
        event->accept();
    else
        event->ignore();
}

// ---- preview and wizard ------------------------------------------------------------------

bool DesignerWindow::prepareReport(Report& report, QString& error) {
    // A missing connection is fatal only when the template has datasets; a report without data can
    // still be previewed.
    Database* db = database_ ? database_(error) : nullptr;
    if (!db && !doc_.page().datasets.empty()) {
        if (error.isEmpty())
            error = QStringLiteral("Keine Datenbank: der Designer wurde ohne Auftrag geöffnet.");
        return false;
    }
    // The engine reads templates from files: the design goes through a private copy.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vorschau.frf"));
    try {
        writeTemplateFile(doc_.reportTemplate(), path);
        // Registers the connection under kDatabasePath for the handler below.
        report.setDatabase(kDatabasePath, db);
        // After loading, every table and query of the first design is pointed at kDatabasePath,
        // whatever connection the file names. The handler captures the caller's report, which
        // outlives this call.
        report.setLoadHandler([&report] {
            const std::vector<ObjectInfo> objects = report.objects(0);
            for (int i = 0; i < int(objects.size()); ++i) {
                if (objects[size_t(i)].kind == ObjectKind::Table ||
                    objects[size_t(i)].kind == ObjectKind::Query)
                    report.setObjectProperty(0, i, QStringLiteral("Database"), kDatabasePath);
            }
        });
        report.loadFromFile(path);
    } catch (const TemplateError& e) {
        // Writing or loading failures arrive as TemplateError and become the error text.
        error = e.message();
        return false;
    }
    // From here on, errors raised while preparing land in error; the result of prepare says
    // whether the report is ready.
    report.setErrorHandler([&error](const QString& text) { error = text; });
    return report.prepare();
}

void DesignerWindow::preview() {
    Report report;
    QString error;
    // Preparing comes first, so a data or template error is reported even where no preview could
    // be shown.
    if (!prepareReport(report, error)) {
        showError(error);
        return;
    }
    if (!displayAvailable()) {
        showError(
            QStringLiteral("Keine Bildschirmanzeige: die Vorschau kann nicht gezeigt werden."));
        return;
    }
    showPreview(report, this);
}

std::unique_ptr<Dataset> DesignerWindow::openSource(bool isTable, const QString& source,
                                                    QString& error) {
    // Opens a table by name or a query by its text through the job's connection; on failure it
    // returns null with error set.
    Database* db = database_ ? database_(error) : nullptr;
    if (!db) {
        if (error.isEmpty())
            error = QStringLiteral("Keine Datenbank: der Designer wurde ohne Auftrag geöffnet.");
        return nullptr;
    }
    std::unique_ptr<Dataset> rows = isTable ? db->openTable(source) : db->openQuery(source);
    if (!rows)
        error = (isTable ? QStringLiteral("Die Tabelle „%1“ kann nicht gelesen werden:\n%2")
                         : QStringLiteral("Die Abfrage kann nicht ausgeführt werden:\n%2"))
                    .arg(source.trimmed(), db->errorText());
    return rows;
}

bool DesignerWindow::createListReport(const QString& title, bool isTable, const QString& source,
                                      QString& error, const QStringList* totals) {
    // The rows read here are the ones probeColumns examines to decide the columns.
    std::unique_ptr<Dataset> rows = openSource(isTable, source, error);
    if (!rows)
        return false;
    DatasetObject ds;
    ds.kind = isTable ? ObjectKind::Table : ObjectKind::Query;
    // The new report has exactly one dataset, so a fixed name is enough.
    ds.name = isTable ? QStringLiteral("Tabelle1") : QStringLiteral("Abfrage1");
    ds.database = kDatabasePath;
    (isTable ? ds.tableName : ds.sql) = source.trimmed();
    std::vector<ColumnInfo> columns = probeColumns(*rows);
    // A source without columns gives no list report and leaves the template untouched.
    if (columns.empty()) {
        error = QStringLiteral("Die Datenquelle hat keine Spalten.");
        return false;
    }
    // When the wizard's list matches this source, its check marks replace the totals probeColumns
    // chose, matching names letter case aside; without it the probed choice stays.
    if (totals) {
        for (ColumnInfo& c : columns)
            c.total = totals->contains(c.name, Qt::CaseInsensitive);
    }
    // The whole template is replaced as one undoable step named after the wizard.
    doc_.replaceTemplate(makeListReport(title, ds, columns), QStringLiteral("Neuer Listenbericht"));
    // Clearing the name makes the next "Speichern" ask for a file; savePathProposed then still
    // offers a suggested path.
    doc_.setFileName({}); // a new report: "Speichern" asks for its name
    showFields(0);
    return true;
}

namespace {

// The wizard's form: title, source and the numeric columns to total.
struct WizardForm {
    // The widgets are owned by the dialog; the form only points at them for the handlers.
    QLineEdit* title = nullptr;
    QRadioButton* fromTable = nullptr;
    QLineEdit* table = nullptr;
    QPlainTextEdit* sql = nullptr;
    QListWidget* totals = nullptr;
    // The table radio button decides the source kind; the query button is its exclusive partner in
    // the same dialog.
    bool isTable() const { return fromTable->isChecked(); }
    QString source() const { return isTable() ? table->text() : sql->toPlainText(); }
    // Returns the names of the checked columns in list order.
    QStringList checkedTotals() const {
        QStringList names;
        for (int i = 0; i < totals->count(); ++i) {
            if (totals->item(i)->checkState() == Qt::Checked)
                names << totals->item(i)->text();
        }
        return names;
    }
};

} // namespace

void DesignerWindow::runWizard() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("wizardDialog"));
    dialog.setWindowTitle(QStringLiteral("Neuer Bericht"));
    auto* form = new QFormLayout(&dialog);
    WizardForm f;
    f.title = new QLineEdit(QStringLiteral("Liste"), &dialog);
    f.fromTable = new QRadioButton(QStringLiteral("aus einer &Tabelle"), &dialog);
    auto* fromQuery = new QRadioButton(QStringLiteral("aus einer &Abfrage"), &dialog);
    f.table = new QLineEdit(&dialog);
    f.table->setObjectName(QStringLiteral("wizardTable"));
    f.sql = new QPlainTextEdit(&dialog);
    f.sql->setTabChangesFocus(true);
    f.totals = new QListWidget(&dialog);
    f.totals->setObjectName(QStringLiteral("wizardTotals"));
    f.totals->setMaximumHeight(120);
    // Reads the source's columns to fill the totals list before the report is made.
    auto* readColumns = new QPushButton(QStringLiteral("&Spalten lesen"), &dialog);
    readColumns->setObjectName(QStringLiteral("wizardColumns"));
    f.fromTable->setChecked(true);
    form->addRow(QStringLiteral("&Titel"), f.title);
    form->addRow(f.fromTable);
    form->addRow(QStringLiteral("Tabellen&name"), f.table);
    form->addRow(fromQuery);
    form->addRow(QStringLiteral("&SQL"), f.sql);
    form->addRow(readColumns);
    form->addRow(QStringLiteral("S&ummen für"), f.totals);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    form->addRow(buttons);
    // Remembers the source text as it was when the columns were read, so check marks for an older
    // source are not applied.
    QString readFrom; // the source whose columns the list shows
    // The lambda captures locals by reference, which stay valid because it can run only during
    // exec below.
    connect(readColumns, &QPushButton::clicked, &dialog, [&] {
        QString error;
        std::unique_ptr<Dataset> rows = openSource(f.isTable(), f.source(), error);
        if (!rows) {
            showError(error);
            return;
        }
        f.totals->clear();
        for (const ColumnInfo& c : probeColumns(*rows)) {
            // Only integer and number columns can be totalled, so only they are listed.
            if (c.type != ColumnType::Integer && c.type != ColumnType::Number)
                continue;
            auto* item = new QListWidgetItem(c.name, f.totals);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            // The probed choice of totals gives the initial check marks.
            item->setCheckState(c.total ? Qt::Checked : Qt::Unchecked);
        }
        readFrom = f.source();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The dialog closes only when the report was made; on failure it stays open with the error
    // shown.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QString error;
        const QStringList totals = f.checkedTotals();
        if (createListReport(f.title->text(), f.isTable(), f.source(), error,
                             readFrom == f.source() ? &totals : nullptr))
            dialog.accept();
        else
            showError(error);
    });
    // Unsaved changes are offered for saving first; a cancel there means the wizard never opens.
    if (maybeSave())
        dialog.exec();
}

// ---- entry points ------------------------------------------------------------------------

DesignerWindow* openReportDesigner(const QString& file, DatabaseProvider database,
                                   QWidget* parent) {
    // Made a top-level window even with a parent, and deleted when closed.
    auto* window = new DesignerWindow(std::move(database), parent);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // An existing file is opened; a name that does not exist yet is only proposed in the first
    // save dialog.
    if (!file.isEmpty() && QFileInfo::exists(file))
        window->openFile(file);
    else if (!file.isEmpty())
        window->setSuggestedPath(file); // the job's report file, not made yet
    window->showMaximized();
    return window;
}

int designerMain(int argc, char* argv[], const QString& file,
                 const std::function<void(QApplication&)>& setUp) {
    // Without any display variable or platform setting, the check exits with code 2 before a
    // QApplication is made.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("Keine Bildschirmanzeige: der Berichtsdesigner kann nicht gezeigt werden.\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Datensicherung"));
    // The caller's set-up runs after the application exists and before the window opens.
    if (setUp)
        setUp(app);
    DesignerWindow* window = openReportDesigner(file);
    // Beyond openReportDesigner's suggestion, a missing file here becomes the document's absolute
    // file name, so "Speichern" writes there without asking.
    if (!file.isEmpty() && !QFileInfo::exists(file))
        window->document()->setFileName(QFileInfo(file).absoluteFilePath());
    // The event loop runs until the last window closes; the designer window deletes itself on
    // close.
    return QApplication::exec();
}

} // namespace ds::designer
