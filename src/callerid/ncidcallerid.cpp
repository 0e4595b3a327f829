#include "callerid/ncidcallerid.h"

#include "callerid/logging.h"
#include "callerid/texts.h"

namespace callerid {
namespace {
constexpr int kMaxLine = 4096;
// No dialled number comes near this (E.164 allows 15 digits, with prefixes some more): a
// longer one is no call.
constexpr int kMaxNumber = 32;
} // namespace

QHash<QByteArray, QByteArray> NcidFields(const QByteArray& line)
{
    QHash<QByteArray, QByteArray> fields;
    const int first = line.indexOf('*');
    if (first < 0)
        return fields;
    const QList<QByteArray> parts = line.mid(first + 1).split('*');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QByteArray label = parts[i].trimmed();
        if (!label.isEmpty() && !fields.contains(label))
            fields.insert(label, parts[i + 1].trimmed());
    }
    return fields;
}

std::optional<QString> NcidCallNumber(const QByteArray& line)
{
    if (!line.startsWith("CID:"))
        return std::nullopt;
    const auto fields = NcidFields(line);
    const auto it = fields.find("NMBR");
    if (it == fields.end() || it->size() > kMaxNumber)
        return std::nullopt;
    return QString::fromUtf8(*it);
}

std::optional<int> NcidRingState(const QByteArray& line)
{
    if (!line.startsWith("CIDINFO:"))
        return std::nullopt;
    bool ok = false;
    const int ring = NcidFields(line).value("RING").toInt(&ok);
    if (!ok)
        return std::nullopt;
    return ring;
}

NcidCallerId::NcidCallerId(const QString& host, quint16 port, QObject* parent) : TcpCallerIdSource(host, port, parent)
{
    // A request the server answers or ignores; either way a dead link shows as a write error.
    m_idle.setInterval(60000);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_socket.state() == QAbstractSocket::ConnectedState) {
            m_socket.write("REQ: YO\n");
            m_idle.start();
        }
    });
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_heard = false;
        m_lineCalls.clear();
        m_idle.start();
        setStatus(texts::NcidConnected.arg(QStringLiteral("%1:%2").arg(m_host).arg(m_port)));
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &NcidCallerId::readLines);
}

void NcidCallerId::start()
{
    setStatus(texts::NcidConnecting.arg(QStringLiteral("%1:%2").arg(m_host).arg(m_port)));
    connectNow();
}

void NcidCallerId::dropped(const QString& why)
{
    // errorOccurred and disconnected may both report one drop; one retry is enough.
    m_idle.stop();
    if (!m_retry.schedule())
        return;
    const QString failure = texts::NcidFailed.arg(QStringLiteral("%1:%2").arg(m_host).arg(m_port), why);
    setStatus(failure, failure != m_lastFailure);
    m_lastFailure = failure;
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

void NcidCallerId::readLines()
{
    m_idle.start();
    while (const std::optional<QByteArray> line = nextLine(kMaxLine)) {
        // A server that speaks is back: one that only accepts and closes is retried with the
        // growing pause, and its failure is written out once.
        if (!m_heard) {
            m_heard = true;
            m_retry.succeeded();
            m_lastFailure.clear();
        }
        handleLine(*line);
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void NcidCallerId::handleLine(const QByteArray& line)
{
    // Passed on by another server, and the log replay with its status lines: not new calls.
    qCDebug(lcNcid) << line;
    if (line.startsWith('+') || line.startsWith("CIDLOG:"))
        return;
    if (const auto number = NcidCallNumber(line)) {
        const auto fields = NcidFields(line);
        const QString label = QString::fromUtf8(fields.value("LINE"));
        LineCall call;
        call.number = *number;
        // One number may call twice on one line: each call its own id.
        call.id = QStringLiteral("%1#%2").arg(label).arg(++m_callsSeen);
        m_lineCalls.insert(label, call);
        CallEvent event;
        event.number = *number;
        const QString name = QString::fromUtf8(fields.value("NAME"));
        if (name != QLatin1String("NO NAME") && name != QLatin1String("-"))
            event.name = name;
        event.source = QStringLiteral("ncid");
        event.line = label;
        event.callId = call.id;
        report(event);
        return;
    }
    const auto ring = NcidRingState(line);
    if (!ring || *ring > 0)
        return;
    const QString label = QString::fromUtf8(NcidFields(line).value("LINE"));
    const auto it = m_lineCalls.find(label);
    if (it == m_lineCalls.end())
        return;
    if (*ring == -2) {
        if (!it->answered && !it->missed) {
            it->answered = true;
            it->sinceAnswer.start();
            reportState(CallEvent::Kind::Answered, label, *it);
        }
        return;
    }
    if (*ring == 0) {
        if (!it->answered && !it->missed) {
            it->missed = true;
            reportState(CallEvent::Kind::Missed, label, *it);
        }
        return;
    }
    if (*ring == -1) {
        const LineCall call = *it;
        m_lineCalls.erase(it);
        if (call.answered)
            reportState(CallEvent::Kind::Ended, label, call);
        else if (!call.missed)
            reportState(CallEvent::Kind::Missed, label, call);
    }
}

void NcidCallerId::reportState(CallEvent::Kind kind, const QString& line, const LineCall& call)
{
    CallEvent event;
    event.kind = kind;
    event.number = call.number;
    event.source = QStringLiteral("ncid");
    event.line = line;
    event.callId = call.id;
    if (kind == CallEvent::Kind::Ended)
        event.durationSeconds = int(call.sinceAnswer.elapsed() / 1000);
    report(event);
}

} // namespace callerid
