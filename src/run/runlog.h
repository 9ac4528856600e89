#pragma once
// The run log (timed lines of the current run), the protocol file BackUp.Pro that keeps one
// line per run (at most 500), and the per-job history read back from it.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace ds {

class RunLog {
public:
    // Appends the lines of text (CR, LF or CR LF end a line), each as "<long time> <line>".
    void AddTimedLines(const QString& text);
    void clear() { m_lines.clear(); }
    const QStringList& lines() const { return m_lines; }
    // The lines joined by CR LF.
    QString text() const;

private:
    QStringList m_lines;
};

constexpr int kMaxProtocolLines = 500;

// "<job>_<short date> <long time>" with every blank turned into "_".
QString ProtocolKey(const QString& jobName, const QDateTime& at);

// Appends key=body (every run-log line followed by "~") to the protocol file and keeps its
// last 500 lines. Nothing happens for an empty job name. Throws text::FileError.
void WriteProtocol(const QString& protocolPath, const QString& jobName, const QStringList& runLog);

struct HistoryEntry {
    QString Datum;
    QString Text;
};

// The entries of a job, newest first: lines whose key begins with the job's name (blanks as
// "_") and "_"; the text with every "~" turned into a line feed. Throws text::FileError.
QList<HistoryEntry> LoadHistory(const QString& protocolPath, const QString& jobName);

} // namespace ds
