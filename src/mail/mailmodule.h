#pragma once
// The mail module: one SMTP client per message, and whether the last message went out.
#include <QString>

class QWidget;

namespace mail {

class MailClient;

// Replaces the client by a new one for server and port (empty port text: 25). MailSent 0.
void MailSetup(const QString& server, const QString& portText, const QString& userName, const QString& password);
void MailAddRecipient(const QString& address, const QString& displayName);
void MailAddAttachment(const QString& path);
// Sends the message behind a small modal busy window, the window repainting meanwhile.
// A failure is shown to the user (over parent) with its description; MailSent stays 0.
void MailSend(const QString& fromAddress, const QString& fromName, const QString& subject,
              const QString& htmlBody, QWidget* parent = nullptr);
// 1 when the last MailSend handed the message to the server, otherwise 0.
qint16 MailSent();

// The client of the current message (nullptr before the first MailSetup); for tests.
MailClient* CurrentMailClient();

} // namespace mail
