#include "cellvalue.h"
#include "exportfilters_impl.h"
#include "readingorder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <clocale>
#include <locale.h>
#include <map>
#include <memory>
#include <set>
#include <xlsxwriter.h>

namespace ds::report {
namespace {

// Closes (and thereby frees) a workbook that was not closed on the normal path.
struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookCloser>;

// libxlsxwriter prints numbers with the C library's printf, which follows the process's
// numeric locale: under de_DE it would write "4169,56" into the XML, which no spreadsheet
// program reads as a number. While it exists, this thread prints numbers the C way.
class CNumericLocale {
public:
    CNumericLocale() {
        if (locale_t base = duplocale(uselocale(locale_t(nullptr)))) {
            c_ = newlocale(LC_NUMERIC_MASK, "C", base);
            if (c_)
                previous_ = uselocale(c_);
            else
                freelocale(base);
        }
    }
    ~CNumericLocale() {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;
    bool active() const { return c_ != nullptr; }

private:
    locale_t c_ = nullptr;
    locale_t previous_ = nullptr;
};

// Column edges are snapped to whole millimetres so that texts of one column share it.
int columnKey(int units) {
    return (units + 5) / 10;
}

class Formats {
public:
    explicit Formats(lxw_workbook* wb) : wb_(wb) {}
    lxw_format* get(const TextStyle& s, const QString& numberPattern) {
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                .arg(s.fontFamily)
                                .arg(s.fontSize)
                                .arg(int(s.bold) | int(s.italic) << 1 | int(s.underline) << 2)
                                .arg(int(s.hAlign))
                                .arg(s.color.name(), numberPattern)
                                .arg(int(s.wordWrap));
        auto it = cache_.find(key);
        if (it != cache_.end())
            return it->second;
        lxw_format* f = workbook_add_format(wb_);
        const QByteArray family = s.fontFamily.toUtf8();
        format_set_font_name(f, family.constData());
        format_set_font_size(f, s.fontSize);
        if (s.bold)
            format_set_bold(f);
        if (s.italic)
            format_set_italic(f);
        if (s.underline)
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
        format_set_font_color(f, lxw_color_t(s.color.rgb() & 0xffffff));
        format_set_align(f, s.hAlign & Qt::AlignRight     ? LXW_ALIGN_RIGHT
                            : s.hAlign & Qt::AlignHCenter ? LXW_ALIGN_CENTER
                                                          : LXW_ALIGN_LEFT);
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        if (s.wordWrap)
            format_set_text_wrap(f);
        if (!numberPattern.isEmpty()) {
            const QByteArray pattern = numberPattern.toUtf8();
            format_set_num_format(f, pattern.constData());
        }
        cache_.emplace(key, f);
        return f;
    }

private:
    lxw_workbook* wb_;
    std::map<QString, lxw_format*> cache_;
};

// libxlsxwriter writes a workbook only by its file name. It writes into a private temporary
// file in the system's temporary folder; the finished workbook then goes to the target
// through writeExportFile, whole or not at all. So the old file stays until the new one is
// complete, and the reason of a failure is ours, in German (the library would print its own
// English line).
class WorkbookStage {
public:
    explicit WorkbookStage(const QString& path) : m_path(path) {
        m_stage.setFileTemplate(QDir::tempPath() + QStringLiteral("/datensicherung-XXXXXX.xlsx"));
        if (!m_stage.open())
            fail();
        m_name = QFile::encodeName(m_stage.fileName());
    }
    const char* name() const { return m_name.constData(); }
    // Closes the workbook (which writes it) and puts it in place.
    void finish(lxw_workbook* wb) {
        if (workbook_close(wb) != LXW_NO_ERROR)
            fail();
        QFile written(m_stage.fileName());
        if (!written.open(QIODevice::ReadOnly))
            fail();
        writeExportFile(m_path, written.readAll());
    }

private:
    [[noreturn]] void fail() const {
        throw ExportError(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: die "
                                         "Zwischendatei im Ordner „%2“ lässt sich nicht "
                                         "schreiben.")
                              .arg(m_path, QDir::toNativeSeparators(QDir::tempPath())));
    }

    QString m_path;
    QTemporaryFile m_stage;
    QByteArray m_name;
};

void check(lxw_error error, const QString& path) {
    if (error != LXW_NO_ERROR)
        throwCannotWrite(path);
}

// The number format of a number cell; in a column that groups thousands anywhere, every number
// groups them, so that the column has one format whatever the size of its values.
QString numberPattern(const CellValue& cell, bool groupedColumn) {
    if (!groupedColumn)
        return cell.pattern;
    if (cell.pattern.isEmpty())
        return QStringLiteral("#,##0");
    if (cell.pattern.startsWith(QLatin1Char('0')))
        return QStringLiteral("#,##0") + cell.pattern.mid(1);
    return cell.pattern;
}

// A text as a number, date or string cell.
void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const QString& text,
               const TextStyle& style, Formats& formats, bool groupedColumn, const QString& path) {
    const CellValue cell = cellValue(text, true);
    if (cell.kind == CellValue::Number) {
        check(worksheet_write_number(sheet, row, col, cell.number,
                                     formats.get(style, numberPattern(cell, groupedColumn))),
              path);
    } else if (cell.kind == CellValue::Date) {
        lxw_datetime when{};
        when.year = cell.date.year();
        when.month = cell.date.month();
        when.day = cell.date.day();
        check(worksheet_write_datetime(sheet, row, col, &when,
                                       formats.get(style, QStringLiteral("dd.mm.yyyy"))),
              path);
    } else if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        check(worksheet_write_string(sheet, row, col, utf8.constData(), formats.get(style, {})),
              path);
    }
}

// A printed text as the sheet holds it: in its own column, or a label with an amount after it
// ("Summe 507.006,42 €") as the label and, in the next column, the amount as a number.
struct Cell {
    int column = 0;
    QString text;
    const DisplayItem* item = nullptr;
};

std::vector<Cell> lineCells(const TextLine& line, const std::map<int, int>& columnOf) {
    static const QRegularExpression labelled(
        QStringLiteral(R"re(^(.*\D)\s+(-?(?:\d{1,3}(?:\.\d{3})+|\d+)(?:,\d+(?:\s*€)?|\s*€))$)re"));
    std::set<int> taken;
    for (const DisplayItem* item : line) {
        if (item->kind == ObjectKind::Text)
            taken.insert(columnOf.at(columnKey(item->rect.left())));
    }
    std::vector<Cell> cells;
    for (const DisplayItem* item : line) {
        if (item->kind != ObjectKind::Text)
            continue;
        const int column = columnOf.at(columnKey(item->rect.left()));
        const QString text = item->text.trimmed();
        const QRegularExpressionMatch m = labelled.match(text);
        if (m.hasMatch() && !taken.count(column + 1) &&
            cellValue(m.captured(1), true).kind == CellValue::Text &&
            m.captured(1).contains(QRegularExpression(QStringLiteral("\\p{L}")))) {
            taken.insert(column + 1);
            cells.push_back({column, m.captured(1).trimmed(), item});
            cells.push_back({column + 1, m.captured(2), item});
        } else {
            cells.push_back({column, item->text, item});
        }
    }
    return cells;
}

// A picture over the cell where its upper left corner lies, scaled to its printed size (the
// sheet counts 96 pixels an inch).
void insertPicture(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const DisplayItem& item,
                   std::vector<QByteArray>& buffers, const QString& path) {
    const QImage& image = item.picture->image;
    if (image.isNull())
        return;
    QImage copy = image;
    copy.setDotsPerMeterX(3780);
    copy.setDotsPerMeterY(3780);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    copy.save(&buffer, "PNG");
    buffers.push_back(png);
    lxw_image_options options{};
    options.x_scale = item.rect.width() / 254.0 * 96.0 / image.width();
    options.y_scale = item.rect.height() / 254.0 * 96.0 / image.height();
    options.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
    check(worksheet_insert_image_buffer_opt(
              sheet, row, col, reinterpret_cast<const unsigned char*>(buffers.back().constData()),
              size_t(buffers.back().size()), &options),
          path);
}

// Column edges over the whole report, so that a column means the same on every page, and the
// columns that group thousands somewhere.
struct SheetColumns {
    std::map<int, int> columnOf; // column key -> column
    std::set<int> grouped;
};

SheetColumns sheetColumns(const PreparedReport& report) {
    SheetColumns columns;
    std::set<int> lefts;
    for (int page = 0; page < report.pageCount(); ++page) {
        for (const DisplayItem& item : report.pageItems(page)) {
            if (item.kind == ObjectKind::Text || item.kind == ObjectKind::Picture)
                lefts.insert(columnKey(item.rect.left()));
        }
    }
    for (int key : lefts)
        columns.columnOf.emplace(key, int(columns.columnOf.size()));
    for (int page = 0; page < report.pageCount(); ++page) {
        const std::vector<DisplayItem> items = report.pageItems(page);
        for (const TextLine& line : readingLines(items)) {
            for (const Cell& cell : lineCells(line, columns.columnOf)) {
                const CellValue value = cellValue(cell.text, true);
                if (value.kind == CellValue::Number && value.pattern.startsWith(QLatin1Char('#')))
                    columns.grouped.insert(cell.column);
            }
        }
    }
    return columns;
}

// Writes the pages of a report one below the other into the sheet.
struct SheetWriter {
    lxw_worksheet* sheet;
    const SheetColumns& columns;
    Formats& formats;
    std::vector<QByteArray>& pictures;
    const QString& path;

    void writePage(const std::vector<DisplayItem>& items, lxw_row_t& row) {
        std::vector<std::pair<int, lxw_row_t>> lineRows; // top of each line, its row
        for (const TextLine& line : readingLines(items)) {
            lineRows.emplace_back(line.front()->rect.top(), row);
            for (const Cell& cell : lineCells(line, columns.columnOf))
                writeCell(sheet, row, lxw_col_t(cell.column), cell.text, *cell.item->style, formats,
                          columns.grouped.count(cell.column) > 0, path);
            ++row;
        }
        // A picture goes to the row of the last line that starts above its top (texts beside
        // a tall picture keep rows of their own).
        for (const DisplayItem& item : items) {
            if (item.kind != ObjectKind::Picture)
                continue;
            lxw_row_t at = lineRows.empty() ? row : lineRows.front().second;
            for (const auto& [top, lineRow] : lineRows) {
                if (top <= item.rect.top())
                    at = lineRow;
            }
            insertPicture(sheet, at, lxw_col_t(columns.columnOf.at(columnKey(item.rect.left()))),
                          item, pictures, path);
        }
    }
};

} // namespace

void XlsExport::writeData(const PreparedReport& report, const QString& path,
                          const ExportProgress& progress) {
    WorkbookStage stage(path);
    const CNumericLocale numbers;
    WorkbookPtr wb(numbers.active() ? workbook_new(stage.name()) : nullptr);
    lxw_worksheet* sheet = wb ? workbook_add_worksheet(wb.get(), "Daten") : nullptr;
    if (!sheet)
        throwCannotWrite(path);
    Formats formats(wb.get());
    TextStyle headerStyle;
    headerStyle.bold = true;
    lxw_row_t row = 1;
    for (int page = 0; page < report.pageCount(); ++page) {
        for (const std::vector<DisplayItem>& items : report.dataRows(page)) {
            for (size_t i = 0; i < items.size(); ++i) {
                const auto col = lxw_col_t(i);
                if (row == 1) { // the header: the texts' names; widths as on the page
                    const QByteArray name = items[i].object->name.toUtf8();
                    check(worksheet_write_string(sheet, 0, col, name.constData(),
                                                 formats.get(headerStyle, {})),
                          path);
                    check(worksheet_set_column(sheet, col, col,
                                               std::max(8.0, items[i].rect.width() / 19.0),
                                               nullptr),
                          path);
                }
                writeCell(sheet, row, col, items[i].text, *items[i].style, formats, false, path);
            }
            ++row;
        }
        if (progress && !progress(page + 1))
            break;
    }
    stage.finish(wb.release());
}

void XlsExport::write(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress) {
    if (wantsDataOnly(report, dataOnly_)) {
        writeData(report, path, progress);
        return;
    }
    const SheetColumns columns = sheetColumns(report);
    WorkbookStage stage(path);
    const CNumericLocale numbers;
    if (!numbers.active())
        throw ExportError(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: die "
                                         "Zahlendarstellung lässt sich nicht umstellen.")
                              .arg(path));
    WorkbookPtr wb(workbook_new(stage.name()));
    if (!wb)
        throwCannotWrite(path);
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), "Bericht");
    if (!sheet)
        throwCannotWrite(path);
    Formats formats(wb.get());
    std::vector<QByteArray> pictures; // the library reads them when the workbook is closed

    // Column widths: the distance to the next edge; about 1.9 mm per character width.
    const std::map<int, int>& columnOf = columns.columnOf;
    for (auto it = columnOf.begin(); it != columnOf.end(); ++it) {
        auto next = std::next(it);
        const double widthMm = next == columnOf.end() ? 30.0 : double(next->first - it->first);
        check(worksheet_set_column(sheet, lxw_col_t(it->second), lxw_col_t(it->second),
                                   std::max(2.0, widthMm / 1.9), nullptr),
              path);
    }
    SheetWriter writer{sheet, columns, formats, pictures, path};
    lxw_row_t row = 0;
    for (int page = 0; page < report.pageCount(); ++page) {
        if (page > 0)
            ++row; // an empty row between pages
        writer.writePage(report.pageItems(page), row);
        if (progress && !progress(page + 1))
            break;
    }
    stage.finish(wb.release());
}

} // namespace ds::report
