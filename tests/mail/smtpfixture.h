#pragma once
// A real SMTP server on loopback (aiosmtpd under Debian's python3), with STARTTLS
// required and a certificate made for the test run, and the readers of what it got.
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class SmtpServer {
public:
    static inline const QString kUser = QStringLiteral("gonderen@ornek.test");
    static inline const QString kPassword = QStringLiteral("Gizli-Parola-42");

    SmtpServer();
    ~SmtpServer();
    // Makes the certificate (once) and starts the server; false with a reason. With a
    // lineLimit the server refuses a message holding a longer line, as strict servers do.
    // Plain: a server that offers no STARTTLS (and so no login a client may use).
    enum Security { StartTls, Plain };
    bool start(QString* error, int lineLimit = 0, Security security = StartTls);
    void stop();
    int port() const { return m_port; }
    QString caFile() const;

    // Received messages, oldest first.
    int messageCount() const;
    QJsonObject envelope(int index) const;
    // The message as Python's email package reads it (see parsemail.py).
    QJsonObject parsed(int index) const;
    // The message exactly as it arrived.
    QByteArray raw(int index) const;
    // Connections the server has taken since it started.
    int connectionCount() const;
    void clearMessages();

private:
    QStringList files(const QString& suffix) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Points the mail settings of the current test folder at server (or at port).
void ConfigureMail(const SmtpServer& server, const QString& password, int port = 0);

} // namespace testsupport
