#pragma once
// The script surface of the main window's components: the job table as a dataset, memos with
// their Lines, and the Delphi names of button, label, edit and page-control members. Also
// adds a window and the components it owns to an interpreter under their names.

#include "platform/pascal/interpreter.h"

#include <QObject>
#include <QStringList>

namespace ds::script {

// Adapters and member aliases for the classes of the main window.
void RegisterHostAdapters(pascal::Interpreter& interpreter);

// The components owned by window (its descendants that carry an object name), in creation
// order, each name once; Qt's internal helpers are left out.
QList<QObject*> OwnedComponents(QObject* window);

// Adds window under windowName and every owned component under its name; returns the names.
QStringList AddHostObjects(pascal::Interpreter& interpreter, QObject* window,
                           const QString& windowName);

} // namespace ds::script
