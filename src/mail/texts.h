/*
 * Holds the Turkish wording of the mail windows as ready-made QString constants, grouped by the
 * window or task that shows them. Some are whole sentences, some end in a colon and a space so
 * that a detail can be appended, and some carry %1 or %2 for QString::arg, which fills the lowest
 * marker first: kBulkCount.arg(3).arg(5) ends in "3 / 5". As inline variables they exist once in
 * the program, however many files include them. They are set up during static initialisation, so a
 * static object elsewhere may read them in its own initialiser only if this header is included
 * before it.
 */
#pragma once
// Every text the mail windows and the mail module show, in one place.
#include <QString>

namespace mail::texts {

// Mail module
inline const QString kSending = QStringLiteral("E-POSTA GÖNDERİLİYOR, LÜTFEN BEKLEYİN...");
inline const QString kSendingTitle = QStringLiteral("E-POSTA GÖNDERİLİYOR");
// Type Turkish capitals out in full. QString::toUpper ignores the locale, so "iptal" would come
// out as "IPTAL" and not as "İPTAL".
inline const QString kCancelSend = QStringLiteral("İPTAL");
// Claims that no mail went out, so it does not fit a run stopped halfway; kBulkCancelled speaks of
// the remaining addresses instead.
inline const QString kSendCancelled = QStringLiteral("GÖNDERİM İPTAL EDİLDİ. E-POSTA GÖNDERİLMEDİ.");
// Gives the cause (the stored password could not be opened under this user account) and the
// consequence (nothing was sent), so it belongs on a path that stops before sending. The adjacent
// literals join into one string, and the line break at the end of the first puts the remedy on its
// own line.
inline const QString kSecretUnreadable
    = QStringLiteral("KAYITLI E-POSTA ŞİFRESİ BU KULLANICI HESABINDA AÇILAMADI. E-POSTA GÖNDERİLMEDİ.\n"
                     "ŞİFREYİ E-MAİL AYARLARI PENCERESİNDEN YENİDEN GİRİNİZ.");
// Separate from kSecretUnreadable: here the server settings were not found at all, there they
// exist but the password cannot be opened.
inline const QString kNoSettingsRow = QStringLiteral("E-POSTA SUNUCU AYARLARI BULUNAMADI. E-POSTA GÖNDERİLMEDİ.\n"
                                                     "AYARLARI E-MAİL AYARLARI PENCERESİNDEN GİRİNİZ.");

// Descriptions of send failures (followed by the client's own detail)
inline const QString kErrNoServer = QStringLiteral("SMTP sunucusu girilmemiş.");
// The closing space is part of the text, because the rejected value follows it: with "abc"
// appended it reads "Sunucu portu geçerli bir sayı değil: abc".
inline const QString kErrBadPort = QStringLiteral("Sunucu portu geçerli bir sayı değil: ");
inline const QString kErrNoRecipient = QStringLiteral("Alıcı adresi yok.");
inline const QString kErrBadAddress = QStringLiteral("Geçersiz e-posta adresi: ");
inline const QString kErrAttachment = QStringLiteral("Ek dosya okunamadı: ");
// This text and the next two tell apart how far the contact got: the name was not found, no
// connection was made, or the server did not answer in time.
inline const QString kErrResolve = QStringLiteral("Sunucu adı bulunamadı.");
inline const QString kErrConnect = QStringLiteral("Sunucuya bağlanılamadı.");
inline const QString kErrTimeout = QStringLiteral("Sunucu zamanında yanıt vermedi.");
inline const QString kErrLogin = QStringLiteral("Sunucu kullanıcı adını veya şifreyi kabul etmedi.");
// Means that the server did not provide STARTTLS. A server that offers encryption but whose
// certificate cannot be verified is the case of kErrCertificate, and the user has to look in a
// different place for each.
inline const QString kErrTls = QStringLiteral("Sunucu şifreli bağlantıyı (STARTTLS) sağlamadı.");
inline const QString kErrCertificate = QStringLiteral("Sunucunun sertifikası doğrulanamadı.");
// For a connection that was made and then lost; kErrConnect is for one that never came about.
inline const QString kErrConnection = QStringLiteral("Sunucu ile bağlantı koptu.");
// Covers a refused message as well as a single refused recipient, so the text alone does not tell
// which of the two happened.
inline const QString kErrRefused = QStringLiteral("Sunucu iletiyi veya bir alıcıyı kabul etmedi.");
inline const QString kErrOther = QStringLiteral("E-posta gönderilemedi.");
inline const QString kErrServerReply = QStringLiteral("Sunucu yanıtı: ");
inline const QString kErrNoImapServer = QStringLiteral("IMAP sunucusu girilmemiş.");
inline const QString kErrImapFolder = QStringLiteral("Sunucu IMAP klasörünü açmadı.");
// Same cause as kSecretUnreadable but another consequence: the refusal replies were not read. It
// says nothing about sending, so the two cannot stand in for each other.
inline const QString kImapSecretUnreadable
    = QStringLiteral("KAYITLI IMAP ŞİFRESİ BU KULLANICI HESABINDA AÇILAMADI. RET YANITLARI OKUNMADI.\n"
                     "ŞİFREYİ E-MAİL AYARLARI PENCERESİNDEN YENİDEN GİRİNİZ.");
// A heading that ends in the colon without a space; whatever lists the companies below it has to
// bring its own line break or separator. The same holds for kMarkedUndeliverable.
inline const QString kMarkedRefused = QStringLiteral("E-POSTA ALMAK İSTEMEDİĞİNİ BİLDİREN (RET) FİRMALAR:");
inline const QString kMarkedUndeliverable = QStringLiteral("E-POSTASI ULAŞMAYAN FİRMALAR:");
inline const QString kRefusalTitle = QStringLiteral("RET YANITLARI");
inline const QString kRefusalCheckFailed = QStringLiteral("RET YANITLARI OKUNAMADI: ");
// The marker takes the number: arg(7) gives "(hata kodu 7)". Without arg the user would see a bare
// %1.
inline const QString kErrCode = QStringLiteral("(hata kodu %1)");
// In sentence case like the other failure descriptions, while kSendCancelled is the full message
// in capitals.
inline const QString kErrCancelled = QStringLiteral("Gönderim kullanıcı tarafından iptal edildi.");

// Settings window (Form44)
inline const QString kSettingsCaption = QStringLiteral("E-MAİL AYARLARI");
inline const QString kSettingsHeading = QStringLiteral("SERVER AYARLARINIZI GİRİNİZ");
inline const QString kSmtpLabel = QStringLiteral("Smtp Adresi");
inline const QString kUserLabel = QStringLiteral("Kullanıcı Adı");
inline const QString kPasswordLabel = QStringLiteral("Kullanıcı Şifresi");
inline const QString kConfirm = QStringLiteral("ONAYLA");
inline const QString kCancel = QStringLiteral("VAZGEÇ -ESC-");
// The space before the closing quote of the first literal keeps "işlemi" and "yapamazsınız" apart
// once the two are joined.
inline const QString kSettingsNote = QStringLiteral(
    "Yukarıdaki ayarları bilmiyorsanız server yöneticinize başvurunuz. Aksi halde e-mail gönderme işlemi "
    "yapamazsınız. Bu bilgileri bir kereye mahsus girmeniz yeterlidir.");
// As a placeholder of a line edit, a sample like this shows only while the box is empty and is not
// returned by text(), so it cannot be saved as a setting.
inline const QString kSmtpPlaceholder = QStringLiteral("mail.ornekfirma.com.tr");
inline const QString kUserPlaceholder = QStringLiteral("bilgi@ornekfirma.com.tr");
// The stars are fixed text and tell nothing about the length of a stored password.
inline const QString kPasswordPlaceholder = QStringLiteral("*********");
inline const QString kPortLabel = QStringLiteral("Smtp Portu");
inline const QString kCaFileLabel = QStringLiteral("CA Sertifika Dosyası (isteğe bağlı)");
// Tells the user what an empty box means: the system's certificates. If the handling of an empty
// path changes, this text has to change with it.
inline const QString kCaFilePlaceholder = QStringLiteral("sistemin sertifikaları");
inline const QString kCaFileChoose = QStringLiteral("CA SERTİFİKA DOSYASI SEÇİN");
// Qt's file dialogs split filters at the double semicolon and the patterns inside the brackets at
// spaces, so this makes two choices: three certificate endings, or every file.
inline const QString kCaFileFilter = QStringLiteral("Sertifika (*.pem *.crt *.cer);;Tüm dosyalar (*)");
inline const QString kImapHeading = QStringLiteral("RET YANITLARI VE GERİ DÖNEN E-POSTALAR (IMAP)");
// The bracket promises that an empty address switches the reading off. Code that uses this setting
// has to treat empty as "do not read" and not as a failure.
inline const QString kImapServerLabel = QStringLiteral("Imap Adresi (boşsa okunmaz)");
inline const QString kImapPlaceholder = QStringLiteral("imap.ornekfirma.com.tr");
inline const QString kImapPortLabel = QStringLiteral("Imap Portu");
inline const QString kImapUserLabel = QStringLiteral("Imap Kullanıcı Adı");
inline const QString kImapPasswordLabel = QStringLiteral("Imap Şifresi");
// Another promise about an empty box: the SMTP value is used in its place. kSameAsSender does the
// same for the sender's address.
inline const QString kSameAsSmtp = QStringLiteral("boşsa SMTP ile aynı");
inline const QString kOfficeAddressLabel = QStringLiteral("Ofis Adresi (toplu e-postaların altında)");
inline const QString kOfficeAddressPlaceholder = QStringLiteral("Atatürk Cad. No: 1, Kadıköy / İstanbul");
inline const QString kRefusalAddressLabel = QStringLiteral("RET Adresi (List-Unsubscribe)");
inline const QString kSameAsSender = QStringLiteral("boşsa gönderen adres");
inline const QString kCheckLogin = QStringLiteral("BAĞLANTIYI DENE");
// Promises a login without sending mail, so the check behind it must stop once the session is
// open.
inline const QString kCheckLoginTip = QStringLiteral("SUNUCULARA BAĞLANIP OTURUM AÇAR; E-POSTA GÖNDERMEZ.");
inline const QString kCheckTitle = QStringLiteral("BAĞLANTI DENEMESİ");
inline const QString kSmtpLoginOk = QStringLiteral("SMTP: BAĞLANTI VE OTURUM AÇMA BAŞARILI.");
// Ends in a space because the reason follows; kSmtpLoginOk is complete and has none. The IMAP pair
// is built the same way.
inline const QString kSmtpLoginFailed = QStringLiteral("SMTP: OTURUM AÇILAMADI. ");
inline const QString kImapLoginOk = QStringLiteral("IMAP: BAĞLANTI VE OTURUM AÇMA BAŞARILI.");
inline const QString kImapLoginFailed = QStringLiteral("IMAP: OTURUM AÇILAMADI. ");
inline const QString kNothingSent = QStringLiteral("HİÇBİR E-POSTA GÖNDERİLMEDİ.");
// Port numbers have 16 bits and 0 is not usable as a destination, so 1 and 65535 are accepted
// while 0 and 65536 are not. The range check and this text have to name the same limits.
inline const QString kBadPort = QStringLiteral("PORT 1 İLE 65535 ARASINDA BİR SAYI OLMALIDIR.");
inline const QString kBadCaFile = QStringLiteral("CA SERTİFİKA DOSYASI OKUNAMIYOR: %1");
inline const QString kWarningTitle = QStringLiteral("UYARI");
inline const QString kEnterSmtp = QStringLiteral("SMTP ADRESİNİ GİRİNİZ.");
inline const QString kEnterUser = QStringLiteral("KULLANICI ADINI GİRİNİZ.");
inline const QString kEnterPassword = QStringLiteral("KULLANICI ŞİFRESİNİ GİRİNİZ.");
inline const QString kSavedTitle = QStringLiteral("İŞLEM TAMAM.");
inline const QString kSaved = QStringLiteral("SERVER AYARLARI GİRİLDİ.");
// Says that the settings were not saved, which is true only if sealing the password comes before
// anything is written.
inline const QString kSealFailed = QStringLiteral("ŞİFRE GÜVENLİ BİÇİMDE SAKLANAMADI. AYARLAR KAYDEDİLMEDİ.");

// Both message windows
inline const QString kToLabel = QStringLiteral("KİME:");
inline const QString kSubjectLabel = QStringLiteral("KONU:");
inline const QString kAttachmentHeader = QStringLiteral("Dosya Yolu");
inline const QString kAddFile = QStringLiteral("Dosya Ekle");
inline const QString kRemoveFile = QStringLiteral("Dosyayı Sil");
inline const QString kSend = QStringLiteral("E-Postayı Gönder");
inline const QString kClose = QStringLiteral("Kapat");

// Single message window (fMainForm)
inline const QString kSingleCaption = QStringLiteral("Velmor Yazılım E-Posta Gönderici");
// Names the semicolon as the separator, as does kMultiHintClick; both have to match the character
// at which the recipient box is split.
inline const QString kMultiHint
    = QStringLiteral("E-mailler arasına noktalı virgül ( ; ) koyularak çoklu e-mail gönderilebilir.");
inline const QString kMultiHintClick = QStringLiteral("ÇOKLU MAİL YAZMAK İÇİN ARALARA virgül(;) KOYUN!");
inline const QString kNoAddress = QStringLiteral("MAİL ADRESİ GİRİLMEMİŞ!");
inline const QString kSingleSent = QStringLiteral("MAİL BAŞARIYLA GÖNDERİLDİ");
inline const QString kSingleFailed
    = QStringLiteral("MAİL GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ VE SUNUCU AYARLARINI KONTROL EDİN!");

// Bulk mail window (TopluMail)
inline const QString kBulkCaption = QStringLiteral("Velmor Yazılım - Toplu E-Posta Gönderici");
inline const QString kAddressHeader = QStringLiteral("ADRESLER");
inline const QString kAllCompanies = QStringLiteral("Tüm Firmalar");
inline const QString kTakeSelected = QStringLiteral("Seçileni Aktar");
// The caption alone explains nothing to the user; kTipFromFile holds the explanation.
inline const QString kFromFile = QStringLiteral("...");
inline const QString kShownList = QStringLiteral("Görünen Liste");
inline const QString kRemoveSelected = QStringLiteral("Seçileni Kaldır");
inline const QString kBulkNote = QStringLiteral(
    "Bu liste E-posta adresi doğru girilmiş üyelerin listesidir. Kayıtlı üye listesinden farklı görüntülenebilir.");
inline const QString kTotal = QStringLiteral("TOPLAM:");
inline const QString kMailSettings = QStringLiteral("E-Posta Ayarları");
inline const QString kTipFromList = QStringLiteral("ÜYE LİSTESİNDEN SEÇEREK AKTARIN");
inline const QString kTipShownList = QStringLiteral("LİSTEDE GÖRÜNEN TÜM ÜYELERİ AKTARIN");
inline const QString kTipRemove = QStringLiteral("SEÇİLİ ADRESLERİ ALICI LİSTESİNDEN ÇIKARIN");
inline const QString kTipFromFile = QStringLiteral("DOSYADAN SEÇEREK AKTARIN.");
inline const QString kTipSettings = QStringLiteral("SERVER AYARLARINIZ BURADAN YAPABİLİRSİNİZ.");
inline const QString kBangTitle = QStringLiteral("UYARI!");
inline const QString kNoCompany = QStringLiteral("KAYITLI FİRMA YOK!");
inline const QString kNoNumberTitle = QStringLiteral("NUMARA YOK.");
inline const QString kNothingToTransfer = QStringLiteral("LİSTEDEN AKTARILACAK E-POSTA YOK!");
inline const QString kInfoTitle = QStringLiteral("BİLGİ");
// States the format the import expects: a plain text file with one address on each line.
inline const QString kFileFormat
    = QStringLiteral("LİSTE METİN BELGESİ TXT FORMATINDA VE E-POSTALAR ALT ALTA YAZILMIŞ OLMALIDIR.");
inline const QString kOpenTextTitle = QStringLiteral("Metin Belgesi Aç");
inline const QString kTextFilter = QStringLiteral("Metin Belgesi (*.Txt *.txt)");
inline const QString kNothingToRemove = QStringLiteral("LİSTEDEN ÇIKARTILACAK E-POSTA ADRESİ YOK!");
inline const QString kNoSubjectTitle = QStringLiteral("KONU BOŞ");
inline const QString kNoSubject = QStringLiteral("E-POSTA KONUSU GİRMEDİNİZ.");
inline const QString kEmptyListTitle = QStringLiteral("LİSTE BOŞ");
inline const QString kEmptyList = QStringLiteral("LİSTENİZ BOŞ GÖRÜNÜYOR.");
inline const QString kConfirmSend = QStringLiteral("E-POSTAYI GÖNDERMEK İSTİYOR MUSUNUZ?");
inline const QString kBulkSent = QStringLiteral("E-POSTA BAŞARIYLA GÖNDERİLDİ");
// The summary of a run of messages, one per recipient.
inline const QString kBulkCount = QStringLiteral("GÖNDERİLEN E-POSTA: %1 / %2");
// Leaves open that earlier addresses were already served, which is why it speaks only of those
// that remain.
inline const QString kBulkCancelled = QStringLiteral("GÖNDERİM İPTAL EDİLDİ; KALAN ADRESLERE E-POSTA GÖNDERİLMEDİ.");
inline const QString kBulkRefused = QStringLiteral("SUNUCUNUN KABUL ETMEDİĞİ ADRESLER:");
// Closes a list that was cut short, with the number of addresses left out: 12 gives "... VE 12
// ADRES DAHA".
inline const QString kBulkMoreRefused = QStringLiteral("... VE %1 ADRES DAHA");
// Skipped because the recipient asked for no mail; kSkippedUndeliverable is for addresses that
// mail does not reach. The user can act on the second but has to respect the first.
inline const QString kSkippedRefused = QStringLiteral("E-POSTA ALMAK İSTEMEDİĞİ (RET) İÇİN ATLANAN ADRES: %1");
inline const QString kSkippedUndeliverable = QStringLiteral("E-POSTASI ULAŞMADIĞI İÇİN ATLANAN ADRES: %1");
// For a list that has addresses of which none may be mailed; kEmptyList is for a list with nothing
// in it.
inline const QString kAllSkipped = QStringLiteral("LİSTEDEKİ ADRESLERİN HİÇBİRİNE E-POSTA GÖNDERİLEMEZ.");
inline const QString kBulkFailed = QStringLiteral(
    "E-POSTA GÖNDERİMİ SIRASINDA HATALAR OLUŞTU. İNTERNETİNİZİ, E-POSTA ADRESLERİNİZİ VE E-POSTA AYARLARINIZI "
    "KONTROL EDİN!");

} // namespace mail::texts
