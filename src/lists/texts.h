/*
 * Holds the Turkish wording of the lists folder as constants, so that code elsewhere names a text
 * instead of spelling it. Being inline, each constant is one object shared by all sources that
 * include the header. Markers such as %1 are filled by QString::arg, which replaces the lowest
 * number left, so chained calls must supply values in marker order. A \r separates the lines of a
 * message. Because the letters are not all ASCII, the file must be saved and compiled as UTF-8.
 */
#pragma once
// Every text the lists folder shows, in one place.

#include <QString>

namespace lists::texts {

inline const QString ChooseFolderTitle = QStringLiteral("AKTARIM İÇİN HEDEF SEÇİN");
inline const QString Cancelled = QStringLiteral("İŞLEM İPTAL EDİLDİ");
inline const QString Completed = QStringLiteral("AKTARIM İŞLEMİ TAMAMLANDI");
// A label, not a whole line: savePdf appends the path straight after the colon and puts \r before
// it.
inline const QString Target = QStringLiteral("HEDEF:");
// Mixed case unlike the messages, as it is the name Turkish Excel gives a first sheet.
inline const QString SheetName = QStringLiteral("Sayfa1");

// %1: rows of the list with its header row, %2: rows a sheet holds
inline const QString TooManyRows
    = QStringLiteral("LİSTE BİR EXCEL SAYFASINA SIĞMIYOR: BAŞLIK SATIRIYLA %1 SATIR, BİR SAYFA EN ÇOK %2 SATIR ALIR.\r"
                     "LİSTEYİ ARAMA VEYA KATEGORİ İLE DARALTIP YENİDEN DENEYİN. HİÇBİR DOSYA YAZILMADI.");
// %1: columns of the list, %2: columns a sheet holds
inline const QString TooManyColumns = QStringLiteral(
    "LİSTE BİR EXCEL SAYFASINA SIĞMIYOR: %1 SÜTUN VAR, BİR SAYFA EN ÇOK %2 SÜTUN ALIR. HİÇBİR DOSYA YAZILMADI.");
// Opens the failure message; savePdf follows it with the target, the reason and EarlierFileKept.
inline const QString WriteFailed = QStringLiteral("AKTARIM DOSYASI KAYDEDİLEMEDİ");
// Says that the folder may be closed to writing, not that it is, so it holds for other causes too.
inline const QString CannotCreate
    = QStringLiteral("HEDEF KLASÖRDE DOSYA OLUŞTURULAMADI; KLASÖR YAZMAYA KAPALI OLABİLİR.");
inline const QString DiskFull = QStringLiteral("DİSKTE YETERLİ YER YOK.");
// The general reason, which WriteListPdf falls back on when the system gives no text of its own.
inline const QString WriteError = QStringLiteral("DOSYA YAZILIRKEN HATA OLUŞTU.");
// %1: cells cut, %2: characters a cell holds
inline const QString CellsShortened
    = QStringLiteral("%1 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN KISALTILDI (BİR HÜCRE EN ÇOK %2 KARAKTER ALIR).");
// %1: cells changed
inline const QString CellsCleaned = QStringLiteral(
    "%1 HÜCREDEN BİR ÇALIŞMA KİTABININ ALAMADIĞI KARAKTERLER (DENETİM KARAKTERLERİ, U+FFFE, U+FFFF) ÇIKARILDI.");
// Begins with "if there is one", so it holds whether or not a file stood there and the caller need
// not check.
inline const QString EarlierFileKept = QStringLiteral("VARSA ÖNCEKİ DOSYA OLDUĞU GİBİ DURUYOR.");
inline const QString ReplaceFile = QStringLiteral("%1\rBU DOSYA ZATEN VAR. ÜZERİNE YAZILSIN MI?"); // %1: path
inline const QString TargetIsFolder = QStringLiteral("%1\rBU BİR KLASÖR; BİR DOSYA ADI YAZIN.");   // %1: path
// In this and the next filters Qt reads the pattern from the brackets. The words before them can
// be changed freely, the pattern decides which files are listed.
inline const QString XlsxFilter = QStringLiteral("EXCEL DOSYALARI (*.xlsx)");
inline const QString VCardFilter = QStringLiteral("VCARD DOSYALARI (*.vcf)");
inline const QString CsvFilter = QStringLiteral("CSV DOSYALARI (*.csv)");

} // namespace lists::texts

// Reading contact files
namespace lists::texts {
inline const QString NotText = QStringLiteral("DOSYA METİN DEĞİL; BİR VCARD YA DA CSV DOSYASI SEÇİN.");
inline const QString NoCards = QStringLiteral("DOSYADA HİÇ VCARD KARTI YOK.");
// %1: line of the card's beginning
inline const QString TruncatedCard = QStringLiteral("%1. SATIRDA BAŞLAYAN KART YARIM KALMIŞ (END:VCARD YOK).");
// %1: line
inline const QString CardInsideCard = QStringLiteral("%1. SATIRDA ÖNCEKİ KART BİTMEDEN YENİ KART BAŞLIYOR.");
// %1 is the row and %2 the most characters a field may have; the message also says that the file
// was not read.
inline const QString LongCsvField
    = QStringLiteral("CSV DOSYASININ %1. SATIRINDA %2 KARAKTERDEN UZUN BİR ALAN VAR; DOSYA OKUNMADI.");
// %1 is the size of the file and %2 the largest size accepted, both in MB.
inline const QString FileTooLarge
    = QStringLiteral("DOSYA ÇOK BÜYÜK (%1 MB); EN ÇOK %2 MB OLAN BİR DOSYA İÇE AKTARILIR.");
inline const QString EmptyCsv = QStringLiteral("CSV DOSYASINDA BAŞLIK SATIRI YOK.");
// %1: row, %2: its fields, %3: fields of the header row
inline const QString RaggedCsv = QStringLiteral("CSV DOSYASININ %1. SATIRINDA %2 ALAN VAR, BAŞLIK SATIRINDA %3. "
                                                "SATIRLARI AYNI SAYIDA ALANLA YENİDEN KAYDEDİN.");
// %1: line
inline const QString UnclosedQuote = QStringLiteral("CSV DOSYASININ %1. SATIRINDA AÇILAN TIRNAK KAPANMIYOR.");
// what a card holds that no field takes, by kind
inline const QString LeftCell = QStringLiteral("CEP TEL");
// These labels are bare nouns without markers or a full stop, so that one can stand inside a line
// such as SummaryLeftLine: LAKAP with 3 gives "LAKAP: 3 KAYIT".
inline const QString LeftWork = QStringLiteral("İŞ TEL");
inline const QString LeftHome = QStringLiteral("EV TEL");
inline const QString LeftFax = QStringLiteral("FAKS");
inline const QString LeftEmail = QStringLiteral("E-MAIL");
inline const QString LeftWeb = QStringLiteral("WEB SİTE");
inline const QString LeftAddress = QStringLiteral("ADRES");
inline const QString LeftCategory = QStringLiteral("KATEGORİ");
inline const QString LeftOrganisation = QStringLiteral("KURUM");
inline const QString LeftNote = QStringLiteral("NOT");
inline const QString LeftTitle = QStringLiteral("GÖREV");
inline const QString LeftBirthday = QStringLiteral("DOĞUM GÜNÜ");
inline const QString LeftPhoto = QStringLiteral("FOTOĞRAF");
inline const QString LeftNickname = QStringLiteral("LAKAP");
} // namespace lists::texts

// Why an imported record is refused, and where it stood
namespace lists::texts {
// The dot makes the number an ordinal in Turkish, so it must stay right after the marker: 4 gives
// "4. KART", the fourth card.
inline const QString CardOrigin = QStringLiteral("%1. KART"); // %1: card number
inline const QString RowOrigin = QStringLiteral("%1. SATIR"); // %1: row of the file
// This and the next two reasons take no values: an empty record, one without a category, one
// without a company name.
inline const QString RefusedEmpty = QStringLiteral("BOŞ KAYIT");
inline const QString RefusedNoCategory = QStringLiteral("KATEGORİ YOK");
inline const QString RefusedNoName = QStringLiteral("FİRMA ADI YOK");
// %1: field label, %2: its length, %3: the most the field takes
inline const QString RefusedTooLong = QStringLiteral("%1 ÇOK UZUN (%2 KARAKTER, EN ÇOK %3)");
// %1: category
inline const QString RefusedCategoryNotMade = QStringLiteral("KATEGORİ OLUŞTURULMADI: %1");
} // namespace lists::texts

// The import windows and messages
namespace lists::texts {
inline const QString ImportTitle = QStringLiteral("İÇE AKTARMA");
inline const QString ChooseImportFile = QStringLiteral("İÇE AKTARILACAK DOSYAYI SEÇİN");
// Qt splits the choices at ";;", so the last one, all files, lets the user pick a contact file
// with an unusual suffix.
inline const QString ImportFilter
    = QStringLiteral("VCARD VE CSV DOSYALARI (*.vcf *.vcard *.csv *.txt);;TÜM DOSYALAR (*)");
// %1: path, %2: the system's reason
inline const QString CannotRead = QStringLiteral("DOSYA OKUNAMADI: %1\r%2");
inline const QString ImportFailed = QStringLiteral("DOSYA İÇE AKTARILAMADI: %1");
// Promises that the directory is untouched, so it belongs only where nothing has been written yet.
inline const QString NothingChanged = QStringLiteral("REHBERDE HİÇBİR ŞEY DEĞİŞMEDİ.");
inline const QString Reading = QStringLiteral("DOSYA OKUNUYOR...");
inline const QString Writing = QStringLiteral("KAYITLAR YAZILIYOR...");
inline const QString CancelButton = QStringLiteral("İPTAL");
inline const QString ContinueButton = QStringLiteral("DEVAM");
// the column mapping window
inline const QString MappingCaption = QStringLiteral("CSV SÜTUNLARI");
inline const QString MappingTitle = QStringLiteral("DOSYANIN SÜTUNLARINI REHBERİN ALANLARINA EŞLEYİN");
// The separator goes in as %2; a tab would be invisible there, which is why TabName gives it a
// word.
inline const QString MappingFile = QStringLiteral("KODLAMA: %1   AYIRICI: %2   SATIR: %3"); // encoding, separator, rows
// What a screen reader calls the chooser of a file column: its number and its header.
inline const QString MappingChooserName = QStringLiteral("%1. SÜTUN (%2) HANGİ ALANA");
// Brackets set this choice, a column that is left out, apart from the names of real fields.
inline const QString NotImportedColumn = QStringLiteral("(AKTARILMAYACAK)");
inline const QString NoColumnMapped = QStringLiteral("HİÇBİR SÜTUN BİR ALANA EŞLENMEDİ.");
inline const QString TabName = QStringLiteral("SEKME");
// Belongs with TypeColumn: one column holds the number, the one beside it says what kind of number
// it is.
inline const QString TypedNumberColumn = QStringLiteral("TELEFON (TÜRÜ YANDAKİ SÜTUNDA)");
inline const QString TypeColumn = QStringLiteral("(YANDAKİ DEĞERİN TÜRÜ)");
// Marks a column that serves a field only if it is still empty, for example "WEB SİTE (BOŞ
// KALDIYSA)".
inline const QString IfEmptyColumn = QStringLiteral("%1 (BOŞ KALDIYSA)"); // %1: field
// records without a category
inline const QString CategoryQuestionTitle = QStringLiteral("KATEGORİ");
inline const QString CategoryQuestion = QStringLiteral("KATEGORİSİ OLMAYAN %1 KAYIT HANGİ KATEGORİYE EKLENSİN?");
// Wider than the question above: it also counts records whose category was not created.
inline const QString CategoryQuestionRefused
    = QStringLiteral("KATEGORİSİ OLMAYAN YA DA OLUŞTURULMAYAN %1 KAYIT HANGİ KATEGORİYE EKLENSİN?");
// %1: the missing categories, one a line
inline const QString CreateCategories = QStringLiteral("ŞU KATEGORİLER REHBERDE YOK:\r%1\rOLUŞTURULSUN MU?");
// the duplicate window
inline const QString DuplicateCaption = QStringLiteral("TEKRAR EDEN KAYIT");
// %1: where in the file, %2: of how many, %3: the file's record, %4: the directory's record
inline const QString DuplicateText = QStringLiteral("%1 (%2 TEKRARDAN %3.)\rDOSYADAKİ: %4\rREHBERDEKİ: %5");
// Answers to the question above, where %1 is the place, %2 the number of duplicates, %3 the
// position among them, %4 the file's record and %5 the directory's. Card 5 as the second of three
// reads "5. KART (3 TEKRARDAN 2.)".
inline const QString DuplicateSkip = QStringLiteral("ATLA");
inline const QString DuplicateUpdate = QStringLiteral("REHBERDEKİNİ GÜNCELLE");
// the file holds the record twice: %1 to %4 as above, %5: where the first stands, %6: it
inline const QString DuplicateInFileText
    = QStringLiteral("%1 (%2 TEKRARDAN %3.)\rDOSYADAKİ: %4\rDOSYADA DAHA ÖNCE, %5: %6");
// Takes the place of DuplicateUpdate when the earlier record stands in the file itself and not in
// the directory.
inline const QString DuplicateUpdateEarlier = QStringLiteral("ÖNCEKİNİ BUNUNLA GÜNCELLE");
inline const QString DuplicateAdd = QStringLiteral("YİNE DE EKLE");
// Carries the choice just made over to the duplicates still to come, not to those already
// answered.
inline const QString DuplicateForAll = QStringLiteral("KALAN TÜM TEKRARLAR İÇİN AYNI SEÇİM");
// the summary
inline const QString SummaryNew = QStringLiteral("YENİ KAYIT: %1");
// A total and how it divides, for example 10 with 6 to skip, 3 to update and 1 to add anyway. The
// verbs are in the future, since SummaryQuestion still asks whether to write.
inline const QString SummaryDuplicates
    = QStringLiteral("TEKRAR EDEN: %1 (ATLANACAK %2, GÜNCELLENECEK %3, YİNE DE EKLENECEK %4)");
inline const QString SummaryRefused = QStringLiteral("REDDEDİLEN: %1");
// This and SummaryPlaced are headings, which is why they end in a colon and take no value.
inline const QString SummaryNotImported = QStringLiteral("ALANI OLMAYAN BİLGİ:");
inline const QString SummaryPlaced = QStringLiteral("ALANLARINA GİDEN BİLGİ:");
inline const QString SummaryPlacedLine = QStringLiteral("%1 → %2");    // source, its fields
inline const QString SummaryFieldCount = QStringLiteral("%1: %2");     // field, records
inline const QString SummaryLeftLine = QStringLiteral("%1: %2 KAYIT"); // source, records
// For information that isn't text and so can't be taken over at all, not even into the address
// field.
inline const QString SummaryLeftNotText = QStringLiteral("%1: %2 KAYIT (METİN DEĞİL, ALINAMAZ)");
inline const QString SummaryLeftQuestion
    = QStringLiteral("ALANI OLMAYAN BİLGİ AÇIK ADRES ALANINA EKLENSİN Mİ, DIŞARIDA MI BIRAKILSIN?");
// This caption and the next answer SummaryLeftQuestion and also say "write", so the user sees that
// the choice starts the writing.
inline const QString SummaryIntoAddress = QStringLiteral("AÇIK ADRESE EKLEYEREK YAZ");
inline const QString SummaryLeaveOut = QStringLiteral("DIŞARIDA BIRAKARAK YAZ");
// Closes a list that was cut short; %1 counts the entries not shown.
inline const QString SummaryMore = QStringLiteral("... VE %1 TANE DAHA");
inline const QString SummaryCleaned
    = QStringLiteral("SAKLANAMAYAN KARAKTERLERİ (DENETİM KARAKTERLERİ, U+FFFE, U+FFFF) ÇIKARILAN KAYIT: %1");
inline const QString SummaryQuestion = QStringLiteral("KAYITLAR YAZILSIN MI?");
inline const QString NothingToImport = QStringLiteral("YAZILACAK KAYIT YOK.");
// %1 counts the records added and %2 those updated, each on a line of its own.
inline const QString ImportDone = QStringLiteral("İÇE AKTARMA TAMAMLANDI\rEKLENEN: %1\rGÜNCELLENEN: %2");
inline const QString ImportStopped = QStringLiteral("İÇE AKTARMA DURDURULDU.");
} // namespace lists::texts

// The buttons beside the .xls export
namespace lists::texts {
// The caption names the key for the user; the text by itself binds nothing, so a changed shortcut
// has to be changed here too.
inline const QString ExportOtherCaption = QStringLiteral("DIŞA AKTAR -F8-");
// The & makes the next letter the button's Alt key. The three captions use E, V and C, which must
// stay different from each other.
inline const QString ExportXlsxCaption = QStringLiteral("&EXCEL (.xlsx)");
inline const QString ExportVCardCaption = QStringLiteral("&VCARD (.vcf)");
inline const QString ExportCsvCaption = QStringLiteral("&CSV (.csv)");
inline const QString ImportCaption = QStringLiteral("İÇE AKTAR -F9-");
} // namespace lists::texts

// Printing a list
namespace lists::texts {
// Serves as the start of the preview window's title, as the title of the print dialog and as the
// preview's accessible name. PrintButton has the same word but stays separate, so that either can
// change alone.
inline const QString PrintCaption = QStringLiteral("YAZDIR");
inline const QString PrintButton = QStringLiteral("YAZDIR");
inline const QString PrintPdfButton = QStringLiteral("PDF OLARAK KAYDET");
inline const QString PrintCloseButton = QStringLiteral("KAPAT");
// Stands after the list's title in the page head and counts the rows of the whole list, not those
// of the page.
inline const QString PrintCount = QStringLiteral("%1 KAYIT");     // %1: rows
// PaintList fills in the page first and the total second: page 2 of 5 gives "SAYFA 2 / 5".
inline const QString PrintPage = QStringLiteral("SAYFA %1 / %2"); // page, pages
// Shown when PaintList gives false after the print dialog was accepted; a failed PDF is reported
// with WriteFailed instead.
inline const QString PrintFailed = QStringLiteral("YAZICI AÇILAMADI; LİSTE YAZDIRILAMADI.");
inline const QString PdfFilter = QStringLiteral("PDF DOSYALARI (*.pdf)");
inline const QString PdfSaved = QStringLiteral("PDF DOSYASI KAYDEDİLDİ");
// A title given to PrintList appears in the window caption, in every page head and as the title of
// the PDF document.
inline const QString CompanyListTitle = QStringLiteral("FİRMA LİSTESİ");
inline const QString PersonListTitle = QStringLiteral("KİŞİ LİSTESİ");
} // namespace lists::texts
