#pragma once
// Real servers from Debian for the sync tests, each in a temporary folder on a free
// loopback port, gone with the test program: a CardDAV server (Radicale, with a password
// file) and an LDAP server (slapd with a configuration made here).
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace testsupport {

class CardServer {
public:
    // tls: serves HTTPS with a certificate made for 127.0.0.1, whose CA is caFile().
    explicit CardServer(bool tls = false);
    ~CardServer();
    bool start(QString* why = nullptr);
    void stop();
    QUrl bookUrl(const QString& name) const; // https?://127.0.0.1:port/<user>/<name>/
    QString user() const { return QStringLiteral("ofis"); }
    QString password() const { return QStringLiteral("gizli-parola-1"); }
    QString caFile() const;
    // Fills an address book as the server keeps it on disk, for a book of many cards made
    // before the test (the server takes a card at a time, each slower the more it holds).
    bool seedBook(const QString& name, const QList<QPair<QString, QByteArray>>& cards) const;
    int port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    bool m_tls;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

class LdapServer {
public:
    LdapServer();
    ~LdapServer();
    bool start(QString* why = nullptr);
    void stop();
    QString url() const;
    QString base() const { return QStringLiteral("ou=rehber,dc=ofis,dc=test"); }
    QString bindDn() const { return QStringLiteral("cn=yonetici,dc=ofis,dc=test"); }
    QString password() const { return QStringLiteral("ldap-parola-1"); }
    // ldapsearch's LDIF answer for filter under base(), attributes as asked.
    QString search(const QString& filter, const QStringList& attributes = {}) const;

private:
    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

int FreeLoopbackPort();
// True when something answers on the loopback port within timeoutMs.
bool WaitForPort(int port, int timeoutMs);

} // namespace testsupport
