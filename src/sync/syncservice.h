#pragma once
// The program's sync: a run every half minute and soon after a change of the directory, on a
// thread of its own, so the window never waits for a server. A server that is away is tried
// again after a pause that grows with every failure; the status says how it stands.
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <thread>

namespace esitle {

struct SyncOutcome;

class SyncService final : public QObject {
    Q_OBJECT
public:
    static SyncService& instance();
    // Begins the runs (when dalora.ini names something to sync); ends them as the program quits.
    void start();
    void stop();
    // A run now, unless one is under way.
    void runNow();
    QString status() const { return m_status; }
    bool running() const { return m_running; }

    // Pauses between runs, in milliseconds: the usual one, and the first and longest after a failure.
    static constexpr int kInterval = 30000;
    static constexpr int kFirstRetry = 15000;
    static constexpr int kLongestRetry = 300000;

signals:
    void statusChanged(const QString& status);
    // A run ended: records may have come from telephones, conflicts may be new.
    void finished();

private:
    using QObject::QObject;
    ~SyncService() override;
    void schedule(int ms);
    void done(const SyncOutcome& outcome);
    void setStatus(const QString& status);

    QTimer m_timer;
    std::thread m_worker;
    std::atomic<bool> m_cancel {false};
    bool m_running = false;
    bool m_started = false;
    bool m_connected = false;
    bool m_ranOnce = false; // the lock may be this desk's: let go of it at the end
    bool m_again = false;   // a change came during the run: another run follows at once
    int m_retry = kFirstRetry;
    QString m_status;
};

} // namespace esitle
