/*
 * Serves text settings from one INI file, backed by a table that holds a default and a user
 * comment for each known key. A lookup runs from Value to ValueIn, which builds a new QSettings on
 * each call and falls back to the table's default when the text is blank. The same table feeds
 * WriteSettingsFileIfMissing, so a fresh file and a missing key give the same defaults. Key
 * splitting at the slash, the quoting in iniValue and the unquoting in unsplitValue have to agree,
 * as each handles the same file.
 */
#include "common/settings.h"

#include "common/appfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QSettings>

namespace common {

QString SettingsFilePath() { return DataFilePath(QStringLiteral("dalora.ini")); }

namespace settings {

// Built once, on the first call, and handed out by reference. The order of the entries is the
// order of the written file: a section appears where its first key stands, and a later key of that
// section joins it there. The last member, when true, marks a secret, whose default is left out of
// the file but still returned by DefaultValue and Value.
const QList<KnownSetting>& KnownSettings()
{
    // One line per key. A folder that adds a setting adds it here, with its default and a
    // comment a user can act on, and reads it with Value(key).
    static const QList<KnownSetting> known {
        {QStringLiteral("FIRMA"), QStringLiteral("DALORA OFİS"),
         QStringLiteral("Ofisin adı: ana pencerenin alt çubuğu, e-postaların gönderen adı ve hazır konusu")},
        {QStringLiteral("DefaultLoginPassword"), QStringLiteral("580297"),
         QStringLiteral("Yeni parola dosyasının ilk giriş parolası (yalnız rakam)"), true},
        {QStringLiteral("ArchivePassword"), QStringLiteral("5160937741"),
         QStringLiteral("Yedek arşivlerinin parolası; bir arşiv yalnız alındığı parolayla geri yüklenir"), true},
        {QStringLiteral("LaunchToken"), QStringLiteral("7305194862"),
         QStringLiteral("yedekle programının komut satırında istediği on rakam"), true},
        {QStringLiteral("CallerId/Device"), QString(),
         QStringLiteral(
             "Arayan numara kaynağı: serial:/dev/ttyACM0, ncid:sunucu:3333, ami:kullanıcı@santral:5038 ya da "
             "sip:dahili@sunucu[:5060][;transport=udp|tcp|tls]; boşsa kapalı")},
        {QStringLiteral("CallerId/AreaCode"), QString(), QStringLiteral("Ofisin alan kodu (yalnız rakam, ör. 212)")},
        {QStringLiteral("CallerId/Extension"), QString(),
         QStringLiteral("Santralde bu masanın dahili numarası; boşsa her gelen arama gösterilir")},
        {QStringLiteral("CallerId/DialPrefix"), QString(),
         QStringLiteral("Santral üzerinden aramada numaranın önüne konan dış hat kodu (ör. 0); boş: yok")},
        {QStringLiteral("CallerId/DialChannel"), QStringLiteral("PJSIP/%1"),
         QStringLiteral("Santral üzerinden aramada bu masanın telefonunu çaldıran kanal; %1 dahili numaradır")},
        {QStringLiteral("CallerId/DialContext"), QStringLiteral("from-internal"),
         QStringLiteral("Santral üzerinden aramada numaranın arandığı bağlam (context)")},
        {QStringLiteral("CallerId/AmiSecret"), QString(),
         QStringLiteral("Santral parolası: ARAÇLAR > ARAYAN NUMARA AYARLARI penceresinde girilir, şifreli saklanır"),
         true},
        {QStringLiteral("CallerId/SipPassword"), QString(),
         QStringLiteral(
             "SIP dahilisinin parolası: ARAÇLAR > ARAYAN NUMARA AYARLARI penceresinde girilir, şifreli saklanır"),
         true},
        {QStringLiteral("CallerId/SipCaFile"), QString(),
         QStringLiteral("sips: / TLS için SIP sunucusunun sertifikasını doğrulayan CA dosyası; boşsa sistemdekiler")},
        {QStringLiteral("CallerId/SharedCalls"), QStringLiteral("0"),
         QStringLiteral("1: başka masaların ortak çağrı kaydına yazdığı çağrılar bu masada da gösterilir ve çalar")},
        {QStringLiteral("Mail/CaFile"), QString(),
         QStringLiteral("Özel bir SMTP sunucusu için sistemdekilere eklenen CA sertifika dosyası")},
        {QStringLiteral("Mail/Port"), QStringLiteral("587"),
         QStringLiteral("E-postaların gönderildiği SMTP kapısı (STARTTLS ile)")},
        {QStringLiteral("Mail/TimeoutSeconds"), QStringLiteral("120"),
         QStringLiteral("Bir e-postanın gönderimine verilen en uzun süre (saniye), bağlantı ve oturum açma dahil")},
        {QStringLiteral("Mail/OfficeName"), QString(),
         QStringLiteral("Toplu e-postaların altında gönderen olarak yazan ofis adı; boşsa FIRMA")},
        {QStringLiteral("Mail/OfficeAddress"), QString(),
         QStringLiteral("Toplu e-postaların altında yazan ofis adresi")},
        {QStringLiteral("Mail/RefusalAddress"), QString(),
         QStringLiteral("RET yanıtlarının gideceği adres (List-Unsubscribe); boşsa gönderen adres")},
        {QStringLiteral("Mail/ImapServer"), QString(),
         QStringLiteral("RET yanıtlarının ve geri dönen e-postaların okunduğu IMAP sunucusu; boşsa okunmaz")},
        {QStringLiteral("Mail/ImapPort"), QStringLiteral("993"),
         QStringLiteral("IMAP kapısı: 993 baştan şifreli, başka kapılarda STARTTLS")},
        {QStringLiteral("Mail/ImapUser"), QString(), QStringLiteral("IMAP kullanıcı adı; boşsa SMTP kullanıcı adı")},
        {QStringLiteral("Mail/ImapPassword"), QString(),
         QStringLiteral("IMAP şifresi: E-MAİL AYARLARI penceresinde girilir, şifreli saklanır; boşsa SMTP şifresi"),
         true},
        {QStringLiteral("Mail/ImapFolder"), QStringLiteral("INBOX"),
         QStringLiteral("RET yanıtlarının arandığı IMAP klasörü")},
        {QStringLiteral("Database/Url"), QString(),
         QStringLiteral("Birkaç masanın ortak rehberi için veritabanı sunucusu, ör. "
                        "postgresql://dalora@192.168.1.10/dalora; boşsa rehber bu masada")},
        {QStringLiteral("Database/CaFile"), QString(),
         QStringLiteral("Sunucunun sertifikasını imzalayan CA dosyası (sunucuda ssl-cert-snakeoil.pem gibi); "
                        "boşsa sistemdekiler")},
        {QStringLiteral("Database/SslMode"), QStringLiteral("verify-full"),
         QStringLiteral("verify-full: sunucunun sertifikası ve adı doğrulanır; gevşetmek yalnız güvenilen ağda")},
        {QStringLiteral("Database/ChannelBinding"), QStringLiteral("require"),
         QStringLiteral("require: parola yalnız TLS kanalına bağlı SCRAM girişiyle gider; prefer: bağsız giriş "
                        "de kabul")},
        {QStringLiteral("Database/Password"), QString(),
         QStringLiteral("Sunucunun parolası mühürlü saklanır: buraya yazmayın, \"dalora-tasi --parola\" ile girin"),
         true},
        {QStringLiteral("CardDav/Companies"), QString(),
         QStringLiteral("Firmaların eşitlendiği CardDAV adres defterinin adresi (https://...); boşsa eşitlenmez")},
        {QStringLiteral("CardDav/Persons"), QString(),
         QStringLiteral("Kişilerin eşitlendiği CardDAV adres defterinin adresi; boşsa eşitlenmez")},
        {QStringLiteral("CardDav/User"), QString(), QStringLiteral("CardDAV sunucusundaki kullanıcı adı")},
        {QStringLiteral("CardDav/Password"), QString(),
         QStringLiteral("CardDAV parolası: ARAÇLAR > REHBER EŞİTLEME penceresinde girilir, şifreli saklanır"), true},
        {QStringLiteral("CardDav/Category"), QStringLiteral("TELEFON"),
         QStringLiteral("Telefonda kategorisiz eklenen kartların rehberde aldığı kategori")},
        {QStringLiteral("CardDav/CaFile"), QString(),
         QStringLiteral("Özel bir CardDAV sunucusu için sistemdekilere eklenen CA sertifika dosyası")},
        {QStringLiteral("Ldap/Url"), QString(),
         QStringLiteral("Masa telefonlarının rehberi için LDAP sunucusu, ör. ldaps://192.168.1.10; boşsa yayımlanmaz")},
        {QStringLiteral("Ldap/Base"), QString(),
         QStringLiteral("Kayıtların altına yazıldığı kök kayıt, ör. ou=rehber,dc=ofis,dc=local")},
        {QStringLiteral("Ldap/BindDn"), QString(), QStringLiteral("LDAP sunucusuna yazan kullanıcının adı (bind DN)")},
        {QStringLiteral("Ldap/Password"), QString(),
         QStringLiteral("LDAP parolası: ARAÇLAR > REHBER EŞİTLEME penceresinde girilir, şifreli saklanır"), true},
        {QStringLiteral("Ldap/CaFile"), QString(),
         QStringLiteral("ldaps:// sunucusu için sistemdekilere eklenen CA sertifika dosyası")},
    };
    return known;
}

namespace {

// The value of key as written in the file, for a value QSettings splits at its commas (and
// trims around them): quotes removed, the usual escapes read, every comma and blank kept.
QString unsplitValue(const QString& iniPath, const QString& key)
{
    // Splits at the first slash: "Mail/Port" gives section Mail and name Port, while "FIRMA" has
    // no slash and belongs to General, where QSettings also looks for plain names.
    const int slash = key.indexOf(QLatin1Char('/'));
    const QString section = slash < 0 ? QStringLiteral("General") : key.left(slash);
    const QString name = slash < 0 ? key : key.mid(slash + 1);
    // The file is read a second time as raw text, because the list QSettings returns no longer
    // tells which blanks stood around the commas.
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Lines above the first section heading count as General.
    QString current = QStringLiteral("General");
    QString raw;
    bool found = false;
    // Only the line feed splits; the carriage return of a Windows line end goes with the trim.
    for (const QByteArray& bytes : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // For "[Mail]" the bracket is at index 5, so four characters from index 1 are taken:
            // Mail.
            current = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            continue;
        }
        // A commented line such as ";Port=25" yields the name ";Port", which equals no key, so it
        // needs no test of its own. A line starting with the equals sign has no name and is passed
        // over. Only the first equals sign divides the line, so a value may hold others.
        const int eq = line.indexOf(QLatin1Char('='));
        // The last one wins, as with QSettings.
        if (eq > 0 && current == section && line.left(eq).trimmed() == name) {
            raw = line.mid(eq + 1).trimmed();
            found = true;
        }
    }
    // A key that is not found and a file that cannot be opened both give an empty text, which
    // ValueIn turns into the fallback.
    if (!found)
        return {};
    QString out;
    bool quoted = false;
    // Reads the value character by character. The raw text "a, \"b\"" with its outer quotes
    // becomes a, "b": the bare quotes only switch the quoted state, the escaped ones are kept as
    // characters.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QLatin1Char('"')) {
            // The quote itself is not copied; the state it switches decides whether a semicolon is
            // text or starts a comment.
            quoted = !quoted;
        } else if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
            // Steps over the backslash and takes the next character at once, so an escaped quote
            // does not switch the quoted state. Apart from n and t, the escaped character stands
            // for itself: two backslashes give one. A lone backslash at the end of the value is
            // kept.
            const QChar n = raw[++i];
            out += n == QLatin1Char('n') ? QChar(u'\n') : n == QLatin1Char('t') ? QChar(u'\t') : n;
        } else if (c == QLatin1Char(';') && !quoted) {
            break; // the rest of the line is a comment
        } else {
            out += c;
        }
    }
    // Drops the blanks left before a trailing comment: a,b ; note gives a,b.
    return out.trimmed();
}

} // namespace

QString ValueIn(const QString& iniPath, const QString& key, const QString& fallback)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    // A key that is absent gives an invalid QVariant, whose text is empty, so absence and an empty
    // value take the same path below.
    const QVariant v = ini.value(key);
    // A value with a comma reads back as a list; it is still one text to us, as typed.
    const QString text = v.typeId() == QMetaType::QStringList ? unsplitValue(iniPath, key) : v.toString();
    // The trim serves the test only. A value that holds more than blanks is returned with its
    // blanks in place.
    return text.trimmed().isEmpty() ? fallback : text;
}

QString Value(const QString& key, const QString& fallback) { return ValueIn(SettingsFilePath(), key, fallback); }

// Looks for the exact full key, section included, so "Port" does not find "Mail/Port".
QString DefaultValue(const QString& key)
{
    for (const KnownSetting& k : KnownSettings()) {
        if (k.key == key)
            return k.defaultValue;
    }
    return QString();
}

// The table's default becomes the fallback of the two-argument form, so a blank line in the file
// also ends up at the default.
QString Value(const QString& key) { return Value(key, DefaultValue(key)); }

void SetValue(const QString& key, const QString& value)
{
    // The destructor of this local object writes the change to the file when the call ends, so a
    // ValueIn that follows reads the new value. A blank value written here has the effect of going
    // back to the default.
    QSettings ini(SettingsFilePath(), QSettings::IniFormat);
    ini.setValue(key, value);
}

// These shorthands hold no state: each one looks its key up again, so a changed line in the file
// is seen without a restart by code that asks again.
QString DefaultLoginPassword() { return Value(QStringLiteral("DefaultLoginPassword")); }
QString ArchivePassword() { return Value(QStringLiteral("ArchivePassword")); }
QString LaunchToken() { return Value(QStringLiteral("LaunchToken")); }
QString Firma() { return Value(QStringLiteral("FIRMA")); }
QString CallerIdDevice() { return Value(QStringLiteral("CallerId/Device")); }
QString MailCaFile() { return Value(QStringLiteral("Mail/CaFile")); }

namespace {

// A value as QSettings reads it back: quoted when it holds what the INI syntax uses.
QByteArray iniValue(const QString& value)
{
    // A plain value such as 587 or PJSIP/%1 is written bare. Quotes are added for a comma, which
    // would split the value into a list, for a semicolon, which would start a comment, for quotes
    // and backslashes, and for outer blanks, which a reader would trim.
    QByteArray out = value.toUtf8();
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('"'))
        || value.contains(QLatin1Char('\\')) || value != value.trimmed()) {
        // Backslashes are doubled before the quotes are escaped; the other way round, the
        // backslash put before a quote would be doubled too. With this order a"b becomes a\"b and
        // is then enclosed in quotes.
        out.replace('\\', "\\\\").replace('"', "\\\"");
        out = '"' + out + '"';
    }
    return out;
}

} // namespace

bool WriteSettingsFileIfMissing(const QString& iniPath)
{
    // A file that exists is left as it is, so the user's edits survive each start. The result is
    // false here and also when the writing fails, so false alone does not tell the two apart.
    if (QFileInfo::exists(iniPath))
        return false;
    // Keys grouped by section, [General] first, each in the order of the table.
    QMap<QString, QList<KnownSetting>> sections;
    // The order is kept in a list of its own because QMap sorts its keys by name, which would put
    // CallerId ahead of General.
    QStringList order {QStringLiteral("General")};
    for (const KnownSetting& k : KnownSettings()) {
        const int slash = k.key.indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QStringLiteral("General") : k.key.left(slash);
        // A copy, since the table is const and the key loses its section here: "Mail/Port" is
        // filed under Mail as Port.
        KnownSetting local = k;
        local.key = slash < 0 ? k.key : k.key.mid(slash + 1);
        // A section joins the list at its first key only, so each heading is written once.
        if (!order.contains(section))
            order << section;
        sections[section] << local;
    }
    // The whole text is built in memory as UTF-8, the encoding unsplitValue reads, and written in
    // one go at the end.
    QByteArray text = "; DALORA ayarları. Yazılmayan ya da boş bırakılan bir anahtar varsayılanını alır.\n"
                      "; Başında ; olan satırlar okunmaz. Parolalar bu dosyaya varsayılan olarak yazılmaz;\n"
                      "; değiştirmek için satırın başındaki ; işaretini silip değeri yazın.\n";
    for (const QString& section : order) {
        text += "\n[" + section.toUtf8() + "]\n";
        for (const KnownSetting& k : sections.value(section)) {
            text += "; " + k.comment.toUtf8() + "\n";
            // A secret gets a commented line with nothing after the equals sign. Its default thus
            // stays out of the file, and as the line is no setting, Value goes on giving the
            // default until the user uncomments it and fills it in.
            if (k.secret)
                text += ";" + k.key.toUtf8() + "=\n";
            else
                text += k.key.toUtf8() + "=" + iniValue(k.defaultValue) + "\n";
        }
    }
    // QSaveFile writes to a temporary file and puts it in place at commit. A half-written file
    // under the real name would count as existing at the next start and would not be completed.
    QSaveFile file(iniPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // Commit also fails when an earlier write failed, so the result of write needs no check of its
    // own.
    return file.commit();
}

} // namespace settings
} // namespace common
