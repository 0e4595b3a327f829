#pragma once
// Diagnostics of the directories, switched on with QT_LOGGING_RULES.
#include <QLoggingCategory>

namespace directory {
// dalora.directory: lists read in full, and how a list caught up with writes made elsewhere.
Q_DECLARE_LOGGING_CATEGORY(lcDirectory)
} // namespace directory
