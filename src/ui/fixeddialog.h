#pragma once
// An entry window: fixed border, no control box, centred, modal over its opener
// without a nested event loop. Escape is not bound and Enter presses no default button.
#include "common/panel.h"

#include <QDialog>

class QWidget;

namespace ui {

// A dialog on which Escape is only caption text ("-ESC-" binds no key) and Enter presses
// no default button.
class PlainDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

class FixedDialog : public PlainDialog {
public:
    explicit FixedDialog(QWidget* parent, bool closeBox = false);
    // Fixes the size, centres on the screen and shows the window application-modal.
    void showModal();

protected:
    void showEvent(QShowEvent* event) override;
};

// A box that selects its whole content when it gets the focus.
void SelectAllOnFocus(QWidget* box);
// Buttons of an entry window never act on Enter by themselves.
void NoDefaultButtons(QWidget* window);
// Centres a window on its screen.
void CentreOnScreen(QWidget* window);
// A window whose controls need more room than its screen offers gets them in a scrolling
// area, so every control can still be reached; on a screen large enough nothing changes.
// Returns true when it did.
bool FitOnScreen(QWidget* window);

} // namespace ui
