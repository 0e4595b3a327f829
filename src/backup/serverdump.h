#pragma once
// A desk whose directory lives on the office's database server: its backup holds one
// consistent dump of the server's tables beside the data folder, and its restore loads the
// dump back in one transaction, as the last step.
#include "backup/archive.h"
#include "common/pgclient.h"

#include <QString>

namespace backup {

// The entry of the archive that holds the server's dump (an SQLite file of its rows).
inline const QString ServerDumpEntry = QStringLiteral(".sunucu-dokumu.db");

struct ServerAccess {
    QString url;      // [Database] Url of the folder's dalora.ini; empty for a desk of its own
    QString password; // opened from its sealed form
    QString error;    // why the password could not be opened
    pgclient::Trust trust;
    bool configured() const { return !url.isEmpty(); }
};
ServerAccess ServerAccessOf(const QString& folder);

// Writes every table of the server's schema, rows and column definitions, into a new
// SQLite file, all read in one repeatable-read snapshot.
bool DumpServer(const ServerAccess& server, const QString& file, QString* error);
// Replaces the rows of the dumped tables on the server with the dump's (tables it lacks
// are created), in one transaction: on any failure the server keeps what it had.
bool LoadServer(const ServerAccess& server, const QString& file, QString* error);

// CompressFolder, with the server's dump added as ServerDumpEntry on a server desk.
ArchiveResult CompressWithServerDump(const CompressRequest& request, const ProgressFunction& progress);
// RestoreArchive; with a server dump in the archive, every entry is checked first, a dump
// of the desk's server is kept beside the safety copy of the files, and the archive's dump
// is loaded last, once the files are in place: when it fails they are put back.
ArchiveResult RestoreWithServerDump(const RestoreRequest& request, const ProgressFunction& progress);

} // namespace backup
