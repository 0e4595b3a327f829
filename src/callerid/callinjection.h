#pragma once
// Call injection and the one program per data folder.
//
// A telephone system or a script announces a call to the running program of this data
// folder with `tuvami --incoming-call NUMBER`; a second start of `tuvami` on the same folder
// asks the running one to come forward and ends. Both go over one local socket in the
// user's private runtime folder; each side checks that the other runs as the same user.
// The protocol is one line, answered by one line: a number is answered "OK", the line
// "!RAISE" is answered "OK" once the running program was asked to come forward.
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace callerid {

// The longest number a client may send.
inline constexpr int kMaxInjectedNumber = 64;
// How long a client waits for a running program to take and answer its line.
inline constexpr int kDeliverWaitMs = 30000;

// Exit codes of `tuvami --incoming-call`.
enum DeliverResult {
    Delivered = 0,
    NotRunning = 1, // no program of this data folder listens
    Refused = 2,    // a number too long, a folder or a peer that cannot be trusted
    Busy = 3,       // the program runs but did not take the call in time
};

// The user's private folder for the socket: XDG_RUNTIME_DIR when it is a folder of this
// user that only they may enter, else a 0700 folder "dalora-<uid>" in the temporary folder,
// made when missing. Empty, with *why set, when neither can be trusted.
QString PrivateSocketFolder(QString* why);
// Whether path is a real folder (not a link) owned by this user with no access for others.
bool IsPrivateFolder(const QString& path, QString* why);
// The full socket path of the program of AppFolder; empty (with *why) without a private folder.
QString InjectionServerName(QString* why = nullptr);

class CallInjectionServer final : public QObject {
    Q_OBJECT
public:
    explicit CallInjectionServer(QObject* parent = nullptr);
    ~CallInjectionServer() override;
    // Starts listening; false (and error() says why) when it cannot: another program of this
    // folder answers (alreadyRunning()), or the folder cannot be trusted.
    bool listen();
    bool isListening() const;
    bool alreadyRunning() const { return m_alreadyRunning; }
    QString error() const { return m_error; }
    QString serverName() const;

    // At program start, before the login: listen for this folder, or, when another program
    // of the folder runs, ask it to come forward. Returns -1 when this program goes on,
    // else the exit code for main(). The server so claimed is the one IncomingCalls uses;
    // calls that arrive before that are held for it.
    int claimProgram();
    // The server claimed by claimProgram, or null.
    static CallInjectionServer* program();
    // Hands the calls held since the claim to the receivers connected now; a call held longer
    // than the hold limit (a minute) is stale by then and dropped, not shown as a new one.
    void releaseHeld();
    void setHoldLimit(int ms) { m_holdLimitMs = ms; }

signals:
    void incomingCall(const QString& number);
    // A second start of the program on this folder.
    void raiseRequested();

private:
    void accept();
    void serve(QLocalSocket* socket);

    QLocalServer* m_server;
    QString m_error;
    bool m_alreadyRunning = false;
    bool m_hold = false;
    int m_lockFd = -1;
    QList<QPair<QString, QDeadlineTimer>> m_held; // number, when it goes stale
    int m_holdLimitMs = 60000;
};

// The user id of the process at the other end of a connected local socket, or -1.
long PeerUid(int socketDescriptor);

// `tuvami --incoming-call NUMBER`: delivers the number to the running program of this data
// folder (or of the socket at serverPath); returns a DeliverResult with a clear message on
// standard error for any failure. Call it once the application object exists.
int DeliverIncomingCall(const QString& number, int waitMs = kDeliverWaitMs);
// waitForStart: a program that holds the folder but does not listen yet is waited for.
int DeliverTo(const QString& serverPath, const QByteArray& line, int waitMs, bool waitForStart = false);

} // namespace callerid
