#include "callerid/ncidcallerid.h"

#include "callerid/texts.h"

namespace callerid {
namespace {
constexpr int kMaxLine = 4096;
}

std::optional<QString> NcidCallNumber(const QByteArray& line)
{
    if (!line.startsWith("CID:"))
        return std::nullopt;
    const QByteArray fields = line.mid(4);
    const int key = fields.indexOf("*NMBR*");
    if (key < 0)
        return std::nullopt;
    const int from = key + 6;
    int to = fields.indexOf('*', from);
    if (to < 0)
        to = fields.size();
    return QString::fromUtf8(fields.mid(from, to - from).trimmed());
}

NcidCallerId::NcidCallerId(const QString& host, quint16 port, QObject* parent)
    : CallerIdDevice(parent), m_host(host), m_port(port), m_socket(this)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &NcidCallerId::connectNow);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_pause = m_firstPause;
        m_buffer.clear();
        setStatus(texts::NcidConnected.arg(QStringLiteral("%1:%2").arg(m_host).arg(m_port)));
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &NcidCallerId::readLines);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        dropped(m_socket.errorString());
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { dropped(m_socket.errorString()); });
}

NcidCallerId::~NcidCallerId()
{
    // The socket outlives the timers it would restart: it must not report its own end.
    m_socket.disconnect(this);
    m_socket.abort();
}

void NcidCallerId::start()
{
    setStatus(texts::NcidConnecting.arg(QStringLiteral("%1:%2").arg(m_host).arg(m_port)));
    connectNow();
}

void NcidCallerId::connectNow()
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    m_socket.connectToHost(m_host, m_port);
}

void NcidCallerId::dropped(const QString& why)
{
    // errorOccurred and disconnected may both report one drop; one retry is enough.
    if (m_retry.isActive())
        return;
    m_retry.start(m_pause);
    m_pause = std::min(m_pause * 2, m_maxPause);
    setStatus(texts::NcidFailed.arg(QStringLiteral("%1:%2").arg(m_host).arg(m_port), why), true);
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
}

void NcidCallerId::readLines()
{
    m_buffer += m_socket.readAll();
    for (;;) {
        const int end = m_buffer.indexOf('\n');
        if (end < 0)
            break;
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (const auto number = NcidCallNumber(line))
            emit incomingCall(*number);
    }
    if (m_buffer.size() > kMaxLine)
        m_buffer.clear();
}

} // namespace callerid
