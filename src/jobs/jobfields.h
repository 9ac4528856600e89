#pragma once
// The fields of a job, in the order the job table defines them, with their widths, and the
// order of the 21 values in a stored job line. The 22 fields of Backup.ini come first; the
// further ones are stored in Datensicherung.conf (JobSettingsKeys()).

#include <QList>
#include <QString>

namespace ds {

struct JobField {
    const char* name;
    int width;
};

// Table order: Art, Servername, Datenpfad, Zielpfad, Protocol, Name, UNCPfad, Host, Username,
// EMailAbsender, EMailAn, ErrorAn, AuthPass, AuthUser, Kommentar, Include, Password, Mandant,
// FRFPfad, SQLExport, Reportout, Anhang; then Aufbewahren, Rolle and the mail server's
// Verschluesselung, CADatei, TokenBefehl, KlartextErlaubt.
const QList<JobField>& JobFields();

// Index of a field in table order, looked up without regard to letter case; -1 when unknown.
int JobFieldIndex(const QString& name);

// Table indices of the 21 values of a stored job line, in the line's order.
const QList<int>& JobFileFieldOrder();

// The step presets offered for "Art".
const QStringList& ArtPresets();

} // namespace ds
