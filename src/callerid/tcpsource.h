#pragma once
// A caller-ID source on a TCP connection kept open to a server: it connects, hears of a
// drop once (the socket may report one drop twice) and connects again after a growing
// pause.
#include "callerid/backoff.h"
#include "callerid/calleriddevice.h"

#include <QByteArray>
#include <QTcpSocket>

#include <optional>

namespace callerid {

class TcpCallerIdSource : public CallerIdDevice {
    Q_OBJECT
public:
    // The first pause after a drop; it doubles up to maxMs while the server stays away.
    void setBackoff(int firstMs, int maxMs) { m_retry.configure(firstMs, maxMs); }

protected:
    TcpCallerIdSource(const QString& host, quint16 port, QObject* parent);
    ~TcpCallerIdSource() override;

    void connectNow();
    // The connection failed or ended; why is the socket's own word for it.
    virtual void dropped(const QString& why) = 0;
    // The next whole line received, without its line end, or nothing until one is whole. A
    // part of a line longer than maxLine is not the server talking and is dropped.
    std::optional<QByteArray> nextLine(int maxLine);

    QString m_host;
    quint16 m_port;
    QTcpSocket m_socket;
    Backoff m_retry;

private:
    QByteArray m_buffer; // received, not yet read as lines
};

} // namespace callerid
