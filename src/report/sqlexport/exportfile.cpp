/*
 * Turns the lines of an SQL export file into sections. Each header "[target]" opens a section
 * whose statement gathers the following lines up to the next header. A header without "]" stops
 * reading and marks the file faulty, so any sections after it are never read.
 */
#include "report/sqlexport/exportfile.h"

namespace ds::report {
namespace {

// Every character up to code 32 counts as blank, so tabs and other control characters are trimmed
// along with spaces.
bool isBlank(QChar c) {
    return c.unicode() <= 32;
}

bool isHeader(const QString& line) {
    return trimBlanks(line).startsWith(u'[');
}

} // namespace

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

ExportFile parseExportFile(const QStringList& lines) {
    ExportFile file;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString header = trimBlanks(lines.at(i));
        if (!header.startsWith(u'[')) {
            ++i;
            continue;
        }
        const qsizetype close = header.indexOf(u']');
        if (close < 0) {
            file.faulty = true;
            break;
        }
        // For example, "[out.dbf]" followed by the lines "select a" and "from t" gives target
        // "out.dbf" and statement "select a from t ". A header "[]" has no target, so it is
        // dropped with its lines.
        ExportSection section{header.mid(1, close - 1), {}};
        for (++i; i < lines.size() && !isHeader(lines.at(i)); ++i)
            section.statement += lines.at(i) + u' ';
        if (!section.target.isEmpty() && !section.statement.isEmpty())
            file.sections.append(section);
    }
    return file;
}

} // namespace ds::report
