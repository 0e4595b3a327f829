// The call sources against real peers: a modem played over a socat pseudo-terminal pair,
// a network caller-ID line server, and the local injection of `--incoming-call`.
#include "callerid/calleriddevice.h"
#include "callerid/callerpopup.h"
#include "callerid/callinjection.h"
#include "callerid/incomingcalls.h"
#include "callerid/ncidcallerid.h"
#include "callerid/serialcallerid.h"
#include "common/settings.h"
#include "fixtures.h"
#include "sourcehelpers.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace callerid;
using fixtures::Recorder;
using fixtures::StderrCapture;

namespace {

// A pseudo-terminal pair: the program opens a, the test plays the modem on b.
class Socat {
public:
    // The links a and b are created in this folder, so it must exist before start(). The process
    // starts in start(), not here, which lets one object be stopped and started again under the
    // same two names.
    explicit Socat(const QString& dir) : m_dir(dir) { }
    ~Socat() { stop(); }
    bool start()
    {
        // raw and echo=0 stop the terminal layer from rewriting CR and LF or sending text back by
        // itself, so an echo seen by the device is one the test wrote.
        m_proc.start(QStringLiteral("socat"),
                     {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0,link=%1/a").arg(m_dir),
                      QStringLiteral("pty,raw,echo=0,link=%1/b").arg(m_dir)});
        if (!m_proc.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        // A started process does not yet mean that the terminals exist. The links are polled for
        // up to 5 seconds, with the event loop kept running between looks, so that a caller can
        // open them as soon as true comes back.
        while (t.elapsed() < 5000) {
            if (QFileInfo::exists(m_dir + "/a") && QFileInfo::exists(m_dir + "/b"))
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    void stop()
    {
        // Makes a second call harmless: the unplug test stops socat by hand and the destructor
        // calls stop() again.
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        // A process that ignores the polite request for 3 seconds is killed. Waiting again
        // afterwards lets it end before m_proc is destroyed.
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }

private:
    QString m_dir;
    QProcess m_proc;
};

// The test's side of the serial line.
class Modem {
public:
    explicit Modem(const QString& path) { m_port.setPortName(path); }
    bool open()
    {
        // Forgets the previous session, so after a reopening heard() can match nothing but
        // commands sent since then.
        m_heard.clear();
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        QObject::connect(&m_port, &QSerialPort::readyRead, [this] { m_heard += m_port.readAll(); });
        return true;
    }
    void close()
    {
        // open() connects the reader anew, so the old connection has to go here or a reopened port
        // would carry two.
        QObject::disconnect(&m_port, nullptr, nullptr, nullptr);
        m_port.close();
    }
    // Searches everything received since open(), joined together, so a command that arrives in
    // pieces is still found. The callers include the closing \r to be sure that the whole command
    // has come.
    bool heard(const QByteArray& command) const { return m_heard.contains(command); }
    void say(const QByteArray& text)
    {
        m_port.write(text);
        // Hands the bytes over now instead of at the next turn of the event loop, so they are
        // under way before the test goes on to its next step.
        m_port.flush();
    }

private:
    QSerialPort m_port;
    QByteArray m_heard;
};

// Runs the client of `--incoming-call` beside the event loop that serves it.
int deliverInThread(const QString& number)
{
    // The lambda holds its own copy of the number for the other thread. The tests read a result of
    // 0 as delivered and NotRunning as nobody listening.
    return fixtures::BesideLoop([number] { return DeliverIncomingCall(number); }, 15000);
}

} // namespace

// The slots share no members: each builds its own peer, device and recorder, so they can run
// singly or in any order. A slot ending in _data fills the table from which the slot of the same
// name is run once per row. The tests with live peers wait with QTRY macros, which keep the event
// loop turning; without that neither the device nor the peer in the same thread could move.
class SourcesTest : public QObject {
    Q_OBJECT
private slots:
    void deviceSetting_data();
    void deviceSetting();
    void serialModemWithUnplug();
    void serialDeviceMissing();
    void networkServerWithDrop();
    void networkServerThatClosesAtOnce();
    void reportLines_data();
    void reportLines();
    void networkLines_data();
    void networkLines();
    void networkReplayAndRingStates();
    void injection();
    void injectionWithoutProgram();
};

void SourcesTest::deviceSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("none") << ""
                          << "none"
                          << "ARAYAN NUMARA CİHAZI TANIMLI DEĞİL (dalora.ini: CallerId/Device)";
    // Without a port in the setting, 3333 is filled in and shown in the status.
    QTest::newRow("ncid default port") << "ncid:cid.example"
                                       << "ncid"
                                       << "ARAYAN NUMARA SUNUCUSUNA BAĞLANILIYOR: cid.example:3333";
    QTest::newRow("ncid with port") << "ncid:10.0.0.5:4000"
                                    << "ncid"
                                    << "ARAYAN NUMARA SUNUCUSUNA BAĞLANILIYOR: 10.0.0.5:4000";
    // 99999 is above 65535, the highest TCP port. The setting is refused as a whole instead of
    // falling back to the default port, and the status repeats it unchanged.
    QTest::newRow("bad port") << "ncid:host:99999"
                              << "none"
                              << "ARAYAN NUMARA CİHAZI AYARI GEÇERSİZ: ncid:host:99999";
    QTest::newRow("unknown") << "modem"
                             << "none"
                             << "ARAYAN NUMARA CİHAZI AYARI GEÇERSİZ: modem";
}

void SourcesTest::deviceSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, kind);
    QFETCH(QString, status);
    // The unique_ptr takes ownership of the device, which is created here without a parent.
    std::unique_ptr<CallerIdDevice> device(CallerIdDevice::Create(setting));
    // Comparing two truth values checks both directions: a "ncid" row needs this cast to succeed
    // and the next one to fail, and a "none" row the reverse.
    QCOMPARE(kind == "ncid", qobject_cast<NcidCallerId*>(device.get()) != nullptr);
    QCOMPARE(kind == "none", qobject_cast<NoCallerIdDevice*>(device.get()) != nullptr);
    device->start();
    // Read straight after start(), before the event loop has run, so a network device still
    // reports that it is connecting. The names in the rows therefore need no real server.
    QCOMPARE(device->status(), status);
}

// Plays a whole modem session: reset, a refused caller-ID command, the second command accepted,
// three calls, then an unplug and a return. Each answer is sent after the command it belongs to
// was heard, since the device goes on to its next command on the strength of that answer.
void SourcesTest::serialModemWithUnplug()
{
    QTemporaryDir dir;
    Socat socat(dir.path());
    QVERIFY(socat.start());
    Modem modem(dir.path() + "/b");
    QVERIFY(modem.open());

    SerialCallerId device(dir.path() + "/a");
    // Short enough for about seven attempts to fall within the 1500 ms wait further down (1500 /
    // 200 = 7.5).
    device.setReopenInterval(200);
    device.setAnswerTimeout(3000);
    Recorder rec(&device);
    device.start();

    QTRY_VERIFY(modem.heard("ATZ\r"));
    modem.say("ATZ\r\r\nOK\r\n"); // echo on, as modems come
    QTRY_VERIFY(modem.heard("AT+VCID=1\r"));
    // The refusal has to lead to the other caller-ID command, AT#CID=1, instead of ending the
    // setup.
    modem.say("ERROR\r\n");
    QTRY_VERIFY(modem.heard("AT#CID=1\r"));
    modem.say("OK\r\n");
    // One call with a RING before and after its report: the number must appear once in rec.calls,
    // not once per ring.
    modem.say("\r\nRING\r\n\r\nDATE = 0321\r\nTIME = 1405\r\nNMBR = 02125551234\r\nNAME = ALFA LTD\r\n\r\nRING\r\n");
    modem.say("RING\r\nDATE = 0321\r\nTIME = 1406\r\nNMBR = P\r\nNAME = P\r\n");
    // No spaces around the equals signs and no NAME line: the number alone is enough for a call.
    modem.say("RING\r\nDATE=0321\r\nTIME=1407\r\nNMBR=O\r\n");
    // The whole list is compared, so order and duplicates count too. P and O arrive in place of a
    // number and are passed on as they are.
    QTRY_COMPARE(rec.calls, (QStringList {"02125551234", "P", "O"}));
    QVERIFY(device.status().contains(QStringLiteral("DİNLENİYOR")));

    // Unplugged: one status, however many reopen attempts fail.
    modem.close();
    // Ending socat takes away both terminals, which is what the device sees as the unplugging.
    socat.stop();
    QTRY_VERIFY(!device.status().contains(QStringLiteral("DİNLENİYOR")));
    // Counted after the status has left the listening state, so the change made by the drop itself
    // is not included. One further change is allowed, for example from a lost line to a failed
    // opening.
    const int changesAfterDrop = rec.statuses.size();
    QTest::qWait(1500);
    QVERIFY2(rec.statuses.size() - changesAfterDrop <= 1, qPrintable(rec.statuses.join('\n')));

    // Plugged in again: opened, initialised and reporting without anything done by hand.
    QVERIFY(socat.start());
    // Opening clears what was heard, so the ATZ awaited next must come from the new session and
    // not from the first one.
    QVERIFY(modem.open());
    QTRY_VERIFY_WITH_TIMEOUT(modem.heard("ATZ\r"), 10000);
    modem.say("OK\r\n");
    QTRY_VERIFY(modem.heard("AT+VCID=1\r"));
    modem.say("OK\r\n");
    modem.say("RING\r\nNMBR = 05321112233\r\n");
    // Three calls from before the unplug plus this one: the recorder keeps its list over the
    // reconnection.
    QTRY_COMPARE(rec.calls.size(), 4);
    QCOMPARE(rec.calls.last(), QStringLiteral("05321112233"));
    QVERIFY(device.status().contains(QStringLiteral("DİNLENİYOR")));
    // AT+VCID=1 was accepted this time, so the fallback must not be sent. The one from the first
    // session does not count, because open() emptied the record.
    QVERIFY(!modem.heard("AT#CID=1\r"));
}

void SourcesTest::serialDeviceMissing()
{
    testsupport::TestFolder folder;
    // Stored before IncomingCalls is built and started, so the device is chosen from this setting.
    common::settings::SetValue(QStringLiteral("CallerId/Device"), QStringLiteral("serial:/dev/ttyDALORA-yok"));
    testsupport::ScriptedDialogs dialogs;
    QWidget mainWindow;
    // The window owns the popup as its child. calls is declared after the window and is therefore
    // destroyed first, while window and popup still exist.
    IncomingCalls calls(&mainWindow, new CallerPopup(&mainWindow));
    QStringList statuses;
    // Connected before start(), because the opening fails during that call and its status would
    // otherwise be missed.
    connect(&calls, &IncomingCalls::deviceStatusChanged, [&](const QString& s) { statuses << s; });
    StderrCapture err;
    calls.start();
    const QString written = err.finish();
    QVERIFY2(calls.deviceStatus().startsWith(QStringLiteral("ARAYAN NUMARA CİHAZI AÇILAMADI: /dev/ttyDALORA-yok")),
             qPrintable(calls.deviceStatus()));
    QVERIFY(!calls.deviceStatus().contains('\n'));
    // A missing device costs one line on stderr and one status, and no dialog: the program has to
    // stay usable without it.
    QCOMPARE(written.count('\n'), 1);
    QVERIFY(written.contains(QStringLiteral("/dev/ttyDALORA-yok")));
    QCOMPARE(statuses.constLast(), calls.deviceStatus());
    QVERIFY(dialogs.shown.isEmpty());
}

// The first connection delivers one call and closes, the second delivers two more. The list of
// three shows that the device came back by itself and lost nothing in between; 111 is absent
// because a CIDLOG line is a replay of an old call.
void SourcesTest::networkServerWithDrop()
{
    QTcpServer server;
    // No port is given, so the system picks a free one; the device is told it through
    // serverPort().
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        ++connections;
        if (connections == 1) {
            peer->write("200 caller id server\n");
            peer->write("CIDLOG: *DATE*03202026*TIME*0900*LINE*1*NMBR*111*MESG*NONE*NAME*ESKI*\n");
            // Ends in \r\n while the other lines end in \n: both endings must give the same
            // number.
            peer->write("CID: *DATE*03212026*TIME*1405*LINE*1*NMBR*02125551234*MESG*NONE*NAME*ALFA LTD*\r\n");
            peer->flush();
            peer->disconnectFromHost(); // the server goes away once
        } else {
            peer->write("CID: *DATE*03212026*TIME*1406*LINE*1*NMBR*O*MESG*NONE*NAME*NO NAME*\n");
            peer->write("MSG: hello\n");
            peer->write("CID: *DATE*03212026*TIME*1407*LINE*1*NMBR*P*");
            peer->flush();
            // The line arrives in two pieces 50 ms apart, so a read can end in the middle of it.
            // With peer as the context, the timer is dropped if the socket is deleted first.
            QTimer::singleShot(50, peer, [peer] { peer->write("MESG*NONE*NAME*-*\n"); });
        }
    });

    NcidCallerId device(QStringLiteral("127.0.0.1"), server.serverPort());
    device.setBackoff(100, 400);
    Recorder rec(&device);
    device.start();
    QTRY_COMPARE(rec.calls, (QStringList {"02125551234", "O", "P"}));
    QCOMPARE(connections, 2);
    // Looked up in the recorded statuses, since by now the device is connected again and its
    // current status no longer tells of the drop.
    QVERIFY(rec.statuses.join('\n').contains(QStringLiteral("BAĞLANILAMADI")));
    QVERIFY(device.status().startsWith(QStringLiteral("ARAYAN NUMARA SUNUCUSU BAĞLI: 127.0.0.1:")));

    // A server that stays away: retried with growing pauses, one status meanwhile.
    server.close();
    // Closing the server ends the listening but leaves accepted sockets open. They are children of
    // the server and are aborted here, or the device would stay connected.
    for (QTcpSocket* peer : server.findChildren<QTcpSocket*>())
        peer->abort();
    QTRY_VERIFY(device.status().contains(QStringLiteral("BAĞLANILAMADI")));
    const int changes = rec.statuses.size();
    // Pauses are capped at 400 ms, so at least two retries fall into this second.
    QTest::qWait(1000);
    // Closed and then refused are two reasons; the retries after them add nothing.
    QVERIFY2(rec.statuses.size() - changes <= 1, qPrintable(rec.statuses.join('\n')));
}

// The server accepts and closes without sending a line. A connection that merely opens must not
// reset the pause, or the device would knock every 100 ms.
void SourcesTest::networkServerThatClosesAtOnce()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        ++connections;
        peer->disconnectFromHost();
    });
    NcidCallerId device(QStringLiteral("127.0.0.1"), server.serverPort());
    device.setBackoff(100, 3200);
    Recorder rec(&device);
    StderrCapture err;
    device.start();
    // With doubling pauses the tries fall at about 0, 100, 300, 700 and 1500 ms, which makes five
    // within 1600 ms. The cap of 3200 is not reached, so it does not flatten the growth.
    QTest::qWait(1600);
    const QString written = err.finish();
    // 100, 200, 400, 800 ms: five tries at most, where a steady pause would make sixteen.
    QVERIFY2(connections >= 2 && connections <= 5, qPrintable(QString::number(connections)));
    QVERIFY2(written.count('\n') <= 1, qPrintable(written));
}

void SourcesTest::reportLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("number"); // "-" for none
    QTest::newRow("modem nmbr") << QByteArray("NMBR = 02125551234") << "02125551234";
    QTest::newRow("modem nmbr tight") << QByteArray("NMBR=5551234\r") << "5551234";
    // The label counts only before the equals sign; here NMBR is the caller's name.
    QTest::newRow("modem name") << QByteArray("NAME = NMBR") << "-";
    QTest::newRow("modem ring") << QByteArray("RING") << "-";
    // The label must match as a whole, not just at its end.
    QTest::newRow("modem ddn") << QByteArray("DDN_NMBR = 123") << "-";
}

void SourcesTest::reportLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, number);
    const auto got = ModemReportNumber(line);
    QCOMPARE(got.value_or(QStringLiteral("-")), number);
}

void SourcesTest::networkLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("number"); // "-" for none
    QTest::addColumn<int>("ring");       // 99 for none
    QTest::newRow("call") << QByteArray("CID: *DATE*03212026*TIME*1405*LINE*1*NMBR*02125551234*MESG*NONE*NAME*ALFA*")
                          << "02125551234" << 99;
    QTest::newRow("longest number taken") << "CID: *NMBR*" + QByteArray(32, '5') + "*" << QString(32, u'5') << 99;
    // An overlong number gives no call at all; it is not cut to the accepted 32 digits.
    QTest::newRow("3,000 digits: no call") << "CID: *NMBR*" + QByteArray(3000, '5') + "*NAME*X*"
                                           << "-" << 99;
    QTest::newRow("fields in another order")
        << QByteArray("CID: *NAME*ALFA LTD*NMBR*5551234*LINE*POTS*") << "5551234" << 99;
    // Labels and values have to be read in pairs: DATE/0321, NAME/NMBR, NMBR/02165550000. A plain
    // search for *NMBR* would stop at the name and return "NMBR" as the number.
    QTest::newRow("label as a name") << QByteArray("CID: *DATE*0321*NAME*NMBR*NMBR*02165550000*") << "02165550000"
                                     << 99;
    QTest::newRow("no number field") << QByteArray("CID: *DATE*0321*NAME*X*") << "-" << 99;
    QTest::newRow("log replay") << QByteArray("CIDLOG: *DATE*03202026*TIME*0900*LINE*1*NMBR*111*MESG*NONE*NAME*ESKI*")
                                << "-" << 99;
    // The plus sign makes it another kind of line, so 999 is not reported although the rest looks
    // like a call.
    QTest::newRow("passed on") << QByteArray("+CID: *DATE*0321*TIME*1405*LINE*1*NMBR*999*") << "-" << 99;
    QTest::newRow("end of replay") << QByteArray("250 End of call log") << "-" << 99;
    QTest::newRow("message") << QByteArray("MSG: *NMBR*123*") << "-" << 99;
    QTest::newRow("ringing") << QByteArray("CIDINFO: *LINE*1*RING*2*TIME*14:05:07*") << "-" << 2;
    QTest::newRow("answered") << QByteArray("CIDINFO: *LINE*1*RING*-2*TIME*14:05:09*") << "-" << -2;
    // An empty count means no state. It must not turn into 0, which is a state of its own in the
    // ring test below.
    QTest::newRow("ring without count") << QByteArray("CIDINFO: *LINE*1*RING**") << "-" << 99;
}

void SourcesTest::networkLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, number);
    QFETCH(int, ring);
    // Both parsers see every row, so a call line is also checked for giving no ring state, and a
    // ring line for giving no number.
    QCOMPARE(NcidCallNumber(line).value_or(QStringLiteral("-")), number);
    QCOMPARE(NcidRingState(line).value_or(99), ring);
}

void SourcesTest::networkReplayAndRingStates()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray heard;
    connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, [&heard, peer] { heard += peer->readAll(); });
        peer->write("200 NCID Server: ncidd 1.11\n"
                    "CIDLOG: *DATE*03202026*TIME*0900*LINE*1*NMBR*02125551234*MESG*NONE*NAME*ESKI*\n"
                    "CIDLOG: *DATE*03202026*TIME*0915*LINE*2*NMBR*111*MESG*NONE*NAME*ESKI*\n"
                    "HUPLOG: *DATE*03202026*TIME*0920*LINE*1*NMBR*222*\n"
                    "250 End of call log\n"
                    "300 End of connection startup\n"
                    "+CID: *DATE*03212026*TIME*1400*LINE*9*NMBR*999*MESG*NONE*NAME*UZAK*\n"
                    // Answered on line 1, then hung up.
                    "CID: *DATE*03212026*TIME*1405*LINE*1*NMBR*02125551234*MESG*NONE*NAME*ALFA*\n"
                    "CIDINFO: *LINE*1*RING*1*TIME*14:05:01*\n"
                    "CIDINFO: *LINE*1*RING*2*TIME*14:05:07*\n"
                    "CIDINFO: *LINE*1*RING*-2*TIME*14:05:09*\n"
                    // Line 2 rings out while line 1 talks.
                    "CID: *DATE*03212026*TIME*1406*LINE*2*NMBR*05321112233*MESG*NONE*NAME*BETA*\n"
                    "CIDINFO: *LINE*2*RING*0*TIME*14:06:30*\n"
                    "CIDINFO: *LINE*2*RING*-1*TIME*14:06:31*\n"
                    "CIDINFO: *LINE*1*RING*-1*TIME*14:07:00*\n"
                    // The caller hangs up before anyone answers.
                    "CID: *DATE*03212026*TIME*1410*LINE*1*NMBR*P*MESG*NONE*NAME*-*\n"
                    "CIDINFO: *LINE*1*RING*-1*TIME*14:10:05*\n"
                    // A state for a line without a call says nothing.
                    "CIDINFO: *LINE*3*RING*-2*TIME*14:11:00*\n");
        peer->flush();
    });
    NcidCallerId device(QStringLiteral("127.0.0.1"), server.serverPort());
    // Shortened so that the request sent during silence comes within the test's waiting time.
    device.setKeepAlive(100);
    Recorder rec(&device);
    device.start();
    QTRY_COMPARE(rec.calls, (QStringList {"02125551234", "05321112233", "P"}));
    QTRY_COMPARE(rec.states,
                 (QStringList {"02125551234 answered", "05321112233 missed", "02125551234 ended", "P missed"}));
    // Silent now: the keep-alive goes out, and the server's log replay was still no call.
    QTRY_VERIFY(heard.contains("REQ: YO\n"));
    QCOMPARE(rec.calls.size(), 3);
}

void SourcesTest::injection()
{
    testsupport::TestFolder folder;
    testsupport::ScriptedDialogs dialogs;
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33", "", "", "", "", ""});
    // A socket file left behind by a program that ended without cleaning up is taken over.
    const QByteArray stalePath = QFile::encodeName(InjectionServerName());
    {
        // Binding creates the socket file and closing the descriptor leaves it there, just as
        // after a killed program. Nobody listens behind it any more.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, stalePath.constData(), sizeof addr.sun_path);
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        // Confirms that the file lies under the exact name the program will use; a path cut to fit
        // sun_path would show up here.
        QVERIFY(QFileInfo::exists(QString::fromUtf8(stalePath)));
    }
    QWidget mainWindow;
    auto* popup = new CallerPopup(&mainWindow);
    IncomingCalls calls(&mainWindow, popup);
    calls.start();
    QVERIFY(calls.deviceStatus().contains(QStringLiteral("TANIMLI DEĞİL")));
    // This word belongs to the message for a failed injection server, so its absence shows that
    // start() took over the stale file.
    QVERIFY(!calls.deviceStatus().contains(QStringLiteral("AKTARIMI")));
    // Only this user may connect.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    // The mask drops the owner's bits; nothing may remain for group and others.
    QCOMPARE(QFileInfo(QString::fromUtf8(stalePath)).permissions() & others, QFile::Permissions());

    QCOMPARE(deliverInThread(QStringLiteral("05321112233")), 0);
    QTRY_VERIFY(popup->isVisible());
    // The company was stored as "0532 111 22 33" and the call came without spaces, so the lookup
    // has to ignore them.
    QCOMPARE(popup->findChild<QPlainTextEdit*>(QStringLiteral("Text2"))->toPlainText(), QStringLiteral("ALFA LTD"));
    QCOMPARE(fixtures::Calls().size(), 1);

    QCOMPARE(deliverInThread(QStringLiteral("P")), 0);
    QTRY_COMPARE(popup->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QStringLiteral("P"));
    // A withheld number is a call too: one row with the number and no company.
    QTRY_COMPARE(fixtures::Calls().size(), 2);

    // Only one line, only so long: a flood is refused and delivers nothing.
    QLocalSocket flood;
    flood.connectToServer(InjectionServerName());
    QVERIFY(flood.waitForConnected(2000));
    // A thousand bytes without a line end. The server must hang up by itself, which the next line
    // sees as the client socket becoming unconnected.
    flood.write(QByteArray(1000, '5'));
    QTRY_VERIFY(flood.state() == QLocalSocket::UnconnectedState);
    QCOMPARE(popup->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QStringLiteral("P"));

    // A second program of the same folder cannot take the name over.
    IncomingCalls second(nullptr, nullptr);
    StderrCapture err;
    // The socket file exists here as it did in the stale case, but a live program answers behind
    // it, so start() must report failure and leave it in place.
    second.start();
    err.finish();
    QVERIFY(second.deviceStatus().contains(QStringLiteral("ÇAĞRI AKTARIMI AÇILAMADI")));
    // The delivery still reaches the first program: its table grows from two calls to three.
    QCOMPARE(deliverInThread(QStringLiteral("05321112233")), 0);
    QTRY_COMPARE(fixtures::Calls().size(), 3);
    QVERIFY(dialogs.shown.isEmpty());
}

void SourcesTest::injectionWithoutProgram()
{
    testsupport::TestFolder folder;
    StderrCapture err;
    const int code = deliverInThread(QStringLiteral("05321112233"));
    const QString written = err.finish();
    // Without a listener the client returns a code of its own, and the message names the folder
    // whose program was looked for.
    QCOMPARE(code, int(NotRunning));
    QVERIFY2(written.startsWith(QStringLiteral("DALORA ÇALIŞMIYOR: arama iletilemedi")), qPrintable(written));
    QVERIFY(written.contains(folder.path()));

    // Another program folder has a server of its own: not ours to answer.
    QLocalServer other;
    QVERIFY(other.listen(QStringLiteral("dalora-baska-klasor")));
    // Server names differ between folders, so a program running elsewhere must not receive this
    // call. The delivery below has to fail although another server is listening.
    QVERIFY(InjectionServerName() != other.serverName());
    StderrCapture err2;
    QVERIFY(deliverInThread(QStringLiteral("1")) != 0);
    err2.finish();
}

// Creates the application object that the widgets and the event loop need, then runs the slots.
// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(SourcesTest)
#include "tst_sources.moc"
