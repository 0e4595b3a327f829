#pragma once
// A network caller-ID server speaking the usual text protocol: the server sends lines,
// and a line "CID: *DATE*0321*TIME*1405*LINE*1*NMBR*02125551234*MESG*NONE*NAME*...*"
// announces a call. When the server goes away we reconnect with a growing pause.
#include "callerid/calleriddevice.h"

#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>
#include <optional>

namespace callerid {

// The NMBR field of a "CID:" line, or nothing for any other line.
std::optional<QString> NcidCallNumber(const QByteArray& line);

class NcidCallerId final : public CallerIdDevice {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 3333;

    NcidCallerId(const QString& host, quint16 port, QObject* parent = nullptr);
    ~NcidCallerId() override;
    void start() override;

    // The first pause after a drop; it doubles up to maxMs while the server stays away.
    void setBackoff(int firstMs, int maxMs)
    {
        m_firstPause = firstMs;
        m_maxPause = maxMs;
        m_pause = firstMs;
    }

private:
    void connectNow();
    void dropped(const QString& why);
    void readLines();

    QString m_host;
    quint16 m_port;
    QTcpSocket m_socket;
    QTimer m_retry;
    QByteArray m_buffer;
    int m_firstPause = 1000;
    int m_maxPause = 60000;
    int m_pause = 1000;
};

} // namespace callerid
