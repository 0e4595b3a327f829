#pragma once
// Where the caller popup shows when the user works in one of the program's own windows
// above the main window (an entry window, the bulk mail window): floating above that
// window, without taking its keyboard focus, and back in the main window once it goes.
class QWidget;

namespace callerid {

class CallerPopup;

// front: the program's window the user works in; the main window itself keeps the popup in place.
void ShowPopupAbove(CallerPopup* popup, QWidget* front);

} // namespace callerid
