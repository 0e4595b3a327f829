/*
 * Defines the caller-ID logging categories once, so every source links to the same ones.
 */
#include "callerid/logging.h"

namespace callerid {
// With QtWarningMsg as the threshold, qCDebug(lcNcid) in handleLine prints nothing by default.
Q_LOGGING_CATEGORY(lcCallerId, "dalora.callerid", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAmi, "dalora.callerid.ami", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNcid, "dalora.callerid.ncid", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSerial, "dalora.callerid.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSip, "dalora.callerid.sip", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInjection, "dalora.callerid.injection", QtWarningMsg)
} // namespace callerid
