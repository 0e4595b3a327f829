#pragma once
// The SMTP client: one message to one server, over libcurl, or one message per
// recipient over one connection. The mail module makes a new client for every send.
// No widgets here, so the sends may run on a worker thread while the window waits;
// cancel() and stopAfterCurrent() may be called from any thread.
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace mail {

struct ServerAccess;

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
    // The longest one message may take, connection and login included; 0: no bound.
    void setTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }
    int port() const { return m_port; }
    QString server() const { return m_server; }
    QString password() const { return m_password; }

    void addRecipient(const QString& address, const QString& displayName);
    void addAttachment(const QString& path);

    void setFrom(const QString& address) { m_from = address; }
    void setFromName(const QString& name) { m_fromName = name; }
    void setSubject(const QString& subject) { m_subject = subject; }
    void setBody(const QString& html) { m_body = html; }
    // The address a List-Unsubscribe header names (mailto:, subject RET); empty: none.
    void setListUnsubscribe(const QString& address) { m_listUnsubscribe = address; }

    // Hands the message to the server. false with a description for the user when it
    // did not go out; the description never holds the password.
    bool send(QString* description);

    struct Outcome {
        QString address;
        bool sent = false;
        bool refused = false; // the server refused this message or address, not the run
        QString reason;       // why it did not go out, the server's reply among it
        QString serverReply;  // the server's own refusal, when it sent one
    };
    // One message to each recipient, naming only that recipient, over one connection as
    // long as the server keeps it. progress(done, total) after each message. Stops before
    // the next message after stopAfterCurrent() or cancel(), and at the first failure
    // that is not about the address (fatal then says why). Outcomes of the messages tried.
    QList<Outcome> sendEach(const std::function<void(int, int)>& progress, QString* fatal);

    // Connects, secures the connection and logs in, and sends nothing; false with the
    // description of what failed.
    bool checkLogin(QString* description);

    // Aborts the transfer in flight; nothing more is sent.
    void cancel();
    // Lets the message in flight finish; no further one is started.
    void stopAfterCurrent();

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
    bool check(QString* description) const;
    ServerAccess access() const;
    bool recipients(QList<Recipient>* out, QString* description) const;
    Outcome transfer(const QList<Recipient>& to);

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
    QString m_listUnsubscribe;
    int m_timeoutSeconds = 0;
    void* m_curl = nullptr; // kept between the messages of one client
    std::atomic<bool> m_cancelRequested {false};
    std::atomic<bool> m_stopRequested {false};
};

} // namespace mail
