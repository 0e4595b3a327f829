#include "store/serversettings.h"

#include "common/secret.h"
#include "common/settings.h"
#include "store/connection.h"

#include <QMutex>
#include <QMutexLocker>

namespace store {

QString ServerUrl() { return common::settings::Value(QStringLiteral("Database/Url"), QString()).trimmed(); }

pgclient::Trust ServerTrust() { return pgclient::TrustIn(common::SettingsFilePath()); }

QString ServerPassword()
{
    const QString stored = common::settings::Value(QStringLiteral("Database/Password"), QString());
    if (stored.isEmpty())
        return QString();
    // A password typed into the file by hand is never used: it must not sit there in the clear.
    if (!stored.startsWith(common::kSealedPrefix))
        throw DbError(QStringLiteral("dalora.ini içindeki veritabanı parolası açık yazılmış; kullanılmadı.\n"
                                     "Parolayı \"dalora-tasi --parola\" ile yeniden girin."));
    // Every statement on a server desk asks: the sealed value opened last is remembered.
    static QMutex mutex;
    static QString lastSealed, lastPlain;
    {
        QMutexLocker lock(&mutex);
        if (stored == lastSealed)
            return lastPlain;
    }
    const std::optional<QString> plain = common::OpenSecret(stored);
    if (plain) {
        QMutexLocker lock(&mutex);
        lastSealed = stored;
        lastPlain = *plain;
    }
    if (!plain)
        throw DbError(QStringLiteral("VERİTABANI PAROLASI AÇILAMADI.\n"
                                     "Parola bu kullanıcının anahtarıyla saklanmamış; yeniden girin."));
    return *plain;
}

void SetServerPassword(const QString& plain)
{
    common::settings::SetValue(QStringLiteral("Database/Password"),
                               plain.isEmpty() ? QString() : common::SealSecret(plain));
}

} // namespace store
