#pragma once
// Diagnostics of e-mail, switched on with QT_LOGGING_RULES. What we send to the server
// (the login among it) is never logged, only what the server answers.
#include <QLoggingCategory>

namespace mail {
// dalora.mail.smtp: the server's replies and the outcome of each message.
Q_DECLARE_LOGGING_CATEGORY(lcSmtp)
// dalora.mail.imap: reading the refusal mailbox, when it fails.
Q_DECLARE_LOGGING_CATEGORY(lcImap)
} // namespace mail
