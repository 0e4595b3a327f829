#pragma once
// The bin of deleted companies and persons: a deleted row waits there, whole and with its
// key, for a number of days, and can be put back as it was. One table for both directories,
// beside them (on the office server when one is set).
#include "store/schema.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace store {

class Connection;

inline const QString kBinTable = QStringLiteral("SILINENLER");
// How long a deleted row can be put back.
inline constexpr int kBinDays = 30;

// The table in a desk's file and on a server, each made only where it is missing.
QString BinSchema();
QString ServerBinSql();
// What a server's bin made by an earlier version lacks; present: its "table.column" names.
QString ServerBinUpgradeSql(const QSet<QString>& present);
// A desk's bin made by an earlier version gains the columns added since.
void UpgradeBin(Connection& db);

struct BinEntry {
    QString table; // KAYITLAR or KISILER
    qint64 kodu = 0;
    QDateTime deletedAt;
    QStringList cells; // the record's columns, in record order
};

// Copies the row kodu of table into the bin, inside the caller's transaction, before the
// row is deleted there; an entry of the same row from an earlier delete is replaced.
// Throws DbError.
void CopyToBin(Connection& db, const QString& table, qint64 kodu, const QDateTime& deletedAt);
// Entries deleted within the last kBinDays before now, newest first; older ones are removed.
// Throws DbError.
std::vector<BinEntry> BinEntries(Connection& db, const QDateTime& now);
// Writes the entry back to its table under its own key and takes it out of the bin, inside
// the caller's transaction. False when the bin no longer holds it; DbError when the key is
// taken again. Throws DbError.
bool MoveOutOfBin(Connection& db, const QString& table, qint64 kodu);
// Copies every entry of source's bin into target's, for an office moved onto its server; a
// file made before the bin existed has none. Returns the entries copied. Throws DbError.
int CopyBin(Connection& source, Connection& target);
// Removes entries deleted more than kBinDays before now.
void EmptyOldBinEntries(Connection& db, const QDateTime& now);

} // namespace store
