#include "exportfilters_impl.h"
#include "readingorder.h"
#include "text/textfile.h"
#include "text/windows1252.h"

namespace ds::report {
namespace {

QString csvValue(QString text) {
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

} // namespace

void CsvExport::write(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress) {
    QStringList lines;
    for (int page = 0; page < report.pageCount(); ++page) {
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
    try {
        text::writeLines(path, lines);
    } catch (const text::FileError&) {
        throwCannotWrite(path);
    }
}

} // namespace ds::report
