/*
 * Turns a TFileDialog's settings into a FileDialogRequest, passes it to the installed answerer or
 * to a non-native QFileDialog, and stores the answer back. Filter strings of the form
 * "description|pattern|..." become QFileDialog name filters through NameFiltersOf and qtPatterns.
 * Execute changes m_fileName and m_filterIndex only for a non-empty answer, so the next request
 * starts in the folder of the last chosen file, with the last chosen filter. OpenDialog and
 * SaveDialog are function-local statics shared by every caller.
 */
#include "platform/widgets/filedialogs.h"

#include "platform/widgets/dataentryui.h"
#include "platform/widgets/filedialogdates.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QStyle>
#include <algorithm>
#include <cstdio>

namespace ds::widgets {
namespace {

FileDialogAnswerer& answerer() {
    // A function-local static, so it exists on first use. An empty function counts as false, and
    // Execute then falls back to ShowQtFileDialog.
    static FileDialogAnswerer instance;
    return instance;
}

// A pattern of the list as QFileDialog wants it: patterns separated by blanks; "*.*" means
// every file, also one without an extension.
QString qtPatterns(const QString& pattern) {
    // Example: "*.txt; *.log" becomes "*.txt *.log". Empty parts, as after a trailing ";", are
    // dropped.
    QStringList parts = pattern.split(u';', Qt::SkipEmptyParts);
    for (QString& p : parts) {
        p = p.trimmed();
#ifndef Q_OS_WIN
        // Outside Windows "*.*" matches only names that contain a dot, so it becomes "*".
        if (p == QLatin1String("*.*"))
            p = QStringLiteral("*");
#endif
    }
    return parts.join(u' ');
}

} // namespace

QString OpenDialogFilter() {
    return QStringLiteral(
        "Interbase-Datenbanken (*.gdb)|*.gdb|Interbase-Backup-Dateien (*.gbk)|*.gbk|"
        "Reportfiles (*.frf)|*.frf|Programmfiles (*.pas)|*.pas|Alle Dateien (*.*)|*.*");
}

QString SaveDialogFilter() {
    return QStringLiteral("Archiv-Datein (*.zip)|*.zip|Reportfiles (*.frf)|*.frf|"
                          "Programmfiles (*.pas)|*.pas|Alle Dateien (*.*)|*.*");
}

QStringList NameFiltersOf(const QString& filter) {
    const QStringList items = filter.split(u'|');
    QStringList result;
    // The items are read in pairs, and a last description without a pattern is dropped. Example:
    // "Text (*.txt)|*.txt" gives the description "Text (*.txt)". It ends with "(*.txt)", which is
    // chopped, and the result is "Text (*.txt)".
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        QString description = items.at(i).trimmed();
        const QString pattern = items.at(i + 1).trimmed();
        const QString shown = QLatin1Char('(') + pattern + QLatin1Char(')');
        // The chop keeps the pattern from being shown twice when the description already shows it.
        if (description.endsWith(shown))
            description.chop(shown.size());
        description = description.trimmed();
        result.append(description + QStringLiteral(" (") + qtPatterns(pattern) + QLatin1Char(')'));
    }
    return result;
}

TFileDialog::TFileDialog(FileDialogKind kind, const QString& filter)
    : m_kind(kind), m_filter(filter) {}

FileDialogRequest TFileDialog::request(const QString& current) const {
    FileDialogRequest r;
    r.kind = m_kind;
    r.title = m_title;
    r.filter = m_filter;
    r.nameFilters = NameFiltersOf(m_filter);
    r.filterIndex = m_filterIndex;
    r.defaultExt = m_defaultExt;
    const QFileInfo now(current);
    // Order of preference: a folder that exists, then an existing folder of the given file, then
    // the file chosen last, then InitialDir.
    if (!current.isEmpty() && now.isDir()) {
        r.directory = QDir::cleanPath(now.absoluteFilePath());
    } else if (!current.isEmpty() && now.absoluteDir().exists()) {
        r.directory = now.absolutePath();
        r.fileName = now.fileName();
    } else if (!m_fileName.isEmpty()) {
        const QFileInfo last(m_fileName);
        r.directory = last.absolutePath();
        r.fileName = last.fileName();
    } else {
        r.directory = m_initialDir;
    }
    return r;
}

bool TFileDialog::Execute(QWidget* parent, const QString& current) {
    const FileDialogRequest r = request(current);
    const std::optional<FileDialogAnswer> answer =
        answerer() ? answerer()(parent, r) : ShowQtFileDialog(parent, r);
    // A cancel or an empty name leaves the remembered file and filter unchanged.
    if (!answer || answer->fileName.isEmpty())
        return false;
    m_fileName = answer->fileName;
    // Example: with DefaultExt "zip", "backup" becomes "backup.zip". "backup." stays as it is,
    // because QFileInfo reports an empty suffix for it, so the trailing-dot check is what keeps
    // ".zip" from being added.
    if (!m_defaultExt.isEmpty() && QFileInfo(m_fileName).suffix().isEmpty() &&
        !m_fileName.endsWith(u'.'))
        m_fileName += QLatin1Char('.') + m_defaultExt;
    // A 0 from the answer keeps the filter remembered before. ShowQtFileDialog gives 0 when the
    // selected filter is not found in the list.
    if (answer->filterIndex > 0)
        m_filterIndex = answer->filterIndex;
    return true;
}

TFileDialog& OpenDialog() {
    // Static, so the chosen file and filter carry over to the next use.
    static TFileDialog dialog(FileDialogKind::Open, OpenDialogFilter());
    return dialog;
}

TFileDialog& SaveDialog() {
    static TFileDialog dialog(FileDialogKind::Save, SaveDialogFilter());
    return dialog;
}

void setFileDialogAnswerer(FileDialogAnswerer a) {
    answerer() = std::move(a);
}

namespace {

// The side panel of places starts narrower than its names ("Com…" for "Computer").
void widenPlaces(QFileDialog& dialog) {
    // Looks up the dialog's internal places list by its object name; when it is not found, the
    // dialog is left as it is.
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    if (!places || !places->model())
        return;
    int widest = 0;
    for (int row = 0; row < places->model()->rowCount(); ++row)
        widest = std::max(widest, places->sizeHintForIndex(places->model()->index(row, 0)).width());
    const int scrollBar = places->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places);
    // The width is the widest entry plus a scroll bar plus the frame on both sides.
    places->setMinimumWidth(widest + scrollBar + 2 * places->frameWidth());
}

} // namespace

std::unique_ptr<QFileDialog> CreateQtFileDialog(QWidget* parent, const FileDialogRequest& request) {
    auto dialog = std::make_unique<QFileDialog>(parent, request.title, request.directory);
    // The proxy model and the places list apply only to Qt's own widget dialog, not to a native
    // one.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new FileDialogDates(dialog.get()));
    // AnyFile accepts a typed name that does not exist, in open mode too.
    dialog->setFileMode(QFileDialog::AnyFile);
    if (request.kind == FileDialogKind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    dialog->setNameFilters(request.nameFilters);
    // filterIndex counts from 1. Out of range, the dialog keeps its default first filter.
    if (request.filterIndex >= 1 && request.filterIndex <= request.nameFilters.size())
        dialog->selectNameFilter(request.nameFilters.at(request.filterIndex - 1));
    if (!request.fileName.isEmpty())
        dialog->selectFile(request.fileName);
    widenPlaces(*dialog);
    return dialog;
}

std::optional<FileDialogAnswer> ShowQtFileDialog(QWidget* parent,
                                                 const FileDialogRequest& request) {
    // Without a display nobody can answer, so the dialog counts as cancelled and Execute returns
    // false.
    if (IsHeadless()) {
        std::fprintf(stderr, "Dateiauswahl ohne Anzeige: abgebrochen\n");
        return std::nullopt;
    }
    const std::unique_ptr<QFileDialog> dialog = CreateQtFileDialog(parent, request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    FileDialogAnswer answer;
    answer.fileName = QDir::toNativeSeparators(dialog->selectedFiles().constFirst());
    // indexOf counts from 0 and gives -1 when the filter is not found, so adding 1 gives an index
    // from 1, or 0.
    answer.filterIndex = int(request.nameFilters.indexOf(dialog->selectedNameFilter())) + 1;
    return answer;
}

} // namespace ds::widgets
