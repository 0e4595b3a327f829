/*
 * Reads the messages that reached a mailbox since the last check and marks the companies that
 * refused mail or whose address failed. CheckRefusals runs the steps in order:
 * ConfiguredImapAccount gathers the login, ReadMailboxVerdicts fetches and classifies without
 * changing the stored position, and ApplyMailboxVerdicts writes the marks. The position moves on
 * only after the marks are committed, so a failed check is repeated over the same messages.
 */
#include "mail/refusalcheck.h"

#include "common/clock.h"
#include "common/secret.h"
#include "common/settings.h"
#include "mail/mailconfig.h"
#include "mail/texts.h"
#include "store/connection.h"

namespace mail {
namespace {

const QString kPositionKey = QStringLiteral("Mail/ImapReadTo"); // "UIDVALIDITY:next UID"

struct Position {
    qint64 uidValidity = 0;
    qint64 nextUid = 1;
};

Position storedPosition(const QString& server, const QString& user, const QString& folder)
{
    // The position belongs to one mailbox: another server, user or folder starts again.
    const QStringList parts = common::settings::Value(kPositionKey, QString()).split(QLatin1Char(':'));
    Position p;
    // Five fields as positionText writes them: with 7:42:host:user:folder, reading goes on at UID
    // 42. Anything else leaves the default, UID 1, which reads the whole folder.
    if (parts.size() == 5 && parts[2] == server && parts[3] == user && parts[4] == folder) {
        p.uidValidity = parts[0].toLongLong();
        // toLongLong gives 0 for text that is no number, and UIDs start at 1.
        p.nextUid = std::max<qint64>(1, parts[1].toLongLong());
    }
    return p;
}

QString positionText(qint64 validity, qint64 next, const ImapAccount& a)
{
    // The three names go in with one call, so a percent sign and digit inside one of them is not
    // taken for a place to fill.
    return QStringLiteral("%1:%2:%3:%4:%5").arg(validity).arg(next).arg(a.server, a.user, a.folder);
}

// What a record shows of a bounce: the report's status and the day it was read.
QString reason(const QString& status)
{
    return (status.isEmpty() ? QStringLiteral("5.0.0") : status) + QStringLiteral(" (")
           + common::now().date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(')');
}

} // namespace

std::optional<ImapAccount> ConfiguredImapAccount(QString* error)
{
    ImapAccount account;
    account.server = common::settings::Value(QStringLiteral("Mail/ImapServer")).trimmed();
    // error stays untouched here: CheckRefusals takes an empty one to mean that no mailbox is set
    // up, not that something failed.
    if (account.server.isEmpty())
        return std::nullopt;
    bool ok = false;
    account.port = common::settings::Value(QStringLiteral("Mail/ImapPort")).trimmed().toInt(&ok);
    if (!ok)
        account.port = -1;
    account.folder = common::settings::Value(QStringLiteral("Mail/ImapFolder")).trimmed();
    account.caFile = common::settings::MailCaFile();
    account.timeoutSeconds = MailTimeoutSeconds();
    account.user = common::settings::Value(QStringLiteral("Mail/ImapUser")).trimmed();
    const QString sealed = common::settings::Value(QStringLiteral("Mail/ImapPassword"), QString());
    // User and password fall back to the mail settings row separately; an account with both of its
    // own does not read that row.
    if (account.user.isEmpty() || sealed.isEmpty()) {
        const std::optional<MailSettings> smtp = ReadMailSettings(error);
        if (!smtp)
            return std::nullopt;
        if (account.user.isEmpty())
            account.user = smtp->user;
        if (sealed.isEmpty())
            account.password = smtp->password;
    }
    if (!sealed.isEmpty()) {
        const std::optional<QString> password = common::OpenSecret(sealed);
        if (!password) {
            *error = texts::kImapSecretUnreadable;
            return std::nullopt;
        }
        account.password = *password;
    }
    error->clear();
    return account;
}

MailboxVerdicts ReadMailboxVerdicts(const ImapAccount& account)
{
    MailboxVerdicts out;
    const Position from = storedPosition(account.server, account.user, account.folder);
    const ImapMailbox mailbox(account);
    // Each message is judged as it comes, so a large mailbox is never held whole.
    qint64 next = from.nextUid;
    const auto judge = [&](const ImapMessage& m) {
        const IncomingVerdict v = ClassifyIncoming(m.raw);
        if (v.kind != IncomingKind::Ordinary)
            out.verdicts << v;
        ++out.messagesRead;
        // The largest UID seen plus one, whatever the order of arrival; with no message at all,
        // next stays where reading began.
        next = std::max(next, m.uid + 1);
    };
    std::optional<ImapMailbox::Batch> batch = mailbox.fetchFrom(from.nextUid, &out.failure, judge);
    // Other UIDs than those remembered: the folder was made anew, read it whole.
    if (batch && from.nextUid > 1 && batch->uidValidity != from.uidValidity) {
        // The first fetch already ran judge, so its verdicts and count must go before the second:
        // a stored 7:42 against a folder now at 9 starts over from UID 1. A first fetch from UID 1
        // has read the whole folder and needs no second.
        out.verdicts.clear();
        out.messagesRead = 0;
        next = 1;
        batch = mailbox.fetchFrom(1, &out.failure, judge);
    }
    // ok stays false and the position empty; verdicts gathered before the failure may still be in
    // out, and ApplyMailboxVerdicts passes over them.
    if (!batch)
        return out;
    out.ok = true;
    out.uidValidity = batch->uidValidity;
    out.nextUid = next;
    out.position = positionText(out.uidValidity, out.nextUid, account);
    return out;
}

RefusalCheck ApplyMailboxVerdicts(const MailboxVerdicts& read)
{
    RefusalCheck check;
    check.configured = true;
    if (!read.ok) {
        check.failure = read.failure;
        return check;
    }
    check.messagesRead = read.messagesRead;
    try {
        store::Connection db(store::kFirmalarFile);
        store::Transaction tx(db);
        for (const IncomingVerdict& v : read.verdicts) {
            if (v.kind == IncomingKind::Refusal)
                check.refused += MarkRefused(db, v.sender);
            for (const IncomingVerdict::Failed& f : v.failed)
                check.undeliverable += MarkUndeliverable(db, f.address, reason(f.status));
        }
        tx.commit();
    } catch (const store::DbError& e) {
        check.failure = e.text();
        // Marks that were not committed must not be reported as made.
        check.refused.clear();
        check.undeliverable.clear();
        return check;
    }
    // After the commit, not before: if the program ends in between, messages are read twice but
    // none is missed.
    common::settings::SetValue(kPositionKey, read.position);
    return check;
}

RefusalCheck CheckRefusals()
{
    QString error;
    const std::optional<ImapAccount> account = ConfiguredImapAccount(&error);
    if (!account) {
        RefusalCheck check;
        check.configured = !error.isEmpty();
        check.failure = error;
        return check;
    }
    return ApplyMailboxVerdicts(ReadMailboxVerdicts(*account));
}

QStringList RefusalCheckLines(const RefusalCheck& check)
{
    // Nothing marked gives no lines at all, and a group without companies gets no heading.
    QStringList lines;
    if (!check.refused.isEmpty()) {
        lines << texts::kMarkedRefused;
        for (const MarkedCompany& c : check.refused)
            lines << QStringLiteral("  ") + c.name + QStringLiteral(" <") + c.address + QLatin1Char('>');
    }
    if (!check.undeliverable.isEmpty()) {
        lines << texts::kMarkedUndeliverable;
        for (const MarkedCompany& c : check.undeliverable)
            lines << QStringLiteral("  ") + c.name + QStringLiteral(" <") + c.address + QLatin1Char('>');
    }
    return lines;
}

} // namespace mail
