/*
 * Exercises a company and person directory end to end: rows are written through the record
 * functions or plain SQL, read back through the search, the in-memory copy or the list widget, and
 * compared in order. Each test starts from a fresh data folder, a set of scripted dialog answers,
 * a host widget and one company list, and tears them down again in the opposite order. Answers to
 * questions are queued before the click or key that raises them. Checks on what was stored open a
 * connection of their own, so they never rely on what a window shows.
 */
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "directory/binwindow.h"
#include "directory/bytesearch.h"
#include "directory/directorydata.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "lists/export.h"
#include "lists/naturalsort.h"
#include "persons/personprofile.h"
#include "persons/personwindow.h"
#include "store/changes.h"
#include "store/connection.h"
#include "store/serversettings.h"
#include "store/turkish.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"
#include "ui/textwidth.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <numeric>

using directory::DirectoryList;
using directory::DirectoryRow;
using Record = std::array<QString, 17>;

namespace {

// Builds a row by column position: 0 is the category, 1 the name, 3 a mobile number, 4 an office
// number, 8 a fax, 11 the city, 14 the e-mail, 15 the web address and 16 the street address. Pairs
// are applied in the order given, after the first two cells, so a later pair wins over an earlier
// one. Positions must lie in 0 to 16, since the array's operator does not check them. Cells not
// given stay null strings.
Record record(const QString& category, const QString& name, std::initializer_list<std::pair<int, QString>> more = {})
{
    Record r;
    r[0] = category;
    r[1] = name;
    for (const auto& [column, value] : more)
        r[column] = value;
    return r;
}

// Keeps the order of the rows, so a comparison with an expected list checks the sorting of a
// search as well as which rows it found.
QStringList names(const std::vector<DirectoryRow>& rows)
{
    QStringList out;
    for (const DirectoryRow& r : rows)
        out << r.cells[1];
    return out;
}

// Reads the names from the list's model and not from the database. A test that compares this right
// after a write therefore proves that the list itself took the change over.
QStringList listedNames(DirectoryList& list)
{
    QStringList out;
    for (int i = 0; i < list.model()->rowCount(); ++i)
        out << list.model()->row(i).cells[1];
    return out;
}

// The search goes through the whole tree below parent and gives one match, even when several
// windows with the same object name are open. Tests that open a second window of a kind take the
// last entry of findChildren instead. A name that is not there gives null, with a line in the test
// log that tells which one.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qWarning("no child %s", name);
    return w;
}

QString cell(const QString& table, const QString& column, const QString& where, const QVariantList& params)
{
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select(QStringLiteral("select %1 from %2 where %3").arg(column, table, where), params);
    return rs.atEnd() ? QStringLiteral("<none>") : rs.textAt(0);
}

// A count query gives one row even for an empty table, so no end check is needed before reading
// the first column.
int count(const QString& table)
{
    store::Connection db(store::kFirmalarFile);
    return db.select(QStringLiteral("select count(*) from %1").arg(table)).textAt(0).toInt();
}

} // namespace

namespace {
// Clicks the middle of a column's heading. The position is taken in the viewport, so horizontal
// scrolling is already accounted for: a section that starts at 100 and is 80 wide is clicked at
// 140. The section has to be visible for the click to land on it, hence the wide host windows in
// the tests that use this.
void clickHeader(QTableView* view, int section)
{
    QHeaderView* header = view->horizontalHeader();
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}
} // namespace

// Receives the addresses the program hands to the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Kept in the order of opening, so comparing it with a list of one address also proves that
    // nothing was opened twice.
    QList<QUrl> urls;
public slots:
    // Has to be a slot with this very name: QDesktopServices looks the method up by the string
    // "open" given to setUrlHandler, so renaming it breaks the call at run time and not at compile
    // time.
    void open(const QUrl& url) { urls << url; }
};

// Qt Test runs the private slots as tests in the order declared here, with init before and cleanup
// after each one, and again for each row of a data table. A slot whose name ends in _data fills
// the table for the test of the same name and is not run as a test itself. A new test must be
// declared under private slots, or it compiles and is never run.
class DirectoryTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void search_data();
    void search();
    void numberSearchFindsTheDigits_data();
    void numberSearchFindsTheDigits();
    void allCategoriesListsOrphansAndOlderRows();
    void byteSearchFindsEveryPlace();
    void widthBoundsAreNeverBelowTheMeasuredWidth_data();
    void widthBoundsAreNeverBelowTheMeasuredWidth();

    void addStoresTurkishUpperAndEmailAsTyped();
    void unstorableCharactersLeaveBeforeTheSave();
    void addChecksCategoryFirstAndNoStillRefills();
    void addKeys();
    void addFailureKeepsTypedText();
    void otherFailuresAreReported();
    void editOnlyTheSelectedRowTurkishUpper();
    void editKeepsDeletedCategoryAndMovesCompany();
    void editNeverCutsALongField_data();
    void editNeverCutsALongField();
    void deleteOnlySelectedAndEmptyList();
    void deletedRecordComesBackFromTheBin_data();
    void deletedRecordComesBackFromTheBin();
    void binKeepsThirtyDaysAndReportsWhatIsGone();
    void detailsShowRowAndOpenMessage();
    void categoryWindow();

    void headerClicksSortAndExportWritesTheListAsShown();
    void headerSortOrdersNumbersAndExtensions();
    void headerSortIsTheStableNaturalOrder_data();
    void headerSortIsTheStableNaturalOrder();
    void anotherProgramsWriteShowsWithoutAClick();
    void listFollowsTheKeysTyped();
    void columnWidthsAreTheExactWidestCell();
    void columnWidthsOfALargeListAreTheExactWidestShown();
    void readListsByNameTheTurkishWay();
    void readHoldsEveryCellInTurkishUpperCase();
    void anotherProgramsWriteIsShownAtTheNextSearch();
    void exportWritesTheHeldBytesAsTheirTexts();
    void refreshKeepsTheSelectedCompany();
    void readBeforeTheListCatchesUpWithLaterWrites();
    void largeTableIsReadOffTheWindowThread();
    void ownWritesUpdateTheListInMemory();
    void otherProgramsWritesAreReadRowByRow_data();
    void otherProgramsWritesAreReadRowByRow();
    void manyRowsWrittenElsewhereAreReadOnSeveralConnections();
    void writeCommittedAfterTheReadIsSeen();
    void tabLeavesTheListAndCtrlFFindsTheSearchBox();
    void detailsAreReadOnlyAndOpenAddresses_data();
    void detailsAreReadOnlyAndOpenAddresses();
    void emptyDirectorySaysWhatToDoFirst();
    void personFilterWaitsForSearch();
    void personRecordsDiffer();
    void companyMailConsentIsShownAndSet();
    void personWindowKeysAndMessage();

private:
    // The three owners are declared folder first and host last. Should they ever be destroyed by
    // the class itself, the members go in reverse, so the windows still go before the data folder
    // they read from.
    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<QWidget> m_host;
    // Made in init with m_host as its parent and never deleted here: it goes when cleanup resets
    // the host. The pointer is stale from then until the next init sets it again.
    DirectoryList* m_list = nullptr;
    QStringList m_messages; // recipient | subject of opened message windows
};

// The data folder comes first and the list last, so everything the list may read is in place when
// it is built. The handler for opening messages is replaced on each run, and records the recipient
// and subject as "to|subject" in place of opening a window.
void DirectoryTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    m_host = std::make_unique<QWidget>();
    m_list = new DirectoryList(companies::CompanyProfile(), m_host.get());
    m_messages.clear();
    directory::SetOpenMessage(
        [this](QWidget*, const QString& to, const QString& subject) { m_messages << to + "|" + subject; });
}

// The host goes first, taking the list and the windows opened from it along, while the dialogs and
// the data folder they use still exist. Resetting the folder earlier would pull the database from
// under a live list.
void DirectoryTest::cleanup()
{
    m_host.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void DirectoryTest::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("category"); // empty: all
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all, by name") << ""
                                  << "" << QStringList {"ÇAĞ GIDA", "IŞIK TEKSTİL", "İSTANBUL BOYA", "ZEYTİN AŞ"};
    // The letter is compared in upper case. It stands in three of the four records; the one left
    // out has neither a name, category nor city with an A in it.
    QTest::newRow("search sorts the found by name") << "a"
                                                    << "" << QStringList {"ÇAĞ GIDA", "İSTANBUL BOYA", "ZEYTİN AŞ"};
    QTest::newRow("ist finds İ and lower e-mail") << "ist"
                                                  << "" << QStringList {"İSTANBUL BOYA", "ZEYTİN AŞ"};
    // Typed in capitals the text keeps its dotless I, so İSTANBUL does not match. The one hit is
    // the record whose city cell holds exactly "IST".
    QTest::newRow("IST finds neither") << "IST"
                                       << "" << QStringList {"IŞIK TEKSTİL"};
    // One record ends its name in BOYA and has AHMET in the very next column. Cells are searched
    // one at a time, so text running over the border between two of them is no match.
    QTest::newRow("text spanning two columns") << "BOYAAHMET"
                                               << "" << QStringList {};
    // The record in category GIDA has no blank before the word and is not found, which shows that
    // the search text is not trimmed.
    QTest::newRow("leading space kept") << " GIDA"
                                        << "" << QStringList {"ÇAĞ GIDA"};
    // One hit comes from a name, the other from the category cell alone, as ZEYTİN AŞ has the word
    // nowhere else.
    QTest::newRow("category text searched") << "gıda"
                                            << "" << QStringList {"ÇAĞ GIDA", "ZEYTİN AŞ"};
    // The filter compares the category cell and not the name: ÇAĞ GIDA is filed under YAŞ SEBZE
    // and stays out.
    QTest::newRow("category filter") << ""
                                     << "GIDA" << QStringList {"ZEYTİN AŞ"};
    QTest::newRow("filter and search combine") << "boya"
                                               << "GIDA" << QStringList {};
}

// The records go in as İ, Z, I, Ç, unlike the order expected, so the order of the result must come
// from the search. An empty category in the data table turns into the flag that asks for all
// categories; otherwise the flag is false and the category text counts.
void DirectoryTest::search()
{
    QFETCH(QString, text);
    QFETCH(QString, category);
    QFETCH(QStringList, expected);
    directory::InsertRecord("KAYITLAR", record("BOYA", "İSTANBUL BOYA", {{2, "AHMET"}}));
    directory::InsertRecord("KAYITLAR", record("GIDA", "ZEYTİN AŞ", {{14, "info@istinye.com"}}));
    directory::InsertRecord("KAYITLAR", record("TEKSTİL", "IŞIK TEKSTİL", {{11, "IST"}}));
    directory::InsertRecord("KAYITLAR", record("YAŞ SEBZE", "ÇAĞ GIDA"));
    const auto rows = directory::DetayliAra("KAYITLAR", text, category.isEmpty(), category);
    QCOMPARE(names(rows), expected);
}

// The numbers behind the expected names, with blanks and signs taken out: ALFA has 02125551234 as
// office number, BETA 05325551299 as mobile, DELTA 0212555123435 as fax. GAMA has its digits in
// the name, which is ordinary text and matches only as written.
void DirectoryTest::numberSearchFindsTheDigits_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // The digits 5551234 stand inside the numbers of ALFA and DELTA. GAMA is found because its
    // name holds the text exactly as typed, blanks included.
    QTest::newRow("local part, written otherwise") << "KAYITLAR"
                                                   << "555 12 34" << QStringList {"ALFA", "DELTA", "GAMA 555 12 34"};
    // With the area code the text no longer occurs in GAMA's name, so just the two records matched
    // by their digits remain.
    QTest::newRow("with the area code") << "KAYITLAR"
                                        << "0212 555 12 34" << QStringList {"ALFA", "DELTA"};
    // The stored numbers begin with 0212 and not with 90, so the country code typed in front must
    // not keep them from being found.
    QTest::newRow("international form") << "KAYITLAR"
                                        << "+90 (212) 555-1234" << QStringList {"ALFA", "DELTA"};
    // The digits 55512 also start the end of BETA's number, 5551299. GAMA drops out this time, for
    // its name has blanks where the search text has a hyphen.
    QTest::newRow("a fragment") << "KAYITLAR"
                                << "555-12" << QStringList {"ALFA", "BETA", "DELTA"};
    // A letter in the text makes it a search for words. The digits 1234 on their own would have
    // met two of the records, so an empty result shows that they were not looked for.
    QTest::newRow("words are text as before") << "KAYITLAR"
                                              << "12 34 sokak" << QStringList {};
    QTest::newRow("two digits are text") << "KAYITLAR"
                                         << "99" << QStringList {"BETA"};
    // The person's mobile is stored in column 4, while column 3 holds the identity number. The
    // blanks typed do not matter, as the search goes by the digits.
    QTest::newRow("a person's mobile, not the identity number") << "KISILER"
                                                                << "532 777 66 55" << QStringList {"CAN"};
    // The digits equal those of the identity number, but that cell is not among the ones compared
    // by digits, and as text the blanks do not occur in it. So nobody is found.
    QTest::newRow("identity number found as text only") << "KISILER"
                                                        << "1234 5678 901" << QStringList {};
}

// Companies and the person are inserted for each row of the data table, and the table name picks
// the list to search. The person list is a local object with the host as parent: it ends with the
// function, before the host does, and takes itself off its parent. The text is set before the
// search, as DetayliAra reads the box.
void DirectoryTest::numberSearchFindsTheDigits()
{
    QFETCH(QString, table);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    directory::InsertRecord("KAYITLAR", record("GIDA", "ALFA", {{4, "(0212) 555-1234"}}));
    directory::InsertRecord("KAYITLAR", record("GIDA", "BETA", {{3, "0532 555 12 99"}}));
    directory::InsertRecord("KAYITLAR", record("GIDA", "GAMA 555 12 34"));
    directory::InsertRecord("KAYITLAR", record("GIDA", "DELTA", {{8, "0212 555 12 34 / 35"}}));
    directory::InsertRecord("KISILER", record("AİLE", "CAN", {{3, "12345678901"}, {4, "0532 777 66 55"}}));
    DirectoryList persons(persons::PersonProfile(), m_host.get());
    DirectoryList& list = table == QLatin1String("KISILER") ? persons : *m_list;
    list.KATEGORIYukle();
    list.searchBox()->setText(text);
    list.DetayliAra();
    QCOMPARE(listedNames(list), expected);
}

// A company whose category no longer exists, and one whose category is NULL, must both be listed
// when no category is chosen. The test loosens the table first, since its columns do not take NULL
// as created.
void DirectoryTest::allCategoriesListsOrphansAndOlderRows()
{
    directory::AddCategory("KATEGORI", "gıda");
    directory::InsertRecord("KAYITLAR", record("SİLİNMİŞ", "ESKİ FİRMA"));
    {
        // A row of an older file whose table allowed absent values.
        store::Connection db(store::kFirmalarFile);
        // The server can drop the constraints in place. SQLite has no such statement, so there the
        // table is renamed, made again with untyped columns and filled from the renamed one. The
        // column list has to name the same columns in the same order as the select that copies
        // them.
        if (db.isServer())
            db.executeScript("alter table KAYITLAR alter column kategori drop not null, "
                             "alter column email drop not null");
        else
            db.executeScript(
                "alter table KAYITLAR rename to K; create table KAYITLAR (kodu integer primary key, "
                "kategori, firma_adi, ilgili1, cep1, is1, is2, ilgili2, cep2, faks1, faks2, ulke, sehir, "
                "ilce, postakodu, email, web, acikadres); insert into KAYITLAR select kodu, kategori, firma_adi, "
                "ilgili1, cep1, is1, is2, ilgili2, cep2, faks1, faks2, ulke, sehir, ilce, postakodu, email, "
                "web, acikadres from K;");
        db.execute("insert into KAYITLAR (kategori, firma_adi, email) values (NULL, ?, NULL)", {"NULLLU"});
    }
    m_list->DetayliAra();
    m_list->KATEGORIYukle();
    // One entry for all categories and one for GIDA. The category of the orphaned company is not
    // offered, since the box is filled from the category table and not from the companies.
    QCOMPARE(m_list->categoryBox()->count(), 2);
    QCOMPARE(m_list->categoryBox()->itemText(1), QString("GIDA"));
    QCOMPARE(listedNames(*m_list), (QStringList {"ESKİ FİRMA", "NULLLU"}));
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 2"));
    // The model has one more column than the seventeen shown; it takes no width.
    QCOMPARE(m_list->view()->columnWidth(17), 0);
    // Row 1 is the company stored with a NULL e-mail, which the list shows as an empty cell.
    QCOMPARE(m_list->model()->index(1, 14).data().toString(), QString());
    m_list->categoryBox()->setCurrentIndex(1); // refills at once
    QCOMPARE(listedNames(*m_list), QStringList {});
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 0"));
}

// The same on a desk's file and on the server: nothing after U+0000 is lost on either, and
// the user is told what left.
// The search's scan over a range of rows finds what a plain search finds: keys of one to
// forty bytes, matches that overlap, that straddle its sixteen-byte steps or end the text,
// and a caller going on past each match by a varying length.
void DirectoryTest::byteSearchFindsEveryPlace()
{
    // A fixed seed makes the 400 rounds the same on each run, so the round number in a failure
    // message is enough to find the case again.
    QRandomGenerator random(7);
    for (int round = 0; round < 400; ++round) {
        // Few distinct bytes, so that keys are met often; some of them of Turkish letters.
        const char alphabet[] = {'A', 'N', 'K', '\0', '\xC4', '\xB0'};
        // The upper limit of bounded is left out, so texts are 0 to 199 bytes long and the empty
        // text is among the possible cases.
        std::string text(size_t(random.bounded(0, 200)), 'A');
        for (char& c : text)
            c = alphabet[random.bounded(int(sizeof alphabet))];
        // Every tenth round draws a key of 1 to 40 bytes, the others one of 1 to 4. Short keys are
        // met often by chance; the long ones reach past a single sixteen-byte step.
        std::string key(size_t(random.bounded(1, round % 10 == 0 ? 41 : 5)), 'A');
        // Keys are drawn from the first three letters of the alphabet only, while the text may
        // also hold zeros and the bytes of Turkish letters between them.
        for (char& c : key)
            c = alphabet[random.bounded(3)];
        // A chance match at the end of the text is rare, so every third round writes the key
        // there. This is the place where a scan in fixed steps has fewer bytes left than one step
        // takes.
        if (round % 3 == 0 && text.size() >= key.size())
            text.replace(text.size() - key.size(), key.size(), key); // at the very end
        // The caller goes on 1 to 19 bytes after the start of a match. In "AAAA" with the key
        // "AA", a step of 1 gives the places 0, 1 and 2, and a step of 2 gives 0 and 2. Larger
        // steps may lead past the end of the text, which has to end the search quietly.
        const size_t skip = size_t(random.bounded(1, 20));
        std::vector<size_t> expected;
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + skip))
            expected.push_back(at);
        std::vector<size_t> got;
        // The value returned by the callback is where the scan goes on, so the expected list above
        // has to step in the same way from each place found.
        directory::ForEachMatch(text, key, [&](size_t at) {
            got.push_back(at);
            return at + skip;
        });
        QVERIFY2(
            got == expected,
            qPrintable(QString("round %1: %2 found, %3 expected").arg(round).arg(got.size()).arg(expected.size())));
    }
}

// A width bound is never below the measured width: the list measures only the cells whose
// bound passes the widest measured, whatever their letters.
void DirectoryTest::widthBoundsAreNeverBelowTheMeasuredWidth_data()
{
    // Each row is a kind of text where adding up single characters may differ from measuring the
    // whole: pairs of letters that move together, characters of two to four UTF-8 bytes, a line
    // break, and a long run in which small roundings could add up.
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "ANKARA GIDA LTD";
    QTest::newRow("kerned") << "AVATAR WAVE TAVUK";
    QTest::newRow("Turkish") << "ĞİŞÇÖÜ ığüşöç";
    QTest::newRow("line break") << "ÇARŞI CAD.\nNO 7";
    QTest::newRow("beyond the table") << "€ ₺ 中文";
    QTest::newRow("surrogate pair") << "A 😀 B";
    QTest::newRow("long") << QString(500, QChar(u'W'));
}

// Compares the bound, taken from UTF-8 bytes, with what Qt measures for the same text in the same
// font. Using the font of table views matters, since widths from another font would say nothing
// about the list.
void DirectoryTest::widthBoundsAreNeverBelowTheMeasuredWidth()
{
    QFETCH(QString, text);
    const QFont font = QApplication::font("QTableView");
    const ui::TextWidthEstimator estimator(font);
    const QByteArray utf8 = text.toUtf8();
    // Counted in sixteenths of a pixel, while the measured width is in whole pixels. The allowance
    // of 8 sixteenths is the half pixel that rounding may add: a text 100.5 wide measures 101, and
    // 16 * 101 - 8 gives 1608, which is exactly 16 * 100.5.
    const int bound = estimator.sixteenthBoundUtf8(utf8.constData(), utf8.size());
    const int measured = QFontMetrics(font).horizontalAdvance(text);
    QVERIFY2(bound >= 16 * measured - 8, qPrintable(QString("%1 for %2").arg(bound).arg(measured)));
    // Nor far above the advances of its characters one by one.
    QVERIFY(bound <= 16 * estimator.estimate(text) + 16);
}

// Puts a character that cannot be stored into three boxes and saves. The characters must be gone
// from the database, the text around them must stay, and the message must name the three fields in
// the order of the window.
void DirectoryTest::unstorableCharactersLeaveBeforeTheSave()
{
    directory::AddCategory("KATEGORI", "gıda");
    m_list->KATEGORIYukle();
    m_list->addRecord();
    auto* form = child<QDialog>(m_host.get(), "Form2");
    QVERIFY(form);
    child<QComboBox>(form, "Combo1")->setCurrentIndex(0);
    // The zero stands in the middle, so anything that stops at U+0000 would store "ÖNCE" alone.
    // What is expected is "ÖNCESONRA", both halves joined.
    child<QLineEdit>(form, "Text2")->setText(QString("önce") + QChar(0) + "sonra" + QChar(0xFFFF));
    child<QLineEdit>(form, "Text15")->setText(QString("a@b.c") + QChar(0xFFFE));
    // The line break is a control character too, yet it stays in the address: the escape character
    // goes and the break is stored.
    child<QPlainTextEdit>(form, "Text17")->setPlainText(QString("çarşı") + QChar(0x1B) + "\nno 1");
    // Queued before the key is pressed, because the key runs the whole save, question included,
    // before it returns.
    m_dialogs->yesNo.enqueue(true);
    QTest::keyClick(child<QLineEdit>(form, "Text2"), Qt::Key_F2);
    // The notice about removed characters is the first dialog shown, ahead of the question whether
    // to add the company.
    QCOMPARE(m_dialogs->shownTexts().first(),
             QString("ŞU ALANLARDAKİ SAKLANAMAYAN KARAKTERLER (DENETİM KARAKTERLERİ, U+FFFE, U+FFFF) ÇIKARILDI: "
                     "FİRMA ADI, E-MAIL, AÇIK ADRES"));
    QCOMPARE(cell("KAYITLAR", "firma_adi", "1 = 1", {}), QString("ÖNCESONRA"));
    QCOMPARE(cell("KAYITLAR", "email", "1 = 1", {}), QString("a@b.c"));
    QCOMPARE(cell("KAYITLAR", "acikadres", "1 = 1", {}), QString("ÇARŞI\nNO 1"));
}

// Most fields are stored in Turkish upper case, so "istanbul" becomes "İSTANBUL" with a dotted
// capital, while e-mail and web address keep the letters typed. The apostrophe in the name also
// shows that a quote in a value does not disturb the statement that stores it.
void DirectoryTest::addStoresTurkishUpperAndEmailAsTyped()
{
    directory::AddCategory("KATEGORI", "gıda");
    m_list->KATEGORIYukle();
    m_list->addRecord();
    auto* form = child<QDialog>(m_host.get(), "Form2");
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QString("FİRMA EKLE"));
    child<QComboBox>(form, "Combo1")->setCurrentIndex(0);
    child<QLineEdit>(form, "Text2")->setText("şişli kuruyemiş'çi");
    child<QLineEdit>(form, "Text12")->setText("istanbul");
    child<QLineEdit>(form, "Text15")->setText("Ali@Sisli.com");
    child<QLineEdit>(form, "Text16")->setText("www.sisli.com");
    child<QPlainTextEdit>(form, "Text17")->setPlainText("çarşı sok.\nno 1");
    m_dialogs->yesNo.enqueue(true);
    // The key is pressed in the city box and not in the name box: F2 saves from whichever field
    // has the cursor.
    QTest::keyClick(child<QLineEdit>(form, "Text12"), Qt::Key_F2);
    QCOMPARE(m_dialogs->last().text, QString("BU FİRMAYI EKLEMEK İSTİYOR MUSUNUZ?"));
    QVERIFY(m_dialogs->last().question);
    QCOMPARE(cell("KAYITLAR", "firma_adi", "1 = 1", {}), QString("ŞİŞLİ KURUYEMİŞ'Çİ"));
    QCOMPARE(cell("KAYITLAR", "sehir", "1 = 1", {}), QString("İSTANBUL"));
    QCOMPARE(cell("KAYITLAR", "email", "1 = 1", {}), QString("Ali@Sisli.com"));
    QCOMPARE(cell("KAYITLAR", "web", "1 = 1", {}), QString("www.sisli.com"));
    QCOMPARE(cell("KAYITLAR", "acikadres", "1 = 1", {}), QString("ÇARŞI SOK.\nNO 1"));
    // The boxes are emptied, the category kept, the list refilled.
    QCOMPARE(child<QLineEdit>(form, "Text2")->text(), QString());
    QCOMPARE(child<QComboBox>(form, "Combo1")->currentText(), QString("GIDA"));
    QCOMPARE(listedNames(*m_list), QStringList {"ŞİŞLİ KURUYEMİŞ'Çİ"});
}

// Walks through the checks of the add window in their order: category, then name, then the
// question. Each step mends one thing and clicks again, so a change in the order of the checks
// shows up as the wrong message.
void DirectoryTest::addChecksCategoryFirstAndNoStillRefills()
{
    directory::AddCategory("KATEGORI", "boya");
    m_list->addRecord();
    auto* form = child<QDialog>(m_host.get(), "Form2");
    auto* save = child<QPushButton>(form, "Button1");
    // A category exists but none is chosen when the window opens, so the first click must stop
    // there, although the name is missing as well.
    save->click();
    QCOMPARE(m_dialogs->shownTexts(), QStringList {"LÜTFEN FİRMA İÇİN BİR KATEGORİ SEÇİNİZ YADA KATEGORİ EKLEYİNİZ."});
    QCOMPARE(m_dialogs->last().title, QString("UYARI"));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    child<QComboBox>(form, "Combo1")->setCurrentIndex(0);
    save->click();
    QCOMPARE(m_dialogs->last().text, QString("LÜTFEN FİRMA ADI YAZINIZ."));
    // A name of blanks counts as written: the next dialog is the question and not the message
    // about a missing name.
    child<QLineEdit>(form, "Text2")->setText("   ");
    child<QLineEdit>(form, "Text3")->setText("biri");
    m_dialogs->yesNo.enqueue(false);
    save->click();
    QCOMPARE(m_dialogs->last().text, QString("BU FİRMAYI EKLEMEK İSTİYOR MUSUNUZ?"));
    QCOMPARE(count("KAYITLAR"), 0);
    // Answering no stores nothing, yet the boxes are emptied just as after a save.
    QCOMPARE(child<QLineEdit>(form, "Text3")->text(), QString());
}

// Keys in the boxes of the add window: the double quote is swallowed, the apostrophe is kept, and
// Enter goes on to the next box without saving.
void DirectoryTest::addKeys()
{
    directory::AddCategory("KATEGORI", "boya");
    m_list->addRecord();
    auto* form = child<QDialog>(m_host.get(), "Form2");
    form->show();
    auto* name = child<QLineEdit>(form, "Text2");
    name->setFocus();
    QTest::keyClicks(name, "A\"B'C");
    QCOMPARE(name->text(), QString("AB'C"));
    // Makes the window the active one and gives the name box the focus again, so that the move
    // caused by Enter can be read from the window's focus widget.
    QApplication::setActiveWindow(form);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(form->focusWidget(), child<QLineEdit>(form, "Text3"));
    // No dialog and no stored row: had Enter set off the default button, the message about the
    // missing category would have been shown.
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(count("KAYITLAR"), 0);
}

// The save fails after the question was answered with yes. The window must show a database error
// and keep the typed name, in lower case as it was typed, so the user can try again.
void DirectoryTest::addFailureKeepsTypedText()
{
    directory::AddCategory("KATEGORI", "boya");
    m_list->addRecord();
    auto* form = child<QDialog>(m_host.get(), "Form2");
    child<QComboBox>(form, "Combo1")->setCurrentIndex(0);
    child<QLineEdit>(form, "Text2")->setText("yazılan firma");
    // The data file goes away while the window is open (a removed disk, a restore).
    QVERIFY(m_folder->loseDirectory());
    m_dialogs->yesNo.enqueue(true);
    child<QPushButton>(form, "Button1")->click();
    // The folder has to be back before the rows are counted, as the count opens the same database
    // file.
    QVERIFY(m_folder->regainDirectory());
    QCOMPARE(count("KAYITLAR"), 0);
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QVERIFY(m_dialogs->last().text.contains("VERİTABANI"));
    QCOMPARE(child<QLineEdit>(form, "Text2")->text(), QString("yazılan firma"));
}

// Opens the edit and category windows while the database is there, then takes it away and uses
// each. Saving reports the failure and leaves the typed text alone, and after the folder is back
// the stored row and the category are what they were.
void DirectoryTest::otherFailuresAreReported()
{
    directory::AddCategory("KATEGORI", "boya");
    directory::InsertRecord("KAYITLAR", record("BOYA", "KALACAK"));
    m_list->KATEGORIYukle();
    m_list->editRecord();
    auto* edit = child<QDialog>(m_host.get(), "Form4");
    m_list->showCategories();
    auto* categories = child<QDialog>(m_host.get(), "Form3");
    DirectoryList persons(persons::PersonProfile(), m_host.get());

    QVERIFY(m_folder->loseDirectory());
    child<QLineEdit>(edit, "Text2")->setText("DEĞİŞTİ");
    child<QPushButton>(edit, "Button1")->click();
    QVERIFY(m_dialogs->last().text.contains("VERİTABANI"));
    QVERIFY(edit->isVisible()); // the window stays with what was typed
    QCOMPARE(child<QLineEdit>(edit, "Text2")->text(), QString("DEĞİŞTİ"));

    child<QLineEdit>(categories, "Text1")->setText("yeni");
    child<QPushButton>(categories, "Button1")->click();
    QVERIFY(m_dialogs->last().text.contains("VERİTABANI"));
    QCOMPARE(child<QLineEdit>(categories, "Text1")->text(), QString("yeni"));

    // The person list's loaders report their failures, and the window stays usable.
    m_dialogs->clear();
    // Two calls, two messages: the list of person categories and the search each report their own
    // failure.
    persons.KATEGORIYukle();
    persons.DetayliAra();
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(persons.countLabel()->text(), QString("Bulunan Kişi Sayısı: 0"));
    // The company filter loader stops quietly, keeping what it had.
    m_list->KATEGORIYukle();
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_list->categoryBox()->count(), 1);

    QVERIFY(m_folder->regainDirectory());
    QCOMPARE(cell("KAYITLAR", "firma_adi", "1 = 1", {}), QString("KALACAK"));
    QCOMPARE(count("KATEGORI"), 1);
}

// Two companies with the same name in the same category tell an update by key from an update by
// name. The second row is edited, and the other one must keep its empty contact.
void DirectoryTest::editOnlyTheSelectedRowTurkishUpper()
{
    directory::AddCategory("KATEGORI", "boya");
    directory::InsertRecord("KAYITLAR", record("BOYA", "AYNI"));
    directory::InsertRecord("KAYITLAR", record("BOYA", "AYNI"));
    m_list->KATEGORIYukle();
    m_list->view()->selectRow(1);
    // Remembered before the edit: the list is filled again after the save, and with equal names
    // the key is the one thing that tells the two rows apart.
    const qint64 selected = m_list->selectedRow()->kodu;
    m_list->editRecord();
    auto* form = child<QDialog>(m_host.get(), "Form4");
    QCOMPARE(form->windowTitle(), QString("FİRMA BİLGİ DÜZENLE"));
    QCOMPARE(child<QLineEdit>(form, "Text2")->text(), QString("AYNI"));
    child<QLineEdit>(form, "Text3")->setText("çelik");
    child<QLineEdit>(form, "Text15")->setText("Mixed@Case.com");
    child<QLineEdit>(form, "Text16")->setText("www.kucuk.com");
    // No question is asked here, unlike when adding; the edit is stored at once and then confirmed
    // with a message.
    QTest::keyClick(child<QLineEdit>(form, "Text3"), Qt::Key_F2);
    QCOMPARE(m_dialogs->last().text, QString("FİRMA BİLGİLERİ GÜNCELLENDİ."));
    QCOMPARE(m_dialogs->last().title, QString("GÜNCELLENDİ"));
    QCOMPARE(cell("KAYITLAR", "ilgili1", "kodu = ?", {selected}), QString("ÇELİK"));
    QCOMPARE(cell("KAYITLAR", "email", "kodu = ?", {selected}), QString("Mixed@Case.com"));
    QCOMPARE(cell("KAYITLAR", "web", "kodu = ?", {selected}), QString("www.kucuk.com"));
    QCOMPARE(cell("KAYITLAR", "ilgili1", "kodu <> ?", {selected}), QString(""));
    // The edit's upper case is found by the directory's own search.
    QCOMPARE(names(directory::DetayliAra("KAYITLAR", "çelik", true, {})), QStringList {"AYNI"});
}

// Moves one company to another category, then saves one whose category was deleted. The edit
// window has to offer the deleted category as well, or a save that changes nothing would file the
// company elsewhere.
void DirectoryTest::editKeepsDeletedCategoryAndMovesCompany()
{
    directory::AddCategory("KATEGORI", "boya");
    directory::AddCategory("KATEGORI", "gıda");
    directory::InsertRecord("KAYITLAR", record("SİLİNDİ", "YETİM"));
    directory::InsertRecord("KAYITLAR", record("BOYA", "TAŞINAN"));
    m_list->KATEGORIYukle();
    m_list->editRecord(); // the first row: TAŞINAN comes after YETİM? no: by name
    auto* form = child<QDialog>(m_host.get(), "Form4");
    QCOMPARE(child<QLineEdit>(form, "Text2")->text(), QString("TAŞINAN"));
    child<QComboBox>(form, "Combo1")->setCurrentText("GIDA");
    child<QPushButton>(form, "Button1")->click();
    // The box of companies is filtered by the old category, under which the moved company must no
    // longer appear. Choosing the entry at index 0 afterwards lists both companies again.
    m_list->categoryBox()->setCurrentText("BOYA");
    QCOMPARE(listedNames(*m_list), QStringList {});
    m_list->categoryBox()->setCurrentIndex(0);
    m_list->view()->selectRow(1);
    QCOMPARE(m_list->selectedRow()->cells[1], QString("YETİM"));
    m_list->editRecord();
    // A window named Form4 was opened before this one, so the newest is taken from the end of the
    // list and not through the helper, which might return the earlier one.
    auto* orphan = m_host->findChildren<QDialog*>("Form4").last();
    // The category is in no table any more, so its text can only come from the record being
    // edited.
    QCOMPARE(child<QComboBox>(orphan, "Combo1")->currentText(), QString("SİLİNDİ"));
    child<QPushButton>(orphan, "Button1")->click();
    QCOMPARE(cell("KAYITLAR", "kategori", "firma_adi = ?", {"YETİM"}), QString("SİLİNDİ"));
}

// The limit is 1,048,576 characters, the same figure the refusal names. The three rows lie well
// below it, exactly on it and one above it.
void DirectoryTest::editNeverCutsALongField_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("refused");
    QTest::newRow("a million characters fit") << 1000000 << false;
    QTest::newRow("longest a box holds") << 1048576 << false;
    QTest::newRow("one more is refused, not cut") << 1048577 << true;
}

// Opens a company with a very long contact name and saves without touching anything. Below the
// limit the save must give back the same text; above it, it must be refused, because a box that
// holds less would otherwise write a shortened text over the stored one.
void DirectoryTest::editNeverCutsALongField()
{
    QFETCH(int, length);
    QFETCH(bool, refused);
    const QString longName(length, QChar(u'Ş'));
    directory::InsertRecord("KAYITLAR", record("BOYA", "UZUN", {{2, longName}}));
    m_list->KATEGORIYukle();
    m_list->editRecord();
    auto* form = child<QDialog>(m_host.get(), "Form4");
    QTest::keyClick(child<QLineEdit>(form, "Text2"), Qt::Key_F2);
    // Ş takes two bytes in UTF-8, and the number expected is the count of characters, not of
    // bytes. It has to hold in the refused case too, since nothing was written then.
    QCOMPARE(cell("KAYITLAR", "length(ilgili1)", "1 = 1", {}), QString::number(length));
    QVERIFY(cell("KAYITLAR", "ilgili1", "1 = 1", {}) == longName);
    if (refused) {
        QCOMPARE(m_dialogs->shownTexts(),
                 QStringList {"İLGİLİ KİŞİ-1 ALANI BU PENCERENİN GÖSTEREBİLECEĞİNDEN UZUN (EN ÇOK 1.048.576 "
                              "KARAKTER). KAYIT DEĞİŞTİRİLMEDİ."});
        QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
        QVERIFY(form->isVisible());
    } else {
        QCOMPARE(m_dialogs->shownTexts(), QStringList {"FİRMA BİLGİLERİ GÜNCELLENDİ."});
    }
}

// First the message for an empty list, then two companies of the same name. A no leaves both, a
// yes removes the one whose key was selected. The name holds an apostrophe, which must come
// through both the question and the delete.
void DirectoryTest::deleteOnlySelectedAndEmptyList()
{
    m_list->deleteRecord();
    QCOMPARE(m_dialogs->last().text, QString("SİLİNECEK FİRMA YOK."));
    QCOMPARE(m_dialogs->last().title, QString("FİRMA YOK"));
    directory::InsertRecord("KAYITLAR", record("BOYA", "O'NEIL"));
    directory::InsertRecord("KAYITLAR", record("BOYA", "O'NEIL"));
    m_list->KATEGORIYukle();
    m_list->view()->selectRow(1);
    const qint64 selected = m_list->selectedRow()->kodu;
    m_dialogs->yesNo.enqueue(false);
    m_list->deleteRecord();
    QCOMPARE(m_dialogs->last().text, QString("O'NEIL FİRMASI SİLİNSİN Mİ?"));
    QCOMPARE(m_dialogs->last().title, QString());
    QCOMPARE(count("KAYITLAR"), 2);
    m_dialogs->yesNo.enqueue(true);
    // The selected row is still the same after the refused delete, so this call meets the key
    // noted before, as the count for that key then shows.
    m_list->deleteRecord();
    QCOMPARE(count("KAYITLAR"), 1);
    QCOMPARE(cell("KAYITLAR", "count(*)", "kodu = ?", {selected}), QString("0"));
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 1"));
}

void DirectoryTest::deletedRecordComesBackFromTheBin_data()
{
    QTest::addColumn<bool>("persons");
    QTest::newRow("company") << false;
    QTest::newRow("person") << true;
}

// A delete, still asked first, keeps the whole record; the bin window puts it back under
// its own key, with the company's caller-ID keys, and the list shows it again.
void DirectoryTest::deletedRecordComesBackFromTheBin()
{
    QFETCH(bool, persons);
    const QString table = persons ? "KISILER" : "KAYITLAR";
    DirectoryList* list = m_list;
    // Persons are checked through the list of their own window, so the refill after the restore is
    // proved for that window as well.
    if (persons)
        list = persons::PersonWindow::ShowOrRaise(m_host.get())->list();
    // The clock is fixed so that the bin shows a time known in advance. The guard below sets it
    // back even when a comparison fails and leaves the function early; otherwise later tests would
    // run in March 2026.
    common::setNowForTests(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    const auto clock = qScopeGuard([] { common::setNowForTests({}); });
    directory::InsertRecord(table, record("GIDA", "KALACAK"));
    directory::InsertRecord(table, record("GIDA", "GİDECEK", {{4, "0212 555 77 66"}, {16, "ATATÜRK CAD. 5"}}));
    list->KATEGORIYukle();
    list->DetayliAra();
    const Record before = record("GIDA", "GİDECEK", {{4, "0212 555 77 66"}, {16, "ATATÜRK CAD. 5"}});
    const qint64 kodu = std::stoll(cell(table, "kodu", "firma_adi = ?", {before[1]}).toStdString());
    // The number of caller-ID entries is noted before the delete and compared after the restore.
    // That way the test need not know how many entries a number gives, or whether this table has
    // them at all.
    const QString keys = cell("NUMARA_ANAHTAR", "count(*)", "kodu = ?", {kodu});
    // The row is looked up by name, as the order of the list and the order of insertion differ.
    list->view()->selectRow(listedNames(*list).indexOf("GİDECEK"));
    m_dialogs->yesNo.enqueue(true);
    list->deleteRecord();
    QCOMPARE(listedNames(*list), QStringList {"KALACAK"});

    directory::ShowDeletedRecords(m_host.get());
    auto* bin = child<QDialog>(m_host.get(), "Form16");
    QVERIFY(bin);
    auto* view = child<QTableView>(bin, "ListView1");
    // One row, for the record kept was never deleted. Its columns are the kind of record, the key,
    // the name and, in column 4, the time of the delete.
    QCOMPARE(view->model()->rowCount(), 1);
    QCOMPARE(view->model()->index(0, 0).data().toString(), persons ? QString("KİŞİ") : QString("FİRMA"));
    QCOMPARE(view->model()->index(0, 1).data().toString(), QString::number(kodu));
    QCOMPARE(view->model()->index(0, 2).data().toString(), QString("GİDECEK"));
    QCOMPARE(view->model()->index(0, 4).data().toString(), QString("01.03.2026 10:00"));
    QCOMPARE(child<QLabel>(bin, "Label2")->text(), QString("SİLİNEN KAYIT SAYISI: 1"));
    // The key is pressed without choosing a row first, so the bin has to open with its first row
    // selected.
    QTest::keyClick(view, Qt::Key_F2);
    QCOMPARE(m_dialogs->last().text, QString("GİDECEK REHBERE GERİ ALINDI."));
    QCOMPARE(view->model()->rowCount(), 0);
    // Reading by the old key proves that the record is back under it. The comparison then covers
    // all seventeen texts and not just the name.
    const std::optional<directory::RecordTexts> back = directory::ReadRecord(table, kodu);
    QVERIFY(back);
    QCOMPARE(*back, before);
    QCOMPARE(cell("NUMARA_ANAHTAR", "count(*)", "kodu = ?", {kodu}), keys);
    // Waits with the event loop running, since the list behind the bin window takes the restored
    // record over by itself; no search is called here.
    QTRY_COMPARE(listedNames(*list), (QStringList {"GİDECEK", "KALACAK"}));
    // Restoring with nothing chosen says so.
    child<QPushButton>(bin, "Button1")->click();
    QCOMPARE(m_dialogs->last().text, QString("GERİ ALINACAK KAYIT SEÇİLMEDİ."));
    bin->close();
}

// Follows deleted records through three cases: too old, taken by another desk, and blocked by a
// key in use again. The first must vanish from the bin; the others must be reported without
// harming what is stored.
void DirectoryTest::binKeepsThirtyDaysAndReportsWhatIsGone()
{
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
    const auto clock = qScopeGuard([] { common::setNowForTests({}); });
    for (const char* name : {"ESKİ", "YENİ", "İKİNCİ MASA"}) {
        directory::InsertRecord("KAYITLAR", record("GIDA", name));
        // Sets the time of the delete that follows: day 0 for the first company and day 10 for the
        // other two. When the bin is opened at day 30 and one minute, the first is past the thirty
        // days and the others are twenty days old.
        common::setNowForTests(start.addDays(QByteArray(name) == "ESKİ" ? 0 : 10));
        const qint64 kodu
            = std::stoll(cell("KAYITLAR", "kodu", "firma_adi = ?", {QString::fromUtf8(name)}).toStdString());
        QCOMPARE(directory::DeleteRecord("KAYITLAR", kodu).outcome, directory::WriteOutcome::Done);
    }
    // Thirty days and a minute after the first delete, it has left the bin.
    common::setNowForTests(start.addDays(30).addSecs(60));
    directory::ShowDeletedRecords(m_host.get());
    auto* bin = child<QDialog>(m_host.get(), "Form16");
    auto* view = child<QTableView>(bin, "ListView1");
    QCOMPARE(view->model()->rowCount(), 2);
    QStringList listed;
    for (int r = 0; r < 2; ++r)
        listed << view->model()->index(r, 2).data().toString();
    // Two of the deletes carry the same time, so their order in the bin is not taken for granted.
    // The plain sort goes by code point, which is why Y comes before İ in the expected list.
    listed.sort();
    QCOMPARE(listed, (QStringList {"YENİ", "İKİNCİ MASA"}));
    // The old record is gone from the table itself and not merely left out of the window.
    QCOMPARE(cell("SILINENLER", "count(*)", "firma_adi = ?", {"ESKİ"}), QString("0"));
    // Another desk restored the record shown first: this window says so and lists what is left.
    const qint64 first = view->model()->index(0, 1).data().toLongLong();
    store::Connection("firmalar.mdb").execute("delete from SILINENLER where kodu = ?", {first});
    // With no row for that key in the bin, the restore must say that it did nothing.
    QVERIFY(!directory::RestoreRecord("KAYITLAR", first));
    // The window still lists the row removed behind its back. Trying to restore it brings the
    // message and a fresh listing, which leaves one row.
    view->selectRow(0);
    child<QPushButton>(bin, "Button1")->click();
    QCOMPARE(m_dialogs->last().text, QString("BU KAYIT ARTIK SİLİNEN KAYITLAR ARASINDA YOK."));
    QCOMPARE(view->model()->rowCount(), 1);
    // A key taken again (written past the program) is never overwritten.
    const qint64 second = view->model()->index(0, 1).data().toLongLong();
    {
        store::Connection db(store::kFirmalarFile);
        // Puts another company under the key of the record still in the bin. The restore must then
        // fail with an error, leave that company as it is, and keep the deleted record in the bin.
        db.execute("insert into KAYITLAR (kodu, kategori, firma_adi) values (?, 'X', 'BAŞKA')", {second});
    }
    view->selectRow(0);
    child<QPushButton>(bin, "Button1")->click();
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QCOMPARE(cell("KAYITLAR", "firma_adi", "kodu = ?", {second}), QString("BAŞKA"));
    QCOMPARE(view->model()->rowCount(), 1);
    bin->close();
}

// A double click opens the details, or a message when there is nothing to show. The details also
// show a category that is in no category table, and their message button passes the e-mail address
// on to the handler set in init.
void DirectoryTest::detailsShowRowAndOpenMessage()
{
    m_host->show();
    QTest::mouseDClick(m_list->view()->viewport(), Qt::LeftButton, {}, QPoint(20, 20)); // after a search found nothing
    QCOMPARE(m_dialogs->last().text, QString("DETAYINA BAKILACAK FİRMA YOK."));
    directory::InsertRecord("KAYITLAR", record("ESKİ", "DETAY", {{14, "a@b.com"}, {16, "ADRES"}}));
    m_list->KATEGORIYukle();
    // The place to click is worked out from the row's rectangle after the fill, so it holds
    // whatever the row height and column widths are.
    const QRect firstRow = m_list->view()->visualRect(m_list->model()->index(0, 1));
    QTest::mouseDClick(m_list->view()->viewport(), Qt::LeftButton, {}, firstRow.center());
    auto* form = child<QDialog>(m_host.get(), "Form5");
    QCOMPARE(form->windowTitle(), QString("FİRMA DETAYLARI"));
    QVERIFY(!child<QComboBox>(form, "Combo1")->isEnabled());
    QCOMPARE(child<QComboBox>(form, "Combo1")->currentText(), QString("ESKİ"));
    QVERIFY(child<QLineEdit>(form, "Text2")->isReadOnly());
    QCOMPARE(child<QPlainTextEdit>(form, "Text17")->toPlainText(), QString("ADRES"));
    child<QPushButton>(form, "Button9")->click();
    QCOMPARE(m_messages, QStringList {"a@b.com|DALORA OFİS"});
}

// Goes through the category window with the keyboard: F2 adds, F3 deletes. Messages come for an
// empty list and an empty name, and the count below follows each change.
void DirectoryTest::categoryWindow()
{
    m_list->showCategories();
    auto* form = child<QDialog>(m_host.get(), "Form3");
    auto* name = child<QLineEdit>(form, "Text1");
    auto* count = child<QLabel>(form, "Label1");
    QCOMPARE(count->text(), QString("Kayıtlı Firma Kategori Sayısı: 0"));
    child<QPushButton>(form, "Button2")->click();
    QCOMPARE(m_dialogs->last().text, QString("SİLİNECEK KATEGORİ YOK."));
    QTest::keyClick(name, Qt::Key_F2);
    QCOMPARE(m_dialogs->last().text, QString("LÜTFEN FİRMA KATEGORİ İSMİ GİRİNİZ."));
    // The same name is typed twice and the count expected afterwards is three, so a category may
    // occur more than once. Names are stored in Turkish upper case, which turns "içecek" into
    // "İÇECEK".
    for (const char* typed : {"gıda", "içecek", "içecek"}) {
        name->setText(QString::fromUtf8(typed));
        QTest::keyClick(name, Qt::Key_F2);
    }
    QCOMPARE(name->text(), QString());
    QCOMPARE(count->text(), QString("Kayıtlı Firma Kategori Sayısı: 3"));
    auto* list = child<QTableView>(form, "ListView1");
    QCOMPARE(list->model()->index(0, 0).data().toString(), QString("GIDA"));
    QCOMPARE(list->model()->index(1, 0).data().toString(), QString("İÇECEK"));
    // Deleting a category leaves the companies that carry it.
    directory::InsertRecord("KAYITLAR", record("GIDA", "KALAN"));
    list->selectRow(0);
    m_dialogs->yesNo.enqueue(true);
    QTest::keyClick(name, Qt::Key_F3);
    QCOMPARE(m_dialogs->last().text, QString("GIDA KATEGORİSİ SİLİNSİN Mİ?"));
    QCOMPARE(count->text(), QString("Kayıtlı Firma Kategori Sayısı: 2"));
    QCOMPARE(names(directory::DetayliAra("KAYITLAR", "", true, {})), QStringList {"KALAN"});
}

// Header clicks share one direction among the columns: it flips with each sort, starts with
// descending, and outlives a refill. The export must then write the rows in the order shown and
// not in that of the database.
void DirectoryTest::headerClicksSortAndExportWritesTheListAsShown()
{
    for (const char* name : {"KAT 10", "KAT 2", "ÇINAR", "CAM"})
        directory::InsertRecord("KAYITLAR", record("X", QString::fromUtf8(name), {{11, QString::fromUtf8(name)}}));
    m_list->KATEGORIYukle();
    m_host->resize(1600, 600);
    m_host->show();
    QTableView* view = m_list->view();
    // The order of the database compares character by character, so "KAT 10" comes before "KAT 2".
    // The header sort compares the numbers as numbers, and its ascending order further down has
    // them the other way round.
    QCOMPARE(listedNames(*m_list), (QStringList {"CAM", "ÇINAR", "KAT 10", "KAT 2"}));
    clickHeader(view, 1); // FİRMA ADI: descending first
    QCOMPARE(listedNames(*m_list), (QStringList {"KAT 10", "KAT 2", "ÇINAR", "CAM"}));
    clickHeader(view, 14); // E-MAIL is not sortable: no change, no flip
    QCOMPARE(listedNames(*m_list), (QStringList {"KAT 10", "KAT 2", "ÇINAR", "CAM"}));
    // The column holds the same texts as the names, so the changed order comes from the direction
    // alone. It also shows that the click on the e-mail heading did not use up a turn.
    clickHeader(view, 11); // ŞEHİR: the other direction
    QCOMPARE(listedNames(*m_list), (QStringList {"CAM", "ÇINAR", "KAT 2", "KAT 10"}));
    // The last sort was ascending, so the click after this refill sorts descending, which gives
    // the same order as the first click did.
    m_list->DetayliAra(); // a refill brings the database order back, and keeps the direction
    QCOMPARE(listedNames(*m_list), (QStringList {"CAM", "ÇINAR", "KAT 10", "KAT 2"}));
    clickHeader(view, 1);
    QCOMPARE(listedNames(*m_list), (QStringList {"KAT 10", "KAT 2", "ÇINAR", "CAM"}));

    QTemporaryDir target;
    m_dialogs->folders.enqueue(target.path());
    m_list->exportList();
    QCOMPARE(m_dialogs->folderDialogTitles, QStringList {"AKTARIM İÇİN HEDEF SEÇİN"});
    const QString file = target.filePath("ExcelDokum.xls");
    QCOMPARE(m_dialogs->last().text, "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + file);
    // The file is read by another program, a Python with the xlrd module, so the test does not
    // depend on the code that wrote it. It prints the second column of the sheet from top to
    // bottom, heading first.
    QProcess reader;
    reader.start("/usr/bin/python3", {"-c",
                                      "import sys,xlrd; s=xlrd.open_workbook(sys.argv[1]).sheet_by_name('Sayfa1'); "
                                      "print('|'.join(s.cell_value(r,1) for r in range(s.nrows)))",
                                      file});
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(),
             QString::fromUtf8("FİRMA ADI|KAT 10|KAT 2|ÇINAR|CAM"));
}

// The sort puts texts without an extension first and the others after them by extension. So Y.A,
// X.B and A.Ş follow each other by A, B and Ş, although their first letters run the other way.
void DirectoryTest::headerSortOrdersNumbersAndExtensions()
{
    for (const char* city : {"A.Ş", "KAT 10", "Y.A", "ŞUBE", "X.B", "A.B/C", "KAT 2"})
        directory::InsertRecord("KAYITLAR", record("X", QString::fromUtf8(city), {{11, QString::fromUtf8(city)}}));
    m_list->KATEGORIYukle();
    auto cities = [this] {
        QStringList out;
        for (int r = 0; r < m_list->model()->rowCount(); ++r)
            out << m_list->model()->cellText(r, 11);
        return out;
    };
    // A dot before the last slash starts no extension.
    const QStringList ascending = {"A.B/C", "KAT 2", "KAT 10", "ŞUBE", "Y.A", "X.B", "A.Ş"};
    m_list->sortByHeader(11);
    QStringList descending = ascending;
    // No two of the cities are equal, so the descending order is the exact reverse and no rule for
    // ties comes into play.
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(cities(), descending);
    m_list->sortByHeader(11);
    QCOMPARE(cities(), ascending);
}

// The number of distinct values is what changes from row to row, next to the table's size: a dozen
// values make long runs of ties, 1800 values in 2000 rows make nearly none. The listed forms are
// texts that differ slightly in case, accents, leading zeros or punctuation.
void DirectoryTest::headerSortIsTheStableNaturalOrder_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("distinct");
    QTest::addColumn<QStringList>("forms");
    QTest::addColumn<QString>("others"); // the texts of values past the forms
    QTest::addColumn<QString>("search"); // the rows shown and sorted
    const QStringList words
        = {"KAT 2", "kat 2", "KAT 02", "Kat 10", "ÇINAR", "cinar", "", "A.B/C", "ışık", "IŞIK", "İZMİR", "izmir"};
    const QStringList numbers = {"0312 555 12 12",
                                 "0312-555-12-12",
                                 "+90 312 555 1212",
                                 "(0312) 555 1212",
                                 "",
                                 "007",
                                 "7",
                                 "0 7",
                                 "0312 555 1212/23",
                                 " ",
                                 "-",
                                 "06100"};
    QTest::newRow("a dozen values") << 2000 << 12 << words << "GRUP %1" << QString();
    QTest::newRow("nearly every value distinct") << 2000 << 1800 << words << "GRUP %1" << QString();
    QTest::newRow("numbers, a dozen values") << 2000 << 12 << numbers << "0 %1" << QString();
    // Both places in the pattern take the same number, so value 57 becomes "057 57": digits with a
    // leading zero, a blank and digits again.
    QTest::newRow("numbers, nearly every value distinct") << 2000 << 1800 << numbers << "0%1 %1" << QString();
    // Enough rows for the sort to be shared among threads, each part's values and keys apart.
    QTest::newRow("many rows, a dozen values") << 42000 << 12 << words << "GRUP %1" << QString();
    QTest::newRow("many rows, some thousand values") << 42000 << 2500 << words << "GRUP %1" << QString();
    QTest::newRow("many rows, numbers of some thousand values") << 42000 << 2500 << numbers << "0 %1" << QString();
    QTest::newRow("many rows, numbers nearly all distinct") << 42000 << 40000 << numbers << "0%1 %1" << QString();
    QTest::newRow("many rows, nearly all distinct, a search's rows") << 42000 << 40000 << words << "GRUP %1"
                                                                     << "F1";
}

// Whether a column holds a dozen values or nearly as many as rows, a header click gives
// the lists' stable natural order of its texts: rows of one value stay in the order shown.
void DirectoryTest::headerSortIsTheStableNaturalOrder()
{
    QFETCH(int, rows);
    QFETCH(int, distinct);
    QFETCH(QStringList, forms);
    QFETCH(QString, others);
    QFETCH(QString, search);
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction transaction(db);
        for (int i = 0; i < rows; ++i) {
            // Spreads the values over the rows. 7919 is prime and divides none of the counts used,
            // so any run of that many rows holds each value once: with 2000 rows and 1800 values,
            // the last 200 rows repeat values already used. The largest product, 41999 * 7919, is
            // about 333 million and fits an int.
            const int v = (i * 7919) % distinct;
            db.execute("insert into KAYITLAR (kategori, firma_adi) values (?, ?)",
                       {v < forms.size() ? forms[v] : others.arg(v), QString("F%1").arg(i)});
        }
        transaction.commit();
    }
    // Set up before the load, so a fill that ends early is not missed.
    QSignalSpy filled(m_list, &DirectoryList::filled);
    m_list->searchBox()->setText(search);
    m_list->KATEGORIYukle();
    // A small table is filled within the call, a large one on another thread. Waiting without
    // asking first would run into the time limit when the signal has already come.
    if (m_list->isReading())
        QVERIFY(filled.wait(60000));
    // Without a search text all rows must be there. With "F1" the names F1, F10 to F19 and so on
    // up to F19999 match, 11111 of 42000 rows, well above the 2100 asked for.
    QVERIFY(m_list->model()->rowCount() > (search.isEmpty() ? rows - 1 : rows / 20));
    // The header turns its direction with each call, starting with descending, and this list of
    // flags has to keep step with it.
    for (const bool descending : {true, false, true}) {
        QStringList texts;
        // Taken anew in each round, because ties must keep the order shown just before the sort,
        // which is the result of the previous round and not the order of the database.
        const QStringList before = listedNames(*m_list);
        for (int r = 0; r < m_list->model()->rowCount(); ++r)
            texts << m_list->model()->cellText(r, 0);
        QStringList expected;
        // The function gives positions in the texts passed to it. Looking the names up at those
        // positions turns its order into the list expected after the click.
        for (const int i : lists::NaturalSortOrder(texts, descending))
            expected << before[i];
        m_list->sortByHeader(0);
        QCOMPARE(listedNames(*m_list), expected);
    }
}

// A desk on its own file: rows another program adds, changes and deletes reach the shown
// list by themselves.
void DirectoryTest::anotherProgramsWriteShowsWithoutAClick()
{
    // On a server changes arrive by another way, so only the desk's own file is checked here.
    if (testsupport::ServerEngine())
        QSKIP("a server desk hears the server's notices");
    directory::InsertRecord("KAYITLAR", record("X", "KENDİ"));
    m_list->KATEGORIYukle();
    m_host->show();
    QCOMPARE(listedNames(*m_list), QStringList {"KENDİ"});
    // Runs the sqlite3 shell as a separate process, so the write goes past this program and its
    // announcements. It gives false on a time limit, an error code or a shell that did not start.
    auto shell = [](const QString& sql) {
        QProcess p;
        p.start("sqlite3", {common::DataFilePath(store::kFirmalarFile), sql});
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    QVERIFY(shell("insert into KAYITLAR (kategori, firma_adi) values ('X', 'BAŞKA')"));
    // Waits while the event loop runs, without calling a search: the list has to notice the
    // changed file on its own.
    QTRY_COMPARE(listedNames(*m_list), (QStringList {"BAŞKA", "KENDİ"}));
    QVERIFY(shell("update KAYITLAR set firma_adi = 'DEĞİŞEN' where firma_adi = 'KENDİ'"));
    QTRY_COMPARE(listedNames(*m_list), (QStringList {"BAŞKA", "DEĞİŞEN"}));
    QVERIFY(shell("delete from KAYITLAR where firma_adi = 'BAŞKA'"));
    QTRY_COMPARE(listedNames(*m_list), QStringList {"DEĞİŞEN"});
}

// Each key typed searches; keys that come before the search ran leave one search of the
// last text; Enter and the button still search what the box holds.
void DirectoryTest::listFollowsTheKeysTyped()
{
    // All four names hold an A, and "AD" occurs in just one of them. "ANKAR" is in one name too,
    // since the last of the four goes on with an S after ANKA.
    for (const char* name : {"ANKARA BOYA", "ANTALYA GIDA", "ADANA YAPI", "BURSA ANKASTRE"})
        directory::InsertRecord("KAYITLAR", record("X", QString::fromUtf8(name)));
    m_list->KATEGORIYukle();
    m_host->show();
    QLineEdit* box = m_list->searchBox();
    box->setFocus();
    // Counts the fills, which shows not only that the list is right but how many searches were
    // needed to get there.
    QSignalSpy fills(m_list, &DirectoryList::filled);
    QTest::keyClick(box, Qt::Key_A);
    QTRY_COMPARE(fills.count(), 1);
    QCOMPARE(listedNames(*m_list).size(), 4);
    QTest::keyClick(box, Qt::Key_D);
    QTRY_COMPARE(listedNames(*m_list), QStringList {"ADANA YAPI"});
    QCOMPARE(fills.count(), 2);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTRY_COMPARE(listedNames(*m_list).size(), 4);
    // Four keys before the event loop turns: one search, of "ankar".
    fills.clear();
    // The four keys arrive in one go, so just the box's last text, "ankar", may be searched for. A
    // fill per letter would bring the count to four.
    QTest::keyClicks(box, "nkar");
    QTRY_COMPARE(fills.count(), 1);
    QCOMPARE(listedNames(*m_list), QStringList {"ANKARA BOYA"});
    // Leaves time for a second search, which would come late if there were one, before the count
    // is checked again.
    QTest::qWait(50);
    QCOMPARE(fills.count(), 1);

    // Text set without typing waits for Enter or the button.
    box->setText("ADANA");
    QTest::qWait(50);
    QCOMPARE(listedNames(*m_list), QStringList {"ANKARA BOYA"});
    QTest::keyClick(box, Qt::Key_Return);
    // Compared at once without waiting: Enter searches within the key press and does not go
    // through the delay used for typing.
    QCOMPARE(listedNames(*m_list), QStringList {"ADANA YAPI"});
    box->setText("BURSA");
    QTest::mouseClick(child<QPushButton>(m_host.get(), "Button8"), Qt::LeftButton);
    QCOMPARE(listedNames(*m_list), QStringList {"BURSA ANKASTRE"});
}

// Works out the width of each column independently: the widest cell or the heading with two blanks
// behind it, whichever is larger, and 12 pixels on top. The comparison is for equality, so a width
// that is one pixel too generous fails as well.
void DirectoryTest::columnWidthsAreTheExactWidestCell()
{
    // Kerning pairs, Turkish letters, digits that tie on their estimate, a multi-line
    // address and cells narrower than their header.
    const QList<Record> rows = {
        record("AVATAR", "YAVUZ TAVUKÇULUK", {{3, "0532 123 45 67"}, {11, "İSTANBUL"}, {12, "ÜSKÜDAR"}}),
        record("TATLI", "AWAY WAVE", {{3, "0532 987 65 43"}, {11, "ŞIRNAK"}, {12, "İDİL"}, {16, "ÇARŞI\nNO 7"}}),
        record("Ş", "ĞİŞÇÖÜ LTD", {{3, "05329876543"}, {14, "ayşe@ornek.com.tr"}, {15, "www.çiçek.com"}}),
    };
    for (const Record& r : rows)
        directory::InsertRecord("KAYITLAR", r);
    m_list->KATEGORIYukle();
    QTableView* view = m_list->view();
    // The font is the view's own, as a width measured in another font would not match.
    const QFontMetrics fm(view->font());
    const QStringList headers = {"KATEGORİ",      "FİRMA ADI",  "İLGİLİ KİŞİ-1", "CEP TEL-1", "İŞ TEL-1",  "İŞ TEL-2",
                                 "İLGİLİ KİŞİ-2", "CEP TEL-2",  "FAKS-1",        "FAKS-2",    "ÜLKE",      "ŞEHİR",
                                 "İLÇE",          "POSTA KODU", "E-MAIL",        "WEB SİTE",  "AÇIK ADRES"};
    for (int c = 0; c < 17; ++c) {
        // The heading counts like a cell, so a column whose cells are all empty still shows its
        // heading in full.
        int widest = fm.horizontalAdvance(headers[c] + "  ");
        for (const Record& r : rows)
            widest = std::max(widest, fm.horizontalAdvance(r[c]));
        QCOMPARE(view->columnWidth(c), widest + 12);
    }
    QVERIFY(view->isColumnHidden(17));
    // A search that leaves only short cells narrows the columns to those cells.
    m_list->searchBox()->setText("ŞIRNAK");
    m_list->DetayliAra();
    // The search leaves one row. The name column then shrinks to the wider of its heading and
    // "AWAY WAVE", and the e-mail column, empty in that row, to its heading.
    QCOMPARE(view->columnWidth(1),
             std::max(fm.horizontalAdvance("FİRMA ADI  "), fm.horizontalAdvance("AWAY WAVE")) + 12);
    QCOMPARE(view->columnWidth(14), fm.horizontalAdvance("E-MAIL  ") + 12);
}

// A list too long to look at every row is fitted from the widest texts the read kept: the
// widths are still those of the widest cell shown, also when the widest texts held are not
// shown, are kerned, tie by the thousand, or are written and deleted after the read.
void DirectoryTest::columnWidthsOfALargeListAreTheExactWidestShown()
{
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction t(db);
        // The first 300 rows have very wide names and lie in one city, so a search for another
        // city hides exactly the widest names held. The rest have short names, and their telephone
        // numbers are alike enough to tie on an estimate.
        for (int i = 0; i < 6000; ++i) {
            // The 300 widest names are all in GAZİANTEP; phones tie on their bounds.
            const QString city = i < 300 ? "GAZİANTEP" : i % 2 ? "KONYA" : "İZMİR";
            const QString name = i < 300 ? QString("GENİŞ AVATAR WAVE %1 ").arg(i) + QString(40 + i % 7, QChar(u'W'))
                                         : QString("FİRMA %1").arg(i);
            db.execute("insert into KAYITLAR (kategori, firma_adi, is1, ulke, sehir, acikadres) values "
                       "(?, ?, ?, ?, ?, ?)",
                       {i % 3 ? "BOYA" : "YAPI", name, QString("0332 %1 %2").arg(100 + i % 900).arg(1000 + i),
                        "TÜRKİYE", city, QString("ÇARŞI CAD. NO %1\n%2").arg(i).arg(city)});
        }
        t.commit();
    }
    m_list->KATEGORIYukle();
    QTableView* view = m_list->view();
    const QFontMetrics fm(view->font());
    const QStringList headers = companies::CompanyProfile().headers;
    // Measures each shown cell of the seventeen columns the slow way and asks for the same widths
    // from the view. The message names the search, the column and both widths, as a plain
    // comparison would not tell which of many had failed.
    auto checkWidths = [&](const char* what) {
        const directory::DirectoryListModel* model = m_list->model();
        for (int c = 0; c < 17; ++c) {
            int widest = fm.horizontalAdvance(headers[c] + "  ");
            for (int r = 0; r < model->rowCount(); ++r)
                widest = std::max(widest, fm.horizontalAdvance(model->cellText(r, c)));
            QVERIFY2(view->columnWidth(c) == widest + 12, qPrintable(QString("%1: column %2 is %3 wide, not %4")
                                                                         .arg(QString::fromUtf8(what))
                                                                         .arg(c)
                                                                         .arg(view->columnWidth(c))
                                                                         .arg(widest + 12)));
        }
    };
    // Everything first, then two cities without the wide names, then just the wide ones, and at
    // last a piece of a telephone number that picks rows of several cities.
    for (const char* text : {"", "KONYA", "İZMİR", "GENİŞ", "0332 1"}) {
        m_list->searchBox()->setText(QString::fromUtf8(text));
        m_list->DetayliAra();
        QVERIFY(m_list->model()->rowCount() > 0);
        checkWidths(text);
    }
    // A wider name and address written after the read, then deleted again.
    m_list->searchBox()->setText("KONYA");
    // One row wider than everything held so far, in the city being searched for, so both the name
    // and the address column have to grow.
    directory::InsertRecord("KAYITLAR",
                            record("BOYA", QString(120, QChar(u'W')), {{11, "KONYA"}, {16, QString(90, QChar(u'M'))}}));
    m_list->DetayliAra();
    checkWidths("added");
    QCOMPARE(view->columnWidth(1), fm.horizontalAdvance(QString(120, QChar(u'W'))) + 12);
    // Keys rise as rows are added, so the highest one belongs to the row just written. After it is
    // deleted the widths must shrink back, and not stay at those of a row that is gone.
    const qint64 wide = cell("KAYITLAR", "max(kodu)", "1 = 1", {}).toLongLong();
    QCOMPARE(directory::DeleteRecord("KAYITLAR", wide).outcome, directory::WriteOutcome::Done);
    m_list->DetayliAra();
    checkWidths("deleted");
}

// The read's name order is the Turkish order of store::TurkishCompare, equal names by key,
// also where names agree beyond the first letters, differ only in case, accents or the
// form of a letter, or hold punctuation and digits.
void DirectoryTest::readListsByNameTheTurkishWay()
{
    // Longer than the few letters a quick comparison might look at, so the names built on it
    // differ only after a long common start.
    const QString longPrefix = "ANADOLU GIDA TEKSTİL İNŞAAT SANAYİ ";
    const QStringList names = {"ÇAM",
                               "cam",
                               "CAM",
                               "IŞIK",
                               "İNCİ",
                               "inci",
                               "ışık",
                               "Ağaç",
                               "AGAC",
                               "",
                               "I\u0307NCİ",
                               "İNCİ",
                               longPrefix + "B",
                               longPrefix + "A",
                               longPrefix + "Ç",
                               longPrefix + "C",
                               longPrefix,
                               "A.Ş.",
                               "A Ş",
                               "A-Ş",
                               "10 NUMARA",
                               "9 NUMARA",
                               "ÖZ",
                               "OZ",
                               "ÖZ ",
                               "Öz",
                               "ŞAHİN",
                               "SAHİN",
                               "ZZ",
                               "Ğ",
                               "G",
                               "ÜÇ",
                               "UC",
                               "ç",
                               "C"};
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction t(db);
        // The list has 35 entries and 11 shares no factor with 35, so stepping by 11 reaches each
        // entry. Over 1000 rows each comes up 28 or 29 times, which gives many equal names whose
        // order the key has to settle.
        for (int i = 0; i < 1000; ++i)
            db.execute("insert into KAYITLAR (kategori, firma_adi) values ('X', ?)", {names[(i * 11) % names.size()]});
        t.commit();
    }
    const auto data = directory::DirectoryData::Read("KAYITLAR", nullptr);
    // The expected order is worked out over row numbers: first the Turkish comparison of the
    // names, then the key where they are equal.
    std::vector<int> expected(size_t(data->rowCount()));
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const int o = store::TurkishCompare(data->cellText(a, 1), data->cellText(b, 1));
        return o != 0 ? o < 0 : data->kodu(a) < data->kodu(b);
    });
    QStringList got, want;
    for (size_t i = 0; i < expected.size(); ++i) {
        // nameOrder gives row numbers in the order of the names. The key is written behind each
        // name, as equal names in the wrong order would otherwise look the same.
        got << data->cellText(data->nameOrder()[i], 1) + "#" + QString::number(data->kodu(data->nameOrder()[i]));
        want << data->cellText(expected[i], 1) + "#" + QString::number(data->kodu(expected[i]));
    }
    QCOMPARE(got, want);
}

// The read holds each cell's Turkish upper case (store::TurkishUpper) beside its exact text,
// whatever it holds: every character of two UTF-8 bytes, letters whose upper case is shorter
// or longer, characters of three and four bytes, zeros, and bytes that are not UTF-8.
void DirectoryTest::readHoldsEveryCellInTurkishUpperCase()
{
    // The 1920 characters from U+0080 to U+07FF in a single text, which are the ones that take two
    // bytes in UTF-8.
    QString everyTwoByte;
    for (char16_t c = 0x80; c < 0x800; ++c)
        everyTwoByte += QChar(c);
    QStringList texts = {everyTwoByte, "ankara çiğdem",   "ışık ILGAZ", "info@istinye.com", "ɐɑɫ yer",
                         "ÿ µ ß",      "ﬁrma – “tırnak”", "😀 gülen",    QString(),          "İZMİR"};
    // The server's texts hold no zeros.
    if (!m_folder->onServer())
        texts << QString("sıfır") + QChar(0) + "iki";
    {
        store::Connection db(store::kFirmalarFile);
        // Each text is stored twice, as contact in its own row and as address in the row before
        // it, the last row wrapping round to the first text. So each is met both in the middle of
        // a row and at its end.
        for (int i = 0; i < texts.size(); ++i)
            db.execute("insert into KAYITLAR (kategori, firma_adi, ilgili1, acikadres) values ('X', ?, ?, ?)",
                       {QString("F%1").arg(i), texts[i], texts[(i + 1) % texts.size()]});
        if (!m_folder->onServer()) {
            // As another program may leave them: bytes that are not UTF-8 among plain letters.
            db.execute("insert into KAYITLAR (kategori, firma_adi, ilgili1) values "
                       "('X', 'BOZUK', cast(X'6B6973C3A920C3' as text) || 'i')");
            // The same bytes read through Qt, which puts a replacement character where they are
            // not valid UTF-8. This is the text the cell has to give back.
            texts << QString::fromUtf8("kis\xC3\xA9 \xC3i");
        }
    }
    const auto data = directory::DirectoryData::Read("KAYITLAR", nullptr);
    QCOMPARE(data->rowCount(), texts.size());
    QStringList searches;
    for (const QString& t : std::as_const(texts)) {
        // Parts by characters, so none is half of a pair of surrogates.
        const QList<uint> chars = t.toUcs4();
        // Cuts within the limits of the text. For a text of three characters the last four would
        // start at -1; the start is moved to 0 and the length cut to 3. An empty text gives an
        // empty part.
        const auto part = [&](qsizetype from, qsizetype n) {
            from = std::clamp<qsizetype>(from, 0, chars.size());
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()) + from,
                                     std::min(n, chars.size() - from));
        };
        searches << t << part(0, 3) << part(chars.size() - 4, 4) << part(1, 5).toUpper();
    }
    searches << "I"
             << "İ"
             << "Ç"
             << "ⱯⱭⱢ";
    for (const QString& search : std::as_const(searches)) {
        const QString key = store::TurkishUpper(search);
        QStringList expected, got;
        // The expected rows are found the slow way: each cell is put in upper case as a string and
        // looked through for the key. An empty key matches a row that has any text at all.
        for (int r = 0; r < data->rowCount(); ++r) {
            bool match = false;
            bool any = false;
            for (int c = 0; c < store::kRecordColumnCount; ++c) {
                const QString upper = store::TurkishUpper(data->cellText(r, c));
                match = match || upper.contains(key);
                any = any || !upper.isEmpty();
            }
            if (key.isEmpty() ? any : match)
                expected << data->cellText(r, 1);
        }
        for (const int r : data->Search(search, true, QString()))
            got << data->cellText(r, 1);
        // Both are sorted because only the set of rows matters here; the order by name has a test
        // of its own.
        expected.sort();
        got.sort();
        QVERIFY2(got == expected, qPrintable(search.toHtmlEscaped()));
    }
    for (int r = 0; r < data->rowCount(); ++r) {
        // Rows come in the order of the read, so the number behind the F in the name leads back to
        // the text stored. The row with the broken bytes has no number and belongs to the last
        // text added.
        const int i = data->cellText(r, 1) == "BOZUK" ? int(texts.size()) - 1 : data->cellText(r, 1).mid(1).toInt();
        QCOMPARE(data->cellText(r, 2), texts[i]);
    }
}

namespace {
// Every row a search finds, in order, with its key and cells.
QStringList found(const directory::DirectoryData& data, const QString& text, const QString& category = QString())
{
    QStringList out;
    // An empty category stands for all of them, the same convention the tests use when they call
    // the search directly.
    for (const int r : data.Search(text, category.isEmpty(), category)) {
        QStringList cells {QString::number(data.kodu(r))};
        for (int c = 0; c < store::kRecordColumnCount; ++c)
            cells << data.cellText(r, c);
        out << cells.join(u'|');
    }
    return out;
}

// Another program writing the directory: the sqlite3 shell on the desk's file, psql on a server.
bool runOtherProgram(const testsupport::TestFolder& folder, const QString& sql)
{
    // Runs the statements in a process of their own, so this program learns of the write only from
    // the database. The password for the server goes through the child's environment and not
    // through its arguments.
    QProcess shell;
    if (folder.onServer()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", testsupport::PgServer::shared()->password());
        shell.setProcessEnvironment(env);
        shell.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", store::ServerUrl(), "-c", sql});
    } else {
        shell.start("sqlite3", {"-bail", folder.file(store::kFirmalarFile), sql});
    }
    // Counts as done when the program ended in time with exit code 0 and wrote nothing to standard
    // error. The last condition also catches complaints that do not change the exit code, and they
    // are put into the test log.
    const bool done = shell.waitForFinished(30000);
    const QByteArray error = shell.readAllStandardError();
    if (!error.isEmpty())
        qWarning("%s", error.constData());
    return done && shell.exitCode() == 0 && error.isEmpty();
}
} // namespace

// The list's files are written from the bytes held in memory: byte for byte what the strings
// of the same cells give, whether a cell's stored text is its upper case or not, for rows
// read at once and rows read again after another program's write.
void DirectoryTest::exportWritesTheHeldBytesAsTheirTexts()
{
    // Texts that are delicate in a file: one with a line break, one with quotes and a semicolon,
    // one beginning with an equals sign, one with blanks around and between words. Some are in
    // upper case already and some are not.
    const QStringList texts = {"info@ornek.com.tr",
                               "Çiçek Sok. No: 7\nKat 2",
                               "WWW.ÖRNEK.COM",
                               "",
                               "=1+2",
                               "\"ALTI\"; yedi",
                               "  Ad  Soyad ",
                               "İĞDIR"};
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction t(db);
        for (int r = 0; r < 5000; ++r) {
            // Every seventh category is in lower case, so the first column too has cells whose
            // stored text differs from its upper case.
            QVariantList values {r % 7 == 0 ? "gıda" : "GIDA", QString("FİRMA %1").arg(r)};
            for (int c = 2; c < 17; ++c)
                values << ((r + c) % 4 == 0 ? QString() : texts[(r * 3 + c) % texts.size()]);
            db.execute(QString("insert into KAYITLAR (%1) values (%2)")
                           .arg(store::RecordColumns().join(", "), QStringList(17, "?").join(", ")),
                       values);
        }
        t.commit();
    }
    QSignalSpy filled(m_list, &DirectoryList::filled);
    // The signal list is emptied before the load and looked at before waiting, so a fill that ends
    // within the call is not waited for in vain.
    const auto refill = [&] {
        filled.clear();
        m_list->KATEGORIYukle();
        while (filled.isEmpty())
            QVERIFY(filled.wait(20000));
    };
    refill();
    // Bytes that are not UTF-8 and a leading byte order mark, as another program may leave them.
    const char* other = m_folder->onServer()
                            ? "update KAYITLAR set ilgili1 = 'Şen Ad', sehir = 'sehir' where kodu % 500 = 1"
                            : "update KAYITLAR set ilgili1 = cast(X'C3A920C3' as text), "
                              "sehir = cast(X'EFBBBF416E6B617261' as text) where kodu % 500 = 1";
    QVERIFY(runOtherProgram(*m_folder, other));
    refill();
    directory::DirectoryListModel* model = m_list->model();
    QCOMPARE(model->rowCount(), 5000);
    // A second model with the same cells as plain strings. Both are written by the same function,
    // and the two files have to be equal byte for byte.
    QStandardItemModel strings(model->rowCount(), 17);
    std::array<std::string_view, 17> bytes;
    for (int r = 0; r < model->rowCount(); ++r) {
        // Fills the seventeen views with the row's stored bytes. Decoded, each must equal the text
        // the model gives for the cell, and the message names the place when it does not.
        model->utf8Row(r, bytes.data());
        for (int c = 0; c < 17; ++c) {
            const QString text = model->cellText(r, c);
            if (QString::fromUtf8(bytes[size_t(c)].data(), qsizetype(bytes[size_t(c)].size())) != text)
                QFAIL(qPrintable(QString("row %1, column %2: %3").arg(r).arg(c).arg(text)));
            strings.setItem(r, c, new QStandardItem(text));
        }
    }
    for (int c = 0; c < 17; ++c)
        strings.setHeaderData(c, Qt::Horizontal, model->headerData(c, Qt::Horizontal, Qt::DisplayRole));
    // Every third row, from row 0 on, has a consent, so the files cover rows with and without one.
    const lists::ConsentOfRow consentOf = [](int row) { return row % 3 ? QString() : QString("İZİNLİ"); };
    QTemporaryDir dir;
    for (const lists::ExportFormat format : {lists::ExportFormat::Csv, lists::ExportFormat::VCard}) {
        QVERIFY(
            lists::WriteListFile(dir.filePath("held"), model, format, lists::DirectoryKind::Companies, consentOf).ok());
        QVERIFY(
            lists::WriteListFile(dir.filePath("strings"), &strings, format, lists::DirectoryKind::Companies, consentOf)
                .ok());
        QFile held(dir.filePath("held")), fromStrings(dir.filePath("strings"));
        QVERIFY(held.open(QIODevice::ReadOnly) && fromStrings.open(QIODevice::ReadOnly));
        const QByteArray written = held.readAll();
        // Compared as a whole and without printing the difference, since both files hold 5000
        // rows.
        QVERIFY(written == fromStrings.readAll());
        // What Qt's strings make of the bytes that are not UTF-8 is in the file.
        if (!m_folder->onServer())
            QVERIFY(written.contains("Ankara")
                    && !written.contains("\xEF\xBB\xBF"
                                         "Ankara"));
    }
}

// Two writes by another program, a changed name and a new company, each followed by a search. The
// search itself has to notice that the copy in memory is behind, as nothing here lets the event
// loop run in between.
void DirectoryTest::anotherProgramsWriteIsShownAtTheNextSearch()
{
    directory::InsertRecord("KAYITLAR", record("BOYA", "ESKİ AD"));
    directory::InsertRecord("KAYITLAR", record("BOYA", "KALAN"));
    m_list->KATEGORIYukle();
    QCOMPARE(listedNames(*m_list), (QStringList {"ESKİ AD", "KALAN"}));
    // Another program writes the directory while the list is shown.
    for (const char* sql : {"update KAYITLAR set firma_adi = 'YENİ AD' where firma_adi = 'ESKİ AD'",
                            "insert into KAYITLAR (kategori, firma_adi) values ('BOYA', 'ARA FİRMA')"}) {
        QVERIFY(runOtherProgram(*m_folder, QString::fromUtf8(sql)));
        m_list->DetayliAra();
    }
    QCOMPARE(listedNames(*m_list), (QStringList {"ARA FİRMA", "KALAN", "YENİ AD"}));
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 3"));
    // This program's own delete is listed at once as well.
    m_dialogs->yesNo.enqueue(true);
    // Nothing was selected by the test, so the delete goes to the first row, ARA FİRMA.
    m_list->deleteRecord();
    QCOMPARE(listedNames(*m_list), (QStringList {"KALAN", "YENİ AD"}));
}

// The company list is read as the login shows; what is written before the list opens is
// in the list all the same.
void DirectoryTest::readBeforeTheListCatchesUpWithLaterWrites()
{
    directory::InsertRecord("KAYITLAR", record("BOYA", "ÖNCE"));
    directory::InsertRecord("KAYITLAR", record("BOYA", "SİLİNECEK"));
    // Starts the read in the background and returns; the readiness is polled below with a limit of
    // twenty seconds. The writes that follow come after the read, so the list has to catch up with
    // them when it opens.
    directory::PreloadDirectory("KAYITLAR");
    QTRY_VERIFY_WITH_TIMEOUT(directory::PreloadedDirectoryReady(), 20000);
    QVERIFY(runOtherProgram(*m_folder, "insert into KAYITLAR (kategori, firma_adi) values ('BOYA', 'SONRA');"
                                       "delete from KAYITLAR where firma_adi = 'SİLİNECEK'"));
    m_list->KATEGORIYukle();
    // The list took the rows already read and brought them up to date within the call. A new
    // background read would still be running here.
    QVERIFY(!m_list->isReading());
    QCOMPARE(listedNames(*m_list), (QStringList {"ÖNCE", "SONRA"}));
    // The rows read ahead are handed over once. Another list has to ask for a read of its own, as
    // the loop below does.
    QVERIFY(!directory::PreloadedDirectoryReady());

    // Nothing written since: the list opens with what the read found, the search text typed
    // meanwhile and the category chosen included.
    for (const QString& text : {QString(), QString("sonra")}) {
        DirectoryList other(companies::CompanyProfile(), m_host.get());
        directory::PreloadDirectory("KAYITLAR");
        QTRY_VERIFY_WITH_TIMEOUT(directory::PreloadedDirectoryReady(), 20000);
        other.searchBox()->setText(text);
        other.KATEGORIYukle();
        const QStringList expected = text.isEmpty() ? QStringList {"ÖNCE", "SONRA"} : QStringList {"SONRA"};
        QCOMPARE(listedNames(other), expected);
        // With the text cleared both companies appear, so the rows taken over were those of the
        // whole table, even when the list opened on a search that showed one.
        other.searchBox()->clear();
        other.DetayliAra();
        QCOMPARE(listedNames(other), (QStringList {"ÖNCE", "SONRA"}));
    }
}

// A refresh fills the list again and finds the selected company by its key, not by its row: GAMA
// moves from row 2 to row 3 when AAA comes in before it, and stays selected.
void DirectoryTest::refreshKeepsTheSelectedCompany()
{
    for (const char* name : {"ALFA", "BETA", "GAMA"})
        directory::InsertRecord("KAYITLAR", record("BOYA", QString::fromUtf8(name)));
    m_list->KATEGORIYukle();
    m_list->view()->selectRow(2);
    m_list->searchBox()->setText("A"); // typed, not yet searched for: the refresh uses it
    directory::InsertRecord("KAYITLAR", record("BOYA", "AAA"));
    m_list->refresh();
    QCOMPARE(listedNames(*m_list), (QStringList {"AAA", "ALFA", "BETA", "GAMA"}));
    QCOMPARE(m_list->selectedRow()->cells[1], QString("GAMA"));
    // With nothing changed the table is not read again, and the selection stays too.
    m_list->view()->selectRow(2);
    m_list->refresh();
    QCOMPARE(m_list->selectedRow()->cells[1], QString("BETA"));
    // A selected company that is gone leaves the first row selected.
    directory::DeleteRecord("KAYITLAR", m_list->selectedRow()->kodu);
    m_list->refresh();
    QCOMPARE(listedNames(*m_list), (QStringList {"AAA", "ALFA", "GAMA"}));
    QCOMPARE(m_list->selectedRow()->cells[1], QString("AAA"));
}

void DirectoryTest::largeTableIsReadOffTheWindowThread()
{
    // Enough rows for the read, the name order and the column sort to be shared among
    // threads; inserted backwards, so the keys' order is not the names' order.
    constexpr int rows = 60000;
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction t(db);
        // Even numbers get C and odd ones Ç, and the city is ANKARA where i % 4 is 0 or 1. A
        // search for that city thus finds 15000 names with C and 15000 with Ç. The number is
        // padded to five digits, so its order as text is its order as a number.
        for (int i = rows - 1; i >= 0; --i)
            db.execute("insert into KAYITLAR (kategori, firma_adi, sehir) values ('BOYA', ?, ?)",
                       {QString("%1 %2").arg(i % 2 ? "ÇAM" : "CAM").arg(i, 5, 10, QChar('0')),
                        i % 4 < 2 ? "ANKARA" : "İZMİR"});
        t.commit();
    }
    // C before Ç, then by number: the names of i % 4 == 0, then those of i % 4 == 1.
    QStringList expected;
    for (int i = 0; i < rows; i += 4)
        expected << QString("CAM %1").arg(i, 5, 10, QChar('0'));
    for (int i = 1; i < rows; i += 4)
        expected << QString("ÇAM %1").arg(i, 5, 10, QChar('0'));

    (new QVBoxLayout(m_host.get()))->addWidget(m_list->view());
    m_host->resize(1200, 400);
    m_host->show();
    QSignalSpy filled(m_list, &DirectoryList::filled);
    // Set before the load, so the list has to apply the text when the read ends and not just show
    // everything.
    m_list->searchBox()->setText("ankara");
    m_list->KATEGORIYukle();
    // The read runs on: the window thread is free and shows a busy cursor meanwhile.
    QVERIFY(m_list->isReading());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QVERIFY(filled.wait(60000));
    QVERIFY(!m_list->isReading());
    // The cursor is taken off again with the end of the read; one left behind would stay for the
    // whole program.
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 30000"));
    QCOMPARE(listedNames(*m_list), expected);
    QCOMPARE(m_list->model()->cellText(1, 11), QString("ANKARA"));
    QCOMPARE(m_list->view()->currentIndex().row(), 0);

    // A header click sorts all of them, descending first.
    clickHeader(m_list->view(), 1);
    // No two names are equal, so the descending order is the exact reverse of the one expected
    // before.
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(listedNames(*m_list), expected);
}

// After the program's own edit, add and delete, the list is right at once and isReading stays
// false, which shows that the 25000 rows were not read again. Names are looked at by row number,
// so the changed row must also have moved to its new place.
void DirectoryTest::ownWritesUpdateTheListInMemory()
{
    // Large enough that reading it again would run off the window thread.
    directory::AddCategory("KATEGORI", "boya");
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction t(db);
        for (int i = 0; i < 25000; ++i)
            db.execute("insert into KAYITLAR (kategori, firma_adi) values ('BOYA', ?)",
                       {QString("FİRMA %1").arg(i, 5, 10, QChar('0'))});
        t.commit();
    }
    QSignalSpy filled(m_list, &DirectoryList::filled);
    m_list->KATEGORIYukle();
    QVERIFY(filled.wait(60000));
    auto name = [this](int row) { return m_list->model()->cellText(row, 1); };

    m_list->editRecord(); // the first row
    auto* edit = child<QDialog>(m_host.get(), "Form4");
    // Stored as "ZZZ SON", it sorts behind everything else: the row leaves place 0 and turns up at
    // 24999, while FİRMA 00001 moves to the front.
    child<QLineEdit>(edit, "Text2")->setText("zzz son");
    child<QPushButton>(edit, "Button1")->click();
    QVERIFY(!m_list->isReading());
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 25000"));
    QCOMPARE(name(0), QString("FİRMA 00001"));
    QCOMPARE(name(24999), QString("ZZZ SON"));

    m_list->addRecord();
    auto* add = m_host->findChildren<QDialog*>("Form2").last();
    child<QComboBox>(add, "Combo1")->setCurrentIndex(0);
    child<QLineEdit>(add, "Text2")->setText("aaa ilk");
    m_dialogs->yesNo.enqueue(true);
    child<QPushButton>(add, "Button1")->click();
    add->close();
    QVERIFY(!m_list->isReading());
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 25001"));
    QCOMPARE(name(0), QString("AAA İLK"));

    m_dialogs->yesNo.enqueue(true);
    m_list->deleteRecord(); // AAA İLK, the first row
    QVERIFY(!m_list->isReading());
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 25000"));
    QCOMPARE(name(0), QString("FİRMA 00001"));
    QCOMPARE(count("KAYITLAR"), 25000);

    // A call logged by this program, announced as such, leaves the companies as they are.
    {
        // Written with a connection of its own and announced by hand below. The announcement names
        // another table, so the companies held have to stay valid.
        store::Connection db(store::kFirmalarFile);
        db.execute("insert into ARAMALAR (firma_adi) values ('FİRMA 00001')");
    }
    store::Changes::instance().announce("ARAMALAR");
    m_list->DetayliAra();
    QVERIFY(!m_list->isReading());
    QCOMPARE(name(0), QString("FİRMA 00001"));

    // Another program writes first: the rows both wrote are read again, not the table.
    QVERIFY(runOtherProgram(*m_folder, "update KAYITLAR set firma_adi = 'BAŞKA' where firma_adi = 'FİRMA 00003'"));
    // The other program's change has not reached the list yet, so FİRMA 00002 is still in row 1
    // and FİRMA 00003 behind it. After the save both changes must show: BAŞKA comes first, and the
    // edited row keeps its place before FİRMA 00004.
    m_list->view()->selectRow(1); // FİRMA 00002, as still shown
    m_list->editRecord();
    auto* again = m_host->findChildren<QDialog*>("Form4").last();
    child<QLineEdit>(again, "Text2")->setText("FİRMA 00002 YENİ");
    filled.clear();
    child<QPushButton>(again, "Button1")->click();
    QVERIFY(!m_list->isReading());
    QCOMPARE(name(0), QString("BAŞKA"));
    QCOMPARE(name(1), QString("FİRMA 00001"));
    QCOMPARE(name(2), QString("FİRMA 00002 YENİ"));
    QCOMPARE(name(3), QString("FİRMA 00004"));
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 25000"));
}

// The flag is what CatchUp must answer: true when the copy could be brought up to date from the
// changes noted since the read, false when the table has to be read as a whole.
void DirectoryTest::otherProgramsWritesAreReadRowByRow_data()
{
    QTest::addColumn<QString>("sql");   // what another program runs while the table is held
    QTest::addColumn<bool>("rowByRow"); // false: only a read of the whole table can be trusted
    // Keys such as 77 are met by both of the first two statements, and 14 by the first and the
    // third. The last write has to win, and the new names tie with others, so the keys decide
    // their places.
    QTest::newRow("names to ties and back") << "update KAYITLAR set firma_adi = 'CAM' where kodu % 7 = 0;"
                                               "update KAYITLAR set firma_adi = 'ÇAM' where kodu % 11 = 0;"
                                               "update KAYITLAR set firma_adi = 'ışık' where kodu = 14"
                                            << true;
    // Inside one transaction rows come and others go, among the new ones a row with empty category
    // and city.
    QTest::newRow("added and deleted in one transaction")
        << "begin; insert into KAYITLAR (kategori, firma_adi, sehir) values ('BOYA', 'AAA', 'ANKARA'), ('', 'ZZZ', '');"
           "delete from KAYITLAR where kodu % 13 = 0; commit"
        << true;
    // Changing a key is a delete under the old one and an add under the new one. A copy that
    // followed the new key alone would show the company twice.
    QTest::newRow("a key changed") << "update KAYITLAR set kodu = 100000 where kodu = 17" << true;
    QTest::newRow("a category taken away") << "update KAYITLAR set kategori = '' where kodu in (5, 6)" << true;
    QTest::newRow("another table only") << "insert into ARAMALAR (firma_adi) values ('CAM')" << true;
    // All 3000 rows change, and reading each of them again by its key would cost more than one
    // read of the table.
    QTest::newRow("more rows than a whole read costs") << "update KAYITLAR set ulke = 'TÜRKİYE'" << false;
    // Emptying the log writes no row: the list held is still the table, and later writes follow.
    QTest::newRow("the log emptied, nothing written since") << "delete from DEGISIKLIKLER" << true;
    if (testsupport::ServerEngine()) {
        QTest::newRow("a trigger dropped")
            << "drop trigger dalora_satir on KAYITLAR; update KAYITLAR set firma_adi = 'YENİ' where kodu = 2" << false;
        // Truncate removes rows without a delete for each of them, so a log kept row by row cannot
        // tell which ones are gone.
        QTest::newRow("the table emptied at once")
            << "truncate KAYITLAR; insert into KAYITLAR (kategori, firma_adi) values ('BOYA', 'TEK')" << false;
        // The day-old entries go, among them one the list had not seen.
        QTest::newRow("the log trimmed past the last read")
            << "update KAYITLAR set firma_adi = 'YENİ' where kodu = 2;"
               "update DEGISIKLIKLER set zaman = now() - interval '2 days'; select dalora_degisiklik_kirp()"
            << false;
        // The cases below use the names and commands of SQLite and have no meaning on a server.
        return;
    }
    QTest::newRow("a trigger dropped")
        << "drop trigger DEGISIKLIKLER_KAYITLAR_degistir; update KAYITLAR set firma_adi = 'YENİ' where kodu = 2"
        << false;
    // The entry for row 2 was written and removed before the copy looked, and the later one for
    // row 4 gives no hint of it. The gap in the log has to be noticed, or the copy would go on
    // with the old name of row 2.
    QTest::newRow("the log emptied after a write")
        << "update KAYITLAR set firma_adi = 'YENİ' where kodu = 2; delete from DEGISIKLIKLER;"
           "update KAYITLAR set firma_adi = 'YENİ' where kodu = 4"
        << false;
    // The mark is replaced by the path of a copy taken before the table was read. The restore
    // brings the file back to a state older than the one held, where no later entry in the log
    // could describe the way.
    QTest::newRow("the file put back as it was") << ".restore '%EARLIER%'" << false;
}

void DirectoryTest::otherProgramsWritesAreReadRowByRow()
{
    QFETCH(QString, sql);
    QFETCH(bool, rowByRow);
    // Names that tie the Turkish way, in an order unlike the keys'.
    const QStringList names {"ÇAM", "cam", "CAM", "IŞIK", "İNCİ", "inci", "ışık", "Ağaç", "AGAC"};
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction t(db);
        for (int i = 0; i < 3000; ++i)
            db.execute("insert into KAYITLAR (kategori, firma_adi, sehir) values (?, ?, ?)",
                       {i % 3 ? "BOYA" : "", names[(i * 7) % names.size()], i % 4 ? "ANKARA" : "İZMİR"});
        t.commit();
    }
    const QString file = m_folder->file(store::kFirmalarFile);
    const QString earlier = file + ".earlier";
    // Copied before the write below and before the read, so that the state put back later differs
    // from the one held.
    QVERIFY(QFile::copy(file, earlier));
    QVERIFY(runOtherProgram(*m_folder, "update KAYITLAR set sehir = 'BURSA' where kodu = 1"));

    const auto held = directory::DirectoryData::Read("KAYITLAR", nullptr);
    QVERIFY(runOtherProgram(*m_folder, QString(sql).replace("%EARLIER%", earlier)));
    // Compares with the table's state after the other program's write. When the answer is false
    // the test ends here, as the copy is then no longer used.
    QCOMPARE(held->CatchUp(directory::CurrentDataVersion()), rowByRow);
    if (!rowByRow)
        return;
    // And once more on top, as a later search would.
    QVERIFY(runOtherProgram(
        *m_folder, "update KAYITLAR set firma_adi = 'inci' where kodu = 1; delete from KAYITLAR where kodu = 3"));
    // A second round on the same copy, which shows that the first one left it in a state that can
    // be followed further.
    QVERIFY(held->CatchUp(directory::CurrentDataVersion()));
    const auto fresh = directory::DirectoryData::Read("KAYITLAR", nullptr);
    // A fresh read of the table is the measure. Rows are compared with key, cells and order for
    // the whole list, for a text that matches in several spellings, and for a part of the city.
    for (const QString& text : {QString(), QString("cam"), QString("ANK")})
        QCOMPARE(found(*held, text), found(*fresh, text));
    QCOMPARE(found(*held, QString(), "BOYA"), found(*fresh, QString(), "BOYA"));
}

// Thousands of rows written elsewhere are read again on several connections at once; the
// copy then searches as a fresh read of the table does.
void DirectoryTest::manyRowsWrittenElsewhereAreReadOnSeveralConnections()
{
    const QStringList names {"ÇAM", "cam", "CAM", "IŞIK", "İNCİ", "inci", "ışık", "Ağaç", "AGAC"};
    {
        store::Connection db(store::kFirmalarFile);
        store::Transaction t(db);
        for (int i = 0; i < 30000; ++i)
            db.execute("insert into KAYITLAR (kategori, firma_adi, sehir) values (?, ?, ?)",
                       {i % 3 ? "BOYA" : "", names[(i * 7) % names.size()] + QString::number(i % 50),
                        i % 4 ? "ANKARA" : "İZMİR"});
        t.commit();
    }
    const auto held = directory::DirectoryData::Read("KAYITLAR", nullptr);
    // One key in twenty is changed, one in 41 deleted and one row added, a few thousand of the
    // 30000 rows in all.
    QVERIFY(runOtherProgram(*m_folder, "update KAYITLAR set firma_adi = 'ÇAM', sehir = 'BURSA' where kodu % 20 = 0;"
                                       "delete from KAYITLAR where kodu % 41 = 0;"
                                       "insert into KAYITLAR (kategori, firma_adi) values ('BOYA', 'AAA')"));
    QVERIFY(held->CatchUp(directory::CurrentDataVersion()));
    const auto fresh = directory::DirectoryData::Read("KAYITLAR", nullptr);
    for (const QString& text : {QString(), QString("çam"), QString("BURSA")})
        QCOMPARE(found(*held, text), found(*fresh, text));

    // Half the table written again, nearly all of it with the texts it had (a column the list
    // does not show): the copy catches up without a whole read, and the few changed show.
    QVERIFY(runOtherProgram(*m_folder, "update KAYITLAR set eposta_izni = 'EVET' where kodu <= 15000;"
                                       "update KAYITLAR set ilgili1 = 'YENİ KİŞİ' where kodu % 97 = 0 and kodu < 9000;"
                                       "update KAYITLAR set sehir = 'SİVAS' where kodu in (15001, 15003, 29999)"));
    QVERIFY(held->CatchUp(directory::CurrentDataVersion()));
    const auto again = directory::DirectoryData::Read("KAYITLAR", nullptr);
    for (const QString& text : {QString(), QString("yeni"), QString("SİVAS"), QString("çam")})
        QCOMPARE(found(*held, text), found(*again, text));
    QCOMPARE(found(*held, "YENİ KİŞİ").size(), found(*again, "YENİ KİŞİ").size());
    // None of the keys 15001, 15003 and 29999 is a multiple of 41, so the delete above left them
    // in place and exactly three rows must be found.
    QVERIFY(found(*held, "SİVAS").size() == 3);
}

void DirectoryTest::writeCommittedAfterTheReadIsSeen()
{
    for (const char* name : {"ALFA", "BETA", "GAMA"})
        directory::InsertRecord("KAYITLAR", record("BOYA", QString::fromUtf8(name)));
    // Another desk's transaction, under way while the table is read and committed after.
    store::Connection other(store::kFirmalarFile);
    // Held open across the read below. The update is not visible to others until the commit, so
    // the read must still find BETA.
    store::Transaction late(other);
    other.execute("update KAYITLAR set firma_adi = 'SONRA' where firma_adi = 'BETA'");
    const auto held = directory::DirectoryData::Read("KAYITLAR", nullptr);
    QCOMPARE(found(*held, "BETA").size(), 1);
    late.commit();
    // A desk's file under a write tells no state the read can be placed at: it is read whole.
    QCOMPARE(held->CatchUp(directory::CurrentDataVersion()), m_folder->onServer());
    if (!m_folder->onServer())
        return;
    QCOMPARE(found(*held, "BETA"), QStringList());
    QCOMPARE(found(*held, "SONRA").size(), 1);
}

// Tab has to leave the table and not wander through its cells, and Ctrl+F has to lead to the
// search box with its text selected, so that typing replaces it.
void DirectoryTest::tabLeavesTheListAndCtrlFFindsTheSearchBox()
{
    directory::InsertRecord("KAYITLAR", record("BOYA", "BİR"));
    directory::InsertRecord("KAYITLAR", record("BOYA", "İKİ"));
    // The view and the box are put into one layout, in this order, so that the box is the next
    // stop for Tab.
    auto* layout = new QVBoxLayout(m_host.get());
    layout->addWidget(m_list->view());
    layout->addWidget(m_list->searchBox());
    m_list->KATEGORIYukle();
    m_host->show();
    // Focus changes count only in the active window, so the test makes the host active and waits
    // for it before pressing keys.
    QApplication::setActiveWindow(m_host.get());
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    m_list->view()->setFocus();
    QTest::keyClick(m_list->view(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_list->searchBox());
    m_list->searchBox()->setText("eski");
    m_list->view()->setFocus();
    QTest::keyClick(m_list->view(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), m_list->searchBox());
    QCOMPARE(m_list->searchBox()->selectedText(), QString("eski"));

    // The person window has it too.
    auto* persons = persons::PersonWindow::ShowOrRaise(nullptr);
    QApplication::setActiveWindow(persons);
    QVERIFY(QTest::qWaitForWindowActive(persons));
    persons->list()->view()->setFocus();
    QTest::keyClick(persons->list()->view(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), persons->list()->searchBox());
    // The pointer turns null when the window is destroyed. Waiting for that matters, as there is
    // one person window at a time and a later test would otherwise be handed this one.
    QPointer<QWidget> guard(persons);
    persons->findChild<QPushButton*>("Button7")->click();
    QTRY_VERIFY(guard.isNull());
}

void DirectoryTest::detailsAreReadOnlyAndOpenAddresses_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("e-mail") << "Text15" << QUrl("mailto:Ali.Veli@ornek.com.tr");
    QTest::newRow("web site as stored") << "Text16" << QUrl("http://WWW.ORNEK.COM.TR");
    QTest::newRow("mobile, blanks dropped") << "Text4" << QUrl("tel:05321234567");
    QTest::newRow("office") << "Text6" << QUrl("tel:+902125550000");
}

// The boxes can be read and copied but not changed. Opening goes through QDesktopServices, whose
// handlers the test puts in place of the desktop for the three kinds of address, so no real
// program is started.
void DirectoryTest::detailsAreReadOnlyAndOpenAddresses()
{
    QFETCH(QString, box);
    QFETCH(QUrl, opened);
    directory::InsertRecord("KAYITLAR", record("BOYA", "AÇIK",
                                               {{3, "0532 123 45 67"},
                                                {5, "+90 212 555 00 00"},
                                                {8, "0212 555 00 01"},
                                                {14, "Ali.Veli@ornek.com.tr"},
                                                {15, "WWW.ORNEK.COM.TR"}}));
    m_list->KATEGORIYukle();
    m_list->showDetails();
    auto* form = child<QDialog>(m_host.get(), "Form5");
    auto* field = child<QLineEdit>(form, box.toLatin1().constData());
    QVERIFY(field->isReadOnly());
    QVERIFY(field->isEnabled()); // so its text can be selected and copied
    // A fax number offers nothing to open, an empty telephone box neither.
    QVERIFY(!form->findChild<QToolButton*>("Text9Open"));
    QVERIFY(form->findChild<QToolButton*>("Text8Open")->isHidden());
    OpenedUrls handler;
    for (const char* scheme : {"mailto", "http", "tel"})
        QDesktopServices::setUrlHandler(scheme, &handler, "open");
    auto* open = form->findChild<QToolButton*>(box + "Open");
    QVERIFY(open);
    QVERIFY(!open->isHidden());
    open->click();
    // Taken back before the comparison, which may leave the function, because the handler is a
    // local object and the registration must not outlive it.
    for (const char* scheme : {"mailto", "http", "tel"})
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(handler.urls, QList<QUrl> {opened});
}

// The hint for a first start is also set as the view's accessible description, which is where the
// test reads it. It depends on the directory being empty and not on the list being empty.
void DirectoryTest::emptyDirectorySaysWhatToDoFirst()
{
    const QString hint = "Rehberde henüz kayıt yok.\nÖnce F5 ile bir kategori ekleyin, sonra F2 ile ilk kaydı girin.";
    m_list->KATEGORIYukle();
    QCOMPARE(m_list->view()->accessibleDescription(), hint);
    DirectoryList persons(persons::PersonProfile(), m_host.get());
    persons.DetayliAra();
    QCOMPARE(persons.view()->accessibleDescription(), hint);
    // A search that finds nothing in a directory that has records is no first start.
    directory::InsertRecord("KAYITLAR", record("BOYA", "İLK"));
    m_list->searchBox()->setText("yok böyle");
    m_list->DetayliAra();
    QCOMPARE(m_list->countLabel()->text(), QString("Bulunan Firma Sayısı: 0"));
    QCOMPARE(m_list->view()->accessibleDescription(), QString());
}

// The person list differs from the company list here: choosing a category changes nothing until
// the search button is pressed, while the company list fills again at once.
void DirectoryTest::personFilterWaitsForSearch()
{
    directory::AddCategory("KKATEGORI", "öğrenci");
    directory::InsertRecord("KISILER", record("ÖĞRENCİ", "AYŞE"));
    directory::InsertRecord("KISILER", record("AİLE", "BEKİR"));
    DirectoryList persons(persons::PersonProfile(), m_host.get());
    persons.KATEGORIYukle();
    persons.DetayliAra();
    QCOMPARE(persons.categoryBox()->itemText(1), QString("ÖĞRENCİ"));
    QCOMPARE(listedNames(persons), (QStringList {"AYŞE", "BEKİR"}));
    persons.categoryBox()->setCurrentIndex(1);
    QCOMPARE(listedNames(persons), (QStringList {"AYŞE", "BEKİR"}));
    persons.searchButton()->click();
    QCOMPARE(listedNames(persons), QStringList {"AYŞE"});
    QCOMPARE(persons.countLabel()->text(), QString("Bulunan Kişi Sayısı: 1"));
}

// Follows the e-mail consent through adding, showing, editing, exporting, importing, deleting and
// restoring. An unknown consent is shown as BİLİNMİYOR but stored as an empty text. The note of an
// undeliverable mail belongs to the address: it outlives a change of the consent, but not a change
// of the address.
void DirectoryTest::companyMailConsentIsShownAndSet()
{
    directory::AddCategory("KATEGORI", "gıda");
    m_list->KATEGORIYukle();
    m_list->addRecord();
    auto* add = child<QDialog>(m_host.get(), "Form2");
    auto* consent = child<QComboBox>(add, "Combo2");
    QVERIFY(consent);
    QCOMPARE(consent->currentText(), QString("BİLİNMİYOR"));
    QCOMPARE(consent->accessibleName(), QString("E-POSTA İZNİ"));
    child<QComboBox>(add, "Combo1")->setCurrentIndex(0);
    child<QLineEdit>(add, "Text2")->setText("yeni");
    child<QLineEdit>(add, "Text15")->setText("a@yeni.test");
    consent->setCurrentIndex(consent->findText("İZİNLİ"));
    m_dialogs->yesNo.enqueue(true);
    QTest::keyClick(child<QLineEdit>(add, "Text2"), Qt::Key_F2);
    QCOMPARE(cell("KAYITLAR", "eposta_izni", "firma_adi = ?", {"YENİ"}), QString("İZİNLİ"));
    QCOMPARE(consent->currentText(), QString("BİLİNMİYOR")); // the next company starts unknown
    add->close();

    // A bounce is shown; the consent is changed; a new address forgets the bounce.
    store::Connection(store::kFirmalarFile)
        .execute("update KAYITLAR set eposta_ulasmadi = '5.1.1 (21.12.2026)' where firma_adi = 'YENİ'");
    // The bounce was written past the program, so the list is searched again before the details
    // are opened.
    m_list->DetayliAra();
    m_list->showDetails();
    auto* details = child<QDialog>(m_host.get(), "Form5");
    QVERIFY(details);
    QCOMPARE(child<QComboBox>(details, "Combo2")->currentText(), QString("İZİNLİ"));
    QVERIFY(!child<QComboBox>(details, "Combo2")->isEnabled());
    QVERIFY(!child<QLabel>(details, "Label2")->isHidden());
    QCOMPARE(child<QLabel>(details, "Label2")->text(), QString("E-POSTA BU ADRESE ULAŞMADI: 5.1.1 (21.12.2026)"));
    details->close();
    // Changes just the consent and the address of the selected company and saves with F2. The
    // other boxes keep what the window loaded.
    const auto edit = [&](const QString& consentText, const QString& email) {
        m_list->editRecord();
        auto* form = child<QDialog>(m_host.get(), "Form4");
        auto* chooser = child<QComboBox>(form, "Combo2");
        chooser->setCurrentIndex(chooser->findText(consentText));
        child<QLineEdit>(form, "Text15")->setText(email);
        QTest::keyClick(child<QLineEdit>(form, "Text2"), Qt::Key_F2);
    };
    // The address is the same as before, so the consent changes and the bounce stays.
    edit("RET", "a@yeni.test");
    QCOMPARE(cell("KAYITLAR", "eposta_izni", "firma_adi = ?", {"YENİ"}), QString("RET"));
    QCOMPARE(cell("KAYITLAR", "eposta_ulasmadi", "firma_adi = ?", {"YENİ"}), QString("5.1.1 (21.12.2026)"));
    // The consent goes out with the contacts.
    QTemporaryDir exportFolder;
    m_dialogs->files << exportFolder.filePath("ExcelDokum.csv");
    m_list->exportListAs(lists::ExportFormat::Csv);
    QFile csv(exportFolder.filePath("ExcelDokum.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The lines are trimmed before the check, so a carriage return at their end does not matter.
    // The consent is the last column, in the heading as in the row.
    const QList<QByteArray> csvLines = csv.readAll().split('\n');
    QVERIFY2(csvLines.value(0).trimmed().endsWith(",E-POSTA İZNİ"), csvLines.value(0).constData());
    QVERIFY2(csvLines.value(1).trimmed().endsWith(",RET"), csvLines.value(1).constData());

    // This time the address is a new one, and the bounce noted for the old one has to go. The
    // consent goes back to the empty text.
    edit("BİLİNMİYOR", "b@yeni.test");
    QCOMPARE(cell("KAYITLAR", "eposta_izni", "firma_adi = ?", {"YENİ"}), QString(""));
    QCOMPARE(cell("KAYITLAR", "eposta_ulasmadi", "firma_adi = ?", {"YENİ"}), QString(""));

    // An import writes the consents the file gives, and leaves alone what it does not give.
    directory::RecordBatch batch;
    // Consents lie beside the records in lists of their own and belong together by position: the
    // first entry of insertConsents goes with the first of inserts, and the same holds for
    // updates, whose entries also carry the key to write to.
    batch.inserts = {record("GIDA", "İTHAL")};
    batch.insertConsents = {"RET"};
    const qint64 kodu = m_list->selectedRow()->kodu;
    batch.updates = {{kodu, record("GIDA", "YENİ")}};
    batch.updateConsents = {"İZİNLİ"};
    QVERIFY(directory::WriteRecordBatch("KAYITLAR", "KATEGORI", batch, {}));
    QCOMPARE(cell("KAYITLAR", "eposta_izni", "firma_adi = ?", {"İTHAL"}), QString("RET"));
    QCOMPARE(cell("KAYITLAR", "eposta_izni", "kodu = ?", {kodu}), QString("İZİNLİ"));

    // A company taken back from the bin keeps its consent and its bounce.
    store::Connection(store::kFirmalarFile)
        .execute("update KAYITLAR set eposta_izni = 'RET', eposta_ulasmadi = '5.1.1' where kodu = ?", {kodu});
    QCOMPARE(directory::DeleteRecord("KAYITLAR", kodu).outcome, directory::WriteOutcome::Done);
    QVERIFY(directory::RestoreRecord("KAYITLAR", kodu));
    QCOMPARE(cell("KAYITLAR", "eposta_izni", "kodu = ?", {kodu}), QString("RET"));
    QCOMPARE(cell("KAYITLAR", "eposta_ulasmadi", "kodu = ?", {kodu}), QString("5.1.1"));

    // Persons keep no consent.
    DirectoryList persons(persons::PersonProfile(), m_host.get());
    persons.addRecord();
    auto* person = child<QDialog>(m_host.get(), "Form7");
    // The same kind of window without the chooser, which shows that the consent belongs to
    // companies alone.
    QVERIFY(!person->findChild<QComboBox*>("Combo2"));
    person->close();
}

// What sets persons apart from companies: their own wording, their own windows, a name that may be
// left empty, and a category that must be one of their own.
void DirectoryTest::personRecordsDiffer()
{
    directory::AddCategory("KKATEGORI", "aile");
    DirectoryList persons(persons::PersonProfile(), m_host.get());
    persons.KATEGORIYukle();
    persons.DetayliAra();
    persons.editRecord();
    persons.deleteRecord();
    persons.showDetails();
    QCOMPARE(m_dialogs->shownTexts(),
             (QStringList {"DÜZENLENECEK KİŞİ YOK.", "SİLİNECEK KİŞİ YOK.", "DETAYINA BAKILACAK KİŞİ YOK."}));
    m_dialogs->clear();

    persons.addRecord();
    auto* add = child<QDialog>(m_host.get(), "Form7");
    child<QComboBox>(add, "Combo1")->setCurrentIndex(0);
    // The first name stays empty and only a later box is filled. The question comes at once,
    // without a message about a missing name, which a company would get.
    child<QLineEdit>(add, "Text3")->setText("çelik");
    child<QLineEdit>(add, "Text16")->setText("www.kisi.com");
    m_dialogs->yesNo.enqueue(true);
    QTest::keyClick(child<QLineEdit>(add, "Text3"), Qt::Key_F2);
    QCOMPARE(m_dialogs->shownTexts(), QStringList {"BU KİŞİYİ EKLEMEK İSTİYOR MUSUNUZ?"});
    QCOMPARE(cell("KISILER", "firma_adi", "1 = 1", {}), QString(""));
    QCOMPARE(cell("KISILER", "web", "1 = 1", {}), QString("www.kisi.com"));
    add->close();

    persons.editRecord();
    auto* edit = child<QDialog>(m_host.get(), "Form9");
    auto* web = child<QLineEdit>(edit, "Text16");
    QTest::keyClicks(web, "x\"y");
    web->setText("www.kucuk.com");
    QTest::keyClick(web, Qt::Key_F2);
    QCOMPARE(m_dialogs->last().text, QString("KİŞİ BİLGİLERİ GÜNCELLENDİ."));
    QCOMPARE(cell("KISILER", "web", "1 = 1", {}), QString("www.kucuk.com"));
    // Entered in the add window and not touched by the edit, it has to survive the save of the
    // other fields.
    QCOMPARE(cell("KISILER", "ilgili1", "1 = 1", {}), QString("ÇELİK"));

    persons.showDetails();
    auto* details = child<QDialog>(m_host.get(), "Form10");
    QCOMPARE(details->findChild<QLabel*>("LabelField10")->text(), QString("FAKS -2"));
    details->close();

    directory::InsertRecord("KISILER", record("AİLE", "ALİ", {{2, "VELİ"}}));
    persons.DetayliAra();
    // The answer is no both times, so the two rows stay and just the wording of the question is
    // checked. The person without a name sorts first, which puts ALİ in row 1.
    m_dialogs->yesNo.enqueue(false);
    persons.deleteRecord(); // the first row, by first name: the empty one
    persons.view()->selectRow(1);
    m_dialogs->yesNo.enqueue(false);
    persons.deleteRecord();
    QCOMPARE(m_dialogs->last().text, QString("ALİ KİŞİ SİLİNSİN Mİ?"));

    // With no person category left, the add window cannot store a person.
    directory::DeleteCategory("KKATEGORI", 1);
    persons.addRecord();
    auto* again = m_host->findChildren<QDialog*>("Form7").last();
    QCOMPARE(child<QComboBox>(again, "Combo1")->count(), 0);
    child<QPushButton>(again, "Button1")->click();
    QCOMPARE(m_dialogs->last().text, QString("LÜTFEN KİŞİ İÇİN BİR KİŞİ KATEGORİSİ SEÇİNİZ."));
}

// The person window exists once: asking for it again gives the same object. F10 opens a message
// without a recipient, although a person with an address is listed, and F5 opens the window of
// person categories.
void DirectoryTest::personWindowKeysAndMessage()
{
    directory::InsertRecord("KISILER", record("AİLE", "ALİ", {{14, "ali@x.com"}}));
    auto* window = persons::PersonWindow::ShowOrRaise(nullptr);
    QCOMPARE(window->objectName(), QString("Form6"));
    QCOMPARE(persons::PersonWindow::ShowOrRaise(nullptr), window);
    QCOMPARE(listedNames(*window->list()), QStringList {"ALİ"});
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->list()->searchBox(), Qt::Key_F10);
    QCOMPARE(m_messages, QStringList {"|DALORA OFİS"});
    QTest::keyClick(window->list()->searchBox(), Qt::Key_F5);
    QVERIFY(window->findChild<QDialog*>("Form8"));
    window->findChild<QDialog*>("Form8")->close();
    QTest::keyClick(window->list()->searchBox(), Qt::Key_F6); // not bound here
    QVERIFY(!window->findChild<QDialog*>("Form2"));
    // Closing destroys the window, and the wait makes sure of it before the test ends, so the next
    // request for a person window starts with a new one.
    QPointer<QWidget> guard(window);
    window->findChild<QPushButton*>("Button7")->click();
    QTRY_VERIFY(guard.isNull());
}

// Supplies main, with an application object that widgets need. The moc file is included below
// because the classes with Q_OBJECT are declared in a source file and not in a header.
QTEST_MAIN(DirectoryTest)
#include "tst_directory.moc"
