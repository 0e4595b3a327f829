#pragma once
// A real PostgreSQL server of the tests' own: a fresh cluster in a temporary folder, on a
// free loopback port, with its sockets in that folder; stopped when the test program ends
// (and by the system when the test program dies). Run as an unprivileged user when the
// tests run as root, since the server refuses root.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testsupport {

// Every running process's /proc/PID/stat fields after its name (state, ppid, ...; field n of
// stat(5) is at n - 3), for a look at a server's processes.
void ForEachProcessStat(const std::function<void(qint64 pid, const QList<QByteArray>& fields)>& visit);

class PgServer {
public:
    // The server of this test program, started on first use; null when it cannot start
    // (why() says so).
    static PgServer* shared();
    // The folder of the server programs (initdb, pg_ctl, postgres), or empty when missing.
    static QString binDir();
    static QString why();
    // Server settings ("name=value") added to, or overriding, the defaults of a server started
    // after this call: a benchmark with many connections or with statement statistics.
    static void setOptions(const QStringList& settings);

    ~PgServer();
    int port() const { return m_port; }
    // The server's main process, whose children are its sessions.
    qint64 processId() const;
    QString password() const { return m_password; }
    // The CA that signed the server's certificate (for 127.0.0.1).
    QString caFile() const { return m_dir->filePath(QStringLiteral("ca.crt")); }
    // The address of a database on this server, without the password; it names the CA.
    QString url(const QString& database) const;
    // A new empty database; its name.
    QString createDatabase();
    void dropDatabase(const QString& name);
    // Stops and starts the server on the same port and data (a server restart during use).
    bool restart();
    // Stops the server and every process of it where it stands (SIGSTOP), connections left
    // open, as a machine gone to sleep would look; false resumes them.
    bool pause(bool stopped);

private:
    PgServer() = default;
    bool start(QString* error);
    bool launch(QString* error);
    void stop();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_password;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
    int m_databases = 0;
};

// True when this run's data folders point at the test server instead of SQLite files
// (DALORA_TEST_ENGINE=postgres).
bool ServerEngine();
// What a test program ends with when its run cannot happen here (CTest shows it skipped).
inline constexpr int kSkipExitCode = 77;

} // namespace testsupport
