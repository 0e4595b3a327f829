#pragma once
// Password-protected ZIP archives of a folder: every entry AES-256, deflate level 6.
// These run to the end on the calling thread; Archiver runs them on a worker.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

namespace backup {

enum class ArchiveError {
    None,
    Unreadable,         // a file of the folder cannot be read
    Snapshot,           // a database could not be copied consistently
    Write,              // the archive could not be written (disk full, removed, ...)
    ExistingNotArchive, // a file of the archive's name exists and is no archive
    NothingToBackup,
    WrongPassword,
    Damaged,
    UnsafeEntry,  // an entry would land outside the destination folder
    NotEncrypted, // an entry is not AES encrypted: not one of our archives
    Clash,        // a file of the archive meets a folder in the way, or the reverse
    Link,         // a symbolic link of the folder stands where a folder is needed
    NotWritable,  // a place of the folder cannot be written (or lies on another disk)
    Staging,      // the staging folder could not be written
    SafetyCopy,   // the copy of the current data could not be made
    Move,         // a restored file could not be put in place; all was put back
    Incomplete,   // ... and putting back failed too: detail names what is left
    Server,       // the directory's database server could not be dumped or loaded
};

struct ArchiveResult {
    ArchiveError error = ArchiveError::None;
    QString detail; // the file concerned, if any
    bool ok() const { return error == ArchiveError::None; }
};

// The user's text for a failed result: what did not happen, then why.
QString DescribeFailure(const ArchiveResult& result, bool restoring);

struct CompressRequest {
    QString sourceFolder;
    QString archivePath;
    QString password;
    // Files never archived (the lock file); the archive itself is always left out.
    QStringList excludedFiles;
};

struct RestoreRequest {
    QString archivePath;
    QString destinationFolder;
    QString password;
    // Entry names never restored (the lock file of the running program).
    QStringList skippedEntries;
    // When not empty: the name of the folder, under SafetyCopyFolderName, that receives a
    // copy of the current data files before anything is replaced.
    QString safetyCopyFolder;
};

using ProgressFunction = std::function<void(int percent)>;

// What a restore does besides the files, each at its moment; any may refuse.
struct RestoreSteps {
    // Entries extracted and checked with the others, but never put into the folder; the
    // steps get them by entry name, as files of the staging folder.
    QStringList heldEntries;
    using Held = QHash<QString, QString>;
    // Once every entry has been read and checked, before anything is written.
    std::function<ArchiveResult(const Held& held)> checked;
    // After the safety copy of the files was made (its folder; empty when none was asked).
    std::function<ArchiveResult(const QString& safetyCopy)> keptSafe;
    // The last step, once every file is in place; a refusal puts every file back.
    std::function<ArchiveResult(const Held& held)> placed;
};

// Adds every file below the source folder (hidden ones and sub-folders included) to the
// archive, creating it or adding to the one of that name. SQLite databases go in as an
// online-backup snapshot. On failure an archive this call created is removed, and an
// archive that existed before is left as it was.
ArchiveResult CompressFolder(const CompressRequest& request, const ProgressFunction& progress);

// Checks every target first (clashes between files and folders, links, places that cannot be
// written), extracts and verifies every entry into a staging folder inside the destination,
// and only then moves the entries into place. What an entry replaces is kept aside until
// the last one is in place; a failure on the way puts everything back as it was. A
// dalora.ini of the archive keeps the folder's own [Database] section: how this desk reaches
// its server is not the archive's to say.
ArchiveResult RestoreArchive(const RestoreRequest& request, const ProgressFunction& progress,
                             const RestoreSteps& steps = {});

// Prefix of the staging folders inside the destination; backups leave them out.
inline const QString StagingPrefix = QStringLiteral(".restore-");

// The copies of the data taken before each restore, one sub-folder per restore named by
// its moment; backups leave them out. Only the newest SafetyCopiesKept stay.
inline const QString SafetyCopyFolderName = QStringLiteral("geri-yukleme-oncesi");
constexpr int SafetyCopiesKept = 5;
// The sub-folder name for a moment: sorts in time order.
QString SafetyCopyName(const QDateTime& moment);
// Copies the databases (consistent snapshots) and the settings and backup files of the
// folder into SafetyCopyFolderName/name, then drops all but the newest copies.
// made receives the copy's folder.
bool KeepSafetyCopy(const QString& folder, const QString& name, QString* failedFile, QString* made = nullptr);

} // namespace backup
