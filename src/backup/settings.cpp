#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace backup {

QString appFolder()
{
    const QString fromEnv = qEnvironmentVariable("DALORA_APPFOLDER");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(QDir(fromEnv).absolutePath());
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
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
