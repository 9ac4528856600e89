#pragma once
// The main window: the job settings, the run page with its log, the history and the script
// page. It only builds the pages and wires the modules together; the work is done there.

#include "archive/zip.h"
#include "base/gui/focushighlight.h"
#include "firebird/ibservices.h"
#include "jobs/jobfile.h"
#include "jobs/jobrules.h"
#include "jobs/jobsettingsfile.h"
#include "jobs/jobtable.h"
#include "mail/msg.h"
#include "mail/smtp.h"
#include "run/filelock.h"
#include "run/runcontext.h"
#include "run/runjournal.h"
#include "run/runlog.h"
#include "run/runner.h"
#include "steps/archive/archivesteps.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;
class QTabWidget;
class QTableView;
class QWidget;

namespace ds {

class HistoryModel;
class TpPrint;
class JobBinding;

class TDatensicherung : public QMainWindow {
    Q_OBJECT
public:
    // jobArgument: the first command-line argument (a job to run unattended, or "CLIPBOARD").
    explicit TDatensicherung(const QString& jobArgument, QWidget* parent = nullptr);
    ~TDatensicherung() override;

    JobTable& jobs() { return *TA_Job; }
    RunContext& runContext() { return m_ctx; }
    const RunLog& runLog() const { return FRunLog; }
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

    // 0 after a successful unattended run or an interactive session, non-zero otherwise.
    int exitCode() const { return m_exitCode; }
    bool unattended() const { return !m_jobArgument.isEmpty(); }

public slots:
    void ShowStatus(bool toLog, const QString& text);
    void BT_WeiterClick();
    void BT_TestClick();
    void WMStartJob();
    void PageChange(int index);
    void LoadHistory();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void LoadJobs();
    void importJobs(const QStringList& lines, const JobSettingsText& settings);
    bool importsFromClipboard() const;
    void buildWindow();
    QWidget* buildSettingsPage();
    QWidget* buildRunPage();
    QWidget* buildHistoryPage();
    QWidget* buildNavigator();
    QWidget* buildInfoButton();
    void createComponents();
    void wireSteps();
    void handOverToPrint();
    void attachPicker(QLineEdit* edit, int picker);
    bool sendResultMail(const QString& recipients, const QString& subject);
    ArchiveJob archiveJob() const;
    void writeProtocol();
    void showError(const QString& message);
    // Archive retention, run journal: hooks into the settings page and the runs.
    void addRetentionGroup(QGridLayout* form, int& row, QWidget* page);
    bool keepNewestArchives();
    void writeJournal(const JournalEntry& entry);
    bool runGuarded(const std::function<void()>& action);
    // The job's run lock for the run that starts; false (after a message) when another run of
    // the job holds it or it cannot be taken.
    bool takeRunLock(std::optional<FileLock>& lock);

    QString m_jobArgument;
    QString FJobName;
    RunContext m_ctx;
    RunLog FRunLog;
    StepHandlers m_steps;
    fb::IBBackup* IBBackup = nullptr;
    fb::IBRestore* IBRestore = nullptr;
    fb::IBConfig* IBConfig = nullptr;
    fb::ServerProp* ServerProp = nullptr;
    TpPrint* m_print = nullptr;
    archive::Zip Zip;
    mail::SMTP SMTP;
    mail::Msg Msg;
    int m_exitCode = 0;
    bool m_startPosted = false;
    bool m_echoRunLog = false;
    bool m_jobsIncomplete = false; // the loading stopped at a row whose post was refused
    bool m_importFailed = false;   // the clipboard gave no job, or one was left out

    JobTable* TA_Job = nullptr;
    std::unique_ptr<JobFile> m_jobFile;
    std::unique_ptr<JobRules> m_jobRules;
    std::unique_ptr<JobSettingsFile> m_jobSettings;
    JobBinding* m_binding = nullptr;
    HistoryModel* TA_Historie = nullptr;
    FocusHighlight* m_focusHighlight = nullptr;

    QTabWidget* PageControl = nullptr;
    QWidget* TS_Einstellungen = nullptr;
    QWidget* TS_Ausfuehren = nullptr;
    QWidget* TS_Historie = nullptr;
    QWidget* TS_Pascal = nullptr;
    QTableView* GR_Job = nullptr;
    QTableView* GR_Historie = nullptr;
    QPlainTextEdit* MemoHistorie = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label5 = nullptr;
    QProgressBar* Animate = nullptr;
    QPushButton* BT_Weiter = nullptr;
    QPushButton* BT_Test = nullptr;
};

} // namespace ds
