#pragma once
#include <QString>

namespace backup {

// True when the file starts with the 16-byte SQLite header "SQLite format 3\0".
bool IsSqliteDatabase(const QString& path);

// Copies a live database into target through SQLite's online backup, so a writer
// in another process never leaves a half-written page in the copy.
bool SnapshotDatabase(const QString& source, const QString& target, QString* error);

} // namespace backup
