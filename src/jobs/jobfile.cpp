#include "jobs/jobfile.h"

#include "base/helpers.h"
#include "base/jobname.h"
#include "platform/text/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace ds {

QString JobLineValue(const JobTable& table, int row) {
    QString value;
    for (int field : JobFileFieldOrder()) {
        value += QuoteListItem(table.value(row, field), u'~');
        value += u'~';
    }
    return value;
}

qsizetype FindJobLine(const QStringList& lines, const QString& key) {
    qsizetype folded = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView lineKey = QStringView(line).left(eq);
        if (lineKey == key)
            return i;
        if (folded < 0 && SameJobName(lineKey, key))
            folded = i;
    }
    return folded;
}

JobFile::JobFile(QString path) : m_path(std::move(path)) {}

bool JobFile::cacheIsCurrent() const {
    if (!m_cached)
        return false;
    const QFileInfo info(m_path);
    if (!info.exists())
        return m_size < 0;
    return info.lastModified() == m_modified && info.size() == m_size;
}

void JobFile::remember(text::TextLines content) {
    m_content = std::move(content);
    m_cached = true;
    const QFileInfo info(m_path);
    m_modified = info.exists() ? info.lastModified() : QDateTime();
    m_size = info.exists() ? info.size() : -1;
}

const text::TextLines& JobFile::content() {
    if (!cacheIsCurrent())
        remember(text::readTextLines(m_path).value_or(text::TextLines()));
    return m_content;
}

void JobFile::SaveJob(const JobTable& table, bool remove) {
    QStringList list = lines();
    const QString key = QStringLiteral("JOB_") + table.FieldValue(QStringLiteral("Name"));
    const qsizetype found = FindJobLine(list, key);
    if (remove) {
        if (found < 0)
            return;
        list.removeAt(found);
    } else {
        const QString line = key + u'=' + JobLineValue(table, table.currentRow());
        if (found >= 0) {
            if (list.at(found) == line)
                return;
            list[found] = line;
        } else {
            list.append(line);
        }
    }
    text::writeLines(m_path, list, QFile::ReadOwner | QFile::WriteOwner);
    remember(text::TextLines::fromLines(list));
}

namespace {

// Table indices of the further fields, looked up once.
const QList<int>& settingsFields() {
    static const QList<int> fields = [] {
        QList<int> f;
        for (const QString& key : JobSettingsKeys())
            f.append(JobFieldIndex(key));
        return f;
    }();
    return fields;
}

// The values of a job line (after "=") into the fields of its row, each cut to its width.
void expandJobValues(QStringView stored, QStringList& row) {
    const QList<int>& order = JobFileFieldOrder();
    QStringList items;
    SplitList(stored.toString(), items, u'~', false);
    for (qsizetype k = 0; k < order.size() && k < items.size(); ++k)
        row[order.at(k)] = items.at(k).left(JobFields().at(order.at(k)).width);
}

// Where the name ("JOB_" + name before "=") and the values (after "=") of a job line lie in
// source, the line being length characters from start.
JobTable::StoredRow storedJobLine(const QString& source, qsizetype start, qsizetype length) {
    const QStringView line = QStringView(source).mid(start, length);
    const qsizetype eq = line.indexOf(u'=');
    const qsizetype keyLength = eq < 0 ? line.size() : eq;
    const qsizetype nameFrom = qMin<qsizetype>(4, keyLength);
    return {source, start + nameFrom, keyLength - nameFrom, start + eq + 1,
            eq < 0 ? -1 : line.size() - eq - 1};
}

// Appends the row of one job line and posts it; false when the post was refused (the row then
// stays in the insert state). The line's values stay in source until first asked for; the
// further fields of the job come from settings when given.
bool appendJobLine(JobTable& table, const QString& source, qsizetype start, qsizetype length,
                   const JobSettingsText* settings) {
    static const int nameField = JobFieldIndex(QStringLiteral("Name"));
    JobTable::StoredRow stored = storedJobLine(source, start, length);
    table.Append();
    if (settings) {
        const QStringView name = QStringView(source).mid(
            stored.nameFrom, qMin<qsizetype>(stored.nameLength, JobFields().at(nameField).width));
        const QStringList& keys = JobSettingsKeys();
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const QString value = settings->value(name, keys.at(k));
            if (!value.isEmpty()) // a new row's fields are empty already
                table.SetFieldValue(settingsFields().at(k), value);
        }
    }
    // Last: a value set after this would split the line at once.
    table.setStoredRow(std::move(stored), expandJobValues);
    return table.Post();
}

// "JOB" in any letter case. No other character folds to these three letters, so the ASCII
// case bit tells (a generic comparison costs more than the rest of an unsplit row).
bool isJobLine(QStringView line) {
    auto letterAt = [&](qsizetype i, char16_t lower) {
        return i < line.size() && (line.at(i).unicode() | 0x20) == lower;
    };
    return letterAt(0, u'j') && letterAt(1, u'o') && letterAt(2, u'b');
}

} // namespace

bool LoadJobLines(JobTable& table, const QStringList& lines, const JobSettingsText* settings) {
    table.beginBulkLoad();
    const auto finish = qScopeGuard([&] { table.endBulkLoad(); });
    for (const QString& line : lines) {
        if (isJobLine(line) && !appendJobLine(table, line, 0, line.size(), settings))
            return false;
    }
    table.First();
    return true;
}

bool LoadJobLines(JobTable& table, const text::TextLines& content,
                  const JobSettingsText* settings) {
    // A copy shares the text: a post that writes the job file replaces the file's content.
    const text::TextLines lines = content;
    table.beginBulkLoad();
    const auto finish = qScopeGuard([&] { table.endBulkLoad(); });
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const text::TextLines::Span line = lines.span(i);
        if (isJobLine(lines.at(i)) &&
            !appendJobLine(table, lines.text(), line.start, line.length, settings))
            return false;
    }
    table.First();
    return true;
}

QList<qsizetype> ImportJobLines(JobTable& table, const QStringList& lines,
                                const JobSettingsText* settings) {
    QList<qsizetype> refused;
    table.beginBulkLoad();
    const auto finish = qScopeGuard([&] { table.endBulkLoad(); });
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!isJobLine(line) || appendJobLine(table, line, 0, line.size(), settings))
            continue;
        table.Cancel();
        refused.append(i);
    }
    table.First();
    return refused;
}

} // namespace ds
