#pragma once
// The directory rows written, noted by the data file itself: triggers log the key of every
// company or person inserted, updated or deleted, whoever writes (this program, another
// program, a tool), so a list held in memory reads again only the rows the log names.
// The log keeps its newest entries only; a reader further behind reads the whole table.
#include <QString>

#include <optional>
#include <vector>

namespace store {

class Connection;

inline const QString kChangeLogTable = QStringLiteral("DEGISIKLIKLER");
// Entries kept: about this many of the newest, trimmed a thousand at a time.
inline constexpr qint64 kChangeLogKept = 65536;

// The log and its triggers, each made only where it is missing: for a new file and an
// older one alike.
QString ChangeLogSchema();

// The number of the newest entry, 0 when none was ever written; -1 when the file keeps no
// log (a server, or a file the log was taken from).
qint64 NewestChange(Connection& db);

struct ChangedRows {
    std::vector<qint64> keys; // each key once, ascending
    qint64 upTo = 0;          // the newest entry they come from
};

// The keys of table's rows written since entry after, when the log still holds every entry
// since and there are at most limit of them; nullopt otherwise (the log trimmed past it, a
// file put back to an earlier state, or too many). Run inside a read of its own, so rows
// read next on db are at least as new as the entries.
std::optional<ChangedRows> ChangedSince(Connection& db, const QString& table, qint64 after, qint64 limit);

// A read of one state of the file: what is selected on db until it ends sees no later write.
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
