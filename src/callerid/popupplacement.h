#pragma once
// How the program's windows come forward. The caller popup, when the user works in one of
// the program's own windows above the main window (an entry window, the bulk mail window),
// floats above that window without taking its keyboard focus, and goes back into the main
// window once that window goes.
class QWidget;

namespace callerid {

class CallerPopup;

// front: the program's window the user works in; the main window itself keeps the popup in place.
void ShowPopupAbove(CallerPopup* popup, QWidget* front);

// Brings the program forward: its visible windows restored and raised, the active modal one
// (or else the main window) given the focus. Asked for by a second start on the same folder.
void RaiseProgram();

} // namespace callerid
