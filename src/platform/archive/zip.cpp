#include "archive/zip.h"

#include "archive/entrypath.h"
#include "archive/filemasks.h"
#include "archive/filesource.h"
#include "archive/inflater.h"
#include "archive/libzipptr.h"
#include "archive/splitarchive.h"
#include "archive/zipformat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace ds::archive {
namespace {

constexpr qint64 kReadChunk = 256 * 1024;
constexpr double kReadProgressStep = 0.5; // percent of one file between reports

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

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

QString nameWithSuffix(const QString& path, const QString& suffix) {
    for (;;) {
        const QString candidate =
            QStringLiteral("%1.%2%3")
                .arg(path)
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                .arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        const QString text = file.errorString();
        file.close();
        QFile::remove(path);
        throw ZipError(
            QStringLiteral("Archiv <%1> kann nicht geschrieben werden: %2").arg(path, text));
    }
}

} // namespace

struct Zip::Impl {
    enum class State { Closed, Creating, Reading };
    State state = State::Closed;
    QString target; // the archive that closeArchive() replaces (creating)
    QString stage;  // staging archive (creating) or joined split set (reading)
    bool stageIsTemp = false;
    bool added = false;
    ZipPtr reader;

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

    bool read(const QString& name, qint64 done, qint64 total) override {
        if (cancel)
            return false;
        if (!zip->OnFileProgress)
            return true;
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

Zip::~Zip() {
    d->dropStage();
}

QString Zip::comment() const {
    if (d->reader) {
        int length = 0;
        const char* text = zip_get_archive_comment(d->reader.get(), &length, ZIP_FL_ENC_GUESS);
        return text ? QString::fromUtf8(text, length) : QString();
    }
    return m_comment;
}

bool Zip::isOpen() const {
    return d->state != Impl::State::Closed;
}

void Zip::openArchive(OpenMode mode) {
    discardArchive();
    const QFileInfo info(m_fileName);
    if (m_fileName.isEmpty() || info.fileName().isEmpty() || m_fileName.endsWith(u'/') ||
        m_fileName.endsWith(u'\\'))
        throw ZipError(QStringLiteral("Kein Archivname angegeben <%1>").arg(m_fileName));

    if (mode == OpenMode::Create) {
        d->target = info.absoluteFilePath();
        if (m_spanningMode == SpanningMode::Spanning)
            d->stage =
                nameWithSuffix(QDir::temp().filePath(info.fileName()), QStringLiteral(".tmp"));
        else
            d->stage = nameWithSuffix(d->target, QStringLiteral(".tmp"));
        d->stageIsTemp = true;
        d->state = Impl::State::Creating;
        return;
    }

    if (!info.isFile())
        throw ZipError(QStringLiteral("Archiv <%1> nicht gefunden").arg(m_fileName));
    QString path = info.absoluteFilePath();
    if (IsSplitArchive(path)) {
        d->stage = nameWithSuffix(QDir::temp().filePath(info.fileName()), QStringLiteral(".tmp"));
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
    if (!d->reader) {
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
    const QByteArray comment = m_comment.toUtf8().left(0xFFFF); // the field holds 16 bits

    if (files.isEmpty()) {
        writeWholeFile(d->stage, EmptyArchive(comment));
    } else {
        int code = 0;
        ZipPtr writer(zip_open(nativePath(d->stage).constData(), ZIP_CREATE | ZIP_EXCL, &code));
        if (!writer)
            throw ZipError(QStringLiteral("Archiv <%1>: %2").arg(m_fileName, libzipText(code)));
        zip_t* za = writer.get();
        const QByteArray password = m_password.toUtf8();
        AddProgress progress;
        progress.zip = this;
        for (const FileToAdd& file : files) {
            zip_source_t* source = FileSource(za, file.path, file.storedName, &progress);
            const zip_int64_t index =
                zip_file_add(za, file.storedName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                throw ZipError(QStringLiteral("%1: %2").arg(file.path, archiveText(za)));
            }
            if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                         zip_uint32_t(m_level)) < 0 ||
                (!password.isEmpty() &&
                 zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256,
                                         password.constData()) < 0))
                throw ZipError(QStringLiteral("%1: %2").arg(file.path, archiveText(za)));
        }
        if (!comment.isEmpty() &&
            zip_set_archive_comment(za, comment.constData(), zip_uint16_t(comment.size())) < 0)
            throw ZipError(archiveText(za));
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
    }
    d->added = true;

    int code = 0;
    d->reader.reset(zip_open(nativePath(d->stage).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!d->reader)
        throw ZipError(QStringLiteral("Archiv <%1>: %2").arg(m_fileName, libzipText(code)));
}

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
    // still compares the CRC after inflating, so their data are taken decrypted but
    // compressed and inflated here.
    bool inflateHere = false;
    QDateTime modified;
};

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
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.encrypted =
            (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        if (e.encrypted)
            e.method = st.encryption_method;
        const bool aes =
            e.method == ZIP_EM_AES_128 || e.method == ZIP_EM_AES_192 || e.method == ZIP_EM_AES_256;
        e.inflateHere = aes && (st.valid & ZIP_STAT_CRC) && st.crc == 0 && e.size > 0 &&
                        (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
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
    if (!zip.OnPassword || attempt >= 10)
        throw ZipError(failure);
    QString newPassword;
    bool skip = false;
    zip.OnPassword(entry.name, newPassword, skip);
    if (skip)
        return PasswordAnswer::Skip;
    if (newPassword.isEmpty() || newPassword == password)
        throw ZipError(failure);
    password = newPassword;
    return PasswordAnswer::Retry;
}

// Reads one entry to its end, into out when given. False when OnPassword skipped it.
static bool readEntry(Zip& zip, zip_t* za, const EntryInfo& entry, QString& password,
                      Operation operation, QFileDevice* out) {
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    for (int attempt = 0;; ++attempt) {
        const QByteArray pw = password.toUtf8();
        ZipFilePtr file(
            zip_fopen_index_encrypted(za, entry.index, entry.inflateHere ? ZIP_FL_COMPRESSED : 0,
                                      entry.encrypted && !pw.isEmpty() ? pw.constData() : nullptr));
        std::optional<Inflater> inflater;
        QByteArray plain;
        if (entry.inflateHere)
            inflater.emplace();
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
        double reported = -kReadProgressStep;
        auto report = [&](double percent) {
            if (!zip.OnFileProgress || percent - reported < kReadProgressStep)
                return;
            reported = percent;
            bool cancel = false;
            zip.OnFileProgress(entry.name, percent, operation, cancel);
            if (cancel)
                throw ZipError(libzipText(ZIP_ER_CANCELLED));
        };
        report(0.0);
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
                if (!inflater->feed(bytes, count, plain))
                    throw ZipError(
                        QStringLiteral("%1: %2").arg(entry.name, libzipText(ZIP_ER_ZLIB)));
                bytes = plain.constData();
                count = plain.size();
            }
            if (out && out->write(bytes, count) != count)
                throw ZipError(QStringLiteral("%1: %2").arg(entry.name, out->errorString()));
            done += zip_uint64_t(count);
            if (entry.size > 0)
                report(std::min(100.0, 100.0 * double(done) / double(entry.size)));
        }
        if (readFailed) {
            const QString text = QStringLiteral("%1: %2").arg(
                entry.name, QString::fromUtf8(zip_file_strerror(file.get())));
            // Traditional encryption checks a password by one byte only: a wrong one mostly
            // shows as damaged data.
            if (entry.method != ZIP_EM_TRAD_PKWARE)
                throw ZipError(text);
            if (askPassword(zip, entry, password, text, attempt) == PasswordAnswer::Skip)
                return false;
            if (out && (!out->seek(0) || !out->resize(0)))
                throw ZipError(QStringLiteral("%1: %2").arg(entry.name, out->errorString()));
            continue;
        }
        if (zip_fclose(file.release()) != 0)
            throw ZipError(QStringLiteral("%1: %2").arg(entry.name, archiveText(za)));
        if (inflater && (!inflater->finished() || done != entry.size))
            throw ZipError(QStringLiteral("%1: %2").arg(entry.name, libzipText(ZIP_ER_INCONS)));
        reported = -kReadProgressStep;
        report(100.0);
        return true;
    }
}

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
        readEntry(*this, d->reader.get(), entry, password, Operation::Test, nullptr);
    }
}

namespace {

bool isInside(const QString& canonicalDir, const QString& canonicalRoot) {
    return canonicalDir == canonicalRoot ||
           canonicalDir.startsWith(canonicalRoot.endsWith(u'/') ? canonicalRoot
                                                                : canonicalRoot + u'/');
}

} // namespace

void Zip::extractFiles(const QString& mask) {
    if (!d->reader)
        throw ZipError(QStringLiteral("Archiv <%1> ist nicht geöffnet").arg(m_fileName));
    const QList<EntryInfo> entries = matchingEntries(d->reader.get(), mask);
    QList<QString> targets;
    for (const EntryInfo& entry : entries) {
        const QString target = SafeTargetPath(m_baseDir, entry.name);
        if (target.isEmpty())
            throw ZipError(QStringLiteral("Unzulässiger Dateiname im Archiv <%1>").arg(entry.name));
        targets.append(target);
    }
    if (!QDir().mkpath(m_baseDir))
        throw ZipError(
            QStringLiteral("Verzeichnis <%1> kann nicht angelegt werden").arg(m_baseDir));
    const QString root = QFileInfo(m_baseDir).canonicalFilePath();

    QString password = m_password;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryInfo& entry = entries.at(i);
        const QString& target = targets.at(i);
        const QString folder = entry.isDir ? target : QFileInfo(target).path();
        if (!QDir().mkpath(folder))
            throw ZipError(
                QStringLiteral("Verzeichnis <%1> kann nicht angelegt werden").arg(folder));
        // A link inside the target folder must not lead the entry elsewhere.
        if (!isInside(QFileInfo(folder).canonicalFilePath(), root))
            throw ZipError(QStringLiteral("Unzulässiger Dateiname im Archiv <%1>").arg(entry.name));
        if (entry.isDir)
            continue;
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw ZipError(QStringLiteral("%1: %2").arg(target, out.errorString()));
        if (!readEntry(*this, d->reader.get(), entry, password, Operation::Extract, &out)) {
            out.cancelWriting();
            continue;
        }
        if (!out.commit())
            throw ZipError(QStringLiteral("%1: %2").arg(target, out.errorString()));
        if (entry.modified.isValid()) {
            QFile written(target);
            if (written.open(QIODevice::ReadWrite))
                written.setFileTime(entry.modified, QFileDevice::FileModificationTime);
        }
    }
}

void Zip::closeArchive() {
    if (d->state == Impl::State::Closed)
        return;
    if (d->state == Impl::State::Reading) {
        d->dropStage();
        return;
    }
    try {
        if (!d->added)
            writeWholeFile(d->stage, EmptyArchive(m_comment.toUtf8()));
        d->reader.reset();
        if (m_spanningMode == SpanningMode::Spanning) {
            std::shared_ptr<SpanMedia> media = m_media;
            if (!media)
                media = std::make_shared<RemovableMedia>(QFileInfo(d->target).path(), OnNextMedium);
            SplitHooks hooks;
            hooks.diskFull = OnDiskFull;
            const QString name = QFileInfo(d->target).fileName();
            hooks.progress = [this, name](double percent, bool& cancel) {
                if (OnFileProgress)
                    OnFileProgress(name, percent, Operation::Span, cancel);
            };
            WriteSplitArchive(d->stage, name, *media, hooks);
        } else if (std::rename(nativePath(d->stage).constData(),
                               nativePath(d->target).constData()) != 0) {
            throw ZipError(QStringLiteral("Archiv <%1> kann nicht geschrieben werden: %2")
                               .arg(d->target, QString::fromLocal8Bit(std::strerror(errno))));
        } else {
            d->stageIsTemp = false; // it is the archive now
        }
    } catch (...) {
        d->dropStage();
        throw;
    }
    d->dropStage();
}

void Zip::discardArchive() {
    d->dropStage();
}

} // namespace ds::archive
