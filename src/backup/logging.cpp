/*
 * Defines the backup log category; below warning level it is silent by default.
 */
#include "backup/logging.h"

namespace backup {
Q_LOGGING_CATEGORY(lcBackup, "dalora.backup", QtWarningMsg)
} // namespace backup
