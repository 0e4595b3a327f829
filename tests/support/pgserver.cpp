#include "support/pgserver.h"

#include "common/pgclient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <cstdio>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {
namespace {

QString g_why;
QStringList g_options;

// The account the server runs as: the tester's own, or "nobody" for root.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    bool change = false;
};

Account serverAccount()
{
    Account a;
    if (geteuid() != 0)
        return a;
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
        // A system without the usual unprivileged account gets one of its own for the tests.
        QProcess::execute(QStringLiteral("useradd"),
                          {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                           QStringLiteral("/usr/sbin/nologin"), QStringLiteral("dalora-test")});
        pw = getpwnam("dalora-test");
    }
    if (pw) {
        a.uid = pw->pw_uid;
        a.gid = pw->pw_gid;
        a.change = true;
    }
    return a;
}

void giveTo(const QString& path, const Account& a)
{
    if (a.change && chown(QFile::encodeName(path).constData(), a.uid, a.gid) != 0)
        std::perror("chown");
}

// Runs a server program as the server's account; the child also dies with the test program.
void prepareChild(QProcess& p, const Account& a)
{
    p.setChildProcessModifier([a] {
        if (a.change) {
            if (setgroups(0, nullptr) != 0 || setgid(a.gid) != 0 || setuid(a.uid) != 0)
                _exit(126);
        }
        prctl(PR_SET_PDEATHSIG, SIGQUIT);
    });
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString maintenanceUrl(int port, const QString& caFile)
{
    return QStringLiteral("host=127.0.0.1 port=%1 user=dalora dbname=postgres sslrootcert=%2").arg(port).arg(caFile);
}

// A CA of the test run's own and a server certificate it signed for 127.0.0.1: desks verify
// the server as they would the office's.
bool makeCertificates(const QString& folder, QString* error)
{
    const QDir dir(folder);
    {
        QFile ext(dir.filePath(QStringLiteral("san.ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1\n");
    }
    const QList<QStringList> steps {
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-out"),
         dir.filePath(QStringLiteral("ca.crt")), QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-subj"),
         QStringLiteral("/CN=dalora test CA")},
        {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
         dir.filePath(QStringLiteral("server.key")), QStringLiteral("-out"), dir.filePath(QStringLiteral("server.csr")),
         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
         dir.filePath(QStringLiteral("server.csr")), QStringLiteral("-CA"), dir.filePath(QStringLiteral("ca.crt")),
         QStringLiteral("-CAkey"), dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"),
         QStringLiteral("-out"), dir.filePath(QStringLiteral("server.crt")), QStringLiteral("-days"),
         QStringLiteral("3"), QStringLiteral("-extfile"), dir.filePath(QStringLiteral("san.ext"))},
    };
    for (const QStringList& args : steps) {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), args);
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            *error = QStringLiteral("openssl failed: %1").arg(QString::fromLocal8Bit(openssl.readAll()));
            return false;
        }
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("server.key")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

bool ServerEngine() { return qEnvironmentVariable("DALORA_TEST_ENGINE") == QLatin1String("postgres"); }

QString PgServer::binDir()
{
    const QString given = qEnvironmentVariable("DALORA_PG_BINDIR");
    if (!given.isEmpty())
        return QFile::exists(given + QStringLiteral("/postgres")) ? given : QString();
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : found) {
        const QString bin = versions.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/postgres")) && QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return QString();
}

QString PgServer::why() { return g_why; }

void PgServer::setOptions(const QStringList& settings) { g_options = settings; }

qint64 PgServer::processId() const { return m_process ? m_process->processId() : 0; }

PgServer* PgServer::shared()
{
    static std::unique_ptr<PgServer> server;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<PgServer> s(new PgServer);
        QString error;
        if (s->start(&error)) {
            server = std::move(s);
            // Stopped while the application object still runs its event machinery.
            qAddPostRoutine([] { server.reset(); });
        } else {
            g_why = error;
        }
    }
    return server.get();
}

bool PgServer::start(QString* error)
{
    const QString bin = binDir();
    if (bin.isEmpty()) {
        *error = QStringLiteral("PostgreSQL server programs not found (install postgresql-15)");
        return false;
    }
    const Account account = serverAccount();
    // The server's account must reach its folder: a private temporary folder of root's will not do.
    QString parent = QDir::tempPath();
    if (account.change && !(QFileInfo(parent).permissions() & QFileDevice::ExeOther))
        parent = QStringLiteral("/tmp");
    m_dir = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/dalora-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    giveTo(m_dir->path(), account);
    m_password = QString::number(QRandomGenerator::system()->generate64(), 36);
    const QString pwfile = m_dir->filePath(QStringLiteral("pw"));
    {
        QFile f(pwfile);
        if (!f.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write %1").arg(pwfile);
            return false;
        }
        f.write(m_password.toUtf8() + '\n');
    }
    giveTo(pwfile, account);
    QProcess init;
    prepareChild(init, account);
    init.setProcessChannelMode(QProcess::MergedChannels);
    init.start(bin + QStringLiteral("/initdb"),
               {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-U"),
                QStringLiteral("dalora"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth=scram-sha-256"),
                QStringLiteral("--pwfile=") + pwfile, QStringLiteral("-N")});
    if (!init.waitForFinished(120000) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0) {
        *error = QStringLiteral("initdb failed: %1").arg(QString::fromLocal8Bit(init.readAll()));
        return false;
    }
    QFile::remove(pwfile);
    if (!makeCertificates(m_dir->path(), error))
        return false;
    for (const char* name : {"server.key", "server.crt", "ca.crt"})
        giveTo(m_dir->filePath(QLatin1String(name)), account);
    // Another program may take the free port between asking and listening: try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        if (launch(error))
            return true;
    }
    return false;
}

bool PgServer::launch(QString* error)
{
    const Account account = serverAccount();
    const QString log = m_dir->filePath(QStringLiteral("server.log"));
    m_process = std::make_unique<QProcess>();
    QProcess& server = *m_process;
    prepareChild(server, account);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(log, QIODevice::Append);
    QStringList options {
        QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")),
        QStringLiteral("-p"), QString::number(m_port),
        QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
        QStringLiteral("-c"), QStringLiteral("unix_socket_directories=") + m_dir->path(),
        QStringLiteral("-c"), QStringLiteral("fsync=off"),
        QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
        QStringLiteral("-c"), QStringLiteral("full_page_writes=off"),
        QStringLiteral("-c"), QStringLiteral("shared_buffers=16MB"),
        QStringLiteral("-c"), QStringLiteral("max_connections=40"),
        QStringLiteral("-c"), QStringLiteral("ssl=on"),
        QStringLiteral("-c"), QStringLiteral("ssl_cert_file=") + m_dir->filePath(QStringLiteral("server.crt")),
        QStringLiteral("-c"), QStringLiteral("ssl_key_file=") + m_dir->filePath(QStringLiteral("server.key"))};
    // A later setting of the same name wins.
    for (const QString& setting : g_options)
        options << QStringLiteral("-c") << setting;
    server.start(binDir() + QStringLiteral("/postgres"), options);
    if (!server.waitForStarted(10000)) {
        *error = QStringLiteral("postgres did not start: %1").arg(server.errorString());
        m_process.reset();
        return false;
    }
    const QByteArray conninfo = maintenanceUrl(m_port, caFile()).toUtf8();
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (PQping(conninfo.constData()) == PQPING_OK)
            return true;
        if (server.waitForFinished(50)) {
            QFile f(log);
            f.open(QIODevice::ReadOnly);
            *error = QStringLiteral("postgres ended: %1").arg(QString::fromUtf8(f.readAll().right(2000)));
            m_process.reset();
            return false;
        }
    }
    *error = QStringLiteral("postgres did not answer in time");
    stop();
    return false;
}

void PgServer::stop()
{
    if (!m_process)
        return;
    // Fast shutdown: open connections are ended, the data is written out.
    if (m_process->state() != QProcess::NotRunning) {
        kill(pid_t(m_process->processId()), SIGINT);
        if (!m_process->waitForFinished(20000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

void ForEachProcessStat(const std::function<void(qint64 pid, const QList<QByteArray>& fields)>& visit)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (name) state ppid ...: the name may hold spaces, so fields count from its end.
        visit(pid, line.mid(line.lastIndexOf(')') + 2).split(' '));
    }
}

bool PgServer::pause(bool stopped)
{
    if (!m_process || m_process->state() != QProcess::Running)
        return false;
    const pid_t server = pid_t(m_process->processId());
    QList<pid_t> pids {server};
    // The server's own processes are its children.
    ForEachProcessStat([&](qint64 pid, const QList<QByteArray>& fields) {
        if (fields.size() > 1 && fields.at(1).toInt() == server)
            pids << pid_t(pid);
    });
    bool ok = true;
    for (const pid_t pid : pids)
        ok = kill(pid, stopped ? SIGSTOP : SIGCONT) == 0 && ok;
    return ok;
}

bool PgServer::restart()
{
    stop();
    QString error;
    if (!launch(&error)) {
        std::fprintf(stderr, "restart failed: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

PgServer::~PgServer() { stop(); }

QString PgServer::url(const QString& database) const
{
    return QStringLiteral("postgresql://dalora@127.0.0.1:%1/%2?sslrootcert=%3").arg(m_port).arg(database, caFile());
}

QString PgServer::createDatabase()
{
    const QString name = QStringLiteral("t%1_%2").arg(getpid()).arg(++m_databases);
    QString error;
    pg_conn* conn = pgclient::Open(maintenanceUrl(m_port, caFile()), m_password, &error);
    if (!conn
        || !pgclient::ExecScript(
            conn, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name), &error))
        qFatal("test database not created: %s", qPrintable(error));
    pgclient::Close(conn);
    return name;
}

void PgServer::dropDatabase(const QString& name)
{
    QString error;
    pg_conn* conn = pgclient::Open(maintenanceUrl(m_port, caFile()), m_password, &error);
    if (conn)
        pgclient::ExecScript(conn, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), &error);
    pgclient::Close(conn);
}

} // namespace testsupport
