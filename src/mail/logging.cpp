/*
 * Defines the mail logging categories, silent below warnings by default.
 */
#include "mail/logging.h"

namespace mail {
Q_LOGGING_CATEGORY(lcSmtp, "dalora.mail.smtp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcImap, "dalora.mail.imap", QtWarningMsg)
} // namespace mail
