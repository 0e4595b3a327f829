#pragma once
// Diagnostics of the backup program, switched on with QT_LOGGING_RULES; its command-line
// messages go to standard error on their own. The archive password is never logged.
#include <QLoggingCategory>

namespace backup {
// dalora.backup: archives written and restored, the server dump, each step's failure.
Q_DECLARE_LOGGING_CATEGORY(lcBackup)
} // namespace backup
