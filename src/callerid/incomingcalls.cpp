#include "callerid/incomingcalls.h"

#include "callerid/calleriddevice.h"
#include "callerid/callinjection.h"
#include "callerid/calllog.h"
#include "callerid/calltray.h"
#include "callerid/identify.h"
#include "callerid/logging.h"
#include "callerid/notification.h"
#include "callerid/popupplacement.h"
#include "callerid/ring.h"
#include "callerid/sourcesettings.h"
#include "callerid/texts.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "common/settings.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/serverlink.h"

#include <QApplication>
#include <QSemaphore>
#include <QWidget>

namespace callerid {
namespace {

// How long a call may hold the window for its answer before the answer is left to come
// later: long enough for an index look-up, far below a lock's busy time-out.
constexpr int kPatienceMs = 300;
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 8000;
constexpr int kCallsKept = 50;

} // namespace

// What the program knows of one call; touched on the user-interface thread only.
struct IncomingCalls::Call {
    QString number, areaCode, tarih;
    QDateTime moment;
    bool lookedUp = false;
    QList<CompanyNumbers> callers;
    bool logged = false;
    bool missed = false;
    bool markedMissed = false;
    bool inFlight = false;
    bool rung = false;
    bool unreadable = false;
};

// One trip of a call to the database on a worker thread. The inputs are fixed before it
// starts; the worker writes the outputs and then releases a semaphore, after which the
// user-interface thread reads them.
struct IncomingCalls::Attempt {
    QString number, areaCode, tarih;
    bool lookup = false;
    QList<CompanyNumbers> callers;
    bool log = false;
    bool missed = false;
    bool mark = false;

    bool lookupDone = false;
    QList<CompanyNumbers> found;
    bool logged = false;
    bool marked = false;
    QString error;
    QSemaphore lookupReady, done;

    bool seenLookup = false, seenDone = false; // user-interface thread
};

IncomingCalls::IncomingCalls(QWidget* mainWindow, CallerPopup* popup, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow), m_popup(popup), m_ring(new Ring(this)),
      m_notifier(new CallNotifier(this))
{
    connect(m_notifier, &CallNotifier::activated, this, &IncomingCalls::bringMainWindowForward);
    // The tray belongs to a program with a main window; a lone handler of calls has none.
    if (m_mainWindow) {
        m_tray = new CallTray(this);
        connect(m_tray, &CallTray::openRequested, this, &IncomingCalls::bringMainWindowForward);
    }
    // A few at once: a call that waits for a lock must not hold the next one back.
    m_pool.setMaxThreadCount(4);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kFirstRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &IncomingCalls::retryPending);
}

IncomingCalls::~IncomingCalls()
{
    m_retry.stop();
    m_pool.waitForDone();
}

void IncomingCalls::start()
{
    if (m_device)
        return;
    openDevice();

    // The program claimed the socket before its login; a window tested alone listens itself.
    m_injection = CallInjectionServer::program();
    if (m_injection) {
        connect(m_injection, &CallInjectionServer::incomingCall, this, &IncomingCalls::handleCall);
        if (!m_injection->isListening())
            m_injectionError = texts::InjectionFailed.arg(m_injection->error());
        m_injection->releaseHeld();
    } else {
        m_injection = new CallInjectionServer(this);
        connect(m_injection, &CallInjectionServer::incomingCall, this, &IncomingCalls::handleCall);
        if (!m_injection->listen()) {
            m_injectionError = texts::InjectionFailed.arg(m_injection->error());
            qCWarning(lcInjection).noquote() << m_injectionError;
        }
    }
    m_device->start();
    updateStatus();
    if (store::SharedCallsShown())
        connect(&store::ServerLink::instance(), &store::ServerLink::callLoggedElsewhere, this,
                &IncomingCalls::showSharedCall);
}

void IncomingCalls::restartDevice()
{
    if (!m_device)
        return;
    // The old source lets go of its port or connection before the new one opens it.
    delete std::exchange(m_device, nullptr);
    openDevice();
    m_device->start();
    updateStatus();
}

void IncomingCalls::openDevice()
{
    m_device = CallerIdDevice::Create(common::settings::CallerIdDevice(), this);
    connect(m_device, &CallerIdDevice::incomingCall, this, &IncomingCalls::handleCall);
    connect(m_device, &CallerIdDevice::statusChanged, this, &IncomingCalls::updateStatus);
    connect(m_device, &CallerIdDevice::callStateChanged, this, &IncomingCalls::handleCallState);
}

void IncomingCalls::updateStatus()
{
    QString status = m_device ? m_device->status() : QString();
    if (!m_injectionError.isEmpty())
        status += (status.isEmpty() ? QString() : texts::StatusJoin) + m_injectionError;
    if (status == m_status)
        return;
    m_status = status;
    if (m_tray)
        m_tray->setStatus(status);
    emit deviceStatusChanged(status);
}

QString IncomingCalls::deviceStatus() const { return m_status; }

int IncomingCalls::pendingCalls() const
{
    int n = 0;
    for (const auto& call : m_calls)
        n += settled(*call) ? 0 : 1;
    return n;
}

bool IncomingCalls::settled(const Call& call)
{
    return call.lookedUp && (call.callers.isEmpty() || (call.logged && (!call.missed || call.markedMissed)));
}

void IncomingCalls::handleCall(const QString& number)
{
    auto call = std::make_shared<Call>();
    call->number = number;
    call->areaCode = settings::AreaCode();
    // The moment the call came in, whenever it reaches the log.
    call->moment = common::now();
    call->tarih = CallTimeText(call->moment);
    m_calls.append(call);
    m_shown = call;
    const std::shared_ptr<Attempt> a = submit(call);
    if (a->done.tryAcquire(1, kPatienceMs))
        finished(call, a);
    else if (a->lookupReady.tryAcquire(1, 0))
        lookedUp(call, a);
}

void IncomingCalls::handleCallState(const QString& number, CallState state)
{
    if (state != CallState::Missed)
        return;
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        const std::shared_ptr<Call>& call = *it;
        if (call->number != number)
            continue;
        if (call->missed)
            return;
        call->missed = true;
        // In flight or waiting for a retry, the mark goes with the next trip.
        if (!call->inFlight && call->logged && !m_retry.isActive())
            submit(call);
        return;
    }
}

std::shared_ptr<IncomingCalls::Attempt> IncomingCalls::submit(const std::shared_ptr<Call>& call)
{
    auto a = std::make_shared<Attempt>();
    a->number = call->number;
    a->areaCode = call->areaCode;
    a->tarih = call->tarih;
    a->lookup = !call->lookedUp;
    a->callers = call->callers;
    a->log = !call->logged;
    a->missed = call->missed;
    a->mark = call->logged && call->missed && !call->markedMissed;
    call->inFlight = true;
    m_pool.start([this, call, a] {
        try {
            if (a->lookup) {
                a->found = FindCallers(a->number, a->areaCode);
                a->lookupDone = true;
            }
        } catch (const store::DbError& e) {
            a->error = e.text();
        }
        a->lookupReady.release();
        QMetaObject::invokeMethod(
            this, [this, call, a] { lookedUp(call, a); }, Qt::QueuedConnection);
        if (a->error.isEmpty()) {
            const QList<CompanyNumbers>& callers = a->lookup ? a->found : a->callers;
            try {
                if (a->log && !callers.isEmpty()) {
                    AramaKaydet(callers, a->tarih, a->number, a->missed);
                    a->logged = true;
                } else if (a->mark) {
                    MarkMissed(a->number, a->tarih);
                    a->marked = true;
                }
            } catch (const store::DbError& e) {
                a->error = e.text();
            }
        }
        a->done.release();
        QMetaObject::invokeMethod(
            this, [this, call, a] { finished(call, a); }, Qt::QueuedConnection);
    });
    return a;
}

void IncomingCalls::lookedUp(const std::shared_ptr<Call>& call, const std::shared_ptr<Attempt>& a)
{
    if (a->seenLookup || !a->lookup)
        return;
    a->seenLookup = true;
    if (a->lookupDone) {
        call->lookedUp = true;
        call->callers = a->found;
    }
    const bool wasUnreadable = call->unreadable;
    call->unreadable = !a->lookupDone;
    // The popup follows the newest call; an answer for an older one changes nothing there.
    if (m_shown != call)
        return;
    if (!call->rung)
        showCall(call, true);
    else if (wasUnreadable && !call->unreadable && m_popup && m_popup->isVisible())
        showCall(call, false);
}

void IncomingCalls::showCall(const std::shared_ptr<Call>& call, bool announce)
{
    // The window the user works in: one of ours, or none when another program has the keyboard.
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    const bool mainInFront = m_mainWindow && front == m_mainWindow->window();
    if (announce) {
        call->rung = true;
        if (m_mainWindow) {
            if (mainInFront) {
                const Qt::WindowStates state = m_mainWindow->windowState();
                m_mainWindow->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowMaximized);
                m_mainWindow->show();
                m_mainWindow->raise();
                m_mainWindow->activateWindow();
            } else if (!front) {
                // Minimised or behind another program: the focus stays there, the window asks for
                // attention and the desktop notification tells who calls.
                if (m_mainWindow->isHidden()) {
                    m_mainWindow->setAttribute(Qt::WA_ShowWithoutActivating);
                    m_mainWindow->show();
                    m_mainWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
                }
                QApplication::alert(m_mainWindow);
            }
        }
        m_ring->SES_CAL();
    }
    const bool known = !call->unreadable && !call->callers.isEmpty();
    if (m_popup) {
        // A directory that could not be read says so: the caller is not unknown.
        if (call->unreadable)
            m_popup->showUnreadable(call->number);
        else if (call->callers.isEmpty())
            m_popup->showUnidentified(call->number);
        else
            m_popup->showIdentified(call->callers.constLast());
        if (front && !mainInFront)
            ShowPopupAbove(m_popup, front);
    }
    if (announce) {
        const QString who = known              ? call->callers.constLast().firmaAdi
                            : call->unreadable ? texts::Unreadable
                                               : texts::UnidentifiedLabel;
        m_notifier->notify(who, call->number);
    }
    if (m_tray)
        m_tray->setLastCall(known ? call->callers.constLast().firmaAdi : QString(), call->number,
                            call->moment.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    emit callShown(call->number);
}

void IncomingCalls::finished(const std::shared_ptr<Call>& call, const std::shared_ptr<Attempt>& a)
{
    if (a->seenDone)
        return;
    lookedUp(call, a);
    a->seenDone = true;
    call->inFlight = false;
    if (a->logged) {
        call->logged = true;
        call->markedMissed = a->missed;
    }
    if (a->marked)
        call->markedMissed = true;
    if (a->logged || a->marked) {
        RefreshCallLog(m_mainWindow);
        store::Changes::instance().announce(QStringLiteral("ARAMALAR"));
    }

    if (!a->error.isEmpty()) {
        if (!m_retry.isActive())
            m_retry.start();
        // One message for the problem, however many calls meet it.
        if (!m_problemReported) {
            m_problemReported = true;
            common::Message(m_mainWindow, common::Icon::Error, QString(), texts::CallsWaiting.arg(a->error));
        }
        return;
    }
    if (!settled(*call)) {
        // A missed mark that came while the call was being written.
        submit(call);
        return;
    }
    emit callSettled(call->number);
    if (pendingCalls() == 0) {
        m_problemReported = false;
        m_retry.setInterval(kFirstRetryMs);
        while (m_calls.size() > kCallsKept)
            m_calls.removeFirst();
    }
}

void IncomingCalls::retryPending()
{
    m_retry.setInterval(std::min(m_retry.interval() * 2, kLastRetryMs));
    for (const auto& call : m_calls) {
        if (!settled(*call) && !call->inFlight)
            submit(call);
    }
}

void IncomingCalls::bringMainWindowForward()
{
    if (!m_mainWindow)
        return;
    if (m_mainWindow->isMinimized())
        m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void IncomingCalls::showSharedCall(const QStringList& row)
{
    const CompanyNumbers caller {row.value(0), row.value(1), row.value(2), row.value(3),
                                 row.value(4), row.value(5), row.value(6)};
    if (m_mainWindow) {
        const Qt::WindowStates state = m_mainWindow->windowState();
        m_mainWindow->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    m_ring->SES_CAL();
    if (m_popup)
        m_popup->showIdentified(caller);
}

} // namespace callerid
