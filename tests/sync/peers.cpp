/*
 * Runs Radicale and slapd as child processes for the tests. Both servers follow the same path:
 * choose a port once, write the configuration into the temporary folder, launch, then wait until
 * the port accepts connections. Port and folder outlive stop(), so a later start() serves the same
 * data at the same address. A non-null m_process is what marks a server as running, and end()
 * clears it.
 */
#include "sync/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

namespace testsupport {

// Port 0 makes the system choose a free one. The probe closes on return, which leaves the port for
// the server to bind.
int FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A refused connection on loopback fails at once, so the port is polled about every 50 ms. The
// time is checked between attempts, so a call can overrun by one attempt and one pause, and a
// timeout of 0 tries nothing.
bool WaitForPort(int port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

namespace {

// Must be set before the process starts: the modifier runs in the child between fork and exec, and
// the setting survives exec. The kernel then kills the server when the thread that started it
// ends, even if the test program crashes and no destructor runs.
void dieWithParent(QProcess& p)
{
    p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Replaces the content of an existing file. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Asks first, so the server can close its files, and kills after five seconds. Clearing the
// pointer is what lets start() launch again; a null pointer is left alone.
void end(std::unique_ptr<QProcess>& p)
{
    if (!p)
        return;
    p->terminate();
    if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(2000);
    }
    p.reset();
}

} // namespace

CardServer::CardServer(bool tls) : m_tls(tls) { }

// Runs before the members are destroyed, so the server has ended before its folder is deleted.
CardServer::~CardServer() { stop(); }

QString CardServer::caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

// Calling it on a running server does nothing and succeeds. After a failure m_process is null, so
// the call can be repeated.
bool CardServer::start(QString* why)
{
    if (m_process)
        return true;
    // Chosen once, so addresses handed out before a restart stay valid.
    if (!m_port)
        m_port = FreeLoopbackPort();
    const QString dir = m_dir.path();
    QByteArray config = "[server]\nhosts = 127.0.0.1:" + QByteArray::number(m_port) + "\n";
    // Made once per object: a restart finds ca.pem and keeps the certificate, so clients that
    // loaded the CA still accept the server.
    if (m_tls && !QFile::exists(caFile())) {
        // A CA of the test's own, and the server's certificate for 127.0.0.1 signed by it.
        const QString script
            = QStringLiteral(
                  "set -e; cd '%1';"
                  "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca "
                  "2>/dev/null;"
                  "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 "
                  "2>/dev/null;"
                  "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf;"
                  "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
                  " -extfile ext.cnf 2>/dev/null")
                  .arg(dir);
        // The script's set -e turns the first failing openssl call into a non-zero exit code,
        // which ends the start here.
        if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}) != 0) {
            if (why)
                *why = QStringLiteral("openssl could not make the certificates");
            return false;
        }
    }
    if (m_tls)
        config += "ssl = True\ncertificate = " + dir.toUtf8() + "/server.pem\nkey = " + dir.toUtf8() + "/server.key\n";
    // With owner_only rights a user reaches just the collections under the user's own name, which
    // is why book paths begin with user(). A delay of 0 keeps the server from holding back its
    // answer to a failed login.
    config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " + dir.toUtf8()
              + "/users\nhtpasswd_encryption = plain\ndelay = 0\n"
                "[storage]\nfilesystem_folder = "
              + dir.toUtf8()
              + "/collections\n"
                "[rights]\ntype = owner_only\n[web]\ntype = none\n[logging]\nlevel = warning\n";
    if (!writeFile(dir + QStringLiteral("/config"), config)
        || !writeFile(dir + QStringLiteral("/users"), (user() + u':' + password() + u'\n').toUtf8())) {
        if (why)
            *why = QStringLiteral("cannot write the server's files");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // The server's error output appears in the test's own, where a failed start can be read.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithParent(*m_process);
    m_process->start(QStringLiteral("radicale"), {QStringLiteral("--config"), dir + QStringLiteral("/config")});
    // The first wait shows that the program was launched, the second that it listens.
    if (!m_process->waitForStarted(5000) || !WaitForPort(m_port, 15000)) {
        if (why)
            *why = QStringLiteral("radicale did not start");
        end(m_process);
        return false;
    }
    return true;
}

void CardServer::stop() { end(m_process); }

// Writes straight into the storage folder, without the server. For a book named dolu that is
// collections/collection-root/ofis/dolu, and the props file is what makes the folder an address
// book. Each card's file name becomes the last part of its address. The first failed write ends
// the call and leaves the earlier files in place.
bool CardServer::seedBook(const QString& name, const QList<QPair<QString, QByteArray>>& cards) const
{
    const QString folder = m_dir.filePath(QStringLiteral("collections/collection-root/%1/%2").arg(user(), name));
    if (!QDir().mkpath(folder)
        || !writeFile(folder + QStringLiteral("/.Radicale.props"), "{\"tag\": \"VADDRESSBOOK\"}"))
        return false;
    for (const auto& [file, card] : cards) {
        if (!writeFile(folder + u'/' + file, card))
            return false;
    }
    return true;
}

// Usable once start() has chosen the port; before that the address holds port 0.
QUrl CardServer::bookUrl(const QString& name) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/%3/%4/")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(user(), name));
}

LdapServer::LdapServer() = default;

LdapServer::~LdapServer() { stop(); }

QString LdapServer::url() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(m_port); }

bool LdapServer::start(QString* why)
{
    if (m_process)
        return true;
    if (!m_port)
        m_port = FreeLoopbackPort();
    const QString dir = m_dir.path();
    // slapd does not create its database directory, so it has to exist before the launch.
    QDir().mkpath(dir + QStringLiteral("/data"));
    // The root account is defined in the configuration and not as an entry, so it can log in while
    // the database is still empty; adding the suffix entry below depends on that. The size limit
    // is 100 MiB.
    const QByteArray config = "include /etc/ldap/schema/core.schema\n"
                              "include /etc/ldap/schema/cosine.schema\n"
                              "include /etc/ldap/schema/inetorgperson.schema\n"
                              "pidfile "
                              + dir.toUtf8()
                              + "/slapd.pid\n"
                                "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                                "database mdb\nmaxsize 104857600\nsuffix \"dc=ofis,dc=test\"\n"
                                "rootdn \""
                              + bindDn().toUtf8() + "\"\nrootpw " + password().toUtf8() + "\ndirectory " + dir.toUtf8()
                              + "/data\nindex objectClass eq\n";
    if (!writeFile(dir + QStringLiteral("/slapd.conf"), config)) {
        if (why)
            *why = QStringLiteral("cannot write slapd.conf");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithParent(*m_process);
    // -d 0 keeps it in the foreground, so it ends with the test.
    m_process->start(QStringLiteral("/usr/sbin/slapd"),
                     {QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-f"),
                      dir + QStringLiteral("/slapd.conf"), QStringLiteral("-h"), url() + u'/'});
    if (!m_process->waitForStarted(5000) || !WaitForPort(m_port, 15000)) {
        if (why)
            *why = QStringLiteral("slapd did not start");
        end(m_process);
        return false;
    }
    // The suffix entry, as the administrator of a new server makes it.
    QProcess add;
    add.start(QStringLiteral("ldapadd"), {QStringLiteral("-x"), QStringLiteral("-H"), url(), QStringLiteral("-D"),
                                          bindDn(), QStringLiteral("-w"), password()});
    add.waitForStarted();
    // Only the suffix itself is created here, not the entry that base() names beneath it.
    add.write("dn: dc=ofis,dc=test\nobjectClass: dcObject\nobjectClass: organization\ndc: ofis\no: Ofis\n");
    // ldapadd reads entries until the end of its input, so the channel must be closed before
    // waiting for it.
    add.closeWriteChannel();
    add.waitForFinished(30000);
    if (add.exitCode() != 0) {
        const QByteArray err = add.readAllStandardError();
        // After a restart the suffix is still in the data folder; this answer then means that the
        // server is ready.
        if (!err.contains("Already exists")) {
            if (why)
                *why = QStringLiteral("ldapadd of the suffix failed: ") + QString::fromUtf8(err);
            return false;
        }
    }
    return true;
}

void LdapServer::stop() { end(m_process); }

// Binds anonymously. Unwrapped output keeps each value on one line, so a test can look for it as
// plain text. Without attributes ldapsearch returns all user attributes. Error output is not
// returned, so a failed search looks like an empty answer.
QString LdapServer::search(const QString& filter, const QStringList& attributes) const
{
    QProcess p;
    QStringList args {QStringLiteral("-x"),
                      QStringLiteral("-LLL"),
                      QStringLiteral("-o"),
                      QStringLiteral("ldif-wrap=no"),
                      QStringLiteral("-H"),
                      url(),
                      QStringLiteral("-b"),
                      base(),
                      filter};
    args += attributes;
    p.start(QStringLiteral("ldapsearch"), args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace testsupport
