/*
 * Edits the settings file as a list of raw lines and keeps every line it does not change. parse()
 * rebuilds the section index after each edit, so helpers must look sections up again after any
 * call that changes lines. JobSettingsFile wraps each change in a lock file, reads the whole file,
 * edits a copy of its text and writes it back only when the bytes differ.
 */
#include "jobs/jobsettingsfile.h"

#include "base/jobname.h"
#include "platform/text/textfile.h"

#include <QFile>
#include <QLockFile>
#include <optional>

namespace ds {
namespace {

// tryLock waits up to this many milliseconds for another process to release the lock, then gives
// up with an error.
constexpr int kLockWaitMs = 10000;
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// The byte order mark is dropped only to recognise a header on the first line; m_lines keeps it,
// so bytes() writes it back.
QByteArray withoutBom(const QByteArray& line, qsizetype index) {
    return index == 0 && line.startsWith(kBom) ? line.mid(kBom.size()) : line;
}

bool isBlank(const QByteArray& line) {
    return line.trimmed().isEmpty();
}

// The section name of a header line "[name]", or nothing.
std::optional<QString> headerName(const QByteArray& line) {
    // Surrounding spaces are allowed: "  [Nacht] " gives "Nacht", and "[]" gives an empty name.
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']'))
        return std::nullopt;
    return QString::fromUtf8(t.mid(1, t.size() - 2));
}

// The key of a "key=value" line, or nothing for comments and other lines.
std::optional<QString> keyOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return std::nullopt;
    // eq <= 0 rejects lines with no '=' and lines that begin with '='. " Rolle = x" gives the key
    // "Rolle".
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    return QString::fromUtf8(t.left(eq).trimmed());
}

QByteArray keyLine(const QString& key, const QString& value) {
    // Written without spaces around '=' and in the key's spelling as passed in.
    return key.toUtf8() + '=' + value.toUtf8();
}

} // namespace

const QStringList& JobSettingsKeys() {
    static const QStringList keys = {
        QStringLiteral("Aufbewahren"),      QStringLiteral("Rolle"),
        QStringLiteral("Verschluesselung"), QStringLiteral("CADatei"),
        QStringLiteral("TokenBefehl"),      QStringLiteral("KlartextErlaubt")};
    return keys;
}

JobSettingsText::JobSettingsText(const QByteArray& bytes) {
    qsizetype start = 0;
    while (start < bytes.size()) {
        // Both LF and CRLF input are accepted. A final '\n' adds no empty last line, since start
        // then equals the size: "a\r\nb\r\n" gives ["a", "b"], while "a\n\nb" gives ["a", "",
        // "b"].
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        m_lines.append(line);
        start = end + 1;
    }
    parse();
}

QByteArray JobSettingsText::bytes() const {
    QByteArray out;
    for (const QByteArray& line : m_lines)
        out += line + "\r\n";
    return out;
}

void JobSettingsText::parse() {
    m_sections.clear();
    m_byName.clear();
    m_byFoldedName.clear();
    // Lines before the first header belong to no section. A section ends where the next header
    // starts; the last one runs to the end of the file.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const std::optional<QString> name = headerName(withoutBom(m_lines.at(i), i));
        if (!name)
            continue;
        if (!m_sections.isEmpty())
            m_sections.last().end = i;
        const int section = int(m_sections.size());
        // Inserting the existing value when the name is already present keeps the first section of
        // a duplicated name.
        m_byName.insert(*name, m_byName.value(*name, section));
        const QString folded = JobNameKey(*name);
        m_byFoldedName.insert(folded, m_byFoldedName.value(folded, section));
        m_sections.append({*name, i, m_lines.size()});
    }
}

int JobSettingsText::findSectionExactly(QStringView job) const {
    return m_sections.isEmpty() ? -1 : m_byName.value(job.toString(), -1);
}

int JobSettingsText::findSection(QStringView job) const {
    if (m_sections.isEmpty())
        return -1;
    const int exact = findSectionExactly(job);
    // An exact match wins; otherwise the first section whose JobNameKey equals the job's is used.
    return exact >= 0 ? exact : m_byFoldedName.value(JobNameKey(job), -1);
}

QString JobSettingsText::value(QStringView job, const QString& key) const {
    const int s = findSection(job);
    if (s < 0)
        return {};
    const Section& section = m_sections.at(s);
    // The first matching key wins. Its value is everything after the first '=', trimmed, so "Rolle
    // = admin " gives "admin".
    for (qsizetype i = section.header + 1; i < section.end; ++i) {
        const QByteArray& line = m_lines.at(i);
        const std::optional<QString> k = keyOf(line);
        if (k && k->compare(key, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(line.mid(line.indexOf('=') + 1).trimmed());
    }
    return {};
}

void JobSettingsText::setKey(int s, const QString& key, const QString& value) {
    // Copied because parse() replaces m_sections.
    const Section section = m_sections.at(s);
    qsizetype lastContent = section.header;
    for (qsizetype i = section.header + 1; i < section.end; ++i) {
        const std::optional<QString> k = keyOf(m_lines.at(i));
        if (k && k->compare(key, Qt::CaseInsensitive) == 0) {
            // The first line with the key, in any case, is replaced in the new spelling or removed
            // when the value is empty.
            if (value.isEmpty())
                m_lines.removeAt(i);
            else
                m_lines[i] = keyLine(key, value);
            parse();
            return;
        }
        if (!isBlank(m_lines.at(i)))
            lastContent = i;
    }
    if (value.isEmpty())
        return;
    // A new key goes after the section's last non-blank line, so blank lines that separate it from
    // the next header stay below it. An empty value with no existing key changes nothing.
    m_lines.insert(lastContent + 1, keyLine(key, value));
    parse();
}

void JobSettingsText::removeSectionLines(int s) {
    const Section section = m_sections.at(s);
    // Removes the header and every line up to the next header, blank lines included.
    m_lines.remove(section.header, section.end - section.header);
    parse();
}

void JobSettingsText::appendSection(const QString& job) {
    // A blank line separates the new header from the previous content unless the file is empty or
    // already ends in a blank line.
    if (!m_lines.isEmpty() && !isBlank(m_lines.last()))
        m_lines.append(QByteArray());
    m_lines.append('[' + job.toUtf8() + ']');
    parse();
}

void JobSettingsText::saveJob(const QString& job, const QString& formerName,
                              const QList<JobSetting>& values, bool keepFormer) {
    int s = findSectionExactly(job);
    // former is -1 when there is no rename, including a rename to the identical name.
    const int former =
        formerName.isEmpty() || formerName == job ? -1 : findSectionExactly(formerName);
    if (former >= 0 && s < 0) {
        if (keepFormer) {
            // Copied: the job that still has the former name keeps its section.
            const Section from = m_sections.at(former);
            // The body lines of the former section, without its header, are copied under a new
            // header at the end of the file.
            QList<QByteArray> copy = m_lines.mid(from.header + 1, from.end - from.header - 1);
            appendSection(job);
            m_lines.append(copy);
            parse();
        } else {
            // Plain rename: only the header line changes, and the section stays where it was.
            m_lines[m_sections.at(former).header] = '[' + job.toUtf8() + ']';
            parse();
        }
    } else if (former >= 0 && !keepFormer) {
        // Both exist: the keys only the former section has move into the job's own.
        const Section from = m_sections.at(former);
        QList<JobSetting> moving;
        for (qsizetype i = from.header + 1; i < from.end; ++i) {
            const std::optional<QString> k = keyOf(m_lines.at(i));
            // Only keys that have no value in the job's section are moved. When both sections
            // exist and keepFormer is set, neither is touched here.
            if (k && value(job, *k).isEmpty())
                moving.append({*k, value(formerName, *k)});
        }
        removeSectionLines(former);
        for (const JobSetting& m : moving)
            setKey(findSectionExactly(job), m.key, m.value);
    }
    // findSection also finds a section whose name differs only in case, and that section is then
    // reused rather than a new one added.
    s = findSection(job);
    bool anyValue = false;
    for (const JobSetting& v : values)
        anyValue |= !v.value.isEmpty();
    if (s < 0) {
        // A job with no section and only empty values gets no section at all.
        if (!anyValue)
            return;
        appendSection(job);
        s = findSectionExactly(job);
    }
    for (const JobSetting& v : values)
        setKey(s, v.key, v.value.trimmed());
    // Looked up again, because setKey has rebuilt the sections.
    const Section section = m_sections.at(findSection(job));
    for (qsizetype i = section.header + 1; i < section.end; ++i)
        if (!isBlank(m_lines.at(i)))
            return;
    removeSectionLines(findSection(job));
}

void JobSettingsText::removeJob(const QString& job) {
    // Matches in the same way as value(), and removes at most one section.
    const int s = findSection(job);
    if (s >= 0)
        removeSectionLines(s);
}

JobSettingsFile::JobSettingsFile(QString path) : m_path(std::move(path)) {}

JobSettingsText JobSettingsFile::read() const {
    QFile file(m_path);
    // A missing file reads as empty text, not as an error.
    if (!file.exists())
        return JobSettingsText();
    if (!file.open(QIODevice::ReadOnly))
        throw text::FileError(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                                  .arg(m_path, file.errorString())
                                  .toStdString());
    return JobSettingsText(file.readAll());
}

void JobSettingsFile::write(const JobSettingsText& before, const JobSettingsText& after) {
    const QByteArray bytes = after.bytes();
    // Unchanged content is not written, so a missing file is never created only to hold nothing.
    if (bytes == before.bytes())
        return;
    text::writeBytes(m_path, bytes, QFile::ReadOwner | QFile::WriteOwner);
}

void JobSettingsFile::saveJob(const QString& job, const QString& formerName,
                              const QList<JobSetting>& values, bool keepFormer) {
    // The lock covers the whole read-modify-write and is released when lock goes out of scope,
    // also when read() or the write throws.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        throw text::FileError(
            QStringLiteral("Datei \"%1\" ist gesperrt").arg(m_path).toStdString());
    const JobSettingsText before = read();
    JobSettingsText after = before;
    after.saveJob(job, formerName, values, keepFormer);
    write(before, after);
}

void JobSettingsFile::removeJob(const QString& job) {
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        throw text::FileError(
            QStringLiteral("Datei \"%1\" ist gesperrt").arg(m_path).toStdString());
    const JobSettingsText before = read();
    JobSettingsText after = before;
    after.removeJob(job);
    write(before, after);
}

} // namespace ds
