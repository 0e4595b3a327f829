/*
 * Reads the mailbox at start and every hour without holding up the window. checkNow takes the
 * account from the settings, a worker thread fills a shared MailboxVerdicts, and the finished
 * handler, back on the window's thread, marks the companies and shows the message. m_checking
 * stays set until the marking is done, so two rounds never read and mark at once.
 */
#include "mail/refusalwatcher.h"

#include "common/dialogs.h"
#include "mail/logging.h"
#include "mail/texts.h"

#include <QPointer>
#include <QThread>
#include <QWidget>

#include <memory>

namespace mail {

RefusalWatcher::RefusalWatcher(QWidget* window) : QObject(window), m_window(window)
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &RefusalWatcher::checkNow);
    m_timer.start();
    QTimer::singleShot(0, this, &RefusalWatcher::checkNow);
}

RefusalWatcher::~RefusalWatcher()
{
    // The worker holds nothing of ours but its result; asked to stop, it ends within a second.
    if (m_worker) {
        m_worker->disconnect(this);
        m_stop->store(true);
        m_worker->wait();
    }
}

void RefusalWatcher::checkNow()
{
    if (m_checking)
        return;
    QString error;
    const std::optional<ImapAccount> account = ConfiguredImapAccount(&error);
    if (!account) {
        if (!error.isEmpty())
            qCWarning(lcImap).noquote() << texts::kRefusalCheckFailed + error;
        return;
    }
    m_checking = true;
    auto read = std::make_shared<MailboxVerdicts>();
    ImapAccount a = *account;
    // The stop flag is shared with the watcher; the destructor sets it before it waits for the
    // worker.
    a.stop = m_stop;
    m_worker = QThread::create([read, a] { *read = ReadMailboxVerdicts(a); });
    connect(m_worker, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &QThread::finished, this, [this, read] {
        // The same signal also triggers deleteLater, so the pointer is dropped first; the
        // destructor takes a set m_worker for a live thread.
        m_worker = nullptr;
        const RefusalCheck result = ApplyMailboxVerdicts(*read);
        m_checking = false;
        if (!result.failure.isEmpty())
            qCWarning(lcImap).noquote() << texts::kRefusalCheckFailed + result.failure;
        const QStringList lines = RefusalCheckLines(result);
        if (!lines.isEmpty())
            common::Message(m_window, common::Icon::Information, texts::kRefusalTitle, lines.join(QLatin1Char('\n')));
        emit checked(result);
    });
    m_worker->start();
}

} // namespace mail
