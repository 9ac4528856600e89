/*
 * Builds the settings tab: a grid of job names beside a form of data-aware edits and combo boxes,
 * all bound through one data source to the JobDataSet and so to the job table. Grid and table
 * follow each other's current row. The toolbar buttons, row moves and path pickers run the
 * dataset's operations through guarded, which shows only exceptions with a non-empty text. A
 * picker's writes reach the dataset only after picksFit has checked that none of them was cut to
 * its field's width.
 */
#include "app/settingspage.h"

#include "app/jobdataset.h"
#include "base/basisdef.h"
#include "base/messagedialog.h"
#include "jobs/jobtable.h"
#include "jobs/pickers/pickerdialogs.h"
#include "platform/widgets/filedialogs.h"
#include "platform/widgets/tdbcomboboxeh.h"
#include "platform/widgets/tdbediteh.h"
#include "platform/widgets/tpdatacontrol.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

namespace ds {
namespace {

// The label belongs to parent; the form uses such bold captions for its section headings.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The pickers cut each value to its field's width. A value that fills its field and is the
// beginning of a longer path made from the chosen file has been cut.
bool wasCut(const FieldWrite& write, const QString& chosenFile) {
    // The width comes from the job field list. A value shorter than the width cannot have been
    // cut. Example: a field of width 80 with a 60-character value returns false at once.
    const int width = JobFields().at(JobFieldIndex(write.field)).width;
    if (write.value.size() < width)
        return false;
    // The chosen file and its universal path are each expanded into every form a picker may have
    // written: the file, its folder, the server and path of its database location, and that path's
    // folder.
    const QString computer = BasisDef().GetValue(QStringLiteral("Rechnername"));
    QStringList whole;
    for (const QString& file : {chosenFile, UniversalPath(chosenFile)}) {
        const DatabaseLocation location = DatabaseLocationOf(file, computer);
        whole << file << FolderOf(file) << location.server << location.path
              << FolderOf(location.path);
    }
    // A candidate longer than the field that starts with the stored value shows that the value is
    // a cut prefix. Example: width 10, value "/data/arch", candidate "/data/archive/x.fdb" returns
    // true.
    for (const QString& path : std::as_const(whole))
        if (path.size() > width && path.startsWith(write.value))
            return true;
    return false;
}

// The caption the page shows beside a field that a picker fills.
QString fieldCaption(const QString& field) {
    static const QHash<QString, QString> captions{
        {QStringLiteral("FRFPfad"), QStringLiteral("Report")},
        {QStringLiteral("UNCPfad"), QStringLiteral("UncPfad")},
        {QStringLiteral("SQLExport"), QStringLiteral("SQL-Export")},
        {QStringLiteral("Zielpfad"), QStringLiteral("Zip-Pfad")}};
    // A field without an entry in the table is shown under its own name.
    return captions.value(field, field);
}

// A cut path would make a later run use a wrong path: the whole pick is refused, naming the
// field as the page shows it, its width and what the user can do.
bool picksFit(const FieldWrites& writes, const QString& chosenFile) {
    // Stops at the first cut value: one message for that field, and the whole set of writes is
    // refused. The three list items fill the %s places in order.
    for (const FieldWrite& w : writes) {
        if (!wasCut(w, chosenFile))
            continue;
        const int width = JobFields().at(JobFieldIndex(w.field)).width;
        MessageDialog(QStringLiteral("!"), QStringLiteral("Datensicherung"),
                      QStringLiteral("Der gewählte Pfad passt nicht in das Feld \"%s\" "
                                     "(höchstens %s Zeichen):\n%s\n"
                                     "Bitte den Namen kürzen oder die Datei in einen Ordner mit "
                                     "kürzerem Pfad verschieben und dann erneut wählen."),
                      {fieldCaption(w.field), QString::number(width), chosenFile});
        return false;
    }
    return true;
}

// The name typed in the grid: Tab and Shift+Tab end the typing in this row. The view itself
// would move on to the next row and open its name for typing, so that the next keys overwrite
// another job's name; Tab goes on to the job's first field instead.
class NameDelegate : public QStyledItemDelegate {
public:
    NameDelegate(std::function<void()> tabOut, QObject* parent)
        : QStyledItemDelegate(parent), m_tabOut(std::move(tabOut)) {}

protected:
    // The view installs the delegate as the event filter of each editor it opens, so this sees the
    // editor's keys before the view does.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift+Tab may arrive as Backtab or as Tab with Shift, so both count as going back.
            const bool back = key->key() == Qt::Key_Backtab ||
                              (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
            if (key->key() == Qt::Key_Tab || back) {
                // commitData stores the typed name in the model before closeEditor removes the
                // editor, and NoHint keeps the view from opening another cell. Only a forward Tab
                // moves the focus to the first field; Shift+Tab just ends the typing.
                emit commitData(editor);
                emit closeEditor(editor, NoHint);
                if (!back)
                    m_tabOut();
                // Returning true stops the key here, so the view never handles it.
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    std::function<void()> m_tabOut;
};

} // namespace

SettingsPage::SettingsPage(JobDataSet& dataSet, QWidget* parent)
    : QWidget(parent), m_dataSet(dataSet), m_table(dataSet.table()) {
    setObjectName(QStringLiteral("TS_Einstellungen"));
    // The data source links every data-aware edit to the dataset, and m_control is given to each
    // edit; both must exist before buildForm creates the edits.
    m_source = new widgets::TDataSource(this);
    m_source->setObjectName(QStringLiteral("DS_Job"));
    m_source->setDataSet(&m_dataSet);
    m_control = new widgets::TpDataControl(this);
    m_control->setObjectName(QStringLiteral("DataControl"));
    buildGrid();
    QGridLayout* form = buildForm();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // More room goes mostly to the edits, some to the names in the grid.
    layout->addWidget(GR_Job, 1);
    layout->addLayout(form, 3);
    // Tab leaves the grid for the current job's first field; the arrow keys move the rows.
    GR_Job->setTabKeyNavigation(false);
    // m_firstField is set by addTopRow inside buildForm, so the form has to be built before this
    // tab order can be set.
    setTabOrder(GR_Job, m_firstField);
    // The delegate is parented to the grid, which owns it; its callback puts the focus on the
    // first field as if Tab had moved it there.
    GR_Job->setItemDelegate(
        new NameDelegate([this] { m_firstField->setFocus(Qt::TabFocusReason); }, GR_Job));
}

// The action ends at its first std::exception. A non-empty text is shown in an error dialog; an
// empty one, as JobDataSet uses for a refused operation, ends the action without any dialog.
void SettingsPage::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        if (const QString message = QString::fromUtf8(e.what()); !message.isEmpty())
            MessageDialog(QStringLiteral("X"), QStringLiteral("Datensicherung"),
                          QStringLiteral("%s"), {message});
    }
}

void SettingsPage::buildGrid() {
    GR_Job = new QTableView(this);
    GR_Job->setObjectName(QStringLiteral("GR_Job"));
    GR_Job->setModel(&m_table);
    // Only the Name column shows; the other job fields stay in the model for the form.
    for (int c = 0; c < m_table.columnCount(); ++c)
        GR_Job->setColumnHidden(c, c != JobFieldIndex(QStringLiteral("Name")));
    GR_Job->horizontalHeader()->setStretchLastSection(true);
    // All rows have the same fixed height: one text line plus 6 pixels.
    GR_Job->verticalHeader()->setDefaultSectionSize(GR_Job->fontMetrics().height() + 6);
    GR_Job->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GR_Job->verticalHeader()->hide();
    GR_Job->setSelectionBehavior(QAbstractItemView::SelectRows);
    GR_Job->setSelectionMode(QAbstractItemView::SingleSelection);
    // A name of the full 20 characters stays whole beside the scroll bar.
    const int margin = GR_Job->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, GR_Job);
    const int scrollBar = GR_Job->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, GR_Job);
    // The width covers 20 "X" characters, the focus frame margin plus one pixel on each side, the
    // vertical scroll bar and the frame on both sides.
    GR_Job->setMinimumWidth(GR_Job->fontMetrics().horizontalAdvance(QString(20, u'X')) +
                            2 * (margin + 1) + scrollBar + 2 * GR_Job->frameWidth());
    connect(GR_Job->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // Invalid indexes are ignored, and so is a row the table is already on. Because of
                // this check, a grid move caused by the table's own currentRowChanged handler
                // below comes back here without a second move.
                if (!current.isValid() || current.row() == m_table.currentRow())
                    return;
                // Dropping the row moves the rows below it: follow the row the user chose.
                const QPersistentModelIndex chosen(current);
                // An untouched new row is dropped when the user leaves it.
                if (m_table.state() == JobTable::State::Insert && !m_table.Modified())
                    m_table.Cancel();
                // The index is followed only while it is still valid. MoveTo writes pending typing
                // first; a refused move stays silent through guarded.
                if (chosen.isValid())
                    guarded([&] { m_dataSet.MoveTo(chosen.row()); });
            });
    // A row change in the table moves the grid's current index unless the grid is already on that
    // row.
    connect(&m_table, &JobTable::currentRowChanged, this, [this](int row) {
        const QModelIndex index = m_table.index(row, JobFieldIndex(QStringLiteral("Name")));
        if (GR_Job->currentIndex().row() != row)
            GR_Job->setCurrentIndex(index);
    });
}

QWidget* SettingsPage::buildNavigator() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Navigator"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto add = [&](const QString& text, const QString& tip, auto action) {
        auto* button = new QToolButton(bar);
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        // One sign each: narrow, so that "Art" shows its longest choice at the design size.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 12);
        button->setFocusPolicy(Qt::NoFocus); // the edits' Ctrl shortcuts do the same
        // Each button runs its operation through guarded, so a refusal is silent and any other
        // error shows its text.
        connect(button, &QToolButton::clicked, this, [this, action] { guarded(action); });
        layout->addWidget(button);
    };
    // Going through the dataset rather than the table means that Insert and Post first store
    // pending typing, and that Delete asks before removing a stored job.
    add(QStringLiteral("+"), QStringLiteral("Einfügen"), [this] { m_dataSet.Insert(); });
    add(QStringLiteral("−"), QStringLiteral("Löschen"), [this] { m_dataSet.Delete(); });
    add(QStringLiteral("✓"), QStringLiteral("Speichern"), [this] { m_dataSet.Post(); });
    add(QStringLiteral("✗"), QStringLiteral("Abbrechen"), [this] { m_dataSet.Cancel(); });
    return bar;
}

// Every plain edit is bound to one job field through the shared data source and data control; the
// object name comes from the caller.
widgets::TDBEditEh* SettingsPage::edit(const QString& field, const QString& name) {
    auto* e = new widgets::TDBEditEh(this);
    e->setObjectName(name);
    e->setDataSource(m_source);
    e->setDataField(field);
    e->setDatacontrol(m_control);
    return e;
}

widgets::TDBEditEh* SettingsPage::pickerEdit(const QString& field, const QString& name,
                                             PathPicker picker) {
    widgets::TDBEditEh* e = edit(field, name);
    // addEditButton returns the new button's index. Clicks are matched against it because an edit
    // may carry several buttons, as reportEdit shows.
    const int index = e->addEditButton();
    QToolButton* button = e->EditButton(index);
    button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setToolTip(QStringLiteral("Datei auswählen (Alt+Unten)"));
    button->setAutoRaise(true);
    // picker and index are captured by value, so the lambda stays valid after this call returns.
    connect(e, &widgets::TDBEditEh::editButtonClicked, this, [this, picker, index](int clicked) {
        if (clicked == index)
            pick(picker);
    });
    return e;
}

// The report's path with a second button that opens the report designer on that template.
widgets::TDBEditEh* SettingsPage::reportEdit() {
    widgets::TDBEditEh* e =
        pickerEdit(QStringLiteral("FRFPfad"), QStringLiteral("ED_FRFPfad"), PathPicker::Report);
    // The picker button was added first; this second button is told apart from it by its own
    // index.
    const int index = e->addEditButton();
    QToolButton* button = e->EditButton(index);
    button->setObjectName(QStringLiteral("BT_Designer"));
    button->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    button->setToolTip(QStringLiteral("Report gestalten"));
    button->setAutoRaise(true);
    connect(e, &widgets::TDBEditEh::editButtonClicked, this, [this, index](int clicked) {
        // The page only emits the signal; opening the designer is left to whatever is connected to
        // designReportRequested.
        if (clicked == index)
            emit designReportRequested();
    });
    return e;
}

void SettingsPage::pick(PathPicker picker) {
    guarded([&] {
        // The picker reads the job's current values through the callback and returns the field
        // writes; an empty result, as after a cancelled dialog, writes nothing.
        const auto writes = RunPathPicker(
            picker, window(), [this](const QString& field) { return m_table.FieldValue(field); });
        // The chosen file is read from whichever shared file dialog the picker used, the save
        // dialog or the open dialog, to check the writes against it.
        const widgets::TFileDialog& dialog =
            PickerUsesSaveDialog(picker) ? widgets::SaveDialog() : widgets::OpenDialog();
        // The writes go through the dataset, so the bound edits follow the new values.
        if (writes && picksFit(*writes, dialog.FileName()))
            ApplyFieldWrites(m_dataSet, *writes);
    });
}

QGridLayout* SettingsPage::buildForm() {
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(6);
    form->setVerticalSpacing(3);
    int row = 0;
    // Each add function appends its rows and advances row, so their order is the order of the rows
    // on screen.
    addTopRow(form, row);
    addPathRows(form, row);
    addArchiveRows(form, row);
    addMailRows(form, row);
    BT_Test = new QPushButton(QStringLiteral("Testen"), this);
    BT_Test->setObjectName(QStringLiteral("BT_Test"));
    // The empty row takes all spare height, which keeps BT_Test at the foot of the form in the
    // last column.
    form->setRowStretch(row++, 1);
    form->addWidget(BT_Test, row, 3, Qt::AlignRight);
    // Columns 1 and 3 hold the fields and share the spare width.
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    return form;
}

void SettingsPage::addTopRow(QGridLayout* form, int& row) {
    // Both combos of this row are built with true and filled with plain items; the keyed combos
    // further down are built with false and filled with addKeyItem.
    auto* protocol = new widgets::TDBComboBoxEh(true, this);
    protocol->setObjectName(QStringLiteral("ED_Protocol"));
    protocol->addItems({QStringLiteral("TCP"), QStringLiteral("LOCAL")});
    auto* art = new widgets::TDBComboBoxEh(true, this);
    art->setObjectName(QStringLiteral("ED_Art"));
    art->addItems(ArtPresets());
    for (auto [combo, field] : {std::pair{protocol, "Protocol"}, std::pair{art, "Art"}}) {
        combo->setDataSource(m_source);
        combo->setDataField(QLatin1String(field));
        combo->setDatacontrol(m_control);
    }
    // Protocol is the first control of the data control and the target of Tab from the grid; the
    // constructor relies on m_firstField being set here.
    m_control->setFirstControl(protocol);
    m_firstField = protocol;
    auto* top = new QHBoxLayout;
    // Its own spacing: inside the grid of the form it would take none, and the captions would
    // touch their fields.
    top->setSpacing(6);
    top->addWidget(new QLabel(QStringLiteral("Protokoll"), this));
    top->addWidget(protocol);
    top->addWidget(new QLabel(QStringLiteral("Art"), this));
    top->addWidget(art, 1);
    top->addWidget(buildNavigator());
    // The top row spans all four form columns, with the navigator at its right end.
    form->addLayout(top, row++, 0, 1, 4);
}

void SettingsPage::addPathRows(QGridLayout* form, int& row) {
    // Each line puts its caption in column 0 and its field across columns 1 to 3, then advances
    // row.
    auto line = [&](QWidget* caption, QWidget* w) {
        form->addWidget(caption, row, 0);
        form->addWidget(w, row++, 1, 1, 3);
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    line(label(QStringLiteral("Servername")),
         edit(QStringLiteral("Servername"), QStringLiteral("ED_Servername")));
    line(label(QStringLiteral("Datenpfad")),
         pickerEdit(QStringLiteral("Datenpfad"), QStringLiteral("ED_Datenpfad"),
                    PathPicker::Datenpfad));
    line(label(QStringLiteral("UncPfad")),
         pickerEdit(QStringLiteral("UNCPfad"), QStringLiteral("ED_UncPfad"), PathPicker::UncPfad));
    line(heading(QStringLiteral("Report"), this), reportEdit());
    line(label(QStringLiteral("Ausgabe")),
         edit(QStringLiteral("Reportout"), QStringLiteral("ED_Reportout")));
    line(heading(QStringLiteral("SQL-Export"), this),
         pickerEdit(QStringLiteral("SQLExport"), QStringLiteral("ED_SQLExport"),
                    PathPicker::SqlExport));
    line(heading(QStringLiteral("Zip-Pfad"), this),
         pickerEdit(QStringLiteral("Zielpfad"), QStringLiteral("ED_Zielpfad"), PathPicker::Zip));
    line(label(QStringLiteral("File1;File2; ..")),
         edit(QStringLiteral("Include"), QStringLiteral("ED_Include")));
    line(label(QStringLiteral("Kommentar")),
         edit(QStringLiteral("Kommentar"), QStringLiteral("ED_Kommentar")));
    auto* role = edit(QStringLiteral("Rolle"), QStringLiteral("ED_Rolle"));
    role->setToolTip(QStringLiteral("SQL-Rolle für jede Anmeldung am Server und an der Datenbank, "
                                    "z. B. RDB$ADMIN. Leer: die Rolle aus ISC_ROLE, sonst keine"));
    // Last, so that Enter still walks the fields above in their accustomed order.
    line(label(QStringLiteral("Rolle")), role);
}

void SettingsPage::addArchiveRows(QGridLayout* form, int& row) {
    auto* mandant = new widgets::TDBComboBoxEh(false, this);
    mandant->setObjectName(QStringLiteral("ED_Mandant"));
    // The field stores the key "0" or "1"; the shown text only describes that key.
    mandant->addKeyItem(QStringLiteral("0 - lt. Pfadangabe"), QStringLiteral("0"));
    mandant->addKeyItem(QStringLiteral("1 - eindeutige Datei"), QStringLiteral("1"));
    // Never narrower than its longer choice, whatever the window's size.
    mandant->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mandant->setDataSource(m_source);
    mandant->setDataField(QStringLiteral("Mandant"));
    mandant->setDatacontrol(m_control);
    auto* zipPassword = edit(QStringLiteral("Password"), QStringLiteral("ED_Password"));
    zipPassword->setEchoMode(QLineEdit::Password);
    zipPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 35;"));
    form->addWidget(new QLabel(QStringLiteral("Archivart"), this), row, 0);
    form->addWidget(mandant, row, 1);
    form->addWidget(new QLabel(QStringLiteral("Password"), this), row, 2);
    form->addWidget(zipPassword, row++, 3);

    auto* keep = edit(QStringLiteral("Aufbewahren"), QStringLiteral("ED_Aufbewahren"));
    // Typing is limited to whole numbers from 0 to 999999.
    keep->setValidator(new QIntValidator(0, 999999, keep));
    keep->setToolTip(QStringLiteral("Wie viele Archive mit Zeitstempel (Archivart 1) bleiben; "
                                    "ältere werden nach dem Zippen gelöscht. 0 oder leer: alle"));
    form->addWidget(heading(QStringLiteral("Aufbewahrung"), this), row, 0);
    form->addWidget(keep, row, 1);
    form->addWidget(new QLabel(QStringLiteral("neueste Archive (0 = alle)"), this), row++, 2, 1, 2);

    // The destinations stand in Datensicherung.conf (README, "Auslagerung"); here they are
    // tested: a probe written, read back and deleted at each.
    auto* offsite = new QLabel(QStringLiteral("Ziele in Datensicherung.conf"), this);
    offsite->setToolTip(QStringLiteral("Abschnitt des Jobs, Schlüssel Auslagerung.<n>.Art, "
                                       ".Pfad, .Host, … (siehe README)"));
    BT_AuslagerungTest = new QPushButton(QStringLiteral("Testen"), this);
    BT_AuslagerungTest->setObjectName(QStringLiteral("BT_AuslagerungTest"));
    form->addWidget(heading(QStringLiteral("Auslagerung"), this), row, 0);
    form->addWidget(offsite, row, 1, 1, 2);
    form->addWidget(BT_AuslagerungTest, row++, 3, Qt::AlignRight);
}

// How the mail server is reached: encryption, a company CA, an OAuth2 token command. Kept in
// Datensicherung.conf; before the recipients, so that the last field still saves the job.
void SettingsPage::addMailSecurityRows(QGridLayout* form, int& row) {
    auto* encryption = new widgets::TDBComboBoxEh(false, this);
    encryption->setObjectName(QStringLiteral("ED_Verschluesselung"));
    // STARTTLS is stored as an empty value, so an empty field selects it; the other two choices
    // store their own keys.
    encryption->addKeyItem(QStringLiteral("STARTTLS"), QString());
    encryption->addKeyItem(QStringLiteral("TLS (465)"), QStringLiteral("TLS"));
    encryption->addKeyItem(QStringLiteral("keine"), QStringLiteral("keine"));
    encryption->setDataSource(m_source);
    encryption->setDataField(QStringLiteral("Verschluesselung"));
    encryption->setDatacontrol(m_control);
    encryption->setToolTip(
        QStringLiteral("STARTTLS: verschlüsselt, sobald der Server es anbietet; ein Passwort "
                       "nur verschlüsselt. \"keine\" mit Passwort nur für einen Server auf "
                       "diesem Rechner (oder KlartextErlaubt=ja in Datensicherung.conf)"));
    auto* caFile = edit(QStringLiteral("CADatei"), QStringLiteral("ED_CADatei"));
    caFile->setToolTip(QStringLiteral("Zertifikat der eigenen Zertifizierungsstelle (PEM); "
                                      "leer: die des Systems"));
    auto* token = edit(QStringLiteral("TokenBefehl"), QStringLiteral("ED_TokenBefehl"));
    token->setToolTip(QStringLiteral("Befehl, der ein OAuth2-Zugriffstoken ausgibt (ohne Shell); "
                                     "statt des Passworts"));
    form->addWidget(new QLabel(QStringLiteral("Verschlüsselung"), this), row, 0);
    form->addWidget(encryption, row, 1);
    form->addWidget(new QLabel(QStringLiteral("CA-Datei"), this), row, 2);
    form->addWidget(caFile, row++, 3);
    form->addWidget(new QLabel(QStringLiteral("Token-Befehl"), this), row, 0);
    form->addWidget(token, row++, 1, 1, 3);
}

void SettingsPage::addMailRows(QGridLayout* form, int& row) {
    auto label = [this](const QString& text) { return new QLabel(text, this); };
    form->addWidget(heading(QStringLiteral("Smtp-Server"), this), row, 0);
    form->addWidget(edit(QStringLiteral("Host"), QStringLiteral("ED_Host")), row, 1);
    form->addWidget(heading(QStringLiteral("Auth.Server"), this), row++, 2, 1, 2);
    form->addWidget(label(QStringLiteral("Username")), row, 0);
    form->addWidget(edit(QStringLiteral("Username"), QStringLiteral("ED_Username")), row, 1);
    // This second "Username" caption belongs to AuthUser, in the column under the Auth.Server
    // heading.
    form->addWidget(label(QStringLiteral("Username")), row, 2);
    form->addWidget(edit(QStringLiteral("AuthUser"), QStringLiteral("ED_AuthUser")), row++, 3);
    form->addWidget(label(QStringLiteral("Absender")), row, 0);
    form->addWidget(edit(QStringLiteral("EMailAbsender"), QStringLiteral("ED_EMailAbsender")), row,
                    1);
    auto* authPassword = edit(QStringLiteral("AuthPass"), QStringLiteral("ED_AuthPass"));
    authPassword->setEchoMode(QLineEdit::Password);
    form->addWidget(label(QStringLiteral("Passwort")), row, 2);
    form->addWidget(authPassword, row++, 3);
    addMailSecurityRows(form, row);

    // The heading gets a row of its own before the attachment and recipient lines.
    form->addWidget(heading(QStringLiteral("eMail"), this), row++, 0);
    auto line = [&](const QString& caption, QWidget* w) {
        form->addWidget(label(caption), row, 0);
        form->addWidget(w, row++, 1, 1, 3);
    };
    line(QStringLiteral("Anhang"), edit(QStringLiteral("Anhang"), QStringLiteral("ED_Anhang")));
    line(QStringLiteral("Immer ,"), edit(QStringLiteral("EMailAn"), QStringLiteral("ED_EMailAn")));
    widgets::TDBEditEh* last = edit(QStringLiteral("ErrorAn"), QStringLiteral("ED_ErrorAn"));
    // Leaving the last field saves the job; no field is a key field (the name is typed in the
    // grid, and a key lookup would stand in the way of renaming and inserting jobs).
    last->setDataFlag(widgets::dfLast);
    line(QStringLiteral("Fehler ,"), last);
}

} // namespace ds
