#pragma once
// Incoming calls: the configured caller-ID device and the local call injection report
// numbers; each is looked up among the companies, shown in the popup, rung and logged.
#include "callerid/callerpopup.h"
#include "callerid/callinjection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace callerid {

class CallerIdDevice;
class CallInjectionServer;
class CallNotifier;
class CallTray;
class Ring;

class IncomingCalls : public QObject {
    Q_OBJECT
public:
    // mainWindow is maximised, restored if minimised, and raised on each call; popup lives on it.
    IncomingCalls(QWidget* mainWindow, CallerPopup* popup, QObject* parent = nullptr);
    // Starts the configured device (CallerId/Device) and the local injection server; a device
    // that cannot be opened shows in deviceStatus() and on standard error, never in a message box.
    void start();
    // Opens the source anew after its settings were saved.
    void restartDevice();
    // The identification of one call.
    void handleCall(const QString& number);
    // One line, Turkish, for a label or tooltip in the bottom bar.
    QString deviceStatus() const;

signals:
    void deviceStatusChanged(const QString& status);

private:
    void openDevice();
    void updateStatus();
    // A call another desk identified and logged: shown and rung here, not logged again.
    void showSharedCall(const QStringList& row);
    // A click on the call's desktop notification.
    void bringMainWindowForward();

    QPointer<QWidget> m_mainWindow;
    QPointer<CallerPopup> m_popup;
    CallerIdDevice* m_device = nullptr;
    CallInjectionServer* m_injection = nullptr;
    Ring* m_ring;
    CallNotifier* m_notifier;
    CallTray* m_tray = nullptr;
    QString m_injectionError;
    QString m_status;
};

// The call log window Form15: modal from the tools window, modeless from the popup;
// brought to the front when it is already open; loaded hidden by a logged call.
void ShowCallLog(QWidget* parent, bool modal);

} // namespace callerid
