#include "mail/logging.h"

namespace mail {
Q_LOGGING_CATEGORY(lcSmtp, "dalora.mail.smtp", QtWarningMsg)
} // namespace mail
