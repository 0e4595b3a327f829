#pragma once
// The backup program's own files in the program folder: target, history, marker, lock.

#include <QList>
#include <QString>
#include <optional>

namespace backup {

inline const QString TargetFileName = QStringLiteral("yedekleme.dat");
inline const QString HistoryFileName = QStringLiteral("yedekleme.lst");
inline const QString HistoryTempFileName = QStringLiteral("yedek.yedek");
inline const QString RestoreMarkerFileName = QStringLiteral("prgcik.dat");
inline const QString LockFileName = QStringLiteral("yedekle.lock");

// yedekleme.dat: the target folder in double quotes, then CRLF. Missing file: empty.
QString LoadBackupTarget(const QString& appFolder);
bool SaveBackupTarget(const QString& appFolder, const QString& target);

struct HistoryEntry {
    QString date;
    QString time;
    QString path;
    bool operator==(const HistoryEntry& o) const { return date == o.date && time == o.time && path == o.path; }
};

// One history line: "date","time","path" followed by CRLF.
QByteArray FormatHistoryLine(const HistoryEntry& entry);
std::optional<HistoryEntry> ParseHistoryLine(const QString& line);

bool AppendBackupHistory(const QString& appFolder, const HistoryEntry& entry);
// Empty optional when yedekleme.lst does not exist (the list then stays as it is).
std::optional<QList<HistoryEntry>> LoadBackupHistory(const QString& appFolder);
// Drops every line naming the path (compared upper-cased), through yedek.yedek.
bool DeleteHistoryPath(const QString& appFolder, const QString& archivePath);
// Drops the last line equal to the entry: the line of a backup that failed.
bool RemoveHistoryLine(const QString& appFolder, const HistoryEntry& entry);

// prgcik.dat, written empty after every restore.
bool WriteRestoreMarker(const QString& appFolder);
// The target and history files are the owner's alone, also when a restore brought back
// copies made before they were.
void NarrowOwnFiles(const QString& appFolder);

} // namespace backup
