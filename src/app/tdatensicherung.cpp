#include "app/tdatensicherung.h"

#include "app/historymodel.h"
#include "app/historypage.h"
#include "app/jobdataset.h"
#include "app/programfiles.h"
#include "app/programinfo.h"
#include "app/runpage.h"
#include "app/settingspage.h"
#include "base/basisdef.h"
#include "base/helpers.h"
#include "base/jobname.h"
#include "base/messagedialog.h"
#include "base/programhome.h"
#include "check/jobcheck.h"
#include "platform/firebird/dbcredentials.h"
#include "platform/remote/remoteerror.h"
#include "platform/remote/store.h"
#include "platform/text/textfile.h"
#include "platform/widgets/filedialogs.h"
#include "report/designer/designerwindow.h"
#include "report/designer/jobdatabase.h"
#include "report/tpprint.h"
#include "run/jobfieldmap.h"
#include "run/mail/resultmail.h"
#include "run/notify/notification.h"
#include "run/runlocks.h"
#include "script/scripttab.h"
#include "steps/archive/archivesteps.h"
#include "steps/archive/retention.h"
#include "steps/archive/zipevents.h"
#include "steps/database/databasesteps.h"
#include "steps/filesteps.h"
#include "steps/offsite/offsitecopy.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <cstdio>

namespace ds {
namespace {

const QString kCaption = QStringLiteral("Datensicherung");
// The window's design size: also its smallest size, below which the pages would overlap.
constexpr QSize kDesignSize(583, 476);

bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

TDatensicherung::TDatensicherung(const QString& jobArgument, QWidget* parent)
    : QMainWindow(parent), m_jobArgument(jobArgument) {
    setObjectName(QStringLiteral("Datensicherung"));
    createForm();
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

void TDatensicherung::createForm() {
    TA_Job = new JobTable(this);
    TA_Job->setObjectName(QStringLiteral("TA_Job"));
    m_jobFile = std::make_unique<JobFile>(jobFilePath());
    m_jobRules = std::make_unique<JobRules>(*TA_Job, *m_jobFile);
    m_jobSettings = std::make_unique<JobSettingsFile>(jobSettingsFilePath());
    m_jobRules->setSettingsFile(m_jobSettings.get());
    m_jobDataSet = new JobDataSet(*TA_Job, this);
    TA_Historie = new HistoryModel(this);
    TA_Historie->setObjectName(QStringLiteral("TA_Historie"));
    m_focusHighlight = new FocusHighlight(BasisDef(), this);
    m_ctx.onLog = [this](bool toLog, const QString& text) { ShowStatus(toLog, text); };
    // Until a file has been chosen the file dialogs open in the program's home.
    widgets::OpenDialog().setInitialDir(HomePath());
    widgets::SaveDialog().setInitialDir(HomePath());
    createComponents();
    // Not upper-cased: that would turn "ß" into "SS" and find another job (base/jobname.h).
    m_jobName = m_jobArgument;
    m_echoRunLog = !m_jobName.isEmpty() && !hasDisplay();
    buildWindow();
    wireSteps();
    loadJobs();
}

bool TDatensicherung::importsFromClipboard() const {
    return SameJobName(m_jobName, u"CLIPBOARD");
}

void TDatensicherung::loadJobs() {
    JobSettingsText settings;
    runGuarded([&] { settings = m_jobSettings->read(); });
    runGuarded([&] {
        if (importsFromClipboard()) {
            importJobs(text::splitLines(QGuiApplication::clipboard()->text()), settings);
            return;
        }
        // The file already holds these jobs: loading does not write them back.
        m_jobRules->setWriteThrough(false);
        m_jobsIncomplete = !LoadJobLines(*TA_Job, m_jobFile->content(), &settings);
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
    setMinimumSize(kDesignSize);
    resize(kDesignSize);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setDocumentMode(true);
    PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 10px; }"));
    TS_Einstellungen = new SettingsPage(*m_jobDataSet, this);
    BT_Test = TS_Einstellungen->testButton();
    connect(BT_Test, &QPushButton::clicked, this, &TDatensicherung::BT_TestClick);
    connect(TS_Einstellungen->offsiteTestButton(), &QPushButton::clicked, this,
            &TDatensicherung::testDestinations);
    connect(TS_Einstellungen, &SettingsPage::designReportRequested, this,
            &TDatensicherung::openReportDesigner);
    TS_Ausfuehren = new RunPage(*TA_Job, this);
    Memo1 = TS_Ausfuehren->runLogMemo();
    Label5 = TS_Ausfuehren->statusLabel();
    Animate = TS_Ausfuehren->activity();
    BT_Weiter = TS_Ausfuehren->runButton();
    connect(BT_Weiter, &QPushButton::clicked, this, &TDatensicherung::BT_WeiterClick);
    TS_Historie = new HistoryPage(*TA_Historie, this);
    TS_Pascal = new script::ScriptTab(this, this);
    TS_Pascal->setObjectName(QStringLiteral("TS_Pascal"));
    // Alt and the underlined letter reaches each page from the keyboard.
    PageControl->addTab(TS_Einstellungen, QStringLiteral("&Einstellungen"));
    PageControl->addTab(TS_Ausfuehren, QStringLiteral("A&usführen"));
    PageControl->addTab(TS_Historie, QStringLiteral("&Historie"));
    PageControl->addTab(TS_Pascal, QStringLiteral("QOR-&Pascal"));
    PageControl->setCornerWidget(buildInfoButton());
    PageControl->setCurrentIndex(0);
    connect(PageControl, &QTabWidget::currentChanged, this, &TDatensicherung::PageChange);
    setCentralWidget(PageControl);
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

// ---- run log and history -----------------------------------------------------------------

void TDatensicherung::ShowStatus(bool toLog, const QString& text) {
    TS_Ausfuehren->showStatus(text);
    if (toLog) {
        const qsizetype before = m_runLog.lines().size();
        m_runLog.AddTimedLines(text);
        Memo1->setPlainText(m_runLog.text());
        if (m_echoRunLog) {
            // Unattended without a display: the scheduler's own log gets the run log too.
            for (qsizetype i = before; i < m_runLog.lines().size(); ++i)
                std::fprintf(stdout, "%s\n", m_runLog.lines().at(i).toLocal8Bit().constData());
            std::fflush(stdout);
        }
    }
    QCoreApplication::processEvents();
}

void TDatensicherung::writeProtocol() {
    WriteProtocol(protocolFilePath(), m_jobName, m_runLog.lines());
}

void TDatensicherung::keyPressEvent(QKeyEvent* event) {
    // Keys that no widget of the page took (the focus on the tabs, the info button or nowhere):
    // on the run page Enter runs the job wherever the focus is, as a dialog's default button.
    if (PageControl->currentWidget() == TS_Ausfuehren && TS_Ausfuehren->takeEnter(event))
        return;
    QMainWindow::keyPressEvent(event);
}

void TDatensicherung::PageChange(int index) {
    // A pending edit of the job is saved first; when its rules refuse it, they have said why.
    bool browsing = false;
    runGuarded([this, &browsing] {
        m_jobDataSet->UpdateRecord();
        browsing = TA_Job->CheckBrowseMode();
    });
    if (browsing && PageControl->widget(index) == TS_Historie)
        runGuarded([this] { LoadHistory(); });
}

void TDatensicherung::LoadHistory() {
    TA_Historie->setEntries(
        ds::LoadHistory(protocolFilePath(), TA_Job->FieldValue(QStringLiteral("Name"))));
    TS_Historie->showEntries();
}

// ---- components and steps -------------------------------------------------------------------

JobFieldReader TDatensicherung::currentJob() const {
    return [table = TA_Job](const QString& field) { return table->FieldValue(field); };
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

void TDatensicherung::takeJobLogin(const JobFieldReader& job) {
    const fb::Credentials login = DatabaseCredentials().withJobRole(job(QStringLiteral("Rolle")));
    for (fb::IBService* service :
         std::initializer_list<fb::IBService*>{IBBackup, IBRestore, IBConfig, ServerProp})
        service->setCredentials(login);
    if (m_print)
        m_print->IBDatabase->setCredentials(login);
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
    m_steps.reportFile = [this] { return m_reportRun.reportFile; };
    m_steps.printReport = [this] { return m_print->PrintReport(m_reportRun); };
    m_steps.exportSql = [this](const QString& sqlExportFile) {
        return m_print->ExportSql(m_reportRun, sqlExportFile);
    };
}

void TDatensicherung::handOverToPrint() {
    m_reportRun = ReportRunOf(currentJob(), m_ctx.protocol);
    if (!m_print)
        return;
    m_print->onLog = m_ctx.onLog;
    m_print->unattended = unattended();
}

void TDatensicherung::openReportDesigner() {
    // The designer's connection is its own, made when it is first needed from the fields the
    // job has now (moving to another job later does not change the designer's database).
    QHash<QString, QString> fields;
    for (const char* name :
         {"Protocol", "Datenpfad", "Servername", "FRFPfad", "SQLExport", "Reportout"})
        fields.insert(QLatin1String(name), TA_Job->FieldValue(QLatin1String(name)));
    const JobFieldReader job = [fields](const QString& name) { return fields.value(name); };
    auto setFields = [job](ReportRun& run) {
        int protocol = fb::Tcp;
        TakeProtocol(protocol, job(QStringLiteral("Protocol")));
        run = ReportRunOf(job, protocol);
    };
    const fb::Credentials login =
        DatabaseCredentials().withJobRole(TA_Job->FieldValue(QStringLiteral("Rolle")));
    designer::openReportDesigner(TA_Job->FieldValue(QStringLiteral("FRFPfad")),
                                 designer::jobDatabase(login, setFields), this);
}

void TDatensicherung::wireSteps() {
    m_steps.serverStopStart = [this](bool start) {
        return ServerStopStart(m_ctx, *IBConfig, start);
    };
    m_steps.backupDatabase = [this] {
        // A job without a zip step takes its backup file off the machine right away (a
        // restore step after this one deletes it).
        if (!BackupDatabase(m_ctx, *IBBackup))
            return false;
        m_retention = RetentionJobOf(currentJob()); // a backup file has no stamp to keep by
        return StepCodesOf(m_ctx.steps).contains(5) || copyOffsite({m_ctx.backupFile});
    };
    m_steps.restoreDatabase = [this] { return RestoreDatabase(m_ctx, *IBRestore); };
    WireZipEvents(Zip, m_ctx);
    m_steps.zipFiles = [this](const QString& uncPath, const QString& lastFileName) {
        // Off the machine first: while the newest archive has no verified copy there, the
        // older ones here stay.
        if (!ZipFiles(m_ctx, Zip, ArchiveJobOf(currentJob()), uncPath, lastFileName))
            return false;
        m_retention = retentionJob();
        return (m_ctx.archiveWritten.isEmpty() ||
                copyOffsite(ArchiveFiles(m_ctx.archiveWritten))) &&
               keepNewestArchives();
    };
    m_steps.unzipFiles = [this](const QString& archive, const QString& uncPath) {
        return UnzipFiles(m_ctx, Zip, ArchiveJobOf(currentJob()), archive, uncPath);
    };
    SMTP.OnWait = [] { QCoreApplication::processEvents(); };
    m_steps.sendResultMail = [this](const QString& recipients, const QString& subject) {
        return SendResultMail(SMTP, Msg, MailJobOf(currentJob()), m_runLog.lines(), m_ctx.onLog,
                              recipients, subject);
    };
    m_steps.replaceDatabaseFile = [this] { return ReplaceDatabaseFile(m_ctx); };
    m_steps.writeProtocol = [this] { writeProtocol(); };
    m_steps.showActivity = [this](bool running) {
        Animate->setVisible(running);
        QCoreApplication::processEvents();
    };
}

// ---- runs ---------------------------------------------------------------------------------

void TDatensicherung::runEnabled(bool on) {
    BT_Weiter->setEnabled(on);
    BT_Test->setEnabled(on); // the check shares the report module and the mail component
}

void TDatensicherung::BT_WeiterClick() {
    runEnabled(false);
    m_jobDataSet->UpdateRecord(); // typing not yet in its field belongs to the job that runs
    PageControl->setCurrentWidget(TS_Ausfuehren);
    const JobFieldReader job = currentJob();
    FillRunContext(m_ctx, job);
    takeJobLogin(job);
    m_jobName = m_ctx.jobName;
    applyServerWaitLimit(m_ctx.jobName);
    std::optional<FileLock> runLock;
    DerivedFileLocks fileLocks;
    if (!takeRunLock(runLock) || !takeDerivedFileLocks(fileLocks)) {
        runEnabled(true);
        return;
    }
    handOverToPrint();
    m_runLog.clear();
    Memo1->clear();
    m_ctx.archiveWritten.clear();
    m_ctx.copies.clear();
    RunRecorder record(m_jobName);
    const StepHandlers steps = record.watch(m_steps);
    RunOutcome outcome = RunOutcome::Failed;
    const bool completed = runGuarded([&] { outcome = RunJob(m_ctx, steps, job); });
    m_end = !completed                         ? SessionEnd::Error
            : outcome == RunOutcome::Succeeded ? SessionEnd::Succeeded
                                               : SessionEnd::Failed;
    JournalEntry entry = record.finish(completed ? JournalResult(outcome) : kJournalFailed,
                                       exitCode(), m_ctx.archiveWritten, m_runLog.lines());
    entry.copies = m_ctx.copies;
    writeJournal(entry);
    sendWebhooks(entry);
    runEnabled(true);
}

void TDatensicherung::applyServerWaitLimit(const QString& jobName) {
    QString setting;
    try {
        setting = m_jobSettings->read().value(jobName, QStringLiteral("Serverwartezeit"));
    } catch (const text::FileError&) {
        // Without the file the job has no setting of its own: the default holds.
    }
    // Every connection to a server from here on: the service components, the report module,
    // the SQL export, the restore check and the scripts' connections.
    fb::setDefaultReplyLimit(ServerWaitLimit(setting));
}

bool TDatensicherung::takeRunLock(std::optional<FileLock>& lock) {
    if (m_jobName.isEmpty())
        return true; // no job: the run is refused for its folder and leaves no trace
    QString unusable;
    const bool tried = runGuarded([&] {
        try {
            lock = LockJobRun(HomePath(), m_jobName);
            // The lock files of the run's end are tried now: one that cannot be used refuses
            // the run before its first step rather than failing it after the last.
            if (lock) {
                FileLock::check(ProtocolLockPath(protocolFilePath()));
                FileLock::check(JournalLockPath(journalFilePath()));
            }
        } catch (const text::FileError& e) {
            lock.reset();
            unusable = QString::fromUtf8(e.what());
        }
    });
    if (!tried) {
        m_end = SessionEnd::Error;
        return false;
    }
    if (lock)
        return true;
    const QString refused =
        unusable.isEmpty()
            ? QStringLiteral("Der Job \"%1\" läuft bereits; dieser Start wird abgelehnt.")
                  .arg(m_jobName)
            : QStringLiteral("Der Job \"%1\" wird nicht gestartet: %2").arg(m_jobName, unusable);
    MessageDialog(unusable.isEmpty() ? QStringLiteral("!") : QStringLiteral("X"), kCaption,
                  QStringLiteral("%s"), {refused});
    m_end = SessionEnd::Failed;
    writeJournal(RunRecorder(m_jobName).finish(kJournalRefused, exitCode(), {}, {refused}));
    return false;
}

bool TDatensicherung::takeDerivedFileLocks(DerivedFileLocks& locks) {
    if (m_jobName.isEmpty() || !StepsUseDerivedFiles(m_ctx.steps))
        return true;
    if (!runGuarded([&] { locks = LockDerivedFiles(HomePath(), m_ctx); })) {
        m_end = SessionEnd::Error;
        return false;
    }
    if (locks.taken())
        return true;
    const QString refused =
        QStringLiteral("Der Job \"%1\" wird abgelehnt: ein anderer Lauf arbeitet gerade mit <%2>.")
            .arg(m_jobName, locks.busyFile);
    MessageDialog(QStringLiteral("!"), kCaption, QStringLiteral("%s"), {refused});
    m_end = SessionEnd::Failed;
    writeJournal(RunRecorder(m_jobName).finish(kJournalRefused, exitCode(), {}, {refused}));
    return false;
}

void TDatensicherung::BT_TestClick() {
    // The check waits for servers with the event loop running; neither it nor a run may start
    // in the middle of it, as both set the report module's fields and use the mail component.
    const bool runWasEnabled = BT_Weiter->isEnabled();
    runEnabled(false);
    m_jobDataSet->UpdateRecord();
    runGuarded([this] {
        if (!m_print)
            throw std::logic_error("Das Report-Modul fehlt");
        // The report module tells why the database did not open through its log callback;
        // before the first run nothing shows that log, after one it would land in the old
        // run's log: the check shows it in its own dialog.
        QStringList databaseError;
        const TLogEvent runLog = m_print->onLog;
        m_print->onLog = [&](bool, const QString& text) { databaseError << text; };
        const auto restore = qScopeGuard([&] { m_print->onLog = runLog; });
        takeJobLogin(currentJob());
        applyServerWaitLimit(currentJob()(QStringLiteral("Name")));
        const JobCheckResult result =
            RunJobCheck(m_ctx, currentJob(), {*ServerProp, *m_print, SMTP},
                        OtherJobDatabases(*TA_Job, TA_Job->currentRow()));
        if (result.step == JobCheckStep::Database)
            MessageDialog(QStringLiteral("!"), QString::fromUtf8(kJobCheckCaption),
                          QStringLiteral("Datenbank kann nicht geöffnet werden:\n%s"),
                          {databaseError.join(u'\n')});
    });
    BT_Weiter->setEnabled(runWasEnabled);
    BT_Test->setEnabled(true);
}

void TDatensicherung::testDestinations() {
    m_jobDataSet->UpdateRecord();
    const QString job = currentJob()(QStringLiteral("Name"));
    runGuarded([&] {
        const JobSettingsText settings = m_jobSettings->read();
        const remote::DestinationList list =
            remote::ReadDestinations([&](const QString& key) { return settings.value(job, key); });
        QStringList lines = list.problems;
        for (const remote::Destination& d : list.destinations) {
            if (!d.usable)
                continue;
            try {
                remote::ProbeStore(
                    *remote::OpenStore(d, HomePath() + QStringLiteral("known_hosts")));
                lines << QStringLiteral("Auslagerung <%1>: Schreiben, Lesen und Löschen in Ordnung")
                             .arg(d.address());
            } catch (const remote::RemoteError& e) {
                lines << QStringLiteral("Auslagerung <%1>: %2").arg(d.address(), e.message());
            }
        }
        if (lines.isEmpty())
            lines << QStringLiteral("Der Job \"%1\" hat keine Auslagerung").arg(job);
        MessageDialog(QStringLiteral("!"), QStringLiteral("AUSLAGERUNG-TEST"), QStringLiteral("%s"),
                      {lines.join(u'\n')});
    });
}

void TDatensicherung::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_startPosted) {
        m_startPosted = true;
        QMetaObject::invokeMethod(this, &TDatensicherung::WMStartJob, Qt::QueuedConnection);
    }
}

void TDatensicherung::closeEvent(QCloseEvent* event) {
    // The program's own close after an unattended run asks nobody; the user's close asks about
    // changes that would be lost, and any "Abbrechen" keeps the window open.
    if (!m_closingItself && (!maySaveJob() || !closeDesigners())) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TDatensicherung::maySaveJob() {
    bool pending = false;
    runGuarded([&] {
        m_jobDataSet->UpdateRecord(); // typing not yet in its field is a change as well
        pending = TA_Job->state() != JobTable::State::Browse;
    });
    if (!pending)
        return true;
    if (!TA_Job->Modified()) {
        runGuarded([this] { TA_Job->Cancel(); });
        return true;
    }
    const QString name = TA_Job->FieldValue(QStringLiteral("Name"));
    const int answer =
        name.isEmpty()
            ? MessageDialog(QStringLiteral("?JNA"), kCaption,
                            QStringLiteral("Der neue Job wurde geändert. Änderungen speichern?"))
            : MessageDialog(QStringLiteral("?JNA"), kCaption,
                            QStringLiteral("Der Job \"%s\" wurde geändert. Änderungen speichern?"),
                            {name});
    if (answer == mrYes) {
        // A post the job's rules refuse has said why; the window stays open for the user.
        runGuarded([this] { m_jobDataSet->Post(); });
        return TA_Job->state() == JobTable::State::Browse;
    }
    if (answer == mrNo) {
        runGuarded([this] { m_jobDataSet->Cancel(); });
        return true;
    }
    return false;
}

bool TDatensicherung::closeDesigners() {
    // Each designer asks about its own report; the first that is kept open keeps this one too.
    const auto designers = findChildren<designer::DesignerWindow*>(Qt::FindDirectChildrenOnly);
    for (designer::DesignerWindow* window : designers) {
        if (window->isVisible() && !window->close())
            return false;
    }
    return true;
}

void TDatensicherung::WMStartJob() {
    if (m_jobName.isEmpty())
        return;
    int row = -1;
    bool walked = false;
    runGuarded([&] {
        // A row whose post was refused while loading cannot be left: nothing runs (the rule
        // has said why).
        if (m_jobsIncomplete || !TA_Job->CheckBrowseMode())
            return;
        walked = true;
        row = TA_Job->FindJob(m_jobName);
        // Without a match the table stands on its last row, as after walking all of them.
        TA_Job->setCurrentRow(row >= 0 ? row : TA_Job->RecordCount() - 1);
    });
    if (row >= 0) {
        BT_WeiterClick();
        // An error that escaped the run leaves the window open for the person at the screen;
        // without a display nobody could close it.
        if (m_end != SessionEnd::Error || !hasDisplay())
            closeItself();
        return;
    }
    if (hasDisplay())
        return; // the window stays open for interactive use
    endWithoutRun(walked);
}

void TDatensicherung::endWithoutRun(bool walked) {
    // Nobody is at the screen: end instead of waiting. An import from the clipboard has done
    // its work; any other name that matches no job is an error the scheduler must see.
    if (!walked) {
        m_end = SessionEnd::Failed;
        writeJournal(RunRecorder(m_jobArgument)
                         .finish(kJournalRefused, exitCode(), {},
                                 {QStringLiteral("Jobliste unvollständig, nichts ausgeführt")}));
    } else if (importsFromClipboard()) {
        m_end = m_importFailed ? SessionEnd::Failed : SessionEnd::Interactive;
    } else {
        const QString notFound = QStringLiteral("Job \"%1\" nicht gefunden").arg(m_jobArgument);
        std::fprintf(stderr, "%s\n", qPrintable(notFound));
        m_end = SessionEnd::NoSuchJob;
        writeJournal(
            RunRecorder(m_jobArgument).finish(kJournalRefused, exitCode(), {}, {notFound}));
    }
    closeItself();
}

void TDatensicherung::closeItself() {
    m_closingItself = true;
    close();
}

// ---- archive retention and run journal ------------------------------------------------------

QList<OtherJob> TDatensicherung::otherJobs() const {
    QList<OtherJob> others;
    for (int row = 0; row < TA_Job->RecordCount(); ++row) {
        if (row == TA_Job->currentRow())
            continue;
        const JobFieldReader other = [this, row](const QString& field) {
            return TA_Job->value(row, JobFieldIndex(field));
        };
        const RetentionJob job = RetentionJobOf(other);
        others.append({job.name, job.zielpfad, job.mandant});
    }
    return others;
}

// The job's retention with its calendar rule from Datensicherung.conf. A calendar rule that
// cannot be read keeps every archive (here and at the destinations): the job stamps, but no
// rule says what may go.
RetentionJob TDatensicherung::retentionJob() {
    RetentionJob job = RetentionJobOf(currentJob());
    const JobSettingsText settings = m_jobSettings->read();
    auto key = [&](const char* name) { return settings.value(job.name, QLatin1String(name)); };
    const std::optional<CalendarRule> calendar =
        CalendarRuleOf(key("AufbewahrenTage"), key("AufbewahrenWochen"), key("AufbewahrenMonate"));
    if (calendar) {
        job.calendar = *calendar;
    } else if (job.mandant == QLatin1String("1")) {
        logText(m_ctx.onLog, QStringLiteral("AufbewahrenTage, -Wochen oder -Monate ist keine "
                                            "Anzahl: alte Sicherungen bleiben erhalten"));
        job.mandant.clear();
    }
    return job;
}

bool TDatensicherung::keepNewestArchives() {
    return KeepNewestArchives(m_ctx, m_retention, m_ctx.archiveWritten, otherJobs());
}

bool TDatensicherung::copyOffsite(const QStringList& files) {
    const RetentionJob& retention = m_retention;
    const JobSettingsText settings = m_jobSettings->read();
    OffsiteJob job{retention.name,
                   retention.zielpfad,
                   retention.mandant,
                   retention.aufbewahren,
                   remote::ReadDestinations(
                       [&](const QString& key) { return settings.value(retention.name, key); }),
                   HomePath() + QStringLiteral("known_hosts"),
                   retention.calendar};
    if (job.destinations.destinations.isEmpty() && job.destinations.problems.isEmpty())
        return true;
    return CopyOffsite(m_ctx, job, files, otherJobs());
}

void TDatensicherung::writeJournal(const JournalEntry& entry) {
    runGuarded([&] { AppendJournal(journalFilePath(), entry); });
}

// The run's messages to web services; whatever becomes of them, the run's result stands.
void TDatensicherung::sendWebhooks(const JournalEntry& entry) {
    JobSettingsText settings;
    try {
        settings = m_jobSettings->read();
    } catch (const text::FileError&) {
        return; // without the file the job names no webhooks
    }
    SendWebhooks(ReadWebhooks([&](const QString& key) { return settings.value(entry.job, key); }),
                 entry, m_ctx.onLog);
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
