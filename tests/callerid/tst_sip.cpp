// The SIP source against a real SIP server (registrar and forking proxy with digest logins) and
// real SIP telephones on loopback: calls answered on the telephone, rung out and given up by
// the caller, the caller's identity, refused logins, a server restart, both transports, "ARA"
// through the desk's telephone, and input that is not a call to this desk.
#include "callerid/calleridsettings.h"
#include "callerid/callerpopup.h"
#include "callerid/incomingcalls.h"
#include "callerid/sipagent.h"
#include "callerid/sipcallerid.h"
#include "callerid/sourcesettings.h"
#include "common/secret.h"
#include "common/settings.h"
#include "fixtures.h"
#include "shell/mainwindow.h"
#include "shell/programflow.h"
#include "siplab.h"
#include "sourcehelpers.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

using callerid::CallEvent;
using callerid::SipCallerId;

namespace {

// The server's account 201, the desk's telephone and the program's source all log in with this one
// password, so a change here reaches the three together.
const QString kDeskPassword = QStringLiteral("masa-201-parola");

// Every call event a source reports, and the outcome of each dial.
struct Events {
    QList<CallEvent> calls;
    QList<QPair<QString, callerid::DialResult>> dials;
    // The lambdas hold the address of this object. An Events must therefore stay where it was
    // built, and the device must not report after it is gone.
    explicit Events(callerid::CallerIdDevice* d)
    {
        QObject::connect(d, &callerid::CallerIdDevice::callEvent, [this](const CallEvent& e) { calls << e; });
        QObject::connect(d, &callerid::CallerIdDevice::dialFinished,
                         [this](const QString& n, const callerid::DialResult& r) { dials << qMakePair(n, r); });
    }
    // Counts one kind only. calls.size() counts offers and endings together, which does not help
    // where many calls overlap.
    int count(CallEvent::Kind kind) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [kind](const CallEvent& e) { return e.kind == kind; }));
    }
};

// Writes a bare INVITE by hand, for messages no real telephone would send. callId also serves as
// Via branch and From tag, so two different ids are two separate calls and not a repeat of one.
// extra is inserted before the last header and must be whole header lines, each ended with CRLF.
QString sipInvite(const QString& toUser, const QString& callId, const QString& local, const QByteArray& extra = {})
{
    // The three-argument arg() fills the places in one pass, so a percent sign inside a value is
    // not taken for another place. Via and Contact name port 9, on which these tests open no
    // socket, so replies sent there reach nobody.
    return QStringLiteral("INVITE sip:%1@%2 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-%3\r\n"
                          "Max-Forwards: 70\r\n"
                          "From: \"Sahte\" <sip:05559998877@127.0.0.1>;tag=%3\r\n"
                          "To: <sip:%1@127.0.0.1>\r\n"
                          "Call-ID: %3\r\n"
                          "CSeq: 1 INVITE\r\n"
                          "Contact: <sip:05559998877@127.0.0.1:9>\r\n")
               .arg(toUser, local, callId)
           + QString::fromLatin1(extra) + QStringLiteral("Content-Length: 0\r\n\r\n");
}

} // namespace

// One SIP server serves the whole run, while the folder and the dialogs are new for each test.
// Server state such as registration counts therefore carries over from test to test, and a test
// that stops the server must start it again.
class SipTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void parsesTheDeviceSetting_data();
    void parsesTheDeviceSetting();
    void dialString_data();
    void dialString();
    void callerFromTheHeaders_data();
    void callerFromTheHeaders();
    void callEndings_data();
    void callEndings();
    void callReachesThePopupAndTheLog();
    void callerIdentity_data();
    void callerIdentity();
    void refusedLogin_data();
    void refusedLogin();
    void serverRestart();
    void staysRegisteredPastExpiry();
    void tlsVerifiesTheServer();
    void dialThroughTheDeskTelephone();
    void badInputMakesNoCall_data();
    void badInputMakesNoCall();
    void floodOfOffersIsBounded();
    void settingsWindowTriesAndSealsThePassword();

private:
    std::unique_ptr<SipCallerId> desk(const QString& transport, const QString& password = kDeskPassword,
                                      const QString& extension = QStringLiteral("201"));
    std::unique_ptr<siplab::Phone> phone(const QString& user, const QString& display, const QString& transport,
                                         const QString& options);
    // The customer 02125550123 ("Ayşe Yılmaz") registered and dialling the desk's extension;
    // null when any of it failed.
    std::unique_ptr<siplab::Phone> customerDials(const QString& transport);
    // A whole call from the customer reaches the source: offered, then ended.
    void callGetsThrough(const Events& events, const QString& transport);
    // Reads the port from the server, so it may be called only between initTestCase() and
    // cleanupTestCase().
    QString serverUri(const QString& user) const
    {
        return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(m_server->port());
    }

    std::unique_ptr<siplab::Server> m_server;
    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
};

void SipTest::initTestCase()
{
    shell::PrepareApplication();
    // 201 is the desk and 02125550123 the usual customer. 7001 and 203 are the callers in
    // callerIdentity(). The last account is named exactly as dialThroughTheDeskTelephone() dials
    // it: prefix 9 followed by 05321234567.
    m_server = std::make_unique<siplab::Server>(
        QList<QPair<QString, QString>> {
            {QStringLiteral("201"), kDeskPassword},
            {QStringLiteral("02125550123"), QStringLiteral("arayan-1")},
            {QStringLiteral("7001"), QStringLiteral("hat-7001")},
            {QStringLiteral("203"), QStringLiteral("gizli-203")},
            {QStringLiteral("905321234567"), QStringLiteral("musteri-1")},
        },
        4000);
    // When initTestCase() fails, Qt Test runs none of the tests, so a server that does not come up
    // gives one failure with its log instead of a row of timeouts.
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
}

void SipTest::cleanupTestCase() { m_server.reset(); }

void SipTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void SipTest::cleanup()
{
    // settingsWindowTriesAndSealsThePassword() creates its window without a parent, so no other
    // object deletes it. It goes before the dialogs and the folder.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Form16"))
            delete w;
    m_dialogs.reset();
    m_folder.reset();
}

std::unique_ptr<SipCallerId> SipTest::desk(const QString& transport, const QString& password, const QString& extension)
{
    const auto address = callerid::SipAddress::Parse(serverUri(extension) + QStringLiteral(";transport=") + transport);
    auto d = std::make_unique<SipCallerId>(*address, password);
    // Shortens waits so that the tests run quickly. Not every wait follows these values:
    // tlsVerifiesTheServer() still has to sit through the protocol's own 32 s.
    d->setTimings(500, 200, 1000);
    return d;
}

// Starts a baresip process logged in at the shared server. Only the start is checked here; a
// caller that needs the registration must call waitRegistered() itself.
std::unique_ptr<siplab::Phone> SipTest::phone(const QString& user, const QString& display, const QString& transport,
                                              const QString& options)
{
    auto p = std::make_unique<siplab::Phone>(user, display, QStringLiteral("127.0.0.1:%1").arg(m_server->port()),
                                             transport, options);
    if (!p->start()) {
        qWarning().noquote() << "baresip did not start:" << p->log();
        return nullptr;
    }
    return p;
}

std::unique_ptr<siplab::Phone> SipTest::customerDials(const QString& transport)
{
    auto caller = phone(QStringLiteral("02125550123"), QStringLiteral("Ayşe Yılmaz"), transport,
                        QStringLiteral("auth_pass=arayan-1;regint=600"));
    // The order counts: the null check guards the two calls after it, and the registration has to
    // stand before the telephone dials.
    if (!caller || !caller->waitRegistered()
        || !caller->command(QStringLiteral("dial"), serverUri(QStringLiteral("201"))))
        return nullptr;
    return caller;
}

// Expects an events list that is still empty, since it waits for exactly one entry and then two. A
// failed check returns from this helper only: the test is marked as failed, but the lines after
// the call still run.
void SipTest::callGetsThrough(const Events& events, const QString& transport)
{
    auto caller = customerDials(transport);
    QVERIFY(caller);
    QTRY_COMPARE_WITH_TIMEOUT(events.calls.size(), 1, 10000);
    QCOMPARE(events.calls[0].number, QStringLiteral("02125550123"));
    // The caller hangs up without anyone having answered, which gives the second event, the
    // ending.
    QVERIFY(caller->command(QStringLiteral("hangup")));
    QTRY_COMPARE_WITH_TIMEOUT(events.calls.size(), 2, 10000);
}

// An accepted setting is compared in its normal form, user@host:port (transport). Without a port
// the result is 5060, or 5061 for TLS. Scheme and transport may be written in capitals.
void SipTest::parsesTheDeviceSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("parsed"); // empty: refused

    QTest::newRow("plain") << "sip:201@pbx.ofis.local"
                           << "201@pbx.ofis.local:5060 (udp)";
    QTest::newRow("port and tcp") << "SIP:201@10.0.0.5:5080;transport=TCP"
                                  << "201@10.0.0.5:5080 (tcp)";
    QTest::newRow("tls by parameter") << "sip:201@santral.example.com;transport=tls"
                                      << "201@santral.example.com:5061 (tls)";
    // The scheme alone brings TLS and its port, with no transport parameter. The row further down
    // that asks for sips over UDP contradicts itself and is refused, not corrected.
    QTest::newRow("sips") << "sips:3001@santral.example.com"
                          << "3001@santral.example.com:5061 (tls)";
    // The brackets keep the colons of the address apart from the one before the port.
    QTest::newRow("v6") << "sip:201@[fd00::5]:5062"
                        << "201@[fd00::5]:5062 (udp)";
    QTest::newRow("sips over udp") << "sips:201@host;transport=udp"
                                   << "";
    QTest::newRow("unknown transport") << "sip:201@host;transport=sctp"
                                       << "";
    QTest::newRow("no extension") << "sip:@host"
                                  << "";
    QTest::newRow("no host") << "sip:201@"
                             << "";
    // 70000 is above 65535, the highest port there is. It is refused rather than cut down to 16
    // bits, which would give 4464.
    QTest::newRow("bad port") << "sip:201@host:70000"
                              << "";
    // A parameter other than the transport makes the whole setting invalid; it is not silently
    // ignored.
    QTest::newRow("other parameter") << "sip:201@host;lr"
                                     << "";
    QTest::newRow("blank in host") << "sip:201@pbx ofis"
                                   << "";
    QTest::newRow("other scheme") << "tel:201"
                                  << "";
}

void SipTest::parsesTheDeviceSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, parsed);
    const auto address = callerid::SipAddress::Parse(setting);
    // A refused setting has no address and is compared as the empty string, which is how the rows
    // mark it.
    QCOMPARE(address ? address->text() : QString(), parsed);
    // The factory takes what the parser takes, and names the rest a bad setting.
    const std::unique_ptr<callerid::CallerIdDevice> device(
        callerid::CallerIdDevice::CreateWith(setting, QString(), QString()));
    // CreateWith() gives back a device even for a bad setting, since the next check calls it
    // without a null test. It is merely no SIP source and cannot dial. Nothing is started here, so
    // the host names in the rows are not contacted.
    QCOMPARE(qobject_cast<SipCallerId*>(device.get()) != nullptr, !parsed.isEmpty());
    QCOMPARE(device->canDial(), !parsed.isEmpty());
}

void SipTest::dialString_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("dialled");

    QTest::newRow("written freely") << "(0212) 555-12 34"
                                    << ""
                                    << "02125551234";
    // The blanks go and the prefix comes in front: 9 and 05321234567 make 905321234567.
    QTest::newRow("outside line") << "0532 123 45 67"
                                  << "9"
                                  << "905321234567";
    // A short number is a telephone inside the office, so the outside-line prefix would send it
    // the wrong way.
    QTest::newRow("extension keeps no prefix") << "204"
                                               << "9"
                                               << "204";
    // The plus sign survives at the front, while the blanks between the digits go.
    QTest::newRow("international") << "+90 212 555 12 34"
                                   << ""
                                   << "+902125551234";
    QTest::newRow("service code") << "*72#"
                                  << ""
                                  << "*72#";
    // Only the digits of the text are left: 0212 before the sign and the 1 at the end, which make
    // 02121. The characters that could turn a number into another address or add a parameter do
    // not get through.
    QTest::newRow("letters and uri tricks dropped") << "0212@evil;x=1"
                                                    << ""
                                                    << "02121";
    // Without a digit in the number the result is empty, not the prefix alone. Otherwise the desk
    // would dial a bare 9.
    QTest::newRow("nothing to dial") << "TANIMSIZ"
                                     << "9"
                                     << "";
    // The prefix is filtered as well: "0 " becomes 0, and 0 before 02125551234 gives 002125551234.
    QTest::newRow("prefix digits only") << "02125551234"
                                        << "0 "
                                        << "002125551234";
}

void SipTest::dialString()
{
    QFETCH(QString, number);
    QFETCH(QString, prefix);
    QFETCH(QString, dialled);
    QCOMPARE(callerid::SipDialString(number, prefix), dialled);
}

// The identities stand in order of preference: the asserted one, the party id, then the From
// header. A number of P means withheld and O means not available; both take the place of a number.
void SipTest::callerFromTheHeaders_data()
{
    using callerid::SipIdentity;
    using Ids = std::vector<SipIdentity>;
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<bool>("privacy");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");

    // A default SipIdentity stands for a header that was not sent. The flag at the front of the
    // other values says that the header was present.
    const SipIdentity none;
    const SipIdentity from {true, "02125550123", "Ayşe Yılmaz"};
    QTest::newRow("from") << Ids {none, none, from} << false << "02125550123"
                          << "Ayşe Yılmaz";
    QTest::newRow("asserted first") << Ids {{true, "02165550177", "Merkez"}, {true, "1", ""}, from} << false
                                    << "02165550177"
                                    << "Merkez";
    // The chosen identity has a number but no name, and the name stays empty. Number and name come
    // from the same header: the name in From is not joined to another header's number.
    QTest::newRow("party id next") << Ids {none, {true, "+902125550100", ""}, from} << false << "+902125550100"
                                   << "";
    // A wish for privacy outranks the asserted identity. The name is withheld together with the
    // number, although both were sent.
    QTest::newRow("privacy asked") << Ids {{true, "02165550177", "Merkez"}, none, from} << true << "P"
                                   << "";
    // The user name anonymous counts as withheld even when no privacy was asked for.
    QTest::newRow("anonymous") << Ids {none, none, {true, "anonymous", "Anonymous"}} << false << "P"
                               << "";
    // A user part without digits is no telephone number, but its display name is still of use and
    // is kept.
    QTest::newRow("no digits") << Ids {none, none, {true, "resepsiyon", "Resepsiyon"}} << false << "O"
                               << "Resepsiyon";
    // 65 characters are too many. The number is dropped as a whole and not cut, since a shortened
    // number would be somebody else's.
    QTest::newRow("overlong") << Ids {none, none, {true, std::string(65, '5'), ""}} << false << "O"
                              << "";
    // The line break is not taken out to make 0212555; the whole number is refused.
    QTest::newRow("control characters") << Ids {none, none, {true, "0212\n555", ""}} << false << "O"
                                        << "";
    QTest::newRow("nothing") << Ids {none, none, none} << false << "O"
                             << "";
}

void SipTest::callerFromTheHeaders()
{
    QFETCH(std::vector<callerid::SipIdentity>, ids);
    QFETCH(bool, privacy);
    QFETCH(QString, number);
    QFETCH(QString, name);
    // A plain function on values, so the order of preference is tested here without a server or a
    // telephone.
    const callerid::SipCaller caller = callerid::ChooseCaller(ids, privacy);
    QCOMPARE(QString::fromStdString(caller.number), number);
    QCOMPARE(QString::fromStdString(caller.name), name);
}

// The kind is carried as an int and compared as one in callEndings(). The ending "ring out"
// matches neither branch there: nobody does anything, and the server's ring time ends the call.
void SipTest::callEndings_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("kind");

    QTest::newRow("answered on the telephone, udp") << "udp"
                                                    << "answer" << int(CallEvent::Kind::Answered);
    QTest::newRow("answered on the telephone, tcp") << "tcp"
                                                    << "answer" << int(CallEvent::Kind::Answered);
    QTest::newRow("rings out, tcp") << "tcp"
                                    << "ring out" << int(CallEvent::Kind::Missed);
    QTest::newRow("caller gives up, udp") << "udp"
                                          << "give up" << int(CallEvent::Kind::Missed);
}

void SipTest::callEndings()
{
    QFETCH(QString, transport);
    QFETCH(QString, ending);
    QFETCH(int, kind);

    // The telephone and the program both register as extension 201. The server offers a call for
    // 201 to every registration, so the program can see the call without taking it from the
    // telephone.
    auto telephone = phone(QStringLiteral("201"), QStringLiteral("Masa"), transport,
                           QStringLiteral("auth_pass=%1;regint=600").arg(kDeskPassword));
    QVERIFY(telephone);
    QVERIFY2(telephone->waitRegistered(), qPrintable(telephone->log()));
    auto source = desk(transport);
    Events events(source.get());
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 10000);
    QVERIFY(source->status().startsWith(QStringLiteral("SIP KAYITLI: 201@127.0.0.1")));

    // The caller always uses UDP, whatever the row says. The row's transport is that of the desk's
    // side, so the tcp rows also have the server pass a call from one transport to the other.
    auto caller = customerDials(QStringLiteral("udp"));
    QVERIFY(caller);
    // The call reaches both the telephone and the program.
    QVERIFY2(telephone->waitFor(QStringLiteral("CALL_INCOMING")), qPrintable(telephone->log()));
    QTRY_COMPARE_WITH_TIMEOUT(events.calls.size(), 1, 10000);
    // A copy and not a reference: the list grows when the ending arrives, and growing may move its
    // elements.
    const CallEvent offer = events.calls.first();
    QCOMPARE(offer.kind, CallEvent::Kind::Offered);
    QCOMPARE(offer.number, QStringLiteral("02125550123"));
    QCOMPARE(offer.name, QStringLiteral("Ayşe Yılmaz"));
    QCOMPARE(offer.source, QStringLiteral("sip"));
    QVERIFY(!offer.callId.isEmpty());
    QVERIFY(!offer.outgoing);

    // The telephone takes the call, not the program. The source must learn from the server that
    // its own offer ended because the call was answered elsewhere, and report Answered where a
    // plain ending would be Missed.
    if (ending == QLatin1String("answer")) {
        QVERIFY(telephone->command(QStringLiteral("accept")));
        QVERIFY2(caller->waitFor(QStringLiteral("CALL_ESTABLISHED")), qPrintable(telephone->log() + caller->log()));
    } else if (ending == QLatin1String("give up")) {
        QVERIFY(caller->command(QStringLiteral("hangup")));
    }
    // Rung out: the server gives up after its ring time.
    QTRY_COMPARE_WITH_TIMEOUT(events.calls.size(), 2, 15000);
    QCOMPARE(int(events.calls[1].kind), kind);
    // The same callId ties the ending to its offer, which is what a receiver needs when several
    // calls run at once.
    QCOMPARE(events.calls[1].callId, offer.callId);
    QCOMPARE(events.calls[1].number, offer.number);
    // The answered call is still up at this point. It is hung up only now, after the Answered
    // event was checked, so that the wait below also covers the end of the conversation: it must
    // add no third event.
    if (ending == QLatin1String("answer")) {
        QVERIFY(caller->command(QStringLiteral("hangup")));
        QVERIFY(caller->waitFor(QStringLiteral("CALL_CLOSED")));
    }
    // Shown once, ended once: nothing follows.
    QTest::qWait(500);
    QCOMPARE(events.calls.size(), 2);
}

// The whole way through the program: the stored settings make the source, its call opens the
// popup, and the end of the call leaves one line in the log.
void SipTest::callReachesThePopupAndTheLog()
{
    // The company's number is stored with blanks, 0212 555 01 23, and the call arrives as
    // 02125550123. The match must not depend on how it was written.
    fixtures::AddCompany({QStringLiteral("ALFA LTD"), QString(), QStringLiteral("0212 555 01 23")});
    // Stored before the main window is built, because that is when the program picks its source.
    callerid::settings::SetDevice(serverUri(QStringLiteral("201")));
    callerid::settings::SetSipPassword(kDeskPassword);
    auto main = std::make_unique<shell::MainWindow>();
    main->show();
    QTRY_VERIFY_WITH_TIMEOUT(main->incomingCalls()->deviceStatus().startsWith(QStringLiteral("SIP KAYITLI")), 10000);
    auto* popup = main->findChild<callerid::CallerPopup*>(QStringLiteral("Frame1"));
    QVERIFY(popup);

    auto caller = customerDials(QStringLiteral("udp"));
    QVERIFY(caller);
    QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
    // The popup shows the company found in the records and not the display name Ayşe Yılmaz that
    // came with the call.
    QCOMPARE(popup->findChild<QPlainTextEdit*>(QStringLiteral("Text2"))->toPlainText(), QStringLiteral("ALFA LTD"));
    QVERIFY(caller->command(QStringLiteral("hangup")));
    QVERIFY(caller->waitFor(QStringLiteral("CALL_CLOSED")));
    // Logged once, for the company the number belongs to.
    QTRY_COMPARE_WITH_TIMEOUT(fixtures::Calls().size(), 1, 5000);
    QCOMPARE(fixtures::Calls().at(0).at(0), QStringLiteral("ALFA LTD"));
    // Leaves time for a second entry, which would appear if the offer and the ending were each
    // logged as a call.
    QTest::qWait(500);
    QCOMPARE(fixtures::Calls().size(), 1);
}

void SipTest::callerIdentity_data()
{
    QTest::addColumn<QString>("account"); // the caller's baresip account line, before its options
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");

    // A trunk line: the server asserts the outside number over the line's own.
    QTest::newRow("asserted by the server") << "Hat"
                                            << "7001"
                                            << "auth_pass=hat-7001;regint=600"
                                            << "02165550177"
                                            << "Merkez Şube";
    // The caller withholds the number: an anonymous address, the login kept apart.
    QTest::newRow("withheld") << "Anonymous"
                              << "anonymous"
                              << "auth_user=203;auth_pass=gizli-203;regint=0"
                              << "P"
                              << "";
}

void SipTest::callerIdentity()
{
    QFETCH(QString, account);
    QFETCH(QString, user);
    QFETCH(QString, options);
    QFETCH(QString, number);
    QFETCH(QString, name);

    auto source = desk(QStringLiteral("udp"));
    Events events(source.get());
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 10000);
    auto caller = std::make_unique<siplab::Phone>(user, account, QStringLiteral("127.0.0.1:%1").arg(m_server->port()),
                                                  QStringLiteral("udp"), options);
    QVERIFY(caller->start());
    // With regint=0 the telephone never registers, so waiting for it would only time out. It can
    // still call, and logs in when the server asks for it.
    if (!options.contains(QLatin1String("regint=0")))
        QVERIFY(caller->waitRegistered());
    QVERIFY(caller->command(QStringLiteral("dial"), serverUri(QStringLiteral("201"))));
    QTRY_COMPARE_WITH_TIMEOUT(events.calls.size(), 1, 10000);
    // In the trunk row the telephone calls as 7001, yet the number must be 02165550177, the one
    // the server asserts. In the other row the login 203 must not show up in place of P.
    QCOMPARE(events.calls[0].number, number);
    QCOMPARE(events.calls[0].name, name);
    QVERIFY(caller->command(QStringLiteral("hangup")));
    QTRY_COMPARE_WITH_TIMEOUT(events.calls.size(), 2, 10000);
    // Hung up before anybody answered, so the ending is a missed call.
    QCOMPARE(events.calls[1].kind, CallEvent::Kind::Missed);
}

void SipTest::refusedLogin_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("why");

    // The wrong password and the unknown extension share one explanation, because the same 401
    // answer comes back for both. Only a password that was never given can be told apart, and its
    // row expects another text.
    QTest::newRow("wrong password") << "201"
                                    << "yanlis-parola"
                                    << "dahili numara ya da parola kabul edilmedi";
    QTest::newRow("unknown extension") << "299"
                                       << "bir-parola"
                                       << "dahili numara ya da parola kabul edilmedi";
    QTest::newRow("no password") << "201"
                                 << ""
                                 << "sunucu parola istiyor";
}

void SipTest::refusedLogin()
{
    QFETCH(QString, extension);
    QFETCH(QString, password);
    QFETCH(QString, why);

    // The capture starts before the source exists, so that nothing the source writes from its
    // first moment on is lost.
    fixtures::StderrCapture err;
    auto source = desk(QStringLiteral("tcp"), password, extension);
    QStringList statuses;
    connect(source.get(), &callerid::CallerIdDevice::statusChanged, [&statuses](const QString& s) { statuses << s; });
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->status().startsWith(QStringLiteral("SIP KAYDI REDDEDİLDİ")), 10000);
    // The server's answer is named, and the retries keep at it.
    QVERIFY2(source->status().contains(QStringLiteral("401 Unauthorized")), qPrintable(source->status()));
    QVERIFY(source->status().contains(why));
    QVERIFY(!source->isRegistered());
    // Long enough for retries at the shortened timings. A retry must not make the refused login
    // look registered.
    QTest::qWait(1500);
    QVERIFY(!source->isRegistered());
    // The source is destroyed before the capture is read, so the text also holds whatever it
    // writes while shutting down.
    source.reset();
    const QString written = err.finish();
    // Said once on standard error, not at every retry, and never with the password.
    QCOMPARE(written.count(QStringLiteral("SIP KAYDI REDDEDİLDİ")), 1);
    // Every string contains the empty string, so the check would fail in the row without a
    // password and is left out there.
    if (!password.isEmpty())
        QVERIFY(!written.contains(password));
}

void SipTest::serverRestart()
{
    auto source = desk(QStringLiteral("udp"));
    Events events(source.get());
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 10000);
    // UDP has no connection that could break, so the source does not notice the loss at once. That
    // is why the wait below may take up to 40 s.
    m_server->stop();
    // The keep-alive finds the server gone.
    QTRY_VERIFY_WITH_TIMEOUT(source->status().startsWith(QStringLiteral("SIP SUNUCUSUNA ULAŞILAMADI")), 40000);
    QVERIFY(!source->isRegistered());
    // The source keeps the address it was built with, so the server must come back on the same
    // port. The restart also leaves the shared server running for the tests that follow.
    QVERIFY2(m_server->start(), qPrintable(m_server->log()));
    // Back by itself, registered again: a call reaches it.
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 20000);
    callGetsThrough(events, QStringLiteral("tcp"));
}

void SipTest::staysRegisteredPastExpiry()
{
    // Renewals and expiry both count in whole seconds at both ends: a life this long leaves
    // the renewal seconds to spare, however loaded the machine.
    const int life = 15;
    auto source = desk(QStringLiteral("tcp"));
    // Set before start(), since the first registration already asks for this life. The first value
    // is the registration's life in seconds, the second the limit on ringing.
    source->setLimits(life, 300);
    Events events(source.get());
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 10000);
    // The server is shared and may have counted registrations of 201 in earlier tests, so only the
    // difference to this number tells anything.
    const int first = m_server->registrations(QStringLiteral("201"));
    QVERIFY(first > 0);
    // Past the first registration's life, with renewals seen at the server: only they keep
    // it sending calls here.
    QElapsedTimer since;
    since.start();
    // Both conditions are needed. More than 15000 ms must have passed, so that the first
    // registration would have run out, and the server must have seen two more. The wait is bounded
    // at three lives, 45000 ms.
    QTRY_VERIFY2_WITH_TIMEOUT(since.elapsed() > life * 1000
                                  && m_server->registrations(QStringLiteral("201")) >= first + 2,
                              qPrintable(m_server->log()), 3 * life * 1000);
    QVERIFY(source->isRegistered());
    callGetsThrough(events, QStringLiteral("udp"));
}

void SipTest::tlsVerifiesTheServer()
{
    // A server of its own, because TLS has to be switched on before the start and the shared one
    // already runs without it.
    siplab::Server server({{QStringLiteral("201"), kDeskPassword}});
    const quint16 tlsPort = server.enableTls();
    QVERIFY(tlsPort);
    QVERIFY2(server.start(), qPrintable(server.log()));
    const auto address = callerid::SipAddress::Parse(QStringLiteral("sips:201@127.0.0.1:%1").arg(tlsPort));
    QVERIFY(address);
    {
        // Its certificate is signed by nobody the system trusts: no registration, no password sent.
        SipCallerId untrusted(*address, kDeskPassword);
        untrusted.setTimings(500, 200, 1000);
        untrusted.start();
        // The refused connection shows once the request gives up, after the protocol's 32 s.
        QTRY_VERIFY_WITH_TIMEOUT(untrusted.status().startsWith(QStringLiteral("SIP SUNUCUSUNA ULAŞILAMADI")), 45000);
        // The status says only that the certificate may be the cause. The source sees a request
        // that got no answer, not the reason for it.
        QVERIFY(untrusted.status().contains(QStringLiteral("sertifikası doğrulanamamış olabilir")));
        QTest::qWait(1000);
        QVERIFY(!untrusted.isRegistered());
    }
    // The office's own certificate named in the settings: trusted.
    callerid::settings::SetDevice(QStringLiteral("sips:201@127.0.0.1:%1").arg(tlsPort));
    callerid::settings::SetSipPassword(kDeskPassword);
    common::settings::SetValue(QStringLiteral("CallerId/SipCaFile"), server.certificate());
    const std::unique_ptr<callerid::CallerIdDevice> trusted(
        callerid::CallerIdDevice::Create(callerid::settings::Device()));
    auto* sip = qobject_cast<SipCallerId*>(trusted.get());
    QVERIFY(sip);
    sip->start();
    QTRY_VERIFY_WITH_TIMEOUT(sip->isRegistered(), 15000);
    QVERIFY(sip->status().startsWith(QStringLiteral("SIP KAYITLI: 201@127.0.0.1")));
}

void SipTest::dialThroughTheDeskTelephone()
{
    // The prefix is kept in the settings and not handed to the source, so it is stored before
    // anything is dialled.
    common::settings::SetValue(QStringLiteral("CallerId/DialPrefix"), QStringLiteral("9"));
    // This telephone answers a call by itself, as a desk telephone does on the hint.
    auto telephone = phone(QStringLiteral("201"), QStringLiteral("Masa"), QStringLiteral("udp"),
                           QStringLiteral("auth_pass=%1;regint=600;answermode=auto").arg(kDeskPassword));
    QVERIFY(telephone);
    QVERIFY(telephone->waitRegistered());
    auto customer = phone(QStringLiteral("905321234567"), QStringLiteral("Müşteri"), QStringLiteral("udp"),
                          QStringLiteral("auth_pass=musteri-1;regint=600"));
    QVERIFY(customer);
    QVERIFY(customer->waitRegistered());
    auto source = desk(QStringLiteral("udp"));
    Events events(source.get());
    QVERIFY(source->canDial());
    // Dialling before start() must fail and report at once: the result is checked on the next line
    // without waiting. It stays in the list as the first entry, so the real attempt further down
    // is the second.
    source->dial(QStringLiteral("0532 123 45 67"));
    // Not registered yet: said at once, nothing rings.
    QCOMPARE(events.dials.size(), 1);
    QVERIFY(!events.dials[0].second.ok);
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 10000);

    // The program has no speech of its own. It calls the desk's telephone first, and once that has
    // answered, has it call the customer.
    source->dial(QStringLiteral("0532 123 45 67"));
    QVERIFY2(telephone->waitFor(QStringLiteral("CALL_ESTABLISHED")), qPrintable(telephone->log()));
    // The telephone calls the number with the outside-line prefix: the customer's rings from the desk.
    QVERIFY2(customer->waitFor(QStringLiteral("CALL_INCOMING")), qPrintable(telephone->log()));
    // The customer sees the desk's extension as the caller, so a call back reaches the desk.
    QVERIFY(customer->lastEvent(QStringLiteral("CALL_INCOMING"))
                .value(QStringLiteral("peeruri"))
                .toString()
                .startsWith(QStringLiteral("sip:201@")));
    QTRY_COMPARE_WITH_TIMEOUT(events.dials.size(), 2, 10000);
    // The result carries the number as it was given to dial(), blanks included, and not the
    // 905321234567 that was sent. A receiver can match it with its own request.
    QCOMPARE(events.dials[1].first, QStringLiteral("0532 123 45 67"));
    QVERIFY2(events.dials[1].second.ok, qPrintable(events.dials[1].second.message));
    // The desk's own call to its telephone is no incoming call.
    QCOMPARE(events.calls.size(), 0);
    QVERIFY(customer->command(QStringLiteral("accept")));
    QVERIFY(telephone->waitFor(QStringLiteral("CALL_ESTABLISHED")));
    QVERIFY(customer->command(QStringLiteral("hangup")));
    QVERIFY(customer->waitFor(QStringLiteral("CALL_CLOSED")));
    // Checked again at the end, since the customer's answer and hang-up must not turn into call
    // events either.
    QCOMPARE(events.calls.size(), 0);
}

void SipTest::badInputMakesNoCall_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("udp") << "udp";
    QTest::newRow("tcp") << "tcp";
}

void SipTest::badInputMakesNoCall()
{
    QFETCH(QString, transport);
    auto source = desk(transport);
    Events events(source.get());
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 10000);
    const QString local = source->localAddress();
    // Taken from the last colon, because an IPv6 address has colons of its own before the port.
    const int colon = local.lastIndexOf(QLatin1Char(':'));
    const quint16 port = quint16(local.mid(colon + 1).toUInt());
    QVERIFY(port > 0);

    // Six messages made by hand come first and the flood after them. The TCP branch relies on this
    // order: it sends the first eight, which are these six and two of the flood.
    QList<QByteArray> junk;
    // The length is given because the data begins with a zero byte, at which a C string would end:
    // 3 odd bytes, 7 letters and 4 line-end bytes make 14. The oversized header is 60000 bytes for
    // UDP, since a datagram holds no more than about 65500, and 200000 for TCP.
    junk << QByteArray("\x00\xff\x13garbage\r\n\r\n", 14) << "INVITE\r\n\r\n"
         << "SIP/2.0 200 OK\r\nCall-ID: x\r\n\r\n"
         << sipInvite(QStringLiteral("201"), QStringLiteral("broken-cseq"), local)
                .replace("CSeq: 1 INVITE", "CSeq: x")
                .toUtf8()
         // An offer for another extension.
         << sipInvite(QStringLiteral("999"), QStringLiteral("other-ext"), local).toUtf8()
         // A header far past any telephone's.
         << sipInvite(QStringLiteral("201"), QStringLiteral("huge"), local,
                      "X-Pad: " + QByteArray(transport == QLatin1String("udp") ? 60000 : 200000, 'a') + "\r\n")
                .toUtf8();
    // Well-formed offers, but for extension 202. The source is 201, so not one of them may be
    // shown, however many there are.
    for (int i = 0; i < 200; ++i)
        junk << sipInvite(QStringLiteral("202"), QStringLiteral("flood-%1").arg(i), local).toUtf8();
    if (transport == QLatin1String("udp")) {
        QUdpSocket s;
        for (const QByteArray& d : std::as_const(junk))
            s.writeDatagram(d, QHostAddress::LocalHost, port);
    } else {
        // Each on a connection of its own, the way a stream parser sees its worst.
        for (const QByteArray& d : std::as_const(junk).mid(0, 8)) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(s.waitForConnected(2000));
            s.write(d);
            s.waitForBytesWritten(2000);
            // The socket is closed at the end of each round; the pause lets the source read the
            // message before that.
            QTest::qWait(20);
        }
        // A message whose header never ends, since no blank line is ever sent. 64 rounds of 16384
        // bytes add up to about 1 MB. The loop stops early when the source closes the connection,
        // which is as good an outcome as reading on.
        QTcpSocket endless;
        endless.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(endless.waitForConnected(2000));
        for (int i = 0; i < 64 && endless.state() == QAbstractSocket::ConnectedState; ++i) {
            endless.write("INVITE sip:201@127.0.0.1 SIP/2.0\r\nX: " + QByteArray(16384, 'b'));
            endless.waitForBytesWritten(200);
        }
    }
    QTest::qWait(1000);
    // The call ids are collected instead of a bare count, so a failure names the message that got
    // through, such as other-ext.
    QStringList shown;
    for (const CallEvent& e : std::as_const(events.calls))
        shown << e.callId;
    QCOMPARE(shown, QStringList());

    // Still listening: a real call comes through.
    callGetsThrough(events, QStringLiteral("udp"));
}

void SipTest::floodOfOffersIsBounded()
{
    auto source = desk(QStringLiteral("udp"));
    // A ring limit of 2 in place of 300 lets the abandoned calls end within this test's waits.
    source->setLimits(300, 2);
    Events events(source.get());
    source->start();
    QTRY_VERIFY_WITH_TIMEOUT(source->isRegistered(), 10000);
    const QString local = source->localAddress();
    const quint16 port = quint16(local.mid(local.lastIndexOf(QLatin1Char(':')) + 1).toUInt());
    QUdpSocket s;
    // Each offer has its own id, flood-0 to flood-299, so they are 300 separate calls and not one
    // call sent again.
    for (int i = 0; i < 300; ++i)
        s.writeDatagram(sipInvite(QStringLiteral("201"), QStringLiteral("flood-%1").arg(i), local).toUtf8(),
                        QHostAddress::LocalHost, port);
    // A bounded number ring at once; the rest are answered busy and never shown.
    QTest::qWait(1500);
    const int offered = events.count(CallEvent::Kind::Offered);
    QVERIFY(offered > 0);
    // A range and not an exact number: UDP may lose datagrams in such a burst, so what must hold
    // is that some calls show and never more than 16.
    QVERIFY2(offered <= 16, qPrintable(QString::number(offered)));
    // Nobody ends them: they are given up as missed after the ring limit.
    QTRY_COMPARE_WITH_TIMEOUT(events.count(CallEvent::Kind::Missed), offered, 10000);
    // The offers that were turned away must not come back once the first calls have ended and made
    // room. The count is still the one taken after the burst.
    QCOMPARE(events.count(CallEvent::Kind::Offered), offered);
}

void SipTest::settingsWindowTriesAndSealsThePassword()
{
    // Another secret is stored beforehand, so that the checks below can tell the two passwords
    // apart: neither may appear in the other's place.
    callerid::settings::SetAmiSecret(QStringLiteral("santral-sirri"));
    auto* window = new callerid::CallerIdSettingsWindow;
    window->show();
    auto* device = window->findChild<QLineEdit*>(QStringLiteral("Text1"));
    auto* secret = window->findChild<QLineEdit*>(QStringLiteral("Text4"));
    auto* label = window->findChild<QLabel*>(QStringLiteral("Label4"));
    auto* result = window->findChild<QLabel*>(QStringLiteral("Label5"));
    // Typing the address is enough to change the label: the window reads the kind of source from
    // the text, before anything is tried or saved.
    device->setText(serverUri(QStringLiteral("201")) + QStringLiteral(";transport=tcp"));
    // The box is the SIP password now, and nothing of it is stored yet.
    QCOMPARE(label->text(), QStringLiteral("SIP PAROLASI"));
    // The hint about a kept password must not appear because of the telephone system's secret,
    // which is stored. It belongs to the SIP password, and there is none yet.
    QCOMPARE(secret->placeholderText(), QString());

    // The try uses the password in the box, not a stored one: first a wrong one, which the server
    // refuses, then the right one in the same window.
    secret->setText(QStringLiteral("yanlis"));
    window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(result->text().startsWith(QStringLiteral("SIP KAYDI REDDEDİLDİ")), 10000);
    QVERIFY2(result->text().contains(QStringLiteral("401 Unauthorized")), qPrintable(result->text()));
    secret->setText(kDeskPassword);
    window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(result->text().startsWith(QStringLiteral("SIP KAYITLI: 201@127.0.0.1")), 10000);

    window->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    // The whole list is compared, so this also shows that the two tries before it opened no
    // message box.
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QStringLiteral("ARAYAN NUMARA AYARLARI KAYDEDİLDİ.")});
    QCOMPARE(callerid::settings::SipPassword(), kDeskPassword);
    // SipPassword() gives the plain text back, while Value() gives the stored form, which must
    // begin with the mark of a sealed value.
    QVERIFY(
        common::settings::Value(QStringLiteral("CallerId/SipPassword"), QString()).startsWith(common::kSealedPrefix));
    // The telephone system's secret is another one, kept as it was.
    QCOMPARE(callerid::settings::AmiSecret(), QStringLiteral("santral-sirri"));
    // The stored source opens with the stored password.
    const std::unique_ptr<callerid::CallerIdDevice> stored(
        callerid::CallerIdDevice::Create(callerid::settings::Device()));
    auto* sip = qobject_cast<SipCallerId*>(stored.get());
    QVERIFY(sip);
    // Create() was given the device text alone, so a login that succeeds shows that the sealed
    // password was read back and opened correctly.
    sip->start();
    QTRY_VERIFY_WITH_TIMEOUT(sip->isRegistered(), 10000);
}

QTEST_MAIN(SipTest)
#include "tst_sip.moc"
