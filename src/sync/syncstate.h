#pragma once
// What the sync remembers, kept in the directory's own database (on a server desk the
// office's server, so every desk that takes over the sync goes on where the last stopped):
// per record the card or entry it was last written as, small values such as a sync token,
// the telephone versions that lost a conflict, and which desk holds the sync.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <unordered_map>
#include <vector>

namespace store {
class Connection;
}

namespace esitle {

inline const QString kRecordStateTable = QStringLiteral("ESITLEME_KAYIT");
inline const QString kValueTable = QStringLiteral("ESITLEME_DURUM");
inline const QString kConflictTable = QStringLiteral("ESITLEME_CATISMA");
inline const QString kLockTable = QStringLiteral("ESITLEME_KILIT");

// Creates the tables the sync keeps where they are missing.
void EnsureSyncTables(store::Connection& db);

// One record as last written to a peer: where (a card's path, an entry's name), as what
// (the server's ETag and card, the record's digest).
struct RecordState {
    qint64 kodu = 0;
    QString where;
    QByteArray etag;
    QByteArray digest;
    QByteArray card;
};
// peer names one address book or one directory on the LDAP server: "carddav/KAYITLAR".
std::unordered_map<qint64, RecordState> LoadRecordStates(store::Connection& db, const QString& peer);
void SaveRecordState(store::Connection& db, const QString& peer, const RecordState& state);
void DropRecordState(store::Connection& db, const QString& peer, qint64 kodu);
void DropPeer(store::Connection& db, const QString& peer); // its records and its values

QString StoredValue(store::Connection& db, const QString& key);
void StoreValue(store::Connection& db, const QString& key, const QString& value);

// A telephone's version of a record that the directory's version replaced, or a card the
// directory could not take; listed in the sync window until taken or dismissed.
struct Conflict {
    qint64 sira = 0;
    QString peer;
    qint64 kodu = 0; // the record it belongs to; 0 for a card that made no record
    QString where;
    QByteArray etag;
    QString reason;
    QByteArray card;
    QString when;
};
void AddConflict(store::Connection& db, const Conflict& conflict);
bool HasConflict(store::Connection& db, const QString& peer, const QString& where, const QByteArray& etag);
std::vector<Conflict> LoadConflicts(store::Connection& db);
void DropConflict(store::Connection& db, qint64 sira);

// The office's one sync: a desk holds it for leaseSeconds and renews it on every run;
// another desk takes it when the holder let go or stopped renewing. True when desk holds it
// now; holder (when given) names the desk that does.
bool TakeSyncLock(store::Connection& db, const QString& desk, int leaseSeconds, QString* holder = nullptr);
void ReleaseSyncLock(store::Connection& db, const QString& desk);
// This desk's name for the lock: host and user, with the process for two on one machine.
QString ThisDesk();

} // namespace esitle
