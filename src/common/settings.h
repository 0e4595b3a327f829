#pragma once
// Settings of both programs, read from one INI file in the program folder. One rule for
// every key: a key that is absent, or present with an empty value, gives its default.
#include <QList>
#include <QString>

namespace common {

QString SettingsFilePath(); // AppFolder/dalora.ini

namespace settings {

// A key the programs know, as written into a fresh dalora.ini.
struct KnownSetting {
    QString key; // "Section/Name", or a plain name for the [General] section
    QString defaultValue;
    QString comment;     // one line above the key, for the user who edits the file
    bool secret = false; // written only as a comment: the file never holds a secret
};
// Every known key, in the order of the written file.
const QList<KnownSetting>& KnownSettings();

// The default of a known key; empty for an unknown one.
QString DefaultValue(const QString& key);

// The value of a key in dalora.ini of the program folder, or fallback when it is absent or
// empty (blanks only count as empty).
QString Value(const QString& key, const QString& fallback);
// The same with the default of the known-keys table (empty for an unknown key).
QString Value(const QString& key);
// The same rule for the INI file at iniPath.
QString ValueIn(const QString& iniPath, const QString& key, const QString& fallback);
void SetValue(const QString& key, const QString& value);

QString DefaultLoginPassword(); // 580297
QString ArchivePassword();      // 5160937741
QString LaunchToken();          // 7305194862
QString Firma();                // the office's own name: bottom bar, sender name, preset subject
QString CallerIdDevice();       // CallerId/Device: "", "serial:/dev/ttyACM0", "ncid:host:port"
QString MailCaFile();           // Mail/CaFile: extra CA file for a private SMTP server

// Writes iniPath with every known key, its default and its comment, when no file is there.
// True when it wrote one.
bool WriteSettingsFileIfMissing(const QString& iniPath);

} // namespace settings
} // namespace common
