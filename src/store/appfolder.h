#pragma once
#include <QDateTime>
#include <QString>

namespace store {

// The program folder: DALORA_APPFOLDER when set, else the folder of the running executable.
QString AppFolder();
// AppFolder joined with a file name by the platform's separator.
QString DataFilePath(const QString& fileName);
// Joins a folder and a name with exactly one separator.
QString JoinPath(const QString& folder, const QString& name);

// The one clock for every date and time the program writes; settable in tests.
QDateTime now();
void setNowForTests(const QDateTime& fixed); // an invalid value goes back to the real clock

} // namespace store
