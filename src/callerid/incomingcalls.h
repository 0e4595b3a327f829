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
    // A later state of a call; Missed marks the call's rows in the call log.
    void handleCallState(const QString& number, callerid::CallState state);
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
    void finished(const std::shared_ptr<Call>& call, const std::shared_ptr<Attempt>& attempt);
    void showCall(const std::shared_ptr<Call>& call, bool announce);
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
};

// The call log window Form15: modal from the tools window, modeless from the popup;
// brought to the front when it is already open; loaded hidden by a logged call.
void ShowCallLog(QWidget* parent, bool modal);

} // namespace callerid
