#pragma once
// The SMTP client: one message to one server, over libcurl. A client serves one
// message; the mail module makes a new one for every message. No widgets here, so
// send() may run on a worker thread while the window waits.
#include <QString>
#include <QStringList>

namespace mail {

class MailClient {
public:
    MailClient();
    ~MailClient();
    MailClient(const MailClient&) = delete;
    MailClient& operator=(const MailClient&) = delete;

    void setServer(const QString& host) { m_server = host; }
    void setUserName(const QString& user) { m_user = user; }
    void setPassword(const QString& password) { m_password = password; }
    void setPort(int port) { m_port = port; } // -1: the port text was not a number
    void setPortText(const QString& text) { m_portText = text; }
    void setCaFile(const QString& path) { m_caFile = path; }
    int port() const { return m_port; }
    QString server() const { return m_server; }

    void addRecipient(const QString& address, const QString& displayName);
    void addAttachment(const QString& path);

    void setFrom(const QString& address) { m_from = address; }
    void setFromName(const QString& name) { m_fromName = name; }
    void setSubject(const QString& subject) { m_subject = subject; }
    void setBody(const QString& html) { m_body = html; }

    // Hands the message to the server. false with a description for the user when it
    // did not go out; the description never holds the password.
    bool send(QString* description);

    // What the message would carry: the body after pictures were named by cid, and which
    // attachments travel inline. Exposed for tests.
    struct Part {
        QString path;
        QString name;
        bool inlinePicture = false;
    };
    QList<Part> parts(QString* body) const;

private:
    struct Recipient {
        QString address;
        QString displayName;
    };

    QString m_server;
    QString m_user;
    QString m_password;
    int m_port = 25;
    QString m_portText;
    QString m_caFile;
    QList<Recipient> m_recipients;
    QStringList m_attachments;
    QString m_from;
    QString m_fromName;
    QString m_subject;
    QString m_body;
};

} // namespace mail
