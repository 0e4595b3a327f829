/*
 * Wraps the caller-ID keys of common::settings in typed functions and keeps no copy, so each call
 * asks the settings again. Plain texts are trimmed both when stored and when read. Passwords pass
 * through sealed() and opened() instead and are not trimmed, since a space can be part of them.
 */
#include "callerid/sourcesettings.h"

#include "common/secret.h"
#include "common/settings.h"

namespace callerid::settings {

QString Device() { return common::settings::Value(kDeviceKey, QString()).trimmed(); }

QString AreaCode() { return common::settings::Value(kAreaCodeKey, QString()).trimmed(); }

QString Extension() { return common::settings::Value(kExtensionKey, QString()).trimmed(); }

QString DialPrefix() { return common::settings::Value(kDialPrefixKey).trimmed(); }

QString DialChannel() { return common::settings::Value(kDialChannelKey).trimmed(); }

QString DialContext() { return common::settings::Value(kDialContextKey).trimmed(); }

namespace {

QString opened(const QString& key)
{
    const QString stored = common::settings::Value(key, QString());
    if (stored.isEmpty())
        return QString();
    // A stored text that cannot be opened looks the same as none. HasAmiSecret() and
    // HasSipPassword() tell the two apart: true with an empty password means unreadable.
    return common::OpenSecret(stored).value_or(QString());
}

void sealed(const QString& key, const QString& plain)
{
    // An empty text skips the sealing, so that the Has functions, which only test for emptiness,
    // answer false.
    common::settings::SetValue(key, plain.isEmpty() ? QString() : common::SealSecret(plain));
}

} // namespace

QString AmiSecret() { return opened(kAmiSecretKey); }

bool HasAmiSecret() { return !common::settings::Value(kAmiSecretKey, QString()).isEmpty(); }

QString SipPassword() { return opened(kSipPasswordKey); }

bool HasSipPassword() { return !common::settings::Value(kSipPasswordKey, QString()).isEmpty(); }

QString SipCaFile() { return common::settings::Value(kSipCaFileKey, QString()).trimmed(); }

void SetDevice(const QString& value) { common::settings::SetValue(kDeviceKey, value.trimmed()); }

void SetAreaCode(const QString& value) { common::settings::SetValue(kAreaCodeKey, value.trimmed()); }

void SetExtension(const QString& value) { common::settings::SetValue(kExtensionKey, value.trimmed()); }

void SetAmiSecret(const QString& plain) { sealed(kAmiSecretKey, plain); }

void SetSipPassword(const QString& plain) { sealed(kSipPasswordKey, plain); }

} // namespace callerid::settings
