/*
 * Writes a prepared report as semicolon-separated lines. In data-only mode the output is a header
 * of the items' names followed by one line per data row; otherwise each page's texts are grouped
 * into lines in reading order. Progress is reported after each page, and a false return stops the
 * export early while still writing the lines gathered so far.
 */
#include "cellvalue.h"
#include "exportfilters_impl.h"
#include "platform/text/textfile.h"
#include "platform/text/windows1252.h"
#include "readingorder.h"

namespace ds::report {
namespace {

// Quotes only when needed, doubling inner quotes: a"b;c becomes "a""b;c".
QString csvValue(QString text) {
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

// The data rows: a header of the texts' names, then one line per data row.
QStringList dataLines(const PreparedReport& report, const ExportProgress& progress) {
    QStringList lines;
    for (int page = 0; page < report.pageCount(); ++page) {
        for (const std::vector<DisplayItem>& row : report.dataRows(page)) {
            QStringList values;
            // The header comes from the first data row of the whole report and its items' object
            // names; no later row adds a header.
            if (lines.isEmpty()) {
                for (const DisplayItem& item : row)
                    values << csvValue(item.object->name);
                lines << values.join(QLatin1Char(';'));
                values.clear();
            }
            for (const DisplayItem& item : row) {
                // Numbers are written in their plain form, with a decimal comma but no grouping
                // dots or "€", so "1.234,50 €" becomes 1234,50. Dates are not looked for here and
                // stay as printed.
                const CellValue cell = cellValue(item.text, false);
                values << csvValue(cell.kind == CellValue::Number ? cell.plain : item.text);
            }
            lines << values.join(QLatin1Char(';'));
        }
        if (progress && !progress(page + 1))
            break;
    }
    return lines;
}

} // namespace

void CsvExport::write(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress) {
    QStringList lines;
    if (wantsDataOnly(report, dataOnly_))
        lines = dataLines(report, progress);
    // wantsDataOnly is tested again in the loop condition, so the layout pass runs only when
    // data-only output was not chosen.
    for (int page = 0; page < report.pageCount() && !wantsDataOnly(report, dataOnly_); ++page) {
        const std::vector<DisplayItem> items = report.pageItems(page);
        for (const TextLine& line : readingLines(items)) {
            QStringList values;
            for (const DisplayItem* item : line)
                values << csvValue(item->text);
            lines << values.join(QLatin1Char(';'));
        }
        if (progress && !progress(page + 1))
            break;
    }
    writeExportLines(path, lines);
}

} // namespace ds::report
