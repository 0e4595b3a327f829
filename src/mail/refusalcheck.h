#pragma once
// Reading refusals and delivery failure reports from the office's mailbox and marking the
// companies they name: consent "RET" for a refusal (by the sender's address), not
// deliverable for a failed recipient. No widgets: the program runs it at start and every
// hour, and dalora-ret runs it from cron.
#include "mail/consent.h"
#include "mail/imapmailbox.h"
#include "mail/incoming.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace mail {

// The mailbox of the settings: Mail/ImapServer, Mail/ImapPort, Mail/ImapFolder, and
// Mail/ImapUser and the sealed Mail/ImapPassword, which fall back to the SMTP login.
// Nothing when no IMAP server is set (error stays empty) or when the password cannot be
// opened (error says so).
std::optional<ImapAccount> ConfiguredImapAccount(QString* error);

// What the new messages of the mailbox say; runs on any thread, touches no database.
struct MailboxVerdicts {
    bool ok = false;
    QString failure;
    qint64 uidValidity = 0;
    qint64 nextUid = 1; // where the next look starts
    QString position;   // how far the mailbox was read, as remembered
    int messagesRead = 0;
    QList<IncomingVerdict> verdicts; // of the messages that are not ordinary mail
};
MailboxVerdicts ReadMailboxVerdicts(const ImapAccount& account);

struct RefusalCheck {
    bool configured = false;
    QString failure; // empty when the check ran through
    int messagesRead = 0;
    QList<MarkedCompany> refused;
    QList<MarkedCompany> undeliverable;
};
// Marks the companies the verdicts name and remembers how far the mailbox was read (only
// once the marks are written). On the thread that owns the database connections.
RefusalCheck ApplyMailboxVerdicts(const MailboxVerdicts& read);
} // namespace mail

Q_DECLARE_METATYPE(mail::RefusalCheck)

namespace mail {

// The whole check at once, for the command.
RefusalCheck CheckRefusals();
// The lines for the user: which companies were marked and why.
QStringList RefusalCheckLines(const RefusalCheck& check);

} // namespace mail
