// Importing vCard and CSV files into the real directories: windows, questions, one transaction.
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "lists/csv.h"
#include "persons/personprofile.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using directory::DirectoryList;
using Table = QVector<QStringList>;
// Runs vCard and CSV imports through DirectoryList and checks the messages shown and the records
// stored. A test puts the answers to coming questions into the queues of m_dialogs, writes an
// input file, and calls importFile. If the import stops at its column or duplicate window, the
// test finds that window under m_host by object name and clicks on, which carries the import
// further. Answers must be queued before the call or click that leads to the question. The outcome
// is read back from the directory tables with recordsOf and categoriesOf, so stored data is
// compared and not just what the list shows.
Q_DECLARE_METATYPE(lists::ExportFormat)

namespace {

using Record = std::array<QString, 17>;

// Takes pairs of field index and text; fields not named stay null strings, which compare equal to
// empty ones. The index goes straight into the array without a check, so it must be 0 to 16. Field
// 0 is the category; what some of the others hold differs between companies and persons, such as
// the mobile number at 3 and at 4.
Record record(std::initializer_list<std::pair<int, QString>> given)
{
    Record r;
    for (const auto& [c, text] : given)
        r[c] = text;
    return r;
}

// Every record of a table as its seventeen texts, sorted, so two tables compare as sets.
Table recordsOf(const QString& table)
{
    Table out;
    // The cells alone are taken and the row's kodu is left out, so records that were deleted and
    // imported again can equal the ones they replace.
    for (const directory::DirectoryRow& row : directory::DetayliAra(table, QString(), true, QString()))
        out << QStringList(row.cells.begin(), row.cells.end());
    // QStringList compares field by field from the first, by character code and not by Turkish
    // alphabet: category decides, then the name. Expected tables must be in this same order or be
    // sorted the same way before comparing.
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the names in the order LoadCategories hands them over, without sorting here. Tests
// compare against that order directly.
QStringList categoriesOf(const QString& table)
{
    QStringList names;
    directory::LoadCategories(table, true, [&names](const directory::CategoryEntry& c) { names << c.name; });
    return names;
}

// QVERIFY returns from the function it stands in, so a failure to open leaves just this helper:
// the calling test is marked failed but runs on. The file is closed when f goes out of scope, so
// its content is complete before an import reads it.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Writes the name as both FN and ORG, as the company import takes the firm's name from ORG. An
// empty number or category leaves its whole line out, while an empty name still writes the two
// bare lines. Nothing is escaped, so callers pass texts without the commas, semicolons and
// backslashes that have a meaning in vCard. With number and category present a card is seven lines
// long.
QByteArray card(const QString& name, const QString& cell, const QString& category = "GENEL")
{
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name.toUtf8() + "\r\nORG:" + name.toUtf8() + "\r\n";
    if (!cell.isEmpty())
        out += "TEL;TYPE=CELL:" + cell.toUtf8() + "\r\n";
    if (!category.isEmpty())
        out += "CATEGORIES:" + category.toUtf8() + "\r\n";
    return out + "END:VCARD\r\n";
}

// The visible window of that name; the import's windows are shown, not run in a loop of their own.
QDialog* openWindow(QWidget* host, const char* name)
{
    // The search goes through all descendants, and a window that was closed may still be among
    // them. The visibility test keeps a test from clicking on the previous question when the next
    // one has the same name.
    for (QDialog* d : host->findChildren<QDialog*>(QString::fromLatin1(name))) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// The messages without the summary's list of where each text goes (its own tests check it),
// so that these tests look at the counts and reasons alone.
QStringList withoutPlacements(const QStringList& texts)
{
    QStringList out;
    for (const QString& text : texts) {
        QStringList kept;
        bool inList = false;
        // Messages separate their lines with a carriage return alone, so the text is cut and
        // joined again at that character.
        for (const QString& line : text.split('\r')) {
            if (line == "ALANLARINA GİDEN BİLGİ:") {
                inList = true;
                continue;
            }
            // Drops the indented lines right after the heading; the first line without the two
            // spaces ends the list and is kept. "REDDEDİLEN: 0\rALANLARINA GİDEN BİLGİ:\r  ORG →
            // FİRMA ADI: 1\rKAYITLAR YAZILSIN MI?" becomes "REDDEDİLEN: 0\rKAYITLAR YAZILSIN MI?".
            // Indented lines under other headings, such as refused cards, stay because inList is
            // false by then.
            if (inList && line.startsWith("  "))
                continue;
            inList = false;
            kept << line;
        }
        out << kept.join('\r');
    }
    return out;
}

} // namespace

// Holds the surroundings of a single test run as members, built anew in init and taken down in
// cleanup. No records, answers or windows are meant to pass from one test to the next.
class ImportTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the private slots by itself and calls init before and cleanup after each test,
    // and for a data-driven test around each data row. A slot ending in _data supplies the rows
    // for the slot of the same name without that ending.
    void init();
    void cleanup();
    void roundTripIntoAnEmptyDirectory_data();
    void roundTripIntoAnEmptyDirectory();
    void secondImportFindsEveryRecordADuplicate();
    void duplicatesChosenOneByOne();
    void aRecordTheFileHoldsTwice();
    void badInputChangesNothing_data();
    void badInputChangesNothing();
    void cancelWhileWritingLeavesTheDirectoryAsItWas();
    void cancelWhileReadingStopsTheImport();
    void refusedCategoriesAndANoToTheSummary();
    void csvColumnsMappedAndRemembered();
    void recordsWithoutCategoryGetTheChosenOne();
    void largeFileImportsWithProgress();
    void updateOfARecordGoneMeanwhileWritesNothing();
    void leftOverNumbersListedInTheSummary();
    void fieldsLongerThanTheRecordWindowHoldsAreRefused();
    void unstorableCharactersLeaveAndAreCounted();
    void knownExportsMapThemselves_data();
    void knownExportsMapThemselves();
    void mappingWindowShowsTheWholeHeader();
    void summaryListsWhatHasNoField_data();
    void summaryListsWhatHasNoField();
    void noToACardsCategoryPutsItInTheChosenOne();
    void leftOversFollowTheAddressAnUpdateKeeps();

private:
    void importFile(DirectoryList& list, const QString& path);

    // Set up before the first directory call, so the tables that a test reads and writes belong to
    // that test.
    std::unique_ptr<testsupport::TestFolder> m_folder;
    // Answers the questions from its queues (files, yesNo, texts, choices) and records what was
    // shown and offered. Its clear() is used between two imports in one test so that the second is
    // judged by its own messages.
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    // Parent of the lists under test. The import's windows and progress bars are looked up among
    // its descendants.
    std::unique_ptr<QWidget> m_host;
    // Holds the input files, apart from the directory's own folder; it removes itself and its
    // content when destroyed.
    std::unique_ptr<QTemporaryDir> m_files;
};

// Leaves one known category for each kind of directory: GENEL for companies, AİLE for persons.
// Tests rely on finding just these and no records, for example when they compare the whole
// category list afterwards. The folder has to come first, as AddCategory already writes to the
// directory.
void ImportTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_host = std::make_unique<QWidget>();
    m_files = std::make_unique<QTemporaryDir>();
    directory::AddCategory("KATEGORI", "GENEL");
    directory::AddCategory("KKATEGORI", "AİLE");
}

void ImportTest::cleanup()
{
    // The host goes first and takes its remaining child windows with it, while the dialogs and the
    // folder they may still use exist.
    m_host.reset();
    m_dialogs.reset();
    m_folder.reset();
    m_files.reset();
}

// Queues the path as the answer to the file question and starts the import. When it returns, the
// import has either run to its end or stopped at a visible window waiting for a click. A vCard
// without duplicates therefore is finished on return, and a CSV file waits at the column window.
void ImportTest::importFile(DirectoryList& list, const QString& path)
{
    m_dialogs->files << path;
    list.importContacts();
}

void ImportTest::roundTripIntoAnEmptyDirectory_data()
{
    QTest::addColumn<bool>("persons");
    QTest::addColumn<lists::ExportFormat>("format");
    QTest::newRow("companies, vCard") << false << lists::ExportFormat::VCard;
    QTest::newRow("companies, CSV") << false << lists::ExportFormat::Csv;
    QTest::newRow("persons, vCard") << true << lists::ExportFormat::VCard;
    QTest::newRow("persons, CSV") << true << lists::ExportFormat::Csv;
}

// Inserts records, exports them, deletes them all and imports the exported file; the table must
// then equal what it held before. It ties the exporter and the importer together, so a change to
// the format on one side alone shows up here.
void ImportTest::roundTripIntoAnEmptyDirectory()
{
    QFETCH(bool, persons);
    QFETCH(lists::ExportFormat, format);
    const QString table = persons ? "KISILER" : "KAYITLAR";
    const QString category = persons ? "AİLE" : "GENEL";
    // The first record fills all seventeen fields, with texts holding the characters that CSV or
    // vCard must quote or escape: semicolon, comma, quotation mark, backslash and line break. The
    // second has few fields, so that empty ones must come back empty and two leading zeros must
    // survive.
    const QList<Record> typed = {
        record({{0, category},
                {1, "çağdaş; gıda, \"ürünleri\""},
                {2, "şükrü öğüt"},
                {3, "05321234567"},
                {4, "0212 555 00 11"},
                {5, "02125550012"},
                {6, "ayşe ışık"},
                {7, "05441112233"},
                {8, "02125550013"},
                {9, "02125550014"},
                {10, "türkiye"},
                {11, "istanbul"},
                {12, "şişli"},
                {13, "03400"},
                {14, "Info@Cagdas.com.tr"},
                {15, "www.cagdas.com.tr"},
                {16, "büyükdere cad. 7\nkat 2; daire 5, arka\\bahçe"}}),
        record({{0, category}, {1, "ığdır çiçek"}, {4, "00903124440444"}}),
    };
    for (const Record& r : typed)
        directory::InsertRecord(table, directory::StoredForm(r));
    // Read back after the insert instead of being written out by hand, so the comparison is with
    // the stored form of the texts and not with the texts as typed.
    const Table before = recordsOf(table);

    DirectoryList list(persons ? persons::PersonProfile() : companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    list.DetayliAra();
    // The name comes from the profile and the format, which gives the file the extension that goes
    // with it. The same path answers the save question and later the open question.
    const QString path = m_files->filePath(lists::ExportFileName(list.profile().exportFileName, format));
    m_dialogs->files << path;
    list.exportListAs(format);
    QVERIFY(QFile::exists(path));
    for (const directory::DirectoryRow& row : directory::DetayliAra(table, QString(), true, QString()))
        directory::DeleteRecord(table, row.kodu);
    // Makes sure the table really is empty; otherwise the imported records would meet their
    // originals as duplicates.
    QVERIFY(recordsOf(table).isEmpty());

    // Drops what the export showed, so the comparison below sees the import's messages alone.
    m_dialogs->clear();
    m_dialogs->yesNo << true; // the summary
    importFile(list, path);
    // A CSV file stops at the column window before anything else, and its button carries the
    // import on. A vCard has no such step: its properties name their own meaning, and the import
    // is done by now.
    if (format == lists::ExportFormat::Csv) {
        QDialog* mapping = openWindow(m_host.get(), "ImportColumns");
        QVERIFY(mapping);
        // The list's own headers are known: every column goes to its field.
        for (int c = 0; c < 17; ++c)
            QCOMPARE(mapping->findChild<QComboBox*>(QString("ImportColumn%1").arg(c + 1))->currentData().toInt(), c);
        mapping->findChild<QPushButton*>("ImportContinue")->click();
    }
    QCOMPARE(withoutPlacements(m_dialogs->shownTexts()),
             (QStringList {"YENİ KAYIT: 2\rREDDEDİLEN: 0\rKAYITLAR YAZILSIN MI?",
                           "İÇE AKTARMA TAMAMLANDI\rEKLENEN: 2\rGÜNCELLENEN: 0"}));
    QCOMPARE(recordsOf(table), before);
    QTRY_COMPARE(list.model()->rowCount(), 2); // the list shows them
}

// Imports the same file twice. The second time each of the three cards must be recognised, the
// third by its name alone since it has no number, and skipping them must leave the table as it
// was.
void ImportTest::secondImportFindsEveryRecordADuplicate()
{
    const QString path = m_files->filePath("rehber.vcf");
    writeFile(path, card("Bir", "05320000001") + card("İki", "05320000002") + card("Üç", ""));
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true;
    importFile(list, path);
    const Table first = recordsOf("KAYITLAR");
    QCOMPARE(first.size(), 3);

    m_dialogs->clear();
    importFile(list, path);
    QDialog* window = openWindow(m_host.get(), "ImportDuplicates");
    QVERIFY(window);
    // The first number is the card's place in the file, the pair in brackets the total of
    // duplicates and the place among them. Below stand the file's record and the directory's
    // record with the texts that tell them apart.
    QCOMPARE(window->findChild<QLabel*>("ImportDuplicateText")->text(),
             QString("1. KART (3 TEKRARDAN 1.)\rDOSYADAKİ: BİR, 05320000001\rREHBERDEKİ: BİR, 05320000001"));
    QVERIFY(window->findChild<QRadioButton*>("ImportSkip")->isChecked()); // skipping is the safe default
    // With this box ticked the one answer covers the two duplicates still to come, so no second
    // window may open.
    window->findChild<QCheckBox*>("ImportForAll")->setChecked(true);
    window->findChild<QPushButton*>("ImportContinue")->click();
    QVERIFY(!openWindow(m_host.get(), "ImportDuplicates"));
    // With nothing left to write the summary is a plain message and not a question, which is why
    // no yes was queued. It has no list of placements either, so it is compared whole.
    QCOMPARE(m_dialogs->shownTexts(),
             QStringList {"YENİ KAYIT: 0\rTEKRAR EDEN: 3 (ATLANACAK 3, GÜNCELLENECEK 0, YİNE DE EKLENECEK 0)\r"
                          "REDDEDİLEN: 0\rYAZILACAK KAYIT YOK.\rREHBERDE HİÇBİR ŞEY DEĞİŞMEDİ."});
    QCOMPARE(recordsOf("KAYITLAR"), first);
}

void ImportTest::duplicatesChosenOneByOne()
{
    // These go in without StoredForm, so they are written here in capitals, the way the import
    // stores names.
    directory::InsertRecord("KAYITLAR",
                            record({{0, "GENEL"}, {1, "ESKİ AD"}, {3, "0532 111 11 11"}, {4, "0212 000 00 00"}}));
    directory::InsertRecord("KAYITLAR", record({{0, "GENEL"}, {1, "İKİNCİ"}, {3, "05322222222"}}));
    const QString path = m_files->filePath("rehber.vcf");
    // The first matches by number, the second by name folded the Turkish way.
    writeFile(path,
              card("Yeni Ad", "+90 532 111 11 11") + card("ikinci", "05323333333") + card("Üçüncü", "05324444444"));
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true;
    importFile(list, path);

    QDialog* window = openWindow(m_host.get(), "ImportDuplicates");
    QVERIFY(window);
    window->findChild<QRadioButton*>("ImportUpdate")->setChecked(true);
    window->findChild<QPushButton*>("ImportContinue")->click();
    // Looked up anew, as the next question need not be the same window object as the one just
    // answered.
    window = openWindow(m_host.get(), "ImportDuplicates");
    QVERIFY(window);
    QCOMPARE(window->findChild<QLabel*>("ImportDuplicateText")->text(),
             QString("2. KART (2 TEKRARDAN 2.)\rDOSYADAKİ: İKİNCİ, 05323333333\rREHBERDEKİ: İKİNCİ, 05322222222"));
    window->findChild<QRadioButton*>("ImportAdd")->setChecked(true);
    window->findChild<QPushButton*>("ImportContinue")->click();

    QCOMPARE(withoutPlacements(m_dialogs->shownTexts()).first(),
             QString("YENİ KAYIT: 1\rTEKRAR EDEN: 2 (ATLANACAK 0, GÜNCELLENECEK 1, YİNE DE EKLENECEK 1)\r"
                     "REDDEDİLEN: 0\rKAYITLAR YAZILSIN MI?"));
    // The summary keeps the one new card apart from the one added despite its duplicate; the
    // closing message counts both as added, so 1 + 1 gives 2, beside the one update.
    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: 2\rGÜNCELLENEN: 1"));
    // Builds a whole expected row with the fields these records use; the other fourteen stay null
    // and compare equal to empty stored texts.
    auto row = [](const QString& name, const QString& cell) {
        QStringList r(17);
        r[0] = "GENEL";
        r[1] = name;
        r[3] = cell;
        return r;
    };
    // The update takes the file's texts and keeps the work number the card does not have.
    QStringList updated = row("YENİ AD", "+90 532 111 11 11");
    updated[4] = "0212 000 00 00";
    Table expected
        = {updated, row("İKİNCİ", "05322222222"), row("İKİNCİ", "05323333333"), row("ÜÇÜNCÜ", "05324444444")};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(recordsOf("KAYITLAR"), expected);
}

// Covers a duplicate within the file itself, where the earlier record is not in the directory yet.
// Updating it changes the record waiting to be written, so the two cards for the same person end
// as a single insert.
void ImportTest::aRecordTheFileHoldsTwice()
{
    // A phone's export lists a contact twice, the second time with its e-mail address.
    const QString path = m_files->filePath("telefon.vcf");
    writeFile(path, card("Ayşe Kaya", "0532 000 00 01") + card("Ali Veli", "05320000002")
                        + QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ayşe Kaya\r\nORG:Ayşe Kaya\r\n"
                                     "TEL;TYPE=CELL:+905320000001\r\nEMAIL:ayse@kaya.tr\r\nEND:VCARD\r\n"));
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true;
    m_dialogs->texts << std::optional<QString>("genel"); // the third card has no category
    importFile(list, path);
    QDialog* window = openWindow(m_host.get(), "ImportDuplicates");
    QVERIFY(window);
    // The file's mail address is listed because the third card has one. The other side is named as
    // an earlier card of the file, with its card number, in place of a directory record.
    QCOMPARE(window->findChild<QLabel*>("ImportDuplicateText")->text(),
             QString("3. KART (1 TEKRARDAN 1.)\rDOSYADAKİ: AYŞE KAYA, +905320000001, ayse@kaya.tr\r"
                     "DOSYADA DAHA ÖNCE, 1. KART: AYŞE KAYA, 0532 000 00 01"));
    auto* update = window->findChild<QRadioButton*>("ImportUpdate");
    QCOMPARE(update->text(), QString("ÖNCEKİNİ BUNUNLA GÜNCELLE"));
    update->setChecked(true);
    window->findChild<QPushButton*>("ImportContinue")->click();
    // Three cards give two added and none updated: the third was merged into the first before
    // either was written.
    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: 2\rGÜNCELLENEN: 0"));
    QStringList ayse(17), ali(17);
    ayse[0] = ali[0] = "GENEL";
    ayse[1] = "AYŞE KAYA";
    ayse[3] = "+905320000001";
    ayse[14] = "ayse@kaya.tr";
    ali[1] = "ALİ VELİ";
    ali[3] = "05320000002";
    // Written in sorted order already: both rows have GENEL, then "ALİ" comes before "AYŞE" as L
    // comes before Y.
    QCOMPARE(recordsOf("KAYITLAR"), (Table {ali, ayse}));
}

// Each row names a file, its content and the message expected, without the closing line that the
// test adds. Two rows are special: the content "<sparse>" asks for an oversized file, and an empty
// name for a file that does not exist.
void ImportTest::badInputChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first of them.
    QTest::newRow("binary file") << "resim.vcf" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 18)
                                 << "DOSYA İÇE AKTARILAMADI: DOSYA METİN DEĞİL; BİR VCARD YA DA CSV DOSYASI SEÇİN.";
    QTest::newRow("truncated card") << "yarim.vcf"
                                    << QByteArray(card("Tam", "05320000009") + "BEGIN:VCARD\r\nFN:Yarım\r\n")
                                    << "DOSYA İÇE AKTARILAMADI: 8. SATIRDA BAŞLAYAN KART YARIM KALMIŞ (END:VCARD YOK).";
    QTest::newRow("rows of different lengths")
        << "liste.csv" << QByteArray("FİRMA ADI;CEP TEL-1\r\nA;1\r\nB;2;3\r\n")
        << "DOSYA İÇE AKTARILAMADI: CSV DOSYASININ 3. SATIRINDA 3 ALAN VAR, BAŞLIK SATIRINDA 2. "
           "SATIRLARI AYNI SAYIDA ALANLA YENİDEN KAYDEDİN.";
    // Refused by its size, before a byte of it is read.
    QTest::newRow("file past the limit") << "buyuk.csv" << QByteArray("<sparse>")
                                         << "DOSYA İÇE AKTARILAMADI: DOSYA ÇOK BÜYÜK (512 MB); EN ÇOK 512 MB OLAN "
                                            "BİR DOSYA İÇE AKTARILIR.";
    QTest::newRow("missing file") << "" << QByteArray() << "";
}

// Runs an import that must fail with a single error message and leave the record already there
// untouched.
void ImportTest::badInputChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    directory::InsertRecord("KAYITLAR", record({{0, "GENEL"}, {1, "VAR OLAN"}}));
    const Table before = recordsOf("KAYITLAR");
    QString path = m_files->filePath(name.isEmpty() ? "yok.vcf" : name);
    if (content == "<sparse>") {
        QFile big(path);
        // One byte past the limit is the smallest size that must be refused. The file is stretched
        // with resize instead of being written, so the test does not have to produce 512 MB of
        // content.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(lists::kMaxImportBytes + 1));
    } else if (!name.isEmpty()) {
        writeFile(path, content);
    } else
        message = "DOSYA İÇE AKTARILAMADI: DOSYA OKUNAMADI: " + path + "\rNo such file or directory";
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    // Two yes answers lie ready although no question should come. If the import did go on to ask,
    // it would be told to write, and the comparisons below would catch it.
    m_dialogs->yesNo << true << true;
    importFile(list, path);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QCOMPARE(m_dialogs->last().title, QString("İÇE AKTARMA"));
    QCOMPARE(m_dialogs->last().text, message + "\rREHBERDE HİÇBİR ŞEY DEĞİŞMEDİ.");
    QVERIFY(!openWindow(m_host.get(), "ImportColumns"));
    QCOMPARE(recordsOf("KAYITLAR"), before);
}

// Cancels in the middle of the write, after a new category and some rows have gone in. Records and
// category share one transaction, so both must be gone afterwards and the record from before must
// remain.
void ImportTest::cancelWhileWritingLeavesTheDirectoryAsItWas()
{
    QByteArray cards;
    for (int i = 0; i < 3000; ++i)
        cards += card(QString("FİRMA %1").arg(i), QString("0532%1").arg(1000000 + i), i % 2 ? "GENEL" : "YENİ GRUP");
    const QString path = m_files->filePath("buyuk.vcf");
    writeFile(path, cards);
    directory::InsertRecord("KAYITLAR", record({{0, "GENEL"}, {1, "VAR OLAN"}}));
    const Table before = recordsOf("KAYITLAR");
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true << true; // make the category; write

    // Stops the write once it has begun and some rows are in.
    int seen = 0;
    QTimer stopper;
    // A timer with interval 0 fires whenever the import lets events through during its work, which
    // is the moment a user could press cancel. The label tells the writing phase from the reading
    // phase, and a value above 0 shows that rows were already written.
    connect(&stopper, &QTimer::timeout, this, [&] {
        for (QProgressDialog* p : m_host->findChildren<QProgressDialog*>("ImportProgress")) {
            if (p->isVisible() && p->labelText() == "KAYITLAR YAZILIYOR..." && p->value() > 0) {
                seen = p->value();
                p->cancel();
            }
        }
    });
    stopper.start(0);
    importFile(list, path);
    stopper.stop();

    // Without this the test could pass with a cancel that never happened, or that came before the
    // first row.
    QVERIFY(seen > 0);
    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA DURDURULDU.\rREHBERDE HİÇBİR ŞEY DEĞİŞMEDİ."));
    QCOMPARE(recordsOf("KAYITLAR"), before);
    QCOMPARE(categoriesOf("KATEGORI"), QStringList {"GENEL"}); // the new category went with the rest
}

// Cancels during the earlier phase, while the file is still being read. The import must end with
// the cancel message alone, before any summary.
void ImportTest::cancelWhileReadingStopsTheImport()
{
    QByteArray cards;
    // Enough cards for the bar to be seen above zero while the reading is still going on.
    for (int i = 0; i < 20000; ++i)
        cards += card(QString("FİRMA %1").arg(i), QString("0532%1").arg(1000000 + i));
    const QString path = m_files->filePath("buyuk.vcf");
    writeFile(path, cards);
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true;
    QTimer stopper;
    bool stopped = false;
    connect(&stopper, &QTimer::timeout, this, [&] {
        for (QProgressDialog* p : m_host->findChildren<QProgressDialog*>("ImportProgress")) {
            // The flag limits this to one cancel, even if the bar is still visible when the timer
            // fires again.
            if (p->isVisible() && p->labelText() == "DOSYA OKUNUYOR..." && p->value() > 0 && !stopped) {
                stopped = true;
                p->cancel();
            }
        }
    });
    stopper.start(0);
    importFile(list, path);
    stopper.stop();
    QVERIFY(stopped);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {"İŞLEM İPTAL EDİLDİ"}); // no summary: the file was not read
    QVERIFY(recordsOf("KAYITLAR").isEmpty());
}

void ImportTest::refusedCategoriesAndANoToTheSummary()
{
    const QString path = m_files->filePath("rehber.vcf");
    // Three cards for three outcomes: one with an unknown category, one that is fine, and one
    // without name, number or category that counts as an empty record.
    writeFile(path, card("Bir", "05320000001", "Yeni") + card("İki", "05320000002") + card("", "", ""));
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << false << false;           // no new category; then no to the summary
    // An optional without a value stands for a chooser that was cancelled, as opposed to a text
    // typed or picked. With no category to go to, the first card is refused too.
    m_dialogs->texts << std::optional<QString>(); // no category for the card without one
    importFile(list, path);
    // The refused cards are listed by their place in the file with the reason for each. The no to
    // the summary then yields the cancel message, and the remaining good card is not written.
    QCOMPARE(
        withoutPlacements(m_dialogs->shownTexts()),
        (QStringList {"ŞU KATEGORİLER REHBERDE YOK:\rYENİ\rOLUŞTURULSUN MU?",
                      "YENİ KAYIT: 1\rREDDEDİLEN: 2\r  1. KART: KATEGORİ OLUŞTURULMADI: YENİ\r  3. KART: BOŞ KAYIT\r"
                      "KAYITLAR YAZILSIN MI?",
                      "İŞLEM İPTAL EDİLDİ"}));
    QVERIFY(recordsOf("KAYITLAR").isEmpty());
    QCOMPARE(categoriesOf("KATEGORI"), QStringList {"GENEL"});
}

// Takes a file with foreign headers through the column window, changes the guesses by hand, and
// checks that a second import of such a file starts with those choices.
void ImportTest::csvColumnsMappedAndRemembered()
{
    // Another program's export: its own headers, semicolons, windows-1254.
    const QString path = m_files->filePath("adresler.csv");
    // The literal is broken after \xDE because a hex escape takes in all hex digits that follow,
    // and the "a" of "ahin" is one. The bytes are not valid UTF-8, so the encoding has to be
    // recognised before the names come out right.
    writeFile(path, QByteArray("Ad;Telefon;Grup;Not\r\n\xDE"
                               "ahin Ltd;0532 000 00 01;M\xDC\xDE"
                               "TER\xDD;x\r\n"
                               "I\xDEIK A.\xDE.;0532 000 00 02;GENEL;y\r\n"));
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    // The filter is set before the import so that the later checks can show it survives the
    // reloading of the categories.
    list.categoryBox()->setCurrentIndex(list.categoryBox()->findText("GENEL"));
    // This yes lets the category MÜŞTERİ be made. The summary is answered from choices instead,
    // because the notes column has no field.
    m_dialogs->yesNo << true;
    m_dialogs->choices << 1; // the notes stay out
    importFile(list, path);
    QDialog* mapping = openWindow(m_host.get(), "ImportColumns");
    QVERIFY(mapping);
    QCOMPARE(mapping->findChild<QLabel*>("ImportFileInfo")->text(),
             QString("KODLAMA: windows-1254   AYIRICI: ;   SATIR: 2"));
    // Captures mapping by reference, so after the pointer is set to the second window below, the
    // same lambda reads that window's boxes. Columns are numbered from 1 in the object names.
    auto chooser = [&](int column) { return mapping->findChild<QComboBox*>(QString("ImportColumn%1").arg(column)); };
    // Names other programs use are known; the rest wait for the user.
    QCOMPARE(chooser(1)->currentText(), QString("(AKTARILMAYACAK)"));
    QCOMPARE(chooser(2)->currentText(), QString("İŞ TEL-1"));
    QCOMPARE(chooser(3)->currentText(), QString("FİRMA KATEGORİSİ"));
    QCOMPARE(chooser(4)->currentText(), QString("(AKTARILMAYACAK)"));
    chooser(1)->setCurrentIndex(chooser(1)->findText("FİRMA ADI"));
    // Moves the telephone column from the guessed work number to the mobile number. The second
    // import must open with this choice, which shows that remembered choices come before the
    // guess.
    chooser(2)->setCurrentIndex(chooser(2)->findText("CEP TEL-1"));
    chooser(3)->setCurrentIndex(chooser(3)->findText("FİRMA KATEGORİSİ"));
    mapping->findChild<QPushButton*>("ImportContinue")->click();
    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: 2\rGÜNCELLENEN: 0"));
    QCOMPARE(categoriesOf("KATEGORI"), (QStringList {"GENEL", "MÜŞTERİ"}));
    // The filter knows the new category and keeps its choice; the list shows what it passes.
    QCOMPARE(list.categoryBox()->findText("MÜŞTERİ"), 2);
    QCOMPARE(list.categoryBox()->currentText(), QString("GENEL"));
    // Two records were added but just one has the category GENEL, which the filter still has
    // chosen.
    QTRY_COMPARE(list.model()->rowCount(), 1);
    // The rows stand in sorted order, GENEL before MÜŞTERİ, so this table needs no sort.
    Table expected(2, QStringList(17));
    expected[0][0] = "GENEL";
    expected[0][1] = "IŞIK A.Ş.";
    expected[0][3] = "0532 000 00 02";
    expected[1][0] = "MÜŞTERİ";
    expected[1][1] = "ŞAHİN LTD";
    expected[1][3] = "0532 000 00 01";
    QCOMPARE(recordsOf("KAYITLAR"), expected);

    // The next file with those headers opens with the same choices.
    m_dialogs->clear();
    importFile(list, path);
    mapping = openWindow(m_host.get(), "ImportColumns");
    QVERIFY(mapping);
    QCOMPARE(chooser(1)->currentText(), QString("FİRMA ADI"));
    QCOMPARE(chooser(2)->currentText(), QString("CEP TEL-1"));
    QCOMPARE(chooser(3)->currentText(), QString("FİRMA KATEGORİSİ"));
    QCOMPARE(chooser(4)->currentText(), QString("(AKTARILMAYACAK)"));
    // Cancelling here ends the second import before its records are compared with the directory,
    // so the count stays at 2.
    mapping->findChild<QPushButton*>("ImportCancel")->click();
    QCOMPARE(m_dialogs->shownTexts(), QStringList {"İŞLEM İPTAL EDİLDİ"});
    QCOMPARE(recordsOf("KAYITLAR").size(), 2);
}

// A card without a category is given the one from the chooser, here typed in small letters and
// stored as AİLE with the dotted İ. It also shows the fields of a person: N holds the family name
// first, yet the given name goes to field 1 and the family name to field 2. The mail address keeps
// its capitals, unlike the names.
void ImportTest::recordsWithoutCategoryGetTheChosenOne()
{
    const QString path = m_files->filePath("kisiler.vcf");
    writeFile(path,
              QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Şen;Ali;;;\r\nFN:Ali Şen\r\nTEL;TYPE=CELL:0505 111 22 33\r\n"
                         "EMAIL:Ali@Sen.tr\r\nEND:VCARD\r\n"));
    DirectoryList list(persons::PersonProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->texts << std::optional<QString>("aile");
    m_dialogs->yesNo << true;
    importFile(list, path);
    QCOMPARE(withoutPlacements(m_dialogs->shownTexts()).first(),
             QString("YENİ KAYIT: 1\rREDDEDİLEN: 0\rKAYITLAR YAZILSIN MI?"));
    QStringList expected(17);
    expected[0] = "AİLE";
    expected[1] = "ALİ";
    expected[2] = "ŞEN";
    expected[4] = "0505 111 22 33";
    expected[14] = "Ali@Sen.tr";
    QCOMPARE(recordsOf("KISILER"), Table {expected});
}

// Imports a hundred thousand cards and checks that both phases report progress along the way, that
// all records arrive, and that no progress bar stays behind.
void ImportTest::largeFileImportsWithProgress()
{
    constexpr int kCards = 100000;
    QByteArray cards;
    cards.reserve(kCards * 90);
    for (int i = 0; i < kCards; ++i)
        cards += card(QString("FİRMA %1").arg(i), QString("0532%1").arg(1000000 + i));
    const QString path = m_files->filePath("yuzbin.vcf");
    writeFile(path, cards);
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true;

    // The bar of each phase, as the user sees it while the work goes on.
    QHash<QString, int> highest;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        for (QProgressDialog* p : m_host->findChildren<QProgressDialog*>("ImportProgress")) {
            // Keeps the highest value seen for each label, as the label is what tells the phases
            // apart. Hidden bars are passed over, since the user would not see them.
            if (p->isVisible())
                highest[p->labelText()] = std::max(highest.value(p->labelText()), p->value());
        }
    });
    watcher.start(0);
    importFile(list, path);
    watcher.stop();

    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: 100000\rGÜNCELLENEN: 0"));
    QVERIFY2(highest.value("DOSYA OKUNUYOR...") > 500, qPrintable(QString::number(highest.value("DOSYA OKUNUYOR..."))));
    // This bar counts records, so more than 50000 must have been seen: proof that it moved during
    // the write and did not just jump at the end. On failure the value reached is printed.
    QVERIFY2(highest.value("KAYITLAR YAZILIYOR...") > kCards / 2,
             qPrintable(QString::number(highest.value("KAYITLAR YAZILIYOR..."))));
    QTRY_COMPARE_WITH_TIMEOUT(list.model()->rowCount(), kCards, 60000); // a large list is read in the background
    // Hidden bars are found by this search as well, so an empty result means they were deleted and
    // not merely closed.
    QVERIFY(m_host->findChildren<QProgressDialog*>().isEmpty());        // no bar left behind
}

// The duplicate is found before the window opens, and the record it points to vanishes while the
// question waits. The update then has no row to change, which must undo the whole import, the
// unrelated new card included.
void ImportTest::updateOfARecordGoneMeanwhileWritesNothing()
{
    directory::InsertRecord("KAYITLAR", record({{0, "GENEL"}, {1, "SİLİNECEK"}, {3, "05321111111"}}));
    const QString path = m_files->filePath("rehber.vcf");
    writeFile(path, card("Silinecek", "05321111111") + card("Yeni", "05322222222"));
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true;
    importFile(list, path);
    QDialog* window = openWindow(m_host.get(), "ImportDuplicates");
    QVERIFY(window);
    // Meanwhile the record is deleted (at another desk, or in another window).
    for (const directory::DirectoryRow& row : directory::DetayliAra("KAYITLAR", QString(), true, QString()))
        directory::DeleteRecord("KAYITLAR", row.kodu);
    window->findChild<QRadioButton*>("ImportUpdate")->setChecked(true);
    window->findChild<QPushButton*>("ImportContinue")->click();
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QCOMPARE(m_dialogs->last().text,
             QString("DOSYA İÇE AKTARILAMADI: GÜNCELLENECEK KAYITLARDAN BİRİ ARTIK YOK; BAŞKA BİR "
                     "YERDEN SİLİNMİŞ OLABİLİR.\rREHBERDE HİÇBİR ŞEY DEĞİŞMEDİ."));
    QVERIFY(recordsOf("KAYITLAR").isEmpty()); // the new record went back with the rest
}

// A person has one field for a mobile and one for a home number, so the second of each kind has
// nowhere to go. The summary then offers three buttons in place of yes and no.
void ImportTest::leftOverNumbersListedInTheSummary()
{
    const QString path = m_files->filePath("rehber.vcf");
    writeFile(path, QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Çok Numaralı\r\nN:Numaralı;Çok;;;\r\n"
                               "TEL;TYPE=CELL:05320000001\r\nTEL;TYPE=CELL:05320000002\r\nTEL;TYPE=HOME:02160000003\r\n"
                               "TEL;TYPE=HOME:02160000004\r\nCATEGORIES:AİLE\r\nEND:VCARD\r\n"));
    DirectoryList list(persons::PersonProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->choices << 0; // into the address field
    importFile(list, path);
    QCOMPARE(
        withoutPlacements(m_dialogs->shownTexts()),
        (QStringList {"YENİ KAYIT: 1\rREDDEDİLEN: 0\rALANI OLMAYAN BİLGİ:\r  CEP TEL: 1 KAYIT\r"
                      "  EV TEL: 1 KAYIT\rALANI OLMAYAN BİLGİ AÇIK ADRES ALANINA EKLENSİN Mİ, DIŞARIDA MI BIRAKILSIN?",
                      "İÇE AKTARMA TAMAMLANDI\rEKLENEN: 1\rGÜNCELLENEN: 0"}));
    // The queued choice is an index into these buttons: 0 adds the left-over texts to the address,
    // 1 writes without them, 2 cancels.
    const QList<QStringList> buttons = {{"AÇIK ADRESE EKLEYEREK YAZ", "DIŞARIDA BIRAKARAK YAZ", "İPTAL"}};
    QCOMPARE(m_dialogs->offeredChoices, buttons);
    const Table stored = recordsOf("KISILER");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][4], QString("05320000001"));
    QCOMPARE(stored[0][5], QString("02160000003"));
    // Each left-over text gets a line of its own with its label. The card had no address, so the
    // field begins with the first label and not with a line break.
    QCOMPARE(stored[0][16], QString("CEP TEL: 05320000002\nEV TEL: 02160000004"));
}

void ImportTest::unstorableCharactersLeaveAndAreCounted()
{
    const QString path = m_files->filePath("karakter.csv");
    // %1 puts U+FFFF inside the name and %2 a vertical tab at the end of the mail address, both in
    // the first record. The message must therefore count one record, although two fields were
    // changed.
    writeFile(path, QString("KATEGORİ,FİRMA ADI,E-MAIL\r\nGENEL,ön%1son,a@b.c%2\r\nGENEL,TEMİZ,x@y.z\r\n")
                        .arg(QChar(0xFFFF))
                        .arg(QChar(0x0B))
                        .toUtf8());
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true << true;
    importFile(list, path);
    QDialog* mapping = openWindow(m_host.get(), "ImportColumns");
    QVERIFY(mapping);
    mapping->findChild<QPushButton*>("ImportContinue")->click();
    QVERIFY2(m_dialogs->shownTexts().join('\n').contains(
                 "SAKLANAMAYAN KARAKTERLERİ (DENETİM KARAKTERLERİ, U+FFFE, U+FFFF) ÇIKARILAN KAYIT: 1"),
             qPrintable(m_dialogs->shownTexts().join('\n')));
    // Names and mail addresses are gathered and sorted separately, so the check does not depend on
    // the order of the rows. By character code T comes before Ö.
    QStringList names, mails;
    for (const auto& row : recordsOf("KAYITLAR")) {
        names << row[1];
        mails << row[14];
    }
    names.sort();
    mails.sort();
    QCOMPARE(names, (QStringList {"TEMİZ", "ÖNSON"}));
    QCOMPARE(mails, (QStringList {"a@b.c", "x@y.z"}));
}

void ImportTest::fieldsLongerThanTheRecordWindowHoldsAreRefused()
{
    // The add window's boxes hold 1,048,576 characters: a name of that length goes in whole,
    // one character more is refused rather than cut.
    const QString path = m_files->filePath("uzun.csv");
    writeFile(path, "KATEGORİ,FİRMA ADI\r\nGENEL," + QByteArray(1048576, 'a') + "\r\nGENEL," + QByteArray(1048577, 'b')
                        + "\r\n");
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << true;
    importFile(list, path);
    QDialog* mapping = openWindow(m_host.get(), "ImportColumns");
    QVERIFY(mapping);
    mapping->findChild<QPushButton*>("ImportContinue")->click();
    QCOMPARE(withoutPlacements(m_dialogs->shownTexts()).first(),
             QString("YENİ KAYIT: 1\rREDDEDİLEN: 1\r  3. SATIR: FİRMA ADI ÇOK UZUN (1048577 KARAKTER, EN ÇOK 1048576)\r"
                     "KAYITLAR YAZILSIN MI?"));
    const Table stored = recordsOf("KAYITLAR");
    QCOMPARE(stored.size(), 1);
    // The full length is there and the letters are capitals, so the conversion to stored form took
    // nothing away at the limit.
    QCOMPARE(stored[0][1], QString(1048576, QChar(u'A')));
}

// Contacts exports as mail services and programs write them, and a Turkish office's own list:
// every field of every record as stored, after the mapping window's own choices.
void ImportTest::knownExportsMapThemselves_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("persons");
    QTest::addColumn<QString>("category"); // the answer to the chooser, when it asks
    QTest::addColumn<int>("choice");       // what no field takes: 0 into the address, 1 out, -1 nothing left
    QTest::addColumn<Table>("expected");

    // Fields left out of a row are expected to be empty, so a text that lands in a wrong field
    // makes the comparison fail.
    auto row = [](std::initializer_list<std::pair<int, QString>> given) {
        QStringList r(17);
        for (const auto& [c, text] : given)
            r[c] = text;
        return r;
    };
    // The one row where the left-over texts go into the address, each on a line with its column
    // name as label. They become capitals by Turkish rules with the rest of the address, so
    // Birthday turns into BİRTHDAY and even the second mail address is in capitals, while the one
    // in field 14 keeps its small letters. The answer "genel" serves the record that has no
    // category.
    QTest::newRow("web mail, typed columns")
        << "webmail-typed.csv" << false << "genel" << 0
        << Table {row({{0, "MÜŞTERİ"},
                       {1, "YILDIZ GIDA LTD."},
                       {2, "AHMET YILMAZ"},
                       {3, "0532 111 22 33"},
                       {4, "0212 555 12 34"},
                       {7, "0533 444 55 66"},
                       {8, "0212 555 12 35"},
                       {10, "TÜRKİYE"},
                       {11, "İSTANBUL"},
                       {12, "ŞİŞLİ"},
                       {13, "34394"},
                       {14, "ahmet@yildiz.com.tr"},
                       {15, "www.yildiz.com.tr"},
                       {16, "BÜYÜKDERE CAD. 10\nBİRTHDAY: 1980-05-01\nNOTES: ESKİ MÜŞTERİ\nE-MAİL 2 - VALUE: "
                            "AHMET@EV.TR\nORGANİZATİON 1 - TİTLE: MÜDÜR"}}),
                  row({{0, "GENEL"},
                       {1, "ZEYNEP KAYA"},
                       {2, "ZEYNEP KAYA"},
                       {3, "+90 505 000 11 22"},
                       {4, "0216 333 44 55"},
                       {5, "0216 333 44 56"},
                       {16, "MODA CAD. 5 KADIKÖY"}})};
    QTest::newRow("web mail, labelled columns, persons") << "webmail-labels.csv" << true << "" << 1
                                                         << Table {row({{0, "AİLE"},
                                                                        {1, "ALİ RIZA"},
                                                                        {2, "ŞEN"},
                                                                        {4, "0505 111 22 33"},
                                                                        {5, "0216 444 55 66"},
                                                                        {10, "TÜRKİYE"},
                                                                        {11, "İSTANBUL"},
                                                                        {12, "KADIKÖY"},
                                                                        {13, "34710"},
                                                                        {14, "ali@sen.tr"},
                                                                        {16, "BAĞDAT CAD. 1"}})};
    QTest::newRow("desktop mail program") << "desktop-mail.csv" << false << "" << 1
                                          << Table {row({{0, "TEDARİKÇİ"},
                                                         {1, "DEMİR MAKİNA A.Ş."},
                                                         {2, "MEHMET DEMİR"},
                                                         {3, "0532 999 88 77"},
                                                         {4, "0224 111 00 00"},
                                                         {5, "0224 111 00 02"},
                                                         {6, "ELİF AK"},
                                                         {8, "0224 111 00 01"},
                                                         {10, "TÜRKİYE"},
                                                         {11, "BURSA"},
                                                         {12, "NİLÜFER"},
                                                         {13, "16140"},
                                                         {14, "mehmet@demir.com.tr"},
                                                         {15, "demir.com.tr"},
                                                         {16, "OSB 3. CAD. NO 7"}})};
    QTest::newRow("mail program's address book, Turkish") << "addressbook-tr.csv" << false << "GENEL" << 1
                                                          << Table {row({{0, "GENEL"},
                                                                         {1, "IŞIK DANIŞMANLIK"},
                                                                         {2, "AYŞE IŞIK"},
                                                                         {3, "0542 000 11 22"},
                                                                         {4, "0312 444 00 11"},
                                                                         {5, "0312 555 00 11"},
                                                                         {8, "0312 444 00 12"},
                                                                         {10, "TÜRKİYE"},
                                                                         {11, "ANKARA"},
                                                                         {13, "06420"},
                                                                         {14, "ayse@isik.com.tr"},
                                                                         {15, "isik.com.tr"},
                                                                         {16, "ATATÜRK BULVARI 100\nKAT 3"}})};
    // Each text here finds a field, so the summary asks plain yes or no and no choice is queued.
    QTest::newRow("Turkish office list") << "office-tr.csv" << false << "GENEL" << -1
                                         << Table {row({{0, "GENEL"},
                                                        {1, "ÇAĞLAR TEKSTİL SAN. TİC. LTD. ŞTİ."},
                                                        {2, "GÖKHAN ÖZ"},
                                                        {3, "0532 000 00 01"},
                                                        {4, "0212 000 00 02"},
                                                        {5, "0212 000 00 03"},
                                                        {6, "ŞULE ÖZ"},
                                                        {8, "0212 000 00 04"},
                                                        {11, "İSTANBUL"},
                                                        {12, "BAĞCILAR"},
                                                        {13, "34218"},
                                                        {15, "caglartekstil.com.tr"},
                                                        {16, "MAHMUTBEY MAH. 5. SOK. NO 3"}})};
}

// Accepts the column window exactly as it opens, so the result depends on the guesses made from
// the headers alone. A header that is newly recognised, or no longer so, changes the records
// compared here.
void ImportTest::knownExportsMapThemselves()
{
    QFETCH(QString, fixture);
    QFETCH(bool, persons);
    QFETCH(QString, category);
    QFETCH(int, choice);
    QFETCH(Table, expected);
    DirectoryList list(persons ? persons::PersonProfile() : companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    // The first yes is used if the file names an unknown category. The yes to writing is needed
    // just when nothing is left over, as otherwise the three-way choice takes its place.
    m_dialogs->yesNo << true << true; // make a category the file names; write
    if (!category.isEmpty())
        m_dialogs->texts << std::optional<QString>(category);
    if (choice >= 0)
        m_dialogs->choices << choice;
    // The macro must be a string literal, since it is joined to the path by the compiler.
    importFile(list, QString(DALORA_SOURCE_DIR "/tests/lists/fixtures/") + fixture);
    QDialog* mapping = openWindow(m_host.get(), "ImportColumns");
    QVERIFY(mapping);
    mapping->findChild<QPushButton*>("ImportContinue")->click(); // as the window guessed
    QCOMPARE(m_dialogs->last().text,
             QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: %1\rGÜNCELLENEN: 0").arg(expected.size()));
    // A choice must have been offered exactly once when texts were left over, and not at all
    // otherwise.
    QCOMPARE(m_dialogs->offeredChoices.size(), choice >= 0 ? 1 : 0);
    std::sort(expected.begin(), expected.end());
    const Table stored = recordsOf(persons ? "KISILER" : "KAYITLAR");
    QCOMPARE(stored.size(), expected.size());
    for (qsizetype r = 0; r < stored.size(); ++r) {
        for (int c = 0; c < 17; ++c)
            QVERIFY2(stored[r][c] == expected[r][c],
                     qPrintable(QString("row %1 field %2: %3").arg(r).arg(c).arg(stored[r][c])));
    }
}

// Opens the column window on a wide file and checks its layout and guesses, then cancels.
void ImportTest::mappingWindowShowsTheWholeHeader()
{
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    importFile(list, DALORA_SOURCE_DIR "/tests/lists/fixtures/webmail-typed.csv");
    QDialog* mapping = openWindow(m_host.get(), "ImportColumns");
    QVERIFY(mapping);
    // The user may make it larger or smaller.
    QVERIFY(mapping->isSizeGripEnabled());
    // A window of fixed size has equal minimum and maximum sizes, so a difference means it can be
    // resized.
    QVERIFY(mapping->minimumSize() != mapping->maximumSize());
    mapping->resize(mapping->width() + 100, mapping->height() + 50);
    auto* preview = mapping->findChild<QTableWidget*>("ImportPreview");
    QCOMPARE(preview->columnCount(), 58);
    const QFontMetrics fm(preview->horizontalHeader()->font());
    for (int c = 0; c < preview->columnCount(); ++c) {
        const QString text = preview->horizontalHeaderItem(c)->text();
        // Measures each header in the font the table draws it with; the column must be wider than
        // that, so that no header is cut off.
        QVERIFY2(preview->columnWidth(c) > fm.horizontalAdvance(text), qPrintable(text));
    }
    auto chooser = [&](int column) {
        return mapping->findChild<QComboBox*>(QString("ImportColumn%1").arg(column))->currentText();
    };
    // Name, Given Name, Family Name; the type and value of a number; the formatted address.
    QCOMPARE(chooser(1), QString("İLGİLİ KİŞİ-1 (BOŞ KALDIYSA)"));
    QCOMPARE(chooser(2), QString("İLGİLİ KİŞİ-1"));
    QCOMPARE(chooser(4), QString("İLGİLİ KİŞİ-1"));
    QCOMPARE(chooser(26), QString("(AKTARILMAYACAK)")); // Notes
    QCOMPARE(chooser(34), QString("(YANDAKİ DEĞERİN TÜRÜ)"));
    QCOMPARE(chooser(35), QString("TELEFON (TÜRÜ YANDAKİ SÜTUNDA)"));
    QCOMPARE(chooser(41), QString("AÇIK ADRES (BOŞ KALDIYSA)"));
    QCOMPARE(chooser(43), QString("İLÇE"));
    QCOMPARE(chooser(50), QString("FİRMA ADI"));
    mapping->findChild<QPushButton*>("ImportCancel")->click();
}

void ImportTest::summaryListsWhatHasNoField_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("address"); // of the first record, with what has no field put in
    // Three numbers in one cell are separated by " ::: ". Two find a mobile field and the third is
    // left over, so Cep stands in both lists. The birthday belongs to the second record alone, so
    // it is counted in the summary but absent from the address expected for the first.
    QTest::newRow("CSV columns")
        << "liste.csv"
        << QByteArray("Firma,Cep,Notlar,Doğum Günü,Kategori\r\nBir,0532 000 00 01 ::: 0532 000 00 02 ::: 0532 000 00 "
                      "03,iyi müşteri,,GENEL\r\nİki,0532 000 00 04,,01.02.1990,GENEL\r\n")
        << "YENİ KAYIT: 2\rREDDEDİLEN: 0\rALANLARINA GİDEN BİLGİ:\r  Firma → FİRMA ADI: 2\r"
           "  Cep → CEP TEL-1: 2, CEP TEL-2: 1\r  Kategori → FİRMA KATEGORİSİ: 2\rALANI OLMAYAN BİLGİ:\r"
           "  Cep: 1 KAYIT\r  Notlar: 1 KAYIT\r  Doğum Günü: 1 KAYIT\r"
           "ALANI OLMAYAN BİLGİ AÇIK ADRES ALANINA EKLENSİN Mİ, DIŞARIDA MI BIRAKILSIN?"
        << "CEP: 0532 000 00 03\nNOTLAR: İYİ MÜŞTERİ";
    // Three work numbers meet two fields, so one is left over. The photo is counted but is not
    // text, so it does not show up in the address even when the rest is added. The C++ text "\\,"
    // is the vCard escape for a comma, which must come out as a plain comma.
    QTest::newRow("vCard properties")
        << "kartlar.vcf"
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bir\r\nORG:Bir\r\nTEL;TYPE=WORK:0212 000 00 01\r\n"
                      "TEL;TYPE=WORK:0212 000 00 02\r\nTEL;TYPE=WORK:0212 000 00 03\r\nNOTE:Not\\, bir\r\n"
                      "TITLE:Müdür\r\nBDAY:1980-01-02\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n"
                      "CATEGORIES:GENEL\r\nEND:VCARD\r\n")
        << "YENİ KAYIT: 1\rREDDEDİLEN: 0\rALANLARINA GİDEN BİLGİ:\r  ORG → FİRMA ADI: 1\r"
           "  TEL;WORK → İŞ TEL-1: 1, İŞ TEL-2: 1\r  CATEGORIES → FİRMA KATEGORİSİ: 1\rALANI OLMAYAN BİLGİ:\r"
           "  İŞ TEL: 1 KAYIT\r  NOT: 1 KAYIT\r  GÖREV: 1 KAYIT\r  DOĞUM GÜNÜ: 1 KAYIT\r"
           "  FOTOĞRAF: 1 KAYIT (METİN DEĞİL, ALINAMAZ)\r"
           "ALANI OLMAYAN BİLGİ AÇIK ADRES ALANINA EKLENSİN Mİ, DIŞARIDA MI BIRAKILSIN?"
        << "İŞ TEL: 0212 000 00 03\nNOT: NOT, BİR\nGÖREV: MÜDÜR\nDOĞUM GÜNÜ: 1980-01-02";
}

void ImportTest::summaryListsWhatHasNoField()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, summary);
    QFETCH(QString, address);
    const QString path = m_files->filePath(name);
    writeFile(path, content);
    // Left out first, then once more into the address field.
    for (const int choice : {1, 0}) {
        for (const directory::DirectoryRow& row : directory::DetayliAra("KAYITLAR", QString(), true, QString()))
            directory::DeleteRecord("KAYITLAR", row.kodu);
        m_dialogs->clear();
        m_dialogs->choices << choice;
        DirectoryList list(companies::CompanyProfile(), m_host.get());
        list.KATEGORIYukle();
        importFile(list, path);
        // The CSV row stops at the column window and the vCard row does not, so the window is
        // clicked when it is there and not required.
        if (QDialog* mapping = openWindow(m_host.get(), "ImportColumns"))
            mapping->findChild<QPushButton*>("ImportContinue")->click();
        QCOMPARE(m_dialogs->shownTexts().first(), summary);
        const Table stored = recordsOf("KAYITLAR");
        QVERIFY(!stored.isEmpty());
        const auto first
            = std::find_if(stored.begin(), stored.end(), [](const QStringList& r) { return r[1] == "BİR"; });
        QVERIFY(first != stored.end());
        // With choice 1 the address must be empty, as neither file gives one of its own.
        QCOMPARE((*first)[16], choice == 0 ? address : QString());
    }
}

// Refusing a new category does not lose its cards: they join those without a category, and one
// answer from the chooser serves both. The card that names GENEL keeps it.
void ImportTest::noToACardsCategoryPutsItInTheChosenOne()
{
    const QString path = m_files->filePath("rehber.vcf");
    writeFile(path,
              card("Bir", "05320000001", "Yeni Grup") + card("İki", "05320000002", "") + card("Üç", "05320000003"));
    directory::AddCategory("KATEGORI", "TEDARİKÇİ");
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    m_dialogs->yesNo << false << true; // do not make YENİ GRUP; write
    m_dialogs->texts << std::optional<QString>("tedarikçi");
    importFile(list, path);
    QCOMPARE(m_dialogs->shownTexts().first(), QString("ŞU KATEGORİLER REHBERDE YOK:\rYENİ GRUP\rOLUŞTURULSUN MU?"));
    // The chooser offers the categories there are; one question for both records.
    QCOMPARE(m_dialogs->offeredTexts, QList<QStringList> {(QStringList {"GENEL", "TEDARİKÇİ"})});
    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: 3\rGÜNCELLENEN: 0"));
    QStringList categories;
    for (const QStringList& r : recordsOf("KAYITLAR"))
        categories << r[1] + "=" + r[0];
    categories.sort();
    // Sorted by character code, which puts B first, then Ü, and İ last.
    QCOMPARE(categories, (QStringList {"BİR=TEDARİKÇİ", "ÜÇ=GENEL", "İKİ=TEDARİKÇİ"}));
    QCOMPARE(categoriesOf("KATEGORI"), (QStringList {"GENEL", "TEDARİKÇİ"}));

    // A name typed into the chooser is a new category, made with the records.
    for (const directory::DirectoryRow& row : directory::DetayliAra("KAYITLAR", QString(), true, QString()))
        directory::DeleteRecord("KAYITLAR", row.kodu);
    m_dialogs->clear();
    m_dialogs->yesNo << false << true;
    m_dialogs->texts << std::optional<QString>("bayi");
    importFile(list, path);
    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: 3\rGÜNCELLENEN: 0"));
    // The typed "bayi" was made as BAYİ along with the records. TEDARİKÇİ stays although no record
    // uses it now, and YENİ GRUP was refused again.
    QCOMPARE(categoriesOf("KATEGORI"), (QStringList {"BAYİ", "GENEL", "TEDARİKÇİ"}));
}

// The file has no address column, so an update keeps the stored address. The left-over note must
// then be added after that address and not replace it.
void ImportTest::leftOversFollowTheAddressAnUpdateKeeps()
{
    directory::InsertRecord("KAYITLAR", record({{0, "GENEL"}, {1, "BİR"}, {3, "05320000001"}, {16, "ESKİ ADRES"}}));
    const QString path = m_files->filePath("liste.csv");
    writeFile(path, "Firma,Cep,Notlar,Kategori\r\nBir,0532 000 00 01,yeni not,GENEL\r\n");
    DirectoryList list(companies::CompanyProfile(), m_host.get());
    list.KATEGORIYukle();
    // Stays queued through the column and duplicate windows, because the summary that asks for it
    // comes after both.
    m_dialogs->choices << 0;
    importFile(list, path);
    openWindow(m_host.get(), "ImportColumns")->findChild<QPushButton*>("ImportContinue")->click();
    QDialog* window = openWindow(m_host.get(), "ImportDuplicates");
    QVERIFY(window);
    window->findChild<QRadioButton*>("ImportUpdate")->setChecked(true);
    window->findChild<QPushButton*>("ImportContinue")->click();
    QCOMPARE(m_dialogs->last().text, QString("İÇE AKTARMA TAMAMLANDI\rEKLENEN: 0\rGÜNCELLENEN: 1"));
    const Table stored = recordsOf("KAYITLAR");
    QCOMPARE(stored.size(), 1);
    // The stored number takes on the file's spacing: the two forms matched as one number, and the
    // update then wrote the file's text.
    QCOMPARE(stored[0][3], QString("0532 000 00 01"));
    QCOMPARE(stored[0][16], QString("ESKİ ADRES\nNOTLAR: YENİ NOT"));
}

// Supplies main with an application object, which the widgets in these tests need. The include
// after it brings in the meta-object code for the class, which has to be compiled here because the
// class is declared in this source file and not in a header.
QTEST_MAIN(ImportTest)
#include "tst_import.moc"
