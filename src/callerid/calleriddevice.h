#pragma once
// The caller-ID device: started once, it reports each incoming call with the calling
// number as text, on the user-interface thread. Which source stands behind it is set by
// CallerId/Device in dalora.ini: empty (none), "serial:/dev/ttyACM0", "ncid:host[:port]" or
// "ami:user@host[:port]" (the telephone system; its secret is CallerId/AmiSecret, sealed).
#include <QObject>
#include <QString>

namespace callerid {

// What a source learns of a call after it began ringing, where it can tell.
enum class CallState {
    Answered, // picked up at some desk
    Missed,   // rang out, or the caller hung up, without an answer
    Ended,    // hung up after an answer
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
    // The same with the telephone system's secret and the desk's extension given, not read
    // from the settings (the settings window tries values before they are saved).
    static CallerIdDevice* CreateWith(const QString& setting, const QString& amiSecret, const QString& extension,
                                      QObject* parent = nullptr);

signals:
    void incomingCall(const QString& number);
    // A later state of the call last announced with this number; sources that cannot tell
    // (a plain modem) never send it.
    void callStateChanged(const QString& number, callerid::CallState state);
    void statusChanged(const QString& status);

protected:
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
