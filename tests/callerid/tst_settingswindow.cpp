// The caller-ID settings window from the tools window, its test button against a network
// caller-ID server on loopback, saving (the secret sealed, the running source replaced),
// refusals; and the tray icon's status, last call and click.
#include "callerid/calltray.h"
#include "callerid/incomingcalls.h"
#include "callerid/sourcesettings.h"
#include "common/appfolder.h"
#include "common/clock.h"
#include "common/secret.h"
#include "common/settings.h"
#include "fixtures.h"
#include "shell/mainwindow.h"
#include "shell/programflow.h"
#include "shell/toolswindow.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Looks the box up by object name at any depth below w. The result is null when no line edit has
// that name, and the tests use it unchecked, so the names here must match those the window sets.
QLineEdit* box(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(QString::fromLatin1(name)); }

QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

// Reads the settings file as it lies on disk, past the settings functions, so a test can see what
// was really written. A file that cannot be opened gives an empty string, so a check that some
// text is absent needs a second check that the value was stored.
QString iniText()
{
    QFile f(common::SettingsFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each data row. refusals_data() is no test of its own: it supplies the rows for refusals().
class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { shell::PrepareApplication(); }
    void init();
    void cleanup();
    void opensFromToolsWithStoredValues();
    void tryButtonOpensTheTypedSource();
    void tryButtonOnTheSerialLineInUse();
    void saveSealsTheSecretAndSwitchesTheSource();
    void refusals_data();
    void refusals();
    void trayShowsStatusAndLastCall();

private:
    // Builds m_main and walks through the tools window to the settings dialog. The dialog belongs
    // to the tools window, not to the caller. Null when the button is missing or has another
    // caption.
    QDialog* openSettings();

    // Destruction runs in reverse order of declaration: the main window goes first, while the
    // scripted dialogs and the folder it may still use exist. cleanup() resets them in the same
    // order.
    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<shell::MainWindow> m_main;
};

void SettingsWindowTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

void SettingsWindowTest::cleanup()
{
    // The tools window is a child of the main window and goes with it, and so does a settings
    // dialog opened from there. The sweep that follows takes windows of these names that had no
    // such parent.
    m_main.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Form16") || w->objectName() == QLatin1String("Form12"))
            delete w;
    m_dialogs.reset();
    m_folder.reset();
}

// Settings a test wants the program to start with must be stored before this call, because the
// main window and its caller-ID source are built here.
QDialog* SettingsWindowTest::openSettings()
{
    m_main = std::make_unique<shell::MainWindow>();
    m_main->show();
    auto* tools = new shell::ToolsWindow(m_main.get());
    tools->showModal();
    // The caption is checked as well as the name, so that a button of the same name with another
    // purpose is not clicked.
    QPushButton* open = button(tools, "Button9");
    if (!open || open->text() != QStringLiteral("ARAYAN NUMARA AYARLARI"))
        return nullptr;
    open->click();
    // No waiting here: the click has to have built the dialog by the time it returns.
    return tools->findChild<QDialog*>(QStringLiteral("Form16"));
}

void SettingsWindowTest::opensFromToolsWithStoredValues()
{
    callerid::settings::SetDevice(QStringLiteral("ami:dalora@pbx.office"));
    callerid::settings::SetAreaCode(QStringLiteral("212"));
    callerid::settings::SetExtension(QStringLiteral("201"));
    callerid::settings::SetAmiSecret(QStringLiteral("gizli"));
    QDialog* w = openSettings();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("ARAYAN NUMARA AYARLARI"));
    QCOMPARE(w->findChild<QLabel*>("Label1")->text(), QStringLiteral("ARAYAN NUMARA CİHAZI"));
    QCOMPARE(box(w, "Text1")->text(), QStringLiteral("ami:dalora@pbx.office"));
    QCOMPARE(box(w, "Text2")->text(), QStringLiteral("212"));
    QCOMPARE(box(w, "Text3")->text(), QStringLiteral("201"));
    // The stored secret is not shown, nor given to a screen reader.
    QCOMPARE(box(w, "Text4")->text(), QString());
    QCOMPARE(box(w, "Text4")->echoMode(), QLineEdit::Password);
    // The hint says that a stored password will be kept. That is how the user learns one exists
    // while the box itself stays empty.
    QCOMPARE(box(w, "Text4")->placeholderText(), QStringLiteral("(kayıtlı parola korunur)"));
    // The area code takes digits only.
    box(w, "Text2")->clear();
    // Typed key by key, because setText() does not pass through a line edit's validator. Of
    // "0a2x12345" the letters drop out, which leaves 0212345, and the box stops at four digits:
    // 0212.
    QTest::keyClicks(box(w, "Text2"), QStringLiteral("0a2x12345"));
    QCOMPARE(box(w, "Text2")->text(), QStringLiteral("0212"));
}

void SettingsWindowTest::tryButtonOpensTheTypedSource()
{
    QTcpServer server;
    // No port is given, so the system picks a free one. The server never sends a word; an accepted
    // connection is enough for the status to say connected.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QDialog* w = openSettings();
    QVERIFY(w);
    box(w, "Text1")->setText(QStringLiteral("ncid:127.0.0.1:%1").arg(server.serverPort()));
    button(w, "Button1")->click();
    QTRY_COMPARE(w->findChild<QLabel*>("Label5")->text(),
                 QStringLiteral("ARAYAN NUMARA SUNUCUSU BAĞLI: 127.0.0.1:%1").arg(server.serverPort()));
    // A server that is not there says so; nothing was saved by trying.
    const quint16 dead = server.serverPort();
    // close() only stops the listening. Connections that already arrived are children of the
    // server and stay open until they are aborted. The port was noted beforehand because a closed
    // server reports 0.
    server.close();
    for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
        s->abort();
    box(w, "Text1")->setText(QStringLiteral("ncid:127.0.0.1:%1").arg(dead));
    button(w, "Button1")->click();
    QTRY_VERIFY(w->findChild<QLabel*>("Label5")->text().startsWith(
        QStringLiteral("ARAYAN NUMARA SUNUCUSUNA BAĞLANILAMADI: 127.0.0.1:%1").arg(dead)));
    // Nothing was stored in this test before the two tries, so an empty device shows that neither
    // of them wrote the typed text. The results go to Label5 alone, with no message box.
    QCOMPARE(callerid::settings::Device(), QString());
    QVERIFY(m_dialogs->shown.isEmpty());
}

void SettingsWindowTest::tryButtonOnTheSerialLineInUse()
{
    QTemporaryDir dir;
    QProcess socat;
    // socat joins two pseudo-terminals and links them as a and b, which gives a serial line
    // without hardware. The links appear some time after the process has started, so the test
    // waits for both.
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=%1/a").arg(dir.path()),
                                          QStringLiteral("pty,raw,echo=0,link=%1/b").arg(dir.path())});
    QVERIFY(socat.waitForStarted(5000));
    QTRY_VERIFY(QFileInfo::exists(dir.path() + "/a") && QFileInfo::exists(dir.path() + "/b"));
    callerid::settings::SetDevice(QStringLiteral("serial:%1/a").arg(dir.path()));
    QDialog* w = openSettings();
    QVERIFY(w);
    // The running source must hold the line before the button is pressed, otherwise the try would
    // not meet a line in use.
    QTRY_VERIFY(m_main->incomingCalls()->deviceStatus().startsWith(QStringLiteral("ARAYAN NUMARA CİHAZI DİNLENİYOR")));
    // The line the program listens on is not opened a second time; its status is shown.
    button(w, "Button1")->click();
    // Compared without waiting: the text is the running source's own status, so it is there as
    // soon as the click returns.
    QCOMPARE(w->findChild<QLabel*>("Label5")->text(),
             QStringLiteral("ARAYAN NUMARA CİHAZI DİNLENİYOR: %1/a").arg(dir.path()));
    // Another line is opened as typed.
    box(w, "Text1")->setText(QStringLiteral("serial:%1/yok").arg(dir.path()));
    button(w, "Button1")->click();
    QTRY_VERIFY(w->findChild<QLabel*>("Label5")->text().startsWith(
        QStringLiteral("ARAYAN NUMARA CİHAZI AÇILAMADI: %1/yok").arg(dir.path())));
    // The main window goes before socat, so that the source lets go of the line while its other
    // end still exists.
    m_main.reset();
    socat.terminate();
    socat.waitForFinished(3000);
}

void SettingsWindowTest::saveSealsTheSecretAndSwitchesTheSource()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QDialog* w = openSettings();
    QVERIFY(w);
    // The status before saving names the missing setting. It is the starting point against which
    // the switch to the new source is seen below.
    QCOMPARE(m_main->incomingCalls()->deviceStatus(),
             QStringLiteral("ARAYAN NUMARA CİHAZI TANIMLI DEĞİL (dalora.ini: CallerId/Device)"));
    box(w, "Text1")->setText(QStringLiteral("ami:dalora@127.0.0.1:%1").arg(server.serverPort()));
    box(w, "Text2")->setText(QStringLiteral("216"));
    box(w, "Text3")->setText(QStringLiteral("305"));
    // The secret has a letter outside ASCII, so the round trip through sealing and opening also
    // covers its encoding.
    box(w, "Text4")->setText(QStringLiteral("çok-gizli"));
    button(w, "Button2")->click();
    QCOMPARE(m_dialogs->last().text, QStringLiteral("ARAYAN NUMARA AYARLARI KAYDEDİLDİ."));
    QCOMPARE(m_dialogs->last().title, QStringLiteral("TAMAM"));
    QTRY_VERIFY(!w->isVisible());

    QCOMPARE(callerid::settings::Device(), QStringLiteral("ami:dalora@127.0.0.1:%1").arg(server.serverPort()));
    QCOMPARE(callerid::settings::AreaCode(), QStringLiteral("216"));
    QCOMPARE(callerid::settings::Extension(), QStringLiteral("305"));
    QCOMPARE(callerid::settings::AmiSecret(), QStringLiteral("çok-gizli"));
    QVERIFY(!iniText().contains(QStringLiteral("çok-gizli")));
    // AmiSecret() returned the plain text above, while Value() returns what is stored. The prefix
    // shows that a sealed value is there, so the absence checked before is not that of an empty
    // file.
    QVERIFY(common::settings::Value(QStringLiteral("CallerId/AmiSecret"), QString()).startsWith(common::kSealedPrefix));
    // The running program went over to the new source without a restart.
    QTRY_VERIFY(server.hasPendingConnections() || !server.findChildren<QTcpSocket*>().isEmpty());
    QVERIFY2(m_main->incomingCalls()->deviceStatus().contains(QStringLiteral("dalora@127.0.0.1")),
             qPrintable(m_main->incomingCalls()->deviceStatus()));

    // Saved again with an empty secret box: the stored secret stays.
    auto* tools = m_main->findChild<QDialog*>(QStringLiteral("Form12"));
    button(tools, "Button9")->click();
    QDialog* again = nullptr;
    // The window saved and closed above may still be a child of the tools window, under the same
    // name. Only the visible one is the new one.
    for (QDialog* d : tools->findChildren<QDialog*>(QStringLiteral("Form16")))
        if (d->isVisible())
            again = d;
    QVERIFY(again);
    QCOMPARE(box(again, "Text4")->text(), QString());
    button(again, "Button2")->click();
    QCOMPARE(callerid::settings::AmiSecret(), QStringLiteral("çok-gizli"));
}

void SettingsWindowTest::refusals_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("unknown kind") << "modem"
                                  << "ARAYAN NUMARA CİHAZI AYARI GEÇERSİZ: modem"
                                  << "Text1";
    QTest::newRow("bad port") << "ncid:host:70000"
                              << "ARAYAN NUMARA CİHAZI AYARI GEÇERSİZ: ncid:host:70000"
                              << "Text1";
    // The address itself is well formed here. It is refused because the password box is empty and
    // none is stored, so the focus goes to Text4 and not to the device box.
    QTest::newRow("telephone system without a secret") << "ami:dalora@pbx"
                                                       << "SANTRAL PAROLASI GİRİLMELİDİR."
                                                       << "Text4";
}

void SettingsWindowTest::refusals()
{
    QFETCH(QString, device);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // A valid device is stored first. The last check then shows that a refused save leaves the old
    // value in place.
    callerid::settings::SetDevice(QStringLiteral("ncid:10.0.0.9"));
    QDialog* w = openSettings();
    QVERIFY(w);
    box(w, "Text1")->setText(device);
    button(w, "Button2")->click();
    QCOMPARE(m_dialogs->last().text, message);
    QCOMPARE(m_dialogs->last().title, QStringLiteral("UYARI"));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QVERIFY(w->isVisible());
    // focusWidget() of the window names the child that holds its focus even when the window is not
    // the active one, so the check does not depend on a window manager.
    QCOMPARE(w->focusWidget() ? w->focusWidget()->objectName() : QString(), focus);
    QCOMPARE(callerid::settings::Device(), QStringLiteral("ncid:10.0.0.9"));
}

void SettingsWindowTest::trayShowsStatusAndLastCall()
{
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33", "", "", "", "", ""});
    // The time is pinned before the call so that the tooltip can be compared exactly. Of 14:05:09
    // the tooltip shows 14:05, without the seconds.
    common::setNowForTests(QDateTime(QDate(2026, 3, 21), QTime(14, 5, 9)));
    m_main = std::make_unique<shell::MainWindow>();
    auto* tray = m_main->incomingCalls()->findChild<callerid::CallTray*>();
    QVERIFY(tray);
    QCOMPARE(
        tray->toolTip(),
        QStringLiteral("DALORA\nARAYAN NUMARA CİHAZI TANIMLI DEĞİL (dalora.ini: CallerId/Device)\nHENÜZ ARAMA YOK"));
    // The stored number has blanks and the reported one has none: 0532 111 22 33 and 05321112233
    // must be found to be the same company.
    m_main->incomingCalls()->handleCall(QStringLiteral("05321112233"));
    QCOMPARE(tray->toolTip(),
             QStringLiteral("DALORA\nARAYAN NUMARA CİHAZI TANIMLI DEĞİL (dalora.ini: CallerId/Device)\n"
                            "SON ARAMA: ALFA LTD 05321112233 (21.03.2026 14:05)"));
    m_main->incomingCalls()->handleCall(QStringLiteral("P"));
    QVERIFY(tray->toolTip().endsWith(QStringLiteral("SON ARAMA: TANIMSIZ NUMARA P (21.03.2026 14:05)")));
    // The pinned time is set through a free function and would outlive this test, so it is taken
    // back before the test goes on.
    common::setNowForTests(QDateTime());

    // A click on the icon opens the main window.
    m_main->showMinimized();
    // The signal is emitted directly, so the test needs no desktop that really shows a tray icon.
    emit tray->icon()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!m_main->isMinimized());
    QVERIFY(m_main->isVisible());
    // The menu's entry does the same.
    m_main->showMinimized();
    QAction* open = tray->icon()->contextMenu()->findChild<QAction*>(QStringLiteral("TrayOpen"));
    QVERIFY(open);
    QCOMPARE(open->text(), QStringLiteral("ANA PENCEREYİ AÇ"));
    open->trigger();
    QTRY_VERIFY(!m_main->isMinimized());
}

// The class with Q_OBJECT is defined in this .cpp file and not in a header, so moc's output has to
// be included here for its meta-object to be linked.
QTEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
