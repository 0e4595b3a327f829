#pragma once
// A send on a worker thread that reports by signals: the window stays responsive and
// hears of progress and of the end without waiting in a loop of its own.
#include "mail/mailclient.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class QThread;

namespace mail {

// What a send achieved; nothing counts as sent that the server did not accept.
struct SendResult {
    bool sent = false;                  // every message went out
    bool cancelled = false;             // the user stopped the send
    QString failure;                    // why the send, or the run, stopped early; empty otherwise
    int total = 0;                      // messages meant to go out
    int delivered = 0;                  // messages the server accepted
    QList<MailClient::Outcome> refused; // addresses the server refused, with its reason
};

// The closing lines of a run of messages: how many went out of how many, whether the
// user stopped it, and the refused addresses with the server's reason (the first 20).
QString SendSummary(const SendResult& result);

// The window's failure text with the reason the send stopped, in one message.
QString FailureText(const QString& windowText, const QString& failure);

enum class SendMode {
    OneMessage,    // one message naming every recipient
    EachRecipient, // a message of its own for every recipient
};

class MailJob : public QObject {
    Q_OBJECT
public:
    MailJob(std::unique_ptr<MailClient> client, SendMode mode, QObject* parent = nullptr);
    // Waits for the worker, which a cancel has stopped or the time-out bounds.
    ~MailJob() override;

    void start();
    // One message: the transfer is aborted. Each recipient: the message in flight may
    // finish, no further one starts; a second cancel aborts the message in flight too.
    void cancel();
    bool isRunning() const { return m_running; }
    const SendResult& result() const { return m_result; }

signals:
    // done of total messages have been tried (queued to the job's thread).
    void progress(int done, int total);
    // The worker has ended; result() holds what it achieved.
    void finished();

private:
    void run(); // on the worker thread

    std::mutex m_clientMutex; // cancel() reaches the client while the worker may drop it
    std::unique_ptr<MailClient> m_client;
    SendMode m_mode;
    QThread* m_thread = nullptr;
    bool m_running = false;
    std::atomic<bool> m_cancelled {false};
    bool m_stopAsked = false; // guarded by m_clientMutex
    SendResult m_result;
};

} // namespace mail
