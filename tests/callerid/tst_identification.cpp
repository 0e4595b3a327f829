// Identification of a call: which companies match, what is logged, what the popup shows.
#include "callerid/calleriddevice.h"
#include "callerid/callerpopup.h"
#include "callerid/calllog.h"
#include "callerid/identify.h"
#include "callerid/incomingcalls.h"
#include "callerid/ring.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/settings.h"
#include "companies/companyprofile.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "fixtures.h"
#include "store/numberkey.h"
#include "store/serversettings.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using callerid::CallerPopup;
using callerid::IncomingCalls;

namespace {

const QDateTime kNow(QDate(2010, 3, 5), QTime(14, 7, 9));

// Table order matters: the popup shows the last match.
void addCompanies()
{
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33", "", "", "", "", ""});
    fixtures::AddCompany({"beta aş", "", "0212 555 12 34", "", "", "", ""});
    fixtures::AddCompany({"GAMA", "", "", "", "", "", "0212-555-12-34"});
    fixtures::AddCompany({"DELTA", "", "", "02125551234", "", "", ""});
    fixtures::AddCompany(
        {"izmir ışık", "0505 999 88 77 ev", "0216 000 00 00 iş", "", "0212 555 1234", "faks ı", "faks i"});
}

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

bool shown(QWidget* root, const char* name)
{
    auto* w = root->findChild<QWidget*>(name);
    return w && w->isVisibleTo(root);
}

struct Setup {
    testsupport::TestFolder folder;
    testsupport::ScriptedDialogs dialogs;
    QWidget mainWindow;
    CallerPopup* popup = new CallerPopup(&mainWindow);
    IncomingCalls calls {&mainWindow, popup};

    Setup()
    {
        common::setNowForTests(kNow);
        mainWindow.resize(800, 600);
    }
    ~Setup()
    {
        common::setNowForTests(QDateTime());
        delete callerid::LoadedCallLog();
    }
    callerid::Ring* ring() { return calls.findChild<callerid::Ring*>(QStringLiteral("SES_CAL")); }
};

} // namespace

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
    void ringFileMissingOrPresent();
    void missedCallMarksItsRows();
    void missedCallFromTheNetworkSource();
    void unidentifiedNumberBecomesACompany();
};

void IdentificationTest::identifies_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("logged"); // firma_adi of the new ARAMALAR rows, in order
    QTest::addColumn<QString>("popupName");

    QTest::newRow("four companies by key, last in popup")
        << "02125551234" << QStringList {"BETA AŞ", "GAMA", "DELTA", "İZMİR IŞIK"} << "izmir ışık";
    QTest::newRow("last seven digits") << "5551234" << QStringList {"BETA AŞ", "DELTA", "İZMİR IŞIK"} << "izmir ışık";
    QTest::newRow("blanks in the stored number") << "05321112233" << QStringList {"ALFA LTD"} << "ALFA LTD";
    QTest::newRow("written out, found by its key")
        << "0212-555-12-34" << QStringList {"BETA AŞ", "GAMA", "DELTA", "İZMİR IŞIK"} << "izmir ışık";
    QTest::newRow("unidentified") << "04441234567" << QStringList {} << "";
    QTest::newRow("blank in the received number") << "0212 555" << QStringList {} << "";
    QTest::newRow("empty number is unidentified") << "" << QStringList {} << "";
    QTest::newRow("withheld") << "P" << QStringList {} << "";
}

void IdentificationTest::identifies()
{
    QFETCH(QString, number);
    QFETCH(QStringList, logged);
    QFETCH(QString, popupName);

    Setup s;
    addCompanies();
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

    QVERIFY(s.popup->isVisible());
    // Minimised, the window stays so and only asks for attention: the keyboard stays with
    // whatever the user works in (a call in front maximises it, see tst_desktop).
    QCOMPARE(s.mainWindow.windowState(), Qt::WindowMinimized);
    QCOMPARE(s.ring()->timesStarted(), 1);
    QCOMPARE(text(s.popup, "Text2"), popupName);
    QVERIFY(s.dialogs.shown.isEmpty());
    if (logged.isEmpty()) {
        QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMSIZ NUMARA ARIYOR"));
        QVERIFY(shown(s.popup, "Label11"));
        QVERIFY(shown(s.popup, "Text3"));
        QCOMPARE(text(s.popup, "Label11"), QStringLiteral("TANIMSIZ NUMARA"));
        QCOMPARE(text(s.popup, "Text3"), number);
        for (const char* box : {"xpText1", "xpText2", "xpText3", "xpText4", "xpText5", "xpText6"})
            QCOMPARE(text(s.popup, box), QString());
        QVERIFY(!callerid::LoadedCallLog());
    } else {
        QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMLI NUMARA ARIYOR"));
        QVERIFY(!shown(s.popup, "Label11"));
        QVERIFY(!shown(s.popup, "Text3"));
        QVERIFY(callerid::LoadedCallLog());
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
    QCOMPARE(text(s.popup, "xpText1"), QStringLiteral("0505 999 88 77 ev"));
    QCOMPARE(text(s.popup, "xpText2"), QStringLiteral("0216 000 00 00 iş"));
    QCOMPARE(text(s.popup, "xpText3"), QString());
    QCOMPARE(text(s.popup, "xpText4"), QStringLiteral("0212 555 1234"));
    QCOMPARE(text(s.popup, "xpText5"), QStringLiteral("faks ı"));
    QCOMPARE(text(s.popup, "xpText6"), QStringLiteral("faks i"));
    const QStringList last = fixtures::Calls().constLast();
    QCOMPARE(last.mid(0, 7), (QStringList {"İZMİR IŞIK", "0505 999 88 77 ev", "0216 000 00 00 İŞ", "", "0212 555 1234",
                                           "FAKS I", "FAKS İ"}));

    // An unidentified call over an identified one.
    s.calls.handleCall(QStringLiteral("123456789"));
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMSIZ NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text2"), QString());
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("123456789"));

    // Closing keeps the caption and the unidentified number, empties the company fields.
    s.calls.handleCall(QStringLiteral("05321112233"));
    QVERIFY(!shown(s.popup, "Text3"));
    QTest::mouseClick(s.popup->findChild<QPushButton*>(QStringLiteral("Button11")), Qt::LeftButton);
    QVERIFY(!s.popup->isVisible());
    QCOMPARE(text(s.popup, "Text2"), QString());
    QCOMPARE(text(s.popup, "xpText1"), QString());
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMLI NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("123456789"));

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
    callerid::CallLogWindow* log = callerid::LoadedCallLog();
    QVERIFY(log);
    QVERIFY(!log->isVisible());

    s.calls.handleCall(QStringLiteral("5551234"));
    QCOMPARE(callerid::LoadedCallLog(), log);
    auto* button12 = s.popup->findChild<QPushButton*>(QStringLiteral("Button12"));
    QTest::mouseClick(button12, Qt::LeftButton);
    QVERIFY(log->isVisible());
    QVERIFY(!log->isModal());
    QCOMPARE(log->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("4"));
    QCOMPARE(log->findChild<QTableView*>(QStringLiteral("ListView1"))->model()->rowCount(), 4);

    // Clicked again while open: the same window, still open.
    QTest::mouseClick(button12, Qt::LeftButton);
    QCOMPARE(callerid::LoadedCallLog(), log);
    QVERIFY(log->isVisible());

    // KAPAT unloads it; the next call loads a fresh one.
    QTest::mouseClick(log->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    QTRY_VERIFY(!callerid::LoadedCallLog());
}

void IdentificationTest::keysBesideTheCurrentRule_data()
{
    QTest::addColumn<bool>("throughRecords"); // the add window's write, or a row written directly
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("areaCode");
    QTest::addColumn<QStringList>("found");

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
        if (!throughRecords) {
            fixtures::AddCompany(c);
            continue;
        }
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
    for (const auto& c : callerid::FindCallers(number, areaCode))
        names << c.firmaAdi;
    QCOMPARE(names, found);
}

// Many written forms and many reported forms of overlapping numbers: the indexed look-up
// finds exactly the companies a read of every company finds by the two rules.
void IdentificationTest::indexFindsWhatAFullReadFinds()
{
    Setup s;
    QRandomGenerator rng(1505);
    auto digits = [&](int n) {
        QString d;
        for (int i = 0; i < n; ++i)
            d += QChar(u'0' + rng.bounded(10));
        return d;
    };
    // A small pool, so that companies share numbers and fragments of numbers.
    QStringList pool;
    for (int i = 0; i < 40; ++i)
        pool << QStringLiteral("2%1").arg(digits(9));
    pool << QStringLiteral("4441234") << QStringLiteral("4445566");
    auto written = [&](const QString& k) -> QString {
        if (k.size() == 7)
            return rng.bounded(2) ? k.left(3) + " " + k.mid(3, 1) + " " + k.mid(4) : "0" + k;
        const QString a = k.left(3), b = k.mid(3, 3), c = k.mid(6, 2), d = k.mid(8);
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
        for (int f = 0; f < 6; ++f)
            c << (rng.bounded(3) ? QString() : written(pool.at(rng.bounded(pool.size()))));
        companies << c;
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
    for (const QString& call : calls) {
        const QString key = store::CallNumberKey(call, areaCode);
        QStringList expected;
        for (const QStringList& c : companies) {
            bool match = false;
            for (int f = 1; f <= 6; ++f) {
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
        QCOMPARE(found.join(u',') + " <- " + call, expected.join(u',') + " <- " + call);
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
        QFile::remove(common::DataFilePath(store::kFirmalarFile));
        QFile broken(common::DataFilePath(store::kFirmalarFile));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
        broken.close();
    }

    s.calls.handleCall(QStringLiteral("02125551234"));
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(s.dialogs.last().icon, common::Icon::Error);
    QVERIFY(s.popup->isVisible());
    // Not an unknown caller: the number, and that the directory could not be read.
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI"));
    QCOMPARE(text(s.popup, "Label11"), QStringLiteral("ARAYAN NUMARA"));
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("02125551234"));

    // A second call meets the same fault: no second box.
    s.calls.handleCall(QStringLiteral("05321112233"));
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(text(s.popup, "Text3"), QStringLiteral("05321112233"));
}

void IdentificationTest::lockedDatabaseQueuesCalls_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("serverLock"); // the same hold on the directory's server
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
    const bool unreadable = lock.contains(QLatin1String("EXCLUSIVE"));
    QTRY_VERIFY_WITH_TIMEOUT(s.popup->isVisible(), 15000);
    QCOMPARE(text(s.popup, "Label12"),
             unreadable ? QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI") : QStringLiteral("TANIMLI NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text3"), unreadable ? QStringLiteral("05321112233") : QString());
    QCOMPARE(s.calls.pendingCalls(), 3);

    holder.executeScript(QStringLiteral("ROLLBACK"));
    QTRY_COMPARE_WITH_TIMEOUT(s.calls.pendingCalls(), 0, 30000);
    QStringList logged;
    for (const QStringList& row : fixtures::Calls()) {
        logged << row[0];
        QCOMPARE(row[7], QStringLiteral("05.03.2010 14:07:09")); // the moment of the call
    }
    logged.sort();
    QCOMPARE(logged, (QStringList {"ALFA LTD", "BETA AŞ", "DELTA", "GAMA", "İZMİR IŞIK", "İZMİR IŞIK"}));
    // The popup of the last call, once its company could be read.
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMLI NUMARA ARIYOR"));
    QCOMPARE(text(s.popup, "Text2"), QStringLiteral("ALFA LTD"));
    QCOMPARE(s.dialogs.shown.size(), 1);
    // Shown as each answer came: all three when the companies could be read, else the
    // newest only.
    QCOMPARE(s.ring()->timesStarted(), unreadable ? 1 : 3);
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
    QCOMPARE(s.ring()->timesStarted(), 4);
    QVERIFY(s.dialogs.shown.isEmpty());
    QCOMPARE(fixtures::Calls().size(), 4);
}

namespace {

QList<std::pair<QString, qint64>> missedMarks()
{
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
    s.calls.start();
    auto* device = s.calls.findChild<callerid::CallerIdDevice*>();
    QVERIFY(device);

    s.calls.handleCall(QStringLiteral("05321112233"));
    common::setNowForTests(kNow.addSecs(60));
    s.calls.handleCall(QStringLiteral("5551234")); // three companies, one call
    common::setNowForTests(kNow.addSecs(120));
    s.calls.handleCall(QStringLiteral("05321112233"));
    QTRY_COMPARE(s.calls.pendingCalls(), 0);

    // Only the last call of the number, and every row of the call with three companies.
    emit device->callStateChanged(QStringLiteral("05321112233"), callerid::CallState::Missed);
    emit device->callStateChanged(QStringLiteral("5551234"), callerid::CallState::Missed);
    emit device->callStateChanged(QStringLiteral("5551234"), callerid::CallState::Answered);
    emit device->callStateChanged(QStringLiteral("09999999999"), callerid::CallState::Missed);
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
        emit device->callStateChanged(QStringLiteral("05059998877"), callerid::CallState::Missed);
        QTest::qWait(200);
        holder.executeScript(QStringLiteral("ROLLBACK"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.calls.pendingCalls(), 0, 20000);
    QCOMPARE(missedMarks().constLast(), (std::pair<QString, qint64> {"İZMİR IŞIK", 1}));

    // The call log window shows the mark and can list missed calls only.
    callerid::ShowCallLog(&s.mainWindow, false);
    callerid::CallLogWindow* log = callerid::LoadedCallLog();
    auto* view = log->findChild<QTableView*>(QStringLiteral("ListView1"));
    QCOMPARE(view->model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("CEVAPSIZ"));
    QCOMPARE(view->model()->rowCount(), 6);
    log->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
    QStringList missed;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        QCOMPARE(view->model()->index(r, 8).data().toString(), QStringLiteral("CEVAPSIZ"));
        missed << view->model()->index(r, 1).data().toString();
    }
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
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* peer = server.nextPendingConnection();
        peer->write("200 NCID Server: ncidd 1.11\n"
                    "CID: *DATE*03052010*TIME*1407*LINE*1*NMBR*05321112233*MESG*NONE*NAME*ALFA*\n"
                    "CIDINFO: *LINE*1*RING*1*TIME*14:07:10*\n"
                    "CIDINFO: *LINE*1*RING*-2*TIME*14:07:15*\n"
                    "CIDINFO: *LINE*1*RING*-1*TIME*14:09:00*\n");
        peer->flush();
        QTimer::singleShot(300, peer, [peer] {
            peer->write("CID: *DATE*03052010*TIME*1410*LINE*1*NMBR*05059998877*MESG*NONE*NAME*IZMIR*\n"
                        "CIDINFO: *LINE*1*RING*0*TIME*14:10:30*\n"
                        "CIDINFO: *LINE*1*RING*-1*TIME*14:10:31*\n");
            peer->flush();
        });
    });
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
    QCOMPARE(view->model()->index(0, 8).data().toString(), QStringLiteral("CEVAPSIZ"));
    QCOMPARE(view->model()->index(1, 8).data().toString(), QString());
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
    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("Form2") && w->isVisible())
            form = w;
    }
    QVERIFY(form);
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Text5"))->text(), QStringLiteral("02324440011"));
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Text5"))->accessibleName(), QStringLiteral("İŞ TEL-1"));
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QString());
    form->close();

    // Not offered for a known company, nor while the directory cannot be read.
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33"});
    s.calls.handleCall(QStringLiteral("05321112233"));
    QVERIFY(!add->isVisibleTo(s.popup));
    store::Connection holder(store::kFirmalarFile);
    holder.executeScript(holder.isServer()
                             ? QStringLiteral("BEGIN; LOCK TABLE KAYITLAR, ARAMALAR IN ACCESS EXCLUSIVE MODE")
                             : QStringLiteral("BEGIN EXCLUSIVE"));
    s.calls.handleCall(QStringLiteral("02324440011"));
    QTRY_COMPARE_WITH_TIMEOUT(text(s.popup, "Label12"), QStringLiteral("ARAYAN NUMARA - REHBER OKUNAMADI"), 15000);
    QVERIFY(!add->isVisibleTo(s.popup));
    holder.executeScript(QStringLiteral("ROLLBACK"));
    QTRY_COMPARE_WITH_TIMEOUT(text(s.popup, "Label12"), QStringLiteral("TANIMSIZ NUMARA ARIYOR"), 20000);
    QVERIFY(add->isVisibleTo(s.popup));
}

QTEST_MAIN(IdentificationTest)
#include "tst_identification.moc"
