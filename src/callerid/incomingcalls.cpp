#include "callerid/incomingcalls.h"

#include "callerid/calleriddevice.h"
#include "callerid/callinjection.h"
#include "callerid/calltray.h"
#include "callerid/calllog.h"
#include "callerid/identify.h"
#include "callerid/notification.h"
#include "callerid/popupplacement.h"
#include "callerid/ring.h"
#include "callerid/texts.h"
#include "store/appfolder.h"
#include "store/connection.h"
#include "store/serverlink.h"
#include "store/settings.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>

namespace callerid {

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
            std::fprintf(stderr, "DALORA: %s\n", qPrintable(m_injectionError));
            std::fflush(stderr);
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
    m_device = CallerIdDevice::Create(store::settings::CallerIdDevice(), this);
    connect(m_device, &CallerIdDevice::incomingCall, this, &IncomingCalls::handleCall);
    connect(m_device, &CallerIdDevice::statusChanged, this, &IncomingCalls::updateStatus);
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

QString IncomingCalls::deviceStatus() const
{
    return m_status;
}

void IncomingCalls::handleCall(const QString& number)
{
    QList<CompanyNumbers> callers;
    try {
        callers = FindCallers(number);
        // The scan is closed before anything is written: a write waits for readers to finish.
        AramaKaydet(callers);
    } catch (const store::DbError& e) {
        ui::Message(m_mainWindow, ui::Icon::Error, QString(), e.text());
    }
    if (!callers.isEmpty())
        RefreshCallLog(m_mainWindow);

    // The window the user works in: one of ours, or none when another program has the keyboard.
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    const bool mainInFront = m_mainWindow && front == m_mainWindow->window();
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
    if (m_popup) {
        if (callers.isEmpty())
            m_popup->showUnidentified(number);
        else
            m_popup->showIdentified(callers.constLast());
        if (front && !mainInFront)
            ShowPopupAbove(m_popup, front);
    }
    m_notifier->notify(callers.isEmpty() ? texts::Label11 : callers.constLast().firmaAdi, number);
    if (m_tray)
        m_tray->setLastCall(callers.isEmpty() ? QString() : callers.constLast().firmaAdi, number,
                            store::now().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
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
    const CompanyNumbers caller{row.value(0), row.value(1), row.value(2), row.value(3),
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
