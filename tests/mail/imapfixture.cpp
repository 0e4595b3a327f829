/*
 * Runs a throwaway Dovecot for the mail tests and lets them act on its mailbox from the server's
 * side. Starting it fills a temporary folder with a certificate, a user file, a Maildir and a
 * configuration, hands the folder to the account the server runs under, launches the process and
 * waits for its greeting. Messages then go straight into the Maildir as files, and flags are read
 * back over TLS with curl. The folder and port set during the start are shared by the later calls,
 * so delivering, reading flags and writing the mail settings come after a successful start.
 */
#include "imapfixture.h"

#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Holds both the numeric ids, used for chown and for the switch in the child process, and the
// names, which the configuration needs. change is true only when root hands over to nobody;
// otherwise ownership is left alone.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    QString name;
    QString group;
    bool change = false;
};

// Dovecot runs as the tester, or as nobody when the tests run as root.
Account serverAccount()
{
    Account a;
    a.uid = geteuid();
    a.gid = getegid();
    if (a.uid == 0) {
        if (const passwd* pw = getpwnam("nobody")) {
            a.uid = pw->pw_uid;
            a.gid = pw->pw_gid;
            a.change = true;
        }
    }
    // Looked up after the possible switch to nobody, so the names belong to the final ids. An id
    // without an entry leaves its name empty.
    if (const passwd* pw = getpwuid(a.uid))
        a.name = QString::fromLocal8Bit(pw->pw_name);
    if (const group* gr = getgrgid(a.gid))
        a.group = QString::fromLocal8Bit(gr->gr_name);
    return a;
}

// Changes the owner of a folder first, then of its entries, calling itself for subfolders. Links
// to folders are not followed down, and hidden entries are included. A failed chown is only
// printed.
void giveTree(const QString& path, const Account& a)
{
    if (!a.change)
        return;
    if (chown(QFile::encodeName(path).constData(), a.uid, a.gid) != 0)
        std::perror("chown");
    QDir dir(path);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir() && !info.isSymLink())
            giveTree(info.filePath(), a);
        else if (chown(QFile::encodeName(info.filePath()).constData(), a.uid, a.gid) != 0)
            std::perror("chown");
    }
}

// Listening on port 0 makes the system pick an unused port. The probe closes on return, which
// leaves the number free for Dovecot to bind.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

ImapServer::ImapServer() = default;

ImapServer::~ImapServer() { stop(); }

// The certificate is self-signed, so the same file serves clients as their CA. Before start there
// is no folder and the result is empty.
QString ImapServer::caFile() const { return m_dir ? m_dir->filePath(QStringLiteral("cert.pem")) : QString(); }

// Returns true only after the server has greeted. Every failure puts a reason in error, which must
// not be null, and returns false.
bool ImapServer::start(QString* error)
{
    const Account account = serverAccount();
    // The server's account must reach the folder: a private temporary folder of root's will not do.
    QString parent = QDir::tempPath();
    if (account.change && !(QFileInfo(parent).permissions() & QFileDevice::ExeOther))
        parent = QStringLiteral("/tmp");
    m_dir = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/dalora-imap-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // QTemporaryDir makes the folder for its owner alone. This widens it to mode 0705, so that
    // other accounts can enter and list it but not write.
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString key = m_dir->filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), caFile()});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    const QString root = m_dir->path();
    const QString mailbox = root + QStringLiteral("/mail/") + kUser;
    // A Maildir needs new, cur and tmp; mkpath also creates the parents on the way.
    for (const QString& sub :
         {QStringLiteral("base"), QStringLiteral("state"), QStringLiteral("mail/") + kUser + "/new",
          QStringLiteral("mail/") + kUser + "/cur", QStringLiteral("mail/") + kUser + "/tmp"})
        QDir(root).mkpath(sub);
    // The fields after the password stay empty, because the static userdb in the configuration
    // supplies uid, gid and home.
    if (!writeFile(root + QStringLiteral("/users"),
                   (kUser + QStringLiteral(":{PLAIN}") + kPassword + "::::::\n").toUtf8())) {
        *error = QStringLiteral("cannot write the passwd-file");
        return false;
    }
    m_port = freePort();
    // The arg calls fill %1 to %6 in order: folder, port, user name, group name, uid, gid. %u is
    // not a number, so it survives for Dovecot, which puts the login name there. The empty chroot
    // settings are needed because an unprivileged process may not call chroot, and port 0 turns
    // the imaps listener off.
    const QString conf
        = QStringLiteral("base_dir = %1/base\n"
                         "state_dir = %1/state\n"
                         "instance_name = dalora-test-%2\n"
                         "log_path = %1/log\n"
                         "protocols = imap\n"
                         "listen = 127.0.0.1\n"
                         "default_internal_user = %3\n"
                         "default_internal_group = %4\n"
                         "default_login_user = %3\n"
                         "ssl = required\n"
                         "ssl_cert = <%1/cert.pem\n"
                         "ssl_key = <%1/key.pem\n"
                         "auth_mechanisms = plain login\n"
                         "disable_plaintext_auth = yes\n"
                         "mail_location = maildir:%1/mail/%u\n"
                         "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1/users\n}\n"
                         "userdb {\n  driver = static\n  args = uid=%5 gid=%6 home=%1/mail/%u\n}\n"
                         "service imap-login {\n  chroot =\n"
                         "  inet_listener imap {\n    address = 127.0.0.1\n    port = %2\n  }\n"
                         "  inet_listener imaps {\n    port = 0\n  }\n}\n"
                         "service anvil {\n  chroot =\n}\n"
                         "service stats {\n  unix_listener stats-writer {\n    mode = 0666\n  }\n}\n")
              .arg(root)
              .arg(m_port)
              .arg(account.name, account.group)
              .arg(account.uid)
              .arg(account.gid);
    if (!writeFile(root + QStringLiteral("/dovecot.conf"), conf.toUtf8())) {
        *error = QStringLiteral("cannot write dovecot.conf");
        return false;
    }
    // Comes after the last file is written, so that the key, the user file and the mail folders
    // all change hands. Anything created later needs its own chown, as in deliver.
    giveTree(root, account);
    Q_UNUSED(mailbox);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child between fork and exec, with the account captured by value.
    m_process.setChildProcessModifier([account] {
        if (account.change) {
            // The groups must go before the user id: after setuid the process is no longer root
            // and could not change them. _exit leaves without running the exit handlers inherited
            // from the test.
            if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)
                _exit(126);
        }
        // Ends Dovecot if the test dies without calling stop. It follows the id changes because
        // Linux clears this setting when the effective ids change.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // With -F Dovecot stays in the foreground, so m_process is the server itself and the signals
    // sent by stop reach it.
    m_process.start(QStringLiteral("/usr/sbin/dovecot"),
                    {QStringLiteral("-F"), QStringLiteral("-c"), root + QStringLiteral("/dovecot.conf")});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("dovecot did not start (is dovecot-imapd installed?)");
        return false;
    }
    // Ready once it greets on its port.
    for (int i = 0; i < 200; ++i) {
        // Each attempt needs a new socket, since a connection alone is not enough: the "* OK" line
        // has to arrive on it.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(200) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("* OK"))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    QFile log(root + QStringLiteral("/log"));
    log.open(QIODevice::ReadOnly);
    *error = QStringLiteral("dovecot did not listen on its port: ") + QString::fromUtf8(log.readAll().right(2000));
    return false;
}

// Asks for an orderly end, waits up to 10 seconds, then kills. Calling it twice or before start
// does nothing. The folder stays until the object is destroyed, so its files can still be read.
void ImapServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ImapServer::deliver(const QByteArray& raw)
{
    const QString folder = m_dir->filePath(QStringLiteral("mail/") + kUser);
    // The counter appears in the leading number and after M, so names within one run differ and
    // sort in delivery order: 1700000000.M0, then 1700000001.M1.
    const QString name
        = QStringLiteral("%1.M%2P%3.dalora-test").arg(1700000000 + m_delivered).arg(m_delivered).arg(getpid());
    ++m_delivered;
    // Written in tmp/ and moved into new/, as a delivery agent does.
    const QString temp = folder + QStringLiteral("/tmp/") + name;
    if (!writeFile(temp, raw))
        return false;
    const Account account = serverAccount();
    // The file was created after giveTree ran. Changing its owner before the rename means the
    // server never finds a message in new/ that belongs to another account.
    if (account.change && chown(QFile::encodeName(temp).constData(), account.uid, account.gid) != 0)
        return false;
    return QFile::rename(temp, folder + QStringLiteral("/new/") + name);
}

QStringList ImapServer::flags() const
{
    QProcess curl;
    // Logs in as the test user and sends its own FETCH. Asking only for FLAGS does not mark
    // messages as read, so the check leaves the mailbox as it was.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"),
                                        caFile(), QStringLiteral("-u"), kUser + QLatin1Char(':') + kPassword,
                                        QStringLiteral("imap://127.0.0.1:%1/INBOX").arg(m_port), QStringLiteral("-X"),
                                        QStringLiteral("FETCH 1:* (FLAGS)")});
    curl.waitForFinished(30000);
    QStringList out;
    // Captures what stands between the inner brackets: "* 1 FETCH (FLAGS (\Seen))" gives "\Seen",
    // and a message without flags gives an empty string. If curl prints nothing, the list is
    // empty.
    static const QRegularExpression kFlags(QStringLiteral("FLAGS \\(([^)]*)\\)"));
    for (auto it = kFlags.globalMatch(QString::fromUtf8(curl.readAllStandardOutput())); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// Call it after start, because the port is 0 and the certificate path empty until then. The
// password is stored exactly as given, so the caller passes it already sealed, not as kPassword.
void ConfigureImap(const ImapServer& server, const QString& sealedPassword)
{
    common::settings::SetValue(QStringLiteral("Mail/ImapServer"), QStringLiteral("127.0.0.1"));
    common::settings::SetValue(QStringLiteral("Mail/ImapPort"), QString::number(server.port()));
    common::settings::SetValue(QStringLiteral("Mail/ImapUser"), ImapServer::kUser);
    common::settings::SetValue(QStringLiteral("Mail/ImapPassword"), sealedPassword);
    common::settings::SetValue(QStringLiteral("Mail/CaFile"), server.caFile());
}

} // namespace testsupport
