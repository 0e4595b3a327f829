/*
 * Runs a SIP server and SIP telephones as child processes on loopback and lets a test steer them.
 * Server writes kamailio's configuration and text tables into its temporary folder, starts it and
 * learns what happened from its log; Phone does the same for baresip, then talks to it over a TCP
 * control socket. What the telephone sends back is cut into messages by read() and kept in two
 * lists, which the waiting methods search. Those waits keep the event loop turning, and that is
 * what lets the socket deliver. A server's first start may move it to another port, so take port()
 * for the telephones after start() has succeeded.
 */
#include "siplab.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

namespace siplab {
namespace {

// A file that cannot be opened reads as empty, so the loops that poll a log need no special case
// while it does not exist yet.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Asks politely first and kills after five seconds, so a stubborn process costs about seven
// seconds at most. One that never started or has already ended returns at once, which lets start,
// stop and the destructors call this freely.
void stopProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

} // namespace

// Gives 0 when fifty attempts find nothing, and callers have to check for it. The set of ports
// already given lives as long as the program and has no lock, so call this from one thread.
quint16 FreePort()
{
    // The port is free on both kinds, since the server and telephones listen on both; one
    // handed out before is not given again, though its probe is closed by now.
    static QSet<quint16> given;
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer t;
        if (!t.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 port = t.serverPort();
        QUdpSocket u;
        // The TCP probe is still listening while UDP is tried, so the number is held on both kinds
        // at the same moment. Both probes close on return, and the caller binds the port itself.
        if (!given.contains(port) && u.bind(QHostAddress::LocalHost, port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

Server::Server(const QList<QPair<QString, QString>>& users, int ringMs) : m_ringMs(ringMs)
{
    const QString db = m_dir.filePath(QStringLiteral("db"));
    QDir().mkpath(db);
    QByteArray table = "id(int,auto) username(string) domain(string) password(string) ha1(string,null) "
                       "ha1b(string,null) \n";
    int id = 1;
    for (const auto& [user, password] : users)
        table += QByteArray::number(id++) + ':' + user.toUtf8() + ":127.0.0.1:" + password.toUtf8() + ":::\n";
    // The version table has to lie beside the subscriber table, because kamailio checks a table's
    // version before using it.
    writeFile(db + QStringLiteral("/subscriber"), table);
    writeFile(db + QStringLiteral("/version"),
              readAll(QStringLiteral(DALORA_SOURCE_DIR "/tests/callerid/data/sip/version")));
    m_port = FreePort();
}

Server::~Server() { stop(); }

bool Server::start()
{
    // The probed port may be taken by another program before the server binds it; a first
    // start then moves to another. A restart keeps its port: the desk is set to it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The log is appended to across starts, so its length is noted first and only what this
        // attempt adds is searched. Otherwise an old "Address already in use" would be taken for a
        // new one.
        const qsizetype logged = log().size();
        if (startOnce())
            return m_started = true;
        if (m_started || !log().mid(logged).contains(QLatin1String("Address already in use")))
            return false;
        // From here port() gives another number than it did before start().
        m_port = FreePort();
    }
    return false;
}

// Fills in the configuration template anew each time, since the port may have moved or TLS been
// switched on since the last attempt. True means the server accepts connections, not only that the
// process runs.
bool Server::startOnce()
{
    QByteArray cfg = readAll(QStringLiteral(DALORA_SOURCE_DIR "/tests/callerid/data/sip/kamailio.cfg"));
    cfg.replace("@PORT@", QByteArray::number(m_port));
    cfg.replace("@DB@", m_dir.filePath(QStringLiteral("db")).toUtf8());
    cfg.replace("@RINGMS@", QByteArray::number(m_ringMs));
    QByteArray tls;
    // Without enableTls() the port is 0 and the placeholder is replaced by nothing, so no TLS
    // listener is set up.
    if (m_tlsPort) {
        const QByteArray tlsCfg = "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                  "require_certificate = no\nprivate_key = "
                                  + m_dir.filePath(QStringLiteral("server.key")).toUtf8()
                                  + "\ncertificate = " + certificate().toUtf8()
                                  + "\n[client:default]\nverify_certificate = no\nrequire_certificate = no\n";
        writeFile(m_dir.filePath(QStringLiteral("tls.cfg")), tlsCfg);
        tls = "enable_tls=1\nlisten=tls:127.0.0.1:" + QByteArray::number(m_tlsPort) + "\nloadmodule \"tls.so\"\n"
              + "modparam(\"tls\", \"config\", \"" + m_dir.filePath(QStringLiteral("tls.cfg")).toUtf8() + "\")\n";
    }
    cfg.replace("@TLS@", tls);
    const QString cfgPath = m_dir.filePath(QStringLiteral("kamailio.cfg"));
    if (!writeFile(cfgPath, cfg))
        return false;
    m_process.setWorkingDirectory(m_dir.path());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Append keeps the text of earlier runs: registrations() counts over restarts, and start()
    // relies on the log only growing.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("kamailio.log")), QIODevice::Append);
    // In the foreground, logging to standard error, its runtime files in our folder.
    m_process.start(QStringLiteral("kamailio"),
                    {QStringLiteral("-f"), cfgPath, QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-m"),
                     QStringLiteral("32"), QStringLiteral("-M"), QStringLiteral("8"), QStringLiteral("-Y"),
                     m_dir.path(), QStringLiteral("-w"), m_dir.path()});
    if (!m_process.waitForStarted(15000))
        return false;
    // A hundred rounds of up to 200 ms connecting and 100 ms waiting make about thirty seconds at
    // most.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        // A connection alone proves little, since another program holding the port would accept it
        // too; our own process must be running as well.
        if (probe.waitForConnected(200) && m_process.state() == QProcess::Running)
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(100);
    }
    return false;
}

void Server::stop() { stopProcess(m_process); }

// Makes a key and a self-signed certificate with the openssl tool and picks a port. Nothing
// listens there yet: startOnce() adds the listener when it sees the port set.
quint16 Server::enableTls()
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   m_dir.filePath(QStringLiteral("server.key")), QStringLiteral("-out"), certificate()});
    // The first check also catches an openssl that could not be started; the exit code catches one
    // that ran and refused.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return 0;
    m_tlsPort = FreePort();
    return m_tlsPort;
}

QString Server::certificate() const { return m_dir.filePath(QStringLiteral("server.pem")); }

int Server::registrations(const QString& user) const
{
    // The words around the name keep users apart: "registered 20 at " is not found in "registered
    // 201 at ".
    return int(log().count(QStringLiteral("registered %1 at ").arg(user)));
}

QString Server::log() const { return QString::fromUtf8(readAll(m_dir.filePath(QStringLiteral("kamailio.log")))); }

Phone::Phone(const QString& user, const QString& display, const QString& domainPort, const QString& transport,
             const QString& options)
    : m_user(user), m_display(display), m_domainPort(domainPort), m_transport(transport), m_options(options)
{
    // Connected here and not in startOnce(), which may run several times on the same socket and
    // would add another connection each time.
    QObject::connect(&m_control, &QTcpSocket::readyRead, [this] { read(); });
}

Phone::~Phone()
{
    // The socket goes first, so read() is not called once the lists it fills are gone; the process
    // ends before its folder is removed.
    m_control.abort();
    stopProcess(m_process);
}

bool Phone::start()
{
    // A port probed free may be taken by another program before the telephone binds it: the
    // telephone then ends or runs without its control port, and is started again on new ports.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Only a taken port is worth another try. Any other failure would repeat itself, so it
        // ends the start at once.
        switch (startOnce()) {
        case Started::Yes:
            return true;
        case Started::PortTaken:
            continue;
        case Started::No:
            return false;
        }
    }
    return false;
}

Phone::Started Phone::startOnce()
{
    // An earlier attempt may still be running without one of its ports. Its process, its
    // connection and any half-received message are cleared, or the leftover bytes would spoil the
    // framing of the next connection.
    stopProcess(m_process);
    m_control.abort();
    m_buffer.clear();
    const quint16 sipPort = FreePort();
    const quint16 controlPort = FreePort();
    // A generated tone stands in for the microphone and sound output goes to /dev/null, so no
    // sound hardware is needed.
    const QByteArray config = "poll_method epoll\n"
                              "sip_listen 127.0.0.1:"
                              + QByteArray::number(sipPort)
                              + "\n"
                                "net_interface 127.0.0.1\n"
                                "module_path /usr/lib/baresip/modules\n"
                                "module g711.so\nmodule ausine.so\nmodule aufile.so\n"
                                "module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\n"
                                "ctrl_tcp_listen 127.0.0.1:"
                              + QByteArray::number(controlPort)
                              + "\n"
                                "audio_source ausine,440\n"
                                "ausrc_srate 48000\nausrc_channels 2\n"
                                "audio_player aufile,/dev/null\n"
                                "audio_alert aufile,/dev/null\n"
                                "rtp_ports 20000-60000\n";
    const QByteArray account = "\"" + m_display.toUtf8() + "\" <sip:" + m_user.toUtf8() + "@" + m_domainPort.toUtf8()
                               + ";transport=" + m_transport.toUtf8() + ">;" + m_options.toUtf8() + "\n";
    if (!sipPort || !controlPort || !writeFile(m_dir.filePath(QStringLiteral("config")), config)
        || !writeFile(m_dir.filePath(QStringLiteral("accounts")), account))
        return Started::No;
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Without Append each start empties the file, so the loop below reads this attempt's words
    // only.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("baresip.log")));
    m_process.start(QStringLiteral("baresip"), {QStringLiteral("-f"), m_dir.path()});
    if (!m_process.waitForStarted(15000))
        return Started::No;
    // Its own word that it is up, or that it could not listen; bounded, however slow the machine.
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QByteArray out = readAll(m_dir.filePath(QStringLiteral("baresip.log")));
        // Looked for before the other two checks: a telephone that ended over a taken port must
        // count as PortTaken, and one that reports itself ready may still lack its control port.
        if (out.contains("Address already in use"))
            return Started::PortTaken;
        if (m_process.state() == QProcess::NotRunning)
            return Started::No;
        if (out.contains("baresip is ready."))
            break;
        if (t.elapsed() > 30000)
            return Started::No;
        QTest::qWait(50);
    }
    m_control.connectToHost(QHostAddress::LocalHost, controlPort);
    return m_control.waitForConnected(10000) ? Started::Yes : Started::No;
}

// Sends the command as a netstring whose length counts the UTF-8 bytes of the body: "hangup"
// without a parameter goes out as 49:{"command":"hangup","params":"","token":"hangup"}, with the
// comma closing it. True means the bytes left, not that the telephone obeyed.
bool Phone::command(const QString& name, const QString& params)
{
    QJsonObject o;
    o[QStringLiteral("command")] = name;
    o[QStringLiteral("params")] = params;
    o[QStringLiteral("token")] = name;
    const QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m_control.write(QByteArray::number(body.size()) + ':' + body + ',');
    // waitForBytesWritten() also gives false when nothing was left to write, so an empty write
    // buffer counts as sent.
    return m_control.waitForBytesWritten(2000) || m_control.bytesToWrite() == 0;
}

void Phone::read()
{
    m_buffer += m_control.readAll();
    // Netstrings: "length:body,".
    for (;;) {
        const int colon = m_buffer.indexOf(':');
        if (colon <= 0)
            return;
        const int length = m_buffer.left(colon).toInt();
        // A message may arrive in pieces, and an incomplete one stays in the buffer for the next
        // call. "5:hello," has its colon at 1 and needs 1 + 1 + 5 + 1 = 8 bytes.
        if (m_buffer.size() < colon + 1 + length + 1)
            return;
        const QJsonObject o = QJsonDocument::fromJson(m_buffer.mid(colon + 1, length)).object();
        m_buffer.remove(0, colon + 1 + length + 1);
        if (o.value(QStringLiteral("event")).toBool())
            m_events << o;
        else if (o.value(QStringLiteral("response")).toBool())
            m_responses << o;
    }
}

// Counts all events of the type since the telephone was made and compares that with how many were
// already waited for. An event that came before the call therefore still counts: after two
// CALL_CLOSED, two waits succeed at once and a third waits for a new one.
bool Phone::waitFor(const QString& type, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        int count = 0;
        for (const QJsonObject& e : std::as_const(m_events))
            count += e.value(QStringLiteral("type")).toString() == type ? 1 : 0;
        if (count > m_waited.value(type)) {
            ++m_waited[type];
            return true;
        }
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
}

// Asks again and again, since an early answer may only say that the registration is not there yet.
// The limit is checked between rounds, so the last round can run past it by a little over two
// seconds.
bool Phone::waitRegistered(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const qsizetype before = m_responses.size();
        command(QStringLiteral("reginfo"));
        QElapsedTimer answer;
        answer.start();
        while (m_responses.size() == before && answer.elapsed() < 2000)
            QTest::qWait(20);
        if (m_responses.size() > before
            && m_responses.constLast().value(QStringLiteral("data")).toString().contains(QStringLiteral("OK")))
            return true;
        QTest::qWait(200);
    }
    return false;
}

// Searches from the newest back and uses nothing up, so it can follow waitFor() for the same type.
// An empty object means no such event came.
QJsonObject Phone::lastEvent(const QString& type) const
{
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it)
        if (it->value(QStringLiteral("type")).toString() == type)
            return *it;
    return QJsonObject();
}

// Puts the process state before the output of the latest start, so a failed test shows whether the
// telephone was still alive.
QString Phone::log() const
{
    const QString state = m_process.state() == QProcess::Running
                              ? QStringLiteral("[running]\n")
                              : QStringLiteral("[ended, status %1]\n").arg(m_process.exitCode());
    return state + QString::fromUtf8(readAll(m_dir.filePath(QStringLiteral("baresip.log"))));
}

} // namespace siplab
