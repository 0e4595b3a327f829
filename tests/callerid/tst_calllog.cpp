// The call log window Form15: order, text search, date range, clearing.
#include "callerid/calllog.h"
#include "callerid/incomingcalls.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "fixtures.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using callerid::CallLogWindow;

namespace {

// The fixed present for each test here. The date pickers start on today, so the tests can expect
// 10 February 2026 in them.
const QDateTime kNow(QDate(2026, 2, 10), QTime(9, 0, 0));

// Declared first in each test: the folder and the scripted dialogs are built before a window
// opens, and are destroyed only after the destructor body has deleted that window.
struct Setup {
    testsupport::TestFolder folder;
    testsupport::ScriptedDialogs dialogs;
    Setup() { common::setNowForTests(kNow); }
    ~Setup()
    {
        // Deleting null does nothing, so a test with no window loaded is covered too. A window
        // left loaded would be reused by the next ShowCallLog, with its old search text.
        delete callerid::LoadedCallLog();
        common::setNowForTests(QDateTime());
    }
    // The window is fetched through LoadedCallLog because ShowCallLog's result is not used here.
    // The caller must not delete it: ~Setup does.
    CallLogWindow* open()
    {
        callerid::ShowCallLog(nullptr, false);
        return callerid::LoadedCallLog();
    }
};

constexpr int kName = callerid::logcolumn::FirmaAdi;

// Widgets are found by type and object name, so renaming one in the window means changing the name
// here as well. findChild returns null for a name it does not find.
QTableView* list(QWidget* w) { return w->findChild<QTableView*>(QStringLiteral("ListView1")); }
// This is the number of rows listed, not the size of the log: it falls from 5 to 2 when a date
// range is set.
QString count(QWidget* w) { return w->findChild<QLabel*>(QStringLiteral("Label5"))->text(); }
QDateEdit* picker(QWidget* w, const char* name) { return w->findChild<QDateEdit*>(QLatin1String(name)); }

// One column of the listed rows.
QStringList column(QWidget* w, int c)
{
    QStringList out;
    // Reading the view's own model gives the rows as filtered and sorted, top row first.
    const QAbstractItemModel* m = list(w)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

// Six calls added out of order. Sorted as text, "31.01.2026" would come above "01.02.2026", so
// only a comparison of real dates lists February first.
void addMonthBoundaryCalls()
{
    fixtures::AddCall({"31.01.2026 23:59:59", "OCAK SONU", "1", "", "", "", "", ""});
    // An unreadable date keeps the call in the list, below the dated ones, until a date range is
    // set.
    fixtures::AddCall({"kayıt bozuk", "BOZUK TARİH", "2", "", "", "", "", ""});
    fixtures::AddCall({"01.02.2026 00:00:01", "ŞUBAT BAŞI", "3", "", "", "", "", ""});
    fixtures::AddCall({"15.01.2026 10:00:00", "OCAK ORTASI", "4", "", "", "", "", ""});
    // The same second as ŞUBAT BAŞI: of two equal times, the call added later is listed first.
    fixtures::AddCall({"01.02.2026 00:00:01", "ŞUBAT BAŞI SONRA", "5", "", "", "", "", ""});
    // Month and year without a day do not count as a date, so this call is placed with the
    // unreadable ones.
    fixtures::AddCall({"02.2026", "KISA TARİH", "6", "", "", "", "", ""});
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. search_data is no test: it fills
// the table from which search runs once for each row.
class CallLogTest : public QObject {
    Q_OBJECT
private slots:
    void newestFirstAcrossMonths();
    void search_data();
    void search();
    void dateRangeOneDay();
    void refusedRange();
    void clearingFilteredListEmptiesLog();
    void nothingToClear();
    void modalFromTools();
    void keyboard();
};

void CallLogTest::newestFirstAcrossMonths()
{
    Setup s;
    addMonthBoundaryCalls();
    // Seven calls are now in the log but six are listed. An empty name alone does not hide a call:
    // one with only a calling number is listed in search().
    fixtures::AddCall({"10.02.2026 08:00:00", "", "", "", "", "", "", ""}); // nothing to find in it
    CallLogWindow* w = s.open();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("TÜM ÇAĞRILAR"));
    // Both pickers show today, yet the January calls are listed: the range takes effect only once
    // a picker is changed.
    QCOMPARE(picker(w, "DTPicker1")->date(), kNow.date());
    QCOMPARE(picker(w, "DTPicker2")->date(), kNow.date());
    QCOMPARE(column(w, kName),
             (QStringList {"ŞUBAT BAŞI SONRA", "ŞUBAT BAŞI", "OCAK SONU", "OCAK ORTASI", "BOZUK TARİH", "KISA TARİH"}));
    QCOMPARE(count(w), QStringLiteral("6"));
    const QStringList headers = [&] {
        QStringList h;
        for (int c = 0; c < list(w)->model()->columnCount(); ++c)
            h << list(w)->model()->headerData(c, Qt::Horizontal).toString();
        return h;
    }();
    // The calling number and the state first, where they are seen without scrolling.
    QCOMPARE(headers, (QStringList {"TARİH", "NUMARA", "DURUM", "YÖN", "FİRMA ADI", "CEP TEL 1", "İŞ TEL 1", "İŞ TEL 2",
                                    "CEP TEL 2", "FAKS 1", "FAKS 2", "SÜRE", "DAHİLİ", "KAYNAK", "HAT"}));
    // Columns fitted to at least their header.
    QVERIFY(list(w)->columnWidth(kName) >= list(w)->fontMetrics().horizontalAdvance(QStringLiteral("FİRMA ADI  ")));
}

void CallLogTest::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("izmir finds İZMİR") << "izmir" << QStringList {"İZMİR BOYA"};
    QTest::newRow("ı finds I") << "ışık" << QStringList {"IŞIK CAM"};
    QTest::newRow("i does not find I") << "isik" << QStringList {};
    // The text is part of "0212 555 12 34", which stands in a phone field and not in the name.
    QTest::newRow("number fields") << "555 12" << QStringList {"ANKARA DEMİR"};
    // The dates of all four calls contain 2026, so one searched date column would be enough to
    // fail this row.
    QTest::newRow("tarih is not searched") << "2026" << QStringList {};
    // The first, empty name is the call that has only a number. It is the newest, so it leads the
    // list.
    QTest::newRow("empty lists all") << "" << QStringList {"", "IŞIK CAM", "ANKARA DEMİR", "İZMİR BOYA"};
    // The number that called, however it is written on either side.
    QTest::newRow("calling number by its digits") << "(0216) 444-55 66" << QStringList {""};
    // Without the space this is 44455, which is part of 02164445566. The next row gives 44457,
    // which is not.
    QTest::newRow("calling number, local part") << "444 55" << QStringList {""};
    QTest::newRow("digits of another number") << "444 57" << QStringList {};
}

void CallLogTest::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    Setup s;
    fixtures::AddCall({"01.02.2026 10:00:00", "İZMİR BOYA", "0532 1", "", "", "", "", ""});
    fixtures::AddCall({"02.02.2026 10:00:00", "ANKARA DEMİR", "", "", "0212 555 12 34", "", "", ""});
    fixtures::AddCall({"03.02.2026 10:00:00", "IŞIK CAM", "", "", "", "", "", ""});
    // No company goes with this number, so the name cell is empty and the call appears as "" in
    // the expected lists.
    fixtures::AddNumberCall("04.02.2026 10:00:00", "02164445566");
    CallLogWindow* w = s.open();
    auto* box = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
    // Typed one key at a time, Turkish letters included: the list follows every change.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // Checked before the list, so that a lost or changed letter is not mistaken for a fault in the
    // search.
    QCOMPARE(box->text(), text);
    QCOMPARE(column(w, kName), names);
    QCOMPARE(count(w), QString::number(names.size()));
}

void CallLogTest::dateRangeOneDay()
{
    Setup s;
    fixtures::AddCall({"04.02.2026 23:59:59", "ÖNCEKİ GÜN", "1", "", "", "", "", ""});
    fixtures::AddCall({"05.02.2026 00:00:00", "GÜN BAŞI", "2", "", "", "", "", ""});
    fixtures::AddCall({"bozuk", "BOZUK", "3", "", "", "", "", ""});
    fixtures::AddCall({"05.02.2026 23:59:59", "GÜN SONU", "4", "", "", "", "", ""});
    fixtures::AddCall({"06.02.2026 00:00:00", "SONRAKİ GÜN", "5", "", "", "", "", ""});
    CallLogWindow* w = s.open();
    QCOMPARE(count(w), QStringLiteral("5"));
    // The range is now 5 to 10 February, the second picker still being on today. The call one
    // second before midnight drops out, and so does the one without a readable date.
    picker(w, "DTPicker1")->setDate(QDate(2026, 2, 5));
    QCOMPARE(column(w, kName), (QStringList {"SONRAKİ GÜN", "GÜN SONU", "GÜN BAŞI"}));
    // The same day at both ends covers 00:00:00 to 23:59:59. The call at midnight on the 6th is
    // the first one outside.
    picker(w, "DTPicker2")->setDate(QDate(2026, 2, 5));
    QCOMPARE(column(w, kName), (QStringList {"GÜN SONU", "GÜN BAŞI"}));
    QCOMPARE(count(w), QStringLiteral("2"));
    // Equal dates are a valid range and bring no warning.
    QVERIFY(s.dialogs.shown.isEmpty());
}

void CallLogTest::refusedRange()
{
    Setup s;
    addMonthBoundaryCalls();
    CallLogWindow* w = s.open();
    // From 31 January to today: this leaves out 15 January and both unreadable dates.
    picker(w, "DTPicker1")->setDate(QDate(2026, 1, 31));
    const QStringList before = column(w, kName);
    QCOMPARE(before, (QStringList {"ŞUBAT BAŞI SONRA", "ŞUBAT BAŞI", "OCAK SONU"}));

    // One day before the first date. The warning comes once, the second picker shows today again,
    // and the list stays as it was.
    picker(w, "DTPicker2")->setDate(QDate(2026, 1, 30));
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(s.dialogs.last().text, QStringLiteral("2. TARİH 1. TARİHTEN KÜÇÜK OLAMAZ!"));
    QCOMPARE(s.dialogs.last().title, QStringLiteral("UYARI"));
    QCOMPARE(s.dialogs.last().icon, common::Icon::Information);
    QCOMPARE(picker(w, "DTPicker2")->date(), kNow.date());
    QCOMPARE(column(w, kName), before);

    // A first date after today: refused once, not over and over.
    s.dialogs.clear();
    // 13 February lies after the second date. Setting that one to today, the 10th, would still
    // leave the range backwards, so a check repeated on that change could warn again.
    picker(w, "DTPicker1")->setDate(kNow.date().addDays(3));
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(picker(w, "DTPicker2")->date(), kNow.date());
}

void CallLogTest::clearingFilteredListEmptiesLog()
{
    Setup s;
    addMonthBoundaryCalls();
    CallLogWindow* w = s.open();
    QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Text1")), QStringLiteral("orta"));
    QCOMPARE(column(w, kName), QStringList {"OCAK ORTASI"});

    // No keeps everything.
    s.dialogs.yesNo.enqueue(false);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    // Calls() reads the log itself: six calls, while the filtered list shows one.
    QCOMPARE(fixtures::Calls().size(), 6);

    // The answer has to be queued before the click, because the question is asked while the click
    // is being handled.
    s.dialogs.yesNo.enqueue(true);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    QCOMPARE(s.dialogs.last().text, QStringLiteral("ARAMALAR LİSTESİ SİLİNSİN Mİ?"));
    QCOMPARE(s.dialogs.last().icon, common::Icon::Question);
    QCOMPARE(s.dialogs.last().title, QString());
    QVERIFY(s.dialogs.last().question);
    QCOMPARE(fixtures::Calls().size(), 0);
    QCOMPARE(count(w), QStringLiteral("0"));
    QCOMPARE(list(w)->model()->rowCount(), 0);
}

void CallLogTest::nothingToClear()
{
    Setup s;
    CallLogWindow* w = s.open();
    // No answer is queued, since an empty log brings a notice and not a question.
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(s.dialogs.last().text, QStringLiteral("SİLENECEK ARAMA YOK."));
    QCOMPARE(s.dialogs.last().title, QStringLiteral("ARAMA YOK"));
    QCOMPARE(s.dialogs.last().icon, common::Icon::Information);
    QVERIFY(!s.dialogs.last().question);
    // Enter in the search box presses no button: it would ask to clear the log.
    addMonthBoundaryCalls();
    // With six calls in the log, a press of the clear button would open a second dialog. The count
    // staying at 1 shows that none opened.
    QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("Text1")), Qt::Key_Return);
    QCOMPARE(s.dialogs.shown.size(), 1);
}

// From the tools window the log is modal; a window already open keeps its search text.
void CallLogTest::modalFromTools()
{
    Setup s;
    addMonthBoundaryCalls();
    QWidget tools;
    tools.show();
    callerid::ShowCallLog(&tools, false);
    CallLogWindow* w = callerid::LoadedCallLog();
    QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Text1")), QStringLiteral("ocak"));
    // The second request, now with true, must reuse the loaded window and make it modal. A new
    // window would have an empty search box.
    callerid::ShowCallLog(&tools, true);
    QCOMPARE(callerid::LoadedCallLog(), w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("ocak"));
    // "ocak" finds OCAK SONU and OCAK ORTASI.
    QCOMPARE(count(w), QStringLiteral("2"));

    // Escape is no shortcut for KAPAT: the window stays loaded and shown.
    QTest::keyClick(w->findChild<QLineEdit*>(QStringLiteral("Text1")), Qt::Key_Escape);
    QCOMPARE(callerid::LoadedCallLog(), w);
    QVERIFY(w->isVisible());
}

void CallLogTest::keyboard()
{
    Setup s;
    addMonthBoundaryCalls();
    CallLogWindow* w = s.open();
    // A widget has keyboard focus only in the active window, so the hasFocus checks below depend
    // on this wait.
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTableView* view = list(w);
    auto* search = w->findChild<QLineEdit*>(QStringLiteral("Text1"));
    search->setText(QStringLiteral("şubat"));
    view->setFocus();
    QVERIFY(view->hasFocus());

    // Ctrl+F from the list: into the search box, its text selected for typing over.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QStringLiteral("şubat"));

    // Tab leaves the list at once instead of walking its cells.
    view->setFocus();
    // A table view by default moves its current cell on Tab, so the cell is noted to show that it
    // stays put.
    const QModelIndex before = view->currentIndex();
    QTest::keyClick(view, Qt::Key_Tab);
    QVERIFY(!view->hasFocus());
    QCOMPARE(view->currentIndex(), before);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backtab);
    QVERIFY(!view->hasFocus());
}

// QTEST_MAIN supplies main() with a QApplication. The moc file is included because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(CallLogTest)
#include "tst_calllog.moc"
