/*
 * Holds the Turkish wording of the caller-ID side as inline constants, grouped by the window,
 * status line or command-line answer they belong to. Being inline, each is a single object however
 * many sources include the header. The file has to stay in UTF-8 for letters such as İ and Ş to
 * come out right. Texts with %1, %2 or %3 are patterns for QString::arg: a mark added, removed or
 * renumbered here must be matched where the text is filled in.
 */
#pragma once
// Every text the caller-ID popup, the call log window and the call sources show, in one place.

#include <QString>

namespace callerid::texts {

inline const QString WarningTitle = QStringLiteral("UYARI");

// Popup Frame1
inline const QString Identified = QStringLiteral("TANIMLI NUMARA ARIYOR");
inline const QString Unidentified = QStringLiteral("TANIMSIZ NUMARA ARIYOR");
// These labels join the number with a hyphen (CEP TEL-1), while the call log's headings use a
// space (CEP TEL 1). They are separate constants, so rewording one set leaves the other as it was.
inline const QString CompanyNameLabel = QStringLiteral("FİRMA ADI");
inline const QString Mobile1Label = QStringLiteral("CEP TEL-1");
inline const QString Work1Label = QStringLiteral("İŞ TEL-1");
inline const QString Work2Label = QStringLiteral("İŞ TEL-2");
inline const QString Mobile2Label = QStringLiteral("CEP TEL-2");
inline const QString Fax1Label = QStringLiteral("FAKS-1");
inline const QString Fax2Label = QStringLiteral("FAKS-2");
inline const QString CallLogButton = QStringLiteral("TELEFON ARAMALARI");
inline const QString CloseButton = QStringLiteral("KAPAT -ESC-");
// Unlike the title Unidentified, this says nothing of ringing, so it stays true after the call has
// ended.
inline const QString UnidentifiedLabel = QStringLiteral("TANIMSIZ NUMARA");
// A call whose look-up failed: the number, and why no company is shown.
inline const QString Unreadable = QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI");
inline const QString UnreadableLabel = QStringLiteral("ARAYAN NUMARA");
inline const QString AddCompany = QStringLiteral("FİRMA OLARAK EKLE");
// How a call ended, in the popup's title; "ARA" calls the number back.
inline const QString AnsweredTitle = QStringLiteral("CEVAPLANDI");
inline const QString MissedTitle = QStringLiteral("CEVAPSIZ");
inline const QString DialButton = QStringLiteral("ARA");
// The key is only part of the wording and binds nothing; a change of shortcut has to be made in
// both places. The same holds for the -ESC- texts.
inline const QString DialKeyed = QStringLiteral("ARA -F12-");
inline const QString ContactsLabel = QStringLiteral("İLGİLİ");
inline const QString AlsoPersonLabel = QStringLiteral("KİŞİ REHBERİNDE");
inline const QString AlsoCompanyLabel = QStringLiteral("FİRMA REHBERİNDE");
inline const QString PersonNameLabel = QStringLiteral("KİŞİ ADI");
inline const QString HomeLabel = QStringLiteral("EV TEL");
inline const QString NothingToDial = QStringLiteral("ARANACAK NUMARA YOK.");
// The settings window is named here by its caption, as it is in the texts on missing or unreadable
// passwords. If SettingsCaption changes, these have to follow, or they send the user to a window
// that no longer has that name.
inline const QString NoTelHandler
    = QStringLiteral("NUMARA ARANAMADI: %1\nBu bilgisayarda telefon bağlantılarını açan bir program yok; "
                     "ARAYAN NUMARA AYARLARI'nda santral tanımlanabilir.");
inline const QString RecordGone = QStringLiteral("BU KAYIT ARTIK REHBERDE YOK.");
// The number stands on the first line and the reason in parentheses on the second. Filling both
// marks with one arg(number, reason) call keeps a "%2" inside the first value from being taken for
// a mark.
inline const QString DialNotConnected = QStringLiteral("NUMARA ARANAMADI: %1\nSantrale bağlı değil (%2).");
inline const QString DialRefused = QStringLiteral("NUMARA ARANAMADI: %1\nSantral reddetti: %2");
inline const QString DialFailed = QStringLiteral("NUMARA ARANAMADI: %1");
// The wording promises that calls are held and tried again every few seconds, so it fits only
// while that is so. The last paragraph is left for the detail of the failure.
inline const QString CallsWaiting = QStringLiteral(
    "VERİTABANINA ŞU AN ULAŞILAMIYOR.\nGelen çağrılar bekletiliyor; kayıtları birkaç saniyede bir yeniden "
    "deneniyor.\n\n%1");

// Call log window Form15
inline const QString CallLogCaption = QStringLiteral("TÜM ÇAĞRILAR");
inline const QString ColumnTarih = QStringLiteral("TARİH");
inline const QString ColumnFirma = QStringLiteral("FİRMA ADI");
inline const QString ColumnCep1 = QStringLiteral("CEP TEL 1");
inline const QString ColumnIs1 = QStringLiteral("İŞ TEL 1");
inline const QString ColumnIs2 = QStringLiteral("İŞ TEL 2");
inline const QString ColumnCep2 = QStringLiteral("CEP TEL 2");
inline const QString ColumnFaks1 = QStringLiteral("FAKS 1");
inline const QString ColumnFaks2 = QStringLiteral("FAKS 2");
inline const QString ColumnNumber = QStringLiteral("NUMARA");
inline const QString ColumnState = QStringLiteral("DURUM");
inline const QString ColumnDirection = QStringLiteral("YÖN");
inline const QString ColumnDuration = QStringLiteral("SÜRE");
inline const QString ColumnExtension = QStringLiteral("DAHİLİ");
inline const QString ColumnSource = QStringLiteral("KAYNAK");
inline const QString ColumnLine = QStringLiteral("HAT");
// The count follows a colon, so 1 and 12 need no different wording.
inline const QString MissedCount = QStringLiteral("CEVAPSIZ ÇAĞRI: %1");
// Narrower than MissedOnly: this one counts from the last opening, the other covers missed calls
// without that limit.
inline const QString MissedSinceOnly = QStringLiteral("YALNIZ SON AÇILIŞTAN BERİ CEVAPSIZ ÇAĞRILAR");
// Same word as MissedMark and MissedTitle, kept apart so that heading, mark and popup title can be
// reworded one by one.
inline const QString ColumnMissed = QStringLiteral("CEVAPSIZ");
inline const QString MissedMark = QStringLiteral("CEVAPSIZ");
inline const QString MissedOnly = QStringLiteral("YALNIZ CEVAPSIZ ÇAĞRILAR");
inline const QString ClearLogButton = QStringLiteral("LİSTEYİ TEMİZLE");
inline const QString CallLogCloseButton = QStringLiteral("KAPAT -ESC-");
inline const QString RangeLabel = QStringLiteral("Çağrı Raporlama Aralığı");
inline const QString CountLabel = QStringLiteral("Çağrı Sayısı:");
// A fixed text without a mark: a real count has to replace it whole.
inline const QString CountPlaceholder = QStringLiteral("00");
inline const QString SearchLabel = QStringLiteral("ARANAN ÇAĞRI:");
inline const QString FirstDate = QStringLiteral("1. TARİH");
inline const QString SecondDate = QStringLiteral("2. TARİH");
// Refuses only a second date before the first; by this wording, equal dates are a valid range of
// one day.
inline const QString RangeRefused = QStringLiteral("2. TARİH 1. TARİHTEN KÜÇÜK OLAMAZ!");
inline const QString NothingToClear = QStringLiteral("SİLENECEK ARAMA YOK.");
inline const QString NothingToClearTitle = QStringLiteral("ARAMA YOK");
inline const QString AskClear = QStringLiteral("ARAMALAR LİSTESİ SİLİNSİN Mİ?");

// Device status (one line, bottom bar and standard error)
inline const QString NoDevice = QStringLiteral("ARAYAN NUMARA CİHAZI TANIMLI DEĞİL (dalora.ini: CallerId/Device)");
inline const QString BadDeviceSetting = QStringLiteral("ARAYAN NUMARA CİHAZI AYARI GEÇERSİZ: %1");
inline const QString SerialOpening = QStringLiteral("ARAYAN NUMARA CİHAZI AÇILIYOR: %1");
inline const QString SerialListening = QStringLiteral("ARAYAN NUMARA CİHAZI DİNLENİYOR: %1");
// Device first, reason in parentheses, then the promise of a new try. A source that gives up after
// a failure needs another text.
inline const QString SerialFailed
    = QStringLiteral("ARAYAN NUMARA CİHAZI AÇILAMADI: %1 (%2); birkaç saniyede bir yeniden deneniyor");
// Differs from SerialFailed in that the device had been open before it was lost.
inline const QString SerialLost
    = QStringLiteral("ARAYAN NUMARA CİHAZI BAĞLANTISI KOPTU: %1 (%2); yeniden açılması bekleniyor");
inline const QString NcidConnecting = QStringLiteral("ARAYAN NUMARA SUNUCUSUNA BAĞLANILIYOR: %1");
inline const QString NcidConnected = QStringLiteral("ARAYAN NUMARA SUNUCUSU BAĞLI: %1");
inline const QString NcidFailed = QStringLiteral("ARAYAN NUMARA SUNUCUSUNA BAĞLANILAMADI: %1 (%2); yeniden deneniyor");
inline const QString AmiConnecting = QStringLiteral("SANTRALE BAĞLANILIYOR: %1");
inline const QString AmiConnected = QStringLiteral("SANTRAL BAĞLI: %1");
inline const QString AmiFailed = QStringLiteral("SANTRALE BAĞLANILAMADI: %1 (%2); yeniden deneniyor");
inline const QString AmiLoginRefused = QStringLiteral("SANTRAL GİRİŞİ REDDEDİLDİ: %1 (%2); yeniden deneniyor");
// Has no "yeniden deneniyor", unlike the refusals above: trying again does not help until a
// password has been entered.
inline const QString AmiNoSecret
    = QStringLiteral("SANTRAL PAROLASI TANIMLI DEĞİL: %1 (ARAYAN NUMARA AYARLARI penceresinde girilir)");
inline const QString AmiSecretUnreadable
    = QStringLiteral("SANTRAL PAROLASI AÇILAMADI (ARAYAN NUMARA AYARLARI penceresinde yeniden girilir)");
// A lower-case fragment, made to stand inside the parentheses of another status. As %2 of
// AmiFailed it ends that line with "(santral yanıt vermiyor); yeniden deneniyor".
inline const QString AmiNoAnswer = QStringLiteral("santral yanıt vermiyor");
inline const QString AmiNotManager = QStringLiteral("santral yönetim arayüzü değil");
inline const QString SipRegistering = QStringLiteral("SIP SUNUCUSUNA KAYIT OLUNUYOR: %1");
inline const QString SipRegistered = QStringLiteral("SIP KAYITLI: %1");
inline const QString SipRefused = QStringLiteral("SIP KAYDI REDDEDİLDİ: %1 (%2); yeniden deneniyor");
// Also worded as a reason, with the server at its end, so that it can follow other text without a
// capital in mid-sentence.
inline const QString SipWrongLogin = QStringLiteral("dahili numara ya da parola kabul edilmedi, sunucu: %1");
inline const QString SipNoPassword
    = QStringLiteral("sunucu parola istiyor, ARAYAN NUMARA AYARLARI penceresinde girilir; sunucu: %1");
// Wraps a reason that is already complete: "timeout" becomes "timeout; TLS ile: ...". It only says
// the certificate may be the cause, because the reason itself need not tell.
inline const QString SipTlsHint = QStringLiteral("%1; TLS ile: sunucunun sertifikası doğrulanamamış olabilir");
inline const QString SipFailed = QStringLiteral("SIP SUNUCUSUNA ULAŞILAMADI: %1 (%2); yeniden deneniyor");
inline const QString SipPasswordUnreadable
    = QStringLiteral("SIP PAROLASI AÇILAMADI (ARAYAN NUMARA AYARLARI penceresinde yeniden girilir)");
inline const QString SipDialled = QStringLiteral("TELEFONUNUZ %1 NUMARASINI ARIYOR.");
inline const QString SipDialFailed = QStringLiteral("%1 ARANAMADI: %2");
inline const QString SipDialBadNumber = QStringLiteral("%1 ARANAMADI: numara geçersiz");
// Here %1 is the reason in parentheses; unlike the two texts above, this one has no place for the
// number.
inline const QString SipDialNotRegistered = QStringLiteral("ARANAMADI: SIP kaydı yok (%1)");
inline const QString InjectionFailed = QStringLiteral("ÇAĞRI AKTARIMI AÇILAMADI (%1)");
inline const QString InjectionBusy = QStringLiteral("bu program klasörü için başka bir DALORA çalışıyor");
// Some statuses contain "; " themselves, so a joined line cannot be split back into its parts at
// this text.
inline const QString StatusJoin = QStringLiteral("; ");

// Desktop notification of a call
inline const QString NotificationApp = QStringLiteral("DALORA");
inline const QString NotificationOpen = QStringLiteral("AÇ");

// Caller-ID settings window Form16
inline const QString SettingsCaption = QStringLiteral("ARAYAN NUMARA AYARLARI");
inline const QString SettingsDevice = QStringLiteral("ARAYAN NUMARA CİHAZI");
// sunucu, santral, kullanıcı and dahili stand for what the user fills in. The prefixes before the
// first colon are literal and have to agree with the forms accepted for the Device setting.
inline const QString SettingsDeviceHint
    = QStringLiteral("serial:/dev/ttyACM0  ·  ncid:sunucu:3333  ·  ami:kullanıcı@santral:5038  ·  "
                     "sip:dahili@sunucu  ·  boş: cihaz yok");
inline const QString SettingsAreaCode = QStringLiteral("ALAN KODU");
inline const QString SettingsExtension = QStringLiteral("DAHİLİ NUMARA");
inline const QString SettingsSecret = QStringLiteral("SANTRAL PAROLASI");
inline const QString SettingsSipPassword = QStringLiteral("SIP PAROLASI");
// Says that a password is stored without showing it. To keep it, the setters must not be called
// with the empty field, because SetAmiSecret and SetSipPassword remove the password when given an
// empty text.
inline const QString SettingsSecretKept = QStringLiteral("(kayıtlı parola korunur)");
inline const QString SettingsTry = QStringLiteral("DENE");
inline const QString SettingsSave = QStringLiteral("KAYDET");
inline const QString SettingsClose = QStringLiteral("KAPAT -ESC-");
inline const QString SettingsSecretNeeded = QStringLiteral("SANTRAL PAROLASI GİRİLMELİDİR.");
inline const QString SettingsSavedTitle = QStringLiteral("TAMAM");
inline const QString SettingsSaved = QStringLiteral("ARAYAN NUMARA AYARLARI KAYDEDİLDİ.");

// Tray icon
inline const QString TrayOpen = QStringLiteral("ANA PENCEREYİ AÇ");
// Takes three values. An empty %2 leaves two spaces before the parenthesis.
inline const QString TrayLastCall = QStringLiteral("SON ARAMA: %1 %2 (%3)");
inline const QString TrayNoCall = QStringLiteral("HENÜZ ARAMA YOK");

// `tuvami --incoming-call NUMBER` on standard error
inline const QString DeliverNoProgram = QStringLiteral("DALORA ÇALIŞMIYOR: arama iletilemedi (program klasörü: %1)");
// Does not say that the call was lost: it may have arrived with only the answer missing.
// DeliverBusy, in contrast, says it was not taken and asks for another try.
inline const QString DeliverNoAnswer
    = QStringLiteral("DALORA YANIT VERMEDİ: aramanın iletildiği doğrulanamadı (program klasörü: %1)");
// The limit is filled in and not written out, so the text stays right when the limit changes.
inline const QString DeliverTooLong = QStringLiteral("NUMARA ÇOK UZUN: en çok %1 karakter iletilebilir");
inline const QString DeliverBusy
    = QStringLiteral("DALORA MEŞGUL: arama beklenen süre içinde alınmadı, yeniden deneyin (program klasörü: %1)");
inline const QString DeliverForeignPeer
    = QStringLiteral("ÇAĞRI AKTARIMI REDDEDİLDİ: %1 başka bir kullanıcının programına ait");
inline const QString DeliverFailed = QStringLiteral("ÇAĞRI AKTARIMI YAPILAMADI: %1");
// Only a leading "!" is named as the fault; the quotes are escaped because they belong to the text
// shown.
inline const QString DeliverBadNumber = QStringLiteral("NUMARA GEÇERSİZ: \"!\" ile başlayamaz");

// A second start of tuvami on the same data folder
inline const QString AlreadyRunning
    = QStringLiteral("DALORA bu klasörde zaten çalışıyor; açık olan program öne getirildi (program klasörü: %1)");

// The private folder of the call socket
inline const QString PrivateFolderRefused = QStringLiteral("özel klasör güvenilir değil: %1 (%2)");
// This and the next three are reasons for %2 of PrivateFolderRefused. Those with a %1 of their own
// are filled first and then passed on: 1000 gives "başka bir kullanıcıya ait (kullanıcı no 1000)",
// which goes into the outer text.
inline const QString FolderIsLink = QStringLiteral("bir bağlantı, klasör değil");
inline const QString FolderNotFolder = QStringLiteral("klasör değil");
inline const QString FolderForeignOwner = QStringLiteral("başka bir kullanıcıya ait (kullanıcı no %1)");
inline const QString FolderOpenToOthers = QStringLiteral("başka kullanıcılara açık (izinler %1)");

} // namespace callerid::texts
