/*
 * Drives the shell's windows as a user would: it finds widgets by object name, types and clicks,
 * then compares what the windows show with what was recorded and stored. Before a test, the
 * fixture makes a new data folder and a new dialog recorder, which the windows under test and the
 * checks share. Tests that need another password, ini file or table state change it through the
 * store or the folder before the step that reads it. Messages are read back from the recorder.
 */
#include "common/settings.h"
#include "directory/directorylist.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/programflow.h"
#include "shell/splashwindow.h"
#include "shell/toolswindow.h"
#include "store/connection.h"
#include "store/schema.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// The search covers nested children and gives null for an unknown name. Callers use the result
// directly, so the object names set in the windows are part of what these tests depend on.
QLineEdit* box(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(QString::fromLatin1(name)); }

QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

// The update has no where clause, so it changes whatever rows the table holds and does nothing on
// an empty one. The text goes in as given, without hashing, which is how a test gets a plain
// stored number.
void setStoredPassword(const QString& value)
{
    store::Connection db(store::kParolaFile);
    db.execute("update parola set parola = ?", {value});
}

// Returns the raw column text, so a caller can tell a hash record from a plain number.
QString storedPassword()
{
    store::Connection db(store::kParolaFile);
    return db.select("select parola from parola").textAt(0);
}

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot ending in _data
// supplies the rows for the slot of the same name, and initTestCase, init and cleanup are
// recognised by name, so renaming one silently changes its role.
class ShellTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first init, when the application object already exists.
    void initTestCase() { shell::PrepareApplication(); }
    void init();
    void cleanup();

    void passwordBoxFilter();
    void passwordBoxEditingKeys();
    void untypeableDefaultPassword();
    void login_data();
    void login();
    void loginMessages();
    void startToMainWindow();
    void mainWindowKeysAndExit();
    void passwordChange();
    void passwordChecks_data();
    void passwordChecks();
    void passwordChangeWithoutRowIsNotReportedDone();
    void backupProgramStart();
    void backupProgramAcceptsTheToken_data();
    void backupProgramAcceptsTheToken();

private:
    // Declared before the dialogs, so it is also destroyed after them if cleanup has not already
    // reset both.
    std::unique_ptr<testsupport::TestFolder> m_folder;
    // Keeps the messages shown during a test and holds the queued answers for yes/no questions.
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
};

// Runs before each data row as well as each plain test, so a password stored by one row of login
// does not carry over into the next.
void ShellTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
}

// Also runs after a failed check, because QVERIFY and QCOMPARE merely return from the test
// function. Windows local to the test are gone by then.
void ShellTest::cleanup()
{
    m_dialogs.reset();
    m_folder.reset();
}

void ShellTest::passwordBoxFilter()
{
    QWidget host;
    QLineEdit* password = shell::MakePasswordBox(&host, "xpText1");
    // 1 and 2 pass, a is refused, the first comma and 3 pass, the second comma and the space are
    // refused, 4 passes, and the dot and x are refused: 12,34 remains.
    QTest::keyClicks(password, "12a,3, 4.x");
    QCOMPARE(password->text(), QString("12,34"));
    QTest::keyClick(password, Qt::Key_Backspace);
    QCOMPARE(password->text(), QString("12,3"));
    QTest::keyClick(password, Qt::Key_Home);
    QTest::keyClick(password, Qt::Key_Delete);
    QCOMPARE(password->text(), QString("2,3"));
    QTest::keyClick(password, Qt::Key_End);
    QTest::keyClicks(password, "1");
    // Return and Escape must neither add a character nor clear the box.
    QTest::keyClick(password, Qt::Key_Return);
    QTest::keyClick(password, Qt::Key_Escape);
    QCOMPARE(password->text(), QString("2,31"));
    password->clear();
    // Sixteen digits are typed and the limit is fifteen, so the final 6 is dropped.
    QTest::keyClicks(password, "1234567890123456");
    QCOMPARE(password->text(), QString("123456789012345"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

// The character filter must let editing shortcuts through, yet still apply to text that arrives by
// paste.
void ShellTest::passwordBoxEditingKeys()
{
    QWidget host;
    QLineEdit* password = shell::MakePasswordBox(&host, "xpText1");
    QTest::keyClicks(password, "1234");
    // Select all and type again replaces the old text.
    QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
    // Typing replaces the text only if Ctrl+A really selected it; otherwise the box would read
    // 123498.
    QTest::keyClicks(password, "98");
    QCOMPARE(password->text(), QString("98"));
    // Undo reaches the box (a password box keeps no history of the text it replaced).
    QTest::keyClick(password, Qt::Key_Z, Qt::ControlModifier);
    // Only a difference is required, so the test does not fix what undo leaves in the box.
    QVERIFY(password->text() != QString("98"));
    password->setText("1234");
    // A paste obeys the same rule as typed characters: letters are refused.
    QGuiApplication::clipboard()->setText("5a5");
    QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
    // The paste is refused as a whole. Dropping just the letter would have replaced the selection
    // with 55.
    QCOMPARE(password->text(), QString("1234"));
    QGuiApplication::clipboard()->setText("55,6");
    QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(password->text(), QString("55,6"));
    // The password itself never reaches the clipboard.
    QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(password, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("55,6"));
    QTest::keyClick(password, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(password->text(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("55,6"));
}

// A configured default containing a letter could not be entered in a digits-only box, so the
// program must warn and fall back to its built-in default.
void ShellTest::untypeableDefaultPassword()
{
    // The password file has to go first, so that EnsureDataFiles creates it again under the
    // changed ini file.
    QFile::remove(m_folder->file(store::kParolaFile));
    // The temporary QSettings is destroyed at the end of this statement, which writes the value to
    // disk before the next line needs it.
    QSettings(m_folder->file("dalora.ini"), QSettings::IniFormat).setValue("DefaultLoginPassword", "58O297");
    store::EnsureDataFiles();
    shell::ProgramFlow flow;
    flow.start();
    // Comparing the whole list also proves that the start showed exactly one message.
    QCOMPARE(m_dialogs->shownTexts(),
             QStringList("dalora.ini DOSYASINDAKİ DefaultLoginPassword DEĞERİ GEÇERSİZ: ŞİFRE SADECE RAKAMLARDAN "
                         "OLUŞABİLİR (EN FAZLA 15 KARAKTER). STANDART ŞİFRE 580297 KULLANILIYOR."));
    QCOMPARE(flow.login()->findChild<QLabel*>("Label3")->text(), QString("Standart Şifre : 580297"));
    QVERIFY(flow.login()->hintVisible());
    box(flow.login(), "xpText1")->setText("580297");
    // A spy counts only signals sent after it is created, so it must come before the click.
    QSignalSpy accepted(flow.login(), &shell::LoginWindow::accepted_);
    button(flow.login(), "Button1")->click();
    QCOMPARE(accepted.count(), 1);
}

// The rows show that passwords are compared as numbers with a decimal comma: leading zeros and
// zeros after the comma change nothing.
void ShellTest::login_data()
{
    QTest::addColumn<QString>("stored"); // empty: the fresh file's hash record of 580297
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("default") << ""
                             << "580297" << true;
    QTest::newRow("leading zero") << ""
                                  << "0580297" << true;
    QTest::newRow("trailing comma") << ""
                                    << "580297," << true;
    QTest::newRow("comma zero") << ""
                                << "580297,0" << true;
    // A zero added before the comma does change the value, so this row must be refused.
    QTest::newRow("one digit more") << ""
                                    << "5802970" << false;
    // 01234,00 has the value 1234, so it opens a file that holds a plain number instead of a hash
    // record.
    QTest::newRow("plain stored number") << "1234"
                                         << "01234,00" << true;
    QTest::newRow("plain stored, other") << "1234"
                                         << "1235" << false;
}

void ShellTest::login()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, opens);
    // Must happen before the window is built, since the hint is checked straight after
    // construction.
    if (!stored.isEmpty())
        setStoredPassword(stored);
    shell::LoginWindow window;
    // The hint belongs to the default password only; once 1234 is stored it must be hidden.
    QCOMPARE(window.hintVisible(), stored.isEmpty());
    QSignalSpy accepted(&window, &shell::LoginWindow::accepted_);
    window.show();
    box(&window, "xpText1")->setText(typed);
    button(&window, "Button1")->click();
    QCOMPARE(accepted.count(), opens ? 1 : 0);
    // Success hides the window. A refusal leaves it open with the typed text still in the box.
    QCOMPARE(window.isVisible(), !opens);
    if (!opens) {
        QCOMPARE(m_dialogs->last().text, QString("ŞİFREYİ YANLIŞ GİRDİNİZ"));
        QCOMPARE(m_dialogs->last().title, QString("UYARI"));
        QCOMPARE(box(&window, "xpText1")->text(), typed);
    }
}

void ShellTest::loginMessages()
{
    shell::LoginWindow window;
    QCOMPARE(window.findChild<QLabel*>("Label3")->text(), QString("Standart Şifre : 580297"));
    // The empty box and the lone comma both contain no digit, so they must give the same message,
    // once each.
    button(&window, "Button1")->click();
    box(&window, "xpText1")->setText(",");
    button(&window, "Button1")->click();
    QCOMPARE(m_dialogs->shownTexts(), QStringList(2, "ŞİFRENİZ SADECE RAKAMLARDAN OLUŞABİLİR."));
    // A password file without its row: told so, and the window stays.
    {
        // The inner block ends the connection's life before the window looks for the row.
        store::Connection db(store::kParolaFile);
        db.execute("delete from parola");
    }
    box(&window, "xpText1")->setText("580297");
    button(&window, "Button1")->click();
    QVERIFY(m_dialogs->last().text.contains("ŞİFRE KAYDI BULUNAMADI"));
    // Goes one step further, from an empty table to no file at all. Only the word common to both
    // messages is checked.
    QFile::remove(m_folder->file(store::kParolaFile));
    button(&window, "Button1")->click();
    QVERIFY(m_dialogs->last().text.contains("BULUNAMADI"));

    // Closed by the window system: the same as the cancel button, and the window stays.
    QSignalSpy cancelled(&window, &shell::LoginWindow::cancelled);
    window.show();
    window.close();
    QCOMPARE(cancelled.count(), 1);
    // Deleting on close would be fatal here, since this window lives on the stack.
    QVERIFY(!window.testAttribute(Qt::WA_DeleteOnClose));
}

void ShellTest::startToMainWindow()
{
    shell::ProgramFlow flow;
    flow.start();
    QVERIFY(flow.login()->isVisible());
    box(flow.login(), "xpText1")->setText("580297");
    // Started before the click, so the measured time covers the whole splash period.
    QElapsedTimer clock;
    clock.start();
    button(flow.login(), "Button1")->click();
    QVERIFY(flow.splash()->isVisible());
    QVERIFY(!flow.login()->isVisible());
    // The wait keeps the event loop running, which lets the flow move on. Until then mainWindow()
    // is null.
    QTRY_VERIFY_WITH_TIMEOUT(flow.mainWindow() != nullptr, 5000);
    QVERIFY(clock.elapsed() >= 1900);
    shell::MainWindow* main = flow.mainWindow();
    QVERIFY(main->isVisible());
    QVERIFY(!flow.splash()->isVisible());
    QCOMPARE(main->windowTitle(), QString("DALORA"));
    QVERIFY(!QApplication::windowIcon().pixmap(32).isNull()); // the program's own icon
    QVERIFY(main->windowState() & Qt::WindowMaximized);
    QCOMPARE(main->findChild<QLabel*>("Label3")->text(), common::settings::Firma());
    // The numbers in the object names do not follow the order of the captions or keys, so this
    // table ties them together. The accessible name must match the visible caption.
    const QList<QPair<const char*, QString>> captions
        = {{"Button1", "FİRMA EKLE -F2-"},       {"Button3", "FİRMA SİL -F3-"},
           {"Button5", "FİRMA DÜZENLE -F4-"},    {"Button6", "FİRMA KATEGORİSİ EKLE -F5-"},
           {"Button2", "KİŞİ REHBERİ -F6-"},     {"Button4", "ARAÇLAR -F7-"},
           {"Button7", "GÜVENLİ ÇIKIŞ"},         {"Button10", "EXCEL'E AKTAR"},
           {"Command1", "E-Posta Gönder -F10-"}, {"Button8", "Ara-Enter"}};
    for (const auto& [name, caption] : captions) {
        QPushButton* b = button(main, name);
        QVERIFY2(b, name);
        QCOMPARE(b->text(), caption);
        QCOMPARE(b->accessibleName(), caption);
    }
    QCOMPARE(main->findChild<QLabel*>("Label1")->text(), QString("Bulunan Firma Sayısı: 0"));
    QCOMPARE(main->findChild<QLabel*>("Label2")->text(), QString("FİRMA ARABUL (Tüm Bilgiler)"));
    QVERIFY(main->findChild<QTableView*>("ListView1"));
    // Lets late events run, to prove that nothing brings the splash window back.
    QTest::qWait(200);
    QVERIFY(!flow.splash()->isVisible());
}

void ShellTest::mainWindowKeysAndExit()
{
    int ended = 0;
    // Replaces the real ending with a counter, so that confirming the exit does not stop the test
    // run.
    shell::MainWindow::SetEndProgram([&] { ++ended; });
    shell::MainWindow main;
    main.show();
    // Function keys are the window's shortcuts: they reach the window the user works in.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Shift is held on purpose: the shortcut must work with it too, and while the search box has
    // the focus.
    QTest::keyClick(main.companies()->searchBox(), Qt::Key_F2, Qt::ShiftModifier);
    QDialog* add = main.findChild<QDialog*>("Form2");
    QVERIFY(add);
    add->close();
    // The closed dialog may have held the activation, and shortcuts reach only the active window,
    // so wait for it to return.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(main.companies()->searchBox(), Qt::Key_F7);
    QDialog* tools = main.findChild<QDialog*>("Form12");
    QVERIFY(tools);
    tools->close();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(main.companies()->searchBox(), Qt::Key_F4);
    QCOMPARE(m_dialogs->last().text, QString("DÜZENLENECEK FİRMA YOK."));

    // Tried twice, because one refusal must not let the next attempt through.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(!main.close());
        QCOMPARE(m_dialogs->last().text, QString("LÜTFEN GÜVENLİ ÇIKIŞI KULLANIN."));
        QCOMPARE(m_dialogs->last().icon, common::Icon::Information);
    }
    QVERIFY(main.isVisible());
    // The answer is queued before the click, because the question is asked while the click is
    // being handled.
    m_dialogs->yesNo.enqueue(false);
    button(&main, "Button7")->click();
    QCOMPARE(m_dialogs->last().text, QString("PROGRAMDAN ÇIKMAK İSTEDİĞİNİZE EMİN MİSİNİZ?"));
    QCOMPARE(m_dialogs->last().title, QString("DİKKAT!"));
    QCOMPARE(ended, 0);
    QVERIFY(main.isVisible());
    m_dialogs->yesNo.enqueue(true);
    button(&main, "Button7")->click();
    QCOMPARE(ended, 1);
    // The callback is static and the counting one refers to a local variable, so it must be
    // replaced before this function returns.
    shell::MainWindow::SetEndProgram([] { QCoreApplication::exit(0); });
}

void ShellTest::passwordChange()
{
    setStoredPassword("580297"); // a plain number of an older file
    QWidget host;
    // The host widget owns the window and deletes it at the end of the test.
    auto* window = new shell::PasswordWindow(&host);
    // 0777 and 777,0 are both the number 777, so they count as matching, and 777 then opens the
    // login.
    box(window, "xpText1")->setText("0777");
    box(window, "xpText2")->setText("777,0");
    button(window, "Button1")->click();
    QCOMPARE(m_dialogs->last().text, QString("ŞİFRE DEĞİŞTİRİLDİ."));
    QCOMPARE(m_dialogs->last().title, QString("TAMAM"));
    // The plain number has been replaced by an Argon2id record.
    QVERIFY(storedPassword().startsWith("$argon2id$"));
    shell::LoginWindow login;
    QVERIFY(!login.hintVisible());
    QSignalSpy accepted(&login, &shell::LoginWindow::accepted_);
    box(&login, "xpText1")->setText("777");
    button(&login, "Button1")->click();
    QCOMPARE(accepted.count(), 1);
}

// In the first two rows the entries also differ, yet the digits message is expected, so that check
// comes before the comparison. An empty focus column means the focus is not checked.
void ShellTest::passwordChecks_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    const QString digits = " ŞİFRELER SADECE RAKAMLARDAN OLUŞABİLİR. BOŞLUK KULLLANMAYINIZ.";
    QTest::newRow("first empty") << ""
                                 << "1" << digits << "xpText1";
    QTest::newRow("second empty") << "1"
                                  << "" << digits << "xpText2";
    QTest::newRow("lone comma") << ","
                                << "," << digits << "xpText1";
    QTest::newRow("different") << "12"
                               << "13"
                               << "ŞİFRELER UYUŞMUYOR"
                               << "";
}

void ShellTest::passwordChecks()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // The raw record is kept to prove that a refused change writes nothing.
    const QString before = storedPassword();
    QWidget host;
    auto* window = new shell::PasswordWindow(&host);
    window->show();
    QApplication::setActiveWindow(window);
    box(window, "xpText1")->setText(first);
    box(window, "xpText2")->setText(second);
    button(window, "Button1")->click();
    QCOMPARE(m_dialogs->last().text, message);
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    if (!focus.isEmpty())
        QCOMPARE(window->focusWidget(), box(window, qPrintable(focus)));
    QCOMPARE(storedPassword(), before);
    QVERIFY(window->isVisible());
}

// An update that matches no row is not an error in SQL, so the window must notice by itself that
// nothing was changed. Both entries are valid and equal, which leaves the absent row as the sole
// obstacle.
void ShellTest::passwordChangeWithoutRowIsNotReportedDone()
{
    {
        store::Connection db(store::kParolaFile);
        db.execute("delete from parola");
    }
    QWidget host;
    auto* window = new shell::PasswordWindow(&host);
    box(window, "xpText1")->setText("12");
    box(window, "xpText2")->setText("12");
    button(window, "Button1")->click();
    QVERIFY(m_dialogs->last().text.contains("ŞİFRE KAYDI BULUNAMADI"));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
}

void ShellTest::backupProgramStart()
{
    // The backup program is looked for beside the running program: here, the test's folder.
    const QString program = QCoreApplication::applicationDirPath() + "/yedekle";
    // The program's directory is not renewed by init, so a file left by an earlier run has to be
    // removed here.
    QFile::remove(program);
    QWidget host;
    auto* tools = new shell::ToolsWindow(&host);
    button(tools, "Button3")->click();
    QCOMPARE(m_dialogs->last().text, QString("YEDEKLEME ÜNİTESİNE ULAŞILAMIYOR.."));
    QCOMPARE(m_dialogs->last().title, QString());

    const QString seen = m_folder->file("arguments.txt");
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\necho \"$@\" > '%1'\n").arg(seen).toUtf8());
    script.close();
    // The file now exists but cannot be executed, which must give a different message from a file
    // that is not there.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    button(tools, "Button3")->click();
    QCOMPARE(m_dialogs->last().text, QString("YEDEKLEME ÜNİTESİ BAŞLATILAMADI."));

    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Success shows no dialog, and last() would still return the previous message, so the count is
    // compared.
    const int before = m_dialogs->shown.size();
    button(tools, "Button3")->click();
    QCOMPARE(m_dialogs->shown.size(), before);
    // The script runs as a separate process, and the shell creates the output file before echo
    // fills it. Waiting for content, not mere existence, avoids reading it too early.
    QTRY_VERIFY(QFileInfo(seen).size() > 0);
    QFile args(seen);
    QVERIFY(args.open(QIODevice::ReadOnly));
    // echo ends with a line break, hence the trim. The token must be the only argument.
    QCOMPARE(QString::fromUtf8(args.readAll()).trimmed(), common::settings::LaunchToken());
    QFile::remove(program);
}

void ShellTest::backupProgramAcceptsTheToken_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("no key") << QByteArray();
    QTest::newRow("empty key") << QByteArray("LaunchToken=\n");
    QTest::newRow("a token of its own") << QByteArray("LaunchToken=1112223334\n");
}

void ShellTest::backupProgramAcceptsTheToken()
{
    // Both programs read the token by one rule: the real backup program, started from the
    // tools window, opens its window instead of ending at once.
    QFETCH(QByteArray, ini);
    if (!ini.isEmpty()) {
        // The file object closes at the end of this block, so the ini text is on disk before the
        // tools window is used.
        QFile f(m_folder->file("dalora.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    const QString program = QCoreApplication::applicationDirPath() + "/yedekle";
    QFile::remove(program);
    // Puts a link to the built program where the tools window looks for it.
    QVERIFY(QFile::link(QStringLiteral(DALORA_APP_DIR "/yedekle"), program));
    QWidget host;
    auto* tools = new shell::ToolsWindow(&host);
    const int before = m_dialogs->shown.size();
    button(tools, "Button3")->click();
    QCOMPARE(m_dialogs->shown.size(), before);

    // The started program is not a child object the test can query, so its process id is taken
    // from the lock file it holds.
    QLockFile lock(m_folder->file("yedekle.lock"));
    qint64 pid = 0;
    QString host_, app;
    QTRY_VERIFY_WITH_TIMEOUT(lock.getLockInfo(&pid, &host_, &app) && pid > 0, 15000);
    // Gives a program that rejects its token time to end before it is checked.
    QTest::qWait(1000);
    // Signal 0 delivers nothing and only reports whether the process exists. The result is kept so
    // that the process is stopped and the link removed before a failing check can leave the
    // function.
    const bool running = ::kill(pid_t(pid), 0) == 0;
    ::kill(pid_t(pid), SIGTERM);
    QFile::remove(program);
    QVERIFY2(running, "the backup program ended: it refused the token it was given");
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
