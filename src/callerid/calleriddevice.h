#pragma once
// The caller-ID device: started once, it reports each incoming call with the calling
// number as text, on the user-interface thread. Which source stands behind it is set by
// CallerId/Device in dalora.ini: empty (none), "serial:/dev/ttyACM0", "ncid:host[:port]" or
// "ami:user@host[:port]" (the telephone system; its secret is CallerId/AmiSecret, sealed) or
// "sip:extension@host[:port][;transport=udp|tcp|tls]" / "sips:…" (its password is
// CallerId/SipPassword, sealed).
#include <QObject>
#include <QString>

namespace callerid {

// What a source learns of a call after it began ringing, where it can tell.
enum class CallState {
    Answered, // picked up at some desk
    Missed,   // rang out, or the caller hung up, without an answer
    Ended,    // hung up after an answer
};

// One thing a source learned of a call. Every source (modem, network server, telephone
// system, SIP, the injection socket) reports through this one record; identification, the
// popup, the ring, the notification and the call log read nothing else.
struct CallEvent {
    enum class Kind {
        Offered,  // an incoming call begins to ring (or an outgoing one is dialled)
        Answered, // picked up
        Missed,   // ended before an answer
        Ended,    // hung up after an answer
    };
    Kind kind = Kind::Offered;
    bool outgoing = false;
    QString number;           // as the source reported it ("P" / "O": withheld / unavailable)
    QString name;             // the caller's name as the source gave it, if any
    QString source;           // "serial", "ncid", "ami", "sip", "injection"
    QString line;             // the line, channel or device the call came on, where told
    QString extension;        // the extension that answered (or dialled), where told
    int durationSeconds = -1; // talk time, with Ended, where told
    QString callId;           // the source's own id, telling apart calls from one number
};

// What a dial attempt came to; the message is Turkish, fit for a box.
struct DialResult {
    bool ok = false;
    QString message;
};

class CallerIdDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallerIdDevice() override = default;

    virtual void start() = 0;
    // One line, Turkish, fit for a label in the bottom bar.
    QString status() const { return m_status; }

    // The source named by a setting value; an empty or unknown value gives one that reports
    // nothing and says so in its status.
    static CallerIdDevice* Create(const QString& setting, QObject* parent = nullptr);
    // The same with the telephone system's secret (for a SIP source its password) and the
    // desk's extension given, not read from the settings (the settings window tries values
    // before they are saved).
    static CallerIdDevice* CreateWith(const QString& setting, const QString& amiSecret, const QString& extension,
                                      QObject* parent = nullptr);

    // Dialling is an optional second face of a source: the telephone system and SIP can make
    // this desk's telephone call a number; the others cannot, and the caller falls back to
    // the desktop's tel: handler.
    virtual bool canDial() const { return false; }
    // Starts a call from this desk to the number; the outcome comes by dialFinished.
    virtual void dial(const QString& number) { emit dialFinished(number, DialResult {}); }

signals:
    // Every event of every call, in order (see CallEvent).
    void callEvent(const callerid::CallEvent& event);
    void dialFinished(const QString& number, const callerid::DialResult& result);
    // The older narrow face, still sent alongside callEvent for incoming calls.
    void incomingCall(const QString& number);
    // A later state of the call last announced with this number; sources that cannot tell
    // (a plain modem) never send it.
    void callStateChanged(const QString& number, callerid::CallState state);
    void statusChanged(const QString& status);

protected:
    // Sends the event as callEvent and, for an incoming call, on the narrow signals too.
    void report(const CallEvent& event);
    // Sets the status; a failure is written once to standard error, not at every retry.
    void setStatus(const QString& status, bool failure = false);

private:
    QString m_status;
};

// No device configured, or a setting that names none we know.
class NoCallerIdDevice final : public CallerIdDevice {
    Q_OBJECT
public:
    NoCallerIdDevice(const QString& status, bool failure, QObject* parent = nullptr);
    void start() override;

private:
    QString m_initial;
    bool m_failure;
};

} // namespace callerid
