#pragma once
// A network caller-ID server speaking the usual text protocol: the server sends lines of
// "*LABEL*value*" fields, and a line "CID: *DATE*0321*TIME*1405*LINE*1*NMBR*02125551234*..."
// announces a call. At connect the server replays its call log ("CIDLOG:" lines up to a
// "250" / "300" status line), which is history, never a new call; lines beginning with "+"
// were passed on by another server. "CIDINFO:" lines tell the ring state of a line. When
// the server goes away we reconnect with a growing pause; a keep-alive goes out when silent.
#include "callerid/tcpsource.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <optional>

namespace callerid {

// The fields of a line by label: "CID: *NMBR*123*NAME*X*" gives NMBR=123, NAME=X.
QHash<QByteArray, QByteArray> NcidFields(const QByteArray& line);
// The NMBR field of a "CID:" line, or nothing for any other line.
std::optional<QString> NcidCallNumber(const QByteArray& line);
// The ring state of a "CIDINFO:" line: the RING field (a count while it rings; 0 stopped,
// -1 hung up, -2 answered), or nothing for any other line.
std::optional<int> NcidRingState(const QByteArray& line);

class NcidCallerId final : public TcpCallerIdSource {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 3333;

    NcidCallerId(const QString& host, quint16 port, QObject* parent = nullptr);
    void start() override;

    // The keep-alive after idleMs without a line from the server.
    void setKeepAlive(int idleMs) { m_idle.setInterval(idleMs); }

private:
    struct LineCall {
        QString number;
        QString id;
        bool answered = false;
        bool missed = false;
        QElapsedTimer sinceAnswer;
    };
    void reportState(CallEvent::Kind kind, const QString& line, const LineCall& call);

    void handleLine(const QByteArray& line);
    void dropped(const QString& why) override;
    void readLines();

    QTimer m_idle;
    bool m_heard = false;                 // the server said something on this connection
    QString m_lastFailure;                // the failure written out since the server last spoke
    QHash<QString, LineCall> m_lineCalls; // the last announced call by telephone line
    quint64 m_callsSeen = 0;
};

} // namespace callerid
