#include "archive/zip.h"

#include "archive/entrypath.h"
#include "archive/filemasks.h"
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

namespace ds::archive {
namespace {

constexpr qint64 kReadChunk = 256 * 1024;
constexpr double kAddProgressPrecision = 0.002; // libzip reports every 0.2 % of the archive
constexpr double kReadProgressStep = 0.5;       // percent of one file between reports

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

// Progress of the add, which libzip reports over the whole archive.
struct AddProgress {
    Zip* zip = nullptr;
    QStringList names;
    bool cancel = false;
    std::exception_ptr failure;
};

void onAddProgress(zip_t*, double overall, void* ud) {
    auto* p = static_cast<AddProgress*>(ud);
    if (p->cancel || !p->zip->OnFileProgress || p->names.isEmpty())
        return;
    const double scaled = overall * p->names.size();
    const qsizetype index = std::min<qsizetype>(qsizetype(scaled), p->names.size() - 1);
    const double percent = std::clamp((scaled - double(index)) * 100.0, 0.0, 100.0);
    try {
        bool cancel = false;
        p->zip->OnFileProgress(p->names.at(index), overall >= 1.0 ? 100.0 : percent, Operation::Add,
                               cancel);
        p->cancel = cancel;
    } catch (...) {
        p->failure = std::current_exception();
        p->cancel = true;
    }
}

int onAddCancel(zip_t*, void* ud) {
    return static_cast<AddProgress*>(ud)->cancel ? 1 : 0;
}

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
    const QByteArray comment = m_comment.toUtf8();

    if (files.isEmpty()) {
        writeWholeFile(d->stage, EmptyArchive(comment));
    } else {
        int code = 0;
        ZipPtr writer(zip_open(nativePath(d->stage).constData(), ZIP_CREATE | ZIP_EXCL, &code));
        if (!writer)
            throw ZipError(QStringLiteral("Archiv <%1>: %2").arg(d->stage, libzipText(code)));
        zip_t* za = writer.get();
        const QByteArray password = m_password.toUtf8();
        AddProgress progress;
        progress.zip = this;
        for (const FileToAdd& file : files) {
            zip_source_t* source = zip_source_file(za, nativePath(file.path).constData(), 0, 0);
            if (!source)
                throw ZipError(QStringLiteral("%1: %2").arg(file.path, archiveText(za)));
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
            progress.names.append(file.storedName);
        }
        if (!comment.isEmpty() &&
            zip_set_archive_comment(za, comment.constData(), zip_uint16_t(comment.size())) < 0)
            throw ZipError(archiveText(za));
        zip_register_progress_callback_with_state(za, kAddProgressPrecision, onAddProgress, nullptr,
                                                  &progress);
        zip_register_cancel_callback_with_state(za, onAddCancel, nullptr, &progress);
        if (zip_close(za) < 0) {
            const QString text = archiveText(za);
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
        throw ZipError(QStringLiteral("Archiv <%1>: %2").arg(d->stage, libzipText(code)));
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
        if (st.valid & ZIP_STAT_MTIME)
            e.modified = QDateTime::fromSecsSinceEpoch(st.mtime);
        entries.append(e);
    }
    return entries;
}

} // namespace

// Opens an entry for reading, asking OnPassword while the password does not fit.
// Null when the handler chose to skip the entry.
static ZipFilePtr openEntry(Zip& zip, zip_t* za, const EntryInfo& entry, QString& password) {
    for (int attempt = 0;; ++attempt) {
        const QByteArray pw = password.toUtf8();
        ZipFilePtr file(zip_fopen_index_encrypted(
            za, entry.index, 0, entry.encrypted && !pw.isEmpty() ? pw.constData() : nullptr));
        if (file)
            return file;
        const int code = zip_error_code_zip(zip_get_error(za));
        const QString text = QStringLiteral("%1: %2").arg(entry.name, archiveText(za));
        if ((code != ZIP_ER_NOPASSWD && code != ZIP_ER_WRONGPASSWD) || !zip.OnPassword ||
            attempt >= 10)
            throw ZipError(text);
        QString newPassword;
        bool skip = false;
        zip.OnPassword(entry.name, newPassword, skip);
        if (skip)
            return nullptr;
        if (newPassword.isEmpty() || newPassword == password)
            throw ZipError(text);
        password = newPassword;
    }
}

// Reads one entry to its end, into out when given.
static void readEntry(Zip& zip, zip_t* za, const EntryInfo& entry, QString& password,
                      Operation operation, QIODevice* out, bool* skipped) {
    ZipFilePtr file = openEntry(zip, za, entry, password);
    *skipped = !file;
    if (!file)
        return;
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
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
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0)
            throw ZipError(QStringLiteral("%1: %2").arg(
                entry.name, QString::fromUtf8(zip_file_strerror(file.get()))));
        if (n == 0)
            break;
        if (out && out->write(buffer.constData(), n) != n)
            throw ZipError(QStringLiteral("%1: %2").arg(entry.name, out->errorString()));
        done += zip_uint64_t(n);
        if (entry.size > 0)
            report(std::min(100.0, 100.0 * double(done) / double(entry.size)));
    }
    if (zip_fclose(file.release()) != 0)
        throw ZipError(QStringLiteral("%1: %2").arg(entry.name, archiveText(za)));
    reported = -kReadProgressStep;
    report(100.0);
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
        bool skipped = false;
        readEntry(*this, d->reader.get(), entry, password, Operation::Test, nullptr, &skipped);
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
        bool skipped = false;
        readEntry(*this, d->reader.get(), entry, password, Operation::Extract, &out, &skipped);
        if (skipped) {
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
