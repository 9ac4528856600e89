#pragma once
// The eight export filters.

#include "exportfilter.h"

namespace ds::report {

// The data-only form of CSV and XLS: asked for by the filter or by the template.
inline bool wantsDataOnly(const PreparedReport& report, bool filterSetting) {
    return filterSetting || (report.reportTemplate() && report.reportTemplate()->dataExport);
}

// HTML: one page after another as positioned blocks; the style sheet "<name>.css" and the
// pictures "<name>_bild<k>.png/.jpg" are written beside the HTML file.
class HtmlExport : public ExportFilter {
public:
    QString extension() const override { return QStringLiteral(".HTM"); }
    QString description() const override { return QStringLiteral("HTML-Datei"); }
    void write(const PreparedReport& report, const QString& path,
               const ExportProgress& progress) override;
};

// CSV: per page, the texts in reading order; one line per visual line, values separated by
// ";". Windows-1252, CR LF.
class CsvExport : public ExportFilter {
public:
    QString extension() const override { return QStringLiteral(".CSV"); }
    QString description() const override { return QStringLiteral("CSV-Datei"); }
    void write(const PreparedReport& report, const QString& path,
               const ExportProgress& progress) override;
    // Data only: a line with the names of the data band's texts, then one line per placed
    // MasterData band with its texts left to right; numbers without grouping and "€". Also
    // on for templates with DataExport="true".
    void setDataOnly(bool on) { dataOnly_ = on; }

private:
    bool dataOnly_ = false;
};

// RTF: every visual line of a page as a table row of exact height, its texts and pictures
// (embedded PNG/JPEG) as cells at their places; one section per page.
class RtfExport : public ExportFilter {
public:
    QString extension() const override { return QStringLiteral(".RTF"); }
    QString description() const override { return QStringLiteral("RTF-Dokument"); }
    void write(const PreparedReport& report, const QString& path,
               const ExportProgress& progress) override;
};

// TXT: texts on a character grid, pages separated by a form feed. Windows-1252, CR LF.
class TextExport : public ExportFilter {
public:
    QString extension() const override { return QStringLiteral(".TXT"); }
    QString description() const override { return QStringLiteral("Textdatei"); }
    void write(const PreparedReport& report, const QString& path,
               const ExportProgress& progress) override;
};

// JPG/TIFF: one image per page, "<name>_<n>.jpg" or "<name>_<n>.tif", cut to the area the
// page's objects cover, on white, at kImageDpi; the file named by path is deleted afterwards.
inline constexpr int kImageDpi = 150;
class ImageExport : public ExportFilter {
public:
    explicit ImageExport(bool tiff) : tiff_(tiff) {}
    QString extension() const override {
        return tiff_ ? QStringLiteral(".TIFF") : QStringLiteral(".JPG");
    }
    QString description() const override {
        return tiff_ ? QStringLiteral("TIFF-Bilder") : QStringLiteral("JPEG-Bilder");
    }
    void write(const PreparedReport& report, const QString& path,
               const ExportProgress& progress) override;

private:
    bool tiff_;
};

// XLS: one worksheet "Bericht" holding all pages one below the other (an empty row between
// pages); columns from the texts' left edges, rows from the visual lines. The file is an
// Office Open XML workbook, written by libxlsxwriter.
class XlsExport : public ExportFilter {
public:
    QString extension() const override { return QStringLiteral(".XLS"); }
    QString description() const override { return QStringLiteral("Excel-Arbeitsmappe"); }
    void write(const PreparedReport& report, const QString& path,
               const ExportProgress& progress) override;
    // One row per data row (see CsvExport::setDataOnly).
    void setDataOnly(bool on) { dataOnly_ = on; }

private:
    void writeData(const PreparedReport& report, const QString& path,
                   const ExportProgress& progress);
    bool dataOnly_ = false;
};

// PDF through QPdfWriter: texts as real text with embedded fonts. Its dialog switch starts
// off.
class PdfExport : public ExportFilter {
public:
    PdfExport() : ExportFilter(false) {}
    QString extension() const override { return QStringLiteral(".PDF"); }
    QString description() const override { return QStringLiteral("PDF-Dokument"); }
    void write(const PreparedReport& report, const QString& path,
               const ExportProgress& progress) override;
};

} // namespace ds::report
