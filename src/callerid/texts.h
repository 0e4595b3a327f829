#pragma once
// Every text the caller-ID popup, the call log window and the call sources show, in one place.

#include <QString>

namespace callerid::texts {

inline const QString WarningTitle = QStringLiteral("UYARI");

// Popup Frame1
inline const QString Identified = QStringLiteral("TANIMLI NUMARA ARIYOR");
inline const QString Unidentified = QStringLiteral("TANIMSIZ NUMARA ARIYOR");
inline const QString Label5 = QStringLiteral("FİRMA ADI");
inline const QString Label4 = QStringLiteral("CEP TEL-1");
inline const QString Label6 = QStringLiteral("İŞ TEL-1");
inline const QString Label7 = QStringLiteral("İŞ TEL-2");
inline const QString Label8 = QStringLiteral("CEP TEL-2");
inline const QString Label9 = QStringLiteral("FAKS-1");
inline const QString Label10 = QStringLiteral("FAKS-2");
inline const QString Button12 = QStringLiteral("TELEFON ARAMALARI");
inline const QString Button11 = QStringLiteral("KAPAT -ESC-");
inline const QString Label11 = QStringLiteral("TANIMSIZ NUMARA");
// A call whose look-up failed: the number, and why no company is shown.
inline const QString Unreadable = QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI");
inline const QString UnreadableLabel = QStringLiteral("ARAYAN NUMARA");
inline const QString AddCompany = QStringLiteral("FİRMA OLARAK EKLE");
inline const QString CallsWaiting = QStringLiteral(
    "VERİTABANINA ŞU AN ULAŞILAMIYOR.\nGelen çağrılar bekletiliyor; kayıtları birkaç saniyede bir yeniden "
    "deneniyor.\n\n%1");

// Call log window Form15
inline const QString Form15 = QStringLiteral("TÜM ÇAĞRILAR");
inline const QString ColumnTarih = QStringLiteral("TARİH");
inline const QString ColumnFirma = QStringLiteral("FİRMA ADI");
inline const QString ColumnCep1 = QStringLiteral("CEP TEL 1");
inline const QString ColumnIs1 = QStringLiteral("İŞ TEL 1");
inline const QString ColumnIs2 = QStringLiteral("İŞ TEL 2");
inline const QString ColumnCep2 = QStringLiteral("CEP TEL 2");
inline const QString ColumnFaks1 = QStringLiteral("FAKS 1");
inline const QString ColumnFaks2 = QStringLiteral("FAK2 2");
inline const QString ColumnMissed = QStringLiteral("CEVAPSIZ");
inline const QString MissedMark = QStringLiteral("CEVAPSIZ");
inline const QString MissedOnly = QStringLiteral("YALNIZ CEVAPSIZ ÇAĞRILAR");
inline const QString Form15Button2 = QStringLiteral("LİSTEYİ TEMİZLE");
inline const QString Form15Button1 = QStringLiteral("KAPAT -ESC-");
inline const QString Form15Label3 = QStringLiteral("Çağrı Raporlama Aralığı");
inline const QString Form15Label4 = QStringLiteral("Çağrı Sayısı:");
inline const QString Form15Label5Design = QStringLiteral("00");
inline const QString Form15Label1 = QStringLiteral("ARANAN ÇAĞRI:");
inline const QString FirstDate = QStringLiteral("1. TARİH");
inline const QString SecondDate = QStringLiteral("2. TARİH");
inline const QString RangeRefused = QStringLiteral("2. TARİH 1. TARİHTEN KÜÇÜK OLAMAZ!");
inline const QString NothingToClear = QStringLiteral("SİLENECEK ARAMA YOK.");
inline const QString NothingToClearTitle = QStringLiteral("ARAMA YOK");
inline const QString AskClear = QStringLiteral("ARAMALAR LİSTESİ SİLİNSİN Mİ?");

// Device status (one line, bottom bar and standard error)
inline const QString NoDevice =
    QStringLiteral("ARAYAN NUMARA CİHAZI TANIMLI DEĞİL (dalora.ini: CallerId/Device)");
inline const QString BadDeviceSetting = QStringLiteral("ARAYAN NUMARA CİHAZI AYARI GEÇERSİZ: %1");
inline const QString SerialOpening = QStringLiteral("ARAYAN NUMARA CİHAZI AÇILIYOR: %1");
inline const QString SerialListening = QStringLiteral("ARAYAN NUMARA CİHAZI DİNLENİYOR: %1");
inline const QString SerialFailed =
    QStringLiteral("ARAYAN NUMARA CİHAZI AÇILAMADI: %1 (%2); birkaç saniyede bir yeniden deneniyor");
inline const QString SerialLost =
    QStringLiteral("ARAYAN NUMARA CİHAZI BAĞLANTISI KOPTU: %1 (%2); yeniden açılması bekleniyor");
inline const QString NcidConnecting = QStringLiteral("ARAYAN NUMARA SUNUCUSUNA BAĞLANILIYOR: %1");
inline const QString NcidConnected = QStringLiteral("ARAYAN NUMARA SUNUCUSU BAĞLI: %1");
inline const QString NcidFailed =
    QStringLiteral("ARAYAN NUMARA SUNUCUSUNA BAĞLANILAMADI: %1 (%2); yeniden deneniyor");
inline const QString InjectionFailed = QStringLiteral("ÇAĞRI AKTARIMI AÇILAMADI (%1)");
inline const QString InjectionBusy = QStringLiteral("bu program klasörü için başka bir DALORA çalışıyor");
inline const QString StatusJoin = QStringLiteral("; ");

// `tuvami --incoming-call NUMBER` on standard error
inline const QString DeliverNoProgram =
    QStringLiteral("DALORA ÇALIŞMIYOR: arama iletilemedi (program klasörü: %1)");
inline const QString DeliverNoAnswer =
    QStringLiteral("DALORA YANIT VERMEDİ: aramanın iletildiği doğrulanamadı (program klasörü: %1)");
inline const QString DeliverTooLong = QStringLiteral("NUMARA ÇOK UZUN: en çok %1 karakter iletilebilir");

} // namespace callerid::texts
