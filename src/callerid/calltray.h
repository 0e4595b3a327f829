#pragma once
// The tray icon, where the desktop has a tray: the caller-ID status and the last call in its
// tooltip, and a click that opens the main window.
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace callerid {

class CallTray final : public QObject {
    Q_OBJECT
public:
    explicit CallTray(QObject* parent = nullptr);
    ~CallTray() override;

    void setStatus(const QString& status);
    // name: the caller's company, empty for an unidentified number.
    void setLastCall(const QString& name, const QString& number, const QString& time);
    QString toolTip() const;
    QSystemTrayIcon* icon() const { return m_icon; }

signals:
    void openRequested();

private:
    void update();

    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QString m_status;
    QString m_lastCall;
};

} // namespace callerid
