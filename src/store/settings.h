#pragma once
// Settings of both programs, read from one INI file in the program folder.
// A missing key gives its documented default.
#include <QString>

namespace store {

QString SettingsFilePath(); // AppFolder/dalora.ini

namespace settings {
QString DefaultLoginPassword(); // 580297
QString ArchivePassword();      // 5160937741
QString LaunchToken();          // 7305194862
QString Firma();                // the office's own name: bottom bar, sender name, preset subject
QString CallerIdDevice();       // CallerId/Device: "", "serial:/dev/ttyACM0", "ncid:host:port"
QString MailCaFile();           // Mail/CaFile: extra CA file for a private SMTP server
QString Value(const QString& key, const QString& fallback);
void SetValue(const QString& key, const QString& value);
} // namespace settings

} // namespace store
