#include "app/programinfo.h"

#include "base/programhome.h"
#include "base/version.h"

#include <QDir>
#include <QMessageBox>
#include <cstdio>

namespace ds {
namespace {

void printText(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The home as a person reads it: without the trailing separator.
QString shownHome() {
    QString home = HomePath();
    if (home.size() > 1 && (home.endsWith(u'/') || home.endsWith(u'\\')))
        home.chop(1);
    return QDir::toNativeSeparators(home);
}

} // namespace

QString VersionText() {
    return QStringLiteral("datensicherung ") + QString::fromLatin1(kProgramVersion);
}

QStringList HelpLines() {
    return {
        QStringLiteral("Aufruf:"),
        QStringLiteral("  datensicherung              öffnet das Hauptfenster"),
        QStringLiteral("  datensicherung <Job>        führt den Job unbeaufsichtigt aus und "
                       "beendet sich"),
        QStringLiteral("  datensicherung CLIPBOARD    übernimmt Jobs aus der Zwischenablage"),
        QStringLiteral("  datensicherung --help       zeigt diese Hilfe"),
        QStringLiteral("  datensicherung --version    zeigt die Versionsnummer"),
        QString(),
        QStringLiteral("Exit-Code: 0 erfolgreich, 1 abgelehnt, fehlgeschlagen oder "
                       "abgebrochen,"),
        QStringLiteral("           2 kein Job dieses Namens, 3 ein Fehler hat den Lauf "
                       "beendet."),
        QString(),
        QStringLiteral("Programmordner (Backup.ini, BackUp.Pro): ") + shownHome(),
        QStringLiteral("  gewählt aus DATENSICHERUNG_HOME, sonst dem Ordner des Programms, "
                       "wenn er"),
        QStringLiteral("  beschreibbar ist, sonst $XDG_CONFIG_HOME/datensicherung "
                       "(~/.config/datensicherung)."),
    };
}

QString AboutText() {
    return QStringLiteral("Datensicherung ") + QString::fromLatin1(kProgramVersion) +
           QStringLiteral("\nProgrammordner: ") + shownHome();
}

std::optional<int> AnswerInfoOption(const QStringList& args) {
    if (args.size() < 2)
        return std::nullopt;
    const QString& option = args.at(1);
    if (option == QLatin1String("--version")) {
        printText(VersionText() + u'\n');
        return 0;
    }
    if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
        printText(HelpLines().join(u'\n') + u'\n');
        return 0;
    }
    return std::nullopt;
}

void ShowAbout(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("Über Datensicherung"), AboutText());
}

} // namespace ds
