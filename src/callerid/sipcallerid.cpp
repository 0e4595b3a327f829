/*
 * Parses the desk's SIP address, cleans up numbers for dialling, and turns the SIP agent's plain
 * records into caller-ID reports, status texts and dial results. startAgent() hands the agent a
 * sink that queues its events to this object's thread, where agentEvent() handles them and updates
 * the registration flag, the calls in progress and the pending dials. A registration failure goes
 * through failed(), which schedules another try; a success restarts the keep-alive. Dialling is
 * possible only between a success and the next failure.
 */
#include "callerid/sipcallerid.h"

#include "callerid/sipagent.h"
#include "callerid/sourcesettings.h"
#include "callerid/texts.h"

#include <QFile>
#include <QRegularExpression>

namespace callerid {
namespace {

// Defaults in milliseconds, set by the constructor; setTimings() replaces them.
constexpr int kFirstRetryMs = 2000;
constexpr int kMaxRetryMs = 120000;
constexpr int kKeepAliveMs = 30000;

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

// Refuses the whole setting at the first part it can't accept. "sip:201@pbx:5070;transport=tcp"
// gives extension 201, host pbx, port 5070 and tcp.
std::optional<SipAddress> SipAddress::Parse(const QString& setting)
{
    const QString value = setting.trimmed();
    const int colon = value.indexOf(QLatin1Char(':'));
    const QString scheme = value.left(colon).toLower();
    // Without a colon, left(-1) returns the whole text, so a bare "sip" would pass as a scheme but
    // for the colon test.
    if (colon < 0 || (scheme != QLatin1String("sip") && scheme != QLatin1String("sips")))
        return std::nullopt;
    SipAddress a;
    a.transport = scheme == QLatin1String("sips") ? QStringLiteral("tls") : QStringLiteral("udp");
    QStringList parts = value.mid(colon + 1).split(QLatin1Char(';'));
    const QString userHost = parts.takeFirst();
    // Only transport= is accepted; even the empty part after a trailing ";" is refused. If it is
    // repeated, the last one counts.
    for (const QString& p : parts) {
        const QString param = p.trimmed().toLower();
        if (!param.startsWith(QLatin1String("transport=")))
            return std::nullopt;
        const QString t = param.mid(10);
        if (t != QLatin1String("udp") && t != QLatin1String("tcp") && t != QLatin1String("tls"))
            return std::nullopt;
        // A sips: address is TLS all the way.
        if (scheme == QLatin1String("sips") && t != QLatin1String("tls"))
            return std::nullopt;
        a.transport = t;
    }
    const int at = userHost.lastIndexOf(QLatin1Char('@'));
    a.extension = userHost.left(qMax(at, 0));
    static const QRegularExpression extension(QStringLiteral("^[0-9A-Za-z*#+._-]{1,40}$"));
    if (at <= 0 || !extension.match(a.extension).hasMatch())
        return std::nullopt;
    QString host = userHost.mid(at + 1);
    // The default port depends on the transport, so this has to follow the parameter loop.
    a.port = a.transport == QLatin1String("tls") ? 5061 : 5060;
    // "host", "host:port", "[v6]" or "[v6]:port".
    const int close = host.lastIndexOf(QLatin1Char(']'));
    const int portColon = host.lastIndexOf(QLatin1Char(':'));
    // A colon starts a port only after a closing bracket or when it is the only one. "[::1]:5070"
    // gives port 5070, while an unbracketed "fe80::1" stays whole as the host.
    if (portColon > close && (close >= 0 || host.count(QLatin1Char(':')) == 1)) {
        bool ok = false;
        const uint port = host.mid(portColon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return std::nullopt;
        a.port = quint16(port);
        host = host.left(portColon);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    static const QRegularExpression hostName(QStringLiteral("^[0-9A-Za-z.:-]{1,253}$"));
    if (!hostName.match(host).hasMatch())
        return std::nullopt;
    a.host = host;
    return a;
}

QString SipAddress::text() const
{
    // Puts back the brackets Parse() removed, so the port stays distinct from an IPv6 address.
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1@%2:%3 (%4)").arg(extension, h).arg(port).arg(transport);
}

// With prefix "0", "030 123-4567" becomes "00301234567", while "201" stays "201".
QString SipDialString(const QString& number, const QString& prefix)
{
    QString dial;
    for (const QChar c : number) {
        // isDigit() also accepts the digits of other scripts; the second test keeps only ASCII
        // ones.
        if (c.isDigit() && c.unicode() < 128)
            dial += c;
        else if ((c == QLatin1Char('+') && dial.isEmpty()) || c == QLatin1Char('*') || c == QLatin1Char('#'))
            dial += c;
    }
    // Signs don't count as digits: "*#" alone gives an empty result, and "*21#" has two digits and
    // gets no prefix.
    int digits = 0;
    for (const QChar c : dial)
        digits += c.isDigit() ? 1 : 0;
    if (digits == 0)
        return QString();
    // An extension is dialled as it is; an outside number needs the line first.
    QString line;
    for (const QChar c : prefix)
        if (c.isDigit() || c == QLatin1Char('*') || c == QLatin1Char('#'))
            line += c;
    return digits >= 7 ? line + dial : dial;
}

SipCallerId::SipCallerId(const SipAddress& address, const QString& password, QObject* parent)
    : CallerIdDevice(parent), m_address(address), m_password(password)
{
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        if (m_agent)
            m_agent->keepAlive();
    });
    m_retry.configure(kFirstRetryMs, kMaxRetryMs);
    // An agent that still exists only registers afresh; after a Failed event there is none, so a
    // new one is built.
    connect(&m_retry.timer(), &QTimer::timeout, this, [this] {
        if (m_agent)
            m_agent->registerAgain();
        else
            startAgent();
    });
}

SipCallerId::~SipCallerId()
{
    // The agent's thread ends here; events it still posted die with this object.
    m_agent.reset();
}

void SipCallerId::setTimings(int keepAliveMs, int firstRetryMs, int maxRetryMs)
{
    m_keepAlive.setInterval(keepAliveMs);
    m_retry.configure(firstRetryMs, maxRetryMs);
}

// Read only when startAgent() builds an account, so an agent already running keeps its old limits.
void SipCallerId::setLimits(int expiresSeconds, int ringLimitSeconds)
{
    m_expiresSeconds = expiresSeconds;
    m_ringLimitSeconds = ringLimitSeconds;
}

QString SipCallerId::localAddress() const { return m_agent ? fromStd(m_agent->localAddress()) : QString(); }

void SipCallerId::start()
{
    if (m_agent)
        return;
    startAgent();
}

void SipCallerId::startAgent()
{
    setStatus(texts::SipRegistering.arg(m_address.text()));
    SipAccount account;
    account.extension = m_address.extension.toStdString();
    account.host = m_address.host.toStdString();
    account.port = m_address.port;
    account.transport = m_address.transport.toStdString();
    account.password = m_password.toStdString();
    account.caFile = QFile::encodeName(m_caFile).toStdString();
    account.expiresSeconds = m_expiresSeconds;
    account.ringLimitSeconds = m_ringLimitSeconds;
    auto agent = std::make_unique<SipAgent>(account, [this](const SipAgentEvent& e) {
        // Called on the agent's thread: the event is handed to ours, and dropped when this
        // object is gone by then.
        QMetaObject::invokeMethod(
            this, [this, e] { agentEvent(e); }, Qt::QueuedConnection);
    });
    // Events are queued, so one raised during start() is handled only after m_agent is set below.
    agent->start();
    m_agent = std::move(agent);
}

// Common end of Refused, Unreachable and Failed. The keep-alive rests until the next Registered
// event starts it again.
void SipCallerId::failed(const QString& status)
{
    m_registered = false;
    m_keepAlive.stop();
    setStatus(status, true);
    m_retry.schedule();
}

void SipCallerId::agentEvent(const SipAgentEvent& e)
{
    using Type = SipAgentEvent::Type;
    switch (e.type) {
    case Type::Registered:
        m_registered = true;
        m_retry.succeeded();
        m_keepAlive.start();
        setStatus(texts::SipRegistered.arg(m_address.text()));
        return;
    case Type::Refused: {
        const QString answer = fromStd(e.text);
        // Three cases: the server's own phrase, a login turned down with no password set, and one
        // turned down despite a password.
        const QString why = !e.authFailed          ? answer
                            : m_password.isEmpty() ? texts::SipNoPassword.arg(answer)
                                                   : texts::SipWrongLogin.arg(answer);
        failed(texts::SipRefused.arg(m_address.text(), why));
        return;
    }
    case Type::Unreachable:
        // A TLS server whose certificate fails the check looks like one that never answers.
        failed(texts::SipFailed.arg(m_address.text(), m_address.transport == QLatin1String("tls")
                                                          ? texts::SipTlsHint.arg(fromStd(e.text))
                                                          : fromStd(e.text)));
        return;
    case Type::ServerAlive:
        return;
    case Type::Failed:
        // A spent agent: the next try starts a new one.
        m_agent.reset();
        failed(texts::SipFailed.arg(m_address.text(), fromStd(e.text)));
        return;
    case Type::CallOffered: {
        CallEvent call;
        call.kind = CallEvent::Kind::Offered;
        call.number = fromStd(e.number);
        call.name = fromStd(e.name);
        call.source = QStringLiteral("sip");
        call.line = m_address.extension + QLatin1Char('@') + m_address.host;
        call.callId = fromStd(e.callId);
        // Kept because the end of the call is matched by its Call-ID alone; number and name for
        // that report come from here.
        m_calls.insert(call.callId, call);
        report(call);
        return;
    }
    case Type::CallAnswered:
    case Type::CallMissed: {
        const auto it = m_calls.find(fromStd(e.callId));
        // An unknown or already ended call is ignored, so one offer is reported as ended at most
        // once.
        if (it == m_calls.end())
            return;
        CallEvent call = it.value();
        m_calls.erase(it);
        call.kind = e.type == Type::CallAnswered ? CallEvent::Kind::Answered : CallEvent::Kind::Missed;
        report(call);
        return;
    }
    case Type::DialDone: {
        // Removes the entry and gives back the number as the user asked for it, not the cleaned
        // dial string.
        const QString number = m_dials.take(e.dialId);
        DialResult result;
        result.ok = e.status == 0;
        result.message = result.ok ? texts::SipDialled.arg(number) : texts::SipDialFailed.arg(number, fromStd(e.text));
        emit dialFinished(number, result);
        return;
    }
    }
}

// Each outcome is told by dialFinished: at once when the number is unusable or there is no
// registration, otherwise when DialDone arrives with the id.
void SipCallerId::dial(const QString& number)
{
    const QString target = SipDialString(number, settings::DialPrefix());
    if (target.isEmpty()) {
        emit dialFinished(number, DialResult {false, texts::SipDialBadNumber.arg(number)});
        return;
    }
    if (!m_agent || !m_registered) {
        emit dialFinished(number, DialResult {false, texts::SipDialNotRegistered.arg(status())});
        return;
    }
    const int id = m_nextDial++;
    // Stored before the agent gets the order, so the number is there when its result comes back.
    m_dials.insert(id, number);
    m_agent->dial(id, target.toStdString());
}

} // namespace callerid
