/*
 * Runs one send on a thread of its own and turns what came of it into texts for the user. start()
 * launches run(), which drives the client, fills a local result and stores it last; the finished
 * signal then goes out in the job's own thread. Both threads reach the client, so cancel() and the
 * hand-over at the end of run() take the same mutex.
 */
#include "mail/mailjob.h"

#include "mail/texts.h"

#include <QThread>

namespace mail {

QString SendSummary(const SendResult& result)
{
    // With 23 refusals, 20 are listed and one closing line counts the other 3.
    constexpr int kListed = 20;
    QStringList lines {texts::kBulkCount.arg(result.delivered).arg(result.total)};
    if (result.cancelled)
        lines << texts::kBulkCancelled;
    if (!result.refused.isEmpty()) {
        lines << texts::kBulkRefused;
        for (qsizetype i = 0; i < result.refused.size() && i < kListed; ++i) {
            const MailClient::Outcome& o = result.refused[i];
            lines << o.address + QStringLiteral(": ") + (o.serverReply.isEmpty() ? o.reason : o.serverReply);
        }
        if (result.refused.size() > kListed)
            lines << texts::kBulkMoreRefused.arg(result.refused.size() - kListed);
    }
    return lines.join(QLatin1Char('\n'));
}

QString FailureText(const QString& windowText, const QString& failure)
{
    return failure.isEmpty() ? windowText : windowText + QStringLiteral("\n\n") + failure;
}

MailJob::MailJob(std::unique_ptr<MailClient> client, SendMode mode, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_mode(mode)
{
}

MailJob::~MailJob()
{
    if (m_thread) {
        cancel();
        m_thread->wait();
        delete m_thread;
    }
}

void MailJob::start()
{
    // A job runs once: m_thread stays set after the end, so a later start() does nothing.
    if (m_running || m_thread)
        return;
    m_running = true;
    m_thread = QThread::create([this] { run(); });
    // Delivered in this object's thread once the worker has ended, so result() is complete.
    connect(m_thread, &QThread::finished, this, [this] {
        m_running = false;
        emit finished();
    });
    m_thread->start();
}

void MailJob::cancel()
{
    m_cancelled.store(true);
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!m_client)
        return;
    // A run of messages lets the message in flight finish; asked again (that message hangs),
    // it gives that one up too.
    if (m_mode == SendMode::OneMessage || m_stopAsked)
        m_client->cancel();
    else
        m_client->stopAfterCurrent();
    m_stopAsked = true;
}

void MailJob::run()
{
    SendResult result;
    if (m_mode == SendMode::OneMessage) {
        result.total = 1;
        QString description;
        result.sent = m_client->send(&description);
        result.delivered = result.sent ? 1 : 0;
        if (!result.sent)
            result.failure = description;
    } else {
        QString fatal;
        const QList<MailClient::Outcome> outcomes = m_client->sendEach(
            [this, &result](int done, int total) {
                result.total = total;
                emit progress(done, total);
            },
            &fatal);
        for (const MailClient::Outcome& o : outcomes) {
            if (o.sent)
                ++result.delivered;
            else if (o.refused)
                result.refused << o;
        }
        result.failure = fatal;
        // When a run stops before its first progress call, total is still 0; without the first
        // test, 0 of 0 would count as sent.
        result.sent = result.total > 0 && result.delivered == result.total;
    }
    // A cancel that comes after everything was accepted does not count as one.
    result.cancelled = m_cancelled.load() && !result.sent;
    // Closing the connection (QUIT) belongs to the worker, not to the window's thread.
    std::unique_ptr<MailClient> done;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        done = std::move(m_client);
    }
    // Dropped outside the lock, so a cancel() in the window's thread does not wait for the
    // connection to close; it finds m_client empty and returns.
    done.reset();
    m_result = result;
}

} // namespace mail
