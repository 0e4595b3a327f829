// The list exported as .xlsx, vCard and CSV, read back by openpyxl, vobject and Python's csv.
#include "lists/csv.h"
#include "lists/export.h"
#include "lists/utf8text.h"
#include "lists/vcard.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Table = QVector<QStringList>;
// QTest::addColumn and QFETCH carry values as QVariant, so both enums must be known to Qt's
// metatype system before a _data function can use them as column types.
Q_DECLARE_METATYPE(lists::ExportFormat)
Q_DECLARE_METATYPE(lists::DirectoryKind)

namespace {

// The position in this list is the column index that the tests and the expected cards rely on: 1
// is the company name, 3 the first mobile number, 16 the open address. Seventeen columns, the same
// 17 that is written as a literal further down; adding or moving a column means changing those
// places too.
const QStringList kHeaders = {"KATEGORİ",      "FİRMA ADI",  "İLGİLİ KİŞİ-1", "CEP TEL-1", "İŞ TEL-1",  "İŞ TEL-2",
                              "İLGİLİ KİŞİ-2", "CEP TEL-2",  "FAKS-1",        "FAKS-2",    "ÜLKE",      "ŞEHİR",
                              "İLÇE",          "POSTA KODU", "E-MAIL",        "WEB SİTE",  "AÇIK ADRES"};

// Fields that trip writers up: Turkish letters, separators of every format, quotes, line
// breaks, a backslash, leading zeros, emoji, and a name long enough to be folded.
const Table kRows = {
    {"TOPTANCI, BAYİ", "ÇAĞDAŞ; GIDA \"ÜRÜNLERİ\" A.Ş.", "ŞÜKRÜ ÖĞÜT", "05321234567", "02125550011", "0212 555 00 12",
     "AYŞE IŞIK", "05441112233", "02125550013", "", "TÜRKİYE", "İSTANBUL", "ŞİŞLİ", "03400", "Info@Cagdas.com.tr",
     "WWW.CAGDAS.COM.TR", "BÜYÜKDERE CAD. NO:7/3\nKAT 2, DAİRE 5; ARKA\\BAHÇE"},
    {"MÜŞTERİ", "İĞNEADA ÇİÇEKÇİLİK 🌷 VE ŞÜREKASI UZUN BİR FİRMA ADI ÖĞRENCİLER İÇİN ÇİÇEK ÇİÇEK ÇİÇEK", "", "",
     "00902122223344", "", "", "", "", "0312 444 0 444", "", "", "", "", "", "", ""},
};

// Builds the model that a list view would hand to the exporter. The column count comes from
// kHeaders and not from the rows, so an empty table still gives a model with 17 headed columns and
// no rows.
std::unique_ptr<QStandardItemModel> modelOf(const Table& rows)
{
    auto model = std::make_unique<QStandardItemModel>(int(rows.size()), int(kHeaders.size()));
    model->setHorizontalHeaderLabels(kHeaders);
    for (int r = 0; r < rows.size(); ++r) {
        // A row may be shorter than the headers: the cells past its end get no item and read as an
        // invalid QVariant. The model takes ownership of each item set here.
        for (int c = 0; c < rows[r].size(); ++c)
            model->setItem(r, c, new QStandardItem(rows[r][c]));
    }
    return model;
}

// Runs the Python reader with a mode ("xlsx", "xlsxsize", "vcf" or "csv") and a path, and parses
// the JSON object it prints. On failure the script's error output goes to the test log and an
// empty object comes back, whose keys read as undefined, empty or zero. A caller therefore needs
// at least one check that such values cannot pass.
QJsonObject readBack(const QStringList& args)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList {DALORA_SOURCE_DIR "/tests/lists/readcontacts.py"} + args);
    // waitForFinished also returns false when the interpreter could not be started, so the exit
    // code is looked at only after a process that really ended. The limit is 240,000 ms, four
    // minutes.
    if (!python.waitForFinished(240000) || python.exitCode() != 0) {
        qWarning().noquote() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Turns a row of texts into JSON, so that expected rows can be compared whole with what readBack
// returns.
QJsonArray strings(const QStringList& list)
{
    QJsonArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

// Exports rows in format into a fresh folder; returns the file's path.
QString exportRows(const Table& rows, lists::ExportFormat format, lists::DirectoryKind kind,
                   testsupport::ScriptedDialogs& dialogs, const QString& folder)
{
    auto model = modelOf(rows);
    // The answer to the file chooser has to be queued before ExportList runs, because the chooser
    // is opened inside that call. With an empty queue the export counts as cancelled, which
    // several tests use on purpose.
    dialogs.files << QDir(folder).filePath(lists::ExportFileName("ExcelDokum.xls", format));
    // A refused, failed or cancelled export gives an empty path, and callers test for that with
    // isEmpty.
    if (!lists::ExportList(nullptr, model.get(), "ExcelDokum.xls", format, kind))
        return {};
    return QDir(folder).filePath(lists::ExportFileName("ExcelDokum.xls", format));
}

} // namespace

// Qt Test runs the private slots in the order of declaration and takes a slot named with the
// suffix _data as the table of rows for its namesake. The class has no fields: models, dialogs and
// folders are built inside each test, so nothing is handed from one test to the next through the
// object.
class ContactExportTest : public QObject {
    Q_OBJECT
private slots:
    void xlsxKeepsEveryCellAsText();
    void xlsxHoldsMoreRowsThanAnXlsSheet();
    void xlsxCutsOverLongTextsBetweenWholeCharacters();
    void xlsxLeavesOutWhatAWorkbookCannotHold();
    void xlsxRefusesMoreRowsThanASheetHolds();
    void vcardReadByVobject();
    void personCardsUseThePersonMeanings();
    void csvReadByPythonCsv();
    void unwritableFolderKeepsEarlierFile_data();
    void unwritableFolderKeepsEarlierFile();
    void chooserStartsInTheLastFolder();
    void exportedFileIsSharedAsTheUmaskAllows_data();
    void exportedFileIsSharedAsTheUmaskAllows();
    void writtenInPiecesAsAWhole_data();
    void writtenInPiecesAsAWhole();
    void bytesOfAListGiveWhatTheirTextsGive_data();
    void bytesOfAListGiveWhatTheirTextsGive();
    void utf8TextsAsQtStringsGiveThem();
};

// Reads each cell back as an array of value, type, number format and header mark. Type "s" with
// the format "@" (text) is what keeps a number such as 05321234567 from losing its leading zero.
void ContactExportTest::xlsxKeepsEveryCellAsText()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path
        = exportRows(kRows, lists::ExportFormat::Xlsx, lists::DirectoryKind::Companies, dialogs, dir.path());
    QVERIFY(!path.isEmpty());
    // The proposed name ends in .xls; the extension follows the chosen format, so the file becomes
    // ExcelDokum.xlsx.
    QCOMPARE(path, dir.path() + "/ExcelDokum.xlsx");
    QCOMPARE(dialogs.last().text, "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + path);

    const QJsonObject book = readBack({"xlsx", path});
    QCOMPARE(book["sheets"].toArray(), QJsonArray {"Sayfa1"});
    const QJsonArray rows = book["rows"].toArray();
    // Two rows of kRows and the header row.
    QCOMPARE(rows.size(), 3);
    const Table expected = Table {kHeaders} + kRows;
    for (int r = 0; r < expected.size(); ++r) {
        const QJsonArray cells = rows[r].toArray();
        for (int c = 0; c < expected[r].size(); ++c) {
            const QJsonArray cell = cells[c].toArray();
            // An empty field must come back as a cell with no value, not as an empty string, so
            // there is no type or format to check for it.
            if (expected[r][c].isEmpty()) {
                QVERIFY(cell[0].isNull());
                continue;
            }
            QCOMPARE(cell[0].toString(), expected[r][c]);
            QCOMPARE(cell[1].toString(), QString("s"));
            QCOMPARE(cell[2].toString(), QString("@"));
            QCOMPARE(cell[3].toBool(), r == 0); // the header row stands out
        }
    }
    // A column of long texts is wider than one of short numbers.
    const QJsonObject widths = book["widths"].toObject();
    // Column B holds the company names and D the mobile numbers. Those numbers are 11 characters
    // long, so a width below 11 would not show them whole.
    QVERIFY2(widths["B"].toDouble() > widths["D"].toDouble() && widths["D"].toDouble() >= 11,
             QJsonDocument(widths).toJson().constData());
}

// An .xls sheet ends at 65,536 rows; 70,000 rows show that the .xlsx export is not bound by that.
// The rows fill just the first four columns, which modelOf allows.
void ContactExportTest::xlsxHoldsMoreRowsThanAnXlsSheet()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    Table rows;
    // The LL suffix matters: 5320000000 does not fit in 32 bits. The last row, r = 69999, gets "0"
    // and 5320069999, which is the 05320069999 expected below.
    for (int r = 0; r < 70000; ++r)
        rows << QStringList {"GENEL", QString("FİRMA %1").arg(r), "", QString("0%1").arg(5320000000LL + r)};
    const QString path
        = exportRows(rows, lists::ExportFormat::Xlsx, lists::DirectoryKind::Companies, dialogs, dir.path());
    QVERIFY(!path.isEmpty());
    // This mode returns the row count and the last row instead of every cell. The count includes
    // the header row, hence 70001.
    const QJsonObject size = readBack({"xlsxsize", path});
    QCOMPARE(size["rows"].toInt(), 70001);
    const QJsonArray last = size["last"].toArray();
    QCOMPARE(last[1].toString(), QString("FİRMA 69999"));
    QCOMPARE(last[3].toString(), QString("05320069999"));
}

// A cell takes 32,767 UTF-16 units. The two long cells test both sides of that limit: one where a
// plain cut would fall inside a character, one where it falls between two. The file is still
// written, but the closing message becomes a warning that counts the shortened cells.
void ContactExportTest::xlsxCutsOverLongTextsBetweenWholeCharacters()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString pair = QStringLiteral("🏢");
    QStringList row(17);
    row[1] = pair.repeated(16384); // 32,768 units: cut before the last pair
    row[16] = QString(40000, QChar(u'Ş'));
    const QString path
        = exportRows({row}, lists::ExportFormat::Xlsx, lists::DirectoryKind::Companies, dialogs, dir.path());
    QVERIFY(!path.isEmpty());
    QCOMPARE(dialogs.last().icon, common::Icon::Warning);
    QCOMPARE(dialogs.last().text,
             "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + path
                 + "\r2 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN KISALTILDI (BİR HÜCRE EN ÇOK 32767 KARAKTER ALIR).");
    // Row 0 is the header row, so the exported row is at 1.
    const QJsonArray cells = readBack({"xlsx", path})["rows"].toArray().at(1).toArray();
    // Each building emoji takes two units, so 16,384 of them make 32,768, one too many. Cutting at
    // 32,767 would leave half a pair; the whole last emoji goes instead, leaving 16,383 of them,
    // or 32,766 units. The letter Ş takes one unit, so the other cell is filled to exactly 32,767.
    QCOMPARE(cells[1].toArray()[0].toString(), pair.repeated(16383));
    QCOMPARE(cells[16].toArray()[0].toString(), QString(32767, QChar(u'Ş')));
}

// Puts into one row the characters that XML, and so a workbook, cannot carry, next to ones that
// look similar but must stay. The export drops the bad characters, keeps the text around them and
// says in a warning how many cells were touched.
void ContactExportTest::xlsxLeavesOutWhatAWorkbookCannotHold()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    QStringList row(17);
    // Two characters are removed from this cell, yet it adds one to the count in the message,
    // which is of cells and not of characters.
    row[1] = QString("ÖN") + QChar(0xFFFE) + "SON" + QChar(0xFFFF);
    row[2] = QString("SIFIR") + QChar(0) + "SONRASI";
    // U+0007 has to go, while the tab and the line feed in the same cell are control characters
    // that XML allows and must survive.
    row[3] = QString("ZİL") + QChar(7) + "\tSEKME\nSATIR";
    row[4] = QString("YALNIZ") + QChar(0xD83C) + "YARIM";
    // A high surrogate with no low one after it is not a character. The next cell has a complete
    // pair and must be left alone, so the message speaks of four cells and not five.
    row[5] = QStringLiteral("🏢 BÜTÜN");
    const QString path
        = exportRows({row}, lists::ExportFormat::Xlsx, lists::DirectoryKind::Companies, dialogs, dir.path());
    QVERIFY(!path.isEmpty());
    QCOMPARE(dialogs.last().icon, common::Icon::Warning);
    QCOMPARE(dialogs.last().text, "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + path
                                      + "\r4 HÜCREDEN BİR ÇALIŞMA KİTABININ ALAMADIĞI KARAKTERLER (DENETİM "
                                        "KARAKTERLERİ, U+FFFE, U+FFFF) ÇIKARILDI.");
    // openpyxl opens the file: it is a valid workbook, and nothing after U+0000 is lost.
    const QJsonArray cells = readBack({"xlsx", path})["rows"].toArray().at(1).toArray();
    QCOMPARE(cells[1].toArray()[0].toString(), QString("ÖNSON"));
    QCOMPARE(cells[2].toArray()[0].toString(), QString("SIFIRSONRASI"));
    QCOMPARE(cells[3].toArray()[0].toString(), QString("ZİL\tSEKME\nSATIR"));
    QCOMPARE(cells[4].toArray()[0].toString(), QString("YALNIZYARIM"));
    QCOMPARE(cells[5].toArray()[0].toString(), QStringLiteral("🏢 BÜTÜN"));
}

// A list of many rows whose texts are never read: the row limit is told before anything else.
class TallModel : public QAbstractTableModel {
public:
    // Only the count is stored, so a list of more than a million rows costs no memory.
    explicit TallModel(int rows) : m_rows(rows) { }
    int rowCount(const QModelIndex& = {}) const override { return m_rows; }
    int columnCount(const QModelIndex& = {}) const override { return 17; }
    QVariant data(const QModelIndex&, int) const override { return QString("x"); }

private:
    int m_rows;
};

void ContactExportTest::xlsxRefusesMoreRowsThanASheetHolds()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    TallModel tall(1048576); // with the header row one more than a sheet holds
    // 1,048,576 rows fill a sheet on their own; the header row makes 1,048,577, the number the
    // message gives.
    QVERIFY(!lists::ExportList(nullptr, &tall, "ExcelDokum.xls", lists::ExportFormat::Xlsx,
                               lists::DirectoryKind::Companies));
    QCOMPARE(dialogs.last().icon, common::Icon::Warning);
    QCOMPARE(dialogs.last().text,
             QString("LİSTE BİR EXCEL SAYFASINA SIĞMIYOR: BAŞLIK SATIRIYLA 1048577 SATIR, BİR SAYFA EN "
                     "ÇOK 1048576 SATIR ALIR.\rLİSTEYİ ARAMA VEYA KATEGORİ İLE DARALTIP YENİDEN "
                     "DENEYİN. HİÇBİR DOSYA YAZILMADI."));
    // No chooser was opened: the user is told of the limit before being asked for a target.
    QVERIFY(dialogs.fileDialogTitles.isEmpty());
    // A file of cards has no such limit: the file is asked for.
    QVERIFY(!lists::ExportList(nullptr, &tall, "ExcelDokum.xls", lists::ExportFormat::VCard,
                               lists::DirectoryKind::Companies));
    QCOMPARE(dialogs.fileDialogTitles.size(), 1);
    // No answer was queued, so the chooser counts as cancelled. ExportList returns false here as
    // it did above, and only the message tells a cancelled export from a refused one.
    QCOMPARE(dialogs.last().text, QString("İŞLEM İPTAL EDİLDİ"));
}

// Checks the file's layout first, then what each column becomes in a card of the Companies kind.
// The first row fills nearly every column; the second leaves most of them empty, to show which
// properties are then left out.
void ContactExportTest::vcardReadByVobject()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path
        = exportRows(kRows, lists::ExportFormat::VCard, lists::DirectoryKind::Companies, dialogs, dir.path());
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).fileName(), QString("ExcelDokum.vcf"));

    const QJsonObject read = readBack({"vcf", path});
    // The limit counts bytes, not characters: in UTF-8 a letter such as Ş takes two and the tulip
    // emoji four. The long company name in the second row has to be folded for this to hold.
    QVERIFY2(read["longest_line_octets"].toInt() <= 75,
             qPrintable(QString::number(read["longest_line_octets"].toInt())));
    QVERIFY(!read["lf_only"].toBool());
    const QJsonArray cards = read["cards"].toArray();
    // The two checks above would also pass on the empty object that readBack returns on failure,
    // since 0 is within 75 and a missing flag reads as false. The number of cards is what catches
    // that case.
    QCOMPARE(cards.size(), 2);

    const QJsonObject first = cards[0].toObject();
    QCOMPARE(first["version"].toString(), QString("3.0"));
    QCOMPARE(first["fn"].toString(), QString("ÇAĞDAŞ; GIDA \"ÜRÜNLERİ\" A.Ş."));
    QCOMPARE(first["org"].toArray(), QJsonArray {"ÇAĞDAŞ; GIDA \"ÜRÜNLERİ\" A.Ş."});
    // The contact person is one text in the list but the card wants the parts apart, family name
    // first: "ŞÜKRÜ ÖĞÜT" gives ÖĞÜT, then ŞÜKRÜ.
    QCOMPARE(first["n"].toArray(), (QJsonArray {"ÖĞÜT", "ŞÜKRÜ", "", "", ""}));
    // The numbers come in the order of the columns, each typed by its column: mobile as CELL,
    // business as WORK, fax as FAX and WORK. The empty second fax column adds no entry. The spaces
    // in "0212 555 00 12" are kept as typed.
    const QJsonArray tel
        = {QJsonArray {QJsonArray {"CELL"}, "05321234567"}, QJsonArray {QJsonArray {"WORK"}, "02125550011"},
           QJsonArray {QJsonArray {"WORK"}, "0212 555 00 12"}, QJsonArray {QJsonArray {"CELL"}, "05441112233"},
           QJsonArray {QJsonArray {"FAX", "WORK"}, "02125550013"}};
    QCOMPARE(first["tel"].toArray(), tel);
    QCOMPARE(first["email"].toArray(), QJsonArray {"Info@Cagdas.com.tr"});
    QCOMPARE(first["url"].toArray(), QJsonArray {"WWW.CAGDAS.COM.TR"});
    // The slots of an address are fixed: post box, extension, street, town, region, postal code,
    // country. The district ŞİŞLİ goes in the town slot and the city İSTANBUL in the region slot.
    // The line break, comma, semicolon and backslash in the street must come back unescaped and
    // must not split it into more parts.
    QCOMPARE(first["adr"].toArray(),
             (QJsonArray {QJsonArray {"", "", "BÜYÜKDERE CAD. NO:7/3\nKAT 2, DAİRE 5; ARKA\\BAHÇE", "ŞİŞLİ", "İSTANBUL",
                                      "03400", "TÜRKİYE"}}));
    QCOMPARE(first["categories"].toArray(), QJsonArray {"TOPTANCI, BAYİ"});
    // A card has one name, so the second contact person is kept in an extension property.
    QCOMPARE(first["x"].toObject()["x-ilgili2"].toArray(), QJsonArray {"AYŞE IŞIK"});

    const QJsonObject second = cards[1].toObject();
    // The name comes back whole, so folding has neither lost a byte nor split a letter for the
    // reader.
    QCOMPARE(second["fn"].toString(), kRows[1][1]);
    // With no contact person the name property is still there, with its five parts empty.
    QCOMPARE(second["n"].toArray(), (QJsonArray {"", "", "", "", ""}));
    QCOMPARE(second["tel"].toArray(), (QJsonArray {QJsonArray {QJsonArray {"WORK"}, "00902122223344"},
                                                   QJsonArray {QJsonArray {"FAX", "WORK"}, "0312 444 0 444"}}));
    // All address columns of this row are empty, so no address is written at all, rather than one
    // with seven empty parts.
    QCOMPARE(second["adr"].toArray(), QJsonArray());
}

// The same 17 columns mean something else for the Persons kind. The model still has the company
// headers, so it is the kind passed to the export, not the header texts, that decides the meaning.
void ContactExportTest::personCardsUseThePersonMeanings()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    // kişi adı, soyadı, TC kimlik, cep, ev, iş 1, iş 2, faks 1
    const Table person = {{"AİLE", "MEHMET ALİ", "ÇELİK", "12345678901", "05329998877", "02164445566", "02125556677",
                           "02125556678", "02125556679", "", "", "ANKARA", "ÇANKAYA", "06100", "ma@celik.tr", "", ""}};
    const QString path
        = exportRows(person, lists::ExportFormat::VCard, lists::DirectoryKind::Persons, dialogs, dir.path());
    const QJsonArray cards = readBack({"vcf", path})["cards"].toArray();
    QCOMPARE(cards.size(), 1);
    const QJsonObject card = cards[0].toObject();
    // The full name is put together from two columns, given name first. Because they are separate
    // columns, the two-word "MEHMET ALİ" stays whole in the given name, where a split at a space
    // could go wrong.
    QCOMPARE(card["fn"].toString(), QString("MEHMET ALİ ÇELİK"));
    QCOMPARE(card["n"].toArray(), (QJsonArray {"ÇELİK", "MEHMET ALİ", "", "", ""}));
    // A person's card has no organisation, though column 1 is filled; for a company that column
    // would give one.
    QVERIFY(card["org"].isNull());
    // Column 4 is now the mobile number and 5 the home number, with work numbers after them. The
    // fax is typed as FAX alone, without the WORK it has on a company's card.
    QCOMPARE(
        card["tel"].toArray(),
        (QJsonArray {QJsonArray {QJsonArray {"CELL"}, "05329998877"}, QJsonArray {QJsonArray {"HOME"}, "02164445566"},
                     QJsonArray {QJsonArray {"WORK"}, "02125556677"}, QJsonArray {QJsonArray {"WORK"}, "02125556678"},
                     QJsonArray {QJsonArray {"FAX"}, "02125556679"}}));
    QCOMPARE(card["x"].toObject()["x-tckimlik"].toArray(), QJsonArray {"12345678901"});
    // District, city and postal code are enough for an address; the missing street and country
    // leave their slots empty, so the others keep their places.
    QCOMPARE(card["adr"].toArray(), (QJsonArray {QJsonArray {"", "", "", "ÇANKAYA", "ANKARA", "06100", ""}}));
}

// The header row and all fields must come back exactly, including the address with a line break
// inside it. No field of kRows begins like a formula, so none of them should be altered on the way
// out.
void ContactExportTest::csvReadByPythonCsv()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString path
        = exportRows(kRows, lists::ExportFormat::Csv, lists::DirectoryKind::Companies, dialogs, dir.path());
    // Covers a failed export too: an empty path has an empty file name.
    QCOMPARE(QFileInfo(path).fileName(), QString("ExcelDokum.csv"));
    const QJsonObject read = readBack({"csv", path});
    // The byte order mark lets spreadsheet programs recognise the file as UTF-8; without it
    // Turkish letters may be read in another encoding.
    QVERIFY(read["bom"].toBool());
    QJsonArray expected;
    for (const QStringList& row : Table {kHeaders} + kRows)
        expected.append(strings(row));
    QCOMPARE(read["rows"].toArray(), expected);
}

void ContactExportTest::unwritableFolderKeepsEarlierFile_data()
{
    QTest::addColumn<lists::ExportFormat>("format");
    QTest::addColumn<bool>("readOnly"); // else the chosen "folder" is a file
    // Three formats times two ways of failing give six rows.
    for (bool readOnly : {true, false}) {
        const char* how = readOnly ? "read-only folder" : "a file as the folder";
        QTest::addRow("xlsx, %s", how) << lists::ExportFormat::Xlsx << readOnly;
        QTest::addRow("vcard, %s", how) << lists::ExportFormat::VCard << readOnly;
        QTest::addRow("csv, %s", how) << lists::ExportFormat::Csv << readOnly;
    }
}

// Makes the target impossible to create, exports, and checks that the error names the target, that
// the earlier file is untouched and that nothing else is left in the folder.
void ContactExportTest::unwritableFolderKeepsEarlierFile()
{
    QFETCH(lists::ExportFormat, format);
    QFETCH(bool, readOnly);
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString folder = readOnly ? dir.path() : dir.filePath("plain");
    // In the read-only case the earlier file is the very file to be replaced. In the other case it
    // is the plain file "plain" standing where a folder is expected, so the target is a path such
    // as plain/ExcelDokum.csv, which cannot exist.
    const QString earlierPath = readOnly ? dir.filePath(lists::ExportFileName("ExcelDokum.xls", format)) : folder;
    const QString target = folder + "/" + lists::ExportFileName("ExcelDokum.xls", format);
    {
        // The inner scope closes the file, and so writes it out, before the folder's permissions
        // change and the export starts.
        QFile earlier(earlierPath);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier export");
    }
    if (readOnly) {
        // The execute permission stays, since without it the files in the folder could not be
        // reached even for reading.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        QFile probe(dir.filePath("probe"));
        // Permissions do not stop a user such as root. The probe finds that out by trying; the
        // write permission is given back before the skip, so the temporary folder can be removed.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may write into read-only folders");
        }
    }
    const QString path = exportRows(kRows, format, lists::DirectoryKind::Companies, dialogs, folder);
    // Restored before the first check, because a failing check returns at once and QTemporaryDir
    // could then not delete the folder's contents.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(path.isEmpty());
    QCOMPARE(dialogs.last().icon, common::Icon::Error);
    const QString text = dialogs.last().text;
    // Only the start and the end of the message are compared, which leaves room for further detail
    // between them.
    QVERIFY2(text.startsWith("AKTARIM DOSYASI KAYDEDİLEMEDİ\rHEDEF:" + target
                             + "\rHEDEF KLASÖRDE DOSYA OLUŞTURULAMADI; KLASÖR YAZMAYA KAPALI OLABİLİR."),
             qPrintable(text));
    QVERIFY(text.endsWith("\rVARSA ÖNCEKİ DOSYA OLDUĞU GİBİ DURUYOR."));
    QFile earlier(earlierPath);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("an earlier export"));
    // Hidden entries are listed as well, so a temporary file left by the failed export would show
    // up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QFileInfo(earlierPath).fileName()});
    // A folder that failed is not where the next chooser starts.
    auto model = modelOf(kRows);
    lists::ExportList(nullptr, model.get(), "ExcelDokum.xls", format, lists::DirectoryKind::Companies);
    // No answer is queued for this second export; it serves only to record where the chooser
    // opens. A bare file name means that no folder was remembered.
    QCOMPARE(dialogs.saveDialogStartPaths.last(), lists::ExportFileName("ExcelDokum.xls", format));
}

// Exports into two folders, then opens a third chooser and cancels it. Each step uses another
// format, which shows that the remembered folder is shared by all formats while the extension
// changes with each.
void ContactExportTest::chooserStartsInTheLastFolder()
{
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir first, second;
    QVERIFY(
        !exportRows(kRows, lists::ExportFormat::Csv, lists::DirectoryKind::Companies, dialogs, first.path()).isEmpty());
    QVERIFY(!exportRows(kRows, lists::ExportFormat::VCard, lists::DirectoryKind::Companies, dialogs, second.path())
                 .isEmpty());
    auto model = modelOf(kRows);
    QVERIFY(!lists::ExportList(nullptr, model.get(), "ExcelDokum.xls", lists::ExportFormat::Xlsx,
                               lists::DirectoryKind::Companies)); // cancelled
    QCOMPARE(dialogs.last().text, QString("İŞLEM İPTAL EDİLDİ"));
    // The first start path is a bare name, so this test depends on no folder being remembered from
    // an earlier one. After that, each chooser starts where the previous successful export went.
    QCOMPARE(dialogs.saveDialogStartPaths,
             (QStringList {"ExcelDokum.csv", QDir(first.path()).filePath("ExcelDokum.vcf"),
                           QDir(second.path()).filePath("ExcelDokum.xlsx")}));
    QCOMPARE(dialogs.fileDialogTitles, QStringList(3, "AKTARIM İÇİN HEDEF SEÇİN"));
}

// The main function needs only the class declaration, so it can stand ahead of the remaining
// definitions.
QTEST_MAIN(ContactExportTest)
void ContactExportTest::exportedFileIsSharedAsTheUmaskAllows_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("mask");
    for (const char* format : {"xls", "xlsx", "vcf", "csv"})
        QTest::newRow(format) << format << 022;
    // The usual 022 takes write permission from group and others; 027 also takes everything from
    // others, so a mode fixed in the exporter could not satisfy both.
    QTest::newRow("xls, a stricter umask") << "xls" << 027;
}

void ContactExportTest::exportedFileIsSharedAsTheUmaskAllows()
{
    // An export is for others to open (a colleague, a mail program): its permissions are the
    // ones any new file of the user gets, not a secret file's.
    QFETCH(QString, format);
    QFETCH(int, mask);
    testsupport::TestFolder app;
    testsupport::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    // The umask belongs to the whole process, not to this test. The guard puts the old one back on
    // every way out, including a check that fails and returns early.
    const mode_t before = ::umask(mode_t(mask));
    const auto restore = qScopeGuard([before] { ::umask(before); });
    QString path;
    // The .xls export has its own entry point, which asks for a folder and not for a file, so the
    // scripted answer goes into a different queue.
    if (format == "xls") {
        auto model = modelOf(kRows);
        dialogs.folders << dir.path();
        QVERIFY(lists::ExportToSpreadsheet(nullptr, model.get(), int(kHeaders.size()), "ExcelDokum.xls"));
        path = QDir(dir.path()).filePath("ExcelDokum.xls");
    } else {
        const lists::ExportFormat f = format == "xlsx"  ? lists::ExportFormat::Xlsx
                                      : format == "vcf" ? lists::ExportFormat::VCard
                                                        : lists::ExportFormat::Csv;
        path = exportRows(kRows, f, lists::DirectoryKind::Companies, dialogs, dir.path());
    }
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask 0777 drops the file type bits. With umask 022 the result must be 0666 & ~022 =
    // 0644, with 027 it must be 0640.
    QCOMPARE(int(st.st_mode & 0777), 0666 & ~mask);
}

// The file written a piece at a time from the list holds, byte for byte, what the whole
// table encoded at once gives, across the joints of the pieces too.
void ContactExportTest::writtenInPiecesAsAWhole_data()
{
    QTest::addColumn<lists::ExportFormat>("format");
    QTest::addColumn<int>("rows");
    QTest::newRow("CSV, a few rows") << lists::ExportFormat::Csv << 3;
    QTest::newRow("CSV, several pieces") << lists::ExportFormat::Csv << 9000;
    QTest::newRow("vCard, several pieces") << lists::ExportFormat::VCard << 9000;
    // With no rows the CSV file holds the header row alone, which must still match.
    QTest::newRow("CSV, no rows") << lists::ExportFormat::Csv << 0;
}

// Calls WriteListFile directly, so no dialogs are involved, and builds the expected bytes with
// WriteCsv or WriteVCards from the same model's texts.
void ContactExportTest::writtenInPiecesAsAWhole()
{
    QFETCH(lists::ExportFormat, format);
    QFETCH(int, rows);
    // A row of cases that are easy to get wrong at a joint: a formula start, leading apostrophes,
    // quotes, a cell of nothing but a line break, and the two halves of an emoji in separate
    // cells, each without its partner.
    QStringList odd(17);
    odd[0] = "=1+2";
    odd[1] = "''-tire, \"tırnak\"";
    odd[2] = QString(QChar(0xD83C)) + "yarım"; // a lone surrogate
    odd[3] = "@" + QString(QChar(0xDF37));
    odd[4] = "\r\n";
    Table table = kRows;
    table << odd;
    Table shown;
    // The three source rows repeat in turn, so with 9000 rows each of them occurs 3000 times, at
    // many different offsets in the file.
    for (int r = 0; r < rows; ++r)
        shown << table[r % table.size()];
    auto model = modelOf(shown);
    QTemporaryDir dir;
    const QString path = dir.filePath("liste");
    QVERIFY(lists::WriteListFile(path, model.get(), format, lists::DirectoryKind::Companies).ok());
    const Table all = lists::CollectListTexts(*model, 17);
    QByteArray whole;
    if (format == lists::ExportFormat::Csv) {
        whole = lists::WriteCsv(all);
    } else {
        std::vector<lists::ContactFields> records;
        // Row 0 of the collected texts is the header row. CSV writes it out, but it must not
        // become a card.
        for (qsizetype r = 1; r < all.size(); ++r) {
            lists::ContactFields f;
            for (int c = 0; c < 17; ++c)
                f[size_t(c)] = all[r][c];
            records.push_back(f);
        }
        whole = lists::WriteVCards(records, lists::DirectoryKind::Companies);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // Makes sure that the large cases really exceed 1 MiB; a smaller file might never reach a
    // joint, and the test would prove nothing about them.
    QVERIFY(rows < 1000 || written.size() > (1 << 20));
    QCOMPARE(written.size(), whole.size());
    // Compared with QVERIFY after the sizes, since a QCOMPARE of such large arrays would add
    // little that is readable to the log.
    QVERIFY(written == whole);
    // The finished file is alone in the folder, with no temporary file beside it, hidden or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"liste"});
}

namespace {

// A list that holds its texts as UTF-8 bytes, as the directory's list does.
class Utf8Model final : public QAbstractTableModel, public lists::Utf8Rows {
public:
    explicit Utf8Model(std::vector<std::array<QByteArray, 17>> rows) : m_rows(std::move(rows)) { }
    // A table's cells have no children, so a valid parent has no rows or columns.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 17; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // The string route decodes the same bytes with Qt, so both routes start from one source
        // and any difference lies in the writers.
        return QString::fromUtf8(m_rows[size_t(index.row())][size_t(index.column())]);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        return o == Qt::Horizontal && role == Qt::DisplayRole ? kHeaders.value(section) : QVariant();
    }
    // Fills 17 views, so fields must have room for that many. They point into m_rows and copy
    // nothing, which makes them valid as long as the model lives. The rows never change after
    // construction, so concurrent calls only read.
    void utf8Row(int row, std::string_view* fields) const override
    {
        for (size_t c = 0; c < 17; ++c)
            fields[c] = std::string_view(m_rows[size_t(row)][c].constData(), size_t(m_rows[size_t(row)][c].size()));
    }

private:
    std::vector<std::array<QByteArray, 17>> m_rows;
};

// Bytes that each writer treats apart: formula starts, separators, quotes, line breaks, blanks
// a name is trimmed of (Unicode ones too), texts folded inside a character, bytes that are not
// UTF-8 and a leading byte order mark, which Qt's strings drop or replace.
const QList<QByteArray> kTrickyCells = {"",
                                        "=1+2",
                                        "''-tire",
                                        "'",
                                        "''",
                                        "+90 532 111 22 33",
                                        "@ad",
                                        "\tsekme",
                                        "\rsatır",
                                        "-",
                                        "\"",
                                        "a\"b\"\"c",
                                        "x;y",
                                        "x,y",
                                        "ARKA\\BAHÇE",
                                        "satır\r\nsatır\nsatır\rsatır",
                                        "  AHMET  ALİ   YILMAZ  ",
                                        "\xC2\xA0"
                                        "AHMET\xC2\xA0",
                                        "\xE3\x80\x80"
                                        "ALİ VELİ\xE3\x80\x80",
                                        "\xC2\x85X Y\xE2\x80\xA8",
                                        "YILMAZ",
                                        " ",
                                        "ÇAĞDAŞ GIDA A.Ş.",
                                        QByteArray("Ş").repeated(60) + QByteArray("🏢").repeated(30),
                                        QByteArray("a").repeated(74) + "Ş;,",
                                        "\xC3",
                                        "\xC0\xAF",
                                        "\xED\xA0\x80",
                                        "\xF4\x90\x80\x80",
                                        "a\xFF"
                                        "b",
                                        "\x80",
                                        "\xEF\xBB\xBF"
                                        "BOM",
                                        "x\xEF\xBB\xBF"
                                        "ortada",
                                        "\xEF\xBF\xBE",
                                        "\xF0\x9F\x8C\xB7 LALE",
                                        "\xE0\x9F\x80"};

} // namespace

// A list that hands out its bytes is written from them on several threads; the file holds,
// byte for byte, what the same list written from its strings holds, consent included.
void ContactExportTest::bytesOfAListGiveWhatTheirTextsGive_data()
{
    QTest::addColumn<lists::ExportFormat>("format");
    QTest::addColumn<lists::DirectoryKind>("kind");
    QTest::addColumn<bool>("consent");
    // Consent is given for the company rows and left out for the person rows, so each format is
    // written once with it and once without.
    QTest::newRow("CSV, companies") << lists::ExportFormat::Csv << lists::DirectoryKind::Companies << true;
    QTest::newRow("CSV, persons") << lists::ExportFormat::Csv << lists::DirectoryKind::Persons << false;
    QTest::newRow("vCard, companies") << lists::ExportFormat::VCard << lists::DirectoryKind::Companies << true;
    QTest::newRow("vCard, persons") << lists::ExportFormat::VCard << lists::DirectoryKind::Persons << false;
}

void ContactExportTest::bytesOfAListGiveWhatTheirTextsGive()
{
    QFETCH(lists::ExportFormat, format);
    QFETCH(lists::DirectoryKind, kind);
    QFETCH(bool, consent);
    // Every tricky text in every column, over several blocks of rows.
    std::vector<std::array<QByteArray, 17>> bytes(7000);
    for (size_t r = 0; r < bytes.size(); ++r) {
        // Within the first 37 rows r / 37 is 0, and as 7 shares no factor with the 36 texts, each
        // column meets every text there. Later the division shifts the pattern by one every 37
        // rows. For row 40 and column 2: 280 + 6 + 1 = 287, and 287 % 36 = 35, the last text.
        for (size_t c = 0; c < 17; ++c)
            bytes[r][c] = kTrickyCells[qsizetype((r * 7 + c * 3 + r / 37) % size_t(kTrickyCells.size()))];
    }
    Utf8Model fromBytes(bytes);
    // CollectListTexts puts the header row first, and modelOf sets the headers itself, so mid(1)
    // drops it. The result is a plain item model without the byte interface, which forces the
    // writer to go through strings.
    const auto fromStrings = modelOf(lists::CollectListTexts(fromBytes, 17).mid(1));
    // The consent texts come as strings even for the list of bytes, so they have difficult cases
    // of their own: empty, a formula start with a separator and quotes, and a lone surrogate. Row
    // 6 gets the third one, as 6 % 4 = 2.
    const QStringList consents = {"İZİNLİ", "", "=RET;\"x\"", QString(QChar(0xD83C)) + "yarım"};
    const lists::ConsentOfRow consentOf = [&](int row) { return consents[row % consents.size()]; };
    QTemporaryDir dir;
    const QString ours = dir.filePath("baytlar");
    const QString theirs = dir.filePath("metinler");
    // A default ConsentOfRow is an empty function and stands for a list without consent. Both
    // files get the same choice, or they could not be equal.
    QVERIFY(lists::WriteListFile(ours, &fromBytes, format, kind, consent ? consentOf : lists::ConsentOfRow()).ok());
    QVERIFY(lists::WriteListFile(theirs, fromStrings.get(), format, kind, consent ? consentOf : lists::ConsentOfRow())
                .ok());
    QFile a(ours), b(theirs);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray written = a.readAll(), expected = b.readAll();
    // Guards against two equal but nearly empty files passing, and keeps the list large enough to
    // be worth dividing.
    QVERIFY(expected.size() > (1 << 20));
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}

// The byte helpers against Qt's own decoding, on texts made of the bytes that matter.
void ContactExportTest::utf8TextsAsQtStringsGiveThem()
{
    // Single bytes of every kind, and whole characters that matter: the mark, Unicode blanks.
    QList<QByteArray> pieces = {"\xEF\xBB\xBF", "\xC2\xA0",         "\xC2\x85",     "\xE3\x80\x80", "\xE2\x80\xA8",
                                "\xC4\xB0",     "\xF0\x9F\x8F\xA2", "\xED\x9F\xBF", "\xEF\xBF\xBF"};
    for (const char c : QByteArray("\x00\x09\x0A\x0D\x20"
                                   "a'\"\x7F\x80\x85\x8F\x90\x9F\xA0\xA8\xBB\xBF\xBE\xC0\xC1\xC2\xC3"
                                   "\xDF\xE0\xE2\xE3\xED\xEF\xF0\xF4\xF5\xFF",
                                   36))
        pieces << QByteArray(1, c);
    // A fixed seed gives the same 50,000 texts on each run, so a failure can be repeated. The
    // multiplication is meant to wrap around, which is well defined for unsigned numbers.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after very short
        // cycles, which would show in the remainders taken below.
        return seed >> 16;
    };
    QByteArray scratch;
    for (int i = 0; i < 50000; ++i) {
        QByteArray text;
        // From 0 to 6 pieces, so empty texts are covered as well. Pieces join at random: a lead
        // byte may meet a fitting continuation byte and form a character, or stay broken.
        const int length = int(next() % 7);
        for (int k = 0; k < length; ++k)
            text += pieces.at(qsizetype(next() % quint32(pieces.size())));
        const QString string = QString::fromUtf8(text);
        // The view must equal what Qt gives after decoding and encoding again, where a leading
        // mark is dropped and invalid bytes become U+FFFD. It is used up within this round, before
        // text goes away and scratch is used again.
        const std::string_view view = lists::AsQtUtf8(std::string_view(text.constData(), size_t(text.size())), scratch);
        const QByteArray given(view.data(), qsizetype(view.size()));
        // Compared as hex, so that a failure shows the exact bytes, even unprintable ones.
        QCOMPARE(given.toHex(' '), string.toUtf8().toHex(' '));
        // Trimming starts from the view already brought into Qt's form, not from the raw text. It
        // has to remove the same Unicode blanks as QString::trimmed, such as U+00A0 and U+3000,
        // which take two and three bytes.
        const std::string_view trimmed = lists::TrimmedUtf8(view);
        QCOMPARE(QByteArray(trimmed.data(), qsizetype(trimmed.size())).toHex(' '),
                 string.trimmed().toUtf8().toHex(' '));
    }
}

#include "tst_contactexport.moc"
