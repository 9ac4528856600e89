#pragma once
// What the program tells about itself: its version, its command line and its home.

#include <QString>
#include <QStringList>

class QWidget;

namespace ds {

// "datensicherung <version>".
QString VersionText();

// The lines of the command-line help, one form or note per line; the home ends the text.
QStringList HelpLines();

// The text of the about box and of the window's "Info" tooltip: version and home.
QString AboutText();

// Shows the about box.
void ShowAbout(QWidget* parent);

} // namespace ds
