#include "mail/sendcomposed.h"

#include "mail/compose.h"
#include "mail/mailmodule.h"
#include "mail/texts.h"
#include "store/connection.h"
#include "store/secret.h"
#include "store/settings.h"
#include "ui/dialogs.h"

#include <QFileInfo>

namespace mail {

QString MailPortText()
{
    return store::settings::Value(QStringLiteral("Mail/Port"), QStringLiteral("587"));
}

qint16 SendComposedMessage(QWidget* window, QStringList& images, const ComposedMessage& message)
{
    // 1. The settings row. The connection is let go as soon as the row is read: nothing
    //    of it is needed while the message travels.
    QString smtp;
    QString user;
    QString stored;
    try {
        store::Connection db = store::Connection::desk(store::kFirmalarFile);
        store::Recordset rs = db.select(QStringLiteral("select * from MAIL_AYAR"));
        if (rs.atEnd()) {
            ui::Message(window, ui::Icon::Error, QString(), texts::kNoSettingsRow);
            return 0;
        }
        smtp = rs.text(QStringLiteral("smtp"));
        user = rs.text(QStringLiteral("kadi"));
        stored = rs.text(QStringLiteral("sifre"));
    } catch (const store::DbError& e) {
        ui::Message(window, ui::Icon::Error, QString(), e.text());
        return 0;
    }
    const std::optional<QString> password = store::OpenSecret(stored);
    if (!password) {
        ui::Message(window, ui::Icon::Error, QString(), texts::kSecretUnreadable);
        return 0;
    }

    // 2.-4. Picture sources, and the body naming them by their bare file names.
    images.clear();
    images = CollectImageSources(message.html);
    const QString body = RewriteImageSources(message.html, images);

    // 5. A new client.
    MailSetup(smtp, MailPortText(), user, *password);

    // 6. Recipients, after the window's own check.
    const std::optional<QStringList> recipients = message.recipients ? message.recipients() : QStringList();
    if (!recipients)
        return 0;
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

    // 9.-10.
    MailSend(user, store::settings::Firma(), message.subject, body, window);
    if (message.report)
        message.report(MailSent());
    return MailSent();
}

} // namespace mail
