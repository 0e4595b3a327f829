#pragma once
#include <QString>

namespace backup {

// The two settings of the backup program, read from dalora.ini by the shared rule.
struct BackupSettings {
    QString archivePassword;
    QString launchToken;
};

// Reads dalora.ini in the given folder; an absent or empty key gives its default.
BackupSettings LoadSettings(const QString& folder);

} // namespace backup
