#pragma once
// The office telephone system over its manager interface: a plain text protocol on TCP
// (port 5038) that opens with a banner line and then carries blocks of "Key: Value" lines,
// each ended by an empty line. We log in, follow the channels of each call by their
// Linkedid and announce an incoming call once, with its number, when it begins to ring a
// desk (only this desk's extension, when one is set); the answer, a call that rang out and
// the end of an answered call follow as call states.
#include "callerid/tcpsource.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

namespace callerid {

// One block of the protocol: keys as sent (looked up without regard to case), values trimmed.
class AmiBlock {
public:
    void add(const QByteArray& key, const QByteArray& value);
    QString value(const char* key) const;
    bool has(const char* key) const;
    bool isEmpty() const { return m_fields.isEmpty(); }

private:
    QHash<QByteArray, QString> m_fields; // keys in lower case
};

class AmiCallerId final : public TcpCallerIdSource {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 5038;

    AmiCallerId(const QString& user, const QString& host, quint16 port, const QString& secret, const QString& extension,
                QObject* parent = nullptr);
    void start() override;
    // The pause of setBackoff follows a refused login as well as a drop.
    // A ping after idleMs without a word from the system; no answer within answerMs is a drop.
    void setKeepAlive(int idleMs, int answerMs);
    // How long a ringing call waits for its number before it is announced as "O" (unavailable).
    void setNumberWait(int ms) { m_numberWaitMs = ms; }

    // Dialling: an Originate that rings this desk's extension (through the channel form,
    // "%1" standing for the extension) and then calls the number, with the outside-line
    // prefix before it, in the dial context. Needs an extension.
    bool canDial() const override { return !m_extension.isEmpty(); }
    void dial(const QString& number) override;

private:
    struct Call {
        QString number;
        QString name;
        QString line;
        QString answeredBy;
        bool announced = false;
        bool answered = false;
        bool waitingForNumber = false; // rings this desk, the number is still unknown
        bool outgoing = false;         // made from this desk's extension
        double answeredAt = -1;        // the system's clock, where it stamps its events
        QElapsedTimer sinceAnswer;
        quint64 serial = 0; // tells a call from a later one under the same id
    };
    quint64 m_nextSerial = 0;

    void dropped(const QString& why) override;
    void readBlocks();
    void logIn(const QString& challenge);
    void handleBlock(const AmiBlock& block);
    void handleEvent(const AmiBlock& block);
    // Returns the ActionID sent.
    QByteArray send(const QList<QPair<QByteArray, QString>>& fields);
    void endCall(const QString& linkedid, const Call& call, const AmiBlock& hangup);
    void announce(const QString& linkedid, Call& call);
    bool ringsThisDesk(const AmiBlock& dialBegin) const;
    QString address() const;

    QString m_user;
    QString m_secret;
    QString m_extension;
    QTimer m_idle;
    QTimer m_answer;
    AmiBlock m_block;
    bool m_bannerRead = false;
    bool m_loggedIn = false;
    bool m_refused = false;
    bool m_challenged = false; // the digest login was asked for and its answer is awaited
    int m_nextActionId = 1;
    int m_numberWaitMs = 1500;
    QHash<QString, Call> m_calls; // by Linkedid
    QString m_dialChannel, m_dialContext, m_dialPrefix;
    QHash<QByteArray, QString> m_dials; // ActionID of an Originate -> the number
};

// Whether a caller-ID number field carries a number (not empty, not "<unknown>").
bool IsKnownAmiNumber(const QString& value);

} // namespace callerid
