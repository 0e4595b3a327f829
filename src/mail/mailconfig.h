#pragma once
// The mail settings the sends read: the settings row of the database and the ini keys.
#include <QString>

#include <optional>

namespace mail {

// The port the message windows send to: setting Mail/Port, "587" when absent.
QString MailPortText();
// The longest one message may take, connection and login included: setting
// Mail/TimeoutSeconds, 120 when absent or not a positive number.
int MailTimeoutSeconds();

// Who sends bulk mail, as its footer says: Mail/OfficeName (FIRMA when empty) and
// Mail/OfficeAddress.
QString OfficeName();
QString OfficeAddress();
// Where refusals go (footer, List-Unsubscribe): Mail/RefusalAddress, else the sender.
QString RefusalAddress(const QString& sender);

struct MailSettings {
    QString smtp;
    QString user;     // also the sender address
    QString password; // opened from its sealed form
};
// The first row of MAIL_AYAR with its password opened; nothing, with the text for the
// user, when the row or the password cannot be read.
std::optional<MailSettings> ReadMailSettings(QString* error);

} // namespace mail
