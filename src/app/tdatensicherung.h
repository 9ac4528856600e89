#pragma once
// The main window: builds the page control with the pages "Einstellungen", "Ausführen",
// "Historie" and "QOR-Pascal", owns the components they share (job and history tables, database
// services, archive and mail components, run log and run context) and wires them together.
// The pages lay themselves out; the modules do the work.

#include "app/commandline.h"
#include "base/gui/focushighlight.h"
#include "jobs/jobfile.h"
#include "jobs/jobrules.h"
#include "jobs/jobsettingsfile.h"
#include "jobs/jobtable.h"
#include "platform/archive/zip.h"
#include "platform/firebird/ibservices.h"
#include "platform/mail/msg.h"
#include "platform/mail/smtp.h"
#include "report/reportrun.h"
#include "run/filelock.h"
#include "run/runcontext.h"
#include "run/runjournal.h"
#include "run/runlocks.h"
#include "run/runlog.h"
#include "run/runner.h"
#include "steps/archive/retention.h"

#include <QMainWindow>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;
class QTabWidget;

namespace ds {

class HistoryModel;
class HistoryPage;
class JobDataSet;
class RunPage;
class SettingsPage;
class TpPrint;

class TDatensicherung : public QMainWindow {
    Q_OBJECT
public:
    // jobArgument: the first command-line argument (a job to run unattended, or "CLIPBOARD").
    explicit TDatensicherung(const QString& jobArgument, QWidget* parent = nullptr);
    ~TDatensicherung() override;

    JobTable& jobs() { return *TA_Job; }
    RunContext& runContext() { return m_ctx; }
    const RunLog& runLog() const { return m_runLog; }
    StepHandlers& steps() { return m_steps; }
    // The report data module, created by the program entry after the window.
    void setPrint(TpPrint* print);
    TpPrint* print() const { return m_print; }
    QString jobFilePath() const;
    QString protocolFilePath() const;
    // Beside the job file: the further job settings and the run journal.
    QString jobSettingsFilePath() const;
    QString journalFilePath() const;
    HistoryModel* history() const { return TA_Historie; }

    // How the session ended; the program entry turns it into the exit code.
    SessionEnd sessionEnd() const { return m_end; }
    int exitCode() const { return SessionExitCode(m_end); }
    bool unattended() const { return !m_jobArgument.isEmpty(); }

public slots:
    void ShowStatus(bool toLog, const QString& text);
    void BT_WeiterClick();
    void BT_TestClick();
    // Probes the current job's destinations off the machine and says what failed.
    void testDestinations();
    void WMStartJob();
    void PageChange(int index);
    void LoadHistory();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createForm();
    void loadJobs();
    void importJobs(const QStringList& lines, const JobSettingsText& settings);
    bool importsFromClipboard() const;
    void buildWindow();
    QWidget* buildInfoButton();
    void createComponents();
    void wireSteps();
    void handOverToPrint();
    // Every attachment of the job's run or check logs in with the program's credentials and the
    // job's role (its "Rolle", else ISC_ROLE).
    void takeJobLogin(const JobFieldReader& job);
    // The job's "Serverwartezeit" from Datensicherung.conf as the limit of every wait for a
    // database server.
    void applyServerWaitLimit(const QString& jobName);
    // The report designer on the current job's template, with the job's database.
    void openReportDesigner();
    JobFieldReader currentJob() const;
    void writeProtocol();
    void showError(const QString& message);
    bool keepNewestArchives();
    bool copyOffsite(const QStringList& files);
    RetentionJob retentionJob();
    RetentionJob m_retention; // of the step that runs
    QList<OtherJob> otherJobs() const;
    void writeJournal(const JournalEntry& entry);
    void sendWebhooks(const JournalEntry& entry);
    bool runGuarded(const std::function<void()>& action);
    // The job's run lock for the run that starts; false (after a message) when another run of
    // the job holds it or it cannot be taken.
    bool takeRunLock(std::optional<FileLock>& lock);
    // The locks on the files the job's database steps derive (run/runlocks.h); false, after a
    // message and a journal line, when another run works on one of them.
    bool takeDerivedFileLocks(DerivedFileLocks& locks);
    void runEnabled(bool on);
    // Unattended without a display and no job ran: say why and end.
    void endWithoutRun(bool walked);
    // The close after an unattended run: nobody is asked.
    void closeItself();
    // A job with unsaved changes: asks to save, discard or cancel; false keeps the window.
    bool maySaveJob();
    // Closes the report designers (each asks about its unsaved report); false when one stays.
    bool closeDesigners();

    QString m_jobArgument;
    QString m_jobName;
    RunContext m_ctx;
    RunLog m_runLog;
    StepHandlers m_steps;
    fb::IBBackup* IBBackup = nullptr;
    fb::IBRestore* IBRestore = nullptr;
    fb::IBConfig* IBConfig = nullptr;
    fb::ServerProp* ServerProp = nullptr;
    TpPrint* m_print = nullptr;
    // What the print and SQL export steps of the current run work on.
    ReportRun m_reportRun;
    archive::Zip Zip;
    mail::SMTP SMTP;
    mail::Msg Msg;
    SessionEnd m_end = SessionEnd::Interactive;
    bool m_startPosted = false;
    bool m_closingItself = false;
    bool m_echoRunLog = false;
    bool m_jobsIncomplete = false; // the loading stopped at a row whose post was refused
    bool m_importFailed = false;   // the clipboard gave no job, or one was left out

    JobTable* TA_Job = nullptr;
    JobDataSet* m_jobDataSet = nullptr;
    std::unique_ptr<JobFile> m_jobFile;
    std::unique_ptr<JobRules> m_jobRules;
    std::unique_ptr<JobSettingsFile> m_jobSettings;
    HistoryModel* TA_Historie = nullptr;
    FocusHighlight* m_focusHighlight = nullptr;

    QTabWidget* PageControl = nullptr;
    SettingsPage* TS_Einstellungen = nullptr;
    RunPage* TS_Ausfuehren = nullptr;
    HistoryPage* TS_Historie = nullptr;
    QWidget* TS_Pascal = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label5 = nullptr;
    QProgressBar* Animate = nullptr;
    QPushButton* BT_Weiter = nullptr;
    QPushButton* BT_Test = nullptr;
};

} // namespace ds
