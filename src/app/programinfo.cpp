/*
 * Produces the texts the program shows about itself: a version line, the command-line help as a
 * list of lines, and the text of the about box. The help and the about text both end with the home
 * as shownHome gives it, with native separators and no trailing separator. ShowAbout only puts
 * AboutText into a standard about box.
 */
#include "app/programinfo.h"

#include "base/programhome.h"
#include "base/version.h"

#include <QDir>
#include <QMessageBox>

namespace ds {
namespace {

// The home as a person reads it: without the trailing separator.
QString shownHome() {
    // HomePath may end in either separator. The size check keeps a bare root such as "/" whole,
    // since chopping it would leave an empty path. Example: "/opt/ds/" becomes "/opt/ds"; "C:/ds/"
    // loses its slash and then becomes "C:\ds" on Windows through toNativeSeparators.
    QString home = HomePath();
    if (home.size() > 1 && (home.endsWith(u'/') || home.endsWith(u'\\')))
        home.chop(1);
    return QDir::toNativeSeparators(home);
}

} // namespace

// kProgramVersion is a Latin-1 byte string; AboutText builds its first line from the same value.
QString VersionText() {
    return QStringLiteral("datensicherung ") + QString::fromLatin1(kProgramVersion);
}

// Each element is printed as one line, and an empty QString gives a blank line. The spaces line
// the descriptions up in one column, so a changed form has to keep that column. The last three
// lines name the home now in use, which is the folder where DefaultJobFilePath looks for
// Backup.ini, and list the order in which it is chosen.
QStringList HelpLines() {
    return {
        QStringLiteral("Aufruf:"),
        QStringLiteral("  datensicherung                 öffnet das Programmfenster"),
        QStringLiteral(
            "  datensicherung <Job>           führt den Job unbeaufsichtigt aus und endet"),
        QStringLiteral("  datensicherung CLIPBOARD       übernimmt Jobs aus der Zwischenablage"),
        QStringLiteral("  datensicherung --list          zeigt die Namen der Jobs, einen je Zeile"),
        QStringLiteral("  datensicherung --check <Job> [--warn <Stunden>] [--crit <Stunden>]"),
        QStringLiteral("                                 prüft den letzten Lauf des Jobs für eine "
                       "Überwachung:"),
        QStringLiteral("                                 eine Zeile \"OK - …\", \"WARNING - …\", "
                       "\"CRITICAL - …\""),
        QStringLiteral("                                 oder \"UNKNOWN - …\" mit Leistungsdaten "
                       "nach \" | \","),
        QStringLiteral("                                 Exit-Code 0, 1, 2 oder 3. CRITICAL, wenn "
                       "der letzte Lauf"),
        QStringLiteral("                                 fehlschlug oder der letzte erfolgreiche "
                       "älter ist als"),
        QStringLiteral("                                 --crit (Vorgabe 36 Stunden); WARNING, "
                       "wenn er älter ist"),
        QStringLiteral("                                 als --warn (Vorgabe 26 Stunden)"),
        QStringLiteral("                                 Bei einem Job mit Datenbank dazu deren "
                       "Kennzahlen; WARNING"),
        QStringLiteral(
            "                                 oder CRITICAL über TransaktionsLueckeWarnung "
            "und"),
        QStringLiteral("                                 TransaktionsLueckeKritisch des Jobs"),
        QStringLiteral("  datensicherung --history <Job> [--json]"),
        QStringLiteral("                                 zeigt die Läufe des Jobs aus dem Journal, "
                       "neueste zuerst"),
        QStringLiteral("  datensicherung --list-remote <Job> [--from <Ziel>]"),
        QStringLiteral("                                 zeigt die Sicherungen des Jobs bei seinen "
                       "Auslagerungszielen"),
        QStringLiteral("  datensicherung --fetch <Job> [--from <Ziel>] [<Archiv>]"),
        QStringLiteral("                                 holt die neueste (oder die genannte) "
                       "Sicherung geprüft"),
        QStringLiteral("                                 in den UNC-Pfad des Jobs zurück"),
        QStringLiteral("  datensicherung --dry-run <Job>  zeigt, welche alten Sicherungen die "
                       "Aufbewahrung"),
        QStringLiteral("                                 jetzt löschen würde (im Ordner und bei "
                       "den Auslagerungszielen)"),
        QStringLiteral("  datensicherung --designer [Vorlage.frf]"),
        QStringLiteral("                                 öffnet den Berichtsdesigner"),
        QStringLiteral("  datensicherung --version       zeigt die Versionsnummer"),
        QStringLiteral("  datensicherung --help          zeigt diese Hilfe"),
        QString(),
        QStringLiteral("Exit-Code eines Jobs: 0 erfolgreich, 1 abgewiesen, fehlgeschlagen oder "
                       "abgebrochen,"),
        QStringLiteral("  2 kein Job dieses Namens, 3 ein Fehler hat den Lauf beendet."),
        QStringLiteral("Jobnamen gelten ohne Rücksicht auf Groß- und Kleinschreibung. Die Läufe "
                       "stehen im Journal"),
        QStringLiteral("Datensicherung.journal neben Backup.ini (eine JSON-Zeile je Lauf)."),
        QString(),
        QStringLiteral("Programmordner (Backup.ini, BackUp.Pro): ") + shownHome(),
        QStringLiteral("  gewählt aus DATENSICHERUNG_HOME, sonst dem Ordner des Programms, "
                       "wenn er"),
        QStringLiteral("  beschreibbar ist, sonst $XDG_CONFIG_HOME/datensicherung "
                       "(~/.config/datensicherung)."),
    };
}

// The newline puts the home on its own line below the version.
QString AboutText() {
    return QStringLiteral("Datensicherung ") + QString::fromLatin1(kProgramVersion) +
           QStringLiteral("\nProgrammordner: ") + shownHome();
}

// QMessageBox::about is modal, so the call returns only after the box has been closed.
void ShowAbout(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("Über Datensicherung"), AboutText());
}

} // namespace ds
