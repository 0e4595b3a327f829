/*
 * Fills a BackupSettings from the folder's dalora.ini through the shared settings code, handing
 * over each key's own default as the fallback value.
 */
#include "backup/settings.h"

#include "common/appfolder.h"
#include "common/settings.h"

namespace backup {

BackupSettings LoadSettings(const QString& folder)
{
    const QString ini = common::JoinPath(folder, QStringLiteral("dalora.ini"));
    auto read = [&ini](const QString& key) {
        return common::settings::ValueIn(ini, key, common::settings::DefaultValue(key));
    };
    return {read(QStringLiteral("ArchivePassword")), read(QStringLiteral("LaunchToken"))};
}

} // namespace backup
