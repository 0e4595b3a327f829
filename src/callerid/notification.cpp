/*
 * Sends a desktop notification over the session bus and turns a click on it back into a Qt signal.
 * notify() does not wait for the service; the id in its reply goes into m_ids. The two slots check
 * that set, because the service's signals also concern notifications of other programs. An id
 * leaves the set when its notification is closed.
 */
#include "callerid/notification.h"

#include "callerid/texts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace callerid {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Notifications stay until they are clicked or closed: a call is easily missed otherwise.
constexpr int kNeverExpires = 0;
} // namespace

CallNotifier::CallNotifier(QObject* parent) : QObject(parent) { }

void CallNotifier::notify(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed once, by the first call that finds the bus connected, and before Notify goes out,
    // so that a quick click finds a listener.
    if (!m_connected) {
        m_connected = true;
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onClosed(uint, uint)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    // The specification wants the urgency as a byte, hence uchar; 2 is its critical level.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dalora"));
    // The Notify signature fixes this order; the 0 asks for a new notification instead of
    // replacing one.
    call << texts::NotificationApp << uint(0) << QStringLiteral("dalora") << title << body
         << QStringList {QStringLiteral("default"), texts::NotificationOpen} << hints << kNeverExpires;
    // Asynchronous: a slow or missing service never holds up the handling of a call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // An error reply carries no id, so nothing is recorded or announced.
        if (reply.isValid()) {
            m_ids.insert(reply.value());
            emit shown(reply.value());
        }
        w->deleteLater();
    });
}

void CallNotifier::onActionInvoked(uint id, const QString& action)
{
    if (m_ids.contains(id) && action == QLatin1String("default"))
        emit activated();
}

void CallNotifier::onClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    m_ids.remove(id);
}

} // namespace callerid
