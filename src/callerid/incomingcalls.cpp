#include "callerid/incomingcalls.h"

#include "callerid/calleriddevice.h"
#include "callerid/callinjection.h"
#include "callerid/calllog.h"
#include "callerid/calltray.h"
#include "callerid/dialing.h"
#include "callerid/heldcallers.h"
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
#include "directory/directorylist.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/numberkey.h"
#include "store/serverlink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QUuid>
#include <QWidget>

namespace callerid {
namespace {

// How long a call may hold the window for its answer before the answer is left to come
// later: long enough for an index look-up, far below a lock's busy time-out.
constexpr int kPatienceMs = 300;
// How long a call waits for its caller's name before it is shown without it.
constexpr int kUnansweredShownMs = 1500;
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 8000;
constexpr int kCallsKept = 50;

} // namespace

// What the program knows of one call; touched on the user-interface thread only.
struct IncomingCalls::Call {
    CallEntry entry; // what the log keeps; its state changes as the source tells
    QString areaCode;
    QString sourceId; // the source's own id of the call, where it gives one
    QDateTime moment;
    QElapsedTimer since;
    bool dialled = false; // dialled from this desk, the source's report still to come
    bool lookedUp = false;
    QList<CompanyNumbers> callers;
    bool logged = false;
    int stateVersion = 0;   // raised with every state the source tells
    int writtenVersion = 0; // the state the log holds
    bool inFlight = false;
    bool rung = false;
    bool unreadable = false;
    bool fromHeld = false; // named from the lists in memory while the database was silent
};

// One trip of a call to the database on a worker thread. The inputs are fixed before it
// starts; the worker writes the outputs and then releases a semaphore, after which the
// user-interface thread reads them.
struct IncomingCalls::Attempt {
    CallEntry entry;
    QString areaCode;
    QElapsedTimer since;
    bool lookup = false;
    QList<CompanyNumbers> callers;
    bool log = false;
    bool update = false;
    int version = 0;

    bool lookupDone = false;
    QList<CompanyNumbers> found;
    bool logged = false;
    bool updated = false;
    QString error;
    QSemaphore lookupReady, done;

    bool seenLookup = false, seenDone = false; // user-interface thread
};

namespace {
QPointer<IncomingCalls> g_running;

// Digits of a number, to tell one number however a source and a desk wrote it.
QString digitsOf(const QString& number)
{
    QString d;
    for (const QChar c : number) {
        if (c.isDigit())
            d += c;
    }
    return d;
}

// The number a source reports for a call dialled from here may carry the outside-line
// prefix, or the national form of a number dialled with "+90".
bool sameNumber(const QString& dialled, const QString& reportedDigits)
{
    const QString a = store::NumberKeys(dialled).value(0, digitsOf(dialled));
    const QString b = store::NumberKeys(reportedDigits).value(0, reportedDigits);
    return !a.isEmpty() && !b.isEmpty() && (a.endsWith(b) || b.endsWith(a))
           && std::min(a.size(), b.size()) >= store::kShortestNumber;
}
} // namespace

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
    // Calls come minutes apart: a thread kept costs nothing, one started anew delays the call.
    m_pool.setExpiryTimeout(-1);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kFirstRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &IncomingCalls::retryPending);
}

IncomingCalls::~IncomingCalls()
{
    if (g_running == this)
        g_running = nullptr;
    m_retry.stop();
    m_pool.waitForDone();
}

IncomingCalls* IncomingCalls::running() { return g_running; }

void IncomingCalls::start()
{
    if (m_device)
        return;
    g_running = this;
    // "ARA" in every directory window dials through this handler's source.
    directory::SetDialNumber([](QWidget* opener, const QString& number) { DialNumber(opener, number); });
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
    connect(m_device, &CallerIdDevice::callEvent, this, &IncomingCalls::handleEvent);
    connect(m_device, &CallerIdDevice::statusChanged, this, &IncomingCalls::updateStatus);
    connect(m_device, &CallerIdDevice::dialFinished, this, &IncomingCalls::dialFinished);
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
    return call.lookedUp && call.logged && call.writtenVersion == call.stateVersion;
}

void IncomingCalls::handleCall(const QString& number)
{
    CallEvent event;
    event.number = number;
    event.source = QStringLiteral("injection");
    handleEvent(event);
}

void IncomingCalls::handleCallState(const QString& number, CallState state)
{
    CallEvent event;
    event.number = number;
    event.kind = state == CallState::Answered ? CallEvent::Kind::Answered
                 : state == CallState::Missed ? CallEvent::Kind::Missed
                                              : CallEvent::Kind::Ended;
    handleEvent(event);
}

std::shared_ptr<IncomingCalls::Call> IncomingCalls::findCall(const CallEvent& event) const
{
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        const std::shared_ptr<Call>& call = *it;
        if (call->entry.outgoing != event.outgoing)
            continue;
        if (!event.callId.isEmpty() && !call->sourceId.isEmpty()) {
            if (call->sourceId == event.callId)
                return call;
            continue;
        }
        if (call->entry.numara == event.number)
            return call;
    }
    return nullptr;
}

void IncomingCalls::handleEvent(const CallEvent& event)
{
    if (event.kind != CallEvent::Kind::Offered) {
        const std::shared_ptr<Call> call = findCall(event);
        if (!call)
            return;
        CallEntry& e = call->entry;
        // A call that ended is told of no more: a late or repeated word changes nothing.
        if (e.durum == callstate::Missed || e.durum == callstate::Ended)
            return;
        const QString before = e.durum;
        switch (event.kind) {
        case CallEvent::Kind::Answered:
            if (e.durum == callstate::Ringing)
                e.durum = callstate::Answered;
            break;
        case CallEvent::Kind::Missed:
            if (e.durum == callstate::Ringing)
                e.durum = callstate::Missed;
            break;
        case CallEvent::Kind::Ended:
            if (e.durum != callstate::Missed)
                e.durum = callstate::Ended;
            break;
        case CallEvent::Kind::Offered:
            break;
        }
        const bool more = (event.durationSeconds >= 0 && event.durationSeconds != e.sure)
                          || (!event.extension.isEmpty() && event.extension != e.dahili);
        if (event.durationSeconds >= 0)
            e.sure = event.durationSeconds;
        if (!event.extension.isEmpty())
            e.dahili = event.extension;
        if (e.durum == before && !more)
            return;
        ++call->stateVersion;
        // In flight or waiting for a retry, the state goes with the next trip.
        if (!call->inFlight && call->logged && !m_retry.isActive())
            submit(call);
        showState(call);
        return;
    }

    if (event.outgoing) {
        // The source's report of a call this desk dialled a moment ago is that same call.
        const QString digits = digitsOf(event.number);
        for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
            Call& c = **it;
            if (c.dialled && c.entry.outgoing && c.since.elapsed() < 60000 && sameNumber(c.entry.numara, digits)) {
                c.dialled = false;
                c.sourceId = event.callId;
                if (!event.line.isEmpty() && c.entry.hat != event.line) {
                    c.entry.hat = event.line;
                    ++c.stateVersion;
                    if (!c.inFlight && c.logged && !m_retry.isActive())
                        submit(*it);
                }
                return;
            }
        }
    }

    startCall(event);
}

std::shared_ptr<IncomingCalls::Call> IncomingCalls::startCall(const CallEvent& event)
{
    auto call = std::make_shared<Call>();
    CallEntry& e = call->entry;
    e.cagri = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.numara = event.number;
    e.outgoing = event.outgoing;
    e.kaynak = event.source;
    e.hat = event.line;
    e.dahili = event.extension;
    call->sourceId = event.callId;
    call->areaCode = settings::AreaCode();
    // The moment the call came in, whenever it reaches the log.
    call->moment = common::now();
    call->since.start();
    e.tarih = CallTimeText(call->moment);
    m_calls.append(call);
    if (event.outgoing) {
        // Logged with whom it reached; nothing pops up or rings for a call this desk makes.
        call->rung = true;
        if (event.source == QLatin1String("tel"))
            e.durum.clear(); // handed to the desktop: nothing more is known of it
        submit(call);
        return call;
    }
    m_shown = call;
    const std::shared_ptr<Attempt> a = submit(call);
    // The caller is shown, and painted, as soon as it is known; the log is written meanwhile
    // and waited for with the patience left.
    QElapsedTimer patience;
    patience.start();
    if (a->lookupReady.tryAcquire(1, kPatienceMs)) {
        lookedUp(call, a);
        if (a->done.tryAcquire(1, int(std::max<qint64>(0, kPatienceMs - patience.elapsed()))))
            finished(call, a);
    }
    // A server that does not answer must not keep a ringing telephone from being shown: the
    // call pops up with its number, the caller's name follows the answer, and the log waits.
    if (!call->rung)
        QTimer::singleShot(kUnansweredShownMs, this, [this, call] {
            if (call->rung || m_shown != call)
                return;
            nameFromHeld(*call);
            call->unreadable = !call->fromHeld;
            showCall(call, true);
        });
    return call;
}

std::shared_ptr<IncomingCalls::Attempt> IncomingCalls::submit(const std::shared_ptr<Call>& call)
{
    auto a = std::make_shared<Attempt>();
    a->entry = call->entry;
    a->areaCode = call->areaCode;
    a->since = call->since;
    a->lookup = !call->lookedUp;
    a->callers = call->callers;
    a->log = !call->logged;
    a->update = call->logged && call->writtenVersion != call->stateVersion;
    a->version = call->stateVersion;
    call->inFlight = true;
    m_pool.start([this, call, a] {
        try {
            if (a->lookup) {
                a->found = FindEveryCaller(a->entry.numara, a->areaCode);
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
                if (a->log) {
                    CallEntry entry = a->entry;
                    entry.ageMs = a->since.elapsed();
                    LogCall(callers, entry);
                    a->logged = true;
                } else if (a->update) {
                    UpdateLoggedCall(a->entry);
                    a->updated = true;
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
    const bool provisional = call->unreadable || call->fromHeld;
    if (a->lookupDone) {
        call->lookedUp = true;
        call->callers = a->found;
        call->fromHeld = false;
    } else {
        nameFromHeld(*call);
    }
    call->unreadable = !a->lookupDone && !call->fromHeld;
    // The popup follows the newest call; an answer for an older one changes nothing there.
    if (m_shown != call)
        return;
    if (!call->rung)
        showCall(call, true);
    else if (provisional && a->lookupDone && m_popup && m_popup->isVisible())
        showCall(call, false);
}

void IncomingCalls::nameFromHeld(Call& call)
{
    // Named meanwhile from what the desk holds; the database's answer has the last word.
    if (call.fromHeld || call.lookedUp)
        return;
    call.callers = FindHeldCallers(call.entry.numara, call.areaCode);
    call.fromHeld = !call.callers.isEmpty();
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
    }
    const bool known = !call->unreadable && !call->callers.isEmpty();
    const QString& number = call->entry.numara;
    if (m_popup) {
        // A directory that could not be read says so: the caller is not unknown.
        if (call->unreadable)
            m_popup->showUnreadable(number);
        else if (call->callers.isEmpty())
            m_popup->showUnidentified(number);
        else
            m_popup->showIdentified(call->callers, number);
        if (call->entry.durum != callstate::Ringing)
            m_popup->showEnded(call->entry.durum);
        if (front && !mainInFront)
            ShowPopupAbove(m_popup, front);
    }
    if (announce) {
        // After the popup's paint: the first ring of a session opens the audio output.
        m_ring->SES_CAL();
        QStringList names;
        for (const CompanyNumbers& c : call->callers) {
            if (!names.contains(c.firmaAdi))
                names << c.firmaAdi;
        }
        const QString who = known              ? names.join(QStringLiteral(", "))
                            : call->unreadable ? texts::Unreadable
                                               : texts::UnidentifiedLabel;
        m_notifier->notify(who, number);
    }
    if (m_tray)
        m_tray->setLastCall(known ? call->callers.constLast().firmaAdi : QString(), number,
                            call->moment.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    emit callShown(number);
}

void IncomingCalls::showState(const std::shared_ptr<Call>& call)
{
    // Only the call the popup shows, and only while it shows it.
    if (m_shown != call || !m_popup || !m_popup->isVisible() || call->entry.outgoing)
        return;
    m_popup->showEnded(call->entry.durum);
}

void IncomingCalls::finished(const std::shared_ptr<Call>& call, const std::shared_ptr<Attempt>& a)
{
    if (a->seenDone)
        return;
    lookedUp(call, a);
    a->seenDone = true;
    call->inFlight = false;
    if (a->logged || a->updated) {
        call->logged = true;
        call->writtenVersion = a->version;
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
        // A state that came while the call was being written.
        submit(call);
        return;
    }
    emit callSettled(call->entry.numara);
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
    // firma_adi, cep1, is1, is2, cep2, faks1, faks2, tarih, and from newer desks numara,
    // firma_kodu, kisi_kodu.
    const QString number = row.value(8);
    const bool person = row.value(10).toLongLong() > 0;
    CompanyNumbers caller;
    caller.firmaAdi = row.value(0);
    caller.cep1 = row.value(1);
    caller.is1 = row.value(2);
    caller.is2 = row.value(3);
    caller.cep2 = row.value(4);
    caller.faks1 = row.value(5);
    caller.faks2 = row.value(6);
    caller.person = person;
    caller.kodu = person ? row.value(10).toLongLong() : row.value(9).toLongLong();
    if (m_mainWindow) {
        const Qt::WindowStates state = m_mainWindow->windowState();
        m_mainWindow->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    m_ring->SES_CAL();
    if (!m_popup)
        return;
    if (caller.firmaAdi.isEmpty() && caller.kodu == 0 && !number.isEmpty())
        m_popup->showUnidentified(number);
    else
        m_popup->showIdentified({caller}, number);
}

void IncomingCalls::dial(QWidget* parent, const QString& number)
{
    const QString wanted = number.trimmed();
    if (wanted.isEmpty())
        return;
    m_dialParent = parent;
    CallEvent event;
    event.outgoing = true;
    event.number = wanted;
    if (m_device && m_device->canDial()) {
        event.source = QStringLiteral("ara");
        startCall(event)->dialled = true;
        m_device->dial(wanted);
        return;
    }
    if (!OpenTelLink(parent, wanted))
        return;
    event.source = QStringLiteral("tel");
    startCall(event);
}

void IncomingCalls::dialFinished(const QString& number, const DialResult& result)
{
    if (result.ok)
        return;
    // The call never started: its row says so.
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        Call& c = **it;
        if (c.dialled && c.entry.numara == number) {
            c.dialled = false;
            CallEvent ended;
            ended.kind = CallEvent::Kind::Missed;
            ended.outgoing = true;
            ended.number = number;
            handleEvent(ended);
            break;
        }
    }
    common::Message(m_dialParent ? m_dialParent.data() : m_mainWindow.data(), common::Icon::Error, QString(),
                    result.message.isEmpty() ? texts::DialFailed.arg(number) : result.message);
}

void DialNumber(QWidget* parent, const QString& number)
{
    if (IncomingCalls* calls = IncomingCalls::running()) {
        calls->dial(parent, number);
        return;
    }
    OpenTelLink(parent, number.trimmed());
}

} // namespace callerid
