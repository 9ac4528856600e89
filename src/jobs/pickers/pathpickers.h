#pragma once
// The rules of the path pickers on the job settings: which shared file dialog and filter entry
// a picker opens, and which job fields it writes from the chosen file. Pure functions; the
// dialog itself is run by pickerdialogs.h.

#include <QList>
#include <QString>
#include <functional>

namespace ds {

enum class PathPicker {
    Datenpfad, // database file: Servername, Datenpfad, UNCPfad when empty
    UncPfad,   // UNCPfad from the folder of a database file
    Zip,       // Zielpfad, the archive
    Report,    // FRFPfad, the report template
    SqlExport, // SQLExport, the SQL export file
};

struct FieldWrite {
    QString field;
    QString value;
    bool operator==(const FieldWrite&) const = default;
};
using FieldWrites = QList<FieldWrite>;

// Current value of a job field by name.
using FieldLookup = std::function<QString(const QString& fieldName)>;

// Width of a path field of the job (Datenpfad, UNCPfad, Zielpfad 100; FRFPfad, SQLExport,
// Servername 50); 0 for other names.
int PathFieldWidth(const QString& fieldName);

// The picker's dialog: the save dialog for the archive, else the open dialog.
bool PickerUsesSaveDialog(PathPicker picker);
// The field the picker fills first, whose value names where its dialog opens.
QString PickerField(PathPicker picker);
// Filter entry the picker preselects, from 1; 0 keeps the entry the dialog has.
int PickerFilterEntry(PathPicker picker);

// Server and path of a database file: a name "\\server\share\..." gives the server and the
// rest after "\\server\"; any other name gives this computer and the name itself.
struct DatabaseLocation {
    QString server;
    QString path;
};
DatabaseLocation DatabaseLocationOf(const QString& file, const QString& computerName);

// The folder of a file: up to and including its last separator.
QString FolderOf(const QString& file);

// The form of a path that other machines understand: absolute, and on Windows with a mapped
// network drive replaced by the share it stands for. Names beginning with "\\" and, off
// Windows, names beginning with a drive letter stay as they are.
QString UniversalPath(const QString& path);

// The fields a picker writes for the chosen file, each value cut to its field's width.
FieldWrites PickDatabaseFile(const QString& chosenFile, bool uncOnly, const QString& currentUncPfad,
                             const QString& computerName);
FieldWrites PickedFields(PathPicker picker, const QString& chosenFile,
                         const FieldLookup& currentValue, const QString& computerName);

} // namespace ds
