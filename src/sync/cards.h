#pragma once
// A directory record as the one vCard 3.0 of an address book, and back: the fields as the
// vCard export writes them, a UID that stays with the record, and on a card the server
// already holds, every property this program does not write kept as the server had it.
#include "lists/contactfields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace esitle {

// The UID of a record this program put on the server first: the directory and its key.
QString RecordUid(lists::DirectoryKind kind, qint64 kodu);
// The key RecordUid gave, or 0 for a UID of another client.
qint64 KoduOfUid(lists::DirectoryKind kind, const QString& uid);

// The card of a record. Over serverCard (empty for a new card) the record's own properties
// are replaced and the rest kept, its UID too.
QByteArray CardOfRecord(const lists::ContactFields& record, lists::DirectoryKind kind, const QString& uid,
                        const QByteArray& serverCard = {});

// The UID a card names; empty when it names none.
QString UidOfCard(const QByteArray& card);

struct CardRecord {
    bool ok = false;
    lists::ContactFields fields; // as the card gives them, before the directory's rules
    QString error;
};
CardRecord RecordOfCard(const QByteArray& card, lists::DirectoryKind kind);

// A short fingerprint of a record's seventeen texts, to tell whether it changed since.
QByteArray RecordDigest(const lists::ContactFields& record);

} // namespace esitle
