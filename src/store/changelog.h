#pragma once
// The directory rows written, noted by the database itself: triggers log the key of every
// company or person inserted, updated or deleted, whoever writes (this program, another
// program or desk, a tool), so a list held in memory reads again only the rows the log
// names. A desk's file keeps the newest entries, a server those of the last day; a reader
// further behind reads the whole table.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

namespace store {

class Connection;

inline const QString kChangeLogTable = QStringLiteral("DEGISIKLIKLER");
// Entries a desk's file keeps: about this many of the newest, trimmed a thousand at a time.
inline constexpr qint64 kChangeLogKept = 65536;
// The tables whose rows the log follows.
const QStringList& ChangeLoggedTables();

// The log and its triggers in a desk's file, each made only where it is missing: for a new
// file and an older one alike.
QString ChangeLogSchema();
// The same on a server, where an entry is known by its transaction; part of what every desk
// installs on the server with the change notices.
QString ServerChangeLogSql();

// Where a reader stands in the log. In a desk's file: the number of the newest entry read
// (0 when none was ever written; -1 when the file keeps no log). On a server: the server's
// snapshot, which tells the transactions seen from those not yet seen.
struct ChangeMark {
    qint64 entry = -1;
    QByteArray snapshot;
    // The file the entries belong to (and its tables' shape); a mark of another is not
    // followed. Empty: not known, not checked.
    QByteArray lineage;
};
ChangeMark ChangeMarkNow(Connection& db);

struct ChangedRows {
    std::vector<qint64> keys; // each key once, ascending
    ChangeMark upTo;          // where the reader stands once it has read them
};

// The keys of table's rows written since after, when the log still holds every entry since
// and there are at most limit of them; nullopt otherwise (the log trimmed past it or its
// triggers gone, a table emptied at once, a file put back to an earlier state, too many).
// Run inside a ReadSnapshot: rows read next on db are then those of the same state.
std::optional<ChangedRows> ChangedSince(Connection& db, const QString& table, const ChangeMark& after, qint64 limit);

// A read of one state of the database: what is selected on db until it ends sees no later
// write.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Connection& db);
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    ~ReadSnapshot();

private:
    Connection& m_db;
};

} // namespace store
