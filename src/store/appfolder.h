#pragma once
#include <QDateTime>
#include <QString>

namespace store {

// A file beside the executables of an installed program.
inline const QString kInstalledMarker = QStringLiteral("dalora-installed");

// The program folder that holds the data: DALORA_APPFOLDER when set; for an installed
// program (kInstalledMarker beside it) the user's data folder; else the executable's folder.
QString AppFolder();
// Creates the data folder when missing and gives it the ring sound shipped with the program.
void PrepareAppFolder();
// AppFolder joined with a file name by the platform's separator.
QString DataFilePath(const QString& fileName);
// Joins a folder and a name with exactly one separator.
QString JoinPath(const QString& folder, const QString& name);

// The one clock for every date and time the program writes; settable in tests.
QDateTime now();
void setNowForTests(const QDateTime& fixed); // an invalid value goes back to the real clock

} // namespace store
