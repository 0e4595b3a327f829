#pragma once
// The mail settings window: server, user name and password of the SMTP server.
#include "mail/windowbits.h"
#include "ui/fixeddialog.h"

#include <QSet>

class QLineEdit;

namespace mail {

class MailSettingsWindow : public ui::PlainDialog {
    Q_OBJECT
public:
    explicit MailSettingsWindow(QWidget* parent);

private:
    void confirm(); // ONAYLA
    bool save();    // Email_Ayar_Kaydet

    QLineEdit* m_server;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QSet<QLineEdit*> m_changed; // boxes whose text has changed since the window opened
};

} // namespace mail
