/*
 * Runs a Python mail server as a child process and reads back from disk what it received. Starting
 * creates a self-signed certificate in the fixture's temporary folder, launches the script and
 * blocks until the child prints its port. After that the readers work from the "out" folder,
 * listing its files afresh on each call and picking one by index. The mail settings can be pointed
 * at the server only after a successful start, because its port is unknown until then.
 */
#include "smtpfixture.h"

#include "common/secret.h"
#include "common/settings.h"
#include "store/connection.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace testsupport {
namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString script(const QString& name) { return QStringLiteral(DALORA_SOURCE_DIR "/tests/mail/") + name; }

} // namespace

SmtpServer::SmtpServer() = default;

SmtpServer::~SmtpServer() { stop(); }

QString SmtpServer::caFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }

bool SmtpServer::start(QString* error, int lineLimit, Security security)
{
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    // A second start() reuses the certificate, so a CaFile setting that points at it stays valid
    // across restarts.
    if (!QFile::exists(caFile())) {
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
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("out"));
    // Only stderr passes through to the test's own output; stdout stays readable here for the port
    // line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments {script(QStringLiteral("smtpserver.py")), caFile(), key,
                           m_dir.filePath(QStringLiteral("out")),   kUser,    kPassword};
    arguments << QString::number(lineLimit);
    if (security == Plain)
        arguments << QStringLiteral("plain");
    m_process.start(kPython, arguments);
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("python3 did not start");
        return false;
    }
    // Output may arrive in fragments, so this waits for a whole line. The 20 seconds apply to each
    // wait, not to the loop as a whole.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000)) {
            *error = QStringLiteral("smtp server did not report its port");
            return false;
        }
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        *error = QString::fromUtf8(line);
        return false;
    }
    // "PORT 2525" gives 2525; text that is no number gives 0 and so a failed start.
    m_port = line.mid(5).toInt();
    return m_port > 0;
}

void SmtpServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The child gets end-of-file on stdin and 10 seconds to leave before it is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList SmtpServer::files(const QString& suffix) const
{
    QDir out(m_dir.filePath(QStringLiteral("out")));
    QStringList names = out.entryList({QStringLiteral("*.") + suffix}, QDir::Files, QDir::Name);
    for (QString& n : names)
        n = out.filePath(n);
    return names;
}

int SmtpServer::messageCount() const { return int(files(QStringLiteral("json")).size()); }

QJsonObject SmtpServer::envelope(int index) const
{
    // value() yields an empty name for an index out of range; the open then fails and the result
    // is an empty object.
    QFile f(files(QStringLiteral("json")).value(index));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject SmtpServer::parsed(int index) const
{
    QProcess python;
    python.start(kPython, {script(QStringLiteral("parsemail.py")), files(QStringLiteral("eml")).value(index)});
    python.waitForFinished(30000);
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

QByteArray SmtpServer::raw(int index) const
{
    QFile f(files(QStringLiteral("eml")).value(index));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int SmtpServer::connectionCount() const
{
    QFile f(m_dir.filePath(QStringLiteral("out/connections")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

void SmtpServer::clearMessages()
{
    // The connections file stays, so connectionCount() is not reset by this.
    for (const QString& suffix : {QStringLiteral("json"), QStringLiteral("eml")})
        for (const QString& f : files(suffix))
            QFile::remove(f);
}

void ConfigureMail(const SmtpServer& server, const QString& password, int port)
{
    store::Connection db(store::kFirmalarFile);
    db.execute(QStringLiteral("update MAIL_AYAR set smtp = ?, kadi = ?, sifre = ?"),
               {QStringLiteral("127.0.0.1"), SmtpServer::kUser, password});
    common::settings::SetValue(QStringLiteral("Mail/Port"), QString::number(port ? port : server.port()));
    common::settings::SetValue(QStringLiteral("Mail/CaFile"), server.caFile());
}

} // namespace testsupport
