#pragma once
// The directory published one way to an LDAP server, as the entries IP desk telephones
// search: one inetOrgPerson per company and per person under a base entry, with every
// number also in the national form a telephone dials. Kept up to date from the change log:
// a run adds, replaces or removes only the entries of records that changed.
#include "lists/contactfields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace store {
class Connection;
}

namespace esitle {

struct LdapOptions {
    QString url;    // ldap://host:389 or ldaps://host:636
    QString base;   // the entry the records go under: ou=rehber,dc=ofis,dc=local
    QString bindDn; // who writes them
    QString password;
    QString caFile; // extra CA certificates for ldaps://; the server is always verified
};

struct LdapReport {
    int added = 0;
    int replaced = 0;
    int removed = 0;
    bool baseMade = false;
    QString summary() const;
};

// The attributes of a record's entry, in the order written; every list non-empty.
using LdapAttributes = std::vector<std::pair<QByteArray, QStringList>>;
LdapAttributes EntryOfRecord(const lists::ContactFields& record, lists::DirectoryKind kind);
// The entry's name under base: uid=dalora-firma-12,<base>.
QString EntryDn(lists::DirectoryKind kind, qint64 kodu, const QString& base);

// The forms a telephone dials of a stored number field: for each number the field holds,
// its ten digits with the trunk 0 in front, or the digits alone for a short or 444 number.
QStringList NationalForms(const QString& field);

// One run for both directories. Throws SyncError for the server, store::DbError for the
// database; what was published before a failure is remembered.
LdapReport PublishToLdap(store::Connection& db, const LdapOptions& options,
                         const std::function<void(const QString&)>& progress = {});

// Binds and reads the base entry, changing nothing; the text says what was found.
bool ProbeLdap(const LdapOptions& options, QString* text);

} // namespace esitle
