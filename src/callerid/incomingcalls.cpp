#include "callerid/incomingcalls.h"

#include "callerid/calleriddevice.h"
#include "callerid/callinjection.h"
#include "callerid/calllog.h"
#include "callerid/identify.h"
#include "callerid/ring.h"
#include "callerid/texts.h"
#include "store/connection.h"
#include "store/serverlink.h"
#include "store/settings.h"
#include "ui/dialogs.h"

#include <QWidget>
#include <cstdio>

namespace callerid {

IncomingCalls::IncomingCalls(QWidget* mainWindow, CallerPopup* popup, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow), m_popup(popup), m_ring(new Ring(this))
{
}

void IncomingCalls::start()
{
    if (m_device)
        return;
    m_device = CallerIdDevice::Create(store::settings::CallerIdDevice(), this);
    connect(m_device, &CallerIdDevice::incomingCall, this, &IncomingCalls::handleCall);
    connect(m_device, &CallerIdDevice::statusChanged, this, &IncomingCalls::updateStatus);

    m_injection = new CallInjectionServer(this);
    connect(m_injection, &CallInjectionServer::incomingCall, this, &IncomingCalls::handleCall);
    if (!m_injection->listen()) {
        m_injectionError = texts::InjectionFailed.arg(m_injection->error());
        std::fprintf(stderr, "DALORA: %s\n", qPrintable(m_injectionError));
        std::fflush(stderr);
    }
    m_device->start();
    updateStatus();
    if (store::SharedCallsShown())
        connect(&store::ServerLink::instance(), &store::ServerLink::callLoggedElsewhere, this,
                &IncomingCalls::showSharedCall);
}

void IncomingCalls::updateStatus()
{
    QString status = m_device ? m_device->status() : QString();
    if (!m_injectionError.isEmpty())
        status += (status.isEmpty() ? QString() : texts::StatusJoin) + m_injectionError;
    if (status == m_status)
        return;
    m_status = status;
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

    if (m_mainWindow) {
        const Qt::WindowStates state = m_mainWindow->windowState();
        m_mainWindow->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        m_mainWindow->show();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    m_ring->SES_CAL();
    if (m_popup) {
        if (callers.isEmpty())
            m_popup->showUnidentified(number);
        else
            m_popup->showIdentified(callers.constLast());
    }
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
