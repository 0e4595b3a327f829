/*
 * Keeps a tray icon whose tooltip is rebuilt from the last status and last call. Both setters
 * store their text and go through update(), while a click on the icon or the menu's entry ends in
 * openRequested, which the owner must connect.
 */
#include "callerid/calltray.h"

#include "callerid/texts.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace callerid {

// The menu gets no parent, since a QMenu takes only a QWidget as one, and setContextMenu does not
// take ownership; the destructor therefore deletes it.
CallTray::CallTray(QObject* parent) : QObject(parent), m_icon(new QSystemTrayIcon(this)), m_menu(new QMenu)
{
    m_icon->setObjectName(QStringLiteral("TrayIcon"));
    m_icon->setIcon(QApplication::windowIcon());
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    QAction* open = m_menu->addAction(texts::TrayOpen);
    open->setObjectName(QStringLiteral("TrayOpen"));
    connect(open, &QAction::triggered, this, &CallTray::openRequested);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
    update();
    // Only a desktop with a tray shows it; elsewhere the main window's status line serves.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

CallTray::~CallTray() { delete m_menu; }

void CallTray::setStatus(const QString& status)
{
    m_status = status;
    update();
}

void CallTray::setLastCall(const QString& name, const QString& number, const QString& time)
{
    // One arg call with three texts fills all places in a single pass, so a "%2" inside a company
    // name stays as it is.
    m_lastCall = texts::TrayLastCall.arg(name.isEmpty() ? texts::UnidentifiedLabel : name, number, time);
    update();
}

QString CallTray::toolTip() const { return m_icon->toolTip(); }

void CallTray::update()
{
    QStringList lines {texts::NotificationApp};
    if (!m_status.isEmpty())
        lines << m_status;
    lines << (m_lastCall.isEmpty() ? texts::TrayNoCall : m_lastCall);
    m_icon->setToolTip(lines.join(QLatin1Char('\n')));
}

} // namespace callerid
