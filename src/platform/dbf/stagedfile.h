#pragma once
// A file written under a temporary name beside its final path. finish() flushes and closes it,
// commit() renames it over the final path; a file that is never committed is removed again,
// so an existing file at the final path stays as it was.

#include <QFile>
#include <QString>

namespace ds::dbf {

class StagedFile {
public:
    // Creates the temporary file; throws DbfError when it cannot be created.
    explicit StagedFile(const QString& finalPath);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    QFile& file() { return m_file; }
    const QString& finalPath() const { return m_finalPath; }

    // Throws DbfError when the file cannot be written; checks every write made so far.
    void write(const QByteArray& bytes);
    void writeAt(qint64 offset, const QByteArray& bytes);
    void finish();
    // Replaces the file at the final path; throws DbfError when that fails.
    void commit();

private:
    [[noreturn]] void fail(const QString& reason) const;

    QString m_finalPath;
    QFile m_file;
    bool m_committed = false;
};

// An existing file moved aside (renamed beside itself) while its replacement is put in place.
// Unless discard() is called, the destructor puts it back over whatever lies at its path then.
class SetAsideFile {
public:
    // Does nothing when no file exists at path; throws DbfError when it cannot be moved.
    explicit SetAsideFile(const QString& path);
    ~SetAsideFile();
    SetAsideFile(const SetAsideFile&) = delete;
    SetAsideFile& operator=(const SetAsideFile&) = delete;

    bool exists() const { return !m_aside.isEmpty(); }
    // Removes the file set aside.
    void discard();

private:
    QString m_path;
    QString m_aside;
};

} // namespace ds::dbf
