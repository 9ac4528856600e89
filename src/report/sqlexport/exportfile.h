#pragma once
// The SQL export file: sections, each a header line "[target]" followed by the lines of one
// select statement. Lines before the first header are ignored.

#include <QList>
#include <QString>
#include <QStringList>

namespace ds::report {

struct ExportSection {
    QString target;    // the text between "[" and the first "]" of the header, unchanged
    QString statement; // the section's lines, each followed by one blank

    bool operator==(const ExportSection&) const = default;
};

struct ExportFile {
    QList<ExportSection> sections; // only those with a target and a statement
    bool faulty = false;           // reading stopped at a header without "]"
};

// Removes the characters 0 to 32 at both ends.
QString trimBlanks(const QString& text);

ExportFile parseExportFile(const QStringList& lines);

} // namespace ds::report
