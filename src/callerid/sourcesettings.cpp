#include "callerid/sourcesettings.h"

#include "store/secret.h"
#include "store/settings.h"

namespace callerid::settings {

QString Device()
{
    return store::settings::Value(kDeviceKey, QString()).trimmed();
}

QString AreaCode()
{
    return store::settings::Value(kAreaCodeKey, QString()).trimmed();
}

QString Extension()
{
    return store::settings::Value(kExtensionKey, QString()).trimmed();
}

QString AmiSecret()
{
    const QString stored = store::settings::Value(kAmiSecretKey, QString());
    if (stored.isEmpty())
        return QString();
    return store::OpenSecret(stored).value_or(QString());
}

bool HasAmiSecret()
{
    return !store::settings::Value(kAmiSecretKey, QString()).isEmpty();
}

void SetDevice(const QString& value)
{
    store::settings::SetValue(kDeviceKey, value.trimmed());
}

void SetAreaCode(const QString& value)
{
    store::settings::SetValue(kAreaCodeKey, value.trimmed());
}

void SetExtension(const QString& value)
{
    store::settings::SetValue(kExtensionKey, value.trimmed());
}

void SetAmiSecret(const QString& plain)
{
    store::settings::SetValue(kAmiSecretKey, plain.isEmpty() ? QString() : store::SealSecret(plain));
}

} // namespace callerid::settings
