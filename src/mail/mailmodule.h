#pragma once
// The mail module: one SMTP client per message, and whether the last message went out.
// No widgets here; MailSend, which shows the busy window, is in mail/mailsend.h.
#include <QString>

#include <memory>

namespace mail {

class MailClient;

// Replaces the client by a new one for server and port (empty port text: 25). MailSent 0.
void MailSetup(const QString& server, const QString& portText, const QString& userName, const QString& password);
void MailAddRecipient(const QString& address, const QString& displayName);
void MailAddAttachment(const QString& path);
// 1 when the last MailSend handed every message to the server, otherwise 0.
qint16 MailSent();
void SetMailSent(qint16 sent);

// The client of the current message (nullptr before the first MailSetup and once a send
// has taken it); for tests.
MailClient* CurrentMailClient();
// Hands the current client over to a send; a new one for nobody when there is none.
std::unique_ptr<MailClient> TakeMailClient();

} // namespace mail
