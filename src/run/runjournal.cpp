/*
 * Keeps a run journal: one compact JSON line per run, appended under a lock file and trimmed to
 * the newest lines. Readers find a job's runs newest first. RunRecorder collects a run as it
 * happens: watch wraps the step handlers so each call adds a step code to a list shared with the
 * recorder, and finish builds the JournalEntry. JournalLine turns that entry into the line
 * AppendJournal writes and ParseJournalLine reads back. ScanJournal, ReadLastRuns and ReadJournal
 * pick a job's lines by a text match before parsing them.
 */
#include "run/runjournal.h"

#include "base/clock.h"
#include "platform/text/atomicfile.h"
#include "platform/text/textfile.h"
#include "run/filelock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <optional>

namespace ds {
namespace {

constexpr int kLockWaitMs = 30000;

// ISO 8601 with the zone's offset, e.g. 2026-12-13T02:00:05+01:00.
QString isoText(const QDateTime& at) {
    // Pinned to a fixed offset equal to the time's own, so the ISO text carries that numeric
    // offset and ParseJournalLine reads back the same instant.
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

[[noreturn]] void fail(const QString& path, const QString& why) {
    throw text::FileError(QStringLiteral("Journal \"%1\" kann nicht geschrieben werden: %2")
                              .arg(path, why)
                              .toStdString());
}

// The bytes of the file, or none when it does not exist.
QByteArray readAll(const QString& path) {
    QFile file(path);
    // A missing journal reads like an empty one; a file that exists but cannot be read throws.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw text::FileError(QStringLiteral("Journal \"%1\" kann nicht gelesen werden: %2")
                                  .arg(path, file.errorString())
                                  .toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw text::FileError(QStringLiteral("Journal \"%1\" kann nicht gelesen werden: %2")
                                  .arg(path, file.errorString())
                                  .toStdString());
    return bytes;
}

// The start of each of the last keep lines of bytes (a last line without a line break counts).
qsizetype startOfLastLines(const QByteArray& bytes, int keep) {
    // A final break ends the last line, so it is stepped over. For "a\nb\nc\n" and keep 2 the
    // search meets the break after b, then the one after a, and returns 2, the start of "b". With
    // fewer lines than keep, or keep 0, it returns 0 and the whole text is kept.
    qsizetype end = bytes.size();
    if (end > 0 && bytes.at(end - 1) == '\n')
        --end;
    int seen = 0;
    for (qsizetype i = end - 1; i >= 0; --i) {
        if (bytes.at(i) == '\n' && ++seen == keep)
            return i + 1;
    }
    return 0;
}

int countLines(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return 0;
    return int(bytes.count('\n')) + (bytes.endsWith('\n') ? 0 : 1);
}

// The text by which a line of this job can be told quickly, as the writer spells it.
QByteArray jobNeedle(const QString& job) {
    // The compact writer spells the pair as "job":"<name>" with the same escaping as the journal
    // line, so cutting the braces leaves text each line of this job holds. The closing quote keeps
    // a longer job name that begins with this one from matching.
    QByteArray needle =
        QJsonDocument(QJsonObject{{QStringLiteral("job"), job}}).toJson(QJsonDocument::Compact);
    return needle.mid(1, needle.size() - 2); // without the braces
}

} // namespace

QString JournalResult(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Succeeded:
        return kJournalOk;
    case RunOutcome::Refused:
        return kJournalRefused;
    case RunOutcome::Aborted:
        return kJournalAborted;
    case RunOutcome::Failed:
        break;
    }
    return kJournalFailed;
}

QByteArray JournalLine(const JournalEntry& entry) {
    QJsonArray steps;
    for (int code : entry.steps)
        steps.append(code);
    // QJsonObject keeps its keys sorted, so the written order does not follow this list; readers
    // find fields by key.
    QJsonObject object{
        {QStringLiteral("job"), entry.job},
        {QStringLiteral("start"), isoText(entry.start)},
        {QStringLiteral("end"), isoText(entry.end)},
        {QStringLiteral("result"), entry.result},
        {QStringLiteral("exit_code"), entry.exitCode},
        {QStringLiteral("steps"), steps},
        {QStringLiteral("log"), QJsonArray::fromStringList(entry.log)},
    };
    QJsonArray copies;
    for (const CopyRecord& copy : entry.copies)
        copies.append(QJsonObject{{QStringLiteral("destination"), copy.destination},
                                  {QStringLiteral("object"), copy.object},
                                  {QStringLiteral("bytes"), copy.bytes},
                                  {QStringLiteral("sha256"), copy.sha256}});
    object.insert(QStringLiteral("copies"), copies);
    // A null archive reads back as an empty path with bytes -1.
    if (!entry.archivePath.isEmpty())
        object.insert(QStringLiteral("archive"),
                      QJsonObject{{QStringLiteral("path"), entry.archivePath},
                                  {QStringLiteral("bytes"), entry.archiveBytes}});
    else
        object.insert(QStringLiteral("archive"), QJsonValue::Null);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<JournalEntry> ParseJournalLine(QByteArrayView line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    // Only an object with string job and result and two valid ISO times counts; any other line,
    // such as one cut by a crash, gives nullopt and is skipped. Other missing fields fall back to
    // zero or empty.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    JournalEntry e;
    if (!o.value(QStringLiteral("job")).isString() || !o.value(QStringLiteral("result")).isString())
        return std::nullopt;
    e.job = o.value(QStringLiteral("job")).toString();
    e.result = o.value(QStringLiteral("result")).toString();
    e.start = QDateTime::fromString(o.value(QStringLiteral("start")).toString(), Qt::ISODate);
    e.end = QDateTime::fromString(o.value(QStringLiteral("end")).toString(), Qt::ISODate);
    if (!e.start.isValid() || !e.end.isValid())
        return std::nullopt;
    e.exitCode = o.value(QStringLiteral("exit_code")).toInt();
    for (const QJsonValue& code : o.value(QStringLiteral("steps")).toArray())
        e.steps.append(code.toInt());
    const QJsonObject archive = o.value(QStringLiteral("archive")).toObject();
    e.archivePath = archive.value(QStringLiteral("path")).toString();
    e.archiveBytes = archive.contains(QStringLiteral("bytes"))
                         ? qint64(archive.value(QStringLiteral("bytes")).toDouble())
                         : -1;
    for (const QJsonValue& logLine : o.value(QStringLiteral("log")).toArray())
        e.log.append(logLine.toString());
    for (const QJsonValue& value : o.value(QStringLiteral("copies")).toArray()) {
        const QJsonObject copy = value.toObject();
        e.copies.append({copy.value(QStringLiteral("destination")).toString(),
                         copy.value(QStringLiteral("object")).toString(),
                         qint64(copy.value(QStringLiteral("bytes")).toDouble()),
                         copy.value(QStringLiteral("sha256")).toString()});
    }
    return e;
}

QString JournalLockPath(const QString& path) {
    return path + QStringLiteral(".lock");
}

void AppendJournal(const QString& path, const JournalEntry& entry, int maxLines) {
    // The lock file beside the journal keeps writers from interleaving; the lock object stays in
    // scope to the end of the function, through both paths.
    const std::optional<FileLock> lock =
        FileLock::lock(JournalLockPath(path), std::chrono::milliseconds(kLockWaitMs));
    if (!lock)
        fail(path, QStringLiteral("gesperrt"));
    const QByteArray line = JournalLine(entry) + "\r\n";
    const QByteArray before = readAll(path);
    if (countLines(before) + 1 > maxLines) {
        // Rewritten whole: the newest lines and this one, through a temporary file.
        QByteArray kept = before.mid(startOfLastLines(before, maxLines - 1));
        if (!kept.isEmpty() && !kept.endsWith('\n'))
            kept += "\r\n";
        text::writeBytes(path, maxLines > 1 ? kept + line : line,
                         QFile::ReadOwner | QFile::WriteOwner);
        return;
    }
    QFile file(path);
    const bool created = !file.exists();
    // Unbuffered: the line reaches the file in one write at its end.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        fail(path, file.errorString());
    if (created)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A line cut by a crash stays alone on its line.
    const QByteArray bytes = !before.isEmpty() && !before.endsWith('\n') ? "\r\n" + line : line;
    // A short write counts as a failure too; errno gives the system's reason.
    if (file.write(bytes) != bytes.size())
        fail(path, text::SystemErrorText(errno));
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(path, file.errorString());
}

namespace {

// The lines of bytes that hold needle, newest first (without their line ends).
QList<QByteArrayView> linesWith(const QByteArray& bytes, const QByteArray& needle) {
    // The views point into bytes, so the caller must keep bytes alive while using them, as its
    // callers do with their local copy.
    QList<QByteArrayView> found;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line(bytes.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains(needle))
            found.append(line);
        start = end + 1;
    }
    std::reverse(found.begin(), found.end());
    return found;
}

} // namespace

// Lines come newest first, and visit returning false stops the scan; a matching line that does not
// parse, or names another job, is passed over.
void ScanJournal(const QString& path, const QString& job,
                 const std::function<bool(const JournalEntry&)>& visit) {
    const QByteArray bytes = readAll(path);
    for (QByteArrayView line : linesWith(bytes, jobNeedle(job))) {
        const std::optional<JournalEntry> entry = ParseJournalLine(line);
        if (entry && entry->job == job && !visit(*entry))
            return;
    }
}

LastRuns ReadLastRuns(const QString& path, const QString& job) {
    // Inside a JSON string every double quote is escaped, so this text marks a good run's
    // own result: the lines of failed runs need not be parsed.
    static const QByteArray good = QByteArrayLiteral("\"result\":\"ok\"");
    LastRuns runs;
    const QByteArray bytes = readAll(path);
    for (QByteArrayView line : linesWith(bytes, jobNeedle(job))) {
        // Once the newest run is known only a good one is still wanted, so lines without the ok
        // result text are skipped unparsed.
        if (runs.last && !line.contains(good))
            continue;
        std::optional<JournalEntry> entry = ParseJournalLine(line);
        if (!entry || entry->job != job)
            continue;
        if (!runs.last)
            runs.last = entry;
        if (entry->succeeded()) {
            runs.lastGood = std::move(entry);
            break;
        }
    }
    return runs;
}

QList<JournalEntry> ReadJournal(const QString& path, const QString& job, int limit) {
    QList<JournalEntry> entries;
    ScanJournal(path, job, [&](const JournalEntry& entry) {
        entries.append(entry);
        // A limit of zero or less collects every entry of the job.
        return limit <= 0 || entries.size() < limit;
    });
    return entries;
}

RunRecorder::RunRecorder(QString job)
    : m_job(std::move(job)), m_start(Clock::now()), m_steps(std::make_shared<QList<int>>()) {}

StepHandlers RunRecorder::watch(const StepHandlers& steps) {
    StepHandlers w = steps;
    const auto codes = m_steps;
    // Each call first appends code to the shared list, then forwards its arguments and result; an
    // empty handler stays empty, so it records nothing.
    auto note = [codes](auto& handler, int code) {
        if (!handler)
            return;
        handler = [inner = handler, codes, code](auto&&... args) {
            codes->append(code);
            return inner(std::forward<decltype(args)>(args)...);
        };
    };
    // Stop and start share one handler, so the code comes from its argument: 2 for a start, 1 for
    // a stop.
    if (steps.serverStopStart)
        w.serverStopStart = [inner = steps.serverStopStart, codes](bool start) {
            codes->append(start ? 2 : 1);
            return inner(start);
        };
    note(w.backupDatabase, 3);
    note(w.restoreDatabase, 4);
    note(w.zipFiles, 5);
    note(w.unzipFiles, 6);
    note(w.replaceDatabaseFile, 7);
    note(w.printReport, 8);
    note(w.exportSql, 9);
    return w;
}

// The step list is copied as it stands now. The archive's size is read from the file at this
// moment.
JournalEntry RunRecorder::finish(const QString& result, int exitCode, const QString& archivePath,
                                 const QStringList& log) const {
    JournalEntry e;
    e.job = m_job;
    e.start = m_start;
    e.end = Clock::now();
    e.result = result;
    e.exitCode = exitCode;
    e.steps = *m_steps;
    e.archivePath = archivePath;
    if (!archivePath.isEmpty())
        e.archiveBytes = QFileInfo(archivePath).size();
    e.log = log;
    return e;
}

} // namespace ds
