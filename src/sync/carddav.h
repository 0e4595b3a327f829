#pragma once
// Both ways between a directory and one CardDAV address book. A run reads what changed on
// either side since the last: on the server by the collection's sync token (RFC 6578), or
// by comparing ETags where the server has none; in the directory by its change log. Every
// write names what it expects to find (If-Match, If-None-Match), so a change of the other
// side is never overwritten unseen. When both sides changed one record, the directory's
// version goes to the server and the telephone's is kept as a conflict for the user.
#include "lists/contactfields.h"
#include "sync/webdav.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace store {
class Connection;
}

namespace esitle {

struct BookReport {
    bool made = false;    // the address book did not exist and was made
    int sent = 0;         // cards written to the server
    int deletedThere = 0; // cards deleted on the server
    int received = 0;     // records written from cards
    int deletedHere = 0;  // records deleted because their card went
    int conflicts = 0;    // telephone versions kept aside
    int refused = 0;      // cards the directory could not take
    QString summary(const QString& bookName) const;
};

struct BookOptions {
    QUrl url;
    lists::DirectoryKind kind = lists::DirectoryKind::Companies;
    QString categoryForMissing; // for a card without a category
    bool useSyncToken = true;   // false: ETags only, as for a server without tokens
};

// The directory table and category table of a kind.
QString TableOf(lists::DirectoryKind kind);
QString CategoryTableOf(lists::DirectoryKind kind);
// The name of an address book's state in the sync tables.
QString CardDavPeer(lists::DirectoryKind kind);

// One run for one address book on db (the directory's database). progress, when given, hears
// a short line now and then. Throws SyncError for the server and store::DbError for the
// database; what was done before is remembered, so the next run goes on from there.
BookReport SyncAddressBook(DavClient& client, store::Connection& db, const BookOptions& options,
                           const std::function<void(const QString&)>& progress = {});

// The directory's stored form of a card's fields, by the rules of an import; false with a
// reason when the directory cannot take it. newCategory is the category to make first, if any.
bool StoredFormOfCard(const lists::ContactFields& typed, lists::DirectoryKind kind, const QStringList& categories,
                      const QString& categoryForMissing, lists::ContactFields* stored, QString* reason,
                      QString* newCategory);

// Looks at an address book without changing it: reachable, the login taken, a collection.
// The text says what was found.
bool ProbeAddressBook(DavClient& client, const QUrl& url, QString* text);

} // namespace esitle
