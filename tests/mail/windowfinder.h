/*
 * Looks through the application's top-level widgets, hidden ones being skipped.
 */
#pragma once
// Finds the open top-level window of a given objectName.
#include <QApplication>
#include <QWidget>

namespace testsupport {

template <typename T = QWidget> T* OpenWindow(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The first visible match ends the search, so one of another type gives null.
        if (w->objectName() == name && w->isVisible())
            return qobject_cast<T*>(w);
    }
    return nullptr;
}

inline void CloseMailWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->close();
    }
    // Widgets marked by deleteLater() are destroyed here.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace testsupport
