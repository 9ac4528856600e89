#include "app/tdatensicherung.h"

#include "app/historymodel.h"
#include "app/jobbinding.h"
#include "app/programfiles.h"
#include "app/programinfo.h"
#include "base/basisdef.h"
#include "base/helpers.h"
#include "base/messagedialog.h"
#include "base/programhome.h"
#include "jobs/pickers/pickerdialogs.h"
#include "report/tpprint.h"
#include "run/mail/resultmail.h"
#include "run/runlocks.h"
#include "script/scripttab.h"
#include "steps/archive/archivesteps.h"
#include "steps/archive/retention.h"
#include "steps/archive/zipevents.h"
#include "steps/database/databasesteps.h"
#include "firebird/dbcredentials.h"
#include "steps/filesteps.h"
#include "check/jobcheck.h"
#include "text/textfile.h"
#include "widgets/filedialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

namespace ds {
namespace {

const QString kCaption = QStringLiteral("Datensicherung");
constexpr int kExitFailed = 1;
constexpr int kExitNoSuchJob = 2;
constexpr int kExitError = 3;

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

TDatensicherung::TDatensicherung(const QString& jobArgument, QWidget* parent)
    : QMainWindow(parent), m_jobArgument(jobArgument) {
    setObjectName(QStringLiteral("Datensicherung"));
    FormCreate();
}

TDatensicherung::~TDatensicherung() = default;

QString TDatensicherung::jobFilePath() const {
    return HomePath() + QStringLiteral("Backup.ini");
}

QString TDatensicherung::protocolFilePath() const {
    return HomePath() + QStringLiteral("BackUp.Pro");
}

QString TDatensicherung::jobSettingsFilePath() const {
    return BesideJobFile(jobFilePath(), kJobSettingsFileName);
}

QString TDatensicherung::journalFilePath() const {
    return BesideJobFile(jobFilePath(), kJournalFileName);
}

void TDatensicherung::FormCreate() {
    TA_Job = new JobTable(this);
    TA_Job->setObjectName(QStringLiteral("TA_Job"));
    m_jobFile = std::make_unique<JobFile>(jobFilePath());
    m_jobRules = std::make_unique<JobRules>(*TA_Job, *m_jobFile);
    m_jobSettings = std::make_unique<JobSettingsFile>(jobSettingsFilePath());
    m_jobRules->setSettingsFile(m_jobSettings.get());
    TA_Historie = new HistoryModel(this);
    TA_Historie->setObjectName(QStringLiteral("TA_Historie"));
    m_focusHighlight = new FocusHighlight(BasisDef(), this);
    m_ctx.FOnLog = [this](bool toLog, const QString& text) { ShowStatus(toLog, text); };
    // Until a file has been chosen the file dialogs open in the program's home.
    widgets::OpenDialog().setInitialDir(HomePath());
    widgets::SaveDialog().setInitialDir(HomePath());
    createComponents();
    FJobName = m_jobArgument.toUpper();
    m_echoRunLog = !FJobName.isEmpty() && !hasDisplay();
    buildWindow();
    wireSteps();
    LoadJobs();
}

bool TDatensicherung::importsFromClipboard() const {
    return FJobName.compare(QLatin1String("CLIPBOARD"), Qt::CaseInsensitive) == 0;
}

void TDatensicherung::LoadJobs() {
    JobSettingsText settings;
    runGuarded([&] { settings = m_jobSettings->read(); });
    runGuarded([&] {
        if (importsFromClipboard()) {
            importJobs(text::splitLines(QGuiApplication::clipboard()->text()), settings);
            return;
        }
        // The file already holds these jobs: loading does not write them back.
        m_jobRules->setWriteThrough(false);
        m_jobsIncomplete = !LoadJobLines(*TA_Job, m_jobFile->lines(), &settings);
    });
    m_jobRules->setWriteThrough(true);
}

void TDatensicherung::importJobs(const QStringList& lines, const JobSettingsText& settings) {
    // Every job of the clipboard is written into the job file; one that cannot be stored is
    // left out and named.
    const QList<qsizetype> refused = ImportJobLines(*TA_Job, lines, &settings);
    m_importFailed = !refused.isEmpty() || TA_Job->RecordCount() == 0;
    if (!refused.isEmpty()) {
        QStringList named;
        for (qsizetype i : refused)
            named << QStringLiteral("Zeile %1 (%2)").arg(i + 1).arg(TextBefore(lines.at(i), u'='));
        MessageDialog(QStringLiteral("!"), kCaption, QStringLiteral("Nicht übernommen: %s"),
                      {named.join(QStringLiteral(", "))});
    } else if (m_importFailed) {
        MessageDialog(QStringLiteral("!"), kCaption,
                      QStringLiteral("Keine Jobs in der Zwischenablage"));
    }
}

// ---- window -----------------------------------------------------------------------------

void TDatensicherung::buildWindow() {
    setWindowTitle(kCaption);
    resize(583, 476);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setDocumentMode(true);
    PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 10px; }"));
    TS_Einstellungen = buildSettingsPage();
    TS_Ausfuehren = buildRunPage();
    TS_Historie = buildHistoryPage();
    TS_Pascal = new script::ScriptTab(this, this);
    TS_Pascal->setObjectName(QStringLiteral("TS_Pascal"));
    PageControl->addTab(TS_Einstellungen, QStringLiteral("Einstellungen"));
    PageControl->addTab(TS_Ausfuehren, QStringLiteral("Ausführen"));
    PageControl->addTab(TS_Historie, QStringLiteral("Historie"));
    PageControl->addTab(TS_Pascal, QStringLiteral("QOR-Pascal"));
    PageControl->setCornerWidget(buildInfoButton());
    PageControl->setCurrentIndex(0);
    connect(PageControl, &QTabWidget::currentChanged, this, &TDatensicherung::PageChange);
    setCentralWidget(PageControl);
    m_binding->refresh();
}

QWidget* TDatensicherung::buildInfoButton() {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("BT_Info"));
    button->setText(QStringLiteral("Info"));
    button->setAutoRaise(true);
    button->setToolTip(AboutText());
    connect(button, &QToolButton::clicked, this, [this] { ShowAbout(this); });
    return button;
}

QWidget* TDatensicherung::buildNavigator() {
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
        connect(button, &QToolButton::clicked, this, [this, action] { runGuarded(action); });
        layout->addWidget(button);
    };
    add(QStringLiteral("+"), QStringLiteral("Einfügen"), [this] { TA_Job->Insert(); });
    add(QStringLiteral("−"), QStringLiteral("Löschen"), [this] {
        if (TA_Job->RecordCount() == 0)
            return;
        if (MessageDialog(QStringLiteral("?JN"), QStringLiteral("Bestätigung"),
                          QStringLiteral("Datensatz löschen ?")) == mrYes)
            TA_Job->Delete();
    });
    add(QStringLiteral("✓"), QStringLiteral("Speichern"), [this] { TA_Job->Post(); });
    add(QStringLiteral("✗"), QStringLiteral("Abbrechen"), [this] { TA_Job->Cancel(); });
    return bar;
}

QWidget* TDatensicherung::buildSettingsPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TS_Einstellungen"));
    m_binding = new JobBinding(*TA_Job, this);

    GR_Job = new QTableView(page);
    GR_Job->setObjectName(QStringLiteral("GR_Job"));
    GR_Job->setModel(TA_Job);
    for (int c = 0; c < TA_Job->columnCount(); ++c)
        GR_Job->setColumnHidden(c, c != JobFieldIndex(QStringLiteral("Name")));
    GR_Job->horizontalHeader()->setStretchLastSection(true);
    GR_Job->verticalHeader()->setDefaultSectionSize(18);
    GR_Job->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GR_Job->verticalHeader()->hide();
    GR_Job->setSelectionBehavior(QAbstractItemView::SelectRows);
    GR_Job->setSelectionMode(QAbstractItemView::SingleSelection);
    GR_Job->setFixedWidth(150);
    connect(GR_Job->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (!current.isValid() || current.row() == TA_Job->currentRow())
                    return;
                // Dropping the row moves the rows below it: follow the row the user chose.
                const QPersistentModelIndex chosen(current);
                // An untouched new row is dropped when the user leaves it.
                if (TA_Job->state() == JobTable::State::Insert && !TA_Job->Modified())
                    TA_Job->Cancel();
                if (chosen.isValid())
                    runGuarded([&] { TA_Job->setCurrentRow(chosen.row()); });
            });
    connect(TA_Job, &JobTable::currentRowChanged, this, [this](int row) {
        const QModelIndex index = TA_Job->index(row, JobFieldIndex(QStringLiteral("Name")));
        if (GR_Job->currentIndex().row() != row)
            GR_Job->setCurrentIndex(index);
    });

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(6);
    form->setVerticalSpacing(3);
    int row = 0;
    auto edit = [&](const QString& field, const QString& name) {
        auto* e = new QLineEdit(page);
        e->setObjectName(name);
        m_binding->bindEdit(e, field);
        return e;
    };
    auto label = [&](const QString& text) { return new QLabel(text, page); };
    auto pickerEdit = [&](const QString& field, const QString& name, PathPicker picker) {
        QLineEdit* e = edit(field, name);
        attachPicker(e, int(picker));
        return e;
    };

    auto* protocol = new QComboBox(page);
    protocol->setObjectName(QStringLiteral("ED_Protocol"));
    protocol->addItems({QStringLiteral("TCP"), QStringLiteral("LOCAL")});
    m_binding->bindComboText(protocol, QStringLiteral("Protocol"));
    auto* art = new QComboBox(page);
    art->setObjectName(QStringLiteral("ED_Art"));
    art->addItems(ArtPresets());
    m_binding->bindComboText(art, QStringLiteral("Art"));
    auto* top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("Protokoll")));
    top->addWidget(protocol);
    top->addWidget(label(QStringLiteral("Art")));
    top->addWidget(art, 1);
    top->addWidget(buildNavigator());
    form->addLayout(top, row++, 0, 1, 4);

    auto line = [&](const QString& caption, QWidget* w) {
        form->addWidget(label(caption), row, 0);
        form->addWidget(w, row++, 1, 1, 3);
    };
    line(QStringLiteral("Servername"),
         edit(QStringLiteral("Servername"), QStringLiteral("ED_Servername")));
    line(QStringLiteral("Datenpfad"),
         pickerEdit(QStringLiteral("Datenpfad"), QStringLiteral("ED_Datenpfad"),
                    PathPicker::Datenpfad));
    line(QStringLiteral("UncPfad"),
         pickerEdit(QStringLiteral("UNCPfad"), QStringLiteral("ED_UncPfad"), PathPicker::UncPfad));

    form->addWidget(heading(QStringLiteral("Report"), page), row, 0);
    form->addWidget(
        pickerEdit(QStringLiteral("FRFPfad"), QStringLiteral("ED_FRFPfad"), PathPicker::Report),
        row++, 1, 1, 3);
    line(QStringLiteral("Ausgabe"),
         edit(QStringLiteral("Reportout"), QStringLiteral("ED_Reportout")));
    form->addWidget(heading(QStringLiteral("SQL-Export"), page), row, 0);
    form->addWidget(pickerEdit(QStringLiteral("SQLExport"), QStringLiteral("ED_SQLExport"),
                               PathPicker::SqlExport),
                    row++, 1, 1, 3);

    form->addWidget(heading(QStringLiteral("Zip-Pfad"), page), row, 0);
    form->addWidget(
        pickerEdit(QStringLiteral("Zielpfad"), QStringLiteral("ED_Zielpfad"), PathPicker::Zip),
        row++, 1, 1, 3);
    line(QStringLiteral("File1;File2; .."),
         edit(QStringLiteral("Include"), QStringLiteral("ED_Include")));
    line(QStringLiteral("Kommentar"),
         edit(QStringLiteral("Kommentar"), QStringLiteral("ED_Kommentar")));
    auto* mandant = new QComboBox(page);
    mandant->setObjectName(QStringLiteral("ED_Mandant"));
    mandant->addItem(QStringLiteral("0 - lt. Pfadangabe"), QStringLiteral("0"));
    mandant->addItem(QStringLiteral("1 - eindeutige Datei"), QStringLiteral("1"));
    m_binding->bindComboKey(mandant, QStringLiteral("Mandant"));
    auto* zipPassword = edit(QStringLiteral("Password"), QStringLiteral("ED_Password"));
    zipPassword->setEchoMode(QLineEdit::Password);
    zipPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 35;"));
    form->addWidget(label(QStringLiteral("Archivart")), row, 0);
    form->addWidget(mandant, row, 1);
    form->addWidget(label(QStringLiteral("Password")), row, 2);
    form->addWidget(zipPassword, row++, 3);
    addRetentionGroup(form, row, page);

    form->addWidget(heading(QStringLiteral("Smtp-Server"), page), row, 0);
    form->addWidget(edit(QStringLiteral("Host"), QStringLiteral("ED_Host")), row, 1);
    form->addWidget(heading(QStringLiteral("Auth.Server"), page), row++, 2, 1, 2);
    form->addWidget(label(QStringLiteral("Username")), row, 0);
    form->addWidget(edit(QStringLiteral("Username"), QStringLiteral("ED_Username")), row, 1);
    form->addWidget(label(QStringLiteral("Username")), row, 2);
    form->addWidget(edit(QStringLiteral("AuthUser"), QStringLiteral("ED_AuthUser")), row++, 3);
    auto* authPassword = edit(QStringLiteral("AuthPass"), QStringLiteral("ED_AuthPass"));
    authPassword->setEchoMode(QLineEdit::Password);
    form->addWidget(label(QStringLiteral("Absender")), row, 0);
    form->addWidget(edit(QStringLiteral("EMailAbsender"), QStringLiteral("ED_EMailAbsender")), row,
                    1);
    form->addWidget(label(QStringLiteral("Passwort")), row, 2);
    form->addWidget(authPassword, row++, 3);

    form->addWidget(heading(QStringLiteral("eMail"), page), row++, 0);
    line(QStringLiteral("Anhang"), edit(QStringLiteral("Anhang"), QStringLiteral("ED_Anhang")));
    line(QStringLiteral("Immer ,"), edit(QStringLiteral("EMailAn"), QStringLiteral("ED_EMailAn")));
    line(QStringLiteral("Fehler ,"), edit(QStringLiteral("ErrorAn"), QStringLiteral("ED_ErrorAn")));

    BT_Test = new QPushButton(QStringLiteral("Testen"), page);
    BT_Test->setObjectName(QStringLiteral("BT_Test"));
    connect(BT_Test, &QPushButton::clicked, this, &TDatensicherung::BT_TestClick);
    form->setRowStretch(row++, 1);
    form->addWidget(BT_Test, row, 3, Qt::AlignRight);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);

    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(GR_Job);
    layout->addLayout(form, 1);
    return page;
}

QWidget* TDatensicherung::buildRunPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TS_Ausfuehren"));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    int row = 0;
    auto show = [&](const QString& caption, const QString& field, int column = 0) {
        auto* e = new QLineEdit(page);
        e->setObjectName(QStringLiteral("RO_") + field);
        e->setEnabled(false);
        m_binding->bindEdit(e, field);
        grid->addWidget(new QLabel(caption, page), row, column);
        grid->addWidget(e, row, column + 1);
    };
    show(QStringLiteral("Name"), QStringLiteral("Name"));
    show(QStringLiteral("Prot"), QStringLiteral("Protocol"), 2);
    ++row;
    show(QStringLiteral("Art"), QStringLiteral("Art"));
    show(QStringLiteral("Server"), QStringLiteral("Servername"), 2);
    ++row;
    const std::pair<const char*, const char*> wide[] = {
        {"Datenpfad", "Datenpfad"},  {"UNC-Pfad", "UNCPfad"},  {"Report", "FRFPfad"},
        {"SQL-Export", "SQLExport"}, {"Zip-Ziel", "Zielpfad"}, {"Inclusiv", "Include"}};
    for (const auto& [caption, field] : wide) {
        auto* e = new QLineEdit(page);
        e->setObjectName(QStringLiteral("RO_") + QLatin1String(field));
        e->setEnabled(false);
        m_binding->bindEdit(e, QLatin1String(field));
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        grid->addWidget(e, row++, 1, 1, 3);
    }
    grid->addWidget(heading(QStringLiteral("eMail-Empfänger"), page), row++, 0, 1, 2);
    show(QStringLiteral("Immer"), QStringLiteral("EMailAn"));
    ++row;
    show(QStringLiteral("Fehler"), QStringLiteral("ErrorAn"));
    ++row;
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    Memo1 = new QPlainTextEdit(page);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Animate = new QProgressBar(page);
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setRange(0, 0);
    Animate->setTextVisible(false);
    Animate->setFixedSize(16, 16);
    Animate->hide();
    Label5 = new QLabel(page);
    Label5->setObjectName(QStringLiteral("Label5"));
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    Label5->setFixedWidth(400);
    BT_Weiter = new QPushButton(QStringLiteral("Ausführen"), page);
    BT_Weiter->setObjectName(QStringLiteral("BT_Weiter"));
    BT_Weiter->setFont(bold);
    BT_Weiter->setDefault(true);
    BT_Weiter->setAutoDefault(true);
    connect(BT_Weiter, &QPushButton::clicked, this, &TDatensicherung::BT_WeiterClick);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Animate);
    bottom->addWidget(Label5);
    bottom->addStretch(1);
    bottom->addWidget(BT_Weiter);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(grid);
    layout->addWidget(Memo1, 1);
    layout->addLayout(bottom);
    return page;
}

QWidget* TDatensicherung::buildHistoryPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TS_Historie"));
    GR_Historie = new QTableView(page);
    GR_Historie->setObjectName(QStringLiteral("GR_Historie"));
    GR_Historie->setModel(TA_Historie);
    GR_Historie->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GR_Historie->setSelectionBehavior(QAbstractItemView::SelectRows);
    GR_Historie->setSelectionMode(QAbstractItemView::SingleSelection);
    GR_Historie->setWordWrap(true);
    GR_Historie->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    GR_Historie->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    GR_Historie->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MemoHistorie = new QPlainTextEdit(page);
    MemoHistorie->setObjectName(QStringLiteral("MemoHistorie"));
    MemoHistorie->setReadOnly(true);
    connect(GR_Historie->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                MemoHistorie->setPlainText(
                    current.isValid() ? TA_Historie->entries().at(current.row()).Text : QString());
            });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(GR_Historie, 3);
    layout->addWidget(MemoHistorie, 2);
    return page;
}

// ---- run log and history -----------------------------------------------------------------

void TDatensicherung::ShowStatus(bool toLog, const QString& text) {
    Label5->setText(text);
    if (toLog) {
        const qsizetype before = FRunLog.lines().size();
        FRunLog.AddTimedLines(text);
        Memo1->setPlainText(FRunLog.text());
        if (m_echoRunLog) {
            // Unattended without a display: the scheduler's own log gets the run log too.
            for (qsizetype i = before; i < FRunLog.lines().size(); ++i)
                std::fprintf(stdout, "%s\n", FRunLog.lines().at(i).toLocal8Bit().constData());
            std::fflush(stdout);
        }
    }
    QCoreApplication::processEvents();
}

void TDatensicherung::writeProtocol() {
    WriteProtocol(protocolFilePath(), FJobName, FRunLog.lines());
}

void TDatensicherung::PageChange(int index) {
    if (!runGuarded([this] {
            if (!TA_Job->CheckBrowseMode())
                throw std::runtime_error(std::string()); // silent: the rule has said why
        }))
        return;
    if (PageControl->widget(index) == TS_Historie)
        runGuarded([this] { LoadHistory(); });
}

void TDatensicherung::LoadHistory() {
    TA_Historie->setEntries(
        ds::LoadHistory(protocolFilePath(), TA_Job->FieldValue(QStringLiteral("Name"))));
    // Rows as high as their text, up to a few lines: measuring every wrapped text would make
    // the switch to this page slow with a full protocol file.
    constexpr int kMaxShownLines = 6;
    const int lineHeight = GR_Historie->fontMetrics().lineSpacing();
    for (int row = 0; row < TA_Historie->rowCount(); ++row) {
        const int lines =
            qBound(1, int(TA_Historie->entries().at(row).Text.count(u'\n')), kMaxShownLines);
        GR_Historie->setRowHeight(row, lines * lineHeight + 6);
    }
    if (TA_Historie->rowCount() > 0)
        GR_Historie->setCurrentIndex(TA_Historie->index(0, 0));
    else
        MemoHistorie->clear();
}

// ---- runs ---------------------------------------------------------------------------------

void TDatensicherung::attachPicker(QLineEdit* edit, int picker) {
    QAction* button =
        edit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    button->setToolTip(QStringLiteral("Datei auswählen"));
    connect(button, &QAction::triggered, this, [this, picker] {
        runGuarded([&] {
            const auto writes =
                RunPathPicker(PathPicker(picker), this,
                              [this](const QString& field) { return TA_Job->FieldValue(field); });
            if (!writes)
                return;
            for (const FieldWrite& w : *writes)
                TA_Job->SetFieldValue(w.field, w.value);
        });
    });
}

bool TDatensicherung::sendResultMail(const QString& recipients, const QString& subject) {
    auto field = [this](const char* name) { return TA_Job->FieldValue(QLatin1String(name)); };
    const MailJob job{field("Name"),      field("Kommentar"),     field("Servername"),
                      field("Datenpfad"), field("UNCPfad"),       field("Host"),
                      field("Username"),  field("EMailAbsender"), field("AuthUser"),
                      field("AuthPass"),  field("Anhang")};
    return SendResultMail(SMTP, Msg, job, FRunLog.lines(), m_ctx.FOnLog, recipients, subject);
}

ArchiveJob TDatensicherung::archiveJob() const {
    auto field = [this](const char* name) { return TA_Job->FieldValue(QLatin1String(name)); };
    return {field("Zielpfad"), field("Mandant"), field("Include"), field("Kommentar"),
            field("Password")};
}

void TDatensicherung::createComponents() {
    const fb::Credentials credentials = DatabaseCredentials();
    auto named = [&](auto* component, const char* name) {
        component->setObjectName(QLatin1String(name));
        component->setCredentials(credentials);
        return component;
    };
    IBBackup = named(new fb::IBBackup(this), "IBBackup");
    IBRestore = named(new fb::IBRestore(this), "IBRestore");
    IBConfig = named(new fb::IBConfig(this), "IBConfig");
    ServerProp = named(new fb::ServerProp(this), "ServerProp");
}

void TDatensicherung::setPrint(TpPrint* print) {
    m_print = print;
    // Without a report module the runner reports steps 8 and 9 as not available.
    if (!m_print) {
        m_steps.reportFile = nullptr;
        m_steps.printReport = nullptr;
        m_steps.exportSql = nullptr;
        return;
    }
    m_steps.reportFile = [this] { return m_print->FReportFile; };
    m_steps.printReport = [this] { return m_print->PrintReport(); };
    m_steps.exportSql = [this](const QString& sqlExportFile) {
        return m_print->ExportSql(sqlExportFile);
    };
}

void TDatensicherung::handOverToPrint() {
    if (!m_print)
        return;
    m_print->FProtocol = quint8(m_ctx.FProtocol);
    m_print->FOnLog = m_ctx.FOnLog;
    m_print->FDatabasePath = TA_Job->FieldValue(QStringLiteral("Datenpfad"));
    m_print->FServerName = TA_Job->FieldValue(QStringLiteral("Servername"));
    m_print->FReportFile = TA_Job->FieldValue(QStringLiteral("FRFPfad"));
    m_print->FSqlExport = TA_Job->FieldValue(QStringLiteral("SQLExport"));
    m_print->FReportOut = TA_Job->FieldValue(QStringLiteral("Reportout"));
    m_print->FUnattended = unattended();
}

void TDatensicherung::wireSteps() {
    m_steps.serverStopStart = [this](bool start) {
        return ServerStopStart(m_ctx, *IBConfig, start);
    };
    m_steps.backupDatabase = [this] { return BackupDatabase(m_ctx, *IBBackup); };
    m_steps.restoreDatabase = [this] { return RestoreDatabase(m_ctx, *IBRestore); };
    WireZipEvents(Zip, m_ctx);
    m_steps.zipFiles = [this](const QString& uncPath, const QString& lastFileName) {
        return ZipFiles(m_ctx, Zip, archiveJob(), uncPath, lastFileName) && keepNewestArchives();
    };
    m_steps.unzipFiles = [this](const QString& archive, const QString& uncPath) {
        return UnzipFiles(m_ctx, Zip, archiveJob(), archive, uncPath);
    };
    SMTP.OnWait = [] { QCoreApplication::processEvents(); };
    m_steps.sendResultMail = [this](const QString& recipients, const QString& subject) {
        return sendResultMail(recipients, subject);
    };
    m_steps.replaceDatabaseFile = [this] { return ReplaceDatabaseFile(m_ctx); };
    m_steps.writeProtocol = [this] { writeProtocol(); };
    m_steps.showActivity = [this](bool running) {
        Animate->setVisible(running);
        QCoreApplication::processEvents();
    };
}

void TDatensicherung::BT_WeiterClick() {
    BT_Weiter->setEnabled(false);
    BT_Test->setEnabled(false); // the check shares the report module and the mail component
    PageControl->setCurrentWidget(TS_Ausfuehren);
    const JobFieldReader job = [this](const QString& field) { return TA_Job->FieldValue(field); };
    FillRunContext(m_ctx, job);
    FJobName = m_ctx.FJobName;
    std::optional<FileLock> runLock;
    if (!takeRunLock(runLock)) {
        BT_Weiter->setEnabled(true);
        BT_Test->setEnabled(true);
        return;
    }
    handOverToPrint();
    FRunLog.clear();
    Memo1->clear();
    m_ctx.FArchiveWritten.clear();
    RunRecorder record(FJobName);
    const StepHandlers steps = record.watch(m_steps);
    RunOutcome outcome = RunOutcome::Failed;
    const bool completed = runGuarded([&] { outcome = RunJob(m_ctx, steps, job); });
    m_exitCode = !completed ? kExitError : outcome == RunOutcome::Succeeded ? 0 : kExitFailed;
    writeJournal(record.finish(completed ? JournalResult(outcome) : kJournalFailed, m_exitCode,
                               m_ctx.FArchiveWritten, FRunLog.lines()));
    BT_Weiter->setEnabled(true);
    BT_Test->setEnabled(true);
}

bool TDatensicherung::takeRunLock(std::optional<FileLock>& lock) {
    if (FJobName.isEmpty())
        return true; // no job: the run is refused for its folder and leaves no trace
    if (!runGuarded([&] { lock = LockJobRun(HomePath(), FJobName); })) {
        m_exitCode = kExitError;
        return false;
    }
    if (lock)
        return true;
    MessageDialog(QStringLiteral("!"), kCaption,
                  QStringLiteral("Der Job \"%s\" läuft bereits; dieser Start wird abgelehnt."),
                  {FJobName});
    m_exitCode = kExitFailed;
    const QString refused =
        QStringLiteral("Der Job \"%1\" läuft bereits; dieser Start wird abgelehnt.").arg(FJobName);
    writeJournal(RunRecorder(FJobName).finish(kJournalRefused, m_exitCode, {}, {refused}));
    return false;
}

void TDatensicherung::BT_TestClick() {
    // The check waits for servers with the event loop running; neither it nor a run may start
    // in the middle of it, as both set the report module's fields and use the mail component.
    const bool runEnabled = BT_Weiter->isEnabled();
    BT_Test->setEnabled(false);
    BT_Weiter->setEnabled(false);
    runGuarded([this] {
        if (!m_print)
            throw std::logic_error("Das Report-Modul fehlt");
        const JobFieldReader job = [this](const QString& field) {
            return TA_Job->FieldValue(field);
        };
        RunJobCheck(m_ctx, job, {*ServerProp, *m_print, SMTP});
    });
    BT_Weiter->setEnabled(runEnabled);
    BT_Test->setEnabled(true);
}

void TDatensicherung::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_startPosted) {
        m_startPosted = true;
        QMetaObject::invokeMethod(this, &TDatensicherung::WMStartJob, Qt::QueuedConnection);
    }
}

void TDatensicherung::WMStartJob() {
    if (FJobName.isEmpty())
        return;
    bool found = false;
    bool walked = false;
    runGuarded([&] {
        // A row whose post was refused while loading cannot be left: the walk ends there and
        // nothing runs (the rule has said why).
        if (m_jobsIncomplete || !TA_Job->First())
            return;
        while (!TA_Job->Eof()) {
            if (TA_Job->FieldValue(QStringLiteral("Name")).compare(FJobName, Qt::CaseInsensitive) ==
                0) {
                found = true;
                break;
            }
            if (!TA_Job->Next())
                return;
        }
        walked = true;
    });
    if (found) {
        BT_WeiterClick();
        // An error that escaped the run leaves the window open for the person at the screen;
        // without a display nobody could close it.
        if (m_exitCode != kExitError || !hasDisplay())
            close();
        return;
    }
    if (hasDisplay())
        return; // the window stays open for interactive use
    // Nobody is at the screen: end instead of waiting. An import from the clipboard has done
    // its work; any other name that matches no job is an error the scheduler must see.
    if (!walked) {
        m_exitCode = kExitFailed;
        writeJournal(RunRecorder(m_jobArgument)
                         .finish(kJournalRefused, m_exitCode, {},
                                 {QStringLiteral("Jobliste unvollständig, nichts ausgeführt")}));
    } else if (importsFromClipboard()) {
        m_exitCode = m_importFailed ? kExitFailed : 0;
    } else {
        const QString notFound = QStringLiteral("Job \"%1\" nicht gefunden").arg(m_jobArgument);
        std::fprintf(stderr, "%s\n", qPrintable(notFound));
        m_exitCode = kExitNoSuchJob;
        writeJournal(
            RunRecorder(m_jobArgument).finish(kJournalRefused, m_exitCode, {}, {notFound}));
    }
    close();
}

// ---- archive retention and run journal ------------------------------------------------------

void TDatensicherung::addRetentionGroup(QGridLayout* form, int& row, QWidget* page) {
    auto* keep = new QLineEdit(page);
    keep->setObjectName(QStringLiteral("ED_Aufbewahren"));
    m_binding->bindEdit(keep, QStringLiteral("Aufbewahren"));
    keep->setValidator(new QIntValidator(0, 999999, keep));
    keep->setToolTip(QStringLiteral("Wie viele Archive mit Zeitstempel (Archivart 1) bleiben; "
                                    "ältere werden nach dem Zippen gelöscht. 0 oder leer: alle"));
    form->addWidget(heading(QStringLiteral("Aufbewahrung"), page), row, 0);
    form->addWidget(keep, row, 1);
    form->addWidget(new QLabel(QStringLiteral("neueste Archive (0 = alle)"), page), row++, 2, 1, 2);
}

bool TDatensicherung::keepNewestArchives() {
    auto field = [this](const char* name) { return TA_Job->FieldValue(QLatin1String(name)); };
    const RetentionJob job{field("Name"), field("Zielpfad"), field("Mandant"),
                           field("Aufbewahren")};
    QList<OtherJob> others;
    const auto value = [this](int row, const char* name) {
        return TA_Job->value(row, JobFieldIndex(QLatin1String(name)));
    };
    for (int row = 0; row < TA_Job->RecordCount(); ++row)
        if (row != TA_Job->currentRow())
            others.append({value(row, "Name"), value(row, "Zielpfad"), value(row, "Mandant")});
    return KeepNewestArchives(m_ctx, job, m_ctx.FArchiveWritten, others);
}

void TDatensicherung::writeJournal(const JournalEntry& entry) {
    runGuarded([&] { AppendJournal(journalFilePath(), entry); });
}

// ---- errors -------------------------------------------------------------------------------

void TDatensicherung::showError(const QString& message) {
    MessageDialog(QStringLiteral("X"), kCaption, QStringLiteral("%s"), {message});
}

bool TDatensicherung::runGuarded(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        if (!message.isEmpty())
            showError(message);
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

} // namespace ds
