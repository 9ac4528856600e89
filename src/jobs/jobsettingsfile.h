#pragma once
// Datensicherung.conf: the settings of a job beyond the 21 values of its line in Backup.ini.
// INI text in UTF-8, one section per job named exactly as the job ("[Nacht]"), "key=value"
// lines in it. Lines the program does not know (other keys, comments) are kept as they are.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace ds {

// The job fields kept in this file rather than in Backup.ini, as keys of a job's section.
const QStringList& JobSettingsKeys();

struct JobSetting {
    QString key;
    QString value; // empty: the key is removed
};

// The file's text as lines, with the sections found in it.
class JobSettingsText {
public:
    explicit JobSettingsText(const QByteArray& bytes = {});
    QByteArray bytes() const;

    // The value of key in the job's section (keys without regard to letter case); empty when
    // there is none. The section is found by its exact name, else without regard to case.
    QString value(QStringView job, const QString& key) const;
    QString value(const QString& job, const QString& key) const {
        return value(QStringView(job), key);
    }
    bool hasSection(const QString& job) const { return findSection(job) >= 0; }

    // Sets the job's keys (an empty value removes the key). With a formerName the job was
    // renamed: its section moves along (or is copied when keepFormer, as another job still
    // has that name). A section left with nothing but blank lines is removed.
    void saveJob(const QString& job, const QString& formerName, const QList<JobSetting>& values,
                 bool keepFormer = false);
    void removeJob(const QString& job);

private:
    struct Section {
        QString name;
        qsizetype header; // line index of "[name]"
        qsizetype end;    // one past its last line
    };
    void parse();
    int findSection(QStringView job) const;
    int findSectionExactly(QStringView job) const;
    void setKey(int section, const QString& key, const QString& value);
    void removeSectionLines(int section);
    void appendSection(const QString& job);

    QList<QByteArray> m_lines; // without line ends
    QList<Section> m_sections;
    // The first section of each name, and of each name in case-folded form: a job is found
    // without a walk over all sections (loading looks up every job).
    QHash<QString, int> m_byName;
    QHash<QString, int> m_byFoldedName;
};

// The file on disk: read and written whole; every write goes through a temporary file,
// readable by its owner only, and only when the content changed. Throws text::FileError.
class JobSettingsFile {
public:
    explicit JobSettingsFile(QString path);
    const QString& path() const { return m_path; }

    JobSettingsText read() const;
    void saveJob(const QString& job, const QString& formerName, const QList<JobSetting>& values,
                 bool keepFormer = false);
    void removeJob(const QString& job);

private:
    void write(const JobSettingsText& before, const JobSettingsText& after);
    QString m_path;
};

} // namespace ds
