#include "common/appfolder.h"

#include "common/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace common {

QString AppFolder()
{
    const QString overridden = qEnvironmentVariable("DALORA_APPFOLDER");
    if (!overridden.isEmpty())
        return QDir::toNativeSeparators(QDir::cleanPath(QDir(overridden).absolutePath()));
    const QString programFolder = QCoreApplication::applicationDirPath();
    // An installed program lives in a folder its users cannot write: its data goes to
    // each user's own data folder. A portable build keeps its data beside the program.
    if (QFileInfo::exists(JoinPath(programFolder, kInstalledMarker)))
        return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                        + QStringLiteral("/dalora"));
    return QDir::toNativeSeparators(programFolder);
}

void PrepareAppFolder()
{
    const QString folder = AppFolder();
    // A folder the user chose keeps its permissions; one made here is the user's alone.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    settings::WriteSettingsFileIfMissing(SettingsFilePath());
    const QString ring = JoinPath(folder, QStringLiteral("asd.wav"));
    if (QFileInfo::exists(ring))
        return;
    const QString programFolder = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {JoinPath(programFolder, QStringLiteral("asd.wav")),
                                     programFolder + QStringLiteral("/../share/dalora/asd.wav"),
                                     programFolder + QStringLiteral("/../../share/dalora/asd.wav")}) {
        if (QFileInfo::exists(candidate)
            && QFileInfo(candidate).canonicalFilePath() != QFileInfo(ring).absoluteFilePath()) {
            QFile::copy(candidate, ring);
            return;
        }
    }
}

QString JoinPath(const QString& folder, const QString& name)
{
    const QChar sep = QDir::separator();
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(sep))
        return folder + name;
    return folder + sep + name;
}

QString DataFilePath(const QString& fileName) { return JoinPath(AppFolder(), fileName); }

} // namespace common
