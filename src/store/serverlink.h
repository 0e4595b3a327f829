#pragma once
// A desk's standing line to the office server: it hears every other desk's writes
// (LISTEN / NOTIFY) and passes them on as store::Changes, notices a lost server, refuses
// writes while it is gone, and connects again by itself. A desk on its own files has no
// line and is always writable.
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;
struct pg_conn;

namespace store {

class ServerLink final : public QObject {
    Q_OBJECT
public:
    // The line of this program; made (and connected, on a server desk) on first use.
    static ServerLink& instance();
    // The line if it was made already, else null; for threads that must not make it.
    static ServerLink* existing();

    bool onServer() const { return !m_url.isEmpty(); }
    // False only while a server desk has lost its server.
    bool connected() const { return !onServer() || m_conn != nullptr; }
    // Raises DbError with a message for the user while the server is unreachable, so no
    // write is begun that could not be finished.
    // A desk whose settings now name another server (or none) follows them first.
    void checkWritable();
    // The name this program's server connections carry, telling its own writes from others'.
    static QString deskName();

signals:
    // The status line's text: the server lost, or back again.
    void statusChanged(const QString& text);
    // A call logged in the shared call log by another desk: firma_adi, cep1, is1, is2,
    // cep2, faks1, faks2, tarih, and (from desks that tell them) numara, firma_kodu, kisi_kodu.
    void callLoggedElsewhere(const QStringList& row);

private:
    ServerLink();
    void connectInBackground();
    void followSettings();
    void drop();
    void takeConnection(pg_conn* conn, const QString& error, const QString& url);
    void readable();
    void heartbeat();
    void lose(const QString& why);
    void handle(const QByteArray& payload);

    QString m_url;
    QString m_password;
    QString m_why; // the last reason the server could not be reached
    pg_conn* m_conn = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    QTimer* m_beat = nullptr;
    bool m_connecting = false;
    int m_beatsUnanswered = 0;
    bool m_everConnected = false;
    bool m_callsAnnounced = false; // an announcement of new calls is on its way
};

// CallerId/SharedCalls: this desk also shows (popup and ring) the calls that other desks
// log in the shared call log. Off unless set to 1.
bool SharedCallsShown();

// The SQL that makes every write of the directory's tables tell the listening desks, in the
// writing transaction (a rolled-back write tells nobody). Safe to run again.
QString ChangeNoticeSql();
inline constexpr const char* kChangeChannel = "dalora_degisiklik";

} // namespace store
