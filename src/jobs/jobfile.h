#pragma once
// The job file Backup.ini: one line per job, "JOB_" + name, "=", then the 21 other fields
// each followed by "~". Windows-1252 with CR LF; other lines are kept as they are.

#include "jobs/jobsettingsfile.h"
#include "jobs/jobtable.h"
#include "platform/text/textfile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ds {

// The stored value of a row: the 21 fields in file order, each followed by "~". A field that
// holds "~" or begins with a double quote is written quoted, so it reads back unchanged.
QString JobLineValue(const JobTable& table, int row);

// Index of the line whose key equals key: exactly if there is such a line, else without regard
// to letter case; -1 when there is none. Lines without "=" never match.
qsizetype FindJobLine(const QStringList& lines, const QString& key);

class JobFile {
public:
    explicit JobFile(QString path);
    const QString& path() const { return m_path; }

    // The file's text and lines (none when it does not exist). Read once, then again only
    // when the file changed on disk. Throws text::FileError when the file cannot be read.
    const text::TextLines& content();
    QStringList lines() { return content().lines(); }

    // Writes the line of the table's current row, or removes it. The file is written only
    // when its content changes, atomically and readable by its owner only.
    // Throws text::FileError when it cannot be read or written.
    void SaveJob(const JobTable& table, bool remove);

private:
    bool cacheIsCurrent() const;
    void remember(text::TextLines content);

    QString m_path;
    text::TextLines m_content;
    bool m_cached = false;
    QDateTime m_modified;
    qint64 m_size = -1;
};

// Appends one row per job line ("JOB" in any case at the start) and posts it; stops at the
// first row whose post is refused (a line with an empty name). Makes the first row current
// when every line was loaded. Returns false when the loading stopped early. The further
// fields of a job (JobSettingsKeys()) come from settings when given.
bool LoadJobLines(JobTable& table, const QStringList& lines,
                  const JobSettingsText* settings = nullptr);
// The same for the lines of a text (the job file's content): the rows share its text.
bool LoadJobLines(JobTable& table, const text::TextLines& lines,
                  const JobSettingsText* settings = nullptr);

// Imports job lines (from the clipboard): like LoadJobLines, but a row whose post is refused
// is dropped and the import goes on with the next line. Returns the indexes of the refused
// lines; the first row is current afterwards.
QList<qsizetype> ImportJobLines(JobTable& table, const QStringList& lines,
                                const JobSettingsText* settings = nullptr);

} // namespace ds
