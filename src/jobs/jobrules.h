#pragma once
// The rules of the job table: a job needs a name; every post writes the job's line into the
// job file, every delete of a named job removes it.

#include "base/derivednames.h"
#include "jobs/jobfile.h"
#include "jobs/jobsettingsfile.h"
#include "jobs/jobtable.h"

namespace ds {

// The database of the job in row (its name, protocol, server and database path).
JobDatabase JobDatabaseOf(const JobTable& table, int row);
// The databases of every job of the table but the one in exceptRow.
QList<JobDatabase> OtherJobDatabases(const JobTable& table, int exceptRow);

class JobRules {
public:
    JobRules(JobTable& table, JobFile& file);
    // While jobs are loaded from the job file itself, posts are not written back: the file
    // already holds them, and a line the table had to cut must not be overwritten.
    void setWriteThrough(bool on) { m_writeThrough = on; }
    // The file of the further job settings; posts and deletes write it as well (renamed and
    // deleted jobs take their section along). Without it those settings are not stored.
    void setSettingsFile(JobSettingsFile* settings) { m_settings = settings; }

    // The before-post rule: false (after a message) when the row cannot be stored. A job that
    // is new or whose database changed is stored with a warning when its database derives the
    // same files as another job's (base/derivednames.h).
    bool BeforePost(JobTable& table);
    void BeforeDelete(JobTable& table);

private:
    void saveSettings(const JobTable& table);
    void warnOfSharedFiles(const JobTable& table) const;

    JobFile& m_file;
    JobSettingsFile* m_settings = nullptr;
    bool m_writeThrough = true;
};

} // namespace ds
