/*
 * Builds the current run's log as timed lines, appends one protocol line per run to a file shared
 * by all runs, and reads a job's history back. WriteProtocol flattens the log into "key=body" and
 * rewrites the file only while the protocol lock is held. LoadHistory undoes that flattening,
 * picking lines by the job prefix that ProtocolKey produces.
 */
#include "run/runlog.h"

#include "base/clock.h"
#include "base/datetimetext.h"
#include "base/helpers.h"
#include "platform/text/textfile.h"
#include "run/runlocks.h"

#include <QFile>

namespace ds {

void RunLog::AddTimedLines(const QString& text) {
    for (const QString& line : text::splitLines(text))
        m_lines.append(LongTimeText(Clock::now().time()) + u' ' + line);
}

QString RunLog::text() const {
    return m_lines.join(QStringLiteral("\r\n"));
}

QString ProtocolKey(const QString& jobName, const QDateTime& at) {
    QString key = jobName + u'_' + DateTimeText(at);
    ReplaceAll(QStringLiteral(" "), QStringLiteral("_"), key);
    return key;
}

void WriteProtocol(const QString& protocolPath, const QString& jobName, const QStringList& runLog) {
    if (jobName.isEmpty())
        return;
    QString body;
    for (const QString& line : runLog) {
        // Every line, the last one too, is followed by "~": the log "a", "b" gives "a~b~".
        body += line;
        body += u'~';
    }
    // Another run may be appending its own line: read, change and write under the lock.
    const std::optional<FileLock> lock =
        FileLock::lock(ProtocolLockPath(protocolPath), kProtocolLockWait);
    // No lock after kProtocolLockWait (30 s): the entry is dropped and the caller gets a
    // FileError.
    if (!lock)
        throw text::FileError(
            QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: ein anderer Lauf hält "
                           "sie seit %2 Sekunden gesperrt")
                .arg(protocolPath)
                .arg(kProtocolLockWait.count())
                .toStdString());
    QStringList lines = text::readLines(protocolPath).value_or(QStringList());
    lines.append(ProtocolKey(jobName, Clock::now()) + u'=' + body);
    // Cutting from the front keeps the newest lines: 501 lines lose the first one.
    if (lines.size() > kMaxProtocolLines)
        lines.remove(0, lines.size() - kMaxProtocolLines);
    // The run logs name the databases, folders and mail addresses: for the owner's eyes only.
    text::writeLines(protocolPath, lines, QFile::ReadOwner | QFile::WriteOwner);
}

QList<HistoryEntry> LoadHistory(const QString& protocolPath, const QString& jobName) {
    const QStringList lines = text::readLines(protocolPath).value_or(QStringList());
    QString prefix = jobName;
    ReplaceAll(QStringLiteral(" "), QStringLiteral("_"), prefix);
    prefix += u'_';
    // n skips the prefix, so mid(n, 20) keeps at most 20 characters of the date-and-time part of
    // the key.
    const qsizetype n = prefix.size();
    QList<HistoryEntry> entries;
    // WriteProtocol appends, so walking from the end gives newest first.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines.at(i);
        if (!line.startsWith(prefix))
            continue;
        QString text = TextAfter(line, u'=');
        text.replace(u'~', u'\n');
        entries.append({TextBefore(line, u'=').mid(n, 20), text});
    }
    return entries;
}

} // namespace ds
