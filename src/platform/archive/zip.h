#pragma once
// Zip: the program's zip archive component over libzip.
//
// An archive is opened for creation or as an existing one, filled or read, and closed.
// Creating never touches an existing archive of the same name before closeArchive():
// addFiles() writes a staging archive beside the target (or on a local disk when spanning),
// testFiles() reads that, and closeArchive() renames it over the target (or writes the
// volumes of a split archive to the media). A failure, a cancel or discardArchive() leaves
// the old archive as it was and no staging file behind.
//
// Entries are written deflated (level 6 unless changed, on all cores unless told otherwise)
// and, with a password, encrypted with WinZip AES-256. Reading understands AES and traditional
// PKWARE encryption alike. Every failure throws ZipError with a readable message (libzip's own text
// where it has one).

#include "platform/archive/spanmedia.h"
#include "platform/archive/ziperror.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

namespace ds::archive {

enum class SpanningMode { None, Spanning };
enum class OpenMode { Create, Existing };
enum class Operation { Add, Test, Extract, Span };

class Zip {
public:
    // Progress of one file in percent (0..100); setting cancel ends the operation with an error.
    using FileProgressHandler = std::function<void(const QString& fileName, double progress,
                                                   Operation operation, bool& cancel)>;
    // An entry cannot be decrypted with the current password. Give a new one to retry, set
    // skipFile to leave the entry out, or throw to end the operation with that error.
    using PasswordHandler =
        std::function<void(const QString& fileName, QString& newPassword, bool& skipFile)>;
    // The medium in place has too little room for the next volume. With cancel set the
    // spanning ends with an error; otherwise the next medium is asked for again.
    using DiskFullHandler =
        std::function<void(int volumeNumber, const QString& volumeFileName, bool& cancel)>;

    FileProgressHandler OnFileProgress;
    PasswordHandler OnPassword;
    DiskFullHandler OnDiskFull;
    // Asks the user to put in the medium for a further volume; false cancels. Without it a
    // spanned archive that needs a second medium fails with a clear message.
    MediumPrompt OnNextMedium;

    Zip();
    ~Zip();
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    SpanningMode spanningMode() const { return m_spanningMode; }
    void setSpanningMode(SpanningMode mode) { m_spanningMode = mode; }
    QString baseDir() const { return m_baseDir; }
    void setBaseDir(const QString& dir) { m_baseDir = dir; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    QStringList& fileMasks() { return m_fileMasks; }
    const QStringList& fileMasks() const { return m_fileMasks; }
    int compressionLevel() const { return m_level; }
    void setCompressionLevel(int level) { m_level = level; }
    // Threads that deflate a file while it is added; 0 (the default) means one per core.
    // The archive is the same whatever the number.
    int threadCount() const { return m_threads; }
    void setThreadCount(int threads) { m_threads = threads; }
    QString comment() const;
    void setComment(const QString& comment) { m_comment = comment; }

    // The media a spanned archive is written to; without it the removable medium mounted
    // at the archive's folder is used.
    void setMedia(std::shared_ptr<SpanMedia> media) { m_media = std::move(media); }

    // Create: a new, empty archive that replaces the file named fileName() at closeArchive().
    // Existing: opens fileName() for reading; a missing archive is an error, a split set
    // (".z01", ".z02", ... beside the ".zip") is read as one archive.
    // Any archive still open is discarded first.
    void openArchive(OpenMode mode);
    bool isOpen() const;

    // Packs every file of baseDir() and below that matches fileMasks() (see CollectFiles),
    // leaving out the archive itself. Only after openArchive(Create), once.
    void addFiles();
    // Reads every entry matching mask to its end (CRC, decryption). An error when one is
    // damaged or cannot be decrypted, or when no entry matches.
    void testFiles(const QString& mask);
    // Extracts the entries matching mask into baseDir(), creating folders and overwriting
    // files. Entries whose names would land outside baseDir() are refused before anything
    // is written.
    void extractFiles(const QString& mask);
    // Stored names of the open archive's entries.
    QStringList entryNames() const;

    // Finishes: a created archive takes its place (or goes to the media); a read one is closed.
    void closeArchive();
    // Drops whatever is open without changing the target; removes staging files.
    void discardArchive();

private:
    struct Impl;
    std::unique_ptr<Impl> d;

    QString m_fileName;
    SpanningMode m_spanningMode = SpanningMode::None;
    QString m_baseDir;
    QString m_password;
    QStringList m_fileMasks;
    int m_level = 6;
    int m_threads = 0;
    QString m_comment;
    std::shared_ptr<SpanMedia> m_media;

    friend struct ZipAccess;
};

} // namespace ds::archive
