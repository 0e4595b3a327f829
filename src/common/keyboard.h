#pragma once
// The keys every window of both programs keeps, whoever built the window: Escape presses the
// button whose caption names "-ESC-", Tab and Shift+Tab leave lists, tables and plain text
// boxes, and Ctrl+Tab / Ctrl+Shift+Tab leave the rich text editor, where Tab indents. A screen
// reader hears a chooser by its label, not by its current choice.
class QWidget;

namespace common {

// Installs the keys and the chooser names for the whole application (once; later calls do nothing).
void InstallKeyboardHelp();

// The button of window that Escape presses: visible, enabled, its caption naming "-ESC-".
QWidget* EscapeButton(QWidget* window);

} // namespace common
