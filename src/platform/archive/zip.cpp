/*
 * Creates, reads, tests and extracts ZIP archives through libzip, with Zip keeping its state in
 * Impl. Creating is staged: openArchive(Create) clears leftovers and picks a staging file (in the
 * temp folder when spanning, else beside the target). addFiles writes the stage once and reopens
 * it for reading, and closeArchive either splits it onto media or syncs it and renames it over the
 * target. Reading opens the archive, or a temporary join of a split set; testFiles and
 * extractFiles walk the entries that match a mask through readEntry, which handles password
 * prompts, raw WinZip AES data and inflation of its own. dropStage is the common cleanup that
 * resets the state and removes temporary stages.
 */
#include "platform/archive/zip.h"

#include "platform/archive/entrypath.h"
#include "platform/archive/filemasks.h"
#include "platform/archive/filesource.h"
#include "platform/archive/inflater.h"
#include "platform/archive/libzipptr.h"
#include "platform/archive/splitarchive.h"
#include "platform/archive/stagefiles.h"
#include "platform/archive/winzipaes.h"
#include "platform/archive/zipformat.h"
#include "platform/text/atomicfile.h"
#include "platform/text/windows1252.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ds::archive {
namespace {

// Entry data are read in pieces of 256 KiB.
constexpr qint64 kReadChunk = 256 * 1024;
// A new progress report needs a rise of at least this much, or the final 100.
constexpr double kReadProgressStep = 0.5; // percent of one file between reports

// Turns a bare libzip error code into libzip's message text, using a temporary zip_error_t that is
// freed before returning.
QString libzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString archiveText(zip_t* za) {
    return QString::fromUtf8(zip_strerror(za));
}

// The path with native separators, in the file system's encoding, for the C calls of libzip and
// POSIX.
QByteArray nativePath(const QString& path) {
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

// Archives hold whole databases: only their owner may read them. libzip gives a new archive
// the permissions the umask allows, so the umask is narrowed while it writes.
class OwnerOnlyFiles {
public:
    // umask 077 removes group and other bits from files created while the object lives, and the
    // old mask returns on destruction; the umask is process-wide, so it holds for other threads
    // meanwhile too.
    OwnerOnlyFiles() : m_old(::umask(077)) {}
    ~OwnerOnlyFiles() { ::umask(m_old); }
    OwnerOnlyFiles(const OwnerOnlyFiles&) = delete;
    OwnerOnlyFiles& operator=(const OwnerOnlyFiles&) = delete;

private:
    mode_t m_old;
};

// Read and write for the owner only; Qt's User flags are set along with the Owner ones.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadUser | QFileDevice::WriteUser;

// Writes the file's data through to the disk.
void syncFile(const QString& path) {
    // fsync needs a descriptor, and opening read-only is enough for it.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    // errno is saved right after open and fsync, before close can change it.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw ZipError(QStringLiteral("Archiv <%1> kann nicht geschrieben werden: %2")
                           .arg(path, text::SystemErrorText(error)));
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // NewOnly creates the file with kOwnerOnly permissions and fails when the path already exists;
    // the error text is taken before close can reset it.
    if (!file.open(QIODevice::NewOnly, kOwnerOnly) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        const QString text = file.errorString();
        file.close();
        QFile::remove(path);
        throw ZipError(
            QStringLiteral("Archiv <%1> kann nicht geschrieben werden: %2").arg(path, text));
    }
}

// Gives the archive at path, written without a comment, this comment (raw bytes).
void setArchiveComment(const QString& path, const QByteArray& comment) {
    // An empty comment leaves the file as libzip wrote it.
    if (comment.isEmpty())
        return;
    QFile file(path);
    auto fail = [&] {
        throw ZipError(QStringLiteral("Archiv <%1> kann nicht geschrieben werden: %2")
                           .arg(path, file.errorString()));
    };
    if (!file.open(QIODevice::ReadWrite))
        fail();
    const EndRecord end = ReadEndRecord(file);
    constexpr qint64 kCommentLengthAt = 20; // in the end record
    // Only an end record that has no comment and ends exactly at the end of the file (its fixed
    // part is 22 bytes) can be extended in place; anything else is refused.
    if (!end.comment.isEmpty() || end.position + 22 != file.size())
        throw ZipError(
            QStringLiteral("Archiv <%1>: Kommentar kann nicht gesetzt werden").arg(path));
    char length[2];
    // The 16-bit length goes little-endian at offset 20 of the end record, then the comment bytes
    // are appended at the end of the file, right after the record.
    qToLittleEndian<quint16>(quint16(comment.size()), length);
    if (!file.seek(end.position + kCommentLengthAt) || file.write(length, 2) != 2 ||
        !file.seek(file.size()) || file.write(comment) != comment.size() || !file.flush())
        fail();
}

} // namespace

struct Zip::Impl {
    // openArchive sets Creating or Reading, and dropStage returns to Closed.
    enum class State { Closed, Creating, Reading };
    State state = State::Closed;
    QString target; // the archive that closeArchive() replaces (creating)
    QString stage;  // staging archive (creating) or joined split set (reading)
    // Whether dropStage deletes stage; closeArchive clears it once the stage has been renamed to
    // the target.
    bool stageIsTemp = false;
    // Set once addFiles has written the stage: a second addFiles is refused, and closeArchive
    // writes an empty archive when it was never set.
    bool added = false;
    ZipPtr reader;
    QString readPath; // the file reader reads

    // Closes the reader before removing the stage file, then resets everything but target and
    // readPath, leaving the object Closed.
    void dropStage() {
        reader.reset();
        if (stageIsTemp && !stage.isEmpty())
            QFile::remove(stage);
        stage.clear();
        stageIsTemp = false;
        added = false;
        state = State::Closed;
    }
};

namespace {

// Progress of the add, per file as its data are read.
struct AddProgress : ReadProgress {
    Zip* zip = nullptr;
    bool cancel = false;
    std::exception_ptr failure;
    QString lastName;
    double lastPercent = 0;

    // Called while FileSource reads a file; false cancels the add. For the same name a report
    // needs a rise of at least kReadProgressStep or reaching 100, and an exact repeat is dropped:
    // after 10.0, 10.3 is skipped and 10.5 reported. An exception from OnFileProgress is kept in
    // failure and rethrown by addFiles after zip_close, rather than passing through libzip.
    bool read(const QString& name, qint64 done, qint64 total) override {
        if (cancel)
            return false;
        if (!zip->OnFileProgress)
            return true;
        // A total of 0 counts as complete, so empty files report 100.
        const double percent = total > 0 ? 100.0 * double(done) / double(total) : 100.0;
        if (name == lastName && (percent == lastPercent ||
                                 (percent - lastPercent < kReadProgressStep && percent < 100.0)))
            return true;
        lastName = name;
        lastPercent = percent;
        try {
            bool stop = false;
            zip->OnFileProgress(name, percent, Operation::Add, stop);
            cancel = stop;
        } catch (...) {
            failure = std::current_exception();
            cancel = true;
        }
        return !cancel;
    }
};

} // namespace

Zip::Zip() : d(std::make_unique<Impl>()) {}

// Destroying an open Zip discards it: temporary stages and joined sets are removed, and a created
// archive never reaches the target.
Zip::~Zip() {
    d->dropStage();
}

QString Zip::comment() const {
    // While an archive is read, its stored comment is decoded from raw bytes as Windows-1252;
    // otherwise the comment set for creating is returned.
    if (d->reader) {
        int length = 0;
        const char* text = zip_get_archive_comment(d->reader.get(), &length, ZIP_FL_ENC_RAW);
        return text ? text::fromWindows1252(QByteArray(text, length)) : QString();
    }
    return m_comment;
}

bool Zip::isOpen() const {
    return d->state != Impl::State::Closed;
}

void Zip::openArchive(OpenMode mode) {
    // Any earlier archive is discarded first, so opening never keeps a previous stage.
    discardArchive();
    const QFileInfo info(m_fileName);
    // Rejects empty names and names ending in a separator, which have no file part.
    if (m_fileName.isEmpty() || info.fileName().isEmpty() || m_fileName.endsWith(u'/') ||
        m_fileName.endsWith(u'\\'))
        throw ZipError(QStringLiteral("Kein Archivname angegeben <%1>").arg(m_fileName));

    if (mode == OpenMode::Create) {
        // Create only records paths; nothing is written until addFiles or closeArchive.
        d->target = info.absoluteFilePath();
        // What a killed run of this step left goes now.
        RemoveAbandonedStageFiles(QDir::tempPath(), info.fileName());
        // Both folders where a stage of this archive may lie are cleared of files left by ended
        // runs.
        RemoveAbandonedStageFiles(info.absolutePath(), info.fileName());
        // A spanned archive is staged in the temp folder and split onto media later; otherwise the
        // stage sits beside the target, so the final rename in closeArchive stays in one folder.
        if (m_spanningMode == SpanningMode::Spanning)
            d->stage = StageFileName(QDir::tempPath(), info.fileName());
        else
            d->stage = StageFileName(info.absolutePath(), info.fileName());
        d->stageIsTemp = true;
        d->state = Impl::State::Creating;
        return;
    }

    if (!info.isFile())
        throw ZipError(QStringLiteral("Archiv <%1> nicht gefunden").arg(m_fileName));
    QString path = info.absoluteFilePath();
    // A split set is first joined into one temporary file in the temp folder, which libzip then
    // reads; a failed join removes that file before rethrowing.
    if (IsSplitArchive(path)) {
        RemoveAbandonedStageFiles(QDir::tempPath(), info.fileName());
        d->stage = StageFileName(QDir::tempPath(), info.fileName());
        d->stageIsTemp = true;
        try {
            JoinSplitArchive(path, d->stage);
        } catch (...) {
            d->dropStage();
            throw;
        }
        path = d->stage;
    }
    int code = 0;
    d->reader.reset(zip_open(nativePath(path).constData(), ZIP_RDONLY, &code));
    // readPath names the file actually opened (the joined one for a split set); readStoredAes
    // reads it directly.
    d->readPath = path;
    if (!d->reader) {
        // On failure the joined temporary, if any, is removed and the object stays Closed.
        d->dropStage();
        throw ZipError(QStringLiteral("Archiv <%1>: %2").arg(m_fileName, libzipText(code)));
    }
    d->state = Impl::State::Reading;
}

void Zip::addFiles() {
    if (d->state != Impl::State::Creating || d->added)
        throw ZipError(
            QStringLiteral("Archiv <%1> ist nicht zum Erstellen geöffnet").arg(m_fileName));
    const QList<FileToAdd> files = CollectFiles(m_baseDir, m_fileMasks, {d->target, d->stage});
    // Like every text of the program, the comment is Windows-1252; the field holds 16 bits.
    const QByteArray comment = text::toWindows1252(m_comment).left(0xFFFF);
    // Held for the rest of the method, so the stage libzip creates and the one writeWholeFile
    // creates both get owner-only permissions.
    const OwnerOnlyFiles ownerOnly;

    // With no files, the stage is written directly as an empty archive carrying the comment,
    // without libzip.
    if (files.isEmpty()) {
        writeWholeFile(d->stage, EmptyArchive(comment));
    } else {
        int code = 0;
        // ZIP_EXCL makes zip_open fail when the stage already exists.
        ZipPtr writer(zip_open(nativePath(d->stage).constData(), ZIP_CREATE | ZIP_EXCL, &code));
        if (!writer)
            throw ZipError(QStringLiteral("Archiv <%1>: %2").arg(m_fileName, libzipText(code)));
        zip_t* za = writer.get();
        const QByteArray password = m_password.toUtf8();
        AddProgress progress;
        progress.zip = this;
        const DeflateSettings deflate{m_level, m_threads};
        for (const FileToAdd& file : files) {
            zip_source_t* source = FileSource(za, file.path, file.storedName, deflate, &progress);
            const zip_int64_t index =
                zip_file_add(za, file.storedName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
            // zip_file_add takes ownership of the source only on success, so on failure it is
            // freed here.
            if (index < 0) {
                zip_source_free(source);
                throw ZipError(QStringLiteral("%1: %2").arg(file.path, archiveText(za)));
            }
            // Every entry is deflated at m_level, and with a password each is also encrypted with
            // AES-256.
            if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                         zip_uint32_t(m_level)) < 0 ||
                (!password.isEmpty() &&
                 zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256,
                                         password.constData()) < 0))
                throw ZipError(QStringLiteral("%1: %2").arg(file.path, archiveText(za)));
        }
        // zip_close does the actual writing, pulling data from the sources and so calling
        // AddProgress. On failure a cancel keeps libzip's own text, without the archive name; the
        // writer is discarded and the stage removed, and an exception from the progress callback
        // is thrown in place of the libzip error.
        if (zip_close(za) < 0) {
            const bool cancelled = zip_error_code_zip(zip_get_error(za)) == ZIP_ER_CANCELLED;
            const QString text =
                cancelled ? archiveText(za)
                          : QStringLiteral("Archiv <%1>: %2").arg(m_fileName, archiveText(za));
            writer.reset(); // zip_discard; libzip has already removed its temporary file
            QFile::remove(d->stage);
            if (progress.failure)
                std::rethrow_exception(progress.failure);
            throw ZipError(text);
        }
        (void)writer.release(); // zip_close freed it
        // libzip takes UTF-8 comments only: the Windows-1252 one goes in afterwards.
        setArchiveComment(d->stage, comment);
    }
    // Set only once the stage holds the whole archive, comment included.
    d->added = true;

    int code = 0;
    // The finished stage is reopened read-only with ZIP_CHECKCONS, so the archive just written is
    // checked for consistency and can be tested or read before closeArchive.
    d->reader.reset(zip_open(nativePath(d->stage).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    d->readPath = d->stage;
    if (!d->reader)
        throw ZipError(QStringLiteral("Archiv <%1>: %2").arg(m_fileName, libzipText(code)));
}

// Empty when no archive is read; otherwise names in entry order, with ZIP_FL_ENC_GUESS letting
// libzip guess each name's encoding and give UTF-8.
QStringList Zip::entryNames() const {
    QStringList names;
    if (!d->reader)
        return names;
    const zip_int64_t count = zip_get_num_entries(d->reader.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names.append(
            QString::fromUtf8(zip_get_name(d->reader.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS)));
    return names;
}

namespace {

struct EntryInfo {
    zip_uint64_t index = 0;
    QString name;
    bool isDir = false;
    zip_uint64_t size = 0;
    bool encrypted = false;
    zip_uint16_t method = ZIP_EM_NONE;
    // WinZip AES entries of the AE-2 kind carry no CRC (the MAC protects them). libzip
    // still compares the CRC after reading, so their data are taken decrypted but as stored
    // and, when deflated, inflated here.
    bool rawHere = false;
    bool inflateHere = false;
    bool storedAes = false; // raw and not deflated: decrypted here (WinZipAesDecryptor)
    int keyBits = 0;
    mode_t mode = 0; // permissions stored by a Unix archiver, else 0
    QDateTime modified;
};

// Stats every entry and keeps those that match mask, a directory by its name without the trailing
// slash; a failed stat throws.
QList<EntryInfo> matchingEntries(zip_t* za, const QString& mask) {
    QList<EntryInfo> entries;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) < 0)
            throw ZipError(archiveText(za));
        EntryInfo e;
        e.index = zip_uint64_t(i);
        e.name = QString::fromUtf8(st.name);
        e.isDir = e.name.endsWith(u'/') || e.name.endsWith(u'\\');
        if (!EntryMatchesMask(e.isDir ? e.name.chopped(1) : e.name, mask))
            continue;
        // The uncompressed size, 0 when libzip does not know it.
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.encrypted =
            (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        if (e.encrypted)
            e.method = st.encryption_method;
        const bool aes =
            e.method == ZIP_EM_AES_128 || e.method == ZIP_EM_AES_192 || e.method == ZIP_EM_AES_256;
        const bool knownMethod =
            (st.valid & ZIP_STAT_COMP_METHOD) &&
            (st.comp_method == ZIP_CM_DEFLATE || st.comp_method == ZIP_CM_STORE);
        // Raw reading applies only to non-empty AES entries that are stored or deflated and whose
        // CRC is 0. An AES-256 deflated entry with CRC 0 gets rawHere and inflateHere; one with a
        // real CRC is left to libzip.
        e.rawHere = aes && (st.valid & ZIP_STAT_CRC) && st.crc == 0 && e.size > 0 && knownMethod;
        e.inflateHere = e.rawHere && st.comp_method == ZIP_CM_DEFLATE;
        e.storedAes = e.rawHere && st.comp_method == ZIP_CM_STORE;
        // Entries without AES also get 256 here; readStoredAes, the only user of keyBits, sees
        // only AES entries.
        e.keyBits = e.method == ZIP_EM_AES_128 ? 128 : e.method == ZIP_EM_AES_192 ? 192 : 256;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // The high 16 bits of the external attributes hold a Unix mode. Only regular files from
        // Unix archivers keep their permission bits: 0100644 gives 0644, and bits above 0777 such
        // as setuid are dropped.
        if (zip_file_get_external_attributes(za, e.index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFREG)
            e.mode = mode_t(attributes >> 16) & 0777;
        // Without a stored time, modified stays a null QDateTime.
        if (st.valid & ZIP_STAT_MTIME)
            e.modified = QDateTime::fromSecsSinceEpoch(st.mtime);
        entries.append(e);
    }
    return entries;
}

} // namespace

enum class PasswordAnswer { Retry, Skip };

// The entry cannot be decrypted with password: OnPassword may give another one (Retry) or
// skip the entry; otherwise the failure text is thrown.
static PasswordAnswer askPassword(Zip& zip, const EntryInfo& entry, QString& password,
                                  const QString& failure, int attempt) {
    // At most ten prompts per entry (attempts 0 to 9); without a callback, or after the tenth, the
    // failure text is thrown.
    if (!zip.OnPassword || attempt >= 10)
        throw ZipError(failure);
    QString newPassword;
    bool skip = false;
    zip.OnPassword(entry.name, newPassword, skip);
    if (skip)
        return PasswordAnswer::Skip;
    // An empty or unchanged answer would fail the same way, so it ends the retries with the
    // failure.
    if (newPassword.isEmpty() || newPassword == password)
        throw ZipError(failure);
    // password belongs to the caller, so the new one is also tried first for later entries.
    password = newPassword;
    return PasswordAnswer::Retry;
}

namespace {

// Where an extracted entry goes: a temporary file beside its target.
//
// The data need no CRC of our own: libzip compares the CRC of every entry that has one as
// it hands over the entry's last byte (stored or deflated, plain or with either encryption),
// and zip_fread fails with ZIP_ER_CRC. WinZip AES entries of the AE-2 kind carry no CRC; their
// authentication code proves them instead (libzip's decryption, or WinZipAesDecryptor for the
// stored ones). A second CRC here caught nothing libzip does not and cost a pass over every
// byte; the tests of damaged entries of each kind (deflated, stored, encrypted, AES) hold
// libzip to it.
struct EntrySink {
    text::AtomicFile& file;

    // write is called for each decrypted and inflated chunk in order; readEntry calls restart
    // before a password retry, so the file begins empty again.
    void write(const char* data, qsizetype size) { file.write(data, size); }
    void restart() { file.restart(); }
};

} // namespace

// Progress of reading one entry, reported in steps; a cancel ends the operation.
class EntryProgress {
public:
    EntryProgress(Zip& zip, const QString& name, Operation operation)
        : m_zip(zip), m_name(name), m_operation(operation) {}
    // Reports only after a rise of kReadProgressStep since the last report; a cancel from the
    // callback is thrown with libzip's cancel text and ends the whole test or extract.
    void report(double percent) {
        if (!m_zip.OnFileProgress || percent - m_reported < kReadProgressStep)
            return;
        m_reported = percent;
        bool cancel = false;
        m_zip.OnFileProgress(m_name, percent, m_operation, cancel);
        if (cancel)
            throw ZipError(libzipText(ZIP_ER_CANCELLED));
    }
    void done() {
        // Lowering the mark makes sure 100 is reported even when a report at or near 100 came just
        // before.
        m_reported = -kReadProgressStep;
        report(100.0);
    }

private:
    Zip& m_zip;
    // Only a reference is held, so the name must outlive the object; callers pass entry.name.
    const QString& m_name;
    Operation m_operation;
    // Starting half a step below zero lets the first report of 0 through.
    double m_reported = -kReadProgressStep;
};

// A stored WinZip AES entry of the AE-2 kind, read from the archive file itself: after its
// local header come salt, password check, the encrypted bytes and the code that proves them.
static bool readStoredAes(Zip& zip, zip_t* za, const QString& archiveFile, const EntryInfo& entry,
                          QString& password, Operation operation, EntrySink* out) {
    // The central directory is parsed here, from the single file readPath, to get the entry's
    // local header offset and compressed size.
    VolumeSet set({archiveFile});
    const QList<CentralEntry> central = ReadCentralDirectory(set, ReadEndRecord(set));
    const char* rawName = zip_get_name(za, entry.index, ZIP_FL_ENC_RAW);
    const QString inconsistent =
        QStringLiteral("%1: %2").arg(entry.name, libzipText(ZIP_ER_INCONS));
    // The index must exist and its raw name must match libzip's, so both readings agree on which
    // entry is meant.
    if (entry.index >= zip_uint64_t(central.size()) || !rawName ||
        central.at(qsizetype(entry.index)).name != QByteArray(rawName))
        throw ZipError(inconsistent);
    const CentralEntry& ce = central.at(qsizetype(entry.index));
    // The data begin after the local header, whose full length LocalHeaderSize derives from its
    // fixed part.
    const qint64 start =
        qint64(ce.localOffset) + LocalHeaderSize(set.read(0, ce.localOffset, kLocalHeaderFixed));
    QFile in(archiveFile);
    if (!in.open(QIODevice::ReadOnly))
        throw ZipError(QStringLiteral("%1: %2").arg(archiveFile, in.errorString()));
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    QByteArray plain(kReadChunk, Qt::Uninitialized);
    for (int attempt = 0;; ++attempt) {
        // Each attempt builds a new decryptor for the current password.
        WinZipAesDecryptor aes(entry.keyBits, password.toUtf8());
        // Compressed size minus header and 10-byte code must equal the plain size: an AES-256
        // entry of 1000 bytes is stored as 1000 + 18 + 10 = 1028 bytes.
        const qint64 length =
            qint64(ce.compressedSize) - aes.headerSize() - WinZipAesDecryptor::kMacSize;
        if (length != qint64(entry.size))
            throw ZipError(inconsistent);
        // An empty password is reported as missing, a rejected one as wrong, so the prompt text
        // tells them apart.
        const int problem = password.isEmpty() ? ZIP_ER_NOPASSWD : ZIP_ER_WRONGPASSWD;
        if (!in.seek(start))
            throw ZipError(inconsistent);
        // Every attempt seeks back to start and reads the header again; begin returning false
        // means the check bytes did not match.
        if (password.isEmpty() || !aes.begin(in.read(aes.headerSize()))) {
            const QString text = QStringLiteral("%1: %2").arg(entry.name, libzipText(problem));
            if (askPassword(zip, entry, password, text, attempt) == PasswordAnswer::Skip)
                return false;
            continue;
        }
        EntryProgress progress(zip, entry.name, operation);
        progress.report(0.0);
        for (qint64 done = 0; done < length;) {
            const qint64 n = in.read(buffer.data(), std::min<qint64>(kReadChunk, length - done));
            if (n <= 0)
                throw ZipError(inconsistent);
            aes.decrypt(buffer.constData(), n, plain.data());
            if (out)
                out->write(plain.constData(), n);
            done += n;
            progress.report(std::min(100.0, 100.0 * double(done) / double(length)));
        }
        // The 10-byte code follows the data; a mismatch is reported with libzip's CRC error, as
        // damaged data, and the throw keeps extractEntry from committing what out already holds.
        if (!aes.finish(in.read(WinZipAesDecryptor::kMacSize)))
            throw ZipError(QStringLiteral("%1: %2").arg(entry.name, libzipText(ZIP_ER_CRC)));
        progress.done();
        return true;
    }
}

// Reads one entry to its end, into out when given. False when OnPassword skipped it.
static bool readEntry(Zip& zip, zip_t* za, const QString& archiveFile, const EntryInfo& entry,
                      QString& password, Operation operation, EntrySink* out) {
    if (entry.storedAes)
        return readStoredAes(zip, za, archiveFile, entry, password, operation, out);
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    for (int attempt = 0;; ++attempt) {
        const QByteArray pw = password.toUtf8();
        // For raw entries ZIP_FL_COMPRESSED has libzip decrypt but hand over the data as stored.
        // The password goes only to encrypted entries, and only when it is not empty.
        ZipFilePtr file(
            zip_fopen_index_encrypted(za, entry.index, entry.rawHere ? ZIP_FL_COMPRESSED : 0,
                                      entry.encrypted && !pw.isEmpty() ? pw.constData() : nullptr));
        std::optional<Inflater> inflater;
        QByteArray plain;
        if (entry.inflateHere)
            inflater.emplace();
        // Only a missing or wrong password leads to a prompt; any other open failure is thrown.
        if (!file) {
            const int code = zip_error_code_zip(zip_get_error(za));
            const QString text = QStringLiteral("%1: %2").arg(entry.name, archiveText(za));
            if (code != ZIP_ER_NOPASSWD && code != ZIP_ER_WRONGPASSWD)
                throw ZipError(text);
            if (askPassword(zip, entry, password, text, attempt) == PasswordAnswer::Skip)
                return false;
            continue;
        }
        zip_uint64_t done = 0;
        EntryProgress progress(zip, entry.name, operation);
        progress.report(0.0);
        bool readFailed = false;
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                readFailed = true;
                break;
            }
            if (n == 0)
                break;
            const char* bytes = buffer.constData();
            qsizetype count = qsizetype(n);
            if (inflater) {
                plain.clear();
                // plain is cleared and refilled for each chunk; a failure is reported as a zlib
                // error.
                if (!inflater->feed(bytes, count, plain))
                    throw ZipError(
                        QStringLiteral("%1: %2").arg(entry.name, libzipText(ZIP_ER_ZLIB)));
                bytes = plain.constData();
                count = plain.size();
            }
            if (out)
                out->write(bytes, count);
            done += zip_uint64_t(count);
            // For an entry of size 0 only the reports of 0 and 100 are made.
            if (entry.size > 0)
                progress.report(std::min(100.0, 100.0 * double(done) / double(entry.size)));
        }
        // A read error leads to a prompt only for traditional PKWARE encryption; on a retry,
        // restart drops what out already holds.
        if (readFailed) {
            const QString text = QStringLiteral("%1: %2").arg(
                entry.name, QString::fromUtf8(zip_file_strerror(file.get())));
            // Traditional encryption checks a password by one byte only: a wrong one mostly
            // shows as damaged data.
            if (entry.method != ZIP_EM_TRAD_PKWARE)
                throw ZipError(text);
            if (askPassword(zip, entry, password, text, attempt) == PasswordAnswer::Skip)
                return false;
            if (out)
                out->restart();
            continue;
        }
        // release hands the handle to zip_fclose, so ZipFilePtr does not close it again.
        if (zip_fclose(file.release()) != 0)
            throw ZipError(QStringLiteral("%1: %2").arg(entry.name, archiveText(za)));
        // For raw entries the inflater must have reached the end of the stream and the byte count
        // must equal the entry's size.
        if (entry.rawHere && ((inflater && !inflater->finished()) || done != entry.size))
            throw ZipError(QStringLiteral("%1: %2").arg(entry.name, libzipText(ZIP_ER_INCONS)));
        progress.done();
        return true;
    }
}

// Reads every matching entry that is not a directory to its end without writing it; a mask that
// matches nothing throws, and entries skipped at the password prompt pass silently.
void Zip::testFiles(const QString& mask) {
    if (!d->reader)
        throw ZipError(QStringLiteral("Archiv <%1> ist nicht geöffnet").arg(m_fileName));
    const QList<EntryInfo> entries = matchingEntries(d->reader.get(), mask);
    if (entries.isEmpty())
        throw ZipError(QStringLiteral("Datei <%1> nicht im Archiv").arg(mask));
    QString password = m_password;
    for (const EntryInfo& entry : entries) {
        if (entry.isDir)
            continue;
        readEntry(*this, d->reader.get(), d->readPath, entry, password, Operation::Test, nullptr);
    }
}

namespace {

// Inside means equal to the root or below it; the added slash keeps /data/base2 from counting as
// inside /data/base.
bool isInside(const QString& canonicalDir, const QString& canonicalRoot) {
    return canonicalDir == canonicalRoot ||
           canonicalDir.startsWith(canonicalRoot.endsWith(u'/') ? canonicalRoot
                                                                : canonicalRoot + u'/');
}

// Maps each mode bit to Qt's flags, owner bits also to the User ones: 0640 gives owner read and
// write and group read.
QFileDevice::Permissions permissionsOf(mode_t mode) {
    QFileDevice::Permissions p;
    const std::pair<mode_t, QFileDevice::Permissions> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {S_IWUSR, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {S_IXUSR, QFileDevice::ExeOwner | QFileDevice::ExeUser},
        {S_IRGRP, QFileDevice::ReadGroup},
        {S_IWGRP, QFileDevice::WriteGroup},
        {S_IXGRP, QFileDevice::ExeGroup},
        {S_IROTH, QFileDevice::ReadOther},
        {S_IWOTH, QFileDevice::WriteOther},
        {S_IXOTH, QFileDevice::ExeOther}};
    for (const auto& [bit, permission] : bits)
        if (mode & bit)
            p |= permission;
    return p;
}

} // namespace

// Extracts one entry into a temporary file beside target, checks its size, syncs it
// and only then renames it over target; a link standing at target is replaced, never written
// through. Any failure leaves target as it was. The file takes the permissions stored in the
// archive, else only its owner may read and write it.
static void extractEntry(Zip& zip, zip_t* za, const QString& archiveFile, const EntryInfo& entry,
                         const QString& target, QString& password) {
    try {
        text::AtomicFile file(target, text::AtomicFile::Links::Replace);
        file.open(permissionsOf(entry.mode ? entry.mode : S_IRUSR | S_IWUSR));
        EntrySink sink{file};
        if (!readEntry(zip, za, archiveFile, entry, password, Operation::Extract, &sink))
            return; // skipped: the temporary file goes with file
        if (quint64(file.size()) != entry.size)
            throw ZipError(QStringLiteral("%1: %2 statt %3 Bytes entpackt")
                               .arg(entry.name)
                               .arg(file.size())
                               .arg(entry.size));
        file.setModified(entry.modified);
        file.commit();
    } catch (const text::FileError& e) {
        // A FileError from AtomicFile is rethrown as a ZipError with the same text.
        throw ZipError(QString::fromUtf8(e.what()));
    }
}

// All target paths are checked before any folder or file is made, so one refused name stops the
// extraction before anything is written.
void Zip::extractFiles(const QString& mask) {
    if (!d->reader)
        throw ZipError(QStringLiteral("Archiv <%1> ist nicht geöffnet").arg(m_fileName));
    const QList<EntryInfo> entries = matchingEntries(d->reader.get(), mask);
    QList<QString> targets;
    for (const EntryInfo& entry : entries) {
        const QString target = SafeTargetPath(m_baseDir, entry.name);
        // SafeTargetPath returns an empty path for a name it refuses.
        if (target.isEmpty())
            throw ZipError(QStringLiteral("Unzulässiger Dateiname im Archiv <%1>").arg(entry.name));
        targets.append(target);
    }
    if (!QDir().mkpath(m_baseDir))
        throw ZipError(
            QStringLiteral("Verzeichnis <%1> kann nicht angelegt werden").arg(m_baseDir));
    // root is resolved only after mkpath, as canonicalFilePath is empty for a path that does not
    // exist.
    const QString root = QFileInfo(m_baseDir).canonicalFilePath();

    QString password = m_password;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryInfo& entry = entries.at(i);
        const QString& target = targets.at(i);
        // A directory entry's own path is created, for a file its parent folder.
        const QString folder = entry.isDir ? target : QFileInfo(target).path();
        if (!QDir().mkpath(folder))
            throw ZipError(
                QStringLiteral("Verzeichnis <%1> kann nicht angelegt werden").arg(folder));
        // A link inside the target folder must not lead the entry elsewhere.
        if (!isInside(QFileInfo(folder).canonicalFilePath(), root))
            throw ZipError(QStringLiteral("Unzulässiger Dateiname im Archiv <%1>").arg(entry.name));
        if (entry.isDir)
            continue;
        // Entries go in archive order; a failure partway leaves the entries before it extracted.
        extractEntry(*this, d->reader.get(), d->readPath, entry, target, password);
    }
}

void Zip::closeArchive() {
    // A read archive only needs its reader closed and its joined temporary removed.
    if (d->state == Impl::State::Closed)
        return;
    if (d->state == Impl::State::Reading) {
        d->dropStage();
        return;
    }
    try {
        // An archive created without addFiles is still written, as an empty one with the comment.
        if (!d->added)
            writeWholeFile(d->stage, EmptyArchive(text::toWindows1252(m_comment)));
        // The reader opened by addFiles is closed before the stage is split or renamed.
        d->reader.reset();
        if (m_spanningMode == SpanningMode::Spanning) {
            // Without m_media, a RemovableMedia in the target's folder that asks OnNextMedium is
            // used.
            std::shared_ptr<SpanMedia> media = m_media;
            if (!media)
                media = std::make_shared<RemovableMedia>(QFileInfo(d->target).path(), OnNextMedium);
            SplitHooks hooks;
            hooks.diskFull = OnDiskFull;
            const QString name = QFileInfo(d->target).fileName();
            // Splitting progress is reported under the archive's file name as Operation::Span, and
            // a cancel goes back to WriteSplitArchive.
            hooks.progress = [this, name](double percent, bool& cancel) {
                if (OnFileProgress)
                    OnFileProgress(name, percent, Operation::Span, cancel);
            };
            WriteSplitArchive(d->stage, name, *media, hooks);
        } else {
            // Synced before the rename, so the target never names a file whose data are not yet on
            // disk.
            syncFile(d->stage);
            if (std::rename(nativePath(d->stage).constData(), nativePath(d->target).constData()) !=
                0)
                throw ZipError(QStringLiteral("Archiv <%1> kann nicht geschrieben werden: %2")
                                   .arg(d->target, text::SystemErrorText(errno)));
            d->stageIsTemp = false; // it is the archive now
        }
    } catch (...) {
        // Any failure removes the stage and closes the object, so a later closeArchive returns at
        // once.
        d->dropStage();
        throw;
    }
    d->dropStage();
}

// Abandons the archive: a stage being created never reaches the target.
void Zip::discardArchive() {
    d->dropStage();
}

} // namespace ds::archive
