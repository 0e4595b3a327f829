// The telephone system source against a fake manager interface on loopback that checks the
// login and replays recorded event blocks: calls answered, missed and with a late number,
// this desk's extension, a refused login, a dropped connection and the keep-alive.
#include "callerid/amicallerid.h"
#include "callerid/sourcesettings.h"
#include "common/secret.h"
#include "common/settings.h"
#include "fakeami.h"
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
using fixtures::FakeAmi;
using fixtures::Recorder;
using fixtures::recording;
using fixtures::StderrCapture;

Q_DECLARE_METATYPE(callerid::CallState)

class AmiTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs a slot once for each row of the slot with the same name and _data, so the two
    // names must change together. Each test builds its own fake system and source, and none
    // depends on another having run.
    void calls_data();
    void calls();
    void callRecords_data();
    void callRecords();
    void dialsByOriginate_data();
    void dialsByOriginate();
    void settingWithSealedSecret();
    void refusedLogin();
    void droppedConnection();
    void keepAlive();
    void digestLogin();
    void silentSystemIsRetried_data();
    void silentSystemIsRetried();
};

// Each row pairs the raw event blocks the fake system sends with what the source must report. An
// empty extension means the calls of every desk; otherwise only calls that ring this extension may
// show up.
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
    // Nothing may be reported here, so the row rests on the quiet wait in calls() to give a wrong
    // report time to appear.
    QTest::newRow("another desk's call") << answered << "305" << QStringList {} << QStringList {};
    // The legs that rang too hang up while the answered call goes on: the call has not ended.
    const QByteArray talking = answered.left(answered.lastIndexOf("Event: Hangup"));
    QTest::newRow("ring group, a leg hangs up, still talking")
        << talking << "" << QStringList {"02125551234"} << QStringList {"02125551234 answered"};
    QTest::newRow("rang out") << missed << "" << QStringList {"05321112233"} << QStringList {"05321112233 missed"};
    QTest::newRow("number comes late") << late << "201" << QStringList {"02165550000"}
                                       << QStringList {"02165550000 answered", "02165550000 ended"};
    const QByteArray noNumber = recording("ami_no_number.txt");
    // Written by hand and added to the recording to end its call. With it the nameless call must
    // turn to missed; without it no state may be reported at all.
    const QByteArray hangup = "Event: Hangup\r\nPrivilege: call,all\r\nChannel: DAHDI/2-1\r\n"
                              "Uniqueid: 1711015000.80\r\nLinkedid: 1711015000.80\r\nCause: 16\r\n\r\n";
    // The source waits a while for a number and then reports the call as "O" in its place. calls()
    // shortens that wait so the row stays quick.
    QTest::newRow("number never comes, still ringing") << noNumber << "201" << QStringList {"O"} << QStringList {};
    QTest::newRow("number never comes, hung up")
        << noNumber + hangup << "201" << QStringList {"O"} << QStringList {"O missed"};
    // The system gives a call id again whose end this desk never heard: the first call ends
    // there, and the second rings and ends on its own.
    const QByteArray unended = missed.left(missed.lastIndexOf("Event: Hangup"));
    // The second copy differs in the number only, so its ids repeat those of the first. replace()
    // changes its object in place, hence the copy of the constant recording.
    QTest::newRow("a call id used again")
        << unended + QByteArray(missed).replace("05321112233", "05329998877") << ""
        << QStringList {"05321112233", "05329998877"} << QStringList {"05321112233 missed", "05329998877 missed"};
    // All three recordings go over one connection, which shows that nothing of a finished call
    // leaks into the next and that the reports keep their order.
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
    // Must stay below the 500 ms pause further down, or the rows without a number would be
    // compared before "O" is reported.
    device.setNumberWait(300);
    // Connected before start(), so that not even the first report is missed.
    Recorder rec(&device);
    device.start();
    QTRY_COMPARE(device.status(), QStringLiteral("SANTRAL BAĞLI: dalora@127.0.0.1:%1").arg(ami.port()));
    // Every block was read once the last state or a quiet moment has come.
    if (!states.isEmpty())
        QTRY_COMPARE(rec.states.size(), states.size());
    // This also catches reports beyond the expected ones: waiting for the number of states alone
    // would pass before a surplus state or call arrived.
    QTest::qWait(500);
    QCOMPARE(rec.calls, calls);
    QCOMPARE(rec.states, states);
}

// What the source tells of each call: its line, the extension that answered, the talk time by
// the system's own stamps, its id, and the calls this desk's own telephone makes.
void AmiTest::callRecords_data()
{
    // Each expected record reads kind, direction, number, line, extension, duration, id, as
    // Recorder writes it. An empty extension is written "-", and the duration is -1 until the call
    // has ended.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("events");
    const QString trunk = QStringLiteral("PJSIP/trunk-00000011");
    const QString id = QStringLiteral("1711012345.40");
    // This desk is 201 while 202 answers, so the record must name the extension that took the call
    // and not the one that listens.
    QTest::newRow("ring group, answered at another desk")
        << recording("ami_answered.txt")
        << QStringList {"offered in 02125551234 " + trunk + " - -1 " + id,
                        "answered in 02125551234 " + trunk + " 202 -1 " + id,
                        "ended in 02125551234 " + trunk + " 202 0 " + id};
    // A call made from this desk, written out by hand: the channel belongs to 201 and Exten holds
    // the number dialled. The stamps give the talk time, from 1711019004.25 to 1711019069.70,
    // which is 65.45 seconds and is expected as 65.
    const QByteArray outgoing
        = "Event: Newchannel\r\nChannel: PJSIP/201-00000030\r\nCallerIDNum: 201\r\nExten: 05321112233\r\n"
          "Uniqueid: 1711019000.1\r\nLinkedid: 1711019000.1\r\n\r\n"
          "Event: DialBegin\r\nChannel: PJSIP/201-00000030\r\nUniqueid: 1711019000.1\r\nLinkedid: 1711019000.1\r\n"
          "DestChannel: PJSIP/trunk-00000031\r\nDestCallerIDNum: 05321112233\r\nDialString: trunk/05321112233\r\n\r\n"
          "Event: DialEnd\r\nTimestamp: 1711019004.250000\r\nChannel: PJSIP/201-00000030\r\n"
          "Uniqueid: 1711019000.1\r\nLinkedid: 1711019000.1\r\nDialStatus: ANSWER\r\n\r\n"
          "Event: Hangup\r\nTimestamp: 1711019069.700000\r\nChannel: PJSIP/201-00000030\r\n"
          "Uniqueid: 1711019000.1\r\nLinkedid: 1711019000.1\r\nCause: 16\r\n\r\n";
    const QString desk = QStringLiteral("PJSIP/201-00000030");
    // The extension stands in the offered record only; the later two are expected with "-".
    QTest::newRow("this desk calls out") << outgoing
                                         << QStringList {"offered out 05321112233 " + desk + " 201 -1 1711019000.1",
                                                         "answered out 05321112233 " + desk + " - -1 1711019000.1",
                                                         "ended out 05321112233 " + desk + " - 65 1711019000.1"};
}

void AmiTest::callRecords()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, events);
    FakeAmi ami;
    ami.scripts = {script};
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QStringLiteral("201"));
    Recorder rec(&device);
    device.start();
    // Waits for the count alone, then compares the whole list, so a failure shows the records
    // themselves and not only a timeout.
    QTRY_COMPARE(rec.events.size(), events.size());
    QCOMPARE(rec.events, events);
    // The older face hears of incoming calls only.
    QCOMPARE(rec.calls.size(), events.first().contains(QLatin1String(" in ")) ? 1 : 0);
}

// The columns are the dial prefix, the channel form, the number as a user may write it, and the
// digits that must reach the system. An empty channel form stands for the default, PJSIP/%1.
void AmiTest::dialsByOriginate_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("exten");
    // Brackets, dashes and spaces must go, leaving the digits alone.
    QTest::newRow("defaults") << ""
                              << ""
                              << "(0212) 555-12 34"
                              << "02125551234";
    // The prefix 9 goes in front, and of "34 / 35" only the first number is dialled: the part from
    // the slash on is dropped.
    QTest::newRow("outside line, own channel form") << "9"
                                                    << "SIP/%1@santral"
                                                    << "0212 555 12 34 / 35"
                                                    << "902125551234";
    // The plus becomes 00 and the prefix comes before it: 0, then 00, then 49301234567. The space
    // in the expected text is only for reading and is taken out in the test.
    QTest::newRow("international") << "0"
                                   << ""
                                   << "+49 30 1234567"
                                   << "0004930 1234567";
}

void AmiTest::dialsByOriginate()
{
    QFETCH(QString, prefix);
    QFETCH(QString, channel);
    QFETCH(QString, number);
    QFETCH(QString, exten);
    exten.remove(QLatin1Char(' '));
    testsupport::TestFolder folder;
    common::settings::SetValue(settings::kDialPrefixKey, prefix);
    common::settings::SetValue(settings::kDialChannelKey, channel);
    FakeAmi ami;
    // Without an extension there is no telephone of this desk to ring.
    QVERIFY(!AmiCallerId(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QString()).canDial());
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QStringLiteral("201"));
    Recorder rec(&device);
    QVERIFY(device.canDial());
    // Before the login the call cannot go out, and says so.
    device.dial(number);
    // Compared without waiting, so dial() has to report this failure before it returns.
    QCOMPARE(rec.dials.size(), 1);
    QVERIFY(!rec.dials.first().second.ok);
    QVERIFY(rec.dials.first().second.message.contains(QStringLiteral("Santrale bağlı değil")));
    device.start();
    QTRY_VERIFY(device.status().startsWith(QStringLiteral("SANTRAL BAĞLI")));
    device.dial(number);
    QTRY_COMPARE(ami.originates.size(), 1);
    const QByteArray sent = ami.originates.first();
    // %1 takes the extension, so "SIP/%1@santral" must arrive as SIP/201@santral and the default
    // as PJSIP/201.
    const QString wantedChannel = QString(channel.isEmpty() ? QStringLiteral("PJSIP/%1") : channel).arg(201);
    QVERIFY2(sent.contains("Channel: " + wantedChannel.toUtf8() + "\r\n"), sent.constData());
    QVERIFY2(sent.contains("Exten: " + exten.toUtf8() + "\r\n"), sent.constData());
    QVERIFY2(sent.contains("Context: from-internal\r\n"), sent.constData());
    QVERIFY2(sent.contains("Priority: 1\r\n"), sent.constData());
    // Two, because the attempt made before the login is counted as well.
    QTRY_COMPARE(rec.dials.size(), 2);
    // The report carries the number as it was handed to dial(), not the cleaned form sent to the
    // system, so a caller can match it to its own request.
    QCOMPARE(rec.dials.last().first, number);
    QVERIFY(rec.dials.last().second.ok);

    // A system that refuses says why.
    ami.originateAnswer = "Response: Error\r\nMessage: Extension does not exist.\r\n";
    device.dial(number);
    QTRY_COMPARE(rec.dials.size(), 3);
    QVERIFY(!rec.dials.last().second.ok);
    QVERIFY(rec.dials.last().second.message.contains(QStringLiteral("Extension does not exist.")));
}

// Takes the source through its stored form: the setting names user, host and port, while the
// secret is kept apart and sealed. The steps build on each other, as each changes the stored
// secret that the next source finds.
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
    // Create() gives a source of some kind for a bad setting too, so the type is checked and not
    // just the pointer.
    QVERIFY(qobject_cast<AmiCallerId*>(device.get()));
    Recorder rec(device.get());
    device->start();
    QTRY_COMPARE(rec.calls, QStringList {"05321112233"});
    // One login, with the secret opened again to exactly what was stored.
    QCOMPARE(ami.loginSecrets, QStringList {ami.secret});

    // Without a secret nothing is tried, and the status says where to enter it.
    settings::SetAmiSecret(QString());
    QVERIFY(!settings::HasAmiSecret());
    std::unique_ptr<CallerIdDevice> bare(
        CallerIdDevice::Create(QStringLiteral("ami:dalora@127.0.0.1:%1").arg(ami.port())));
    // Captured only to keep the expected warning out of the test's output; the text itself is not
    // compared.
    StderrCapture err;
    bare->start();
    err.finish();
    QCOMPARE(bare->status(),
             QStringLiteral(
                 "SANTRAL PAROLASI TANIMLI DEĞİL: dalora@127.0.0.1:%1 (ARAYAN NUMARA AYARLARI penceresinde girilir)")
                 .arg(ami.port()));
    // Leaves time for a connection that should not happen. The count is still 1 from the first
    // source, so a second would show.
    QTest::qWait(100);
    QCOMPARE(ami.connections, 1);

    // A stored secret that no longer opens (the key lost) is said so, and nothing is tried.
    settings::SetAmiSecret(ami.secret);
    // Removing the file must succeed, which also proves that the key is kept apart from the
    // settings file. The sealed secret stays stored but can no longer be opened.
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

    // Cleared again so that the source below has no secret: start() then only names its address in
    // the status, and the made-up host is not contacted.
    settings::SetAmiSecret(QString());

    // The default port and the forms the setting refuses.
    std::unique_ptr<CallerIdDevice> defaultPort(CallerIdDevice::Create(QStringLiteral("ami:admin@pbx.office")));
    defaultPort->start();
    QVERIFY(defaultPort->status().contains(QStringLiteral("admin@pbx.office:5038")));
    // In turn: no user, an empty user, port 0 and an empty host. Each must give the source that
    // does nothing, not a null pointer or a half-filled one.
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
    // Short pauses keep the test quick, while the upper limit must leave room for three pauses in
    // a row that each exceed the one before.
    device.setBackoff(100, 800);
    Recorder rec(&device);
    StderrCapture err;
    device.start();
    // Four logins give three pauses, the fewest that can show growth twice.
    QTRY_VERIFY_WITH_TIMEOUT(ami.loginTimes.size() >= 4, 10000);
    const QString written = err.finish();
    // The status keeps the system's own reason in brackets, so a user can tell a refused login
    // from a system that cannot be reached.
    QCOMPARE(device.status(),
             QStringLiteral("SANTRAL GİRİŞİ REDDEDİLDİ: dalora@127.0.0.1:%1 (Authentication failed); yeniden deneniyor")
                 .arg(ami.port()));
    QVERIFY(rec.calls.isEmpty());
    // Retried with a growing pause, reported once, and the secret appears nowhere.
    const auto& t = ami.loginTimes;
    QVERIFY2(t[2] - t[1] > t[1] - t[0] && t[3] - t[2] > t[2] - t[1],
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(t[0]).arg(t[1]).arg(t[2]).arg(t[3])));
    // One line break means one message, although at least four logins were refused by then.
    QCOMPARE(written.count('\n'), 1);
    QVERIFY(!written.contains(wrong));
    // Looks through every status reported so far, not just the current one.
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
    // The call cut off by the break gets no state at all: the source cannot know how it went on,
    // and claims neither an end nor a missed call.
    QTRY_COMPARE(rec.states, QStringList {"05321112233 missed"});
    err.finish();
    // Exactly two: the break led to one new connection, and that one held.
    QCOMPARE(ami.connections, 2);
    // Looked up in the history, because by now the current status says connected again.
    QVERIFY(rec.statuses.join('\n').contains(QStringLiteral("SANTRALE BAĞLANILAMADI: dalora@127.0.0.1:")));
    QCOMPARE(device.status(), QStringLiteral("SANTRAL BAĞLI: dalora@127.0.0.1:%1").arg(ami.port()));
}

void AmiTest::keepAlive()
{
    FakeAmi ami;
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QString());
    // Both times are cut to fractions of a second, so that several pings and a missed answer fit
    // into the test.
    device.setKeepAlive(100, 300);
    device.setBackoff(100, 400);
    Recorder rec(&device);
    device.start();
    QTRY_VERIFY(ami.pings >= 3);
    // As long as the pings are answered the first connection has to last.
    QCOMPARE(ami.connections, 1);
    // A system that no longer answers, with the connection still open, is left and found again.
    ami.answerPings = false;
    StderrCapture err;
    QTRY_VERIFY_WITH_TIMEOUT(ami.connections >= 2, 5000);
    err.finish();
    // Checked in the history, since the source may already be connected again and show another
    // status.
    QVERIFY(rec.statuses.join('\n').contains(QStringLiteral("santral yanıt vermiyor")));
}

// When the system offers the digest form, the source must log in with a key and leave the secret
// out. The call arriving proves that the login was accepted.
void AmiTest::digestLogin()
{
    FakeAmi ami;
    ami.offersDigest = true;
    ami.scripts = {recording("ami_missed.txt")};
    AmiCallerId device(ami.user, QStringLiteral("127.0.0.1"), ami.port(), ami.secret, QString());
    Recorder rec(&device);
    device.start();
    QTRY_COMPARE(rec.calls, QStringList {"05321112233"});
    // The login came with an empty secret field and one key, and the last check makes sure that
    // the secret does not occur in anything the fake system recorded as received.
    QCOMPARE(ami.loginSecrets, QStringList {QString()});
    QCOMPARE(ami.loginKeys.size(), 1);
    QVERIFY(!ami.received.contains(ami.secret.toUtf8()));
}

// The two places where a system can fall silent: before its greeting, and after it when the login
// waits for an answer. Both must end in the same status and the same single message.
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
    // The first time is as long as the whole limit below, so three connections within five seconds
    // can only come from the short second one.
    device.setKeepAlive(5000, 200);
    device.setBackoff(100, 400);
    Recorder rec(&device);
    StderrCapture err;
    device.start();
    // Three connections mean that the source gave up and tried again at least twice.
    QTRY_VERIFY_WITH_TIMEOUT(ami.connections >= 3, 5000);
    const QString written = err.finish();
    QCOMPARE(device.status(),
             QStringLiteral("SANTRALE BAĞLANILAMADI: dalora@127.0.0.1:%1 (santral yanıt vermiyor); yeniden deneniyor")
                 .arg(ami.port()));
    // However many attempts fail for the same reason, standard error gets one line, as with the
    // refused login.
    QCOMPARE(written.count('\n'), 1);
}

// Creates the application object whose event loop the sockets and timers on both sides need. The
// moc file is included below because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(AmiTest)
#include "tst_ami.moc"
