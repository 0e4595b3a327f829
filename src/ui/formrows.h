#pragma once
// The rows of a settings window: a label and its box, named for tests and screen readers.
#include <QString>

class QBoxLayout;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {

// A label and a line box in one grid row; the box is the label's buddy and carries its text
// as its accessible name.
QLineEdit* AddLabelledBox(QWidget* parent, QGridLayout* grid, int row, const char* labelName, const QString& text,
                          const char* boxName);
// A button named and captioned alike, added to the layout.
QPushButton* AddNamedButton(QWidget* parent, QBoxLayout* layout, const char* name, const QString& caption);

} // namespace ui
