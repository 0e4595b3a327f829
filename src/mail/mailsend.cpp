/*
 * Starts a send and sees it through to the callback, one at a time. The current client is filled
 * and moved into a job, the job and the busy window are wired to each other, and the finished
 * signal closes the window, records the outcome and calls done.
 */
#include "mail/mailsend.h"

#include "mail/busywindow.h"
#include "mail/mailclient.h"
#include "mail/mailmodule.h"
#include "mail/texts.h"

#include <QPointer>

namespace mail {
namespace {

bool g_sending = false;

} // namespace

bool MailSending() { return g_sending; }

bool MailSend(const QString& fromAddress, const QString& fromName, const QString& subject, const QString& htmlBody,
              QWidget* parent, std::function<void(const SendResult&)> done, SendMode mode)
{
    if (g_sending)
        return false;
    SetMailSent(0);
    std::unique_ptr<MailClient> client = TakeMailClient();
    client->setFrom(fromAddress);
    client->setFromName(fromName);
    client->setSubject(subject);
    client->setBody(htmlBody);

    g_sending = true;
    auto* busy = new BusyWindow(parent, mode == SendMode::EachRecipient);
    // A child of the busy window, so deleting that window deletes the job too.
    auto* job = new MailJob(std::move(client), mode, busy);
    QObject::connect(job, &MailJob::progress, busy, &BusyWindow::setProgress);
    QObject::connect(busy, &BusyWindow::cancelRequested, job, &MailJob::cancel);
    const QPointer<QWidget> owner(parent);
    // A QPointer is empty both for no parent and for a destroyed one; this tells them apart.
    const bool hadOwner = parent != nullptr;
    QObject::connect(job, &MailJob::finished, busy, [busy, job, owner, hadOwner, done] {
        const SendResult result = job->result();
        // Cleared before done runs, so that done may start the next send.
        g_sending = false;
        busy->finish();
        busy->deleteLater();
        SetMailSent(result.sent ? 1 : 0);
        if (hadOwner && !owner)
            return; // the window that asked is gone; nobody is left to tell
        // The window says in one message what became of the send, the reason among it.
        if (done)
            done(result);
    });
    busy->show();
    job->start();
    return true;
}

} // namespace mail
