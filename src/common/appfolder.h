#pragma once
// The program folder that holds the data, shared by both programs.
#include <QString>

namespace common {

// A file beside the executables of an installed program.
inline const QString kInstalledMarker = QStringLiteral("dalora-installed");

// The program folder that holds the data: DALORA_APPFOLDER when set; for an installed
// program (kInstalledMarker beside it) the user's data folder; else the executable's folder.
QString AppFolder();
// Creates the data folder when missing, gives it the ring sound shipped with the program
// and, when there is none, a dalora.ini that lists every setting with its default.
void PrepareAppFolder();
// AppFolder joined with a file name by the platform's separator.
QString DataFilePath(const QString& fileName);
// Joins a folder and a name with exactly one separator.
QString JoinPath(const QString& folder, const QString& name);

} // namespace common
