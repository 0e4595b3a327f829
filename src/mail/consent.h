#pragma once
// A company's e-mail consent and delivery state, as bulk mail and the refusal reader use
// them. No widgets.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace store {
class Connection;
}

namespace mail {

// The addresses an e-mail field holds: one, or several separated by ";", "," or blanks;
// "Name <address>" gives the address. Lower case, so that they compare as mail servers do.
QStringList AddressesOf(const QString& field);

// Addresses that bulk mail leaves out, lower case: of companies that refused ("RET"), and of
// companies whose mail came back as not deliverable.
struct BlockedAddresses {
    QSet<QString> refused;
    QSet<QString> undeliverable;
};
// Reads the company directory; throws store::DbError.
BlockedAddresses ReadBlockedAddresses();

struct MarkedCompany {
    qint64 kodu = 0;
    QString name;
    QString address;
};
// Sets consent "RET" on every company whose e-mail field holds address; the companies whose
// state changed. Throws store::DbError.
QList<MarkedCompany> MarkRefused(store::Connection& db, const QString& address);
// Notes on every company whose e-mail field holds address that mail to it came back, with
// the report's reason; the companies whose state changed. Throws store::DbError.
QList<MarkedCompany> MarkUndeliverable(store::Connection& db, const QString& address, const QString& reason);

} // namespace mail
