#include "mail/sendcomposed.h"

#include "common/dialogs.h"
#include "common/settings.h"
#include "mail/compose.h"
#include "mail/mailclient.h"
#include "mail/mailmodule.h"
#include "mail/mailsend.h"
#include "mail/texts.h"

#include <QFileInfo>

namespace mail {

bool SendComposedMessage(QWidget* window, QStringList& images, const ComposedMessage& message)
{
    if (MailSending())
        return false; // one send at a time; the busy window is up
    // 1. The settings row and its password.
    QString error;
    const std::optional<MailSettings> settings = ReadMailSettings(&error);
    if (!settings) {
        common::Message(window, common::Icon::Error, QString(), error);
        return false;
    }

    // 2.-4. Picture sources, and the body naming them by their bare file names.
    images.clear();
    images = CollectImageSources(message.html);
    QString body = RewriteImageSources(message.html, images);
    const QString refusalAddress = RefusalAddress(settings->user);
    if (message.refusalFooter)
        body = WithRefusalFooter(body, OfficeName(), OfficeAddress(), refusalAddress);

    // 5. A new client.
    MailSetup(settings->smtp, MailPortText(), settings->user, settings->password);
    if (message.refusalFooter && CurrentMailClient())
        CurrentMailClient()->setListUnsubscribe(refusalAddress);

    // 6. Recipients, after the window's own check.
    const std::optional<QStringList> recipients = message.recipients ? message.recipients() : QStringList();
    if (!recipients)
        return false;
    for (const QString& address : *recipients)
        MailAddRecipient(address, QString());

    // 7.-8. Attachments and pictures whose files are still there.
    for (const QString& path : message.attachments) {
        if (QFileInfo(path).isFile())
            MailAddAttachment(path);
    }
    for (const QString& path : images) {
        if (!path.isEmpty() && QFileInfo(path).isFile())
            MailAddAttachment(path);
    }

    // 9.-10. The send runs on; the window hears of its end.
    return MailSend(settings->user, common::settings::Firma(), message.subject, body, window, message.report,
                    message.mode);
}

} // namespace mail
