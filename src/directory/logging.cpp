/*
 * Defines the directories' log category; by default only warnings and worse appear.
 */
#include "directory/logging.h"

namespace directory {
Q_LOGGING_CATEGORY(lcDirectory, "dalora.directory", QtWarningMsg)
} // namespace directory
