/*
 * Keeps the program's settings as text in one ini file, opened anew by each read or write, so no
 * settings object is held between calls. The named getters all go through Value, each with its own
 * key and fallback.
 */
#include "store/settings.h"

#include "store/appfolder.h"

#include <QSettings>

namespace store {

QString SettingsFilePath()
{
    return DataFilePath(QStringLiteral("dalora.ini"));
}

namespace settings {

QString Value(const QString& key, const QString& fallback)
{
    QSettings ini(SettingsFilePath(), QSettings::IniFormat);
    const QVariant v = ini.value(key);
    // Only a missing key gives the fallback: a line "FIRMA=" yields an empty string.
    return v.isValid() ? v.toString() : fallback;
}

void SetValue(const QString& key, const QString& value)
{
    // The change is written out at the latest when this object is destroyed on return.
    QSettings ini(SettingsFilePath(), QSettings::IniFormat);
    ini.setValue(key, value);
}

QString DefaultLoginPassword() { return Value(QStringLiteral("DefaultLoginPassword"), QStringLiteral("580297")); }
QString ArchivePassword() { return Value(QStringLiteral("ArchivePassword"), QStringLiteral("5160937741")); }
QString LaunchToken() { return Value(QStringLiteral("LaunchToken"), QStringLiteral("7305194862")); }
QString Firma() { return Value(QStringLiteral("FIRMA"), QStringLiteral("DALORA OFİS")); }
QString CallerIdDevice() { return Value(QStringLiteral("CallerId/Device"), QString()); }
QString MailCaFile() { return Value(QStringLiteral("Mail/CaFile"), QString()); }

} // namespace settings
} // namespace store
