#include "mail/mailconfig.h"

#include "common/secret.h"
#include "common/settings.h"
#include "mail/texts.h"
#include "store/connection.h"

namespace mail {

QString MailPortText() { return common::settings::Value(QStringLiteral("Mail/Port"), QStringLiteral("587")); }

int MailTimeoutSeconds()
{
    constexpr int kDefault = 120;
    bool ok = false;
    const int seconds = common::settings::Value(QStringLiteral("Mail/TimeoutSeconds"), QString::number(kDefault))
                            .trimmed()
                            .toInt(&ok);
    return ok && seconds > 0 ? seconds : kDefault;
}

QString OfficeName()
{
    return common::settings::Value(QStringLiteral("Mail/OfficeName"), common::settings::Firma()).trimmed();
}

QString OfficeAddress() { return common::settings::Value(QStringLiteral("Mail/OfficeAddress")).trimmed(); }

QString RefusalAddress(const QString& sender)
{
    return common::settings::Value(QStringLiteral("Mail/RefusalAddress"), sender).trimmed();
}

std::optional<MailSettings> ReadMailSettings(QString* error)
{
    // The connection is let go as soon as the row is read: nothing of it is needed
    // while the message travels.
    MailSettings settings;
    QString stored;
    try {
        // The mail settings belong to the desk, even when the directory is on a server.
        store::Connection db = store::Connection::desk(store::kFirmalarFile);
        store::Recordset rs = db.select(QStringLiteral("select * from MAIL_AYAR"));
        if (rs.atEnd()) {
            *error = texts::kNoSettingsRow;
            return std::nullopt;
        }
        settings.smtp = rs.text(QStringLiteral("smtp"));
        settings.user = rs.text(QStringLiteral("kadi"));
        stored = rs.text(QStringLiteral("sifre"));
    } catch (const store::DbError& e) {
        *error = e.text();
        return std::nullopt;
    }
    const std::optional<QString> password = common::OpenSecret(stored);
    if (!password) {
        *error = texts::kSecretUnreadable;
        return std::nullopt;
    }
    settings.password = *password;
    return settings;
}

} // namespace mail
