// A call on the desktop, with the real main window: the notification sent to a notification
// service stand-in on a private session bus, clicking it, the focus of another program left
// alone, and the popup above the add window and the bulk mail window.
#include "callerid/callerpopup.h"
#include "callerid/calllog.h"
#include "callerid/incomingcalls.h"
#include "callerid/notification.h"
#include "callerid/popupplacement.h"
#include "common/clock.h"
#include "fixtures.h"
#include "shell/mainwindow.h"
#include "shell/programflow.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A session bus of the test's own with the notification service stand-in on it. Started
// before the application object, so that nothing in the process ever sees another bus.
class PrivateBus {
public:
    // Starts the bus daemon, reads the address it prints, then starts the notification service on
    // that bus. The order matters: the service finds the bus through the environment it inherits.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        // out[0] is the parent's reading end. out[1] becomes the daemon's standard output.
        int out[2];
        if (pipe(out) != 0)
            return false;
        // With unix:dir= the daemon picks a socket name of its own inside the temporary folder, so
        // runs side by side do not collide.
        const QByteArray listen = "--address=unix:dir=" + QFile::encodeName(m_dir.path());
        m_daemon = fork();
        if (m_daemon == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a test that crashed
            // --print-address=1 writes to descriptor 1, which from here on is the pipe.
            dup2(out[1], 1);
            ::close(out[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", listen.constData(),
                   static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit leaves without running the exit handlers copied
            // from the parent, and the closed pipe then gives the parent an empty address.
            _exit(127);
        }
        ::close(out[1]);
        // Reading waits until the daemon has printed its address, which also shows that it is
        // listening. The loop ends at the newline or at end of file, and end of file can come only
        // because the parent has closed its own writing end.
        QByteArray address;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        if (address.isEmpty())
            return false;
        // Set before the second fork, so that the service inherits it, and before QApplication
        // exists, so that sessionBus() connects here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_log = m_dir.filePath(QStringLiteral("notifications.log"));
        const QByteArray log = QFile::encodeName(m_log);
        m_mock = fork();
        if (m_mock == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // -l makes dbusmock write the calls it receives to this file, where the tests look for
            // the Notify lines.
            execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon", "-l",
                  log.constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // True says that the process was forked, not that the service is ready: initTestCase waits
        // for its name on the bus.
        return m_mock > 0;
    }
    // The service is stopped before the bus it uses. Waiting for both leaves no zombies and means
    // they have ended before m_dir, destroyed after this body, removes its folder. The test for a
    // positive pid matters, as kill(-1) would signal every process the user may signal.
    ~PrivateBus()
    {
        for (pid_t pid : {m_mock, m_daemon}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    // Reads the whole file afresh on each call and gives an empty string while there is none, so a
    // QTRY check can poll it.
    QString log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    pid_t m_daemon = -1;
    pid_t m_mock = -1;
};

// Points to the bus on main's stack, which outlives the test run. It is not owned.
PrivateBus* g_bus = nullptr;

// The service clicks a notification, as a user would.
void clickNotification(uint id)
{
    QDBusMessage signal = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    // "us" is the signature of ActionInvoked, an unsigned id and a text. The id must therefore
    // stay a uint in the variant, and "default" is the action key that Notify was given with the
    // label AÇ.
    signal << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked") << QStringLiteral("us")
           << QVariantList {QVariant::fromValue(id), QStringLiteral("default")};
    // The call waits for the service's reply, but the program handles the signal later in its
    // event loop, so callers wait for the effect.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(signal);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// Gives the focus to other, a window that is no widget of ours: it stands for the other
// program the user types in.
bool focusAnotherProgram(QWindow& other)
{
    other.resize(300, 200);
    other.show();
    other.requestActivate();
    // Activation is only a request to the window system, so callers must check that it came about.
    return QTest::qWaitForWindowActive(&other);
}

} // namespace

// init() gives each test a new folder, dialogs and main window. The bus and its log file last for
// the whole run, so the log may still hold notifications from earlier tests.
class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callInFront();
    void missedCallsSinceTheLogWasOpened();
    void callWhileAnotherProgramHasTheFocus_data();
    void callWhileAnotherProgramHasTheFocus();
    void popupAboveTheProgramsOwnWindow_data();
    void popupAboveTheProgramsOwnWindow();
    void secondStartBringsTheProgramForward_data();
    void secondStartBringsTheProgramForward();

private:
    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<shell::MainWindow> m_main;
    // Ids of the notifications, in the order CallNotifier reported them.
    QList<uint> m_ids;

    // Not owned here. The pointer is kept from init() because the popup changes its parent while
    // it floats above another window.
    callerid::CallerPopup* m_popup = nullptr;

    callerid::CallerPopup* popup() const { return m_popup; }
    QString popupName() const { return m_popup->findChild<QPlainTextEdit*>(QStringLiteral("Text2"))->toPlainText(); }
};

void DesktopTest::initTestCase()
{
    shell::PrepareApplication();
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // The service is a separate process and takes its name when it is ready. A call handled before
    // that could find nobody to notify.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")),
        15000);
}

void DesktopTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    // The number is stored with spaces while the tests ring 05321112233, so finding ALFA LTD also
    // shows that the spacing is ignored.
    fixtures::AddCompany({"ALFA LTD", "0532 111 22 33", "", "", "", "", ""});
    m_main = std::make_unique<shell::MainWindow>();
    m_popup = m_main->findChild<callerid::CallerPopup*>(QStringLiteral("Frame1"));
    QVERIFY(m_popup);
    // One DesktopTest object serves all tests, so ids from the previous one have to go.
    m_ids.clear();
    auto* notifier = m_main->incomingCalls()->findChild<callerid::CallNotifier*>();
    QVERIFY(notifier);
    connect(notifier, &callerid::CallNotifier::shown, this, [this](uint id) { m_ids << id; });
}

void DesktopTest::cleanup()
{
    // The main window goes first, while the dialogs and the folder it may still use are there.
    m_main.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void DesktopTest::callInFront()
{
    m_main->show();
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    m_main->incomingCalls()->handleCall(QStringLiteral("05321112233"));
    QVERIFY(popup()->isVisible());
    QCOMPARE(popup()->window(), m_main.get());
    QCOMPARE(popupName(), QStringLiteral("ALFA LTD"));
    // The test called only show(), so the maximised state comes from the program.
    QVERIFY(m_main->isMaximized());
    // The 0 is the id of a notification to replace, meaning none: each call gets its own. The
    // company name is the heading and the number is the text.
    QTRY_VERIFY(g_bus->log().contains(
        QStringLiteral("Notify \"DALORA\" 0 \"dalora\" \"ALFA LTD\" \"05321112233\" [\"default\", \"AÇ\"]")));

    // A number no company has: TANIMSIZ NUMARA takes the place of the name.
    m_main->incomingCalls()->handleCall(QStringLiteral("02169998877"));
    QTRY_VERIFY(g_bus->log().contains(
        QStringLiteral("Notify \"DALORA\" 0 \"dalora\" \"TANIMSIZ NUMARA\" \"02169998877\" [\"default\", \"AÇ\"]")));
    QTRY_COMPARE(m_ids.size(), 2);
    QVERIFY(m_ids[0] != m_ids[1]);
}

// The main window counts the calls missed since the call log was last opened; the count
// opens the log with only those, and opening it sets the count back.
void DesktopTest::missedCallsSinceTheLogWasOpened()
{
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0, 0));
    common::setNowForTests(start);
    // The guard also runs when a failed check returns early. It deletes the log window before
    // cleanup() destroys the main window, and the fixed time does not reach the next test.
    auto reset = qScopeGuard([] {
        delete callerid::LoadedCallLog();
        common::setNowForTests(QDateTime());
    });
    // Two companies share this number, so one call from it makes two rows in the log.
    fixtures::AddCompany({"BETA", "", "0212 444 55 66"});
    fixtures::AddCompany({"BETA ŞUBE", "", "0212 444 55 66"});
    // A call missed before the log was last opened does not count.
    fixtures::AddNumberCall(QStringLiteral("01.03.2026 17:00:00"), QStringLiteral("03120000000"), true);
    // Opening the log at 09:00 sets the moment from which missed calls count. The call of the day
    // before lies ahead of it.
    callerid::ShowCallLog(m_main.get(), false);
    callerid::LoadedCallLog()->close();
    m_main->show();
    auto* count = m_main->findChild<QPushButton*>(QStringLiteral("MissedCalls"));
    QVERIFY(count);
    QTRY_VERIFY(!count->isVisibleTo(m_main.get()));

    callerid::IncomingCalls* calls = m_main->incomingCalls();
    // Events are emitted on the device object's own signal, so they take the program's usual path
    // without any hardware.
    auto* device = calls->findChild<callerid::CallerIdDevice*>();
    const auto ring = [&](const QString& number, const QString& id, bool missed) {
        // Each ring moves the clock on by a minute, so the three calls come at 09:01, 09:02 and
        // 09:03, all after the log was opened.
        common::setNowForTests(common::now().addSecs(60));
        callerid::CallEvent e;
        e.number = number;
        e.callId = id;
        emit device->callEvent(e);
        // The second event reuses the number and the call id, so it settles the call just
        // announced and does not start another.
        e.kind = missed ? callerid::CallEvent::Kind::Missed : callerid::CallEvent::Kind::Answered;
        emit device->callEvent(e);
    };
    ring(QStringLiteral("02124445566"), QStringLiteral("1"), true); // two companies: one call
    ring(QStringLiteral("05321112233"), QStringLiteral("2"), false);
    ring(QStringLiteral("02169998877"), QStringLiteral("3"), true);
    // The count is compared only when no call is still waiting to be dealt with.
    QTRY_COMPARE(calls->pendingCalls(), 0);
    QTRY_VERIFY(count->isVisibleTo(m_main.get()));
    // Two: the BETA number counts once in spite of its two rows, the answered call is left out,
    // and so is the one from the day before.
    QCOMPARE(count->text(), QStringLiteral("CEVAPSIZ ÇAĞRI: 2"));
    QCOMPARE(count->accessibleName(), count->text());

    // 09:04, so that this opening falls after the last missed call at 09:03.
    common::setNowForTests(common::now().addSecs(60));
    count->click();
    callerid::CallLogWindow* log = callerid::LoadedCallLog();
    QVERIFY(log && log->isVisible());
    auto* view = log->findChild<QTableView*>(QStringLiteral("ListView1"));
    QStringList listed;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        QCOMPARE(view->model()->index(r, callerid::logcolumn::Durum).data().toString(), QStringLiteral("CEVAPSIZ"));
        // Stands out by more than colour: bold, and a sign beside the state.
        QVERIFY(view->model()->index(r, callerid::logcolumn::FirmaAdi).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!view->model()->index(r, callerid::logcolumn::Durum).data(Qt::DecorationRole).isNull());
        listed << view->model()->index(r, callerid::logcolumn::Numara).data().toString();
    }
    // Newest first: the 09:03 call, then the 09:01 call twice, once for each company with that
    // number.
    QCOMPARE(listed, (QStringList {"02169998877", "02124445566", "02124445566"}));
    QCOMPARE(log->findChild<QCheckBox*>(QStringLiteral("Check1"))->isChecked(), true);
    QTRY_VERIFY(!count->isVisibleTo(m_main.get()));
    // Unticked, the whole log again.
    log->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
    // One row from the day before, two for BETA's number, one for ALFA LTD and one for the unknown
    // number.
    QCOMPARE(view->model()->rowCount(), 5);
}

void DesktopTest::callWhileAnotherProgramHasTheFocus_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("behind another program") << false;
    QTest::newRow("minimised") << true;
}

void DesktopTest::callWhileAnotherProgramHasTheFocus()
{
    QFETCH(bool, minimised);
    m_main->show();
    if (minimised)
        m_main->showMinimized();
    QWindow other;
    QVERIFY(focusAnotherProgram(other));
    // The other window is a bare QWindow, so Qt reports no active widget window, just as when
    // another program has the focus.
    QCOMPARE(QApplication::activeWindow(), nullptr);
    const Qt::WindowStates before = m_main->windowState();

    m_main->incomingCalls()->handleCall(QStringLiteral("05321112233"));
    QCOMPARE(popupName(), QStringLiteral("ALFA LTD"));
    QTRY_COMPARE(m_ids.size(), 1);
    // A stolen focus would arrive a little after the call, so the check must not be made at once.
    QTest::qWait(50);
    QCOMPARE(QGuiApplication::focusWindow(), &other);
    QCOMPARE(m_main->windowState(), before);

    // A click on a notification that is not ours does nothing; on ours brings the main window.
    clickNotification(m_ids[0] + 1000);
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
    // reaction time to show.
    QTest::qWait(100);
    QCOMPARE(QGuiApplication::focusWindow(), &other);
    clickNotification(m_ids[0]);
    QTRY_VERIFY(!m_main->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), m_main.get());
    QVERIFY(popup()->isVisible());
}

void DesktopTest::popupAboveTheProgramsOwnWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::newRow("add window") << "Button1"
                                << "Form2";
    QTest::newRow("bulk mail window") << "Command1"
                                      << "TopluMail";
}

void DesktopTest::popupAboveTheProgramsOwnWindow()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    m_main->show();
    m_main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    m_main->findChild<QPushButton*>(button)->click();
    QWidget* front = nullptr;
    // The click returns no pointer, so the window is looked for by object name. The visibility
    // test passes over one that exists but is hidden.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == window && w->isVisible())
            front = w;
    QVERIFY(front);
    front->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), front);
    // The widget with the focus is noted, since the popup could take the focus away even while the
    // window stays active.
    QWidget* typing = QApplication::focusWidget();

    m_main->incomingCalls()->handleCall(QStringLiteral("05321112233"));
    QVERIFY(popup()->isVisible());
    // In callInFront the popup is part of the main window. Here it has become a window of its own,
    // with the front window as its parent.
    QVERIFY(popup()->isWindow());
    QCOMPARE(popup()->parentWidget(), front);
    QVERIFY(popup()->frameGeometry().intersects(front->frameGeometry()));
    QCOMPARE(popupName(), QStringLiteral("ALFA LTD"));
    // The user goes on typing where they were.
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), front);
    QCOMPARE(QApplication::focusWidget(), typing);

    // A second call while it floats shows there too.
    m_main->incomingCalls()->handleCall(QStringLiteral("02169998877"));
    QCOMPARE(popup()->parentWidget(), front);
    QCOMPARE(popup()->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), QStringLiteral("02169998877"));

    // The call log opened from the floating popup: a call while it is in front shows above
    // it, or stays above the modal window that still holds the program.
    popup()->findChild<QPushButton*>(QStringLiteral("Button12"))->click();
    QWidget* log = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Form15") && w->isVisible())
            log = w;
    QVERIFY(log);
    // Chooses between two expectations. With a modal window open the log is not waited for to
    // become active, and the popup stays with front. Otherwise it moves to the log.
    const bool modal = QApplication::activeModalWidget() != nullptr;
    log->activateWindow();
    if (!modal)
        QTRY_COMPARE(QApplication::activeWindow(), log);
    m_main->incomingCalls()->handleCall(QStringLiteral("05321112233"));
    QCOMPARE(popup()->parentWidget(), modal ? front : log);
    QVERIFY(popup()->isVisible());
    log->close();
    // In both cases the popup ends up with front again once the log is closed.
    QTRY_COMPARE(popup()->parentWidget(), front);
    QVERIFY(popup()->isVisible());

    // The window goes; the popup, still showing the call, is back in the main window.
    front->close();
    QTRY_COMPARE(popup()->window(), m_main.get());
    QVERIFY(!popup()->isWindow());
    QVERIFY(popup()->isVisible());
    // The geometry of a child widget is relative to its parent. A position left over from
    // floating, in screen coordinates, could put the popup outside the main window.
    QVERIFY(m_main->rect().contains(popup()->geometry().topLeft()));
}

void DesktopTest::secondStartBringsTheProgramForward_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("addWindowOpen");
    QTest::newRow("behind another program") << false << false;
    QTest::newRow("minimised") << true << false;
    QTest::newRow("with its add window open") << false << true;
}

void DesktopTest::secondStartBringsTheProgramForward()
{
    QFETCH(bool, minimised);
    QFETCH(bool, addWindowOpen);
    m_main->show();
    // The window that should come forward: the main window, or its add window when that is open.
    QWidget* expected = m_main.get();
    if (addWindowOpen) {
        m_main->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        expected = m_main->findChild<QDialog*>(QStringLiteral("Form2"));
        QVERIFY(expected && expected->isVisible());
    }
    if (minimised)
        m_main->showMinimized();
    QWindow other;
    QVERIFY(focusAnotherProgram(other));

    // Called directly, so no second process is needed. The other window has the focus at this
    // point.
    callerid::RaiseProgram();
    QTRY_COMPARE(QApplication::activeWindow(), expected);
    QVERIFY(!m_main->isMinimized());
}

// QTEST_MAIN is not used because it would create the application object at once, before the
// private bus address is in the environment.
int main(int argc, char** argv)
{
    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "no private session bus\n");
        // Without the private bus the run ends here, so no test notification can reach the user's
        // own desktop.
        return 1;
    }
    g_bus = &bus;
    // Declared after bus and so destroyed before it: the daemon is still running while the
    // application shuts down.
    QApplication app(argc, argv);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
