#pragma once
// Export filters: each writes the prepared pages into a file of one format. The filter for an
// output file is chosen by its extension, in this order: ".HTM", ".CSV", ".RTF", ".TXT",
// ".JPG", ".TIFF", ".XLS", ".PDF" (compared without regard to case; nothing else matches).

#include "preparedreport.h"

#include <QFileDevice>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ds::report {

// A file that cannot be written; what() holds a German message (UTF-8).
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Called after each written page (from 1); returning false stops the export.
using ExportProgress = std::function<bool(int page)>;

class ExportFilter {
public:
    explicit ExportFilter(bool showDialog = true) : showDialog_(showDialog) {}
    virtual ~ExportFilter() = default;
    virtual QString extension() const = 0;   // ".PDF"
    virtual QString description() const = 0; // German, for file dialogs
    // The setup-dialog switch: while on, Report::exportTo first asks the application's
    // export dialog handler (when one is set) before it writes.
    bool showDialog() const { return showDialog_; }
    void setShowDialog(bool on) { showDialog_ = on; }
    // Writes the pages into path (replacing an existing file). Throws ExportError.
    virtual void write(const PreparedReport& report, const QString& path,
                       const ExportProgress& progress) = 0;

private:
    bool showDialog_;
};

// The text from the last "." of path to its end, unless a "\", "/" or ":" follows that dot;
// otherwise empty.
QString outputExtension(const QString& path);
// path without its extension (as outputExtension finds it).
QString withoutExtension(const QString& path);

class ExportFilters {
public:
    ExportFilters();
    ~ExportFilters();
    // The filter for an output file by its extension, or nullptr.
    ExportFilter* forFileName(const QString& path) const;
    ExportFilter* forExtension(const QString& extension) const;
    const std::vector<std::unique_ptr<ExportFilter>>& all() const { return filters_; }

private:
    std::vector<std::unique_ptr<ExportFilter>> filters_;
};

// Shared by the filters: ExportError for a file that cannot be written, with the reason in
// German as the file system shows it (missing folder, no permission, a folder of that name).
[[noreturn]] void throwCannotWrite(const QString& path);
// ExportError for a write of the file layer that failed: a missing folder, a folder of that
// name or no permission as throwCannotWrite says them, any other reason (a full disk) in the
// file layer's words ("Datei "…" kann nicht geschrieben werden: kein Platz auf dem
// Datenträger").
[[noreturn]] void throwWriteFailure(const QString& path, const std::exception& error);

// Export files hold the database's data: readable by their owner only, whatever the umask.
inline constexpr QFileDevice::Permissions kExportPermissions{QFileDevice::ReadOwner |
                                                             QFileDevice::WriteOwner};
// Write the file whole or not at all: through a temporary file beside it that replaces the
// old file only when complete. Throw ExportError.
void writeExportFile(const QString& path, const QByteArray& bytes);
// The lines in Windows-1252, each followed by CR LF.
void writeExportLines(const QString& path, const QStringList& lines);

} // namespace ds::report
