/*
 * Holds the Turkish captions and messages of the shell's windows and of the program start. They
 * are inline constants, so the files that include them share one object per text. A key named in a
 * caption is only text; the key itself is bound in MainWindow's constructor, and the two must be
 * changed together.
 */
#pragma once
#include <QString>

namespace shell::texts {
// Serves as the application's display name, the dialogs' program title and the main window's
// title, and heads the error box when the data files cannot be prepared.
inline const QString ProgramTitle = QStringLiteral("DALORA");
inline const QString Warning = QStringLiteral("UYARI");

inline const QString LoginCaption = QStringLiteral("LÜTFEN ŞİFREYİ GİRİNİZ");
inline const QString LoginPrompt = QStringLiteral("LÜTFEN ŞİFREYİ GİRİNİZ");
inline const QString LoginButton = QStringLiteral("GİRİŞ");
inline const QString CancelButton = QStringLiteral("VAZGEÇ -ESC-");
inline const QString HintPrefix = QStringLiteral("Standart Şifre : ");
inline const QString OnlyDigits = QStringLiteral("ŞİFRENİZ SADECE RAKAMLARDAN OLUŞABİLİR.");
inline const QString WrongPassword = QStringLiteral("ŞİFREYİ YANLIŞ GİRDİNİZ");
// Thrown as a DbError by PasswordWindow::SifreKaydet when its update touches no row; confirm then
// shows it like any other database error.
inline const QString NoPasswordRow = QStringLiteral("ŞİFRE KAYDI BULUNAMADI. parola.mdb dosyasında şifre satırı yok.");

// The keys in these captions follow the BindFunctionKeys table, which goes by object name: -F2-
// here belongs to "Button1", -F6- on Persons to "Button2". Export names no key, as F8 is bound to
// "ExportButton", a different button from its own "Button10".
inline const QString AddCompany = QStringLiteral("FİRMA EKLE -F2-");
inline const QString DeleteCompany = QStringLiteral("FİRMA SİL -F3-");
inline const QString EditCompany = QStringLiteral("FİRMA DÜZENLE -F4-");
inline const QString CompanyCategories = QStringLiteral("FİRMA KATEGORİSİ EKLE -F5-");
inline const QString Persons = QStringLiteral("KİŞİ REHBERİ -F6-");
inline const QString Tools = QStringLiteral("ARAÇLAR -F7-");
inline const QString SafeExit = QStringLiteral("GÜVENLİ ÇIKIŞ");
inline const QString Export = QStringLiteral("EXCEL'E AKTAR");
inline const QString BulkMail = QStringLiteral("E-Posta Gönder -F10-");
inline const QString ExitQuestion = QStringLiteral("PROGRAMDAN ÇIKMAK İSTEDİĞİNİZE EMİN MİSİNİZ?");
inline const QString ExitTitle = QStringLiteral("DİKKAT!");
// Shown when the main window is asked to close before the safe exit was confirmed; the close is
// then ignored.
inline const QString UseSafeExit = QStringLiteral("LÜTFEN GÜVENLİ ÇIKIŞI KULLANIN.");

// ProgramFlow::start shows this over the login window, after the preload of the company list has
// been asked for.
inline const QString BadDefaultPassword = QStringLiteral(
    "dalora.ini DOSYASINDAKİ DefaultLoginPassword DEĞERİ GEÇERSİZ: ŞİFRE SADECE RAKAMLARDAN OLUŞABİLİR "
    "(EN FAZLA 15 KARAKTER). STANDART ŞİFRE 580297 KULLANILIYOR.");

// Printed to stderr before any application object exists, so it cannot depend on a translator or a
// message box.
inline const QString NoDisplay
    = QStringLiteral("tuvami: ekran bulunamadı (DISPLAY ya da WAYLAND_DISPLAY tanımlı değil); bir masaüstü oturumunda "
                     "ya da 'xvfb-run -a' ile çalıştırın.");
} // namespace shell::texts

namespace shell::texts {
inline const QString ToolsCaption = QStringLiteral("ARAÇLAR");
inline const QString ChangePassword = QStringLiteral("ŞİFRE DEĞİŞTİR");
inline const QString Backup = QStringLiteral("YEDEKLEME");
inline const QString MailSettings = QStringLiteral("E-MAİL AYARLARI");
inline const QString CallLog = QStringLiteral("TELEFON ARAMALARI");
inline const QString Close = QStringLiteral("KAPAT -ESC-");
// Two separate failures of ToolsWindow::startBackup: the backup program's file does not exist, or
// it exists but could not be started.
inline const QString BackupMissing = QStringLiteral("YEDEKLEME ÜNİTESİNE ULAŞILAMIYOR..");
inline const QString BackupNotStarted = QStringLiteral("YEDEKLEME ÜNİTESİ BAŞLATILAMADI.");

inline const QString PasswordCaption = QStringLiteral("ŞİFRE BELİRLE");
inline const QString PasswordLabel = QStringLiteral("ŞİFRE");
inline const QString PasswordAgainLabel = QStringLiteral("ŞİFRE TEKRAR");
inline const QString Confirm = QStringLiteral("ONAYLA");
inline const QString PasswordNote = QStringLiteral("BELİRLEMİŞ OLDUĞUNUZ ŞİFRE İLE ARTIK PROGRAMINIZI AÇABİLİRSİNİZ.");
// Used for either box of PasswordWindow; the focus, not the text, tells which one was refused.
inline const QString PasswordsOnlyDigits
    = QStringLiteral(" ŞİFRELER SADECE RAKAMLARDAN OLUŞABİLİR. BOŞLUK KULLLANMAYINIZ.");
inline const QString PasswordsDiffer = QStringLiteral("ŞİFRELER UYUŞMUYOR");
inline const QString PasswordChanged = QStringLiteral("ŞİFRE DEĞİŞTİRİLDİ.");
inline const QString Done = QStringLiteral("TAMAM");
} // namespace shell::texts
