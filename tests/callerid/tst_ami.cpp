// The telephone system source against a fake manager interface on loopback that checks the
// login and replays recorded event blocks: calls answered, missed and with a late number,
// this desk's extension, a refused login, a dropped connection and the keep-alive.
#include "callerid/amicallerid.h"
#include "callerid/sourcesettings.h"
#include "common/secret.h"
#include "common/settings.h"
#include "sourcehelpers.h"
#include "support/testfolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>
#include <unistd.h>

using namespace callerid;
using fixtures::Recorder;
using fixtures::StderrCapture;

Q_DECLARE_METATYPE(callerid::CallState)

namespace {

QByteArray recording(const char* name)
{
    QFile f(QStringLiteral(DALORA_SOURCE_DIR "/tests/callerid/data/%1").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("recording %s", name);
    return f.readAll().replace("\r\n", "\n").replace("\n", "\r\n");
}

// The blocks of a recording, each with its closing empty line.
QList<QByteArray> blocksOf(const QByteArray& text)
{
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
    QStringList loginKeys;
    int connections = 0;
    int pings = 0;
    QStringList loginSecrets;
    QList<qint64> loginTimes;

    FakeAmi()
    {
        m_clock.start();
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("fake manager interface");
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                const int index = connections++;
                if (greets)
                    peer->write("Asterisk Call Manager/5.0.1\r\n");
                auto* buffer = new QByteArray;
                QObject::connect(peer, &QObject::destroyed, [buffer] { delete buffer; });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
                QObject::connect(peer, &QTcpSocket::readyRead, this, [this, peer, buffer, index] {
                    const QByteArray data = peer->readAll();
                    received += data;
                    *buffer += data;
                    int end;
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
        for (QTcpSocket* peer : m_server.findChildren<QTcpSocket*>())
            peer->abort();
    }

private:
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
            const QString expectedKey = QString::fromLatin1(
                QCryptographicHash::hash(kChallenge + secret.toUtf8(), QCryptographicHash::Md5).toHex());
            if (field(block, "Username") != user
                || (digest ? !offersDigest || field(block, "Key") != expectedKey : field(block, "Secret") != secret)) {
                peer->write("Response: Error\r\nActionID: " + id + "\r\nMessage: Authentication failed\r\n\r\n");
                return;
            }
            peer->write("Response: Success\r\nActionID: " + id + "\r\nMessage: Authentication accepted\r\n\r\n");
            const QByteArray script
                = scripts.isEmpty() ? QByteArray() : scripts.value(std::min<int>(index, int(scripts.size()) - 1));
            const int drop = dropAfter.value(index, -1);
            const QList<QByteArray> blocks = blocksOf(script);
            for (int i = 0; i < blocks.size(); ++i) {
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
        if (action == QLatin1String("Ping")) {
            ++pings;
            if (answerPings)
                peer->write("Response: Success\r\nActionID: " + id
                            + "\r\nPing: Pong\r\nTimestamp: 1711012345.000000\r\n\r\n");
        }
    }

    static constexpr const char* kChallenge = "840415273";
    QTcpServer m_server;
    QElapsedTimer m_clock;
};

} // namespace

class AmiTest : public QObject {
    Q_OBJECT
private slots:
    void calls_data();
    void calls();
    void settingWithSealedSecret();
    void refusedLogin();
    void droppedConnection();
    void keepAlive();
    void digestLogin();
    void silentSystemIsRetried_data();
    void silentSystemIsRetried();
};

void AmiTest::calls_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("states");
    const QByteArray answered = recording("ami_answered.txt");
    const QByteArray missed = recording("ami_missed.txt");
    const QByteArray late = recording("ami_late_number.txt");
    QTest::newRow("ring group, every desk")
        << answered << "" << QStringList {"02125551234"} << QStringList {"02125551234 answered", "02125551234 ended"};
    QTest::newRow("ring group, this desk rings") << answered << "201" << QStringList {"02125551234"}
                                                 << QStringList {"02125551234 answered", "02125551234 ended"};
    QTest::newRow("dialled by technology") << answered << "202" << QStringList {"02125551234"}
                                           << QStringList {"02125551234 answered", "02125551234 ended"};
    QTest::newRow("another desk's call") << answered << "305" << QStringList {} << QStringList {};
    // The legs that rang too hang up while the answered call goes on: the call has not ended.
    const QByteArray talking = answered.left(answered.lastIndexOf("Event: Hangup"));
    QTest::newRow("ring group, a leg hangs up, still talking")
        << talking << "" << QStringList {"02125551234"} << QStringList {"02125551234 answered"};
    QTest::newRow("rang out") << missed << "" << QStringList {"05321112233"} << QStringList {"05321112233 missed"};
    QTest::newRow("number comes late") << late << "201" << QStringList {"02165550000"}
                                       << QStringList {"02165550000 answered", "02165550000 ended"};
    const QByteArray noNumber = recording("ami_no_number.txt");
    const QByteArray hangup = "Event: Hangup\r\nPrivilege: call,all\r\nChannel: DAHDI/2-1\r\n"
                              "Uniqueid: 1711015000.80\r\nLinkedid: 1711015000.80\r\nCause: 16\r\n\r\n";
    QTest::newRow("number never comes, still ringing") << noNumber << "201" << QStringList {"O"} << QStringList {};
    QTest::newRow("number never comes, hung up")
        << noNumber + hangup << "201" << QStringList {"O"} << QStringList {"O missed"};
    // The system gives a call id again whose end this desk never heard: the first call ends
    // there, and the second rings and ends on its own.
    const QByteArray unended = missed.left(missed.lastIndexOf("Event: Hangup"));
    QTest::newRow("a call id used again")
        << unended + QByteArray(missed).replace("05321112233", "05329998877") << ""
        << QStringList {"05321112233", "05329998877"} << QStringList {"05321112233 missed", "05329998877 missed"};
    QTest::newRow("three calls") << answered + missed + late << ""
                                 << QStringList {"02125551234", "05321112233", "02165550000"}
                                 << QStringList {"02125551234 answered", "02125551234 ended", "05321112233 missed",
                                                 "02165550000 answered", "02165550000 ended"};
}

void AmiTest::calls()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, extension);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, states);
    FakeAmi ami;
    ami.scripts = {script};
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, extension);
    device.setNumberWait(300);
    Recorder rec(&device);
    device.start();
    QTRY_COMPARE(device.status(), QStringLiteral("SANTRAL BAĞLI: dalora@127.0.0.1:%1").arg(ami.port()));
    // Every block was read once the last state or a quiet moment has come.
    if (!states.isEmpty())
        QTRY_COMPARE(rec.states.size(), states.size());
    QTest::qWait(500);
    QCOMPARE(rec.calls, calls);
    QCOMPARE(rec.states, states);
}

void AmiTest::settingWithSealedSecret()
{
    testsupport::TestFolder folder;
    FakeAmi ami;
    ami.scripts = {recording("ami_missed.txt")};
    settings::SetAmiSecret(ami.secret);
    settings::SetExtension(QStringLiteral("201"));
    // Only the sealed form is written to the settings file.
    QFile ini(common::SettingsFilePath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains(ami.secret.toUtf8()));
    QVERIFY(settings::HasAmiSecret());

    std::unique_ptr<CallerIdDevice> device(
        CallerIdDevice::Create(QStringLiteral("ami:dalora@127.0.0.1:%1").arg(ami.port())));
    QVERIFY(qobject_cast<AmiCallerId*>(device.get()));
    Recorder rec(device.get());
    device->start();
    QTRY_COMPARE(rec.calls, QStringList {"05321112233"});
    QCOMPARE(ami.loginSecrets, QStringList {ami.secret});

    // Without a secret nothing is tried, and the status says where to enter it.
    settings::SetAmiSecret(QString());
    QVERIFY(!settings::HasAmiSecret());
    std::unique_ptr<CallerIdDevice> bare(
        CallerIdDevice::Create(QStringLiteral("ami:dalora@127.0.0.1:%1").arg(ami.port())));
    StderrCapture err;
    bare->start();
    err.finish();
    QCOMPARE(bare->status(),
             QStringLiteral(
                 "SANTRAL PAROLASI TANIMLI DEĞİL: dalora@127.0.0.1:%1 (ARAYAN NUMARA AYARLARI penceresinde girilir)")
                 .arg(ami.port()));
    QTest::qWait(100);
    QCOMPARE(ami.connections, 1);

    // A stored secret that no longer opens (the key lost) is said so, and nothing is tried.
    settings::SetAmiSecret(ami.secret);
    QVERIFY(QFile::remove(common::SecretKeyFilePath()));
    std::unique_ptr<CallerIdDevice> lost(
        CallerIdDevice::Create(QStringLiteral("ami:dalora@127.0.0.1:%1").arg(ami.port())));
    StderrCapture err2;
    lost->start();
    err2.finish();
    QCOMPARE(lost->status(),
             QStringLiteral("SANTRAL PAROLASI AÇILAMADI (ARAYAN NUMARA AYARLARI penceresinde yeniden girilir)"));
    QTest::qWait(100);
    QCOMPARE(ami.connections, 1);

    settings::SetAmiSecret(QString());

    // The default port and the forms the setting refuses.
    std::unique_ptr<CallerIdDevice> defaultPort(CallerIdDevice::Create(QStringLiteral("ami:admin@pbx.office")));
    defaultPort->start();
    QVERIFY(defaultPort->status().contains(QStringLiteral("admin@pbx.office:5038")));
    for (const char* bad : {"ami:pbx.office", "ami:@pbx.office", "ami:admin@pbx:0", "ami:admin@"}) {
        std::unique_ptr<CallerIdDevice> d(CallerIdDevice::Create(QString::fromLatin1(bad)));
        QVERIFY2(qobject_cast<NoCallerIdDevice*>(d.get()), bad);
    }
}

void AmiTest::refusedLogin()
{
    FakeAmi ami;
    ami.scripts = {recording("ami_missed.txt")};
    const QString wrong = QStringLiteral("yanlis-parola");
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), wrong, QString());
    device.setBackoff(100, 800);
    Recorder rec(&device);
    StderrCapture err;
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(ami.loginTimes.size() >= 4, 10000);
    const QString written = err.finish();
    QCOMPARE(device.status(),
             QStringLiteral("SANTRAL GİRİŞİ REDDEDİLDİ: dalora@127.0.0.1:%1 (Authentication failed); yeniden deneniyor")
                 .arg(ami.port()));
    QVERIFY(rec.calls.isEmpty());
    // Retried with a growing pause, reported once, and the secret appears nowhere.
    const auto& t = ami.loginTimes;
    QVERIFY2(t[2] - t[1] > t[1] - t[0] && t[3] - t[2] > t[2] - t[1],
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(t[0]).arg(t[1]).arg(t[2]).arg(t[3])));
    QCOMPARE(written.count('\n'), 1);
    QVERIFY(!written.contains(wrong));
    QVERIFY(!rec.statuses.join('\n').contains(wrong));

    // Once the secret is right on the system's side, the next retry logs in.
    ami.secret = wrong;
    QTRY_COMPARE_WITH_TIMEOUT(rec.calls, QStringList {"05321112233"}, 5000);
}

void AmiTest::droppedConnection()
{
    FakeAmi ami;
    const QByteArray answered = recording("ami_answered.txt");
    // The first connection breaks off while a call rings; the next one carries a new call.
    ami.scripts = {answered, recording("ami_missed.txt")};
    ami.dropAfter = {4};
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QString());
    device.setBackoff(100, 400);
    Recorder rec(&device);
    StderrCapture err;
    device.start();
    QTRY_COMPARE(rec.calls, (QStringList {"02125551234", "05321112233"}));
    QTRY_COMPARE(rec.states, QStringList {"05321112233 missed"});
    err.finish();
    QCOMPARE(ami.connections, 2);
    QVERIFY(rec.statuses.join('\n').contains(QStringLiteral("SANTRALE BAĞLANILAMADI: dalora@127.0.0.1:")));
    QCOMPARE(device.status(), QStringLiteral("SANTRAL BAĞLI: dalora@127.0.0.1:%1").arg(ami.port()));
}

void AmiTest::keepAlive()
{
    FakeAmi ami;
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QString());
    device.setKeepAlive(100, 300);
    device.setBackoff(100, 400);
    Recorder rec(&device);
    device.start();
    QTRY_VERIFY(ami.pings >= 3);
    QCOMPARE(ami.connections, 1);
    // A system that no longer answers, with the connection still open, is left and found again.
    ami.answerPings = false;
    StderrCapture err;
    QTRY_VERIFY_WITH_TIMEOUT(ami.connections >= 2, 5000);
    err.finish();
    QVERIFY(rec.statuses.join('\n').contains(QStringLiteral("santral yanıt vermiyor")));
}

void AmiTest::digestLogin()
{
    FakeAmi ami;
    ami.offersDigest = true;
    ami.scripts = {recording("ami_missed.txt")};
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QString());
    Recorder rec(&device);
    device.start();
    QTRY_COMPARE(rec.calls, QStringList {"05321112233"});
    QCOMPARE(ami.loginSecrets, QStringList {QString()});
    QCOMPARE(ami.loginKeys.size(), 1);
    QVERIFY(!ami.received.contains(ami.secret.toUtf8()));
}

void AmiTest::silentSystemIsRetried_data()
{
    QTest::addColumn<bool>("greets");
    QTest::newRow("says nothing") << false;
    QTest::newRow("greets, never answers the login") << true;
}

void AmiTest::silentSystemIsRetried()
{
    QFETCH(bool, greets);
    FakeAmi ami;
    ami.greets = greets;
    ami.answersLogin = false;
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QString());
    device.setKeepAlive(5000, 200);
    device.setBackoff(100, 400);
    Recorder rec(&device);
    StderrCapture err;
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(ami.connections >= 3, 5000);
    const QString written = err.finish();
    QCOMPARE(device.status(),
             QStringLiteral("SANTRALE BAĞLANILAMADI: dalora@127.0.0.1:%1 (santral yanıt vermiyor); yeniden deneniyor")
                 .arg(ami.port()));
    QCOMPARE(written.count('\n'), 1);
}

QTEST_MAIN(AmiTest)
#include "tst_ami.moc"
