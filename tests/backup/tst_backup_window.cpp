// The backup program's windows, driven by objectName with scripted dialogs.
#include "backup/archive.h"
#include "backup/backupfiles.h"
#include "backup/mainwindow.h"
#include "backup/progresswindow.h"
#include "backup/startup.h"
#include "common/clock.h"
#include "fixtures.h"
#include "support/scripteddialogs.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace backup;
using namespace fixture;

namespace {
// The windows get this as the first of their settings and makeArchive() packs with it by default,
// so an archive made under another password is one the window cannot open.
const QString Password = QStringLiteral("5160937741");
// Every name and time the tests expect comes from this moment. Date and time parts are joined
// without leading zeros in an archive name: 5, 3, 2010 and 14, 7, 9 give 532010.1479.ksd, while
// the folder is 05.03.2010 and the history time 14:07:09.
const QDateTime Fixed(QDate(2010, 3, 5), QTime(14, 7, 9));
} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test and each data row. A slot ending in _data feeds rows to the test of the same
// name. Each run therefore starts with new folders and an empty dialog script, and a test builds
// its window itself once the files it needs are on disk.
class BackupWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void windowKindsTitleAndIcon();
    void cleanup();
    void textsAndLayout();
    void backupWithoutTarget();
    void chooseTargetAndClose();
    void backupCompletes_data();
    void backupCompletes();
    void failedBackupReturnsToWindow_data();
    void failedBackupReturnsToWindow();
    void historySelectDeleteReload();
    void restoreSucceeds_data();
    void restoreSucceeds();
    void restoreRefused_data();
    void restoreRefused();

private:
    // The result has to be stored in m_window before child() is used, since child() searches that
    // member.
    std::unique_ptr<MainWindow> makeWindow(bool automatic = false);
    // A control of the main window itself, not of the progress window it owns.
    template <typename T> T* child(const char* name)
    {
        // findChildren() walks the whole tree, so it can meet the same name in the progress window
        // too. Comparing window() with the main window drops those matches.
        for (T* w : m_window->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->window() == m_window.get())
                return w;
        }
        // The tests use the result without a check, so a renamed control ends the run with a crash
        // and not with a failed comparison.
        return nullptr;
    }
    QString makeArchive(const QString& password = Password);

    // Held by pointer so that init() can replace them for each test. A QTemporaryDir deletes its
    // folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_target;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<MainWindow> m_window;
};

// Runs once, ahead of the first init(), so the application is prepared before any window exists.
void BackupWindowTest::initTestCase() { PrepareApplication(); }

void BackupWindowTest::windowKindsTitleAndIcon()
{
    // Asked before a window is made, so the title cannot depend on one.
    QCOMPARE(common::Dialogs::programTitle(), QString("YEDEKLEME ÜNİTESİ"));
    m_window = makeWindow();
    m_window->show();
    ProgressWindow* progress = m_window->progressWindow();
    // A frame and a dialog, as the desktop and screen readers know them; neither can be
    // minimised or maximised, and both carry the program's icon.
    QVERIFY(qobject_cast<QMainWindow*>(m_window.get()));
    // Pairs each window with the role that assistive software must be told.
    const QList<QPair<QWidget*, QAccessible::Role>> windows {{m_window.get(), QAccessible::Window},
                                                             {progress, QAccessible::Dialog}};
    for (const auto& [w, role] : windows) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        QCOMPARE(a->role(), role);
        // The mask holds both hints, so either one being set fails the check.
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!w->windowIcon().isNull());
        // An icon object can be non-null and still have no picture to give, so one is drawn from
        // it as well.
        QVERIFY(!w->windowIcon().pixmap(32, 32).isNull());
    }
}

void BackupWindowTest::init()
{
    // Assigning a new folder also deletes the one from the test before, which cleanup() leaves in
    // place.
    m_app = std::make_unique<QTemporaryDir>();
    m_target = std::make_unique<QTemporaryDir>();
    makeProgramFolder(m_app->path());
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    // Pinned before any window is made, so that archive names, history lines and the folder of
    // kept files can be compared as fixed text.
    common::setNowForTests(Fixed);
}

void BackupWindowTest::cleanup()
{
    // The window goes first so that it does not outlive the scripted dialogs it asks. Resetting an
    // empty pointer is harmless when a test stopped before making a window.
    m_window.reset();
    m_dialogs.reset();
    // An invalid date and time takes the place of Fixed, so the pinned moment does not carry over.
    common::setNowForTests(QDateTime());
}

std::unique_ptr<MainWindow> BackupWindowTest::makeWindow(bool automatic)
{
    // Builds the context a program start would supply, with the temporary folder as the program's
    // own. The files in that folder are the only state two windows of one test share, which lets a
    // second window stand for a second start.
    ProgramContext c;
    c.appFolder = m_app->path();
    c.settings = {Password, QStringLiteral("7305194862")};
    c.automatic = automatic;
    return std::make_unique<MainWindow>(c);
}

QString BackupWindowTest::makeArchive(const QString& password)
{
    // The name encodes 5.3.2010 12:00:00, the moment the restore tests write in the history line
    // for it. The subfolder does not exist yet in a new target folder, hence the mkpath().
    const QString archive = m_target->filePath("eski/532010.1200.ksd");
    QDir().mkpath(QFileInfo(archive).path());
    // A failed compression gives an empty path. Callers check for that before they go on, so a
    // broken setup is not taken for a refused restore.
    if (!CompressFolder({m_app->path(), archive, password, {}}, {}).ok())
        return {};
    // The folder moves on after the backup.
    writeFile(m_app->path() + "/notlar.txt", "after the backup");
    // One file is changed and one removed, so a restore has to both overwrite and recreate to get
    // the old state back.
    QFile::remove(m_app->path() + "/asd.wav");
    return archive;
}

void BackupWindowTest::textsAndLayout()
{
    m_window = makeWindow();
    m_window->show();
    QCOMPARE(m_window->objectName(), QString("Yedek_Al_anaform"));
    QCOMPARE(m_window->windowTitle(), QString("YEDEKLEME ÜNİTESİ"));
    // Keyed by objectName and compared letter for letter, including the spelling and the trailing
    // space of Label6. A corrected text has to be changed here too.
    const QList<QPair<const char*, QString>> expected {
        {"Label3", "Yedeklenen Klasör"},
        {"Label1", "Nereye Yedeklensin"},
        {"Label4", "Yedek aldığınız klasör programın kurulu olduğu klasörden farklı bir yer olmalıdır. "
                   "Örneğin bir flash disk veya harici harddisk olmasına özen gösteriniz."},
        {"Label5", "Yedek almak için öncelikle GÖZAT butonunu kullanıp bir klasör seçtikten sonra "
                   "YEDEK AL butonu ile yedek alma işlemini tamamlıyoruz."},
        {"Label2", "UYARI: Eğerki Sitemizden Birden Fazla Program Satın Aldıysanız Her Programın Yedek "
                   "Alma Yolunu Farklı Seçmenizi Önemle Uyarırız.Aksi Halde Çakışmalara Yol Açabilir."
                   "Böyle Bir Durum Sonucunda Veri Kayıpları Yaşanacaktır."},
        {"Label6", "Daha önceden alınmış yedekleri geri yüklemek için GÖZAT butonuna tıklayıp "
                   "yedeklerimizin bulunduğu klasörün içinden istediğimiz yedek dosyasını seçip Aç "
                   "butonuna tıklıyoruz. "}};
    for (const auto& [name, text] : expected)
        QCOMPARE(child<QLabel>(name)->text(), text);
    const QList<QPair<const char*, QString>> buttons {{"Command1", "GÖZAT..."}, {"Command2", "YEDEK AL"},
                                                      {"Command3", "İPTAL ET"}, {"Command4", "GERİ YÜKLE"},
                                                      {"Command5", "KAPAT"},    {"Command6", "GÖZAT..."}};
    // The two GÖZAT buttons are told apart by what they choose.
    const QHash<QString, QString> spoken {{"Command1", "GÖZAT: Nereye Yedeklensin"},
                                          {"Command6", "GÖZAT: Geri Yüklenecek Yedek Dosyası"}};
    for (const auto& [name, caption] : buttons) {
        QCOMPARE(child<QPushButton>(name)->text(), caption);
        // Only two buttons have an entry of their own, the others fall back to their caption:
        // Command1 must be spoken as "GÖZAT: Nereye Yedeklensin", Command2 simply as "YEDEK AL".
        QCOMPARE(child<QPushButton>(name)->accessibleName(), spoken.value(name, caption));
    }
    // Cancel and restore act on a history row, so they stay hidden until one is selected.
    QVERIFY(!child<QPushButton>("Command3")->isVisible());
    QVERIFY(!child<QPushButton>("Command4")->isVisible());
    QCOMPARE(child<QLineEdit>("Text2")->text(), m_app->path());
    QCOMPARE(child<QLineEdit>("Text2")->accessibleName(), QString("Yedeklenen Klasör"));
    QCOMPARE(child<QLineEdit>("Text1")->accessibleName(), QString("Nereye Yedeklensin"));
    // The target can only come from the folder dialog, not from typing.
    QVERIFY(child<QLineEdit>("Text1")->isReadOnly());
    QCOMPARE(m_window->palette().color(QPalette::Window), QColor(181, 182, 181));

    // The history list lies below the window's fixed height.
    auto* list = child<QTreeWidget>("ListView1");
    QCOMPARE(list->headerItem()->text(0), QString("TARİH"));
    QCOMPARE(list->headerItem()->text(1), QString("SAAT"));
    QCOMPARE(list->headerItem()->text(2), QString("YEDEKLEME YERİ"));
    // Equality is enough: a list whose top is at the height of the window starts just outside it.
    QVERIFY(list->geometry().top() >= m_window->height());
    // Equal limits mean that the user cannot enlarge the window and bring the list into view.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());

    // Only KAPAT closes the window.
    m_window->close();
    // close() sends a close event that the window must refuse. The way out is Command5, which
    // emits ended.
    QVERIFY(m_window->isVisible());
}

void BackupWindowTest::backupWithoutTarget()
{
    m_window = makeWindow();
    QSignalSpy ended(m_window.get(), &MainWindow::ended);
    child<QPushButton>("Command2")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].icon, common::Icon::Error);
    QCOMPARE(m_dialogs->shown[0].title, QString("HATA"));
    QCOMPARE(m_dialogs->shown[0].text, QString("YEDEKLEME HEDEFİ SEÇİN"));
    // The target is checked before anything is written, so a refused start leaves no history line
    // behind.
    QVERIFY(!QFile::exists(m_app->filePath("yedekleme.lst")));
    // The mistake is reported and the window stays, so the user can choose a folder and try again.
    QCOMPARE(ended.size(), 0);
}

void BackupWindowTest::chooseTargetAndClose()
{
    m_window = makeWindow();
    // One answer for each click on Command1, used in order: a folder, a cancelled dialog as an
    // empty string, and the folder again.
    m_dialogs->folders << m_target->path() << QString() << m_target->path();
    auto* text1 = child<QLineEdit>("Text1");
    child<QPushButton>("Command1")->click();
    QCOMPARE(m_dialogs->folderDialogTitles, QStringList {"Nereye Yedek Alınsın?"});
    QCOMPARE(text1->text(), m_target->path());
    // The choice is on disk as soon as it is made and does not wait for a backup or for closing.
    QCOMPARE(LoadBackupTarget(m_app->path()), m_target->path());
    // A cancelled choice empties the target, as the button always takes what it gets.
    child<QPushButton>("Command1")->click();
    QCOMPARE(text1->text(), QString());
    QCOMPARE(LoadBackupTarget(m_app->path()), QString());
    // Puts the target back after the cancelled choice, so that the second window below has
    // something to load.
    child<QPushButton>("Command1")->click();

    QSignalSpy ended(m_window.get(), &MainWindow::ended);
    child<QPushButton>("Command5")->click();
    QCOMPARE(ended.size(), 1);
    // The signal's first argument is the result of the run: 0 here and after a completed backup, 1
    // after a failed automatic one.
    QCOMPARE(ended[0][0].toInt(), 0);
    // A new window on the same folder plays the next program start and must read the saved target
    // by itself.
    m_window = makeWindow();
    QCOMPARE(child<QLineEdit>("Text1")->text(), m_target->path());
}

void BackupWindowTest::backupCompletes_data()
{
    // The automatic run uses the same button but shows no window and no dialog; the rows differ
    // only in this flag.
    QTest::addColumn<bool>("automatic");
    QTest::newRow("button") << false;
    QTest::newRow("automatic") << true;
}

void BackupWindowTest::backupCompletes()
{
    QFETCH(bool, automatic);
    // A permissive mask, as a desktop session has: what the backup makes is narrowed anyway.
    const mode_t previousMask = ::umask(022);
    // Saved before the window is made, because the window reads its target while it is being
    // built.
    SaveBackupTarget(m_app->path(), m_target->path());
    m_window = makeWindow(automatic);
    if (!automatic)
        m_window->show();
    // The spy has to exist before the click, or an early signal would be lost and the wait would
    // run into its limit.
    QSignalSpy ended(m_window.get(), &MainWindow::ended);
    child<QPushButton>("Command2")->click();
    // The click returns while the backup is still running, so the progress window can be seen at
    // this point. An automatic run keeps it hidden.
    QCOMPARE(m_window->progressWindow()->isVisible(), !automatic);
    if (!automatic) {
        QCOMPARE(m_window->progressWindow()->objectName(), QString("Progressing"));
        QCOMPARE(m_window->progressWindow()->windowModality(), Qt::ApplicationModal);
    }
    // Waiting runs the event loop, which the backup needs to report its end. 30 seconds is a limit
    // and not a delay.
    QVERIFY(ended.wait(30000));
    ::umask(previousMask);
    QCOMPARE(ended[0][0].toInt(), 0);
    QVERIFY(!m_window->progressWindow()->isVisible());
    QCOMPARE(m_window->sayac(), 100);
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // The folder needs the execute bit for its owner to enter it; the files must not have it.
    // Under the mask 022 alone a new file would come out readable by everyone.
    const QList<QPair<QString, QFile::Permissions>> modes {
        {m_target->path() + "/05.03.2010", ownerOnly | QFile::ExeOwner},
        {m_target->path() + "/05.03.2010/532010.1479.ksd", ownerOnly},
        {m_app->filePath("yedekleme.lst"), ownerOnly},
        {m_app->filePath("yedekleme.dat"), ownerOnly}};
    for (const auto& [path, mode] : modes) {
        // permissions() also reports the rights of the current user in separate bits. Without this
        // mask they would be in the value and the comparison with owner bits alone would fail.
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                       | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                       | QFile::ExeOther;
        QVERIFY2((QFileInfo(path).permissions() & all) == mode, qPrintable(path));
    }

    const QString archive = m_target->path() + "/05.03.2010/532010.1479.ksd";
    QVERIFY(QFile::exists(archive));
    const HistoryEntry entry {"05.03.2010", "14:07:09", archive};
    // The history must hold exactly one line, with the path as the list shows it in its third
    // column.
    QCOMPARE(*LoadBackupHistory(m_app->path()), QList<HistoryEntry> {entry});
    QCOMPARE(child<QTreeWidget>("ListView1")->topLevelItemCount(), 1);
    QCOMPARE(child<QTreeWidget>("ListView1")->topLevelItem(0)->text(2), archive);
    QCOMPARE(LoadBackupTarget(m_app->path()), m_target->path());
    // With nobody at the screen a dialog would block the run, so an automatic backup must end
    // without one.
    if (automatic) {
        QVERIFY(m_dialogs->shown.isEmpty());
    } else {
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].icon, common::Icon::Information);
        QCOMPARE(m_dialogs->shown[0].title, QString()); // the program's own
        QCOMPARE(m_dialogs->shown[0].text, QString("YEDEK ALMA İŞLEMİ TAMAMLANDI.\n"
                                                   "SAĞLIKLI BİR KULLANIM İÇİN PROGRAMINIZI TEKRAR BAŞLATIN."));
    }
    // The archive holds the history that names it.
    const Run x = sevenZip({"x", "-y", "-p" + Password, "-o" + m_target->filePath("x"), archive});
    QCOMPARE(x.exitCode, 0);
    // This can only hold if the line is in the program folder before it is packed. It is also why
    // a failed backup has to take its line back out.
    QCOMPARE(*LoadBackupHistory(m_target->filePath("x")), QList<HistoryEntry> {entry});
}

void BackupWindowTest::failedBackupReturnsToWindow_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("button") << false;
    QTest::newRow("automatic") << true;
}

// Blocks the archive's name so that the backup fails after it has begun, then checks what is
// undone, who is told, and that a second attempt works.
void BackupWindowTest::failedBackupReturnsToWindow()
{
    QFETCH(bool, automatic);
    SaveBackupTarget(m_app->path(), m_target->path());
    // Because the clock is pinned, the coming run writes a line with exactly these values.
    // Removing lines by content would take this one as well.
    const HistoryEntry earlier {"05.03.2010", "14:07:09", m_target->path() + "/05.03.2010/532010.1479.ksd"};
    AppendBackupHistory(m_app->path(), earlier);
    // The name of this second is taken by a file that is no archive: it must stay as it is.
    writeFile(earlier.path, "not an archive");
    m_window = makeWindow(automatic);
    QSignalSpy ended(m_window.get(), &MainWindow::ended);
    child<QPushButton>("Command2")->click();
    // An automatic run reports through the result 1 and lastFailure(), while a run from the button
    // shows a dialog and goes on.
    if (automatic) {
        QVERIFY(ended.wait(30000));
        QCOMPARE(ended[0][0].toInt(), 1);
        QVERIFY(m_window->lastFailure().startsWith("YEDEK ALINAMADI.\n"));
        QVERIFY(m_dialogs->shown.isEmpty());
    } else {
        // There is no ended signal to wait for here, so the dialog count is polled until the
        // message has come.
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown.size(), 1, 30000);
        QCOMPARE(m_dialogs->shown[0].icon, common::Icon::Error);
        QVERIFY(m_dialogs->shown[0].text.startsWith("YEDEK ALINAMADI.\n"));
        QVERIFY(m_dialogs->shown[0].text.contains("532010.1479.ksd"));
        QVERIFY(!m_window->progressWindow()->isVisible());
        // Gives a wrongly queued ended signal time to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(ended.size(), 0);
    }
    QFile f(earlier.path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The bytes are compared because the file's mere existence would not show that it had been
    // overwritten.
    QCOMPARE(f.readAll(), QByteArray("not an archive"));
    // Only the failed run's line went; the earlier one of the same name stays.
    QCOMPARE(*LoadBackupHistory(m_app->path()), QList<HistoryEntry> {earlier});

    if (!automatic) {
        // The window is usable again: with the way cleared the next backup goes through.
        QFile::remove(earlier.path);
        child<QPushButton>("Command2")->click();
        QVERIFY(ended.wait(30000));
        QCOMPARE(ended[0][0].toInt(), 0);
        // Both lines carry the same date, time and path. The history keeps duplicates, so the
        // count is 2 and not 1.
        QCOMPARE(LoadBackupHistory(m_app->path())->size(), 2);
    }
}

void BackupWindowTest::historySelectDeleteReload()
{
    // The test creates neither archive, so listing and deleting entries must work from the history
    // lines alone.
    const HistoryEntry a {"05.03.2010", "14:07:09", "/yedek/05.03.2010/532010.1479.ksd"};
    const HistoryEntry b {"06.03.2010", "09:00:00", "/yedek/06.03.2010/632010.900.ksd"};
    AppendBackupHistory(m_app->path(), a);
    AppendBackupHistory(m_app->path(), b);
    // The same entry twice, with another between, shows what deleting does to equal lines that are
    // not neighbours.
    AppendBackupHistory(m_app->path(), a);
    m_window = makeWindow();
    m_window->show();
    auto* list = child<QTreeWidget>("ListView1");
    auto* cancel = child<QPushButton>("Command3");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(1)->text(0), b.date);
    QCOMPARE(list->topLevelItem(1)->text(1), b.time);
    QCOMPARE(list->topLevelItem(1)->text(2), b.path);

    // Selecting a row is what brings up the two buttons; no click on the list is needed.
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(cancel->isVisible());
    QVERIFY(child<QPushButton>("Command4")->isVisible());

    // The first question is answered No and must change nothing, the second Yes.
    m_dialogs->yesNo << false << true;
    cancel->click();
    QCOMPARE(list->topLevelItemCount(), 3);
    cancel->click();
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[1].icon, common::Icon::Question);
    QCOMPARE(m_dialogs->shown[1].title, QString("UYARI"));
    QCOMPARE(m_dialogs->shown[1].text, QString("Seçmiş Olduğunuz Yedek Birimi Silinsin mi?"));
    // Deleting works by content: choosing the first row removes both lines equal to a, so three
    // entries become one and only b is left.
    QCOMPARE(*LoadBackupHistory(m_app->path()), QList<HistoryEntry> {b});
    QCOMPARE(list->topLevelItemCount(), 1);
    // The list was reloaded and the selection is gone, so the buttons that act on it must go too.
    QVERIFY(!cancel->isVisible());
    QVERIFY(!child<QPushButton>("Command4")->isVisible());
    QVERIFY(!QFile::exists(m_app->filePath("yedek.yedek")));

    // Without a history file deleting only hides the buttons.
    QFile::remove(m_app->filePath("yedekleme.lst"));
    // The row for b is still on the screen although its file is gone. Answering Yes must neither
    // drop the row nor create a new history file.
    list->setCurrentItem(list->topLevelItem(0));
    m_dialogs->yesNo << true;
    cancel->click();
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY(!cancel->isVisible());
    QVERIFY(!QFile::exists(m_app->filePath("yedekleme.lst")));
}

void BackupWindowTest::restoreSucceeds_data()
{
    // Both ways lead to the same restore; they differ in how the archive is picked and in the icon
    // of the question.
    QTest::addColumn<bool>("fromHistory");
    QTest::newRow("from the history") << true;
    QTest::newRow("from a chosen file") << false;
}

void BackupWindowTest::restoreSucceeds()
{
    QFETCH(bool, fromHistory);
    // Target and history files of an older version, readable by everyone, in the archive.
    writeFile(m_app->filePath("yedekleme.dat"), "\"/yedek\"\r\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Read before makeArchive(), which changes the folder after packing. This is the state the
    // restore has to bring back.
    const auto original = readTree(m_app->path());
    const QString archive = makeArchive();
    QVERIFY(!archive.isEmpty());
    // Starts with content, so a size of 0 at the end cannot be the old file left as it was.
    writeFile(m_app->filePath("prgcik.dat"), "old marker");
    m_window = makeWindow();
    m_window->show();
    QSignalSpy ended(m_window.get(), &MainWindow::ended);
    m_dialogs->yesNo << true;
    if (fromHistory) {
        // Written after the window was built, so the list does not know the line until the history
        // is loaded again.
        AppendBackupHistory(m_app->path(), {"05.03.2010", "12:00:00", archive});
        m_window->LoadBackupHistory();
        auto* list = child<QTreeWidget>("ListView1");
        list->setCurrentItem(list->topLevelItem(0));
        child<QPushButton>("Command4")->click();
    } else {
        m_dialogs->files << archive;
        child<QPushButton>("Command6")->click();
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList {"Yedek Dosyası (*.ksd)"});
    }
    QCOMPARE(m_dialogs->shown[0].icon, fromHistory ? common::Icon::Question : common::Icon::Information);
    QCOMPARE(m_dialogs->shown[0].text, QString("SEÇİLİ YEDEK GERİ YÜKLENSİN Mİ?"));
    QVERIFY(m_window->progressWindow()->isVisible());
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended[0][0].toInt(), 0);
    // One question before the restore and one message after it, nothing in between.
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown[1].icon, common::Icon::Information);
    QCOMPARE(m_dialogs->shown[1].title, QString()); // the program's own
    QCOMPARE(m_dialogs->shown[1].text,
             QString("VERİLERİN YEDEKTEN GERİ YÜKLENMESİ TAMAMLANDI.\nPROGRAM KAPATIP TEKRAR AÇINIZ."));
    QCOMPARE(QFileInfo(m_app->filePath("prgcik.dat")).size(), 0);
    // What was there before is kept beside the data, named by the moment of the restore.
    const QString kept = "geri-yukleme-oncesi/2010-03-05_14.07.09/yedekleme.lst";
    const QString keptTarget = "geri-yukleme-oncesi/2010-03-05_14.07.09/yedekleme.dat";
    // The four names left out were not in the folder when the original was read: the marker, the
    // current history and the two kept copies. Everything else must match byte for byte.
    auto restored = readTree(m_app->path(), {"prgcik.dat", "yedekleme.lst", kept, keptTarget});
    QCOMPARE(restored, original);
    QCOMPARE(readTree(m_app->path()).value(keptTarget), QByteArray("\"/yedek\"\r\n"));
    // The archived file was readable by everyone, so the restore must narrow it. The mask keeps
    // the user, group and other digits, and read plus write for the user is 0x0600.
    QCOMPARE(QFileInfo(m_app->filePath("yedekleme.dat")).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    // Only this row had a history file before the restore, so only here is there one to keep.
    if (fromHistory)
        QCOMPARE(readTree(m_app->path()).value(kept),
                 QByteArray("\"05.03.2010\",\"12:00:00\",\"" + archive.toUtf8() + "\"\r\n"));
}

void BackupWindowTest::restoreRefused_data()
{
    // Each kind prepares one obstacle. An empty reason marks the cases where no second line of the
    // message is compared.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // part of the second line of the message
    QTest::newRow("archive moved") << "moved"
                                   << "";
    QTest::newRow("other password") << "password"
                                    << "YEDEK DOSYASININ ŞİFRESİ UYUŞMUYOR.";
    QTest::newRow("damaged archive") << "damaged"
                                     << "YEDEK DOSYASI BOZUK VEYA OKUNAMIYOR.";
    QTest::newRow("answer No") << "no"
                               << "";
    QTest::newRow("a folder where the archive has a file") << "clash"
                                                           << "ÇAKIŞIYOR: ";
}

void BackupWindowTest::restoreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The window always opens with Password, so packing with other digits gives a sound archive
    // that it cannot read.
    const QString archive = makeArchive(kind == "password" ? "1234567890" : Password);
    QVERIFY(!archive.isEmpty());
    if (kind == "moved")
        QVERIFY(QFile::rename(archive, archive + ".tasindi"));
    if (kind == "damaged") {
        QFile f(archive);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrites eight bytes in the middle and leaves the length alone, so the damage shows
        // only when the content is read.
        f.seek(f.size() / 2);
        f.write("\x01\x02\x03\x04\x05\x06\x07\x08");
    }
    if (kind == "clash") {
        // The archive holds bos.txt as a file. Putting a folder with content under that name makes
        // it impossible to write the file without destroying something newer.
        QVERIFY(QFile::remove(m_app->filePath("bos.txt")));
        writeFile(m_app->filePath("bos.txt/icinde.txt"), "a folder of today");
    }
    AppendBackupHistory(m_app->path(), {"05.03.2010", "12:00:00", archive});
    // Taken after the obstacle and the history line are in place, so any difference at the end was
    // made by the restore.
    const auto before = readTree(m_app->path());
    m_window = makeWindow();
    m_window->show();
    QSignalSpy ended(m_window.get(), &MainWindow::ended);
    auto* list = child<QTreeWidget>("ListView1");
    list->setCurrentItem(list->topLevelItem(0));
    m_dialogs->yesNo << (kind != "no");
    child<QPushButton>("Command4")->click();

    if (kind == "no") {
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(!m_window->progressWindow()->isVisible());
    } else if (kind == "moved") {
        // Checked right after the click without waiting: a missing archive must be reported at
        // once, before any work is started.
        QCOMPARE(m_dialogs->shown.size(), 2);
        QCOMPARE(m_dialogs->shown[1].icon, common::Icon::Error);
        QCOMPARE(m_dialogs->shown[1].text, QString("YEDEK DOSYASINA ULAŞILAMIYOR.SİLİNMEDİĞİNDEN EMİN OLUN!"));
    } else {
        // These failures come up only during the running restore, so the message has to be waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown.size(), 2, 30000);
        QCOMPARE(m_dialogs->shown[1].icon, common::Icon::Error);
        QVERIFY(m_dialogs->shown[1].text.startsWith(
            "YEDEK GERİ YÜKLENEMEDİ. PROGRAM KLASÖRÜNDE HİÇBİR DOSYA DEĞİŞTİRİLMEDİ.\n"));
        QVERIFY(m_dialogs->shown[1].text.contains(reason));
        QVERIFY(!m_window->progressWindow()->isVisible());
    }
    QTest::qWait(50);
    QCOMPARE(ended.size(), 0);
    // The message promises that no file was changed, and this holds it to that: a half-finished
    // restore or a leftover copy would show up as a difference.
    QCOMPARE(readTree(m_app->path()), before);
    QVERIFY(!QFile::exists(m_app->filePath("prgcik.dat")));
}

QTEST_MAIN(BackupWindowTest)
#include "tst_backup_window.moc"
