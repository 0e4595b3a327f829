#pragma once
// Password-protected ZIP archives of a folder: every entry AES-256, deflate level 6.
// These run to the end on the calling thread; Archiver runs them on a worker.

#include <QString>
#include <QStringList>
#include <functional>

namespace backup {

enum class ArchiveError {
    None,
    Unreadable,          // a file of the folder cannot be read
    Snapshot,            // a database could not be copied consistently
    Write,               // the archive could not be written (disk full, removed, ...)
    ExistingNotArchive,  // a file of the archive's name exists and is no archive
    NothingToBackup,
    WrongPassword,
    Damaged,
    UnsafeEntry,         // an entry would land outside the destination folder
    Staging,             // the staging folder could not be written
    Move,                // a restored file could not be put in place
    Server,              // the directory's database server could not be dumped or loaded
};

struct ArchiveResult {
    ArchiveError error = ArchiveError::None;
    QString detail;  // the file concerned, if any
    bool ok() const { return error == ArchiveError::None; }
};

// The user's text for a failed result: what did not happen, then why.
QString describeFailure(const ArchiveResult& result, bool restoring);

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
};

using ProgressFunction = std::function<void(int percent)>;

// Adds every file below the source folder (hidden ones and sub-folders included) to the
// archive, creating it or adding to the one of that name. SQLite databases go in as an
// online-backup snapshot. On failure an archive this call created is removed, and an
// archive that existed before is left as it was.
ArchiveResult compressFolder(const CompressRequest& request, const ProgressFunction& progress);

// Extracts and verifies every entry into a staging folder inside the destination; only
// when all of them read back correctly are they moved into place, each by one rename.
ArchiveResult restoreArchive(const RestoreRequest& request, const ProgressFunction& progress);

// Prefix of the staging folders inside the destination; backups leave them out.
inline const QString StagingPrefix = QStringLiteral(".restore-");

}  // namespace backup
