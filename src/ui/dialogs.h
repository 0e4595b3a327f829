#pragma once
// Moved to the shared base; the old names stay for the directory program's code.
#include "common/dialogs.h"

namespace ui {
using common::AskYesNo;
using common::Dialogs;
using common::Icon;
using common::Message;
} // namespace ui
