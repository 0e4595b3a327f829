/*
 * Holds the Turkish wording of the sync window as constants, so a label or message can be reworded
 * here without touching the code that shows it. Being inline, each constant is one object shared
 * by the whole program, however many sources include the header.
 */
#pragma once
// The sync window's texts.
#include <QString>

namespace esitle::texts {

inline const QString Caption = QStringLiteral("REHBER EŞİTLEME");
inline const QString Companies = QStringLiteral("FİRMALAR ADRES DEFTERİ (CardDAV)");
inline const QString Persons = QStringLiteral("KİŞİLER ADRES DEFTERİ (CardDAV)");
inline const QString User = QStringLiteral("KULLANICI ADI");
inline const QString Password = QStringLiteral("PAROLA");
inline const QString LdapUrl = QStringLiteral("LDAP SUNUCUSU");
inline const QString LdapBase = QStringLiteral("KÖK KAYIT (BASE DN)");
inline const QString LdapBind = QStringLiteral("BAĞLANMA ADI (BIND DN)");
inline const QString LdapPassword = QStringLiteral("LDAP PAROLASI");
// Tells the user that a password is already stored and that typing replaces it.
inline const QString PasswordKept = QStringLiteral("(kayıtlı parola; değiştirmek için yazın)");
inline const QString Try = QStringLiteral("BAĞLANTIYI DENE");
inline const QString Save = QStringLiteral("KAYDET");
inline const QString SyncNow = QStringLiteral("ŞİMDİ EŞİTLE");
inline const QString Take = QStringLiteral("TELEFONDAKİNİ AL");
inline const QString Dismiss = QStringLiteral("LİSTEDEN SİL");
inline const QString Close = QStringLiteral("KAPAT");
inline const QString ConflictsLabel = QStringLiteral("TELEFONDAKİ SÜRÜMLER (rehberdeki kayıt geçerli sayıldı)");
// Four column titles in one string, parted by bars, so no title may contain a bar itself.
inline const QString ConflictHeaders = QStringLiteral("TARİH|REHBER|KART|NEDEN");
inline const QString Saved = QStringLiteral("EŞİTLEME AYARLARI KAYDEDİLDİ.");
// Names the same two schemes that DavClient allows libcurl to use.
inline const QString BadUrl = QStringLiteral("ADRES DEFTERİNİN ADRESİ http:// YA DA https:// İLE BAŞLAMALI.");
inline const QString NoneChosen = QStringLiteral("LİSTEDEN BİR KART SEÇİNİZ.");
inline const QString Taken = QStringLiteral("TELEFONDAKİ SÜRÜM REHBERE ALINDI; İLK EŞİTLEMEDE SUNUCUYA DA GİDER.");
// The %1 is a place for QString::arg; a rewording that drops it loses the detail.
inline const QString NotTaken = QStringLiteral("KART REHBERE ALINAMADI: %1");
inline const QString Warning = QStringLiteral("UYARI");
inline const QString Done = QStringLiteral("TAMAM");
inline const QString NothingSet = QStringLiteral("Eşitlenecek bir adres defteri ya da LDAP sunucusu yazılmadı.");

} // namespace esitle::texts
