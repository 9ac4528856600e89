/*
 * Turns an Error into a German sentence for the user. A failed open is answered first by the
 * system's error number; otherwise the first row of the table that the error matches wins. An
 * error is matched by its GDS codes when it has any, or else by the engine's text. UserErrorText
 * puts that sentence above the engine's own text and code, and falls back to the engine's text
 * alone.
 */
#include "platform/firebird/errortexts.h"

#include <ibase.h>

#include <QLatin1StringView>
#include <cerrno>

namespace ds::fb {
namespace {

// One row per GDS code: the code for errors with codes, a text fragment for those without, and the
// sentence to show.
struct ErrorText {
    long gdsCode;
    // The beginning of the engine's message for this code, for errors that carry no code.
    const char* engineText;
    // UTF-8, read with fromUtf8, since the sentences hold umlauts.
    const char* german;
};

// The first row whose code the error carries wins: the specific rows stand before the general.
constexpr ErrorText kTable[] = {
    {isc_login, "Your user name and password are not defined",
     "Benutzername oder Passwort falsch: der Server kennt diese Anmeldung nicht (ISC_USER und "
     "ISC_PASSWORD prüfen)."},
    {isc_network_error, "Unable to complete network request",
     "Der Datenbankserver ist nicht erreichbar: Servername prüfen, und ob der Firebird-Server "
     "dort läuft und über das Netz erreichbar ist."},
    {isc_net_connect_err, "Failed to establish a connection",
     "Der Datenbankserver ist nicht erreichbar: Servername prüfen, und ob der Firebird-Server "
     "dort läuft und über das Netz erreichbar ist."},
    {isc_net_lookup_err, "Failed to locate host machine",
     "Der Datenbankserver ist nicht erreichbar: der Servername ist unbekannt."},
    {isc_conn_lost, "Connection lost to database",
     "Die Verbindung zum Datenbankserver ist abgebrochen."},
    {isc_shutdown, "database ",
     "Die Datenbank ist heruntergefahren (offline): erst wieder "
     "hochfahren (Schritt 2), dann erneut versuchen."},
    {isc_shutinprog, "database shutdown in progress",
     "Die Datenbank wird gerade heruntergefahren; später erneut versuchen."},
    {isc_att_shutdown, "connection shutdown",
     "Der Datenbankserver hat die Verbindung beendet (Server oder Datenbank wird "
     "heruntergefahren)."},
    {isc_lock_timeout, "lock time-out on wait transaction",
     "Die Datenbank ist in Benutzung: eine Sperre wurde nicht rechtzeitig frei."},
    {isc_obj_in_use, "object ",
     "Die Datenbank ist in Benutzung: ein anderer Benutzer arbeitet gerade mit ihr."},
    {isc_lock_dir_access, "Can't access lock files' directory",
     "Der Sperrordner der Firebird-Engine kann nicht beschrieben werden (Rechte des Ordners "
     "oder FIREBIRD_LOCK prüfen)."},
    {isc_already_opened, "Database is probably already opened",
     "Die Datenbank ist von einer anderen, nicht verträglichen Firebird-Engine geöffnet (einem "
     "Server oder einem anderen Programm)."},
    {isc_no_priv, "no permission for",
     "Keine Berechtigung: der angemeldete Benutzer darf das in dieser Datenbank nicht."},
    {isc_wrong_ods, "unsupported on-disk structure",
     "Die Datenbankdatei stammt von einer anderen Firebird-Version (unpassende "
     "Dateistruktur)."},
    {isc_bad_db_format, "file ", "Die Datei ist keine Firebird-Datenbank (oder eine beschädigte)."},
    {isc_unavailable, "unavailable database",
     "Keine Firebird-Engine verfügbar: der Server läuft nicht, oder die eingebettete Engine "
     "fehlt."},
    {isc_io_error, "I/O error during",
     "Die Datenbankdatei kann nicht geöffnet werden (Ein-/Ausgabefehler): Pfad und Rechte der "
     "Datei prüfen."},
};

// A failed open names its reason only through the system's error number.
QString ioErrorText(int osError) {
    // Only missing files and refused access get a sentence; other numbers return empty, so the
    // search goes on to the table.
    switch (osError) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Die Datenbankdatei wurde nicht gefunden: Datenpfad (und "
                              "Servername) im Job prüfen.");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("Keine Berechtigung für die Datenbankdatei: der Benutzer, unter "
                              "dem die Firebird-Engine läuft, darf sie nicht lesen und "
                              "schreiben.");
    default:
        return {};
    }
}

// "isc_shutdown" reads "database <name> shutdown": its beginning alone would match too much.
bool engineTextMatches(const ErrorText& row, const QString& text) {
    // The row's fragment "database " alone would match many messages. " shutdown" must also be
    // there, and "shutdown in progress" is left to the isc_shutinprog row. "database /data/a.fdb
    // shutdown" matches.
    if (row.gdsCode == isc_shutdown)
        return text.contains(QLatin1String(" shutdown")) &&
               !text.contains(QLatin1String("shutdown in progress")) &&
               text.contains(QLatin1String("database "));
    // The fragments "object " and "file " are too general, so a phrase of the message itself is
    // searched.
    if (row.gdsCode == isc_obj_in_use)
        return text.contains(QLatin1String(" is in use"));
    if (row.gdsCode == isc_bad_db_format)
        return text.contains(QLatin1String("is not a valid database"));
    return text.contains(QLatin1String(row.engineText));
}

} // namespace

QString GermanErrorText(const Error& error) {
    QList<long> codes = error.gdsCodes();
    // An Error built with a single code has an empty code list, so that code is used alone.
    if (codes.isEmpty() && error.gdsCode() != 0)
        codes << error.gdsCode();
    // A service console's lines carry the system's reason only as its text.
    int osError = error.osError();
    // Console lines carry the reason only as words, which are mapped to the numbers ioErrorText
    // knows.
    if (osError == 0 && error.text().contains(QLatin1String("No such file or directory")))
        osError = ENOENT;
    if (osError == 0 && error.text().contains(QLatin1String("Permission denied")))
        osError = EACCES;
    // When ioErrorText has no sentence, the search goes on to the table, where the isc_io_error
    // row gives the general open error.
    const bool ioError = codes.isEmpty()
                             ? error.text().contains(QLatin1String("I/O error during"))
                             : codes.contains(isc_io_error) || codes.contains(isc_io_open_err);
    if (ioError) {
        if (const QString text = ioErrorText(osError); !text.isEmpty())
            return text;
    }
    // Table order decides: a vector holding both isc_login and isc_io_error gets the login
    // sentence, because its row comes first.
    for (const ErrorText& row : kTable) {
        const bool found =
            codes.isEmpty() ? engineTextMatches(row, error.text()) : codes.contains(row.gdsCode);
        if (found)
            return QString::fromUtf8(row.german);
    }
    // Empty means the table has no sentence, and UserErrorText shows the engine's text alone.
    return {};
}

QString UserErrorText(const Error& error) {
    const QString german = GermanErrorText(error);
    if (german.isEmpty())
        return error.text();
    // arg fills the lowest placeholder first: with code 335544344 the first form becomes
    // "Firebird-Fehler 335544344: %2", and the engine text below fills %2. Without a code, the
    // text fills %1.
    const QString engine = error.gdsCode() != 0
                               ? QStringLiteral("Firebird-Fehler %1: %2").arg(error.gdsCode())
                               : QStringLiteral("Firebird: %1");
    return german + QLatin1Char('\n') + engine.arg(error.text());
}

} // namespace ds::fb
