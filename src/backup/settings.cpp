#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSettings>

namespace backup {

QString appFolder()
{
    const QString fromEnv = qEnvironmentVariable("DALORA_APPFOLDER");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(QDir(fromEnv).absolutePath());
    const QString programFolder = QCoreApplication::applicationDirPath();
    // The same rule as the directory program: an installed program keeps its data in the
    // user's data folder.
    if (QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("dalora-installed"))))
        return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/dalora"));
    return QDir::cleanPath(programFolder);
}

BackupSettings loadSettings(const QString& folder)
{
    QSettings ini(QDir(folder).filePath(QStringLiteral("dalora.ini")), QSettings::IniFormat);
    auto read = [&ini](const char* key, const QString& fallback) {
        const QString value = ini.value(QLatin1String(key)).toString().trimmed();
        return value.isEmpty() ? fallback : value;
    };
    return {read("ArchivePassword", DefaultArchivePassword), read("LaunchToken", DefaultLaunchToken)};
}

}  // namespace backup
