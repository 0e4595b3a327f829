/*
 * Runs the sync in rounds beside the window. A single-shot timer calls runNow, which reads the
 * settings and starts a worker thread; the worker's outcome comes back as a queued call to done,
 * which sets the status and the next wait. The plain members are therefore touched on the
 * service's own thread, and m_cancel, an atomic, is what both threads share.
 */
#include "sync/syncservice.h"

#include "common/clock.h"
#include "store/changes.h"
#include "sync/syncrun.h"

#include <QCoreApplication>

#include <algorithm>

namespace esitle {

SyncService& SyncService::instance()
{
    static SyncService* service = new SyncService; // lives as long as the program
    return *service;
}

SyncService::~SyncService() { stop(); }

void SyncService::start()
{
    if (m_started)
        return;
    m_started = true;
    // After a stop the connections of the first start still stand; making them again would deliver
    // each signal twice, so a later start just sets the timer.
    if (m_connected) {
        schedule(2000);
        return;
    }
    m_connected = true;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SyncService::runNow);
    // A change of the directory reaches the telephones within seconds, not at the next round.
    connect(&store::Changes::instance(), &store::Changes::changed, this, [this](const QString& table) {
        if (table != QLatin1String("KAYITLAR") && table != QLatin1String("KISILER"))
            return;
        // A wait of 25 seconds is cut to 3, while one with 2 seconds left is kept, so a burst of
        // changes cannot keep pushing the run back.
        if (m_running)
            m_again = true;
        else if (!m_timer.isActive() || m_timer.remainingTime() > 3000)
            schedule(3000);
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SyncService::stop);
    schedule(2000);
}

void SyncService::stop()
{
    m_timer.stop();
    m_started = false;
    m_cancel = true; // a request under way ends rather than keep the program from quitting
    if (m_worker.joinable())
        m_worker.join();
    // Cleared only after the join: earlier, the worker could miss it; left set, it would end the
    // first run after a new start.
    m_cancel = false;
    if (m_ranOnce)
        ReleaseSyncLockOfThisDesk();
    m_ranOnce = false;
}

// Does nothing once stopped, so an outcome delivered after stop cannot set the rounds going again.
void SyncService::schedule(int ms)
{
    if (m_started)
        m_timer.start(ms);
}

void SyncService::runNow()
{
    if (m_running)
        return;
    const SyncSettings settings = ReadSyncSettings();
    if (!settings.cardDavSet() && !settings.ldapSet() && settings.problem.isEmpty()) {
        setStatus(QString());
        schedule(kInterval); // the settings may come from the window meanwhile
        return;
    }
    // The last worker has finished but is still joinable, and assigning over a joinable
    // std::thread would terminate the program.
    if (m_worker.joinable())
        m_worker.join();
    m_running = true;
    m_ranOnce = true;
    // Cleared before the worker starts, so a change that comes during the run is kept for done.
    m_again = false;
    setStatus(QStringLiteral("REHBER EŞİTLENİYOR..."));
    m_worker = std::thread([this, settings] {
        const SyncOutcome outcome = RunSyncOnce(settings, true, {}, &m_cancel);
        QMetaObject::invokeMethod(
            this, [this, outcome] { done(outcome); }, Qt::QueuedConnection);
    });
}

void SyncService::done(const SyncOutcome& outcome)
{
    m_running = false;
    const QString time = common::now().toString(QStringLiteral("HH:mm"));
    switch (outcome.state) {
    case SyncOutcome::State::Done:
        m_retry = kFirstRetry;
        setStatus(outcome.conflicts > 0
                      ? QStringLiteral("REHBER EŞİTLENDİ (%1); %2 ÇAKIŞMA REHBER EŞİTLEME PENCERESİNDE")
                            .arg(time)
                            .arg(outcome.conflicts)
                      : QStringLiteral("REHBER EŞİTLENDİ (%1)").arg(time));
        schedule(m_again ? 0 : kInterval);
        break;
    case SyncOutcome::State::NothingSet:
        setStatus(QString());
        schedule(kInterval);
        break;
    case SyncOutcome::State::Elsewhere:
        m_retry = kFirstRetry;
        // The holder's name is cut at the first slash: "MASA3/ayse" shows as "MASA3".
        setStatus(QStringLiteral("REHBER BAŞKA BİR MASADA EŞİTLENİYOR (%1)").arg(outcome.holder.section(u'/', 0, 0)));
        schedule(kInterval);
        break;
    case SyncOutcome::State::Failed:
        // Nothing is lost while the server is away: each side's changes wait for the next run.
        setStatus(QStringLiteral("REHBER EŞİTLENEMEDİ (%1): %2 — %3 sn sonra yeniden denenecek")
                      .arg(time, outcome.error)
                      .arg(m_retry / 1000));
        // Waits the time just shown, then doubles it: 15, 30, 60, 120, 240 and from there 300
        // seconds, until a run that does not fail sets it back.
        schedule(m_retry);
        m_retry = std::min(m_retry * 2, kLongestRetry);
        break;
    }
    if (outcome.directoryChanged) {
        store::Changes::instance().announce(QStringLiteral("KAYITLAR"));
        store::Changes::instance().announce(QStringLiteral("KISILER"));
    }
    emit finished();
}

void SyncService::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

} // namespace esitle
