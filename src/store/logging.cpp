/*
 * Defines the store's two log categories, once for the program.
 */
#include "store/logging.h"

namespace store {
// With QtWarningMsg, qCInfo and qCDebug messages stay silent until enabled.
Q_LOGGING_CATEGORY(lcStore, "dalora.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcServer, "dalora.store.server", QtWarningMsg)
} // namespace store
