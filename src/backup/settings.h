#pragma once
#include <QString>

namespace backup {

// The program folder: DALORA_APPFOLDER if set, else the folder of the running executable.
QString appFolder();

struct BackupSettings {
    QString archivePassword;
    QString launchToken;
};

inline const QString DefaultArchivePassword = QStringLiteral("5160937741");
inline const QString DefaultLaunchToken = QStringLiteral("7305194862");

// Reads dalora.ini in the given folder; an absent or empty key gives its default.
BackupSettings loadSettings(const QString& folder);

}  // namespace backup
