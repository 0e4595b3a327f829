#pragma once
// A real IMAP server on loopback: Dovecot from Debian, started by the test in a temporary
// folder on a free port, as an unprivileged user (nobody when the tests run as root), with
// one mailbox (Maildir) and its password in a passwd-file. STARTTLS is required before a
// login, with a certificate made for the run.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

class ImapServer {
public:
    static inline const QString kUser = QStringLiteral("ofis@ornek.test");
    static inline const QString kPassword = QStringLiteral("Imap-Parola-7");

    ImapServer();
    ~ImapServer();
    bool start(QString* error);
    void stop();
    int port() const { return m_port; }
    QString caFile() const;

    // Delivers a message into the mailbox as a mail server would (Maildir new/).
    bool deliver(const QByteArray& raw);
    int delivered() const { return m_delivered; }
    // The flags the server keeps for each message, oldest first ("\\Seen" once read).
    QStringList flags() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    int m_port = 0;
    int m_delivered = 0;
};

// Points the mailbox settings of the current test folder at server.
void ConfigureImap(const ImapServer& server, const QString& sealedPassword);

} // namespace testsupport
