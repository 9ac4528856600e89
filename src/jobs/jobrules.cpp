/*
 * JobRules hooks itself into a JobTable as its before-post and before-delete callbacks and keeps
 * the job file, and optionally the settings file, in step with the table. A post first needs a job
 * name. While write-through is on, it also needs values that survive the job file and a valid keep
 * count; it then writes the job line, then the further settings, and finally warns when a new or
 * changed database derives the same files as another job. A delete of a named job removes its line
 * and its settings section. The two free functions build the database descriptions that the
 * shared-files check compares.
 */
#include "jobs/jobrules.h"

#include "base/messagedialog.h"
#include "platform/text/windows1252.h"

namespace ds {
namespace {

const QString kCaption = QStringLiteral("Datensicherung");

// A value must come back from the job file as it went in: line breaks end a job line, and
// characters outside Windows-1252 cannot be stored.
bool valuesCanBeStored(const JobTable& table) {
    // A value with no line break and no code point above 0xFF skips both checks; any other value
    // is checked below, and a value holding a line break is reported as that even if it also fails
    // Windows-1252.
    for (int f = 0; f < JobFields().size(); ++f) {
        const QString value = table.FieldValue(f);
        bool suspicious = false;
        for (QChar c : value)
            suspicious |= c == u'\r' || c == u'\n' || c.unicode() > 0xFF;
        if (!suspicious)
            continue;
        const QString name = QString::fromLatin1(JobFields().at(f).name);
        if (value.contains(u'\r') || value.contains(u'\n')) {
            MessageDialog(QStringLiteral("!"), kCaption,
                          QStringLiteral("Das Feld \"%s\" darf keinen Zeilenumbruch enthalten."),
                          {name});
            return false;
        }
        if (!text::fitsWindows1252(value)) {
            MessageDialog(QStringLiteral("!"), kCaption,
                          QStringLiteral("Das Feld \"%s\" enthält Zeichen, die in Backup.ini "
                                         "nicht gespeichert werden können."),
                          {name});
            return false;
        }
    }
    return true;
}

// "Aufbewahren" is a count of archives: empty, or a whole number of 0 or more.
bool keepCountIsValid(const JobTable& table) {
    // Trimmed first, so " 3 " passes. An empty value passes because the loop never runs; "-1" or
    // "2.5" fail at the first non-digit.
    const QString keep = table.FieldValue(QStringLiteral("Aufbewahren")).trimmed();
    for (QChar c : keep) {
        if (c < u'0' || c > u'9') {
            MessageDialog(QStringLiteral("!"), kCaption,
                          QStringLiteral("\"Aufbewahren\" braucht eine ganze Zahl ab 0 "
                                         "(0 = alle Sicherungen behalten)."));
            return false;
        }
    }
    return true;
}

// An insert always counts as changed. In Edit state the four fields that make up the database are
// compared with their values from when editing began.
bool databaseChanged(const JobTable& table) {
    if (table.state() == JobTable::State::Insert)
        return true;
    for (const char* field : {"Name", "Protocol", "Servername", "Datenpfad"})
        if (table.OriginalValue(QLatin1String(field)) != table.FieldValue(QLatin1String(field)))
            return true;
    return false;
}

} // namespace

JobDatabase JobDatabaseOf(const JobTable& table, int row) {
    // Looks a field up by its name in JobFields() and reads it from the given row, not from the
    // current one.
    auto field = [&](const char* name) {
        return table.value(row, JobFieldIndex(QLatin1String(name)));
    };
    return {field("Name"), LocationOf(field("Protocol"), field("Servername"), field("Datenpfad"))};
}

// With exceptRow -1 no row matches it, so every job is returned.
QList<JobDatabase> OtherJobDatabases(const JobTable& table, int exceptRow) {
    QList<JobDatabase> others;
    for (int row = 0; row < table.RecordCount(); ++row)
        if (row != exceptRow)
            others.append(JobDatabaseOf(table, row));
    return others;
}

// The table holds lambdas that call this object, so it must stay alive for as long as the table
// can post or delete.
JobRules::JobRules(JobTable& table, JobFile& file) : m_file(file) {
    table.setBeforePost([this](JobTable& t) { return BeforePost(t); });
    table.setBeforeDelete([this](JobTable& t) { BeforeDelete(t); });
}

bool JobRules::BeforePost(JobTable& table) {
    // Runs even while write-through is off, so rows loaded from the job file need a name too.
    if (table.nameOf(table.currentRow()).isEmpty()) {
        MessageDialog(QStringLiteral("O"), kCaption, QStringLiteral("Bitte Namen eingeben"));
        return false;
    }
    // Values read from the job file itself came from Windows-1252 lines: nothing to check.
    if (m_writeThrough && (!valuesCanBeStored(table) || !keepCountIsValid(table)))
        return false;
    if (m_writeThrough) {
        // The job line is written before the settings and before any warning; the warning only
        // informs and never cancels the post.
        m_file.SaveJob(table, false);
        saveSettings(table);
        if (databaseChanged(table))
            warnOfSharedFiles(table);
    }
    return true;
}

void JobRules::saveSettings(const JobTable& table) {
    if (!m_settings)
        return;
    QList<JobSetting> values;
    for (const QString& key : JobSettingsKeys())
        values.append({key, table.FieldValue(key)});
    // Outside Edit state OriginalValue is empty, so a new job never counts as a rename. keepFormer
    // is true when another row still carries the former name by the job-name rule.
    const QString former = table.OriginalValue(QStringLiteral("Name"));
    m_settings->saveJob(table.FieldValue(QStringLiteral("Name")), former, values,
                        !former.isEmpty() && table.FindJob(former, table.currentRow()) >= 0);
}

void JobRules::warnOfSharedFiles(const JobTable& table) const {
    const JobDatabase job = JobDatabaseOf(table, table.currentRow());
    // One message for each other job whose database derives the same files.
    for (const JobDatabase& other :
         JobsSharingDerivedFiles(job, OtherJobDatabases(table, table.currentRow())))
        MessageDialog(QStringLiteral("!"), kCaption, QStringLiteral("%s"),
                      {SharedFilesWarning(job, other)});
}

void JobRules::BeforeDelete(JobTable& table) {
    // Delete cancels a pending edit before calling this, so the name read here is the stored one;
    // an unnamed row leaves both files untouched.
    const QString name = table.FieldValue(QStringLiteral("Name"));
    if (name.isEmpty())
        return;
    m_file.SaveJob(table, true);
    if (m_settings)
        m_settings->removeJob(name);
}

} // namespace ds
