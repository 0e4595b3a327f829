#pragma once
// MailSend: hands the current client to a worker behind the busy window and reports
// by a callback when the worker has ended. Nothing waits in a loop of its own.
#include "mail/mailjob.h"

#include <QString>

#include <functional>

class QWidget;

namespace mail {

// Sets sender, subject and body of the current client and starts the send with the busy
// window over parent; returns at once. When the send ends, MailSent is set and done runs
// with the result, whose failure the window shows in its one final message.
// While a send runs, a second one is refused (false, done never runs).
bool MailSend(const QString& fromAddress, const QString& fromName, const QString& subject, const QString& htmlBody,
              QWidget* parent, std::function<void(const SendResult&)> done = {}, SendMode mode = SendMode::OneMessage);
// True while a send runs.
bool MailSending();

} // namespace mail
