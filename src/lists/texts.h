#pragma once
// Every text the lists folder shows, in one place.

#include <QString>

namespace lists::texts {

inline const QString ChooseFolderTitle = QStringLiteral("AKTARIM İÇİN HEDEF SEÇİN");
inline const QString Cancelled = QStringLiteral("İŞLEM İPTAL EDİLDİ");
inline const QString Completed = QStringLiteral("AKTARIM İŞLEMİ TAMAMLANDI");
inline const QString Target = QStringLiteral("HEDEF:");
inline const QString SheetName = QStringLiteral("Sayfa1");

// %1: rows of the list with its header row, %2: rows a sheet holds
inline const QString TooManyRows = QStringLiteral(
    "LİSTE BİR EXCEL SAYFASINA SIĞMIYOR: BAŞLIK SATIRIYLA %1 SATIR, BİR SAYFA EN ÇOK %2 SATIR ALIR.\r"
    "LİSTEYİ ARAMA VEYA KATEGORİ İLE DARALTIP YENİDEN DENEYİN. HİÇBİR DOSYA YAZILMADI.");
// %1: columns of the list, %2: columns a sheet holds
inline const QString TooManyColumns = QStringLiteral(
    "LİSTE BİR EXCEL SAYFASINA SIĞMIYOR: %1 SÜTUN VAR, BİR SAYFA EN ÇOK %2 SÜTUN ALIR. HİÇBİR DOSYA YAZILMADI.");
inline const QString WriteFailed = QStringLiteral("AKTARIM DOSYASI KAYDEDİLEMEDİ");
inline const QString CannotCreate = QStringLiteral("HEDEF KLASÖRDE DOSYA OLUŞTURULAMADI; KLASÖR YAZMAYA KAPALI OLABİLİR.");
inline const QString DiskFull = QStringLiteral("DİSKTE YETERLİ YER YOK.");
inline const QString WriteError = QStringLiteral("DOSYA YAZILIRKEN HATA OLUŞTU.");
// %1: cells cut, %2: characters a cell holds
inline const QString CellsShortened = QStringLiteral(
    "%1 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN İLK %2 KARAKTERİYLE YAZILDI.");
inline const QString EarlierFileKept = QStringLiteral("VARSA ÖNCEKİ DOSYA OLDUĞU GİBİ DURUYOR.");

} // namespace lists::texts

// Reading contact files
namespace lists::texts {
inline const QString NotText = QStringLiteral("DOSYA METİN DEĞİL; BİR VCARD YA DA CSV DOSYASI SEÇİN.");
inline const QString NoCards = QStringLiteral("DOSYADA HİÇ VCARD KARTI YOK.");
// %1: line of the card's beginning
inline const QString TruncatedCard = QStringLiteral("%1. SATIRDA BAŞLAYAN KART YARIM KALMIŞ (END:VCARD YOK).");
// %1: line
inline const QString CardInsideCard = QStringLiteral("%1. SATIRDA ÖNCEKİ KART BİTMEDEN YENİ KART BAŞLIYOR.");
inline const QString EmptyCsv = QStringLiteral("CSV DOSYASINDA BAŞLIK SATIRI YOK.");
// %1: row, %2: its fields, %3: fields of the header row
inline const QString RaggedCsv = QStringLiteral("CSV DOSYASININ %1. SATIRINDA %2 ALAN VAR, BAŞLIK SATIRINDA %3. "
                                                "SATIRLARI AYNI SAYIDA ALANLA YENİDEN KAYDEDİN.");
// %1: line
inline const QString UnclosedQuote = QStringLiteral("CSV DOSYASININ %1. SATIRINDA AÇILAN TIRNAK KAPANMIYOR.");
// what a card holds that no field takes, by kind
inline const QString LeftCell = QStringLiteral("CEP TEL");
inline const QString LeftWork = QStringLiteral("İŞ TEL");
inline const QString LeftHome = QStringLiteral("EV TEL");
inline const QString LeftFax = QStringLiteral("FAKS");
inline const QString LeftEmail = QStringLiteral("E-MAIL");
inline const QString LeftWeb = QStringLiteral("WEB SİTE");
inline const QString LeftAddress = QStringLiteral("ADRES");
inline const QString LeftCategory = QStringLiteral("KATEGORİ");
inline const QString LeftOrganisation = QStringLiteral("KURUM");
} // namespace lists::texts
