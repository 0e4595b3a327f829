#pragma once
// A SIP office on loopback for the tests: the SIP server (kamailio: registrar and forking proxy
// with digest logins) and SIP telephones (baresip, driven over their TCP control port), each
// on free ports in a temporary folder.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

namespace siplab {

// A loopback port free for both TCP and UDP, as the system hands it out.
quint16 FreePort();

class Server {
public:
    // users: name -> password
    explicit Server(const QList<QPair<QString, QString>>& users, int ringMs = 6000);
    ~Server();
    bool start();
    void stop();
    quint16 port() const { return m_port; }
    // Adds a TLS listener with a certificate for 127.0.0.1 made here; call before start().
    // The certificate (its own issuer) is at certificate(); 0 when it could not be made.
    quint16 enableTls();
    QString certificate() const;
    QString log() const;
    // Registrations of this user the server took (first ones and renewals), as it logged them.
    int registrations(const QString& user) const;

private:
    bool startOnce();

    QTemporaryDir m_dir;
    bool m_started = false;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    int m_ringMs;
    QProcess m_process;
};

class Phone {
public:
    // account: the baresip account line's options after the address, e.g. "auth_pass=x";
    // display: the name the telephone sends.
    Phone(const QString& user, const QString& display, const QString& domainPort, const QString& transport,
          const QString& options);
    ~Phone();
    bool start();
    // Sends a command of the telephone's menu ("dial", "accept", "hangup") with its parameter.
    bool command(const QString& name, const QString& params = QString());
    // Waits until one more event of this type came than were waited for before, e.g.
    // "REGISTER_OK", "CALL_INCOMING", "CALL_ESTABLISHED", "CALL_CLOSED".
    bool waitFor(const QString& type, int ms = 15000);
    QJsonObject lastEvent(const QString& type) const;
    // Waits until the telephone's registration stands (asked, since it may come before we listen).
    bool waitRegistered(int ms = 15000);
    QString log() const;

private:
    enum class Started { Yes, No, PortTaken };
    Started startOnce();
    void read();

    QString m_user;
    QString m_display;
    QString m_domainPort;
    QString m_transport;
    QString m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    QTcpSocket m_control;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
    QList<QJsonObject> m_responses;
    QHash<QString, int> m_waited;
};

} // namespace siplab
