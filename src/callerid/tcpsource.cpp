/*
 * Keeps one TCP connection for a derived source and cuts its bytes into lines. The retry timer
 * calls connectNow(), and both socket end signals lead to dropped().
 */
#include "callerid/tcpsource.h"

namespace callerid {

TcpCallerIdSource::TcpCallerIdSource(const QString& host, quint16 port, QObject* parent)
    : CallerIdDevice(parent), m_host(host), m_port(port), m_socket(this)
{
    connect(&m_retry.timer(), &QTimer::timeout, this, &TcpCallerIdSource::connectNow);
    // Half a line left from the last connection must not be joined to the first line of this one.
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_buffer.clear(); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { dropped(m_socket.errorString()); });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { dropped(m_socket.errorString()); });
}

TcpCallerIdSource::~TcpCallerIdSource()
{
    // The socket outlives the timers it would restart: it must not report its own end.
    m_socket.disconnect(this);
    m_socket.abort();
}

void TcpCallerIdSource::connectNow()
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    m_socket.connectToHost(m_host, m_port);
}

std::optional<QByteArray> TcpCallerIdSource::nextLine(int maxLine)
{
    // One read can hold several lines, so call again until nothing comes back: "A\r\nB" gives "A"
    // and keeps "B".
    m_buffer += m_socket.readAll();
    const int end = m_buffer.indexOf('\n');
    if (end < 0) {
        if (m_buffer.size() > maxLine)
            m_buffer.clear();
        return std::nullopt;
    }
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace callerid
