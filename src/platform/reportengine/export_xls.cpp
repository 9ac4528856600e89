#include "cellvalue.h"
#include "exportfilters_impl.h"
#include "readingorder.h"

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

// A text as a number, date (dates: only in data-only sheets) or string cell.
void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const DisplayItem& item,
               Formats& formats, bool dates, const QString& path) {
    const CellValue cell = cellValue(item.text, dates);
    if (cell.kind == CellValue::Number) {
        check(worksheet_write_number(sheet, row, col, cell.number,
                                     formats.get(*item.style, cell.pattern)),
              path);
    } else if (cell.kind == CellValue::Date) {
        lxw_datetime when{};
        when.year = cell.date.year();
        when.month = cell.date.month();
        when.day = cell.date.day();
        check(worksheet_write_datetime(sheet, row, col, &when,
                                       formats.get(*item.style, QStringLiteral("dd.mm.yyyy"))),
              path);
    } else if (!item.text.isEmpty()) {
        const QByteArray utf8 = item.text.toUtf8();
        check(
            worksheet_write_string(sheet, row, col, utf8.constData(), formats.get(*item.style, {})),
            path);
    }
}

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
                writeCell(sheet, row, col, items[i], formats, true, path);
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
    // Column edges over the whole report, so that a column means the same on every page.
    std::set<int> lefts;
    for (int page = 0; page < report.pageCount(); ++page) {
        for (const DisplayItem& item : report.pageItems(page)) {
            if (item.kind == ObjectKind::Text)
                lefts.insert(columnKey(item.rect.left()));
        }
    }
    std::map<int, int> columnOf;
    for (int key : lefts)
        columnOf.emplace(key, int(columnOf.size()));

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

    // Column widths: the distance to the next edge; about 1.9 mm per character width.
    for (auto it = columnOf.begin(); it != columnOf.end(); ++it) {
        auto next = std::next(it);
        const double widthMm = next == columnOf.end() ? 30.0 : double(next->first - it->first);
        check(worksheet_set_column(sheet, lxw_col_t(it->second), lxw_col_t(it->second),
                                   std::max(2.0, widthMm / 1.9), nullptr),
              path);
    }

    lxw_row_t row = 0;
    for (int page = 0; page < report.pageCount(); ++page) {
        if (page > 0)
            ++row; // an empty row between pages
        const std::vector<DisplayItem> items = report.pageItems(page);
        for (const TextLine& line : readingLines(items)) {
            for (const DisplayItem* item : line) {
                writeCell(sheet, row, lxw_col_t(columnOf.at(columnKey(item->rect.left()))), *item,
                          formats, false, path);
            }
            ++row;
        }
        if (progress && !progress(page + 1))
            break;
    }
    stage.finish(wb.release());
}

} // namespace ds::report
