#pragma once
// The caller-ID settings of dalora.ini that the sources and their settings window share.
#include <QString>

namespace callerid::settings {

inline const QString kDeviceKey = QStringLiteral("CallerId/Device");
inline const QString kAreaCodeKey = QStringLiteral("CallerId/AreaCode");
inline const QString kExtensionKey = QStringLiteral("CallerId/Extension");
inline const QString kAmiSecretKey = QStringLiteral("CallerId/AmiSecret");
inline const QString kSipPasswordKey = QStringLiteral("CallerId/SipPassword");
inline const QString kSipCaFileKey = QStringLiteral("CallerId/SipCaFile");

inline const QString kDialPrefixKey = QStringLiteral("CallerId/DialPrefix");
inline const QString kDialChannelKey = QStringLiteral("CallerId/DialChannel");
inline const QString kDialContextKey = QStringLiteral("CallerId/DialContext");

QString Device();    // "", "serial:/dev/ttyACM0", "ncid:host[:port]", "ami:user@host[:port]"
QString AreaCode();  // the office's area code, empty by default
QString Extension(); // the desk's own extension on the telephone system, empty: every call
// Dialling through the telephone system: the outside-line prefix (empty), the channel that
// rings this desk ("PJSIP/%1", %1 the extension) and the context the number is dialled in.
QString DialPrefix();
QString DialChannel();
QString DialContext();
// The telephone system's manager secret, opened; empty when absent or when it cannot be opened.
QString AmiSecret();
// Whether a secret is stored at all (the settings window says so without showing it).
bool HasAmiSecret();

// The SIP extension's password, sealed the same way.
QString SipPassword();
bool HasSipPassword();
// TLS: a file of the certificates a private SIP server's is checked against; empty: the system's.
QString SipCaFile();

void SetDevice(const QString& value);
void SetAreaCode(const QString& value);
void SetExtension(const QString& value);
// Stored sealed; an empty text removes it.
void SetAmiSecret(const QString& plain);
void SetSipPassword(const QString& plain);

} // namespace callerid::settings
