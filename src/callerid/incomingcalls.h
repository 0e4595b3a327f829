#pragma once
// Incoming calls: the configured caller-ID device and the local call injection report
// numbers; each is looked up among the companies, shown in the popup, rung and logged.
#include "callerid/calleriddevice.h"
#include "callerid/callerpopup.h"
#include "callerid/callinjection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <memory>

class QWidget;

namespace callerid {

class CallInjectionServer;
class CallNotifier;
class CallTray;
class Ring;

class IncomingCalls : public QObject {
    Q_OBJECT
public:
    // mainWindow is maximised, restored if minimised, and raised on each call; popup lives on it.
    IncomingCalls(QWidget* mainWindow, CallerPopup* popup, QObject* parent = nullptr);
    ~IncomingCalls() override;
    // Starts the configured device (CallerId/Device) and the local injection server; a device
    // that cannot be opened shows in deviceStatus() and on standard error, never in a message box.
    void start();
    // Opens the source anew after its settings were saved.
    void restartDevice();
    // The identification of one call. The look-up and the logging run on a worker thread; a
    // quick answer is shown before this returns, a slow or locked database never holds the
    // window: the popup follows when the answer comes, and logging is retried until it lands.
    void handleCall(const QString& number);
    // A later state of the last call from number.
    void handleCallState(const QString& number, callerid::CallState state);
    // Every event of every source: an offered call is looked up, shown (an incoming one),
    // rung and logged; a later state follows the call into the popup and the log.
    void handleEvent(const callerid::CallEvent& event);
    // "ARA": through the source where it can dial, else through the desktop's tel: handler;
    // the call is logged as outgoing. A failure is said in a message over parent.
    void dial(QWidget* parent, const QString& number);
    // The source in use (nullptr before start()).
    CallerIdDevice* device() const { return m_device; }
    // The program's handler of calls, where one runs (for "ARA" from any window).
    static IncomingCalls* running();
    // One line, Turkish, for a label or tooltip in the bottom bar.
    QString deviceStatus() const;
    // Calls whose look-up, logging or missed mark has not reached the database yet.
    int pendingCalls() const;

signals:
    void deviceStatusChanged(const QString& status);
    // The popup shows a call (or its update after a retry).
    void callShown(const QString& number);
    // Everything of a call is in the database.
    void callSettled(const QString& number);

private:
    struct Call;
    struct Attempt;
    void openDevice();
    void updateStatus();
    // A call another desk identified and logged: shown and rung here, not logged again.
    void showSharedCall(const QStringList& row);
    // A click on the call's desktop notification.
    void bringMainWindowForward();
    std::shared_ptr<Attempt> submit(const std::shared_ptr<Call>& call);
    void lookedUp(const std::shared_ptr<Call>& call, const std::shared_ptr<Attempt>& attempt);
    // While the database cannot answer, the caller named from the lists the windows hold.
    void nameFromHeld(Call& call);
    void finished(const std::shared_ptr<Call>& call, const std::shared_ptr<Attempt>& attempt);
    void showCall(const std::shared_ptr<Call>& call, bool announce);
    void showState(const std::shared_ptr<Call>& call);
    std::shared_ptr<Call> findCall(const CallEvent& event) const;
    std::shared_ptr<Call> startCall(const CallEvent& event);
    void dialFinished(const QString& number, const callerid::DialResult& result);
    void retryPending();
    static bool settled(const Call& call);

    QPointer<QWidget> m_mainWindow;
    QPointer<CallerPopup> m_popup;
    CallerIdDevice* m_device = nullptr;
    CallInjectionServer* m_injection = nullptr;
    Ring* m_ring;
    CallNotifier* m_notifier;
    CallTray* m_tray = nullptr;
    QString m_injectionError;
    QString m_status;
    QThreadPool m_pool;
    QList<std::shared_ptr<Call>> m_calls; // recent calls, newest last
    std::shared_ptr<Call> m_shown;        // the call the popup shows
    QTimer m_retry;
    bool m_problemReported = false;
    QPointer<QWidget> m_dialParent; // where a failed dial is said
};

// "ARA" for any window: the running handler's dial, or the desktop's tel: handler when the
// program has none (a window tested alone).
void DialNumber(QWidget* parent, const QString& number);

// The call log window Form15: modal from the tools window, modeless from the popup;
// brought to the front when it is already open; loaded hidden by a logged call.
void ShowCallLog(QWidget* parent, bool modal);

} // namespace callerid
