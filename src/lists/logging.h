#pragma once
// Diagnostics of export and import, switched on with QT_LOGGING_RULES.
#include <QLoggingCategory>

namespace lists {
// dalora.lists: files exported and read, what an import planned and wrote.
Q_DECLARE_LOGGING_CATEGORY(lcLists)
} // namespace lists
