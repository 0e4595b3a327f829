// The call socket of `--incoming-call` and the one program per data folder: the private
// folder, peers of another user (a real second user, where the test may switch to one),
// a burst of calls, busy told from not running, and a second start of the real program.
#include "callerid/callerpopup.h"
#include "callerid/callinjection.h"
#include "callerid/incomingcalls.h"
#include "fixtures.h"
#include "sourcehelpers.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace callerid;
using fixtures::BesideLoop;
using fixtures::StderrCapture;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// Sets an environment variable for one test and puts it back after.
class EnvGuard {
public:
    // Reads the old value in the initializers, before the body overwrites it. A null value removes
    // the variable, while an empty but non-null one sets it to an empty string. The name is kept
    // as a bare pointer, so it must outlive the guard; the callers here pass string literals.
    EnvGuard(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        // A variable that was unset must be removed again: writing m_old back would leave it set
        // to an empty string, which code that tests for presence reads differently.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

sockaddr_un unixAddress(const QByteArray& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds and ends it with a NUL. The path must
    // therefore fit in sun_path (108 bytes on Linux), or the socket would be bound under a
    // shortened name.
    qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
    return addr;
}

// A process running as another user; its report pipe carries one byte per thing it saw.
class OtherUser {
public:
    // body runs in the child after the switch and returns its exit code.
    // Without the super-user the child stays this user: what it may see is then still shown,
    // only not by another user id.
    template <typename Body> bool start(Body body, bool switchUser = true)
    {
        // The pipe is made before the fork so that both processes hold it; each then closes the
        // end it does not use. Without the parent's close of the write end, the end of the child
        // would not show up as end of file.
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            // The child inherits the signal handling of the test process. The default action is
            // put back so that the SIGTERM from stop() ends it, even in the middle of a blocking
            // accept().
            signal(SIGTERM, SIG_DFL);
            prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a test that crashed
            ::close(fds[0]);
            // The group goes first: once the user id is given up, the process no longer has the
            // right to change its group. Exit code 90 marks a failed switch, apart from the codes
            // the bodies return.
            if (switchUser && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0))
                _exit(90);
            // _exit skips the exit handlers and static destructors copied from the test process,
            // which must not run a second time in the child.
            _exit(body(fds[1]));
        }
        ::close(fds[1]);
        m_report = fds[0];
        // With a non-blocking read end, the read in next() cannot hang, whatever poll() reported.
        fcntl(m_report, F_SETFL, O_NONBLOCK);
        // After a failed fork m_pid is -1, so start() gives false and stop() has no process to
        // signal, but it still closes the read end.
        return m_pid > 0;
    }
    ~OtherUser() { stop(); }
    // Waits for a byte of the report; 0 when none came in time.
    char next(int ms)
    {
        // A child that has ended also wakes poll(); read() then returns 0 bytes and the result is
        // 0, the same as for a timeout. A caller cannot tell the two apart.
        pollfd p {m_report, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return 0;
        char c = 0;
        return ::read(m_report, &c, 1) == 1 ? c : 0;
    }
    int stop()
    {
        int status = 0;
        // May be called more than once: the pid is cleared after it is reaped, so the destructor
        // does not signal a number the system may have given to another process. The result is the
        // raw wait status, and 0 when there was nothing to stop.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_report >= 0)
            ::close(m_report);
        m_report = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_report = -1;
};

// A listening socket of this process that never accepts.
struct DeafServer {
    int fd = -1;
    QList<int> fillers;
    explicit DeafServer(const QByteArray& path, int fill)
    {
        // On Linux a backlog of 0 still lets one connection wait. With fill 0 the next client
        // connects and gets no answer; with fill 3 the first filler takes that one place, the
        // other two fail at once, and a later client cannot even connect.
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = unixAddress(path);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 0) != 0)
            qFatal("deaf server");
        // Connections that take the backlog's room, without waiting themselves.
        for (int i = 0; i < fill; ++i) {
            const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
            fillers << c;
        }
    }
    ~DeafServer()
    {
        for (int c : fillers)
            ::close(c);
        ::close(fd);
    }
};

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and does so
// again for every row of a matching _data slot. Each row therefore starts with a new runtime
// folder.
class InjectionTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void runtimeFolder();
    void fallbackFolder_data();
    void fallbackFolder();
    void oldNameTakenByAnotherUser();
    void serverOfAnotherUserGetsNoCall();
    void clientOfAnotherUserIsRefused();
    void busyToldFromNotRunning_data();
    void busyToldFromNotRunning();
    void burstOfCalls();
    void secondStartRaisesTheFirst();
    void staleHeldCallsAreDropped();
    void secondStartOfTheProgram();
    void burstOfProgramStarts();
    void programsStartedAtOnce();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<EnvGuard> m_runtimeEnv;
};

void InjectionTest::init()
{
    // Every test gets a runtime folder of its own, as a desktop session has.
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    m_runtimeEnv = std::make_unique<EnvGuard>("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void InjectionTest::cleanup()
{
    // The variable is put back before the folder is deleted, so that it does not name a folder
    // that is gone.
    m_runtimeEnv.reset();
    m_runtime.reset();
}

void InjectionTest::runtimeFolder()
{
    testsupport::TestFolder folder;
    QVERIFY(InjectionServerName().startsWith(m_runtime->path() + QLatin1Char('/')));
    // A runtime folder others may enter is not used: the private fall-back is.
    QTemporaryDir tmp;
    EnvGuard tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    // Qt's permission digits stand for owner, user, group and others, so 0x7755 is mode 0755 on
    // disk.
    QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::Permissions(0x7755)));
    // Asking for the name is enough to make the fall-back folder: no server is started in this
    // test, yet lstat finds the folder below.
    const QString name = InjectionServerName();
    QCOMPARE(QFileInfo(name).absolutePath(), tmp.path() + QStringLiteral("/dalora-%1").arg(geteuid()));
    struct stat st { };
    // lstat looks at the entry itself, so a link to a private folder would not pass for the
    // folder.
    QCOMPARE(lstat(QFile::encodeName(QFileInfo(name).absolutePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, geteuid());
}

void InjectionTest::fallbackFolder_data()
{
    QTest::addColumn<QString>("kind");
    // The text is compared word for word with the server's error and with what the client writes,
    // so a change of wording in the program has to be made here too.
    QTest::addColumn<QString>("reason"); // empty when the folder is used
    QTest::newRow("made fresh") << "missing"
                                << "";
    QTest::newRow("ours and private") << "private"
                                      << "";
    QTest::newRow("open to others") << "open"
                                    << "başka kullanıcılara açık (izinler 755)";
    QTest::newRow("a link") << "link"
                            << "bir bağlantı, klasör değil";
    QTest::newRow("a file") << "file"
                            << "klasör değil";
    QTest::newRow("another user's") << "foreign"
                                    << QStringLiteral("başka bir kullanıcıya ait (kullanıcı no %1)").arg(kOtherUser);
}

void InjectionTest::fallbackFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    testsupport::TestFolder folder;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir tmp;
    EnvGuard tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    // The null value unsets the variable that init() set, which forces the fall-back. The guard
    // puts init()'s value back when the row ends, before cleanup() restores the outer one.
    EnvGuard runtime("XDG_RUNTIME_DIR", QByteArray());
    const QString fallback = tmp.path() + QStringLiteral("/dalora-%1").arg(geteuid());
    const QByteArray native = QFile::encodeName(fallback);
    // The foreign folder is made by this user as well and given away further down. The rows
    // "missing", "link" and "file" must find the name free.
    if (kind == "private" || kind == "open" || kind == "foreign")
        QCOMPARE(mkdir(native.constData(), 0700), 0);
    // Set by chmod because the umask may take bits away from the mode given to mkdir.
    if (kind == "open")
        QCOMPARE(chmod(native.constData(), 0755), 0);
    if (kind == "link") {
        // The target is itself private and owned by this user, so a refusal can only come from the
        // name being a link.
        QVERIFY(QDir(tmp.path()).mkdir("elsewhere"));
        QCOMPARE(chmod(QFile::encodeName(tmp.path() + "/elsewhere").constData(), 0700), 0);
        QVERIFY(QFile::link(tmp.path() + "/elsewhere", fallback));
    }
    if (kind == "file") {
        QFile f(fallback);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (kind == "foreign") {
        if (geteuid() != 0)
            QSKIP("giving a folder to another user needs the super-user");
        QCOMPARE(chown(native.constData(), kOtherUser, kOtherUser), 0);
    }

    CallInjectionServer server;
    const bool listening = server.listen();
    // Rows without a reason end inside this block with a call delivered; everything after it is
    // about a folder that was refused.
    if (reason.isEmpty()) {
        QVERIFY2(listening, qPrintable(server.error()));
        QCOMPARE(QFileInfo(server.serverName()).absolutePath(), fallback);
        // The mode is checked for a folder the server made and for one it found, since both must
        // end up as 0700.
        struct stat st { };
        QCOMPARE(lstat(native.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QSignalSpy calls(&server, &CallInjectionServer::incomingCall);
        QCOMPARE(BesideLoop([] { return DeliverIncomingCall(QStringLiteral("02125551234"), 5000); }), int(Delivered));
        QTRY_COMPARE(calls.size(), 1);
        return;
    }
    QVERIFY(!listening);
    // Both values are filled in by one arg() call, so a percent sign in the path is not taken for
    // a place marker.
    QCOMPARE(server.error(), QStringLiteral("özel klasör güvenilir değil: %1 (%2)").arg(fallback, reason));
    // Nothing was made inside a folder that cannot be trusted, and the client will not use it.
    QVERIFY(InjectionServerName().isEmpty());
    // The folder "elsewhere" exists in the link row alone; in the other rows the first half of the
    // condition already holds.
    QVERIFY(!QDir(tmp.path() + "/elsewhere").exists() || QDir(tmp.path() + "/elsewhere").isEmpty());
    StderrCapture err;
    QCOMPARE(DeliverIncomingCall(QStringLiteral("02125551234"), 2000), int(Refused));
    QCOMPARE(err.finish(),
             QStringLiteral("ÇAĞRI AKTARIMI YAPILAMADI: özel klasör güvenilir değil: %1 (%2)\n").arg(fallback, reason));
    // The program still opens; the status says what is missing.
    QWidget mainWindow;
    IncomingCalls incoming(&mainWindow, new CallerPopup(&mainWindow));
    StderrCapture err2;
    incoming.start();
    err2.finish();
    // The refusal has to reach the user through the status text: the check of dialogs.shown below
    // makes sure that no dialog was opened for it.
    QVERIFY2(incoming.deviceStatus().contains(QStringLiteral("ÇAĞRI AKTARIMI AÇILAMADI (özel klasör güvenilir değil")),
             qPrintable(incoming.deviceStatus()));
    QVERIFY(dialogs.shown.isEmpty());
}

void InjectionTest::oldNameTakenByAnotherUser()
{
    // Without the super-user the socket is held by this same user. The test still shows that the
    // program does not go to the old name, but not the difference in user id.
    const bool asOtherUser = geteuid() == 0;
    testsupport::TestFolder folder;
    testsupport::ScriptedDialogs dialogs;
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33", "", "", "", "", ""});
    // Another user binds the name a program of this folder used in the shared temporary
    // folder, and answers every call as if it were the program.
    QTemporaryDir shared;
    QVERIFY(QFile::setPermissions(shared.path(), QFile::Permissions(0x7777)));
    EnvGuard tmpdir("TMPDIR", QFile::encodeName(shared.path()));
    // Rebuilds the old socket name: the clean folder path, a newline and the user id are hashed
    // with SHA-256, and the first 24 of the 64 hex digits follow "dalora-". A different byte in
    // the key would have the thief wait at a name that proves nothing.
    const QByteArray key = QDir::cleanPath(folder.path()).toUtf8() + '\n' + QByteArray::number(qulonglong(geteuid()));
    const QByteArray oldPath = QFile::encodeName(shared.path()) + "/dalora-"
                               + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    OtherUser thief;
    QVERIFY(thief.start(
        [oldPath](int report) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un addr = unixAddress(oldPath);
            // The report "R" is sent after listen(), so once the test has read it, a client that
            // went to this path would be able to connect.
            if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0)
                return 91;
            // Connecting to a socket file needs write permission on it, so it is opened to users
            // other than the one who bound it.
            chmod(oldPath.constData(), 0777);
            (void)!write(report, "R", 1);
            for (;;) {
                const int c = accept(fd, nullptr, nullptr);
                if (c < 0)
                    return 92;
                (void)!write(report, "C", 1);
                (void)!write(c, "OK\n", 3);
                ::close(c);
            }
        },
        asOtherUser));
    QCOMPARE(thief.next(5000), 'R');

    QWidget mainWindow;
    auto* popup = new CallerPopup(&mainWindow);
    IncomingCalls incoming(&mainWindow, popup);
    incoming.start();
    // The status shown when the call socket fails contains this word, so its absence means that
    // the taken old name did not stop the program from listening.
    QVERIFY2(!incoming.deviceStatus().contains(QStringLiteral("AKTARIMI")), qPrintable(incoming.deviceStatus()));
    QCOMPARE(BesideLoop([] { return DeliverIncomingCall(QStringLiteral("05321112233"), 5000); }), int(Delivered));
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(fixtures::Calls().size(), 1);
    // The thief reports a "C" for each connection. No byte within 200 ms means that neither the
    // start of the program nor the delivery touched the old path.
    QCOMPARE(thief.next(200), char(0));
}

void InjectionTest::serverOfAnotherUserGetsNoCall()
{
    if (geteuid() != 0)
        QSKIP("a second user needs the super-user");
    testsupport::TestFolder folder;
    QTemporaryDir shared;
    QVERIFY(QFile::setPermissions(shared.path(), QFile::Permissions(0x7777)));
    const QByteArray path = QFile::encodeName(shared.path()) + "/sock";
    OtherUser impostor;
    // Answers "OK" before it has read anything, so a client that trusted the answer alone would
    // count the call as delivered. It reports "D" for each piece of data it receives and "E" once
    // the connection is over.
    QVERIFY(impostor.start([path](int report) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = unixAddress(path);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0)
            return 91;
        chmod(path.constData(), 0777);
        (void)!write(report, "R", 1);
        const int c = accept(fd, nullptr, nullptr);
        (void)!write(c, "OK\n", 3);
        char buf[128];
        // Reports whatever the client sent before it went away.
        while (read(c, buf, sizeof buf) > 0)
            (void)!write(report, "D", 1);
        (void)!write(report, "E", 1);
        return 0;
    }));
    QCOMPARE(impostor.next(5000), 'R');
    StderrCapture err;
    // DeliverTo is given the path directly, so the choice of a private folder plays no part and
    // the refusal rests on who owns the other end.
    QCOMPARE(DeliverTo(QFile::decodeName(path), "05321112233", 5000), int(Refused));
    QCOMPARE(err.finish(), QStringLiteral("ÇAĞRI AKTARIMI REDDEDİLDİ: %1 başka bir kullanıcının programına ait\n")
                               .arg(QFile::decodeName(path)));
    QCOMPARE(impostor.next(5000), 'E'); // the number never reached it
}

void InjectionTest::clientOfAnotherUserIsRefused()
{
    if (geteuid() != 0)
        QSKIP("a second user needs the super-user");
    testsupport::TestFolder folder;
    CallInjectionServer server;
    QVERIFY(server.listen());
    QSignalSpy calls(&server, &CallInjectionServer::incomingCall);
    QSignalSpy raises(&server, &CallInjectionServer::raiseRequested);
    // Even with the folder and the socket opened to everyone, another user's call is not taken.
    QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::Permissions(0x7711)));
    QCOMPARE(chmod(QFile::encodeName(server.serverName()).constData(), 0777), 0);
    const QByteArray path = QFile::encodeName(server.serverName());
    OtherUser caller;
    QVERIFY(caller.start([path](int report) {
        // Tries a call and a raise request, each on its own connection. "C" is reported after
        // connecting and "K" for an answer that begins with "OK", so two accepted requests would
        // read "CKCKE" and two refused ones "CCE".
        for (const char* line : {"05321112233\n", "!RAISE\n"}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un addr = unixAddress(path);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
                return 91;
            (void)!write(report, "C", 1);
            (void)!write(fd, line, strlen(line));
            char buf[16] = {};
            if (read(fd, buf, sizeof buf - 1) > 0 && strncmp(buf, "OK", 2) == 0)
                (void)!write(report, "K", 1);
            ::close(fd);
        }
        (void)!write(report, "E", 1);
        return 0;
    }));
    QString seen;
    QElapsedTimer t;
    t.start();
    while (!seen.endsWith('E') && t.elapsed() < 10000) {
        // The server lives in this thread, so the wait must run the event loop. A blocking next()
        // would keep it from handling the very connections the child is waiting on.
        QTest::qWait(10);
        if (const char c = caller.next(0))
            seen += QLatin1Char(c);
    }
    QCOMPARE(seen, QStringLiteral("CCE"));
    // Gives a signal that comes late the time to show up before the counts are compared with 0.
    QTest::qWait(100);
    QCOMPARE(calls.size(), 0);
    QCOMPARE(raises.size(), 0);
    // This user's calls still arrive.
    QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::Permissions(0x7700)));
    QCOMPARE(BesideLoop([] { return DeliverIncomingCall(QStringLiteral("1"), 5000); }), int(Delivered));
    QTRY_COMPARE(calls.size(), 1);
}

void InjectionTest::busyToldFromNotRunning_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << "none" << int(NotRunning)
                          << "DALORA ÇALIŞMIYOR: arama iletilemedi (program klasörü: %1)\n";
    // A socket file without a listener refuses the connection, and this must read the same as no
    // file at all.
    QTest::newRow("left behind") << "stale" << int(NotRunning)
                                 << "DALORA ÇALIŞMIYOR: arama iletilemedi (program klasörü: %1)\n";
    // Here the connection itself finds no room, while in the next row it is made but no answer
    // follows. Both mean that a program is there, so both must give Busy.
    QTest::newRow("takes no call")
        << "full" << int(Busy)
        << "DALORA MEŞGUL: arama beklenen süre içinde alınmadı, yeniden deneyin (program klasörü: %1)\n";
    QTest::newRow("gives no answer")
        << "deaf" << int(Busy)
        << "DALORA MEŞGUL: arama beklenen süre içinde alınmadı, yeniden deneyin (program klasörü: %1)\n";
}

void InjectionTest::busyToldFromNotRunning()
{
    QFETCH(QString, server);
    QFETCH(int, code);
    QFETCH(QString, message);
    testsupport::TestFolder folder;
    const QByteArray path = QFile::encodeName(InjectionServerName());
    std::unique_ptr<DeafServer> deaf;
    if (server == "stale") {
        DeafServer ended(path, 0); // bound and closed again: the file stays
        QVERIFY(QFileInfo::exists(QFile::decodeName(path)));
    }
    if (server == "full")
        deaf = std::make_unique<DeafServer>(path, 3);
    if (server == "deaf")
        deaf = std::make_unique<DeafServer>(path, 0);
    StderrCapture err;
    QElapsedTimer t;
    t.start();
    // The limit is 700 ms. The later bound of 5000 ms is loose on purpose for slow machines and
    // catches a client that hangs.
    QCOMPARE(DeliverIncomingCall(QStringLiteral("02125551234"), 700), code);
    QCOMPARE(err.finish(), message.arg(folder.path()));
    QVERIFY(t.elapsed() < 5000);
}

void InjectionTest::burstOfCalls()
{
    testsupport::TestFolder folder;
    testsupport::ScriptedDialogs dialogs;
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33", "", "", "", "", ""});
    QWidget mainWindow;
    IncomingCalls incoming(&mainWindow, new CallerPopup(&mainWindow));
    incoming.start();
    auto* server = incoming.findChild<CallInjectionServer*>();
    QVERIFY(server);
    QStringList received;
    connect(server, &CallInjectionServer::incomingCall, [&](const QString& n) { received << n; });

    // Every client starts at the same moment, as a telephone system's scripts do.
    constexpr int kClients = 250;
    // Sized before the threads start and not resized, so each thread writes its own element
    // without a lock. The values are read after join().
    std::vector<int> codes(kClients, -1);
    std::atomic<int> done {0};
    std::atomic<bool> go {false};
    std::vector<std::thread> clients;
    StderrCapture err;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([i, &codes, &done, &go] {
            // Threads made early spin here until the last one exists; otherwise the first clients
            // would be finished before the last had started.
            while (!go)
                std::this_thread::yield();
            // The index is padded to seven digits, so client 7 sends 05320000007. All numbers are
            // distinct and of equal length.
            codes[size_t(i)] = DeliverIncomingCall(QStringLiteral("0532%1").arg(i, 7, 10, QLatin1Char('0')));
            ++done;
        });
    }
    go = true;
    QElapsedTimer t;
    t.start();
    // The server answers from this thread's event loop, so the loop has to run until the clients
    // are done. Joining at once would leave them without answers.
    while (done < kClients && t.elapsed() < 120000)
        QTest::qWait(5);
    for (auto& c : clients)
        c.join();
    const QString written = err.finish();
    QTest::qWait(50);

    QStringList delivered;
    int busy = 0;
    for (int i = 0; i < kClients; ++i) {
        QVERIFY2(codes[size_t(i)] == Delivered || codes[size_t(i)] == Busy, qPrintable(written));
        if (codes[size_t(i)] == Delivered)
            delivered << QStringLiteral("0532%1").arg(i, 7, 10, QLatin1Char('0'));
        else
            ++busy;
    }
    QVERIFY2(!written.contains(QStringLiteral("ÇALIŞMIYOR")), qPrintable(written));
    // Calls arrive in any order. The expected list is built by rising index, and with numbers of
    // equal length that is already sorted order, so the comparison finds lost, doubled and altered
    // calls.
    received.sort();
    QCOMPARE(received, delivered);
    QCOMPARE(busy, 0);
    QVERIFY(dialogs.shown.isEmpty());
}

void InjectionTest::secondStartRaisesTheFirst()
{
    testsupport::TestFolder folder;
    CallInjectionServer first;
    // claimProgram() gives -1 when the caller is to go on as the running program, and otherwise
    // the exit code to end with, as the 0 of the second start below.
    QCOMPARE(first.claimProgram(), -1);
    QCOMPARE(CallInjectionServer::program(), &first);
    QSignalSpy raises(&first, &CallInjectionServer::raiseRequested);
    QSignalSpy calls(&first, &CallInjectionServer::incomingCall);

    // A call before the main window is up is held, not lost.
    QCOMPARE(BesideLoop([] { return DeliverIncomingCall(QStringLiteral("02125551234"), 5000); }), int(Delivered));
    StderrCapture err;
    const int code = BesideLoop([] {
        CallInjectionServer second;
        return second.claimProgram();
    });
    QCOMPARE(
        err.finish(),
        QStringLiteral("DALORA bu klasörde zaten çalışıyor; açık olan program öne getirildi (program klasörü: %1)\n")
            .arg(folder.path()));
    QCOMPARE(code, 0);
    // The raise request is passed on at once although a call is being held: one raise and still no
    // call.
    QTRY_COMPARE(raises.size(), 1);
    QCOMPARE(calls.size(), 0);
    // Held calls are sent out within this call, which is why the count is compared without running
    // the event loop.
    first.releaseHeld();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("02125551234"));
    // The second server object has been destroyed by now, and that must not have closed the first
    // one's socket.
    QVERIFY(first.isListening());

    // A number cannot pass for the raise request.
    StderrCapture err2;
    QCOMPARE(DeliverIncomingCall(QStringLiteral("!RAISE"), 1000), int(Refused));
    err2.finish();
    QCOMPARE(raises.size(), 1);
}

void InjectionTest::staleHeldCallsAreDropped()
{
    // A call that came long before the login ended is not shown as a call that rings now.
    testsupport::TestFolder folder;
    CallInjectionServer server;
    QCOMPARE(server.claimProgram(), -1);
    server.setHoldLimit(300);
    QSignalSpy calls(&server, &CallInjectionServer::incomingCall);
    QCOMPARE(BesideLoop([] { return DeliverIncomingCall(QStringLiteral("111"), 5000); }), int(Delivered));
    // With a hold limit of 300 ms, "111" is at least 500 ms old at the release and is dropped,
    // while "222" has just arrived and is passed on.
    QTest::qWait(500);
    QCOMPARE(BesideLoop([] { return DeliverIncomingCall(QStringLiteral("222"), 5000); }), int(Delivered));
    server.releaseHeld();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toString(), QStringLiteral("222"));
}

void InjectionTest::secondStartOfTheProgram()
{
    testsupport::TestFolder folder;
    const QString program = QStringLiteral(DALORA_APP_DIR "/tuvami");
    QVERIFY(QFileInfo::exists(program));
    // Copies the environment as it is now, with the XDG_RUNTIME_DIR set by init(), so the child
    // programs and InjectionServerName() in this process arrive at the same socket path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    QVERIFY(first.waitForStarted(5000));
    // Listening before the login window is answered.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(InjectionServerName()), 15000);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QString said = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("zaten çalışıyor")), qPrintable(said));
    QCOMPARE(first.state(), QProcess::Running);

    // The running one still takes calls from the command line.
    QProcess call;
    call.setProcessEnvironment(env);
    call.start(program, {QStringLiteral("--incoming-call"), QStringLiteral("02125551234")});
    QVERIFY(call.waitForFinished(15000));
    QCOMPARE(call.exitCode(), 0);
    // Nobody answers the login window, so the program is ended by force. Waiting afterwards keeps
    // QProcess from being destroyed while its process still runs.
    first.kill();
    first.waitForFinished(5000);
}

void InjectionTest::burstOfProgramStarts()
{
    // The real client and the real program, many clients started at the same moment.
    testsupport::TestFolder folder;
    const QString program = QStringLiteral(DALORA_APP_DIR "/tuvami");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess running;
    running.setProcessEnvironment(env);
    running.start(program, {});
    QVERIFY(running.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(InjectionServerName()), 15000);

    constexpr int kCalls = 300;
    std::vector<std::unique_ptr<QProcess>> calls;
    for (int i = 0; i < kCalls; ++i) {
        calls.push_back(std::make_unique<QProcess>());
        calls.back()->setProcessEnvironment(env);
        // start() does not wait for the client to finish, so the clients overlap. Call 42 sends
        // 02125550042.
        calls.back()->start(
            program, {QStringLiteral("--incoming-call"), QStringLiteral("0212555%1").arg(i, 4, 10, QLatin1Char('0'))});
    }
    QStringList failures;
    for (auto& call : calls) {
        QVERIFY(call->waitForFinished(60000));
        // Failures are gathered rather than checked one by one, so the final message shows each
        // failed client with its code and its error text.
        if (call->exitCode() != Delivered)
            failures
                << QStringLiteral("%1: %2").arg(call->exitCode()).arg(QString::fromUtf8(call->readAllStandardError()));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(running.state(), QProcess::Running);
    running.kill();
    running.waitForFinished(5000);
}

void InjectionTest::programsStartedAtOnce()
{
    // A double click too many: of programs started at the same moment on one folder, one runs.
    testsupport::TestFolder folder;
    const QString program = QStringLiteral(DALORA_APP_DIR "/tuvami");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 6; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(env);
        starts.back()->start(program, {});
    }
    int ended = 0;
    QElapsedTimer t;
    t.start();
    while (ended < 5 && t.elapsed() < 30000) {
        QTest::qWait(20);
        // Counted afresh in each round; adding to the old count would take one ended process for
        // several.
        ended = 0;
        for (auto& p : starts)
            ended += p->state() == QProcess::NotRunning;
    }
    // Leaves time for the last program to end as well. Five ended and none running would otherwise
    // pass as long as the sixth was still on its way out.
    QTest::qWait(300);
    int running = 0;
    for (auto& p : starts) {
        if (p->state() == QProcess::Running) {
            ++running;
            continue;
        }
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        // A clean exit is not enough: each program that ended must have done so because it found
        // another one running, and not for some other reason.
        QVERIFY(QString::fromUtf8(p->readAllStandardError()).contains(QStringLiteral("zaten çalışıyor")));
    }
    QCOMPARE(running, 1);
    for (auto& p : starts) {
        p->kill();
        p->waitForFinished(5000);
    }
}

// Makes the application object that the widgets need and runs the test slots. The class with
// Q_OBJECT is declared in a .cpp file, so the generated moc code has to be included below it.
QTEST_MAIN(InjectionTest)
#include "tst_injection.moc"
