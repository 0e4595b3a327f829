/*
 * Holds the Turkish wording of the backup program as QString constants: captions, advice,
 * questions, results and failure reasons. A failure message pairs a headline, saying what did not
 * happen, with a reason on the line below. Texts ending in %1 are patterns, to be filled by one
 * arg() call before they are shown; the others carry no marker. Being inline, each constant is one
 * object shared by the source files that include the header.
 */
#pragma once
// Every text the backup program shows, in one place.

#include <QString>

namespace backup::texts {

inline const QString ProgramTitle = QStringLiteral("YEDEKLEME ÜNİTESİ");
inline const QString ErrorTitle = QStringLiteral("HATA");
inline const QString WarningTitle = QStringLiteral("UYARI");

// Main window
inline const QString OptionsFrame = QStringLiteral("YEDEKLEME SEÇENEKLERİ");
inline const QString SourceLabel = QStringLiteral("Yedeklenen Klasör");
inline const QString TargetLabel = QStringLiteral("Nereye Yedeklensin");
// BackupHowTo quotes this caption and the word GÖZAT, so renaming either button means changing
// that text too.
inline const QString BackupCaption = QStringLiteral("YEDEK AL");
inline const QString ChooseTargetCaption = QStringLiteral("GÖZAT...");
// Adjacent literals are joined with nothing between them, so the first piece needs its closing
// space: without it "olmalıdır." would run into "Örneğin".
inline const QString TargetAdvice
    = QStringLiteral("Yedek aldığınız klasör programın kurulu olduğu klasörden farklı bir yer olmalıdır. "
                     "Örneğin bir flash disk veya harici harddisk olmasına özen gösteriniz.");
inline const QString BackupHowTo
    = QStringLiteral("Yedek almak için öncelikle GÖZAT butonunu kullanıp bir klasör seçtikten sonra "
                     "YEDEK AL butonu ile yedek alma işlemini tamamlıyoruz.");
inline const QString SeveralProgramsWarning
    = QStringLiteral("UYARI: Eğerki Sitemizden Birden Fazla Program Satın Aldıysanız Her Programın Yedek "
                     "Alma Yolunu Farklı Seçmenizi Önemle Uyarırız.Aksi Halde Çakışmalara Yol Açabilir."
                     "Böyle Bir Durum Sonucunda Veri Kayıpları Yaşanacaktır.");
// The last step names the chooser's Aç button, whose label isn't set here: it comes from Qt's
// Turkish translation, which PrepareApplication loads, or from the desktop's own dialog.
inline const QString RestoreHowTo
    = QStringLiteral("Daha önceden alınmış yedekleri geri yüklemek için GÖZAT butonuna tıklayıp "
                     "yedeklerimizin bulunduğu klasörün içinden istediğimiz yedek dosyasını seçip Aç "
                     "butonuna tıklıyoruz. ");
inline const QString DeleteEntryCaption = QStringLiteral("İPTAL ET");
inline const QString RestoreEntryCaption = QStringLiteral("GERİ YÜKLE");
inline const QString CloseCaption = QStringLiteral("KAPAT");
inline const QString RestoreFileCaption = QStringLiteral("GÖZAT...");
// What a screen reader calls the two GÖZAT buttons, which look alike.
inline const QString ChooseTargetName = QStringLiteral("GÖZAT: Nereye Yedeklensin");
inline const QString RestoreFileName = QStringLiteral("GÖZAT: Geri Yüklenecek Yedek Dosyası");
inline const QString ColumnDate = QStringLiteral("TARİH");
inline const QString ColumnTime = QStringLiteral("SAAT");
inline const QString ColumnPlace = QStringLiteral("YEDEKLEME YERİ");
inline const QString HistoryListName = QStringLiteral("Yedekleme geçmişi");
inline const QString ChooseTargetTitle = QStringLiteral("Nereye Yedek Alınsın?");
// Qt's file chooser takes the pattern inside the parentheses as the filter, so *.ksd must survive
// any rewording of the label before it.
inline const QString ArchiveFilter = QStringLiteral("Yedek Dosyası (*.ksd)");

// Progress window
inline const QString PleaseWait = QStringLiteral("İŞLEM YAPILIRKEN LÜTFEN BEKLEYİN...");
inline const QString ProgressBarName = QStringLiteral("İlerleme");

// Messages
inline const QString NoTargetAutomatic
    = QStringLiteral("YEDEKLEME HEDEFİ GİRİLMEDİĞİNDEN OTOMATİK YEDEKLEME ÇALIŞMAYACAK");
inline const QString ChooseTarget = QStringLiteral("YEDEKLEME HEDEFİ SEÇİN");
inline const QString BackupDone
    = QStringLiteral("YEDEK ALMA İŞLEMİ TAMAMLANDI.\nSAĞLIKLI BİR KULLANIM İÇİN PROGRAMINIZI TEKRAR BAŞLATIN.");
inline const QString AskRestore = QStringLiteral("SEÇİLİ YEDEK GERİ YÜKLENSİN Mİ?");
inline const QString ArchiveUnreachable = QStringLiteral("YEDEK DOSYASINA ULAŞILAMIYOR.SİLİNMEDİĞİNDEN EMİN OLUN!");
inline const QString RestoreDone
    = QStringLiteral("VERİLERİN YEDEKTEN GERİ YÜKLENMESİ TAMAMLANDI.\nPROGRAM KAPATIP TEKRAR AÇINIZ.");
inline const QString AskDeleteEntry = QStringLiteral("Seçmiş Olduğunuz Yedek Birimi Silinsin mi?");

// Failures; the first line says what did not happen, the second why.
inline const QString BackupFailed = QStringLiteral("YEDEK ALINAMADI.");
// Promises that no file in the program folder was changed, so it fits only a restore that stopped
// before replacing files or put them all back. RestoreIncomplete makes no such promise.
inline const QString RestoreFailed
    = QStringLiteral("YEDEK GERİ YÜKLENEMEDİ. PROGRAM KLASÖRÜNDE HİÇBİR DOSYA DEĞİŞTİRİLMEDİ.");
inline const QString RestoreIncomplete = QStringLiteral("YEDEK GERİ YÜKLEMESİ YARIM KALDI.");
inline const QString ReasonDayFolder = QStringLiteral("YEDEKLEME HEDEFİNDE GÜNLÜK KLASÖR OLUŞTURULAMADI: %1");
inline const QString ReasonUnreadable = QStringLiteral("OKUNAMAYAN DOSYA: %1");
inline const QString ReasonSnapshot = QStringLiteral("VERİTABANI DOSYASININ KOPYASI ALINAMADI: %1");
inline const QString ReasonWrite
    = QStringLiteral("YEDEK DOSYASI YAZILAMADI. HEDEF DİSK DOLU VEYA ÇIKARILMIŞ OLABİLİR: %1");
inline const QString ReasonExistingNotArchive = QStringLiteral("AYNI ADLI DOSYA BİR YEDEK DOSYASI DEĞİL: %1");
inline const QString ReasonNothingToBackup = QStringLiteral("YEDEKLENECEK DOSYA BULUNAMADI.");
inline const QString ReasonWrongPassword = QStringLiteral("YEDEK DOSYASININ ŞİFRESİ UYUŞMUYOR.");
inline const QString ReasonDamaged = QStringLiteral("YEDEK DOSYASI BOZUK VEYA OKUNAMIYOR.");
inline const QString ReasonUnsafeEntry = QStringLiteral("YEDEK DOSYASINDA GEÇERSİZ BİR DOSYA ADI VAR: %1");
inline const QString ReasonNotEncrypted
    = QStringLiteral("YEDEK DOSYASI AES İLE ŞİFRELENMEMİŞ; BU PROGRAMIN ALDIĞI BİR YEDEK DEĞİL: %1");
// One text serves both directions: an archived file where the program folder has a directory, or
// the reverse, for example a file entry named data against an existing folder data.
inline const QString ReasonClash
    = QStringLiteral("YEDEKTEKİ BİR DOSYA PROGRAM KLASÖRÜNDEKİ BİR KLASÖRLE (YA DA TERSİ) ÇAKIŞIYOR: %1");
inline const QString ReasonLink = QStringLiteral("PROGRAM KLASÖRÜNDEKİ SEMBOLİK BAĞLANTI İZLENMEZ: %1");
inline const QString ReasonNotWritable = QStringLiteral("PROGRAM KLASÖRÜNDE YAZILAMAYAN YER: %1");
inline const QString ReasonSafetyCopy = QStringLiteral("GERİ YÜKLEME ÖNCESİ VERİLERİN KOPYASI ALINAMADI: %1");
// Here %1 takes a folder, not the file that failed: the place where the old versions of the
// replaced files are kept, which the user needs after a half-finished restore.
inline const QString ReasonIncomplete = QStringLiteral("DEĞİŞTİRİLEN DOSYALARIN ESKİLERİ ŞU KLASÖRDE DURUYOR: %1");
inline const QString ReasonStaging = QStringLiteral("PROGRAM KLASÖRÜNE GEÇİCİ DOSYA YAZILAMADI: %1");
// The list's file name is spelled out inside the text, so renaming that file means changing it
// here as well.
inline const QString HistoryNotWritten = QStringLiteral("YEDEKLEME GEÇMİŞİ (yedekleme.lst) YAZILAMADI: %1");
inline const QString ReasonServer = QStringLiteral("VERİTABANI SUNUCUSU: %1");
inline const QString ReasonMove = QStringLiteral("DOSYA YERİNE KONULAMADI: %1");

} // namespace backup::texts
