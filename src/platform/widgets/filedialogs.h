#pragma once
// The two shared file dialogs of the main window, OpenDialog and SaveDialog. Every use goes
// through TFileDialog::Execute, which remembers the chosen file (and so its folder) and the
// chosen filter entry for the next use. An installed answerer replaces the dialog (tests,
// headless runs); without one a non-native QFileDialog is shown, and without a display the
// dialog counts as cancelled (nothing waits for a person).

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace ds::widgets {

enum class FileDialogKind { Open, Save };

// The filter lists: a description and a pattern separated by "|", one pair after the other.
QString OpenDialogFilter();
QString SaveDialogFilter();

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString filter;          // as set on the dialog ("description|pattern|...")
    QStringList nameFilters; // as the file dialog shows them
    int filterIndex = 1;     // entry shown first, counted from 1
    QString directory;       // folder shown first
    QString fileName;        // name proposed in the entry field (without folder)
    QString defaultExt;      // appended (after a dot) to a chosen name without an extension
};

struct FileDialogAnswer {
    QString fileName;    // full name of the chosen file
    int filterIndex = 0; // entry the user left selected, from 1; 0 keeps the one shown
};

// Returns the chosen file, or nothing when the user cancels.
using FileDialogAnswerer =
    std::function<std::optional<FileDialogAnswer>(QWidget* parent, const FileDialogRequest&)>;

class TFileDialog {
public:
    TFileDialog(FileDialogKind kind, const QString& filter);

    FileDialogKind Kind() const { return m_kind; }
    QString Filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    // Entry of the filter list, counted from 1; kept from one use to the next.
    int FilterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }
    // The file chosen last (full name); its folder is the folder shown next time.
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    // Folder shown when no file has been chosen yet.
    QString InitialDir() const { return m_initialDir; }
    void setInitialDir(const QString& dir) { m_initialDir = dir; }
    // Extension (without the dot) appended to a chosen name that has none; empty for none.
    QString DefaultExt() const { return m_defaultExt; }
    void setDefaultExt(const QString& ext) { m_defaultExt = ext; }
    QString Title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    // Shows the dialog modally; false when the user cancels (nothing is changed then).
    // current: the file or folder the field being filled holds now; when it names a folder
    // that exists, or a file in one, the dialog opens there (with the file's name proposed)
    // instead of in the folder of the file chosen last.
    bool Execute(QWidget* parent = nullptr, const QString& current = {});

    FileDialogRequest request(const QString& current = {}) const;

private:
    FileDialogKind m_kind;
    QString m_filter;
    int m_filterIndex = 1;
    QString m_fileName;
    QString m_initialDir;
    QString m_title;
    QString m_defaultExt;
};

// The shared instances.
TFileDialog& OpenDialog();
TFileDialog& SaveDialog();

// Replaces the shown dialog for every Execute; an empty function restores the QFileDialog.
void setFileDialogAnswerer(FileDialogAnswerer answerer);

// The name filters of a "description|pattern|..." list as QFileDialog takes them.
QStringList NameFiltersOf(const QString& filter);

// The non-native QFileDialog for a request, set up but not shown.
std::unique_ptr<QFileDialog> CreateQtFileDialog(QWidget* parent, const FileDialogRequest& request);

// Shows the non-native QFileDialog for a request modally.
std::optional<FileDialogAnswer> ShowQtFileDialog(QWidget* parent, const FileDialogRequest& request);

} // namespace ds::widgets
