// The sync window from the tools window: settings saved with the password sealed, the test
// button against a real CardDAV server, the program's own runs with their status in the
// main window, and a telephone's version that lost a conflict taken into the directory.
#include "common/settings.h"
#include "directory/records.h"
#include "shell/mainwindow.h"
#include "shell/programflow.h"
#include "shell/toolswindow.h"
#include "store/connection.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"
#include "sync/cards.h"
#include "sync/peers.h"
#include "sync/syncservice.h"
#include "sync/syncstate.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Searches all descendants of w by object name and gives null when none matches, so these tests
// depend on the windows' object names.
QLineEdit* box(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(QString::fromLatin1(name)); }
QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

// A file that cannot be opened reads as an empty text, so the checks that something is absent also
// hold before any settings were written.
QString iniText()
{
    QFile f(common::SettingsFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Each test gets its own folder, scripted dialogs and main window, while the card server is
// started once and shared. That is why a test syncs to a book name of its own on it.
class TstSyncWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<shell::MainWindow> m_main;
    testsupport::CardServer m_server;

    // Goes the way a user does: main window, tools window, then the button that opens the sync
    // window. The caption is checked as well as the name, so a button that has come to mean
    // something else gives null and the caller's QVERIFY stops the test.
    QDialog* openWindow()
    {
        m_main = std::make_unique<shell::MainWindow>();
        m_main->show();
        auto* tools = new shell::ToolsWindow(m_main.get());
        tools->showModal();
        QPushButton* open = button(tools, "Button11");
        if (!open || open->text() != QStringLiteral("REHBER EŞİTLEME"))
            return nullptr;
        open->click();
        return tools->findChild<QDialog*>(QStringLiteral("FormEsitle"));
    }

private slots:
    // Qt Test runs this once before the first test; when the server does not start, no test runs
    // and the reason is printed.
    void initTestCase()
    {
        shell::PrepareApplication();
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }
    void init()
    {
        m_folder = std::make_unique<testsupport::TestFolder>();
        m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    }
    // Runs after a failed test too. QVERIFY and QCOMPARE leave the test function at the first
    // failure, so the teardown cannot stand at the end of the tests.
    void cleanup()
    {
        // The service stops first and the folder goes last, because the windows and the service
        // work on files in it.
        esitle::SyncService::instance().stop();
        m_main.reset();
        // Removes whichever of these windows is still there after the main window, so the next
        // test cannot meet an old one.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FormEsitle") || w->objectName() == QLatin1String("Form12"))
                delete w;
        m_dialogs.reset();
        m_folder.reset();
    }

    // Typed settings are tried before they are kept; saved, the password is sealed and the
    // program's next run sends the directory, its status shown in the main window.
    void settingsTriedSavedAndRun()
    {
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        directory::RecordTexts r;
        r[0] = QStringLiteral("MÜŞTERİ");
        r[1] = QStringLiteral("PENCERE LTD");
        // This is the only record in the folder, which is what the count of one state at the end
        // of the test rests on.
        directory::InsertRecord("KAYITLAR", r);
        QDialog* w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("REHBER EŞİTLEME"));
        box(w, "Text1")->setText(m_server.bookUrl("pencere").toString());
        box(w, "Text3")->setText(m_server.user());
        // The wrong password comes first: the refusal text shows that the button really asked the
        // server.
        box(w, "Text4")->setText(QStringLiteral("yanlis-parola"));
        button(w, "Button1")->click();
        QVERIFY2(w->findChild<QLabel*>("Label9")->text().contains("parolayı kabul etmedi"),
                 qPrintable(w->findChild<QLabel*>("Label9")->text()));
        // Now the login succeeds, and the message tells that the book is not there yet and will be
        // made by the first sync.
        box(w, "Text4")->setText(m_server.password());
        button(w, "Button1")->click();
        QVERIFY(w->findChild<QLabel*>("Label9")->text().contains("ilk eşitlemede oluşturulacak"));
        QVERIFY(!iniText().contains("Companies=http")); // trying stores nothing

        button(w, "Button2")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("EŞİTLEME AYARLARI KAYDEDİLDİ."));
        // The box is emptied after saving, so the password does not stay readable in the window.
        QVERIFY(box(w, "Text4")->text().isEmpty());
        QVERIFY(!iniText().contains(m_server.password()));
        QVERIFY(common::settings::Value("CardDav/Password").startsWith("sealed1:"));

        auto* status = m_main->findChild<QLabel*>("SyncStatus");
        QVERIFY(status);
        // Nothing here starts the run by hand. The macro keeps the event loop going while it
        // waits, up to 30 seconds, so timers and network replies still get through.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("REHBER EŞİTLENDİ"), 30000);
        QCOMPARE(w->findChild<QLabel*>("Label10")->text(), status->text());
        store::Connection db(store::kFirmalarFile);
        QCOMPARE(esitle::LoadRecordStates(db, "carddav/KAYITLAR").size(), size_t(1));
    }

    // A telephone's version kept aside is listed and, taken, replaces the directory's record.
    void takePhoneVersion()
    {
        directory::AddCategory("KATEGORI", QStringLiteral("MÜŞTERİ"));
        directory::RecordTexts r;
        r[0] = QStringLiteral("MÜŞTERİ");
        r[1] = QStringLiteral("REHBERDEKİ AD");
        directory::InsertRecord("KAYITLAR", r);
        qint64 kodu = 0;
        {
            // The connection lives only in this block and is closed before the window opens.
            store::Connection db(store::kFirmalarFile);
            kodu = db.select("select kodu from KAYITLAR").int64At(0);
            // No sync has run in this folder, so the tables must be made before a conflict can be
            // added.
            esitle::EnsureSyncTables(db);
            esitle::AddConflict(db,
                                {0,
                                 "carddav/KAYITLAR",
                                 kodu,
                                 "/ofis/x/1.vcf",
                                 "\"e1\"",
                                 "Telefonda da değişti; rehberdeki kayıt geçerli sayıldı",
                                 "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nFN:telefondaki ad\r\nORG:telefondaki ad\r\n"
                                 "TEL;TYPE=CELL:0532 000 00 01\r\nEND:VCARD\r\n",
                                 {}});
        }
        QDialog* w = openWindow();
        QVERIFY(w);
        auto* list = w->findChild<QTreeWidget*>("ListView1");
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("telefondaki ad")); // as the telephone has it
        // Without a chosen row the button only asks for one; the row must still be there for the
        // next step.
        button(w, "Button4")->click();
        QCOMPARE(m_dialogs->last().text, QStringLiteral("LİSTEDEN BİR KART SEÇİNİZ."));
        list->setCurrentItem(list->topLevelItem(0));
        button(w, "Button4")->click();
        QCOMPARE(m_dialogs->last().text,
                 QStringLiteral("TELEFONDAKİ SÜRÜM REHBERE ALINDI; İLK EŞİTLEMEDE SUNUCUYA DA GİDER."));
        QCOMPARE(list->topLevelItemCount(), 0);
        // Read by the same kodu: the telephone's version overwrites the record and does not add a
        // second one.
        const auto row = *directory::ReadRecord("KAYITLAR", kodu);
        // The card's small letters are stored in Turkish upper case, so "telefondaki" becomes
        // "TELEFONDAKİ" with a dotted İ.
        QCOMPARE(row[1], QStringLiteral("TELEFONDAKİ AD"));
        QCOMPARE(row[0], QStringLiteral("TELEFON")); // the card had no category
        QCOMPARE(row[3], QStringLiteral("0532 000 00 01"));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TstSyncWindow)
#include "tst_syncwindow.moc"
