/*
 * Keeps the client that the next send will use, and the result flag of the last send. MailSetup
 * must come first: without a current client, recipients and attachments are silently dropped.
 * TakeMailClient moves the client out, so the next message needs a new MailSetup.
 */
#include "mail/mailmodule.h"

#include "common/settings.h"
#include "mail/mailclient.h"
#include "mail/mailconfig.h"

namespace mail {
namespace {

std::unique_ptr<MailClient> g_client;
qint16 g_mailSent = 0;

} // namespace

void MailSetup(const QString& server, const QString& portText, const QString& userName, const QString& password)
{
    g_client.reset();
    g_client = std::make_unique<MailClient>();
    const QString text = portText.isEmpty() ? QStringLiteral("25") : portText;
    bool ok = false;
    // Blanks around the number are allowed: " 587 " gives 587, while "abc" ends as port -1.
    const int port = text.trimmed().toInt(&ok);
    g_client->setServer(server);
    g_client->setUserName(userName);
    g_client->setPassword(password);
    g_client->setPortText(text);
    g_client->setPort(ok ? port : -1);
    g_client->setCaFile(common::settings::MailCaFile());
    g_client->setTimeoutSeconds(MailTimeoutSeconds());
    g_mailSent = 0;
}

void MailAddRecipient(const QString& address, const QString& displayName)
{
    if (g_client)
        g_client->addRecipient(address, displayName);
}

void MailAddAttachment(const QString& path)
{
    if (g_client)
        g_client->addAttachment(path);
}

qint16 MailSent() { return g_mailSent; }

void SetMailSent(qint16 sent) { g_mailSent = sent; }

MailClient* CurrentMailClient() { return g_client.get(); }

std::unique_ptr<MailClient> TakeMailClient()
{
    // The caller gets a client in any case, here one without server or recipients.
    if (!g_client)
        MailSetup(QString(), QString(), QString(), QString());
    return std::move(g_client);
}

} // namespace mail
