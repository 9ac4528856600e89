/*
 * Turns a file chosen in a path picker into the job fields to write. PickedFields decides per
 * picker what to write, and the two database pickers go through PickDatabaseFile. That function
 * splits the file into server and path with DatabaseLocationOf and derives a folder with FolderOf
 * and UniversalPath. UniversalPath makes a path absolute and, on Windows, swaps a mapped network
 * drive for its share name. Every value passes through cut, which trims it to the width
 * PathFieldWidth gives for its field.
 */
#include "jobs/pickers/pathpickers.h"

#include "base/helpers.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winnetwk.h>
#endif

namespace ds {
namespace {

// A width of 0, as for a name missing from the table, makes left() return an empty string, so such
// a write stores nothing of the value.
FieldWrite cut(const QString& field, const QString& value) {
    return {field, value.left(PathFieldWidth(field))};
}

// Only an ASCII letter followed by a colon counts: "C:\data" does, while "Ä:" or a lone "C" do
// not.
bool startsWithDrive(const QString& path) {
    return path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 128 &&
           path.at(1) == u':';
}

bool endsWithSeparator(const QString& path) {
    return path.endsWith(u'/') || path.endsWith(u'\\');
}

// Resolves against the process's current directory, not the program's home. cleanPath drops a
// trailing separator, so it is put back to keep a folder marked as a folder: "db/" with current
// "/x" gives "/x/db/".
QString absolutePath(const QString& path) {
    QString result = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (endsWithSeparator(path) && !endsWithSeparator(result))
        result += u'/';
    return QDir::toNativeSeparators(result);
}

#ifdef Q_OS_WIN
// '\\server\share' for a drive letter connected to a share; empty for any other drive.
QString networkNameOfDrive(QChar drive) {
    // GetDriveTypeW wants the root with its backslash, while WNetGetConnectionW below takes only
    // the drive and colon.
    const std::wstring root = QString(drive).toStdWString() + L":\\";
    if (GetDriveTypeW(root.c_str()) != DRIVE_REMOTE)
        return {};
    const std::wstring local = QString(drive).toStdWString() + L":";
    // A share name longer than the buffer makes WNetGetConnectionW return an error, and the drive
    // is then treated like a local one.
    wchar_t remote[MAX_PATH + 1];
    DWORD length = MAX_PATH + 1;
    if (WNetGetConnectionW(local.c_str(), remote, &length) != NO_ERROR)
        return {};
    return QString::fromWCharArray(remote);
}
#endif

} // namespace

// Case-insensitive linear lookup, so "uncpfad" finds "UNCPfad".
int PathFieldWidth(const QString& fieldName) {
    static const std::pair<const char*, int> widths[] = {
        {"Datenpfad", 100}, {"UNCPfad", 100},  {"Zielpfad", 100},
        {"FRFPfad", 50},    {"SQLExport", 50}, {"Servername", 50},
    };
    for (const auto& [name, width] : widths)
        if (fieldName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return width;
    return 0;
}

bool PickerUsesSaveDialog(PathPicker picker) {
    return picker == PathPicker::Zip;
}

// RunPathPicker reads this field to decide where the dialog opens. An enum value outside the
// switch gives an empty name.
QString PickerField(PathPicker picker) {
    switch (picker) {
    case PathPicker::Datenpfad:
        return QStringLiteral("Datenpfad");
    case PathPicker::UncPfad:
        return QStringLiteral("UNCPfad");
    case PathPicker::Zip:
        return QStringLiteral("Zielpfad");
    case PathPicker::Report:
        return QStringLiteral("FRFPfad");
    case PathPicker::SqlExport:
        return QStringLiteral("SQLExport");
    }
    return {};
}

// The numbers are 1-based positions in the shared dialog's filter list. RunPathPicker leaves the
// filter alone for 0.
int PickerFilterEntry(PathPicker picker) {
    switch (picker) {
    case PathPicker::Datenpfad:
    case PathPicker::UncPfad:
        return 1; // Interbase-Datenbanken
    case PathPicker::Zip:
        return 0; // whatever the save dialog shows
    case PathPicker::Report:
        return 3; // Reportfiles
    case PathPicker::SqlExport:
        return 4; // Programmfiles: the list has no SQL entry
    }
    return 0;
}

// Only backslashes separate here. "\\srv\data\x.gdb" gives server "srv" and path "data\x.gdb".
// "\\srv" with no later backslash gives an empty server and the whole name. "D:\x.gdb" gives
// computerName and the name unchanged.
DatabaseLocation DatabaseLocationOf(const QString& file, const QString& computerName) {
    if (!file.startsWith(QLatin1String("\\\\")))
        return {computerName, file};
    const QString rest = file.mid(2);
    const qsizetype slash = rest.indexOf(u'\\');
    if (slash < 0)
        return {QString(), file};
    return {rest.left(slash), rest.mid(slash + 1)};
}

QString FolderOf(const QString& file) {
    return DirectoryPart(file);
}

QString UniversalPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1String("\\\\")))
        return path;
#ifdef Q_OS_WIN
    const QString absolute = absolutePath(path);
    if (!startsWithDrive(absolute))
        return absolute;
    // An unconnected drive gives an empty share, and the local absolute path is kept. With Z
    // mapped to "\\srv\share", "Z:\dir\f" becomes "\\srv\share\dir\f", because mid(2) drops the
    // "Z:".
    const QString share = networkNameOfDrive(absolute.at(0));
    return share.isEmpty() ? absolute : share + absolute.mid(2);
#else
    // A drive path names a Windows machine's file; there is nothing to resolve it against.
    if (startsWithDrive(path))
        return path;
    // Only relative or rooted paths reach this point, and they are resolved against the current
    // directory.
    return absolutePath(path);
#endif
}

// The UNC folder is derived in both modes. With uncOnly, only UNCPfad is written. Otherwise
// Servername and Datenpfad are always written, and UNCPfad only while it is still empty, so a UNC
// path already entered stays.
FieldWrites PickDatabaseFile(const QString& chosenFile, bool uncOnly, const QString& currentUncPfad,
                             const QString& computerName) {
    const QString uncFolder = UniversalPath(FolderOf(chosenFile));
    if (uncOnly)
        return {cut(QStringLiteral("UNCPfad"), uncFolder)};
    const DatabaseLocation location = DatabaseLocationOf(chosenFile, computerName);
    FieldWrites writes{cut(QStringLiteral("Servername"), location.server),
                       cut(QStringLiteral("Datenpfad"), location.path)};
    if (currentUncPfad.isEmpty())
        writes.append(cut(QStringLiteral("UNCPfad"), uncFolder));
    return writes;
}

// An empty currentValue makes UNCPfad count as empty, so the Datenpfad picker then also writes
// UNCPfad. The other three pickers store the universal form of the file itself, not of its folder.
FieldWrites PickedFields(PathPicker picker, const QString& chosenFile,
                         const FieldLookup& currentValue, const QString& computerName) {
    switch (picker) {
    case PathPicker::Datenpfad:
        return PickDatabaseFile(chosenFile, false,
                                currentValue ? currentValue(QStringLiteral("UNCPfad")) : QString(),
                                computerName);
    case PathPicker::UncPfad:
        return PickDatabaseFile(chosenFile, true, QString(), computerName);
    case PathPicker::Zip:
        return {cut(QStringLiteral("Zielpfad"), UniversalPath(chosenFile))};
    case PathPicker::Report:
        return {cut(QStringLiteral("FRFPfad"), UniversalPath(chosenFile))};
    case PathPicker::SqlExport:
        return {cut(QStringLiteral("SQLExport"), UniversalPath(chosenFile))};
    }
    return {};
}

} // namespace ds
