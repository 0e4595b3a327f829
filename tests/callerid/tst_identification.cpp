// Identification of a call: which companies match, what is logged, what the popup shows.
#include "callerid/calllog.h"
#include "callerid/callerpopup.h"
#include "callerid/incomingcalls.h"
#include "callerid/ring.h"
#include "fixtures.h"
#include "store/appfolder.h"
#include "store/serversettings.h"
#include "store/settings.h"
#include "support/pgserver.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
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
    fixtures::AddCompany({"izmir ışık", "0505 999 88 77 ev", "0216 000 00 00 iş", "", "0212 555 1234",
                          "faks ı", "faks i"});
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
    IncomingCalls calls{&mainWindow, popup};

    Setup()
    {
        store::setNowForTests(kNow);
        mainWindow.resize(800, 600);
    }
    ~Setup()
    {
        store::setNowForTests(QDateTime());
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
    void databaseFailureIsReportedNotFatal();
    void ringFileMissingOrPresent();
};

void IdentificationTest::identifies_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("logged"); // firma_adi of the new ARAMALAR rows, in order
    QTest::addColumn<QString>("popupName");

    QTest::newRow("three companies, third in popup")
        << "02125551234" << QStringList{"BETA AŞ", "DELTA", "İZMİR IŞIK"} << "izmir ışık";
    QTest::newRow("last seven digits") << "5551234" << QStringList{"BETA AŞ", "DELTA", "İZMİR IŞIK"}
                                       << "izmir ışık";
    QTest::newRow("blanks in the stored number") << "05321112233" << QStringList{"ALFA LTD"} << "ALFA LTD";
    QTest::newRow("dashes only match dashes") << "0212-555-12-34" << QStringList{"GAMA"} << "GAMA";
    QTest::newRow("unidentified") << "04441234567" << QStringList{} << "";
    QTest::newRow("blank in the received number") << "0212 555" << QStringList{} << "";
    QTest::newRow("empty number is unidentified") << "" << QStringList{} << "";
    QTest::newRow("withheld") << "P" << QStringList{} << "";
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
    QCOMPARE(last.mid(0, 7), (QStringList{"İZMİR IŞIK", "0505 999 88 77 ev", "0216 000 00 00 İŞ", "",
                                          "0212 555 1234", "FAKS I", "FAKS İ"}));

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

void IdentificationTest::databaseFailureIsReportedNotFatal()
{
    Setup s;
    s.mainWindow.show();
    if (testsupport::ServerEngine()) {
        // The desk is pointed at a database the server does not have.
        store::settings::SetValue("Database/Url", store::ServerUrl() + "_yok");
    } else {
        QFile::remove(store::DataFilePath(store::kFirmalarFile));
        QFile broken(store::DataFilePath(store::kFirmalarFile));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
        broken.close();
    }

    s.calls.handleCall(QStringLiteral("02125551234"));
    QCOMPARE(s.dialogs.shown.size(), 1);
    QCOMPARE(s.dialogs.last().icon, ui::Icon::Error);
    QVERIFY(s.popup->isVisible());
    QCOMPARE(text(s.popup, "Label12"), QStringLiteral("TANIMSIZ NUMARA ARIYOR"));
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
                        store::DataFilePath(QStringLiteral("asd.wav"))));
    s.calls.handleCall(QStringLiteral("05321112233"));
    s.calls.handleCall(QStringLiteral("05321112233"));
    QFile::remove(store::DataFilePath(QStringLiteral("asd.wav")));
    QFile junk(store::DataFilePath(QStringLiteral("asd.wav")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a sound");
    junk.close();
    s.calls.handleCall(QStringLiteral("05321112233"));
    QCOMPARE(s.ring()->timesStarted(), 4);
    QVERIFY(s.dialogs.shown.isEmpty());
    QCOMPARE(fixtures::Calls().size(), 4);
}

QTEST_MAIN(IdentificationTest)
#include "tst_identification.moc"
