/*
 * Keeps a logged-in connection to the telephone system's manager interface and turns its events
 * into call reports. Received lines are gathered into a block, and a finished block goes to the
 * login steps, to the call tracking or to the answer of a dial request. Until the login succeeds,
 * events are ignored and dialling is refused. Calls are held in one table by Linkedid, from their
 * first event to the hangup of their first channel. A drop empties that table and leaves the next
 * attempt to the shared retry timer, whose pause grows until a login succeeds.
 */
#include "callerid/amicallerid.h"

#include "callerid/identify.h"
#include "callerid/logging.h"
#include "callerid/sourcesettings.h"
#include "callerid/texts.h"

#include <QCryptographicHash>

namespace callerid {
namespace {
// A line longer than this is not the manager interface talking.
constexpr int kMaxLine = 8192;
// What a call without a number is announced as: "unavailable", as caller-ID modems say it.
const QString kUnavailable = QStringLiteral("O");

// The extension a dial string, a channel or a number names: "PJSIP/201-0000002a" and
// "SIP/201@office" give "201".
QString extensionOf(QString value)
{
    // The technology before the slash goes first, then the text is cut at the separators in turn.
    // "PJSIP/201&PJSIP/202" becomes "201&PJSIP/202" and then "201", so a list yields its first
    // target.
    const int slash = value.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        value = value.mid(slash + 1);
    for (const QChar end : {QLatin1Char('@'), QLatin1Char('-'), QLatin1Char('&'), QLatin1Char(',')}) {
        const int at = value.indexOf(end);
        // A separator in first place is left alone, since cutting there would leave nothing.
        if (at > 0)
            value = value.left(at);
    }
    return value.trimmed();
}
} // namespace

// A key that comes twice in one block keeps its last value. Lower case here and in the lookups is
// what makes the search blind to case.
void AmiBlock::add(const QByteArray& key, const QByteArray& value)
{
    m_fields.insert(key.trimmed().toLower(), QString::fromUtf8(value.trimmed()));
}

// A missing key gives an empty string, the same as a key sent without a value; has() tells the two
// apart.
QString AmiBlock::value(const char* key) const { return m_fields.value(QByteArray(key).toLower()); }

bool AmiBlock::has(const char* key) const { return m_fields.contains(QByteArray(key).toLower()); }

bool IsKnownAmiNumber(const QString& value)
{
    const QString v = value.trimmed();
    return !v.isEmpty() && v.compare(QLatin1String("<unknown>"), Qt::CaseInsensitive) != 0;
}

// The extension is trimmed because it is later compared for equality with what the system sends.
// The dial settings are read once here, so a change to them needs a new object.
AmiCallerId::AmiCallerId(const QString& user, const QString& host, quint16 port, const QString& secret,
                         const QString& extension, QObject* parent)
    : TcpCallerIdSource(host, port, parent), m_user(user), m_secret(secret), m_extension(extension.trimmed()),
      m_dialChannel(settings::DialChannel()), m_dialContext(settings::DialContext()),
      m_dialPrefix(settings::DialPrefix())
{
    m_idle.setSingleShot(true);
    m_answer.setSingleShot(true);
    // A silent link is given up after about 30 seconds: 20 without a word before the ping, then 10
    // for its answer.
    setKeepAlive(20000, 10000);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // Before the login the answer timer alone watches the link, so no ping is sent into the
        // handshake.
        if (!m_loggedIn)
            return;
        send({{"Action", QStringLiteral("Ping")}});
        m_answer.start();
    });
    connect(&m_answer, &QTimer::timeout, this, [this] { dropped(texts::AmiNoAnswer); });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        // A connection may have broken off in the middle of a block or of the login, so nothing of
        // the old handshake may reach the new one.
        m_block = AmiBlock();
        m_bannerRead = false;
        m_loggedIn = false;
        m_refused = false;
        m_challenged = false;
        m_idle.start();
        // A system that never greets or never answers the login is left and tried again.
        m_answer.start();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &AmiCallerId::readBlocks);
}

void AmiCallerId::setKeepAlive(int idleMs, int answerMs)
{
    m_idle.setInterval(idleMs);
    m_answer.setInterval(answerMs);
}

// Names the system in statuses and log lines as user@host:port, without the secret.
QString AmiCallerId::address() const { return QStringLiteral("%1@%2:%3").arg(m_user, m_host).arg(m_port); }

// Without a secret no connection is tried, since the login could not succeed; the status says so
// and stays.
void AmiCallerId::start()
{
    if (m_secret.isEmpty()) {
        setStatus(texts::AmiNoSecret.arg(address()), true);
        return;
    }
    setStatus(texts::AmiConnecting.arg(address()));
    connectNow();
}

void AmiCallerId::dropped(const QString& why)
{
    // Both timers stop first, so that neither fires for a link already given up.
    m_idle.stop();
    m_answer.stop();
    m_loggedIn = false;
    // Calls that were ringing are not followed across a drop: their end would never come.
    m_calls.clear();
    // errorOccurred and disconnected may both report one drop; one retry is enough.
    if (m_retry.schedule()) {
        // A refused login keeps its own status; the close that follows it says nothing new.
        if (!m_refused)
            setStatus(texts::AmiFailed.arg(address(), why), true);
    }
    // The socket may still be open here, after a wrong banner, a refused login or a ping without
    // answer. The retry is already scheduled by now, so a second report caused by the abort
    // changes no status.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

// Writes one action with its fields in the order given, adds an ActionID and closes it with the
// empty line that ends a block. The returned id lets dial() find its answer among the later
// responses.
QByteArray AmiCallerId::send(const QList<QPair<QByteArray, QString>>& fields)
{
    QByteArray out;
    for (const auto& [key, value] : fields) {
        QString clean = value;
        // A line break inside a value would end its line early and turn the rest into a field of
        // its own, so "12\r\n34" is sent as "1234".
        clean.remove(QLatin1Char('\r'));
        clean.remove(QLatin1Char('\n'));
        out += key + ": " + clean.toUtf8() + "\r\n";
    }
    // The count runs on across reconnects, so an id is not used again for a later action on a new
    // link.
    const QByteArray id = "dalora-" + QByteArray::number(m_nextActionId++);
    out += "ActionID: " + id + "\r\n\r\n";
    m_socket.write(out);
    return id;
}

// The outcome comes through dialFinished: at once when nothing can be sent, otherwise with the
// system's response. Because the Originate is asynchronous, success means that the system accepted
// the request, not that somebody answered.
void AmiCallerId::dial(const QString& number)
{
    const QString digits = DialableNumber(number);
    if (digits.isEmpty() || m_extension.isEmpty()) {
        emit dialFinished(number, DialResult {false, texts::NothingToDial});
        return;
    }
    if (!m_loggedIn) {
        emit dialFinished(number, DialResult {false, texts::DialNotConnected.arg(number, address())});
        return;
    }
    // "+90…" goes out in the national form the prefix expects: the system dials digits.
    QString target = digits;
    // With digits "+90212" and the prefix "9", the target becomes "0090212" and the extension
    // dialled is "90090212".
    if (target.startsWith(QLatin1Char('+')))
        target = QStringLiteral("00") + target.mid(1);
    QString channel = m_dialChannel;
    // A channel form of "PJSIP/%1" with extension 201 gives "PJSIP/201"; a form without the mark
    // is used as it stands.
    channel.replace(QLatin1String("%1"), m_extension);
    const QByteArray id = send({{"Action", QStringLiteral("Originate")},
                                {"Channel", channel},
                                {"Context", m_dialContext},
                                {"Exten", m_dialPrefix + target},
                                {"Priority", QStringLiteral("1")},
                                {"Timeout", QStringLiteral("30000")},
                                {"Async", QStringLiteral("true")}});
    // The number is kept as the caller gave it, not as it was dialled, so that dialFinished names
    // the same text.
    m_dials.insert(id, number);
}

void AmiCallerId::readBlocks()
{
    // Whatever arrives proves that the link is alive: the silence is counted afresh and a pending
    // ping needs no answer of its own.
    m_idle.start();
    m_answer.stop();
    while (const std::optional<QByteArray> next = nextLine(kMaxLine)) {
        const QByteArray& line = *next;
        // The first line of a connection is the banner and belongs to no block. Another service on
        // this port is recognised here, before any login is sent.
        if (!m_bannerRead) {
            m_bannerRead = true;
            if (!line.contains("Call Manager")) {
                dropped(texts::AmiNotManager);
                return;
            }
            // The digest login where the system offers it: the secret itself never travels.
            m_challenged = true;
            send({{"Action", QStringLiteral("Challenge")}, {"AuthType", QStringLiteral("MD5")}});
            continue;
        }
        if (line.isEmpty()) {
            if (!m_block.isEmpty()) {
                // The block is taken out before it is handled, so the next one starts empty even
                // if the handler drops the link. Further empty lines find no fields and are
                // skipped.
                const AmiBlock block = std::exchange(m_block, AmiBlock());
                handleBlock(block);
                // A refused login closes the socket inside handleBlock; the lines after it belong
                // to a finished session.
                if (m_socket.state() != QAbstractSocket::ConnectedState)
                    return;
            }
            continue;
        }
        // Only the first colon divides, so "Message: a:b" gives the value "a:b". A line without a
        // colon, or with nothing before it, is ignored.
        const int colon = line.indexOf(':');
        if (colon > 0)
            m_block.add(line.left(colon), line.mid(colon + 1));
    }
    // Reading stopped the answer timer above, so it must run again while the login is unfinished.
    // Otherwise a system that greets and then falls silent would hold the link for good.
    if (!m_loggedIn && m_socket.state() == QAbstractSocket::ConnectedState)
        m_answer.start();
}

void AmiCallerId::logIn(const QString& challenge)
{
    // The secret goes to the system only, never to a status or a log; in clear only to a
    // system that offers no digest login.
    if (!challenge.isEmpty()) {
        // The key is the MD5 of the challenge followed directly by the secret, as hex text.
        // Changing that order would make the system refuse the login.
        const QByteArray key
            = QCryptographicHash::hash((challenge + m_secret).toUtf8(), QCryptographicHash::Md5).toHex();
        // Asking for the "call" class alone keeps events of other classes off the link.
        send({{"Action", QStringLiteral("Login")},
              {"AuthType", QStringLiteral("MD5")},
              {"Username", m_user},
              {"Key", QString::fromLatin1(key)},
              {"Events", QStringLiteral("call")}});
        return;
    }
    send({{"Action", QStringLiteral("Login")},
          {"Username", m_user},
          {"Secret", m_secret},
          {"Events", QStringLiteral("call")}});
}

// Responses before the login are told apart by their order, not by ActionID: the first answers the
// challenge, the next the login. After it, events go to the call tracking, and a response counts
// only if its ActionID belongs to a dial request, so the answer to a ping passes unnoticed.
void AmiCallerId::handleBlock(const AmiBlock& block)
{
    if (!m_loggedIn) {
        if (!block.has("Response"))
            return;
        const bool success = block.value("Response").compare(QLatin1String("Success"), Qt::CaseInsensitive) == 0;
        if (m_challenged) {
            // Cleared before logging in, so that the next response is read as the answer to the
            // login. A refused challenge passes an empty string, which selects the plain login.
            m_challenged = false;
            logIn(success ? block.value("Challenge").trimmed() : QString());
            return;
        }
        if (success) {
            qCInfo(lcAmi).noquote() << "logged in as" << address();
            m_loggedIn = true;
            m_answer.stop();
            // The pause goes back to its start only after a login, not after a mere connection, so
            // a system that keeps refusing is asked more and more rarely.
            m_retry.succeeded();
            setStatus(texts::AmiConnected.arg(address()));
            return;
        }
        // Set before dropped(), which would otherwise replace the refusal with its general failure
        // status.
        m_refused = true;
        qCInfo(lcAmi).noquote() << "login refused for" << address() << block.value("Message");
        setStatus(texts::AmiLoginRefused.arg(address(), block.value("Message")), true);
        dropped(block.value("Message"));
        return;
    }
    if (block.has("Event")) {
        handleEvent(block);
        return;
    }
    // The answer to an Originate.
    const auto dialled = m_dials.find(block.value("ActionID").toUtf8());
    if (dialled != m_dials.end() && block.has("Response")) {
        // The number is copied and the entry removed before the signal, so a slot may dial again
        // without disturbing this lookup.
        const QString number = *dialled;
        m_dials.erase(dialled);
        const bool ok = block.value("Response").compare(QLatin1String("Success"), Qt::CaseInsensitive) == 0;
        emit dialFinished(number, ok ? DialResult {true, QString()}
                                     : DialResult {false, texts::DialRefused.arg(number, block.value("Message"))});
    }
}

// Without an extension set, a call ringing at any desk counts. Otherwise one matching field is
// enough, whether it carries the bare extension or a channel or dial string naming it.
bool AmiCallerId::ringsThisDesk(const AmiBlock& dialBegin) const
{
    if (m_extension.isEmpty())
        return true;
    for (const char* key : {"DestCallerIDNum", "DestExten", "DialString", "DestChannel"}) {
        const QString value = dialBegin.value(key);
        if (value.isEmpty())
            continue;
        // The plain comparison comes first because an extension containing a separator would be
        // cut short by extensionOf and never match.
        if (value == m_extension || extensionOf(value) == m_extension)
            return true;
    }
    return false;
}

// Sends the Offered event, the default kind of a CallEvent. Setting announced keeps a second
// DialBegin quiet and lets the later states through; clearing waitingForNumber makes a number
// timer still running do nothing.
void AmiCallerId::announce(const QString& linkedid, Call& call)
{
    call.announced = true;
    call.waitingForNumber = false;
    CallEvent event;
    event.outgoing = call.outgoing;
    event.number = call.number;
    event.name = IsKnownAmiNumber(call.name) ? call.name : QString();
    event.source = QStringLiteral("ami");
    event.line = call.line;
    event.extension = call.outgoing ? m_extension : QString();
    event.callId = linkedid;
    report(event);
}

// Closes an announced call as Ended or Missed, depending on whether an answer was seen. The block
// supplies only the time of the end, so it may also be the Newchannel that replaces a forgotten
// call.
void AmiCallerId::endCall(const QString& linkedid, const Call& call, const AmiBlock& hangup)
{
    CallEvent event;
    event.kind = call.answered ? CallEvent::Kind::Ended : CallEvent::Kind::Missed;
    event.outgoing = call.outgoing;
    event.number = call.number;
    event.source = QStringLiteral("ami");
    event.line = call.line;
    event.extension = call.answeredBy;
    event.callId = linkedid;
    if (call.answered) {
        // The system's own stamps where it gives them, else the time this desk saw pass.
        bool ok = false;
        // Stamps of 1000.2 at the answer and 1063.9 at the end give 63.7 seconds, rounded to 64.
        // If either stamp is missing, the desk's own timer is used, cut to whole seconds.
        const double at = hangup.value("Timestamp").toDouble(&ok);
        event.durationSeconds
            = ok && call.answeredAt >= 0 ? int(at - call.answeredAt + 0.5) : int(call.sinceAnswer.elapsed() / 1000);
    }
    report(event);
}

// Follows a call from Newchannel through DialBegin and DialEnd to Hangup. Creation, caller number
// and end are taken from the call's first channel only; the dial events count from whichever
// channel sends them, since they describe the desks being rung.
void AmiCallerId::handleEvent(const AmiBlock& block)
{
    const QString event = block.value("Event");
    const QString uniqueid = block.value("Uniqueid");
    QString linkedid = block.value("Linkedid");
    if (linkedid.isEmpty())
        linkedid = uniqueid;
    if (linkedid.isEmpty())
        return;
    // The first channel gives the call its Linkedid, so there the two ids are equal. Without a
    // Linkedid the channel stands for its own call.
    const bool root = uniqueid.isEmpty() || uniqueid == linkedid;
    qCDebug(lcAmi).noquote() << event << "uniqueid" << uniqueid << "linkedid" << linkedid;

    if (event == QLatin1String("Newchannel")) {
        if (!root)
            return;
        // A new call under an id still held: the earlier call's end was never heard. It ends
        // here, and the new one starts afresh rather than under the old one's state.
        if (const auto old = m_calls.find(linkedid); old != m_calls.end()) {
            // Copied because the erase would destroy the entry that endCall still reads.
            const Call ended = *old;
            m_calls.erase(old);
            if (ended.announced)
                endCall(linkedid, ended, block);
        }
        Call& call = m_calls[linkedid];
        call.serial = ++m_nextSerial;
        call.line = block.value("Channel");
        call.name = block.value("CallerIDName");
        // A call this desk's own telephone begins: the number is what it dials.
        if (!m_extension.isEmpty() && extensionOf(call.line) == m_extension) {
            call.outgoing = true;
            const QString exten = block.value("Exten");
            // The dialled text is taken only if it is already a plain number and not this desk
            // itself. Otherwise the number stays empty for DialBegin to fill.
            if (DialableNumber(exten) == exten && !exten.isEmpty() && exten != m_extension)
                call.number = exten;
            return;
        }
        // The number is only stored here: the channel exists before a desk rings, and the
        // announcement waits for DialBegin.
        if (IsKnownAmiNumber(block.value("CallerIDNum")))
            call.number = block.value("CallerIDNum");
        return;
    }
    if (event == QLatin1String("NewCallerid")) {
        if (!root || !IsKnownAmiNumber(block.value("CallerIDNum")))
            return;
        Call& call = m_calls[linkedid];
        // After the announcement the number stays fixed, because the later states identify the
        // call to listeners by the same number.
        if (call.announced)
            return;
        call.number = block.value("CallerIDNum");
        if (call.waitingForNumber)
            announce(linkedid, call);
        return;
    }
    if (event == QLatin1String("DialBegin")) {
        // The entry is created if the call's Newchannel was not seen, as when it began before the
        // login.
        Call& call = m_calls[linkedid];
        if (call.outgoing) {
            if (call.announced)
                return;
            // The number reported for the called side wins over the one dialled; the dial string
            // serves only when neither is known. If that gives nothing either, the call stays
            // unannounced and a later DialBegin may supply it.
            const QString dest = block.value("DestCallerIDNum");
            if (IsKnownAmiNumber(dest) && dest != m_extension)
                call.number = dest;
            else if (call.number.isEmpty())
                call.number = extensionOf(block.value("DialString"));
            if (!call.number.isEmpty())
                announce(linkedid, call);
            return;
        }
        // A group call sends a DialBegin for each telephone it rings; the first that concerns this
        // desk announces it.
        if (call.announced || !ringsThisDesk(block))
            return;
        if (!IsKnownAmiNumber(call.number) && IsKnownAmiNumber(block.value("CallerIDNum")))
            call.number = block.value("CallerIDNum");
        if (IsKnownAmiNumber(call.number)) {
            announce(linkedid, call);
            return;
        }
        // The number may follow (NewCallerid); a call whose number never comes still rings.
        call.waitingForNumber = true;
        // The call is looked up again by id because it may have ended meanwhile, and the serial
        // rejects a later call under the same id. If several DialBegin started timers, the first
        // to fire announces and the others find it done.
        QTimer::singleShot(m_numberWaitMs, this, [this, linkedid, serial = call.serial] {
            const auto it = m_calls.find(linkedid);
            if (it != m_calls.end() && it->serial == serial && it->waitingForNumber && !it->announced) {
                it->number = kUnavailable;
                announce(linkedid, *it);
            }
        });
        return;
    }
    if (event == QLatin1String("DialEnd")) {
        const auto it = m_calls.find(linkedid);
        if (it == m_calls.end() || !it->announced || it->answered)
            return;
        // Other results are passed over, since one telephone giving up does not end the call while
        // another may still answer. Whether it was missed is settled at the hangup.
        if (block.value("DialStatus").compare(QLatin1String("ANSWER"), Qt::CaseInsensitive) == 0) {
            it->answered = true;
            bool ok = false;
            const double at = block.value("Timestamp").toDouble(&ok);
            // -1 marks an answer without a stamp and sends endCall to the timer started below.
            it->answeredAt = ok ? at : -1;
            it->sinceAnswer.start();
            if (!it->outgoing) {
                const QString by = block.value("DestCallerIDNum");
                it->answeredBy = IsKnownAmiNumber(by) ? by : extensionOf(block.value("DestChannel"));
            }
            CallEvent answered;
            answered.kind = CallEvent::Kind::Answered;
            answered.outgoing = it->outgoing;
            answered.number = it->number;
            answered.source = QStringLiteral("ami");
            answered.line = it->line;
            answered.extension = it->answeredBy;
            answered.callId = linkedid;
            report(answered);
        }
        return;
    }
    if (event == QLatin1String("Hangup")) {
        // Other channels of the call, such as the telephones that did not answer, hang up on their
        // own without ending it.
        if (!root)
            return;
        const auto it = m_calls.find(linkedid);
        if (it == m_calls.end())
            return;
        // The caller gave up before the number wait ran out. The call is announced now, so that
        // listeners get an Offered before the Missed that follows at once.
        if (it->waitingForNumber && !it->announced) {
            it->number = kUnavailable;
            announce(linkedid, *it);
        }
        if (it->announced)
            endCall(linkedid, *it, block);
        m_calls.erase(m_calls.find(linkedid));
    }
}

} // namespace callerid
