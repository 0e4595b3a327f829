/*
 * Defines the sync's logging category, silent below warnings by default.
 */
#include "sync/synclog.h"

namespace esitle {
Q_LOGGING_CATEGORY(lcSync, "dalora.sync", QtWarningMsg)
}
