/*
 * Defines the lcLists logging category, silent below warning level until a rule enables it.
 */
#include "lists/logging.h"

namespace lists {
Q_LOGGING_CATEGORY(lcLists, "dalora.lists", QtWarningMsg)
} // namespace lists
