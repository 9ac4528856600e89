#pragma once
// The run journal Datensicherung.journal: one JSON object per line and run, for machines
// (monitoring, --check, --history). Appends are locked; the file keeps its newest lines only.

#include "run/runner.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ds {

constexpr int kMaxJournalLines = 10000;

// The result words of a run as the journal stores them.
QString JournalResult(RunOutcome outcome);
inline const QString kJournalOk = QStringLiteral("ok");
inline const QString kJournalFailed = QStringLiteral("fehler");
inline const QString kJournalAborted = QStringLiteral("abbruch");
inline const QString kJournalRefused = QStringLiteral("abgewiesen");

struct JournalEntry {
    QString job;
    QDateTime start;
    QDateTime end;
    QString result; // "ok", "fehler", "abbruch", "abgewiesen"
    int exitCode = 0;
    QList<int> steps; // the step codes run, in order
    QString archivePath;
    qint64 archiveBytes = -1; // -1: no archive written
    QStringList log;          // the run log lines
    QList<CopyRecord> copies; // verified copies off the machine

    bool succeeded() const { return result == kJournalOk; }
};

// One line of JSON (no line break).
QByteArray JournalLine(const JournalEntry& entry);
// The entry of one line; nothing for a cut or foreign line.
std::optional<JournalEntry> ParseJournalLine(QByteArrayView line);

// The lock file of the journal at path, held while an entry is appended.
QString JournalLockPath(const QString& path);

// Appends the entry as one line, under a lock, and cuts the file to its newest maxLines
// lines. The file is created readable by its owner only. Throws text::FileError.
void AppendJournal(const QString& path, const JournalEntry& entry, int maxLines = kMaxJournalLines);

// The entries of a job (name compared exactly), newest first; at most limit of them
// (0: all). Lines that are not journal entries are passed over. A missing file gives none.
// Throws text::FileError when the file cannot be read.
QList<JournalEntry> ReadJournal(const QString& path, const QString& job, int limit = 0);

// Visits the entries of a job, newest first, until visit returns false. Same rules as
// ReadJournal.
void ScanJournal(const QString& path, const QString& job,
                 const std::function<bool(const JournalEntry&)>& visit);

// The newest run of a job and its newest good run (the same when the newest was good); of
// the lines between them only those of good runs are parsed.
struct LastRuns {
    std::optional<JournalEntry> last;
    std::optional<JournalEntry> lastGood;
};
LastRuns ReadLastRuns(const QString& path, const QString& job);

// Notes one run for the journal: its start, the step codes the runner called and, at the
// end, the result.
class RunRecorder {
public:
    explicit RunRecorder(QString job);
    // The handlers that the runner is to call: those of steps, each noting its code first.
    StepHandlers watch(const StepHandlers& steps);
    // The entry for the run that has ended.
    JournalEntry finish(const QString& result, int exitCode, const QString& archivePath,
                        const QStringList& log) const;

private:
    QString m_job;
    QDateTime m_start;
    std::shared_ptr<QList<int>> m_steps;
};

} // namespace ds
