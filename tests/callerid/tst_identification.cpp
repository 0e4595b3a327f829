// Identification of a call: which companies match, what is logged, what the popup shows.
#include "callerid/calleriddevice.h"
#include "callerid/callerpopup.h"
#include "callerid/calllog.h"
#include "callerid/identify.h"
#include "callerid/incomingcalls.h"
#include "callerid/ring.h"
#include "callerid/sourcesettings.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "directory/directorydata.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "fakeami.h"
#include "fixtures.h"
#include "persons/personprofile.h"
#include "store/numberkey.h"
#include "store/serversettings.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <thread>

using callerid::CallerPopup;
using callerid::IncomingCalls;

namespace {

// The moment Setup gives the test clock. The call log writes it as "05.03.2010 14:07:09", so tests
// can compare the time of a logged call exactly; a change here has to be carried into those
// strings.
const QDateTime kNow(QDate(2010, 3, 5), QTime(14, 7, 9));
using Kind = callerid::CallEvent::Kind;
// Column numbers of the call log window's model, named once here so that checks on the state and
// the name follow the window if its columns are moved.
constexpr int kState = callerid::logcolumn::Durum;
constexpr int kName = callerid::logcolumn::FirmaAdi;

// A later state of the last call from number, as a source reports it.
callerid::CallEvent state(const QString& number, Kind kind)
{
    // Source, line and call id stay at their defaults, so the handler has only the number to go by
    // and has to settle on the latest call from it. Tests that need one particular call among
    // several from the same number fill in callId instead.
    callerid::CallEvent e;
    e.kind = kind;
    e.number = number;
    return e;
}

// Table order matters: the popup shows the last match.
void addCompanies()
{
    // Values stand in the order firma_adi, cep1, is1, is2, cep2, faks1, faks2. The number 0212 555
    // 12 34 is stored four times, each in another field and another spelling, so a single call
    // tests every one of those columns and the reading of blanks and dashes. Only GAMA's spelling
    // breaks the last seven digits with dashes, which is why 5551234 does not find it.
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33", "", "", "", "", ""});
    fixtures::AddCompany({"beta aş", "", "0212 555 12 34", "", "", "", ""});
    fixtures::AddCompany({"GAMA", "", "", "", "", "", "0212-555-12-34"});
    fixtures::AddCompany({"DELTA", "", "", "02125551234", "", "", ""});
    // Holds both the dotted and the dotless i, in the name and in the two fax fields, so that the
    // logged text shows whether upper-casing follows the Turkish rule: i to İ, ı to I.
    fixtures::AddCompany(
        {"izmir ışık", "0505 999 88 77 ev", "0216 000 00 00 iş", "", "0212 555 1234", "faks ı", "faks i"});
}

// Looks for a line edit, then a multi-line box, then a label of that object name, and so spares
// the tests from knowing the widget type. When none exists the result is "<no Text2>" or the like:
// a comparison with an empty string then fails and names the widget, where a null pointer would
// have crashed.
QString text(QWidget* root, const char* name)
{
    if (auto* e = root->findChild<QLineEdit*>(name))
        return e->text();
    if (auto* p = root->findChild<QPlainTextEdit*>(name))
        return p->toPlainText();
    if (auto* l = root->findChild<QLabel*>(name))
        return l->text();
    return QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// isVisibleTo asks whether the widget would show if root were shown, so the answer does not depend
// on the popup itself being open at that moment. A name that is not found counts as not shown.
bool shown(QWidget* root, const char* name)
{
    auto* w = root->findChild<QWidget*>(name);
    return w && w->isVisibleTo(root);
}

// The surroundings of one test: data folder, recorded dialogs, main window, popup and call
// handler. Member order matters, as C++ destroys members in reverse: calls goes first, while the
// window and popup it was given still exist, and folder goes last, after everything declared below
// it.
struct Setup {
    testsupport::TestFolder folder;
    testsupport::ScriptedDialogs dialogs;
    QWidget mainWindow;
    CallerPopup* popup = new CallerPopup(&mainWindow);
    IncomingCalls calls {&mainWindow, popup};

    Setup()
    {
        // The clock is fixed before a test handles its first call, so logged times can be
        // foretold. Tests that need calls in a certain order move it on or back themselves.
        common::setNowForTests(kNow);
        mainWindow.resize(800, 600);
    }
    ~Setup()
    {
        // The fixed time was set through a free function and outlives this object, so it is taken
        // back here; otherwise it would carry over into the next test.
        common::setNowForTests(QDateTime());
        // The call log window is loaded by a handled call and is no member of Setup, so it has to
        // be deleted by hand. Deleting null is harmless, which covers tests where it was closed or
        // not loaded. The destructor's body runs before the members are destroyed, so mainWindow
        // still exists here.
        delete callerid::LoadedCallLog();
    }
    // The ring is reached by its object name among the handler's children. Tests read its counter
    // of starts instead of listening for sound.
    callerid::Ring* ring() { return calls.findChild<callerid::Ring*>(QStringLiteral("SES_CAL")); }
};

} // namespace

// Qt Test runs each private slot as one test, and a slot with a partner ending in _data once for
// each row that partner adds. Every test builds its own Setup, so neither tests nor rows see the
// calls and companies of another, and their order is free.
class IdentificationTest : public QObject {
    Q_OBJECT
private slots:
    void identifies_data();
    void identifies();
    void popupFollowsEachCall();
    void callLogLoadedHiddenAndShownByButton12();
    void keysBesideTheCurrentRule_data();
    void keysBesideTheCurrentRule();
    void indexFindsWhatAFullReadFinds();
    void databaseFailureIsReportedNotFatal();
    void lockedDatabaseQueuesCalls_data();
    void lockedDatabaseQueuesCalls();
    void popupPaintedBeforeTheLog();
    void ringFileMissingOrPresent();
    void missedCallMarksItsRows();
    void missedCallFromTheNetworkSource();
    void unidentifiedNumberBecomesACompany();
    void callersFromBothDirectories_data();
    void callersFromBothDirectories();
    void popupAndLogFollowTheCall_data();
    void popupAndLogFollowTheCall();
    void dialFromEveryPlace();
    void callLogRowsOpenTheirRecords();
    void dialThroughTheTelephoneSystem();
    void personsOfAnEarlierVersionGetTheirKeys();
    void callsFoundWhileManyKeysAreWrittenBeside();
};

namespace {

// Stands in for the desktop's tel: handler and keeps what it is asked to open. QDesktopServices
// calls the handler by the name of a slot, hence Q_OBJECT and a slot called "open"; renaming it
// would break the registration without a compile error.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // In the order of opening, so a test can check the latest one with last() and the number of
    // dials with size().
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Builds the 17 values of a directory row by position; positions not given stay empty. The same
// position means different things in the two tables: 2 is a company's first contact but a person's
// surname, 6 a company's second contact but a person's phone number. Indexes in more must lie
// between 0 and 16, as they go straight into the array.
std::array<QString, 17> record(const QString& name, std::initializer_list<std::pair<int, QString>> more)
{
    std::array<QString, 17> r;
    r[0] = QStringLiteral("GENEL");
    r[1] = name;
    for (const auto& [column, value] : more)
        r[size_t(column)] = value;
    return r;
}

// ALFA (1) with two contact persons, BETA (2), and a person CAN YILMAZ (1) whose work
// number is BETA's.
void addBothDirectories()
{
    // The order of insertion decides the record numbers that the tests rely on, such as
    // selectRecord(1) for ALFA or the 2 in "BETA|2|0|". A new company belongs after BETA.
    directory::InsertRecord(QStringLiteral("KAYITLAR"),
                            record(QStringLiteral("ALFA LTD"), {{2, QStringLiteral("ALİ VELİ")},
                                                                {3, QStringLiteral("0532 100 00 01")},
                                                                {4, QStringLiteral("0212 555 12 34")},
                                                                {6, QStringLiteral("AYŞE KAYA")}}));
    directory::InsertRecord(QStringLiteral("KAYITLAR"),
                            record(QStringLiteral("BETA"), {{4, QStringLiteral("0216 111 22 33")}}));
    // Persons are numbered apart from companies, so CAN is 1 as well. The number in position 6 is
    // the one BETA has in position 4: a call from it must find one entry in each directory.
    directory::InsertRecord(QStringLiteral("KISILER"),
                            record(QStringLiteral("CAN"), {{2, QStringLiteral("YILMAZ")},
                                                           {3, QStringLiteral("12345678901")},
                                                           {4, QStringLiteral("0532 999 88 77")},
                                                           {6, QStringLiteral("0216 111 22 33")}}));
}

// firma_adi, firma_kodu, kisi_kodu, numara, durum, yon of every ARAMALAR row.
QStringList loggedRows()
{
    // Each row also carries the talk time and the extension after the six columns named above. A
    // ringing call from ALFA reads "ALFA LTD|1|0|02125551234|ÇALIYOR|GELEN|-1|": company 1, no
    // person, no talk time yet (-1), and nothing after the last bar because the extension is
    // empty. Rows come in the order they were written.
    QStringList out;
    store::Connection db(store::kFirmalarFile);
    for (auto rs = db.select(QStringLiteral(
             "select firma_adi, firma_kodu, kisi_kodu, numara, durum, yon, sure, dahili from ARAMALAR order by rowid"));
         !rs.atEnd(); rs.next()) {
        QStringList row;
        for (int i = 0; i < 8; ++i)
            row << rs.textAt(i);
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

// Finds a window by its object name. Hidden ones are passed over, because a form that was closed
// may still exist as an object and must not be taken for the one just opened. The result is null
// when no such window is open.
QWidget* visibleWindow(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

void IdentificationTest::identifies_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("logged"); // firma_adi of the new ARAMALAR rows, in order
    // The stored spelling, while the column before holds the upper-cased text of the log: the same
    // company is "izmir ışık" here and "İZMİR IŞIK" there. Empty means that no company is
    // expected.
    QTest::addColumn<QString>("popupName");

    QTest::newRow("four companies by key, last in popup")
        << "02125551234" << QStringList {"BETA AŞ", "GAMA", "DELTA", "İZMİR IŞIK"} << "izmir ışık";
    // Three companies, not four: with no area code this can only match as an unbroken run of
    // digits once blanks are left out. "0212-555-12-34" has dashes inside that run, so GAMA stays
    // out.
    QTest::newRow("last seven digits") << "5551234" << QStringList {"BETA AŞ", "DELTA", "İZMİR IŞIK"} << "izmir ışık";
    QTest::newRow("blanks in the stored number") << "05321112233" << QStringList {"ALFA LTD"} << "ALFA LTD";
    QTest::newRow("written out, found by its key")
        << "0212-555-12-34" << QStringList {"BETA AŞ", "GAMA", "DELTA", "İZMİR IŞIK"} << "izmir ışık";
    // Every call is kept: an unidentified one as one row without a company.
    QTest::newRow("unidentified") << "04441234567" << QStringList {""} << "";
    // Seven digits, and four stored numbers begin with them, yet no company is expected: a
    // fragment with a blank in it is not matched piece by piece.
    QTest::newRow("blank in the received number") << "0212 555" << QStringList {""} << "";
    QTest::newRow("empty number is unidentified") << "" << QStringList {""} << "";
    QTest::newRow("withheld") << "P" << QStringList {""} << "";
}

void IdentificationTest::identifies()
{
    QFETCH(QString, number);
    QFETCH(QStringList, logged);
    QFETCH(QString, popupName);

    Setup s;
    addCompanies();
    // An older row in the log, to show that new rows are added after it and leave it in place.
    // This is why the checks below count from 1 + logged.size() and start reading at index 1.
    fixtures::AddCall({"01.01.2010 10:00:00", "ESKİ ARAMA", "1", "", "", "", "", ""});
    s.mainWindow.showMinimized();

    s.calls.handleCall(number);

    const QList<QStringList> calls = fixtures::Calls();
    QCOMPARE(calls.size(), 1 + logged.size());
    QStringList names;
    for (int i = 1; i < calls.size(); ++i) {
        names << calls[i][0];
        QCOMPARE(calls[i][7], QStringLiteral("05.03.2010 14:07:09"));
    }
    QCOMPARE(names, logged);
    // Every row of the call holds the number just as it was received, blanks and dashes included,
    // and not the spelling stored with the company. The first entry belongs to the older row and
    // is skipped.
    QCOMPARE(fixtures::CallNumbers().mid(1), QStringList(logged.size(), number));

    QVERIFY(s.popup->isVisible());
    // Minimised, the window stays so and only asks for attention: the keyboard stays with
    // whatever the user works in (a call in front maximises it, see tst_desktop).
    QCOMPARE(s.mainWindow.windowState(), Qt::WindowMinimized);
    // One ring for one call, even when four companies match and four rows are logged.
    QCOMPARE(s.ring()->timesStarted(), 1);
    QCOMPARE(text(s.popup, "Text2"), popupName);
    QVERIFY(s.dialogs.shown.isEmpty());
    QVERIFY(callerid::LoadedCallLog());
    if (popupName.isEmpty()) {
        QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMSIZ NUMARA ARIYOR"));
        QVERIFY(shown(s.popup, "Label11"));
        QVERIFY(shown(s.popup, "Text3"));
        QCOMPARE(text(s.popup, "Label11"), QStringLiteral("TANIMSIZ NUMARA"));
        QCOMPARE(text(s.popup, "Text3"), number);
        // The popup is used again from call to call, so the six number boxes have to be emptied
        // for an unknown caller and not merely left alone.
        for (const char* box : {"xpText1", "xpText2", "xpText3", "xpText4", "xpText5", "xpText6"})
            QCOMPARE(text(s.popup, box), QString());
    } else {
        QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMLI NUMARA ARIYOR"));
        QVERIFY(!shown(s.popup, "Label11"));
        QVERIFY(!shown(s.popup, "Text3"));
    }
}

// The last company's stored values in the popup, and the upper-casing of what is logged.
void IdentificationTest::popupFollowsEachCall()
{
    Setup s;
    addCompanies();
    s.mainWindow.show();
    QVERIFY(!s.popup->isVisible());

    s.calls.handleCall(QStringLiteral("02125551234"));
    // The boxes show the last match, izmir ışık, in the order cep1, is1, is2, cep2, faks1, faks2,
    // and in the stored spelling. Its is2 is empty, so the third box has to be empty too.
    QCOMPARE(text(s.popup, "xpText1"), QStringLiteral("0505 999 88 77 ev"));
    QCOMPARE(text(s.popup, "xpText2"), QStringLiteral("0216 000 00 00 iş"));
    QCOMPARE(text(s.popup, "xpText3"), QString());
    QCOMPARE(text(s.popup, "xpText4"), QStringLiteral("0212 555 1234"));
    QCOMPARE(text(s.popup, "xpText5"), QStringLiteral("faks ı"));
    QCOMPARE(text(s.popup, "xpText6"), QStringLiteral("faks i"));
    const QStringList last = fixtures::Calls().constLast();
    // In the log the name, the first office number and both fax fields are upper-cased, "iş"
    // becoming "İŞ" and "faks i" becoming "FAKS İ". The mobile field is expected as stored, with
    // its "ev" in small letters.
    QCOMPARE(last.mid(0, 7), (QStringList {"İZMİR IŞIK", "0505 999 88 77 ev", "0216 000 00 00 İŞ", "", "0212 555 1234",
                                           "FAKS I", "FAKS İ"}));

    // An unidentified call over an identified one.
    s.calls.handleCall(QStringLiteral("123456789"));
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMSIZ NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text2"), QString());
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("123456789"));

    // Closing keeps the caption and the unidentified number, empties the company fields.
    s.calls.handleCall(QStringLiteral("05321112233"));
    // The box is only hidden for a known caller and keeps its old text, which is why 123456789 is
    // still read from it after the popup was closed.
    QVERIFY(!shown(s.popup, "Text3"));
    QTest::mouseClick(s.popup->findChild<QPushButton*>(QStringLiteral("Button11")), Qt::LeftButton);
    QVERIFY(!s.popup->isVisible());
    QCOMPARE(text(s.popup, "Text2"), QString());
    QCOMPARE(text(s.popup, "xpText1"), QString());
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMLI NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("123456789"));

    // Three digits are too few to look for, so this is an unknown caller. The call also opens the
    // popup that the click on Button11 closed and brings back the two widgets hidden by the
    // identified call before it.
    s.calls.handleCall(QStringLiteral("444"));
    QVERIFY(s.popup->isVisible());
    QVERIFY(shown(s.popup, "Label11"));
    QVERIFY(shown(s.popup, "Text3"));
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("444"));
    QCOMPARE(s.ring()->timesStarted(), 4);
}

void IdentificationTest::callLogLoadedHiddenAndShownByButton12()
{
    Setup s;
    addCompanies();
    s.mainWindow.show();
    s.calls.handleCall(QStringLiteral("05321112233"));
    // The first call already loads the window, unseen. The pointer is kept to show that later
    // calls and clicks work on this same object and do not open another.
    callerid::CallLogWindow* log = callerid::LoadedCallLog();
    QVERIFY(log);
    QVERIFY(!log->isVisible());

    s.calls.handleCall(QStringLiteral("5551234"));
    QCOMPARE(callerid::LoadedCallLog(), log);
    auto* button12 = s.popup->findChild<QPushButton*>(QStringLiteral("Button12"));
    QTest::mouseClick(button12, Qt::LeftButton);
    QVERIFY(log->isVisible());
    QVERIFY(!log->isModal());
    // One row from the first call, for ALFA, and three from the second, for BETA, DELTA and İZMİR
    // IŞIK. The second call came while the window was loaded but hidden, so its list and counter
    // have to be up to date when it is shown.
    QCOMPARE(log->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("4"));
    QCOMPARE(log->findChild<QTableView*>(QStringLiteral("ListView1"))->model()->rowCount(), 4);

    // Clicked again while open: the same window, still open.
    QTest::mouseClick(button12, Qt::LeftButton);
    QCOMPARE(callerid::LoadedCallLog(), log);
    QVERIFY(log->isVisible());

    // KAPAT unloads it; the next call loads a fresh one.
    QTest::mouseClick(log->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    // Waits through the event loop, as the window need not be gone by the time the click returns.
    QTRY_VERIFY(!callerid::LoadedCallLog());
}

void IdentificationTest::keysBesideTheCurrentRule_data()
{
    QTest::addColumn<bool>("throughRecords"); // the add window's write, or a row written directly
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("areaCode");
    QTest::addColumn<QStringList>("found");

    // Two ways lead to a match. ZETA's field holds two numbers and is found by the run of digits
    // in its text: 02125551234 is part of it, 902125551234 is not, so that row expects ALFA alone.
    // ALFA's brackets and dash break the run, and it is found by its key, which needs a full
    // national number: 5551234 reaches it only when the area code 212 is supplied. Fewer than
    // seven digits find nobody.
    const struct {
        const char* name;
        const char* number;
        const char* area;
        QStringList found;
    } rows[] = {
        {"national with 0", "02125551234", "", {"ALFA", "ZETA"}},
        {"country code", "902125551234", "", {"ALFA"}},
        {"national without 0", "2125551234", "", {"ALFA", "ZETA"}},
        {"mobile stored with +90", "05321112233", "", {"BETA"}},
        {"reported with +90", "+905321112233", "", {"BETA"}},
        {"reported with + and a fragment", "+9053211122", "", {"BETA"}},
        {"second line after slash", "02164445567", "", {"GAMA"}},
        {"444 with trunk 0", "04441234", "", {"DELTA"}},
        {"local, no area code", "5551234", "", {"EPS", "ZETA"}},
        {"local with area code", "5551234", "212", {"ALFA", "EPS", "ZETA"}},
        {"second number in one field", "03127778899", "", {"ZETA"}},
        {"fragment of three", "555", "", {}},
        {"fragment of six", "551234", "", {}},
        {"withheld", "P", "", {}},
    };
    // Each case runs twice, once with companies stored through the program's own function and once
    // with rows put straight into the table. The expected companies are the same, so number keys
    // must come about on either path.
    for (const bool records : {true, false}) {
        for (const auto& r : rows)
            QTest::addRow("%s, %s", records ? "records" : "direct", r.name)
                << records << QString::fromLatin1(r.number) << QString::fromLatin1(r.area) << r.found;
    }
}

void IdentificationTest::keysBesideTheCurrentRule()
{
    QFETCH(bool, throughRecords);
    QFETCH(QString, number);
    QFETCH(QString, areaCode);
    QFETCH(QStringList, found);

    Setup s;
    // firma_adi, cep1, is1, is2, cep2, faks1, faks2
    const QList<QStringList> companies = {
        {"ALFA", "", "(0212) 555-1234"}, {"BETA", "+90 532 111 22 33"}, {"GAMA", "", "", "", "", "0216 444 55 66 / 67"},
        {"DELTA", "", "", "444 1 234"},  {"EPS", "", "555 12 34"},      {"ZETA", "", "0212 555 12 34 - 0312 777 88 99"},
    };
    for (const QStringList& c : companies) {
        // A row written past the program has to be found as well, so its keys cannot depend on
        // InsertRecord having been called.
        if (!throughRecords) {
            fixtures::AddCompany(c);
            continue;
        }
        // InsertRecord takes values by table column, and the phone fields do not lie side by side:
        // 3 and 7 are the mobiles, 4 and 5 the office numbers, 8 and 9 the faxes. The short lists
        // above work because value() gives an empty string beyond the end.
        std::array<QString, 17> v;
        v[1] = c.value(0);
        v[3] = c.value(1);
        v[4] = c.value(2);
        v[5] = c.value(3);
        v[7] = c.value(4);
        v[8] = c.value(5);
        v[9] = c.value(6);
        directory::InsertRecord(QStringLiteral("KAYITLAR"), v);
    }
    QStringList names;
    // Asks the look-up alone, without a call being handled, since only here can the area code be
    // given directly. The comparison includes the order, which is that of the table.
    for (const auto& c : callerid::FindCallers(number, areaCode))
        names << c.firmaAdi;
    QCOMPARE(names, found);
}

// Many written forms and many reported forms of overlapping numbers: the indexed look-up,
// and the same rule over the list held in memory, find exactly the companies a read of every
// company finds by the two rules.
void IdentificationTest::indexFindsWhatAFullReadFinds()
{
    Setup s;
    // A fixed seed gives the same companies and numbers in every run, so a failure can be
    // repeated. Adding or removing a single draw changes all the data after it.
    QRandomGenerator rng(1505);
    auto digits = [&](int n) {
        QString d;
        for (int i = 0; i < n; ++i)
            d += QChar(u'0' + rng.bounded(10));
        return d;
    };
    // A small pool, so that companies share numbers and fragments of numbers.
    QStringList pool;
    // Ten digits each, a national number without its leading 0. The two added below have seven
    // digits and no area code; the code that follows tells the kinds apart by that length.
    for (int i = 0; i < 40; ++i)
        pool << QStringLiteral("2%1").arg(digits(9));
    pool << QStringLiteral("4441234") << QStringLiteral("4445566");
    // Writes a pool number in one of the ways people type it. 2123456789 is cut into 212, 345, 67
    // and 89 and may come out as "(0212) 345-6789", as "345 67 89" without the area code, or with
    // a second line, an extension or another number behind it. Seven-digit numbers get two forms
    // of their own, since they cannot be cut that way: "444 1 234" or "04441234".
    auto written = [&](const QString& k) -> QString {
        if (k.size() == 7)
            return rng.bounded(2) ? k.left(3) + " " + k.mid(3, 1) + " " + k.mid(4) : "0" + k;
        const QString a = k.left(3), b = k.mid(3, 3), c = k.mid(6, 2), d = k.mid(8);
        // Draws 0 to 12; 12 is the default branch. A new form needs both its own case and a higher
        // bound.
        switch (rng.bounded(13)) {
        case 0:
            return "0" + a + " " + b + " " + c + " " + d;
        case 1:
            return "(0" + a + ") " + b + "-" + c + d;
        case 2:
            return "+90 " + a + " " + b + " " + c + " " + d;
        case 3:
            return k;
        case 4:
            return "0" + k;
        case 5:
            return b + " " + c + " " + d;
        case 6:
            return "0" + a + " " + b + " " + c + " " + d + " / " + digits(2);
        case 7:
            return "0" + a + " " + b + " " + c + d + " DAHİLİ " + digits(3);
        case 8:
            // Only the first 40 entries of the pool: a 0 and ten digits make a full second number,
            // which would not hold for the two short ones at the end.
            return "0" + a + " " + b + " " + c + " " + d + " - 0" + pool.at(rng.bounded(40));
        case 9:
            return "0" + a + "-" + b + "-" + c + "-" + d;
        case 10:
            return "(0" + a + ")" + b + "." + c + "." + d;
        case 11:
            return "TEL: 0" + a + " " + b + "-" + c + "-" + d + ", " + b + c + d;
        default:
            return "00 90 " + k;
        }
    };
    QList<QStringList> companies;
    for (int i = 0; i < 300; ++i) {
        QStringList c {QStringLiteral("FİRMA %1").arg(i)};
        // A draw of 1 or 2 leaves the field empty, so about a third of the fields are filled, some
        // two out of six per company. With 300 companies and 42 numbers many of them share a
        // number.
        for (int f = 0; f < 6; ++f)
            c << (rng.bounded(3) ? QString() : written(pool.at(rng.bounded(pool.size()))));
        companies << c;
        // Odd companies go straight into the table and even ones through InsertRecord, in turn, so
        // both ways of storing are mixed in one directory. The table keeps the order of the list,
        // which the comparison further down depends on.
        if (i % 2) {
            fixtures::AddCompany(c);
            continue;
        }
        std::array<QString, 17> v;
        v[1] = c[0];
        v[3] = c[1];
        v[4] = c[2];
        v[5] = c[3];
        v[7] = c[4];
        v[8] = c[5];
        v[9] = c[6];
        directory::InsertRecord(QStringLiteral("KAYITLAR"), v);
    }
    QStringList calls;
    for (const QString& k : pool) {
        const QString n = k.size() == 7 ? k : "0" + k;
        // Full numbers with and without 0, 90, +90 and 0090, then cut ones: the last seven digits,
        // the first ten, a piece from the middle. k.left(6) is below the limit of seven and must
        // find nobody. For a seven-digit number some of these cuts come out shorter still, which
        // tests the same limit.
        calls << n << k << "90" + k << "+90" + k << k.right(7) << n.left(10) << n.mid(2, 8) << n.mid(1, 7) << "0090" + k
              << k.left(6);
        if (k.size() == 7)
            continue;
        // Written forms a source may report: blanks, dashes, brackets, dots, +90, and
        // eight or nine digits of a run.
        const QString a = k.left(3), b = k.mid(3, 3), c = k.mid(6, 2), d = k.mid(8);
        calls << "0" + a + " " + b + " " + c + " " + d << "0" + a + "-" + b + "-" + c + "-" + d
              << "(0" + a + ") " + b + "-" + c + d << "(0" + a + ")" + b + "-" + c + d << "+90 " + a + " " + b + c + d
              << "+90-" + a + "-" + b + c + d << b + "-" + c + "-" + d << b + " " + c + " " + d << b + "." + c + "." + d
              << k.mid(1, 8) << k.mid(1, 9) << k.right(8) << k.right(9) << c + d + "/" + b;
    }
    const QString areaCode = QStringLiteral("212");
    // Read once, after all companies are stored; later rows would not be needed, as nothing is
    // written from here on.
    const auto held = directory::DirectoryData::Read(QStringLiteral("KAYITLAR"), nullptr);
    const int nameColumn = int(store::RecordColumns().indexOf("firma_adi"));
    for (const QString& call : calls) {
        // The key under which the call is looked up, with 212 filling in for a local number. It
        // can be empty, when no full number can be made of the call, and then only the comparison
        // of the written text counts.
        const QString key = store::CallNumberKey(call, areaCode);
        QStringList expected;
        for (const QStringList& c : companies) {
            bool match = false;
            for (int f = 1; f <= 6; ++f) {
                // The expected result is worked out the slow way, by testing each field against
                // both rules. An empty key is ruled out first, so that it cannot count as a match.
                // The flag keeps a company to one entry even when several of its fields fit.
                if (store::DigitCount(call) >= 7
                    && (callerid::NumberMatches(c[f], call)
                        || (!key.isEmpty() && store::NumberKeys(c[f]).contains(key))))
                    match = true;
            }
            if (match)
                expected << c[0];
        }
        QStringList found;
        for (const auto& c : callerid::FindCallers(call, areaCode))
            found << c.firmaAdi;
        // The call is joined to both sides so that a failure shows which number it was. At this
        // point the lists are unsorted, so the look-up must also give the companies in table
        // order.
        QCOMPARE(found.join(u',') + " <- " + call, expected.join(u',') + " <- " + call);
        QStringList inMemory;
        // The limit of seven digits is applied here by the test, and the held list is asked only
        // above it. Its rows are compared after sorting, so their order is left open.
        if (store::DigitCount(call) >= 7) {
            for (const int r : held->RowsOfNumber(call, key))
                inMemory << held->cellText(r, nameColumn);
        }
        inMemory.sort();
        expected.sort();
        QCOMPARE(inMemory.join(u',') + " <- " + call, expected.join(u',') + " <- " + call);
    }
}

void IdentificationTest::databaseFailureIsReportedNotFatal()
{
    Setup s;
    s.mainWindow.show();
    if (testsupport::ServerEngine()) {
        // The desk is pointed at a database the server does not have.
        common::settings::SetValue("Database/Url", store::ServerUrl() + "_yok");
    } else {
        // The file engine gets 4096 bytes of "x" in place of its database: the file can be opened
        // but is no database. The old one is removed first so that none of its content remains
        // behind the new bytes.
        QFile::remove(common::DataFilePath(store::kFirmalarFile));
        QFile broken(common::DataFilePath(store::kFirmalarFile));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
        broken.close();
    }

    s.calls.handleCall(QStringLiteral("02125551234"));
    // One box for the whole call, though it needs the database both for the look-up and for its
    // log row. The popup still has to come up, as the number itself is known without any database.
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(s.dialogs.last().icon, common::Icon::Error);
    QVERIFY(s.popup->isVisible());
    // Not an unknown caller: the number, and that the directory could not be read.
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI"));
    QCOMPARE(text(s.popup, "Label11"), QStringLiteral("ARAYAN NUMARA"));
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("02125551234"));

    // A second call meets the same fault: no second box.
    s.calls.handleCall(QStringLiteral("05321112233"));
    // The box is held back, but the popup has to move on to the new number: a lasting fault must
    // not leave the earlier caller on the screen.
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("05321112233"));
}

void IdentificationTest::lockedDatabaseQueuesCalls_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("serverLock"); // the same hold on the directory's server
    // Both engines are brought into the same state. BEGIN IMMEDIATE and EXCLUSIVE MODE stop other
    // writers and let readers through, so the company can be shown while its row waits. The second
    // pair shuts out reading as well, and on the server that takes ACCESS EXCLUSIVE on the company
    // table too.
    QTest::newRow("another writer") << "BEGIN IMMEDIATE"
                                    << "BEGIN; LOCK TABLE ARAMALAR IN EXCLUSIVE MODE";
    QTest::newRow("readers shut out too") << "BEGIN EXCLUSIVE"
                                          << "BEGIN; LOCK TABLE KAYITLAR, ARAMALAR IN ACCESS EXCLUSIVE MODE";
}

void IdentificationTest::lockedDatabaseQueuesCalls()
{
    QFETCH(QString, lock);
    QFETCH(QString, serverLock);
    Setup s;
    addCompanies();
    s.mainWindow.show();
    store::Connection holder(store::kFirmalarFile);
    // The lock stays with this connection until its ROLLBACK below, on the same thread that
    // handles the calls. Any waiting for the lock on this thread would therefore show up in the
    // elapsed time.
    holder.executeScript(holder.isServer() ? serverLock : lock);

    QElapsedTimer held;
    held.start();
    s.calls.handleCall(QStringLiteral("02125551234"));
    s.calls.handleCall(QStringLiteral("05059998877"));
    s.calls.handleCall(QStringLiteral("05321112233"));
    // Each attempt waits five seconds for the lock (fifteen for the three): none of that on
    // the window's thread.
    QVERIFY2(held.elapsed() < 4500, qPrintable(QString::number(held.elapsed())));

    QTRY_COMPARE_WITH_TIMEOUT(s.dialogs.shown.size(), 1, 15000);
    QCOMPARE(s.dialogs.last().icon, common::Icon::Error);
    // Read from the file engine's text even when the server is in use: both server locks contain
    // the word EXCLUSIVE, and only this column tells the two cases apart.
    const bool unreadable = lock.contains(QLatin1String("EXCLUSIVE"));
    QTRY_VERIFY_WITH_TIMEOUT(s.popup->isVisible(), 15000);
    QCOMPARE(text(s.popup, "Label12"),
             unreadable ? QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI") : QStringLiteral("TANIMLI NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text3"), unreadable ? QStringLiteral("05321112233") : QString());
    // Counts calls, not rows: the first of the three will write four rows but waits as one.
    QCOMPARE(s.calls.pendingCalls(), 3);

    holder.executeScript(QStringLiteral("ROLLBACK"));
    // The long limit leaves room for the attempt in progress and the next one to run their course
    // after the lock is gone.
    QTRY_COMPARE_WITH_TIMEOUT(s.calls.pendingCalls(), 0, 30000);
    QStringList logged;
    for (const QStringList& row : fixtures::Calls()) {
        logged << row[0];
        QCOMPARE(row[7], QStringLiteral("05.03.2010 14:07:09")); // the moment of the call
    }
    logged.sort();
    // Four rows from the first call and one from each of the others, İZMİR IŞIK being in both the
    // first and the second. Sorted, because the order in which waiting calls reach the table is
    // not part of the test.
    QCOMPARE(logged, (QStringList {"ALFA LTD", "BETA AŞ", "DELTA", "GAMA", "İZMİR IŞIK", "İZMİR IŞIK"}));
    // The popup of the last call, once its company could be read.
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMLI NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text2"), QStringLiteral("ALFA LTD"));
    QCOMPARE(s.dialogs.shown.size(), 1);
    // Shown as each answer came: all three when the companies could be read, else the
    // newest only.
    QCOMPARE(s.ring()->timesStarted(), unreadable ? 1 : 3);
}

namespace {

// The caller's name each time the popup was painted.
class PaintedNames : public QObject {
public:
    // The filter sees a paint event before the popup handles it, so the name noted is the one
    // about to be drawn. The popup is only watched, not owned.
    explicit PaintedNames(QWidget* popup) : m_popup(popup) { popup->installEventFilter(this); }
    QStringList names;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_popup && event->type() == QEvent::Paint)
            names << m_popup->findChild<QPlainTextEdit*>(QStringLiteral("Text2"))->toPlainText();
        // False passes the event on; true would swallow it and the popup would not be painted.
        return false;
    }

private:
    QWidget* m_popup;
};

} // namespace

// The caller is painted as soon as it is known, while its log row still waits for the
// database; a program closed right then still logs the call, once.
void IdentificationTest::popupPaintedBeforeTheLog()
{
    Setup s;
    addCompanies();
    s.mainWindow.show();
    // The window system has to have put the main window on the screen first, as the test depends
    // on real paint events.
    QVERIFY(QTest::qWaitForWindowExposed(&s.mainWindow));
    // A handler of its own on the heap, so that it can be deleted in the middle of the test as
    // when the program closes. It shares the popup with s.calls, which is given no call here.
    auto* calls = new IncomingCalls(&s.mainWindow, s.popup);
    PaintedNames painted(s.popup);
    // Another writer holds the call log; readers still read.
    QSemaphore locked, release;
    // The lock lives on another thread because this one will be busy in the handler's destructor,
    // and the rollback has to be able to go on beside it.
    std::thread holder([&] {
        store::Connection db(store::kFirmalarFile);
        db.executeScript(db.isServer() ? QStringLiteral("BEGIN; LOCK TABLE ARAMALAR IN EXCLUSIVE MODE")
                                       : QStringLiteral("BEGIN IMMEDIATE"));
        locked.release();
        release.acquire();
        db.executeScript(QStringLiteral("ROLLBACK"));
    });
    // A failing check returns from the function at once. Without this guard the holder would still
    // wait for its signal, and destroying a std::thread that was not joined ends the whole
    // program.
    auto join = qScopeGuard([&] {
        release.release();
        holder.join();
    });
    locked.acquire();

    calls->handleCall(QStringLiteral("02125551234"));
    // Checked right after handleCall returns, with no event loop run in between: the painting must
    // have taken place inside the call. Waiting for the next round of events would not be enough.
    QVERIFY(painted.names.contains(QStringLiteral("izmir ışık")));
    QVERIFY(fixtures::Calls().isEmpty());
    QCOMPARE(calls->pendingCalls(), 1);

    // Closed at once: the row is written before the handler is gone.
    release.release();
    delete calls;
    // From here the thread is joined by hand, and a second join through the guard would throw.
    // Nothing between dismiss and join can return early.
    join.dismiss();
    holder.join();
    QStringList logged;
    for (const QStringList& row : fixtures::Calls())
        logged << row[0];
    // Here the order counts: the four rows belong to one call and are written in table order. The
    // exact list also shows that none was written twice.
    QCOMPARE(logged, (QStringList {"BETA AŞ", "GAMA", "DELTA", "İZMİR IŞIK"}));
    QVERIFY(s.dialogs.shown.isEmpty());
}

void IdentificationTest::ringFileMissingOrPresent()
{
    Setup s;
    addCompanies();
    // No asd.wav: the call is handled all the same, silently.
    s.calls.handleCall(QStringLiteral("05321112233"));
    QVERIFY(s.popup->isVisible());
    QVERIFY(s.dialogs.shown.isEmpty());

    // The shipped sound, and a file that is no sound at all.
    QVERIFY(QFile::copy(QStringLiteral(DALORA_SOURCE_DIR "/src/callerid/asd.wav"),
                        common::DataFilePath(QStringLiteral("asd.wav"))));
    s.calls.handleCall(QStringLiteral("05321112233"));
    s.calls.handleCall(QStringLiteral("05321112233"));
    QFile::remove(common::DataFilePath(QStringLiteral("asd.wav")));
    QFile junk(common::DataFilePath(QStringLiteral("asd.wav")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a sound");
    junk.close();
    s.calls.handleCall(QStringLiteral("05321112233"));
    // Counts the calls that asked for the ring, whether or not anything could be played: one with
    // no file, two with the real sound and one with the junk file.
    QCOMPARE(s.ring()->timesStarted(), 4);
    QVERIFY(s.dialogs.shown.isEmpty());
    QCOMPARE(fixtures::Calls().size(), 4);
}

namespace {

QList<std::pair<QString, qint64>> missedMarks()
{
    // Pairs of company name and missed mark, 0 or 1, in the order the rows were written. Tests
    // poll it until the mark has reached the table.
    QList<std::pair<QString, qint64>> out;
    store::Connection db(store::kFirmalarFile);
    for (auto rs = db.select(QStringLiteral("select firma_adi, cevapsiz from ARAMALAR order by rowid")); !rs.atEnd();
         rs.next())
        out.append({rs.textAt(0), rs.int64At(1)});
    return out;
}

} // namespace

void IdentificationTest::missedCallMarksItsRows()
{
    Setup s;
    addCompanies();
    // start() creates the device object. The test then emits the device's signal itself, so states
    // arrive on the same path as from a real source but without one being connected.
    s.calls.start();
    auto* device = s.calls.findChild<callerid::CallerIdDevice*>();
    QVERIFY(device);

    s.calls.handleCall(QStringLiteral("05321112233"));
    // The clock moves on a minute before each further call, which gives the log a clear order of
    // time for the window checked at the end.
    common::setNowForTests(kNow.addSecs(60));
    s.calls.handleCall(QStringLiteral("5551234")); // three companies, one call
    common::setNowForTests(kNow.addSecs(120));
    s.calls.handleCall(QStringLiteral("05321112233"));
    // All rows have to be in the table before the states arrive, since this part is about marking
    // rows that exist. The opposite order is tested separately below.
    QTRY_COMPARE(s.calls.pendingCalls(), 0);

    // Only the last call of the number, and every row of the call with three companies.
    emit device->callEvent(state(QStringLiteral("05321112233"), Kind::Missed));
    emit device->callEvent(state(QStringLiteral("5551234"), Kind::Missed));
    // An answer reported after the call was already missed must not clear the mark, and the number
    // in the next line has not called at all: it must neither add a row nor touch one.
    emit device->callEvent(state(QStringLiteral("5551234"), Kind::Answered));
    emit device->callEvent(state(QStringLiteral("09999999999"), Kind::Missed));
    // In the order of writing: one row for the first call, three for the second, one for the
    // third. ALFA appears twice from the same number, and only the later row carries the mark.
    const QList<std::pair<QString, qint64>> expected
        = {{"ALFA LTD", 0}, {"BETA AŞ", 1}, {"DELTA", 1}, {"İZMİR IŞIK", 1}, {"ALFA LTD", 1}};
    QTRY_COMPARE(missedMarks(), expected);
    QTRY_COMPARE(s.calls.pendingCalls(), 0);

    // A call that rang out while its row could not be written is logged as missed.
    {
        store::Connection holder(store::kFirmalarFile);
        holder.executeScript(holder.isServer() ? QStringLiteral("BEGIN; LOCK TABLE ARAMALAR IN EXCLUSIVE MODE")
                                               : QStringLiteral("BEGIN IMMEDIATE"));
        s.calls.handleCall(QStringLiteral("05059998877"));
        emit device->callEvent(state(QStringLiteral("05059998877"), Kind::Missed));
        // Lets events and the writer run while the lock is held, so that the row really waits and
        // the missed state reaches a call that is not in the table yet.
        QTest::qWait(200);
        holder.executeScript(QStringLiteral("ROLLBACK"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.calls.pendingCalls(), 0, 20000);
    QCOMPARE(missedMarks().constLast(), (std::pair<QString, qint64> {"İZMİR IŞIK", 1}));

    // The call log window shows the mark and can list missed calls only.
    callerid::ShowCallLog(&s.mainWindow, false);
    callerid::CallLogWindow* log = callerid::LoadedCallLog();
    auto* view = log->findChild<QTableView*>(QStringLiteral("ListView1"));
    QCOMPARE(view->model()->headerData(kState, Qt::Horizontal).toString(), QStringLiteral("DURUM"));
    QCOMPARE(view->model()->rowCount(), 6);
    log->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
    QStringList missed;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        QCOMPARE(view->model()->index(r, kState).data().toString(), QStringLiteral("CEVAPSIZ"));
        missed << view->model()->index(r, kName).data().toString();
    }
    // The newest call is on top. Five of the six rows remain: ALFA's first call was not missed and
    // drops out, and the three rows of the middle call appear in reverse order of writing.
    QCOMPARE(missed, (QStringList {"İZMİR IŞIK", "ALFA LTD", "İZMİR IŞIK", "DELTA", "BETA AŞ"}));
    QCOMPARE(log->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("5"));
}

// The whole way: a network caller-ID server written for the test announces two calls; the
// one that rings out is marked in the call log, the answered one is not.
void IdentificationTest::missedCallFromTheNetworkSource()
{
    Setup s;
    addCompanies();
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Sends the whole first call as soon as the program connects. After the caller's number come
    // lines for its progress: the test expects the one with -2 to count as answered and the
    // following -1 as its end. In the second call -1 comes without a -2 before it, which makes it
    // a missed one.
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* peer = server.nextPendingConnection();
        peer->write("200 NCID Server: ncidd 1.11\n"
                    "CID: *DATE*03052010*TIME*1407*LINE*1*NMBR*05321112233*MESG*NONE*NAME*ALFA*\n"
                    "CIDINFO: *LINE*1*RING*1*TIME*14:07:10*\n"
                    "CIDINFO: *LINE*1*RING*-2*TIME*14:07:15*\n"
                    "CIDINFO: *LINE*1*RING*-1*TIME*14:09:00*\n");
        peer->flush();
        // The second call starts a little later, as a separate block of data. The socket is the
        // timer's context object, so nothing is sent if the connection is already gone.
        QTimer::singleShot(300, peer, [peer] {
            peer->write("CID: *DATE*03052010*TIME*1410*LINE*1*NMBR*05059998877*MESG*NONE*NAME*IZMIR*\n"
                        "CIDINFO: *LINE*1*RING*0*TIME*14:10:30*\n"
                        "CIDINFO: *LINE*1*RING*-1*TIME*14:10:31*\n");
            peer->flush();
        });
    });
    // Has to be set before start(), which reads the source to connect to. Port 0 was left to the
    // system in listen(), so the real one is asked from the server.
    common::settings::SetValue(QStringLiteral("CallerId/Device"),
                               QStringLiteral("ncid:127.0.0.1:%1").arg(server.serverPort()));
    s.mainWindow.show();
    s.calls.start();

    const QList<std::pair<QString, qint64>> expected = {{"ALFA LTD", 0}, {"İZMİR IŞIK", 1}};
    QTRY_COMPARE_WITH_TIMEOUT(missedMarks(), expected, 10000);
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    callerid::ShowCallLog(&s.mainWindow, false);
    auto* view = callerid::LoadedCallLog()->findChild<QTableView*>(QStringLiteral("ListView1"));
    QCOMPARE(view->model()->rowCount(), 2);
    // Newest on top, so the missed second call is row 0. The answered one has ended meanwhile and
    // shows its last state, not that it was answered.
    QCOMPARE(view->model()->index(0, kState).data().toString(), QStringLiteral("CEVAPSIZ"));
    QCOMPARE(view->model()->index(1, kState).data().toString(), QStringLiteral("BİTTİ"));
}

void IdentificationTest::unidentifiedNumberBecomesACompany()
{
    Setup s;
    directory::DirectoryList companies(companies::CompanyProfile(), &s.mainWindow);
    s.mainWindow.show();
    s.calls.handleCall(QStringLiteral("02324440011"));
    auto* add = s.popup->findChild<QPushButton*>(QStringLiteral("Button13"));
    QVERIFY(add && add->isVisibleTo(s.popup));
    QCOMPARE(add->text(), QStringLiteral("FİRMA OLARAK EKLE"));
    add->click();
    // The add form is looked up by object name among the open windows, as the click gives no
    // pointer to it.
    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("Form2") && w->isVisible())
            form = w;
    }
    QVERIFY(form);
    // The unknown number goes into the first office number and into no other box, as the empty
    // Text3 shows. The user only has to add a name.
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Text5"))->text(), QStringLiteral("02324440011"));
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Text5"))->accessibleName(), QStringLiteral("İŞ TEL-1"));
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QString());
    form->close();

    // Not offered for a known company, nor while the directory cannot be read.
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33"});
    s.calls.handleCall(QStringLiteral("05321112233"));
    QVERIFY(!add->isVisibleTo(s.popup));
    // While even reading is shut out, the program cannot tell an unknown caller from a known one,
    // so the offer to add a company has to stay hidden.
    store::Connection holder(store::kFirmalarFile);
    holder.executeScript(holder.isServer()
                             ? QStringLiteral("BEGIN; LOCK TABLE KAYITLAR, ARAMALAR IN ACCESS EXCLUSIVE MODE")
                             : QStringLiteral("BEGIN EXCLUSIVE"));
    s.calls.handleCall(QStringLiteral("02324440011"));
    QTRY_COMPARE_WITH_TIMEOUT(text(s.popup, "Label12"), QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI"), 15000);
    QVERIFY(!add->isVisibleTo(s.popup));
    holder.executeScript(QStringLiteral("ROLLBACK"));
    // After the rollback the waiting call is looked up again without a new call coming in. Only
    // now is the number known to be unknown, and title and button have to change in the popup that
    // is already open.
    QTRY_COMPARE_WITH_TIMEOUT(text(s.popup, "Label12"), QStringLiteral("TANIMSIZ NUMARA ARIYOR"), 20000);
    QVERIFY(add->isVisibleTo(s.popup));
}

void IdentificationTest::callersFromBothDirectories_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");      // Text2
    QTest::addColumn<QString>("nameLabel"); // Label5
    QTest::addColumn<QString>("contacts");  // Text4
    QTest::addColumn<QString>("also");      // Text5, empty: hidden
    // It is 1 for the unknown number and for the person as well: the list starts on ALFA, and a
    // call without a company leaves the selection alone. Only the row with BETA, expecting 2,
    // shows the selection move.
    QTest::addColumn<qint64>("selected");   // the company list's selected company
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("unknown number") << "03124445566"
                                    << "TANIMSIZ NUMARA ARIYOR"
                                    << ""
                                    << "FİRMA ADI"
                                    << ""
                                    << "" << qint64(1) << QStringList {"|0|0|03124445566|ÇALIYOR|GELEN|-1|"};
    // The received spelling shares no unbroken text with the stored "0532 999 88 77"; both come
    // down to 5329998877. The row has company 0 and person 1, and the name is put together from
    // first name and surname.
    QTest::newRow("a person") << "+90 532 999 88 77"
                              << "TANIMLI NUMARA ARIYOR"
                              << "CAN YILMAZ"
                              << "KİŞİ ADI"
                              << ""
                              << "" << qint64(1) << QStringList {"CAN YILMAZ|0|1|+90 532 999 88 77|ÇALIYOR|GELEN|-1|"};
    QTest::newRow("a company and its contacts")
        << "02125551234"
        << "TANIMLI NUMARA ARIYOR"
        << "ALFA LTD"
        << "FİRMA ADI"
        << "ALİ VELİ, AYŞE KAYA"
        << "" << qint64(1) << QStringList {"ALFA LTD|1|0|02125551234|ÇALIYOR|GELEN|-1|"};
    // The company takes the main place in the popup and the person the additional line, while the
    // log gets a row for each, company first. The number comes without its 0 to show that both
    // directories accept that form.
    QTest::newRow("in both directories") << "2161112233"
                                         << "TANIMLI NUMARA ARIYOR"
                                         << "BETA"
                                         << "FİRMA ADI"
                                         << ""
                                         << "CAN YILMAZ" << qint64(2)
                                         << QStringList {"BETA|2|0|2161112233|ÇALIYOR|GELEN|-1|",
                                                         "CAN YILMAZ|0|1|2161112233|ÇALIYOR|GELEN|-1|"};
}

void IdentificationTest::callersFromBothDirectories()
{
    QFETCH(QString, number);
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(QString, nameLabel);
    QFETCH(QString, contacts);
    QFETCH(QString, also);
    QFETCH(qint64, selected);
    QFETCH(QStringList, rows);
    Setup s;
    addBothDirectories();
    directory::DirectoryList companies(companies::CompanyProfile(), &s.mainWindow);
    // The list needs its rows before the call arrives, because the call is to move the selection
    // within it.
    companies.KATEGORIYukle();
    companies.DetayliAra();
    s.mainWindow.show();
    s.calls.handleCall(number);
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    QCOMPARE(text(s.popup, "Label12"), title);
    QCOMPARE(text(s.popup, "Text2"), name);
    QCOMPARE(text(s.popup, "Label5"), nameLabel);
    QCOMPARE(text(s.popup, "Text4"), contacts);
    QCOMPARE(shown(s.popup, "Text5"), !also.isEmpty());
    if (!also.isEmpty()) {
        QCOMPARE(text(s.popup, "Text5"), also);
        QCOMPARE(text(s.popup, "Label14"), QStringLiteral("KİŞİ REHBERİNDE"));
    }
    QCOMPARE(companies.selectedRow()->kodu, selected);
    QCOMPARE(loggedRows(), rows);
    if (nameLabel == QStringLiteral("KİŞİ ADI")) {
        // A person's mobile and home numbers in the boxes of their kind.
        QCOMPARE(text(s.popup, "xpText1"), QStringLiteral("0532 999 88 77"));
        QCOMPARE(text(s.popup, "xpText2"), QStringLiteral("0216 111 22 33"));
        QCOMPARE(text(s.popup, "Label8"), QStringLiteral("EV TEL"));
    }
}

void IdentificationTest::popupAndLogFollowTheCall_data()
{
    // Kept as plain integers in the test data and turned back into Kind when the event is built.
    // They are sent in this order after the call was offered.
    QTest::addColumn<QList<int>>("kinds"); // after the offer, CallEvent::Kind values
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("row"); // durum|sure|dahili|cevapsiz
    QTest::newRow("answered, then hung up") << QList<int> {int(Kind::Answered), int(Kind::Ended)} << "CEVAPLANDI"
                                            << "BİTTİ|42|202|0";
    QTest::newRow("still talking") << QList<int> {int(Kind::Answered)} << "CEVAPLANDI"
                                   << "CEVAPLANDI|-1|202|0";
    QTest::newRow("rang out") << QList<int> {int(Kind::Missed)} << "CEVAPSIZ"
                              << "CEVAPSIZ|-1||1";
    // The first final state stands: the later answer changes neither title nor row, and its
    // extension is not stored either.
    QTest::newRow("a late word changes nothing") << QList<int> {int(Kind::Missed), int(Kind::Answered)} << "CEVAPSIZ"
                                                 << "CEVAPSIZ|-1||1";
}

void IdentificationTest::popupAndLogFollowTheCall()
{
    QFETCH(QList<int>, kinds);
    QFETCH(QString, title);
    QFETCH(QString, row);
    Setup s;
    addBothDirectories();
    s.mainWindow.show();
    s.calls.start();
    auto* device = s.calls.findChild<callerid::CallerIdDevice*>();
    QVERIFY(device);
    // The kind is left at its default, which announces a new call. With a call id set, later
    // states are matched to this call and not merely to the last one from the same number.
    callerid::CallEvent offer;
    offer.number = QStringLiteral("02125551234");
    offer.source = QStringLiteral("ami");
    offer.line = QStringLiteral("PJSIP/trunk-1");
    offer.callId = QStringLiteral("c1");
    emit device->callEvent(offer);
    // The same number again, another call: its states are its own.
    callerid::CallEvent second = offer;
    // Same number, source and line, so the id is all that separates the two. Were states matched
    // by number, as for events without an id, they would land on this newer call.
    second.callId = QStringLiteral("c2");
    emit device->callEvent(second);
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    for (const int k : kinds) {
        callerid::CallEvent e = offer;
        e.kind = Kind(k);
        // Filled in as a source would: no extension for a call nobody took, and a talk time only
        // once the call has ended. This gives the empty field and the -1 in the expected rows.
        if (e.kind != Kind::Missed)
            e.extension = QStringLiteral("202");
        if (e.kind == Kind::Ended)
            e.durationSeconds = 42;
        emit device->callEvent(e);
    }
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    store::Connection db(store::kFirmalarFile);
    auto rs
        = db.select(QStringLiteral("select durum, sure, dahili, cevapsiz, kaynak, hat from ARAMALAR order by rowid"));
    QCOMPARE(QStringList({rs.textAt(0), rs.textAt(1), rs.textAt(2), rs.textAt(3)}).join(QLatin1Char('|')), row);
    QCOMPARE(rs.textAt(4), QStringLiteral("ami"));
    QCOMPARE(rs.textAt(5), QStringLiteral("PJSIP/trunk-1"));
    rs.next();
    QCOMPARE(rs.textAt(0), QStringLiteral("ÇALIYOR"));
    // Ends the reading before the next event makes the handler write to the same table.
    rs.close();
    // The popup shows the newer call; the older one's end does not change it.
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMLI NUMARA ARIYOR"));
    callerid::CallEvent end = second;
    // The newer call now gets the state whose title the data row names: missed for the rows that
    // begin with Missed, otherwise answered. This time the popup has to follow, as it is showing
    // this very call.
    end.kind = kinds.first() == int(Kind::Missed) ? Kind::Missed : Kind::Answered;
    emit device->callEvent(end);
    QCOMPARE(text(s.popup, "Label12"), title);
}

// "ARA" from the popup, the company list (a small menu for several numbers), the details
// window and the call log: with no source that dials, the desktop's tel: handler, and the
// call logged as outgoing.
void IdentificationTest::dialFromEveryPlace()
{
    Setup s;
    addBothDirectories();
    OpenedUrls handler;
    QDesktopServices::setUrlHandler(QStringLiteral("tel"), &handler, "open");
    // The registration is global and points to a local object, so it must be taken back even when
    // a check fails and returns early. The guard is declared after the handler and therefore runs
    // before the handler is destroyed.
    auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("tel")); });
    directory::DirectoryList companies(companies::CompanyProfile(), &s.mainWindow);
    companies.KATEGORIYukle();
    companies.DetayliAra();
    s.mainWindow.show();
    s.calls.start();

    // Logs two rows, for BETA and for CAN, who share the number. Dialing from the popup then opens
    // the number without its blanks: "0216 111 22 33" becomes tel:02161112233.
    s.calls.handleCall(QStringLiteral("0216 111 22 33"));
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    s.popup->findChild<QPushButton*>(QStringLiteral("Button14"))->click();
    QCOMPARE(handler.urls, QList<QUrl> {QUrl(QStringLiteral("tel:02161112233"))});

    // ALFA has a mobile and an office number: F12 offers both.
    QVERIFY(companies.selectRecord(1));
    // The key press has to reach the list, and keyboard focus needs an active window; hence the
    // wait before the key is sent.
    QApplication::setActiveWindow(&s.mainWindow);
    QVERIFY(QTest::qWaitForWindowActive(&s.mainWindow));
    companies.view()->setFocus();
    QTest::keyClick(companies.view(), Qt::Key_F12);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = companies.view()->findChild<QMenu*>(QStringLiteral("DialMenu"))) && menu->isVisible());
    const QList<QAction*> offered = menu->actions();
    QCOMPARE(offered.size(), 2);
    QCOMPARE(offered[0]->text(), QStringLiteral("CEP TEL-1: 0532 100 00 01"));
    QCOMPARE(offered[1]->text(), QStringLiteral("İŞ TEL-1: 0212 555 12 34"));
    offered[1]->trigger();
    // Triggering the action from code does not close the menu as a click would, and an open menu
    // would keep the next key press from the list.
    menu->close();
    QCOMPARE(handler.urls.last(), QUrl(QStringLiteral("tel:02125551234")));
    // BETA has one: called at once.
    QVERIFY(companies.selectRecord(2));
    QTest::keyClick(companies.view(), Qt::Key_F12);
    QCOMPARE(handler.urls.last(), QUrl(QStringLiteral("tel:02161112233")));

    // The details window's button next to a number.
    QVERIFY(companies.selectRecord(1));
    companies.showDetails();
    QWidget* details = visibleWindow("Form5");
    QVERIFY(details);
    auto* dialMobile = details->findChild<QToolButton*>(QStringLiteral("Text4Open"));
    QVERIFY(dialMobile);
    dialMobile->click();
    QCOMPARE(handler.urls.last(), QUrl(QStringLiteral("tel:05321000001")));
    details->close();

    // The call log's selected row: the number that called.
    callerid::ShowCallLog(&s.mainWindow, false);
    auto* view = callerid::LoadedCallLog()->findChild<QTableView*>(QStringLiteral("ListView1"));
    // Two rows from the incoming call, two from dialing it in the popup, one for ALFA's office
    // number, two for BETA's number and one for ALFA's mobile: eight. A number shared by a company
    // and a person gives two rows on every dial.
    QTRY_COMPARE(view->model()->rowCount(), 8);
    // Looks for a row by its direction, because dialing has put outgoing rows for the same number
    // into the list and their places are not fixed. -1 means none was found and is checked before
    // use.
    const int incoming = [&] {
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            if (view->model()->index(r, callerid::logcolumn::Yon).data().toString() == QLatin1String("GELEN"))
                return r;
        }
        return -1;
    }();
    QVERIFY(incoming >= 0);
    view->selectRow(incoming);
    QApplication::setActiveWindow(callerid::LoadedCallLog());
    QVERIFY(QTest::qWaitForWindowActive(callerid::LoadedCallLog()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F12);
    // Five dials so far: popup, ALFA's office, BETA, ALFA's mobile, and this one. Counting them
    // shows that the key opened exactly one more, which the address alone could not tell, as it
    // has been dialed before.
    QCOMPARE(handler.urls.size(), 5);
    QCOMPARE(handler.urls.last(), QUrl(QStringLiteral("tel:02161112233")));

    // Each call made is in the log as outgoing, with whom it reached.
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    QStringList outgoing;
    for (const QString& row : loggedRows()) {
        if (row.contains(QStringLiteral("|GİDEN|")))
            outgoing << row.section(QLatin1Char('|'), 0, 0) + QLatin1Char(' ') + row.section(QLatin1Char('|'), 3, 3);
    }
    // Calls are written side by side: in any order.
    outgoing.sort();
    // Five dials give eight rows: two for ALFA, and the shared number, dialed three times, three
    // for BETA and three for CAN. The numbers keep the spelling they were dialed with, blanks
    // included.
    QCOMPARE(outgoing, (QStringList {"ALFA LTD 0212 555 12 34", "ALFA LTD 0532 100 00 01", "BETA 0216 111 22 33",
                                     "BETA 0216 111 22 33", "BETA 0216 111 22 33", "CAN YILMAZ 0216 111 22 33",
                                     "CAN YILMAZ 0216 111 22 33", "CAN YILMAZ 0216 111 22 33"}));
    QVERIFY(s.dialogs.shown.isEmpty());
}

// Enter on a call log row: the company's details, the person's details, or the add window
// with an unidentified number filled in.
void IdentificationTest::callLogRowsOpenTheirRecords()
{
    Setup s;
    addBothDirectories();
    directory::DirectoryList companies(companies::CompanyProfile(), &s.mainWindow);
    // The list of persons gets a window of its own and, like that of the companies, has to exist
    // so that a row of the log can open a record in it.
    QWidget personWindow;
    directory::DirectoryList persons(persons::PersonProfile(), &personWindow);
    s.mainWindow.show();
    for (const char* number : {"02125551234", "05329998877", "03124445566"}) {
        s.calls.handleCall(QLatin1String(number));
        // The clock goes back a minute after each call. The log shows the newest on top, so rows
        // 0, 1 and 2 are the calls in the order made here and line up with the expected forms
        // below.
        common::setNowForTests(common::now().addSecs(-60)); // the first call the newest
    }
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    callerid::ShowCallLog(&s.mainWindow, false);
    auto* view = callerid::LoadedCallLog()->findChild<QTableView*>(QStringLiteral("ListView1"));
    QCOMPARE(view->model()->rowCount(), 3);
    struct Expected {
        const char* form;
        const char* box;
        QString text;
    };
    // A company opens its details in Form5, a person in Form10, where the box holds the first name
    // alone. The number nobody has opens Form2, the same add form the popup uses, with the number
    // in the same box.
    const Expected expected[] = {{"Form5", "Text2", QStringLiteral("ALFA LTD")},
                                 {"Form10", "Text2", QStringLiteral("CAN")},
                                 {"Form2", "Text5", QStringLiteral("03124445566")}};
    for (int r = 0; r < 3; ++r) {
        view->setCurrentIndex(view->model()->index(r, 0));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
        QWidget* form = visibleWindow(expected[r].form);
        QVERIFY2(form, expected[r].form);
        QCOMPARE(form->findChild<QLineEdit*>(QLatin1String(expected[r].box))->text(), expected[r].text);
        form->close();
    }
}

// With the telephone system as the source, "ARA" is an Originate from this desk's extension;
// the system's own report of the call it makes is the same call, logged once as outgoing
// with its talk time. A refusal is said and the call marked as not answered.
void IdentificationTest::dialThroughTheTelephoneSystem()
{
    Setup s;
    addBothDirectories();
    fixtures::FakeAmi ami;
    ami.playOriginates = true;
    // Address and user go into the device setting, the secret is stored by a call of its own. All
    // of it, with the extension and the prefix, is in place before start() connects.
    common::settings::SetValue(QStringLiteral("CallerId/Device"),
                               QStringLiteral("ami:%1@127.0.0.1:%2").arg(ami.user).arg(ami.port()));
    callerid::settings::SetAmiSecret(ami.secret);
    callerid::settings::SetExtension(QStringLiteral("201"));
    common::settings::SetValue(callerid::settings::kDialPrefixKey, QStringLiteral("9"));
    // Here the handler serves to show that nothing is opened: with a telephone system connected,
    // calls must not go to the desktop as well.
    OpenedUrls handler;
    QDesktopServices::setUrlHandler(QStringLiteral("tel"), &handler, "open");
    auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("tel")); });
    s.mainWindow.show();
    s.calls.start();
    // Connecting and logging in take a few rounds of events. Dialing has to wait for them, as it
    // is the connected system that is to place the call.
    QTRY_VERIFY(s.calls.deviceStatus().startsWith(QStringLiteral("SANTRAL BAĞLI")));

    callerid::DialNumber(&s.mainWindow, QStringLiteral("(0212) 555 12 34"));
    QTRY_COMPARE(ami.originates.size(), 1);
    QVERIFY(ami.originates.first().contains("Channel: PJSIP/201\r\n"));
    // The number is reduced to its digits, 02125551234, and the prefix 9 set before it. The log
    // row below keeps the number as it was asked for, without the prefix.
    QVERIFY(ami.originates.first().contains("Exten: 902125551234\r\n"));
    // One row, although the call is known twice, from this desk's request and from the system's
    // report. The report supplies the end of the call and its 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(loggedRows(), QStringList {"ALFA LTD|1|0|(0212) 555 12 34|BİTTİ|GİDEN|30|"}, 10000);
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    {
        store::Connection db(store::kFirmalarFile);
        auto rs = db.select(QStringLiteral("select kaynak, hat from ARAMALAR"));
        // The row keeps the desk's own source, "ara", while the line comes from the system's
        // report: the two have been joined in one row.
        QCOMPARE(rs.textAt(0), QStringLiteral("ara"));
        QCOMPARE(rs.textAt(1), QStringLiteral("PJSIP/201-00000040"));
    }
    QVERIFY(handler.urls.isEmpty());
    QVERIFY(!s.popup->isVisible()); // nothing pops up for a call this desk makes

    ami.originateAnswer = "Response: Error\r\nMessage: Originate failed\r\n";
    callerid::DialNumber(&s.mainWindow, QStringLiteral("0532 999 88 77"));
    QTRY_COMPARE(s.dialogs.shown.size(), 1);
    QVERIFY(s.dialogs.shown.first().text.contains(QStringLiteral("Originate failed")));
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    // A refused call stays in the log as outgoing and not answered, with no talk time. It also
    // does not fall back to the tel: handler, as the next check shows.
    QCOMPARE(loggedRows().constLast(), QStringLiteral("CAN YILMAZ|0|1|0532 999 88 77|CEVAPSIZ|GİDEN|-1|"));
    QVERIFY(handler.urls.isEmpty());
}

// A directory made before persons had number keys, on either engine: at the next start the
// persons it holds are found by their numbers.
void IdentificationTest::personsOfAnEarlierVersionGetTheirKeys()
{
    Setup s;
    {
        store::Connection db(store::kFirmalarFile);
        // Takes the number keys of persons out of the new directory, together with the triggers
        // that note changed rows. On the server CASCADE removes the triggers that use the
        // function; the file engine needs each one dropped by name.
        db.executeScript(db.isServer()
                             ? QStringLiteral("DROP FUNCTION kisi_numara_bekleyen_not() CASCADE;"
                                              " DROP TABLE KISI_NUMARA_ANAHTAR; DROP TABLE KISI_NUMARA_BEKLEYEN;")
                             : QStringLiteral("DROP TRIGGER KISI_NUMARA_BEKLEYEN_ekle; DROP TRIGGER"
                                              " KISI_NUMARA_BEKLEYEN_degistir; DROP TRIGGER KISI_NUMARA_BEKLEYEN_sil;"
                                              " DROP TABLE KISI_NUMARA_ANAHTAR; DROP TABLE KISI_NUMARA_BEKLEYEN;"));
        // Written while the triggers are gone, so nothing notes that this person still needs keys.
        // Only the next start can find out.
        db.execute(QStringLiteral("insert into KISILER (kategori, firma_adi, ilgili1, is1) values ('GENEL', 'CAN',"
                                  " 'YILMAZ', '0532 999 88 77')"));
    }
    // Run a second time on an existing directory, as at a program start. It comes after the block
    // so that the connection used for dropping the tables is closed.
    store::EnsureDataFiles();
    {
        store::Connection db(store::kFirmalarFile);
        // 0532 999 88 77 without its blanks and leading 0 is the key 5329998877. With this single
        // person the key is there as soon as the start returns, and nothing is left waiting.
        QCOMPARE(db.select(QStringLiteral("select count(*) from KISI_NUMARA_ANAHTAR where anahtar = '5329998877'"))
                     .int64At(0),
                 qint64(1));
        QCOMPARE(db.select(QStringLiteral("select count(*) from KISI_NUMARA_BEKLEYEN")).int64At(0), qint64(0));
    }
    s.calls.handleCall(QStringLiteral("05329998877"));
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    QCOMPARE(text(s.popup, "Text2"), QStringLiteral("CAN YILMAZ"));
}

// Thousands of companies written past the program, on either engine: the start leaves their
// keys to the writer beside the windows, and a call finds its company before and after.
void IdentificationTest::callsFoundWhileManyKeysAreWrittenBeside()
{
    Setup s;
    // Added to 7000000 below, the row number gives a seven-digit number of its own to each
    // company, 7000000 to 7005999. The company's name can thus be read from the number: 0532
    // 7004321 belongs to FİRMA 4321.
    constexpr int kRows = 6000;
    {
        store::Connection db(store::kFirmalarFile);
        // One transaction for all rows: a commit for each of the 6000 would make the test far
        // slower.
        store::Transaction tx(db);
        for (int i = 0; i < kRows; ++i)
            db.execute(QStringLiteral("insert into KAYITLAR (kategori, firma_adi, cep1) values ('GENEL', ?, ?)"),
                       {QStringLiteral("FİRMA %1").arg(i), QStringLiteral("0532 %1").arg(7000000 + i)});
        tx.commit();
    }
    store::EnsureDataFiles();
    // Asked at once, when the key of this company may not be written yet. The number is found
    // either way, as the stored text without its blank contains 05327004321.
    s.calls.handleCall(QStringLiteral("05327004321"));
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    QCOMPARE(text(s.popup, "Text2"), QStringLiteral("FİRMA 4321"));
    // The counts below hold only after the writer has finished; without waiting they would depend
    // on its speed.
    store::WaitForNumberKeys();
    store::Connection db(store::kFirmalarFile);
    QCOMPARE(db.select(QStringLiteral("select count(*) from NUMARA_BEKLEYEN")).int64At(0), qint64(0));
    // Counts companies and not keys, since one company may have several keys. It shows that each
    // of the 6000 has at least one.
    QCOMPARE(db.select(QStringLiteral("select count(distinct kodu) from NUMARA_ANAHTAR")).int64At(0), qint64(kRows));
    // Now with blanks at other places than in the stored "0532 7001234", so the texts no longer
    // agree and the match rests on the key 5327001234.
    s.calls.handleCall(QStringLiteral("0532 700 12 34"));
    QTRY_COMPARE(s.calls.pendingCalls(), 0);
    QCOMPARE(text(s.popup, "Text2"), QStringLiteral("FİRMA 1234"));
}

// Supplies main() with an application object, which the widgets need, and runs the slots of the
// class. The moc file is included after it because classes with Q_OBJECT are defined in this
// source file and not in a header.
QTEST_MAIN(IdentificationTest)
#include "tst_identification.moc"
