#pragma once
#include <functional>

class QAbstractItemView;

namespace ui {

// Runs action on a double click anywhere on a list, on a row or on its empty part, and
// also on an empty list; a click on a row selects that row first. Enter on the list does the
// same, and so do the Menu key and Shift+F10 unless the list has a context menu of its own.
void OnDoubleClickAnywhere(QAbstractItemView* view, std::function<void()> action);

} // namespace ui
