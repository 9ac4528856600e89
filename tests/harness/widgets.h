#pragma once
// Finding the named components of a window in a test.

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace harness {

// The child of parent with the object name name; ends the test program when there is none.
template <typename T> T* child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

} // namespace harness
