/*
 * Plays the server side of a manager connection inside the test's own event loop. Bytes from each
 * connection are gathered in a buffer and cut into blocks at empty lines, and handle() answers
 * each block and notes what it saw. The public fields are both script and record: a test sets the
 * behaviour before the client connects and reads the counters and lists afterwards. Scripts and
 * drops are chosen by the order in which connections arrive, so reconnecting moves on to the next
 * one.
 */
#pragma once
// A fake manager interface of a telephone system on loopback: it checks the login, replays
// recorded event blocks, answers pings and Originate actions, and can play the calls an
// Originate makes.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace fixtures {

inline QByteArray recording(const char* name)
{
    // The source folder is compiled in, so the tests find the recordings from any working
    // directory.
    QFile f(QStringLiteral(DALORA_SOURCE_DIR "/tests/callerid/data/%1").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("recording %s", name);
    // Line ends are first reduced to a bare line feed and then widened, so a recording gives the
    // same bytes however it was checked out. Widening directly would double the carriage return of
    // a file that already has them.
    return f.readAll().replace("\r\n", "\n").replace("\n", "\r\n");
}

// The blocks of a recording, each with its closing empty line.
inline QList<QByteArray> blocksOf(const QByteArray& text)
{
    // For "A: 1", an empty line, "B: 2" and an empty line, the first end is 4 and the block is
    // bytes 0 to 7; the search goes on at 8. Text after the last empty line is dropped, and empty
    // text gives no blocks.
    QList<QByteArray> blocks;
    int from = 0;
    for (;;) {
        const int end = text.indexOf("\r\n\r\n", from);
        if (end < 0)
            break;
        blocks << text.mid(from, end + 4 - from);
        from = end + 4;
    }
    return blocks;
}

class FakeAmi : public QObject {
public:
    QString user = QStringLiteral("dalora");
    QString secret = QStringLiteral("gizli-s3cret");
    QList<QByteArray> scripts; // replayed after the login, one per connection (the last repeats)
    QList<int> dropAfter;      // per connection: close after so many blocks (-1: never)
    bool answerPings = true;
    bool greets = true;        // the banner on connecting
    bool answersLogin = true;  // a system that greets and then says nothing
    bool offersDigest = false; // answers a Challenge: the secret need not travel
    QByteArray received;       // everything the desk sent
    // Grows together with loginSecrets and loginTimes, one entry for each Login, refused ones
    // included. A field the client did not send is stored as an empty string, which shows whether
    // the secret travelled.
    QStringList loginKeys;
    int connections = 0;
    int pings = 0;
    QStringList loginSecrets;
    // Milliseconds since this object was made, so the gaps between attempts can be measured.
    QList<qint64> loginTimes;
    QList<QByteArray> originates; // every Originate block as sent
    bool playOriginates = false;
    // Ends after its last field without the closing empty line, because handle() adds the ActionID
    // and closes the block. A replacement must do the same, and the calls are played only if it
    // begins with "Response: Success".
    QByteArray originateAnswer = "Response: Success\r\nMessage: Originate successfully queued\r\n";

    FakeAmi()
    {
        m_clock.start();
        // Without a port number the system picks a free one, so tests can run side by side; port()
        // tells the client which.
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("fake manager interface");
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                const int index = connections++;
                if (greets)
                    peer->write("Asterisk Call Manager/5.0.1\r\n");
                // Lives as long as the socket, since a block may arrive in pieces or several in
                // one read. It is freed when the socket is destroyed.
                auto* buffer = new QByteArray;
                QObject::connect(peer, &QObject::destroyed, [buffer] { delete buffer; });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
                QObject::connect(peer, &QTcpSocket::readyRead, this, [this, peer, buffer, index] {
                    const QByteArray data = peer->readAll();
                    received += data;
                    *buffer += data;
                    int end;
                    // Takes out each complete block and leaves an unfinished rest for the next
                    // read. The four bytes of the separator are removed but not passed on.
                    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                        const QByteArray block = buffer->left(end);
                        buffer->remove(0, end + 4);
                        handle(peer, block, index);
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void closeAll()
    {
        // The server is the parent of the sockets it accepts, so they are found here. abort() cuts
        // the connection at once and discards unsent data, as a lost line would.
        for (QTcpSocket* peer : m_server.findChildren<QTcpSocket*>())
            peer->abort();
    }

private:
    // Finds the first line with this key, ignoring case. Only the first colon separates, so a
    // value may contain more of them; trimming removes the carriage return left by the split. A
    // missing key gives an empty string.
    static QString field(const QByteArray& block, const char* key)
    {
        for (const QByteArray& line : block.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == QByteArray(key).toLower())
                return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
        return QString();
    }

    void handle(QTcpSocket* peer, const QByteArray& block, int index)
    {
        const QString action = field(block, "Action");
        const QByteArray id = field(block, "ActionID").toUtf8();
        // The block is already in received, but nothing is answered, so the client has to rely on
        // its own timeout.
        if (!answersLogin)
            return;
        if (action == QLatin1String("Challenge")) {
            if (offersDigest && field(block, "AuthType") == QLatin1String("MD5"))
                peer->write("Response: Success\r\nActionID: " + id + "\r\nChallenge: " + kChallenge + "\r\n\r\n");
            else
                peer->write("Response: Error\r\nActionID: " + id + "\r\nMessage: Permission denied\r\n\r\n");
            return;
        }
        if (action == QLatin1String("Login")) {
            loginSecrets << field(block, "Secret");
            loginKeys << field(block, "Key");
            loginTimes << m_clock.elapsed();
            const bool digest = field(block, "AuthType") == QLatin1String("MD5");
            // The key expected from the client is the MD5 of the challenge followed by the secret,
            // written as lowercase hex.
            const QString expectedKey = QString::fromLatin1(
                QCryptographicHash::hash(kChallenge + secret.toUtf8(), QCryptographicHash::Md5).toHex());
            // The two ways do not mix: a digest login counts only if digests are offered and the
            // key matches, any other must carry the plain secret.
            if (field(block, "Username") != user
                || (digest ? !offersDigest || field(block, "Key") != expectedKey : field(block, "Secret") != secret)) {
                peer->write("Response: Error\r\nActionID: " + id + "\r\nMessage: Authentication failed\r\n\r\n");
                return;
            }
            peer->write("Response: Success\r\nActionID: " + id + "\r\nMessage: Authentication accepted\r\n\r\n");
            // The index is capped at the last script: with two scripts, connection 0 gets the
            // first, and connections 1, 2 and later the second.
            const QByteArray script
                = scripts.isEmpty() ? QByteArray() : scripts.value(std::min<int>(index, int(scripts.size()) - 1));
            // Unlike the scripts, the last value does not repeat; connections beyond the list stay
            // open.
            const int drop = dropAfter.value(index, -1);
            const QList<QByteArray> blocks = blocksOf(script);
            for (int i = 0; i < blocks.size(); ++i) {
                // With 2, blocks 0 and 1 are sent and then the connection closes; with 0 it closes
                // right after the login. A number equal to or above the block count is never
                // reached.
                if (i == drop) {
                    peer->flush();
                    peer->disconnectFromHost();
                    return;
                }
                peer->write(blocks[i]);
            }
            peer->flush();
            return;
        }
        if (action == QLatin1String("Originate")) {
            originates << block;
            peer->write(originateAnswer + "ActionID: " + id + "\r\n\r\n");
            if (playOriginates && originateAnswer.startsWith("Response: Success")) {
                // The desk's telephone rings, is picked up, and the system dials the number.
                const QByteArray exten = field(block, "Exten").toUtf8();
                // The count already includes this Originate, so the first call is 1711020000.1 and
                // the second 1711020000.2. The shared id ties the four events of a call together.
                const QByteArray linked = "1711020000." + QByteArray::number(originates.size());
                // All events are sent at once; only their time stamps tell of a call, answered at
                // 1711020010 and hung up 30 seconds later.
                peer->write("Event: Newchannel\r\nChannel: PJSIP/201-00000040\r\nCallerIDNum: 201\r\nExten: s\r\n"
                            "Uniqueid: "
                            + linked + "\r\nLinkedid: " + linked
                            + "\r\n\r\n"
                              "Event: DialBegin\r\nChannel: PJSIP/201-00000040\r\nUniqueid: "
                            + linked + "\r\nLinkedid: " + linked
                            + "\r\nDestChannel: PJSIP/trunk-00000041\r\n"
                              "DestCallerIDNum: "
                            + exten + "\r\nDialString: trunk/" + exten
                            + "\r\n\r\n"
                              "Event: DialEnd\r\nTimestamp: 1711020010.000000\r\nChannel: PJSIP/201-00000040\r\n"
                              "Uniqueid: "
                            + linked + "\r\nLinkedid: " + linked
                            + "\r\nDialStatus: ANSWER\r\n\r\n"
                              "Event: Hangup\r\nTimestamp: 1711020040.000000\r\nChannel: PJSIP/201-00000040\r\n"
                              "Uniqueid: "
                            + linked + "\r\nLinkedid: " + linked + "\r\nCause: 16\r\n\r\n");
            }
            return;
        }
        if (action == QLatin1String("Ping")) {
            // Counted even when no answer is given, so a test can see that the client kept asking.
            ++pings;
            if (answerPings)
                peer->write("Response: Success\r\nActionID: " + id
                            + "\r\nPing: Pong\r\nTimestamp: 1711012345.000000\r\n\r\n");
        }
    }

    // The same for every connection, so the expected key depends on the secret alone.
    static constexpr const char* kChallenge = "840415273";
    QTcpServer m_server;
    QElapsedTimer m_clock;
};

} // namespace fixtures
