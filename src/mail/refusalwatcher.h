#pragma once
// Reads the office's mailbox for refusals and delivery failure reports while the program
// runs: at start and every hour. The mailbox is read off the window's thread; the companies
// are marked on it, and a message lists what was marked. A failure goes to the mail log
// category only: the next hour tries again, and the command dalora-ret says more.
#include "mail/refusalcheck.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

class QWidget;

namespace mail {

class RefusalWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 60 * 60 * 1000;

    // Starts with a first check as soon as the event loop runs.
    explicit RefusalWatcher(QWidget* window);
    ~RefusalWatcher() override;

    void checkNow();
    bool checking() const { return m_checking; }
    int intervalMs() const { return m_timer.interval(); }

signals:
    void checked(const mail::RefusalCheck& result);

private:
    QWidget* m_window;
    QTimer m_timer;
    bool m_checking = false;
    QThread* m_worker = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
};

} // namespace mail
