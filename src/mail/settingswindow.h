#pragma once
// The mail settings window: the SMTP server, its login, port and CA file; the mailbox the
// refusals are read from; the office's address for the footer of bulk mail. It shows what
// is stored, and checks a login without sending anything.
#include "mail/windowbits.h"
#include "ui/fixeddialog.h"

#include <QSet>

class QLineEdit;
class QPushButton;

namespace mail {

class MailSettingsWindow : public ui::PlainDialog {
    Q_OBJECT
public:
    explicit MailSettingsWindow(QWidget* parent);

    // BAĞLANTIYI DENE: true while a check runs.
    bool checking() const { return m_checking; }

private:
    void confirm();    // ONAYLA
    bool save();       // Email_Ayar_Kaydet
    void checkLogin(); // BAĞLANTIYI DENE
    void chooseCaFile();
    bool validate();

    QLineEdit* m_server;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_port;
    QLineEdit* m_caFile;
    QLineEdit* m_imapServer;
    QLineEdit* m_imapPort;
    QLineEdit* m_imapUser;
    QLineEdit* m_imapPassword;
    QLineEdit* m_officeAddress;
    QLineEdit* m_refusalAddress;
    QPushButton* m_checkButton = nullptr;
    QString m_storedPassword;     // sealed, as MAIL_AYAR holds it
    QString m_storedImapPassword; // sealed, as dalora.ini holds it
    QSet<QLineEdit*> m_changed;   // boxes whose text has changed since the window opened
    bool m_checking = false;
};

} // namespace mail
