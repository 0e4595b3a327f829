#pragma once
// The office's SIP telephone system (its own or a hosted one). The program registers as one
// more contact of the desk's extension, so every call to it reaches us beside the telephone;
// it never takes a call: an offer is answered "180 Ringing" only, and the caller is read from
// its identity headers. "ARA" rings the desk's telephone, asking it to answer by itself, and
// transfers it to the number. The SIP stack runs on a thread of its own (SipAgent); its events
// are handed to this object's thread.
#include "callerid/backoff.h"
#include "callerid/calleriddevice.h"

#include <QHash>
#include <QTimer>

#include <memory>
#include <optional>

namespace callerid {

class SipAgent;
struct SipAgentEvent;

// The desk's SIP address as set in CallerId/Device:
// "sip:EXTENSION@HOST[:PORT][;transport=udp|tcp|tls]" or "sips:EXTENSION@HOST[:PORT]".
struct SipAddress {
    QString extension;
    QString host;
    quint16 port = 0;
    QString transport; // "udp", "tcp" or "tls"

    static std::optional<SipAddress> Parse(const QString& setting);
    QString text() const; // "201@host:port (udp)", for the status
};

class SipCallerId final : public CallerIdDevice {
    Q_OBJECT
public:
    SipCallerId(const SipAddress& address, const QString& password, QObject* parent = nullptr);
    ~SipCallerId() override;

    void start() override;
    bool canDial() const override { return true; }
    void dial(const QString& number) override;

    // A keep-alive after keepAliveMs; a failed registration is tried again after a pause
    // that grows from firstRetryMs to maxRetryMs.
    void setTimings(int keepAliveMs, int firstRetryMs, int maxRetryMs);
    // How long the registration holds (the stack renews it in time), and how long an offer
    // may ring before it is taken as missed without an end from the server.
    void setLimits(int expiresSeconds, int ringLimitSeconds);
    // TLS: the certificates the server's is checked against; empty: the system's.
    void setCaFile(const QString& path) { m_caFile = path; }
    bool isRegistered() const { return m_registered; }
    // Where the program listens ("host:port"), once started.
    QString localAddress() const;

private:
    void startAgent();
    void agentEvent(const SipAgentEvent& event);
    void failed(const QString& status);

    SipAddress m_address;
    QString m_password;
    QString m_caFile;
    std::unique_ptr<SipAgent> m_agent;
    QTimer m_keepAlive;
    Backoff m_retry;
    bool m_registered = false;
    int m_expiresSeconds = 300;
    int m_ringLimitSeconds = 300;
    int m_nextDial = 1;
    QHash<int, QString> m_dials;       // dial id -> the number as asked
    QHash<QString, CallEvent> m_calls; // Call-ID -> the offer as reported
};

// The number as the desk's telephone is to dial it: digits and the dialling signs only, the
// outside-line prefix before a number longer than an extension. Empty when nothing is left.
QString SipDialString(const QString& number, const QString& prefix);

} // namespace callerid
