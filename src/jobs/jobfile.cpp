#include "jobs/jobfile.h"

#include "base/helpers.h"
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
        if (folded < 0 && lineKey.compare(key, Qt::CaseInsensitive) == 0)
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

void JobFile::remember(const QStringList& lines) {
    m_lines = lines;
    m_cached = true;
    const QFileInfo info(m_path);
    m_modified = info.exists() ? info.lastModified() : QDateTime();
    m_size = info.exists() ? info.size() : -1;
}

QStringList JobFile::lines() {
    if (!cacheIsCurrent())
        remember(text::readLines(m_path).value_or(QStringList()));
    return m_lines;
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
    remember(list);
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
void expandJobValues(const QString& stored, QStringList& row) {
    const QList<int>& order = JobFileFieldOrder();
    QStringList items;
    SplitList(stored, items, u'~', false);
    for (qsizetype k = 0; k < order.size() && k < items.size(); ++k)
        row[order.at(k)] = items.at(k).left(JobFields().at(order.at(k)).width);
}

// Appends the row of one job line and posts it; false when the post was refused (the row then
// stays in the insert state). The line's values are split when first asked for; the further
// fields of the job come from settings when given.
bool appendJobLine(JobTable& table, const QString& line, const JobSettingsText* settings) {
    static const int nameField = JobFieldIndex(QStringLiteral("Name"));
    const qsizetype eq = line.indexOf(u'=');
    table.Append();
    table.SetFieldValue(nameField, (eq < 0 ? line : line.left(eq)).mid(4, 20));
    if (settings) {
        const QString name = table.FieldValue(nameField);
        const QStringList& keys = JobSettingsKeys();
        for (qsizetype k = 0; k < keys.size(); ++k)
            table.SetFieldValue(settingsFields().at(k), settings->value(name, keys.at(k)));
    }
    // Last: a value set after this would split the line at once.
    if (eq >= 0)
        table.setStoredValues(line.mid(eq + 1), expandJobValues);
    return table.Post();
}

bool isJobLine(const QString& line) {
    return line.startsWith(QLatin1String("JOB"), Qt::CaseInsensitive);
}

} // namespace

bool LoadJobLines(JobTable& table, const QStringList& lines, const JobSettingsText* settings) {
    table.beginBulkLoad();
    const auto finish = qScopeGuard([&] { table.endBulkLoad(); });
    for (const QString& line : lines) {
        if (isJobLine(line) && !appendJobLine(table, line, settings))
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
        if (!isJobLine(lines.at(i)) || appendJobLine(table, lines.at(i), settings))
            continue;
        table.Cancel();
        refused.append(i);
    }
    table.First();
    return refused;
}

} // namespace ds
