#pragma once
#include <QMainWindow>

namespace directory {
class DirectoryList;
}

namespace persons {

// The person directory window Form6: a second main window beside the first one (a frame
// to the desktop and to screen readers).
class PersonWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PersonWindow(QWidget* parent = nullptr);
    directory::DirectoryList* list() const { return m_list; }

    // Shows the one person window, or brings the open one to the front without reloading it.
    static PersonWindow* ShowOrRaise(QWidget* owner);

private:
    directory::DirectoryList* m_list;
};

} // namespace persons
