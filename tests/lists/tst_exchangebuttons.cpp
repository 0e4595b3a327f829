// The export and import buttons of both directory windows: place, keys, and the list as shown.
#include "directory/directorylist.h"
#include "directory/records.h"
#include "lists/vcard.h"
#include "persons/personwindow.h"
#include "shell/mainwindow.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Fills three of the 17 fields of a company record and leaves the rest as null strings. Field 0 is
// GENEL, the entry init() adds to KATEGORI. Field 1 is the name, the same index that
// exportWritesTheListAsShown() reads from the model's column 1 and from the parsed cards.
std::array<QString, 17> company(const QString& name, const QString& cell)
{
    std::array<QString, 17> r;
    r[0] = "GENEL";
    r[1] = name;
    r[3] = cell;
    return r;
}

// Searches the window's whole tree of children by object name, not by caption. The result is null
// when nothing matches, which is why the first test checks its three pointers before using them.
QPushButton* button(QWidget* window, const char* name)
{
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row of it, so
// no row sees records, queued answers or remembered folders from another through these members.
class ExchangeButtonsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttonsBesideTheSpreadsheetExport_data();
    void buttonsBesideTheSpreadsheetExport();
    void exportWritesTheListAsShown();
    void exportGoesWhereTheUserSays();

private:
    // Declared in the order init() builds them. Destruction runs the other way, so the window goes
    // before the dialogs and the folder even without cleanup().
    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<shell::MainWindow> m_main;
};

// The folder and the scripted dialogs must be in place before the window is built, and the
// category before any record that names it. The wait at the end matters because the tests compare
// positions and send keys to a window that has to be on screen. If it fails, the test function is
// not run.
void ExchangeButtonsTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    directory::AddCategory("KATEGORI", "GENEL");
    shell::MainWindow::SetEndProgram([] {});
    m_main = std::make_unique<shell::MainWindow>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

// Takes things down in the reverse order of init(), so that whatever the window does while closing
// still finds the dialogs and the folder.
void ExchangeButtonsTest::cleanup()
{
    m_main.reset();
    m_dialogs.reset();
    m_folder.reset();
}

// The two windows give their .xls button different object names, Button10 and Button2, while the
// export and import buttons are looked up under the same names in both.
void ExchangeButtonsTest::buttonsBesideTheSpreadsheetExport_data()
{
    QTest::addColumn<bool>("persons");
    QTest::addColumn<QString>("spreadsheetButton");
    QTest::newRow("main window") << false << "Button10";
    QTest::newRow("person window") << true << "Button2";
}

void ExchangeButtonsTest::buttonsBesideTheSpreadsheetExport()
{
    QFETCH(bool, persons);
    QFETCH(QString, spreadsheetButton);
    QWidget* window = m_main.get();
    if (persons) {
        window = persons::PersonWindow::ShowOrRaise(m_main.get());
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // The temporary byte array lives until the end of this full expression, so the pointer from
    // constData() stays valid during the call.
    QPushButton* xls = button(window, spreadsheetButton.toLatin1().constData());
    QPushButton* exportButton = button(window, "ExportButton");
    QPushButton* importButton = button(window, "ImportButton");
    QVERIFY(xls && exportButton && importButton);
    QCOMPARE(exportButton->text(), QString("DIŞA AKTAR -F8-"));
    QCOMPARE(importButton->text(), QString("İÇE AKTAR -F9-"));
    QCOMPARE(exportButton->accessibleName(), QString("DIŞA AKTAR -F8-"));
    // In one row, right after the .xls export.
    QCOMPARE(exportButton->parentWidget(), xls->parentWidget());
    // x() and y() are relative to the parent, so these comparisons mean something only after the
    // check above that both buttons share one.
    QCOMPARE(exportButton->y(), xls->y());
    QVERIFY(exportButton->x() > xls->x() && importButton->x() > exportButton->x());
    // A button passes if it stands in another row, at or left of the .xls button, or at or right
    // of the export button. The two end buttons pass through the equal case, so a failure means
    // that a third one sits between them, and its object name is printed.
    for (QPushButton* b : xls->parentWidget()->findChildren<QPushButton*>())
        QVERIFY2(b->y() != xls->y() || b->x() <= xls->x() || b->x() >= exportButton->x(), qPrintable(b->objectName()));

    QMenu* menu = exportButton->menu();
    QVERIFY(menu);
    QStringList captions;
    for (QAction* a : menu->actions())
        captions << a->text();
    QCOMPARE(captions, (QStringList {"&EXCEL (.xlsx)", "&VCARD (.vcf)", "&CSV (.csv)"}));

    // F8 opens the menu of formats; F9 asks for the file to import.
    QString popup;
    // Must be started before F8 is sent: the button's menu runs its own event loop, so keyClick()
    // does not return until the menu closes. The timer fires inside that loop, notes the popup's
    // name and closes it. If no popup is up, the name stays empty and the comparison below fails.
    QTimer::singleShot(100, [&popup] {
        if (QWidget* w = QApplication::activePopupWidget()) {
            popup = w->objectName();
            w->close();
        }
    });
    // The casts give both branches one type, which the conditional operator needs.
    QWidget* focus = persons ? static_cast<QWidget*>(window->findChild<QLineEdit*>("Text1"))
                             : static_cast<QWidget*>(m_main->companies()->searchBox());
    // Function keys are the window's shortcuts: they reach the window the user works in.
    const auto activate = [window] {
        // Repeated before each key, since a popup or dialog may have moved the activation.
        // Returning the check makes a refused activation fail here, not later as a shortcut that
        // seems dead.
        QApplication::setActiveWindow(window);
        return QApplication::activeWindow() == window;
    };
    QVERIFY(activate());
    QTest::keyClick(focus, Qt::Key_F8);
    QCOMPARE(popup, QString("ExportMenu"));
    QVERIFY(activate());
    // No file is queued yet, so this first choice counts as cancelled.
    QTest::keyClick(focus, Qt::Key_F9);
    QCOMPARE(m_dialogs->fileDialogTitles, QStringList {"İÇE AKTARILACAK DOSYAYI SEÇİN"});
    QCOMPARE(m_dialogs->fileDialogFilters,
             QStringList {"VCARD VE CSV DOSYALARI (*.vcf *.vcard *.csv *.txt);;TÜM DOSYALAR (*)"});
    QCOMPARE(m_dialogs->last().text, QString("İŞLEM İPTAL EDİLDİ"));

    // A chosen file's folder is where the next choice starts.
    QTemporaryDir dir;
    // Exists but holds zero bytes, so the import gets as far as reading it and then reports that
    // there is no card in it.
    QFile none(dir.filePath("bos.vcf"));
    QVERIFY(none.open(QIODevice::WriteOnly));
    none.close();
    m_dialogs->files << none.fileName();
    QVERIFY(activate());
    QTest::keyClick(focus, Qt::Key_F9);
    QCOMPARE(m_dialogs->last().text,
             QString("DOSYA İÇE AKTARILAMADI: DOSYADA HİÇ VCARD KARTI YOK.\rREHBERDE HİÇBİR ŞEY DEĞİŞMEDİ."));
    QVERIFY(activate());
    QTest::keyClick(focus, Qt::Key_F9);
    // One entry for each F9 press. The first had no earlier choice, the second followed a
    // cancelled one, and the third starts in the folder of bos.vcf, although that import failed.
    QCOMPARE(m_dialogs->fileDialogStartNames, (QStringList {QString(), QString(), dir.path()}));
}

void ExchangeButtonsTest::exportWritesTheListAsShown()
{
    directory::InsertRecord("KAYITLAR", company("ARDA GIDA", "05320000001"));
    directory::InsertRecord("KAYITLAR", company("BORA GIDA", "05320000002"));
    directory::InsertRecord("KAYITLAR", company("CEM YAPI", "05320000003"));
    directory::InsertRecord("KAYITLAR", company("ÇINAR GIDA", "05320000004"));
    directory::DirectoryList* list = m_main->companies();
    list->DetayliAra();
    list->searchBox()->setText("gıda");
    list->DetayliAra();
    // A click on the name header turns the list's name order round.
    list->view()->horizontalHeader()->sectionClicked(1);
    // Taken from the model in row order. Comparing it with fixed names first keeps the last check
    // from passing on two lists that are equally wrong.
    QStringList shown;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        shown << list->model()->data(list->model()->index(r, 1), Qt::DisplayRole).toString();
    QCOMPARE(shown, (QStringList {"ÇINAR GIDA", "BORA GIDA", "ARDA GIDA"}));

    QTemporaryDir dir;
    // The answer has to be queued before trigger(), because the save dialog is asked for during
    // that call.
    m_dialogs->files << dir.filePath("ExcelDokum.vcf");
    button(m_main.get(), "ExportButton")->menu()->findChild<QAction*>("ExportVCard")->trigger();
    QFile file(dir.filePath("ExcelDokum.vcf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const lists::VCardReadResult read = lists::ReadVCards(file.readAll(), lists::DirectoryKind::Companies);
    QStringList written;
    for (const lists::VCardContact& c : read.contacts)
        written << c.fields[1];
    // The order counts as well as the content: cards written in the order of insertion would fail
    // here.
    QCOMPARE(written, shown);
}

void ExchangeButtonsTest::exportGoesWhereTheUserSays()
{
    directory::InsertRecord("KAYITLAR", company("ARDA GIDA", "05320000001"));
    m_main->companies()->DetayliAra();
    QAction* csv = button(m_main.get(), "ExportButton")->menu()->findChild<QAction*>("ExportCsv");
    QTemporaryDir dir;
    // Opens the file anew on each call, so it sees what the latest export left. A missing file
    // gives an empty array, which fails the checks for content.
    auto content = [&dir] {
        QFile f(dir.filePath("musteriler.csv"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // A name typed without its suffix gets it.
    m_dialogs->files << dir.filePath("musteriler");
    csv->trigger();
    // Before any export the dialog is offered a bare file name without a folder.
    QCOMPARE(m_dialogs->saveDialogStartPaths, QStringList {"ExcelDokum.csv"});
    QCOMPARE(m_dialogs->fileDialogFilters.last(), QString("CSV DOSYALARI (*.csv)"));
    QCOMPARE(m_dialogs->last().text, "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + dir.filePath("musteriler.csv"));
    QVERIFY(content().contains("ARDA GIDA"));

    // The next export offers that folder and name; the file there is replaced only on a yes.
    QFile mark(dir.filePath("musteriler.csv"));
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.write("earlier");
    mark.close();
    // The refusal comes first because it leaves "earlier" in the file, ready for the round that
    // replaces it.
    for (const bool replace : {false, true}) {
        // Clearing in each round makes shown.first() this round's question and last() its outcome.
        m_dialogs->clear();
        m_dialogs->files << dir.filePath("musteriler.csv");
        m_dialogs->yesNo << replace;
        csv->trigger();
        QCOMPARE(m_dialogs->saveDialogStartPaths.last(), dir.filePath("musteriler.csv"));
        QCOMPARE(m_dialogs->shown.first().text,
                 dir.filePath("musteriler.csv") + "\rBU DOSYA ZATEN VAR. ÜZERİNE YAZILSIN MI?");
        QVERIFY(m_dialogs->shown.first().question);
        QCOMPARE(m_dialogs->last().text, replace ? "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + dir.filePath("musteriler.csv")
                                                 : QString("İŞLEM İPTAL EDİLDİ"));
        QCOMPARE(content() == "earlier", !replace);
    }
    // Another format offers the same name with its own suffix; the quick .xls export still
    // asks only for the folder and writes its fixed name.
    m_dialogs->clear();
    button(m_main.get(), "ExportButton")->menu()->findChild<QAction*>("ExportVCard")->trigger();
    // No file was queued after the clear, so this export is cancelled, yet the path it offered is
    // still recorded: musteriler.csv has become musteriler.vcf in the same folder.
    QCOMPARE(m_dialogs->saveDialogStartPaths.last(), dir.filePath("musteriler.vcf"));
    // The .xls export takes its answer from the queue of folders, not from the queue of files.
    m_dialogs->folders << dir.path();
    button(m_main.get(), "Button10")->click();
    QVERIFY(QFile::exists(dir.filePath("ExcelDokum.xls")));
}

QTEST_MAIN(ExchangeButtonsTest)
#include "tst_exchangebuttons.moc"
