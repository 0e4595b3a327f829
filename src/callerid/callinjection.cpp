/*
 * Hands an incoming number from one start of the program to the one already running, over a local
 * Unix socket, and lets one program per user and application folder own that socket. On the server
 * side listen() takes a lock, probes for a live owner and binds; accept() checks the peer's user,
 * and serve() reads one line, answers and emits a signal or holds the call until releaseHeld(). On
 * the client side DeliverIncomingCall() checks the number and DeliverTo() sends it and turns the
 * outcome into a result code. Both sides get the path from InjectionServerName(), so they must
 * agree on user, environment and folder.
 */
#include "callerid/callinjection.h"

#include "callerid/logging.h"
#include "callerid/texts.h"
#include "common/appfolder.h"
#include "common/clock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace callerid {
namespace {

// Room for a burst of calls started at once; the kernel may cap it lower (somaxconn).
constexpr int kBacklog = 1024;
// The leading "!" is reserved: DeliverIncomingCall() refuses numbers that start with it, so
// serve() can tell the request by comparing the whole line.
const QByteArray kRaiseLine = QByteArrayLiteral("!RAISE");

// Set by claimProgram() and null before that; the destructor clears it only if it still points to
// the object being destroyed.
CallInjectionServer* g_program = nullptr;

void printError(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

void setTimeout(int fd, int option, qint64 ms)
{
    timeval tv {};
    // A timeout of zero would mean waiting without limit, so an expired deadline is raised to 1
    // ms.
    ms = std::max<qint64>(ms, 1);
    // Split into seconds and microseconds: 1500 ms becomes 1 and 500000.
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t((ms % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Sole owner of a descriptor; a negative value means none. Copying is barred because two owners
// would close the same number twice, the second time perhaps hitting a descriptor opened since.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Missing means nobody listens at the path, Timeout that the connection was not taken in time,
// Foreign that the peer runs as another user. Only Failed comes with a reason in why.
enum class Reach { Connected, Missing, Timeout, Foreign, Failed };

// Connects to the socket at path within the deadline; a full backlog is waited out.
Reach connectTo(const QByteArray& path, const QDeadlineTimer& deadline, Fd& fd, QString* why, bool waitForStart = false)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero needs a byte too: with the 108 bytes of
    // Linux the longest path is 107. The zero itself comes from the empty initialisation of addr.
    if (path.size() >= int(sizeof addr.sun_path)) {
        *why = QString::fromUtf8(std::strerror(ENAMETOOLONG));
        return Reach::Failed;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    for (;;) {
        // Set anew in each round because the remaining time shrinks. On Linux the send timeout
        // also limits how long connect() waits for a full backlog.
        setTimeout(fd.get(), SO_SNDTIMEO, deadline.remainingTime());
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            break;
        // Kept at once, as later calls may overwrite errno.
        const int err = errno;
        if (err == EINTR && !deadline.hasExpired())
            continue;
        // Only a caller that expects a program to be starting tries again, about every 50 ms while
        // more than 100 ms remain. Others get Missing on the first refusal.
        if ((err == ENOENT || err == ECONNREFUSED) && waitForStart && deadline.remainingTime() > 100) {
            // A refused connect may leave the socket unusable: start afresh.
            fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            ::usleep(50 * 1000);
            continue;
        }
        // No file, a file nobody listens on, or a path part that is no folder: in each case there
        // is no program to talk to.
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR)
            return Reach::Missing;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ETIMEDOUT)
            return Reach::Timeout;
        *why = QString::fromUtf8(std::strerror(err));
        return Reach::Failed;
    }
    // Checked before any byte is sent, so a number never goes to a process of another user. An
    // unknown peer, reported as -1, counts as foreign.
    if (PeerUid(fd.get()) != long(geteuid()))
        return Reach::Foreign;
    return Reach::Connected;
}

// Reads one answer line within the deadline; empty when none came.
QByteArray readAnswer(int fd, const QDeadlineTimer& deadline, bool* timedOut)
{
    // Ends at a line end, at 256 bytes, at the deadline or when the connection ends, and may
    // therefore return part of a line. timedOut tells a slow peer from one that closed.
    QByteArray answer;
    *timedOut = false;
    char buf[64];
    while (!answer.contains('\n') && answer.size() < 256) {
        if (deadline.hasExpired()) {
            *timedOut = true;
            break;
        }
        // Each read gets only what is left of the deadline, so an answer arriving byte by byte
        // cannot stretch the wait.
        setTimeout(fd, SO_RCVTIMEO, deadline.remainingTime());
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            answer.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            *timedOut = true;
        break;
    }
    return answer;
}

} // namespace

// The kernel supplies the user id, not the peer. The wider type leaves -1 free for failure, which
// callers see as a mismatch with their own id.
long PeerUid(int socketDescriptor)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (socketDescriptor < 0 || getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return long(cred.uid);
}

bool IsPrivateFolder(const QString& path, QString* why)
{
    struct stat st { };
    // lstat() looks at the entry itself; stat() would follow a link and the test for links below
    // could never succeed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = QString::fromUtf8(std::strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = texts::FolderIsLink;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = texts::FolderNotFolder;
        return false;
    }
    if (st.st_uid != geteuid()) {
        *why = texts::FolderForeignOwner.arg(qulonglong(st.st_uid));
        return false;
    }
    // 077 covers all rights of group and others: 0750 leaves 050 and is refused, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0) {
        *why = texts::FolderOpenToOthers.arg(QString::number(st.st_mode & 0777, 8));
        return false;
    }
    return true;
}

// Prefers the session's runtime folder and otherwise uses one under the temporary path, named
// after the user id. An unsuitable runtime folder is no error, so its reason is dropped. An empty
// result means failure, with the reason in why.
QString PrivateSocketFolder(QString* why)
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    QString ignored;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime, &ignored))
        return QDir::cleanPath(runtime);
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("dalora-%1").arg(qulonglong(geteuid())));
    // Made here with the right mode, or already there: then it must be ours and closed to
    // others, whoever made it; it is never repaired, a folder taken by someone else is refused.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        *why = texts::PrivateFolderRefused.arg(folder, QString::fromUtf8(std::strerror(errno)));
        return QString();
    }
    QString reason;
    if (!IsPrivateFolder(folder, &reason)) {
        *why = texts::PrivateFolderRefused.arg(folder, reason);
        return QString();
    }
    return folder;
}

// Here why may be null, unlike in the functions it calls, so the reason is collected in a local
// string first.
QString InjectionServerName(QString* why)
{
    QString reason;
    const QString folder = PrivateSocketFolder(&reason);
    if (folder.isEmpty()) {
        if (why)
            *why = reason;
        return QString();
    }
    // Cleaning the path makes "/opt/app/" and "/opt/app" give the same name. The 24 hex digits
    // keep the name at 31 characters however long the folder is, which matters for the short limit
    // on socket paths.
    const QByteArray key = QDir::cleanPath(common::AppFolder()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return QDir(folder).filePath(QStringLiteral("dalora-%1").arg(QString::fromLatin1(hash)));
}

CallInjectionServer::CallInjectionServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Two queues need the room: the kernel's, and the one in which QLocalServer keeps connections
    // until accept() fetches them.
    m_server->setListenBacklogSize(kBacklog);
    m_server->setMaxPendingConnections(kBacklog);
    connect(m_server, &QLocalServer::newConnection, this, &CallInjectionServer::accept);
}

// Closing the descriptor releases the lock; the lock file itself stays and is opened again by the
// next start.
CallInjectionServer::~CallInjectionServer()
{
    if (g_program == this)
        g_program = nullptr;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool CallInjectionServer::isListening() const { return m_server->isListening(); }

QString CallInjectionServer::serverName() const { return m_server->fullServerName(); }

// Returns true at once when already listening. On failure m_error holds the reason, and
// m_alreadyRunning tells claimProgram() whether another program is the cause. A lock once taken is
// kept after a later failure and reused by the next call.
bool CallInjectionServer::listen()
{
    if (m_server->isListening())
        return true;
    m_alreadyRunning = false;
    QString why;
    const QString name = InjectionServerName(&why);
    if (name.isEmpty()) {
        m_error = why;
        return false;
    }
    // Two programs started at the same moment must not both take the name: the one that
    // holds the lock beside the socket owns it for as long as it runs.
    if (m_lockFd < 0) {
        const QByteArray lockPath = QFile::encodeName(name + QStringLiteral(".lock"));
        // O_NOFOLLOW refuses a link in place of the lock file. O_CLOEXEC keeps the descriptor out
        // of programs started from here, which could otherwise hold the lock after this one ends.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = QString::fromUtf8(std::strerror(errno));
            return false;
        }
        // Does not wait for the holder. The kernel drops the lock when its process ends, even
        // after a crash, so the file left behind blocks nobody.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            m_alreadyRunning = true;
            m_error = texts::InjectionBusy;
            return false;
        }
        m_lockFd = fd;
    }
    // Listening replaces a socket file of the same name, so first make sure no program of
    // this folder is still answering on it; a file left by one that ended is taken over.
    {
        Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        QString ignored;
        const Reach reach = connectTo(QFile::encodeName(name), QDeadlineTimer(2000), probe, &ignored);
        // A timeout counts as running too: a full backlog exists only where somebody listens.
        if (reach == Reach::Connected || reach == Reach::Timeout) {
            m_alreadyRunning = true;
            m_error = texts::InjectionBusy;
            return false;
        }
    }
    // Must stay after the lock and the probe: it deletes the socket file, and a program still
    // listening on it could no longer be reached.
    QLocalServer::removeServer(name);
    if (m_server->listen(name))
        return true;
    m_error = m_server->errorString();
    return false;
}

// Returns -1 when this program is to carry on, with or without the socket; any other value is the
// result of asking the running program to come forward.
int CallInjectionServer::claimProgram()
{
    if (listen()) {
        // Set before control returns to the event loop, so no connection is served before holding
        // is on.
        m_hold = true;
        g_program = this;
        return -1;
    }
    if (!m_alreadyRunning) {
        // Without the socket the program still works; the status bar says what is missing.
        g_program = this;
        qCWarning(lcInjection).noquote() << texts::InjectionFailed.arg(m_error);
        return -1;
    }
    // The other program may still be starting: its socket comes a moment after its lock.
    const int code = DeliverTo(InjectionServerName(), kRaiseLine, kDeliverWaitMs, true);
    // Printed only on success, as DeliverTo() has already reported a failure.
    if (code == Delivered)
        printError(texts::AlreadyRunning.arg(common::AppFolder()));
    return code;
}

CallInjectionServer* CallInjectionServer::program() { return g_program; }

// Holding ends and the list is emptied before the first signal, so a call arriving while a slot
// runs is passed on directly and cannot alter the list being walked. Calls held beyond their limit
// are dropped: with a limit of 60000 ms, one that waited 70 seconds is not announced.
void CallInjectionServer::releaseHeld()
{
    m_hold = false;
    const auto held = std::exchange(m_held, {});
    for (const auto& [number, stale] : held)
        if (!stale.hasExpired())
            emit incomingCall(number);
}

void CallInjectionServer::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The folder keeps others out; the peer's own user id is checked all the same.
        if (PeerUid(int(socket->socketDescriptor())) != long(geteuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each accepted socket frees itself once the connection ends.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        // Data that came before readyRead was connected might not be signalled again, so it is
        // served by hand.
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

// Takes one line per connection. Until the line is complete it returns and waits for the next
// readyRead, unless more bytes have come than the longest number with "\r\n" can take.
void CallInjectionServer::serve(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxInjectedNumber + 2) {
            socket->write("ERR\n");
            socket->disconnectFromServer();
        }
        return;
    }
    QByteArray line = socket->readLine(kMaxInjectedNumber + 3);
    // A complete but overlong line comes back cut off, without its line end, and is refused here.
    if (!line.endsWith('\n')) {
        socket->write("ERR\n");
        socket->disconnectFromServer();
        return;
    }
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    // Answer first: the client waits only for the delivery, not for the lookup.
    socket->write("OK\n");
    socket->flush();
    // The socket is not used below this point; the text is already copied into line. An empty line
    // goes on as an empty number.
    socket->disconnectFromServer();
    if (line == kRaiseLine) {
        emit raiseRequested();
        return;
    }
    const QString number = QString::fromUtf8(line);
    qCDebug(lcInjection).noquote() << "call handed over:" << number << (m_hold ? "(held until the login)" : "");
    if (m_hold)
        m_held.append({number, QDeadlineTimer(m_holdLimitMs)});
    else
        emit incomingCall(number);
}

// One deadline covers connecting, sending and the answer: if connecting takes 2000 of 3000 ms,
// 1000 remain. Each failure is printed to stderr before its code is returned.
int DeliverTo(const QString& serverPath, const QByteArray& line, int waitMs, bool waitForStart)
{
    const QString folder = common::AppFolder();
    const QDeadlineTimer deadline(waitMs);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        printError(texts::DeliverFailed.arg(QString::fromUtf8(std::strerror(errno))));
        return Refused;
    }
    QString why;
    switch (connectTo(QFile::encodeName(serverPath), deadline, fd, &why, waitForStart)) {
    case Reach::Connected:
        break;
    case Reach::Missing:
        printError(texts::DeliverNoProgram.arg(folder));
        return NotRunning;
    case Reach::Timeout:
        printError(texts::DeliverBusy.arg(folder));
        return Busy;
    case Reach::Foreign:
        printError(texts::DeliverForeignPeer.arg(serverPath));
        return Refused;
    case Reach::Failed:
        printError(texts::DeliverFailed.arg(why));
        return Refused;
    }
    const QByteArray payload = line + '\n';
    qsizetype sent = 0;
    setTimeout(fd.get(), SO_SNDTIMEO, deadline.remainingTime());
    // send() may take only part of the bytes, so the rest follows in further rounds. MSG_NOSIGNAL
    // turns a connection closed by the peer into an error instead of a signal that would end the
    // process.
    while (sent < payload.size()) {
        const ssize_t n = ::send(fd.get(), payload.constData() + sent, size_t(payload.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            printError(texts::DeliverNoAnswer.arg(folder));
            return Busy;
        }
        sent += n;
    }
    bool timedOut = false;
    const QByteArray answer = readAnswer(fd.get(), deadline, &timedOut);
    if (answer.startsWith("OK\n"))
        return Delivered;
    if (timedOut) {
        printError(texts::DeliverBusy.arg(folder));
        return Busy;
    }
    printError(texts::DeliverNoAnswer.arg(folder));
    // A clear "ERR" is a refusal; a connection closed without a usable answer counts as busy.
    return answer.startsWith("ERR") ? Refused : Busy;
}

int DeliverIncomingCall(const QString& number, int waitMs)
{
    QString clean = number;
    // A line end would cut the number in two for the reader, so "555\n123" is sent as "555123".
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    const QByteArray payload = clean.toUtf8();
    // The limit counts UTF-8 bytes, not characters, as serve() does on the other side.
    if (payload.size() > kMaxInjectedNumber) {
        printError(texts::DeliverTooLong.arg(kMaxInjectedNumber));
        return Refused;
    }
    // A number is never taken for the raise request.
    if (payload.startsWith('!')) {
        printError(texts::DeliverBadNumber);
        return Refused;
    }
    QString why;
    const QString name = InjectionServerName(&why);
    if (name.isEmpty()) {
        printError(texts::DeliverFailed.arg(why));
        return Refused;
    }
    return DeliverTo(name, payload, waitMs);
}

} // namespace callerid
