#pragma once
// An entry window: fixed border, no control box, centred, modal over its opener
// without a nested event loop. Escape is not bound and Enter presses no default button.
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
};

class FixedDialog : public PlainDialog {
public:
    explicit FixedDialog(QWidget* parent, bool closeBox = false);
    // Fixes the size, centres on the screen and shows the window application-modal.
    void showModal();

protected:
    void showEvent(QShowEvent* event) override;
};

// Gives a window or panel the white background of the entry windows together with the dark
// texts and light boxes that belong to it, whatever the desktop's colour theme: a white
// panel under a dark theme would otherwise show the theme's white text on white.
void UseLightPanel(QWidget* panel);

// Shows a label's text in a colour of the design (red, blue), made lighter or darker where
// the theme's background would swallow it.
void SetTextColour(QWidget* label, const QColor& wanted);

// A box that selects its whole content when it gets the focus.
void SelectAllOnFocus(QWidget* box);
// Buttons of an entry window never act on Enter by themselves.
void NoDefaultButtons(QWidget* window);
// Centres a window on its screen.
void CentreOnScreen(QWidget* window);

} // namespace ui
