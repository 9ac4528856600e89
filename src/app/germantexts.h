#pragma once
// German throughout, whatever the machine's locale: the program's dates and numbers in German
// formats (the system's own when the system's language is German, else those of Germany), and
// Qt's German texts in its file, print and message dialogs and in the context menus.

#include <QLocale>
#include <QStringList>

class QCoreApplication;

namespace ds {

// The locale the program formats with for the given system locale.
QLocale ProgramLocale(const QLocale& system = QLocale::system());

// Makes ProgramLocale() the default of every QLocale of the program.
void UseProgramLocale();

// Installs Qt's German translations (and those of the script editor) into app; returns the
// names of the catalogues loaded (empty when the translations are not installed).
QStringList InstallGermanTranslations(QCoreApplication& app);

} // namespace ds
