#pragma once
// A desktop notification for each incoming call, so that a user working in another program
// sees it: org.freedesktop.Notifications over the session bus. Clicking it asks for the
// program to come forward. Without a session bus or a notification service nothing is shown
// and nothing fails.
#include <QObject>
#include <QSet>
#include <QString>

namespace callerid {

class CallNotifier final : public QObject {
    Q_OBJECT
public:
    explicit CallNotifier(QObject* parent = nullptr);
    // title: the caller's name, or "TANIMSIZ NUMARA"; body: the number.
    void notify(const QString& title, const QString& body);

signals:
    // The user clicked one of our notifications.
    void activated();
    // The service took a notification and gave it this id.
    void shown(uint id);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    bool m_connected = false;
    QSet<uint> m_ids;
};

} // namespace callerid
