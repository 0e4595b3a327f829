// The mail settings window, the single message window and the bulk mail window,
// driven by their control names; every message is answered by the scripted dialogs.
#include "common/secret.h"
#include "common/settings.h"
#include "mail/bulkmailwindow.h"
#include "mail/editor/messageeditor.h"
#include "mail/mailwindows.h"
#include "mail/singlemessagewindow.h"
#include "store/connection.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"
#include "windowfinder.h"

#include <QAccessible>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPalette>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so a comparison
// with this result cannot tell the two apart.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

namespace {

// One row of MAIL_AYAR as the tests read it back. sifre is the password column as stored, that is,
// the sealed text and not what was typed.
struct MailRow {
    QString smtp, kadi, sifre;
};

// Opens a connection of its own at each call, so a test compares what has reached the store and
// not what a window still holds. The braces fill MailRow by position: the order must stay smtp,
// kadi, sifre, or the columns change places without a compile error.
MailRow storedSettings()
{
    store::Connection db(store::kFirmalarFile);
    auto rs = db.select("select * from MAIL_AYAR");
    return {rs.text("smtp"), rs.text("kadi"), rs.text("sifre")};
}

// The first column's texts from top to bottom. Empty texts and repeats are kept, so comparing the
// result checks order, duplicates and row count at once.
QStringList rows(QTableView* view)
{
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << view->model()->index(r, 0).data().toString();
    return out;
}

// Selects through the selection model, without mouse or focus, so it also works on m_companies,
// which the tests do not show. ClearAndSelect drops the earlier selection. The view's current
// index does not move; a test that needs it there sets it itself, as tabLeavesTheLists does.
void selectRow(QTableView* view, int row)
{
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// QVERIFY2 returns from this helper and not from the test that called it: a missing button is
// recorded as a failure under its name, and the test runs on with its next line.
void click(QWidget* window, const char* name)
{
    auto* button = window->findChild<QPushButton*>(name);
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Counts the timer and queued-call events the application delivers, by receiver.
class IdleWatch : public QObject {
public:
    // A filter on the application object sees the events of the application's main-thread objects
    // before they reach their receivers, so no window has to be registered. Counting runs from
    // construction to destruction; the moment of creation decides what is counted.
    IdleWatch() { qApp->installEventFilter(this); }
    ~IdleWatch() override { qApp->removeEventFilter(this); }
    // Keyed by class name, a blank and the object name. Objects of one class without a name share
    // a key that ends in the blank, so their counts add up.
    QMap<QString, int> hits;

protected:
    // The false at the end lets the event go on to its receiver. Returning true would swallow the
    // timers and queued calls, and the windows would look quiet because they had been stopped.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Timer || event->type() == QEvent::MetaCall) {
            // The class name comes first because messageWindowsAreQuietWhenIdle sorts the keys by
            // how they begin.
            const QString who
                = QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char(' ') + receiver->objectName();
            ++hits[who];
        }
        return false;
    }
};

// setColor without a colour group sets the active, inactive and disabled colours together, so a
// check does not depend on whether the window is active. In lightness the ground is 43 (0x2b), the
// base of the boxes 30 (0x1e) and the texts 255.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    return dark;
}

// The counterpart of darkPalette: ground 239 (0xef), base 255 and texts 0 in lightness. The
// contrast limits in the theme tests are to be read against these numbers.
QPalette lightPalette()
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    return light;
}

// Restores the application's palette when a test ends, however it ends.
struct PaletteGuard {
    // Taken when the guard is constructed, so the guard has to be declared before the test's first
    // setPalette; declared later, it would save and bring back the test's own palette. A failed
    // check leaves the test by a plain return, so the destructor runs then as well.
    QPalette saved = QApplication::palette();
    ~PaletteGuard() { QApplication::setPalette(saved); }
};

// Dark pixels (text on a light ground) inside a widget's painted area, its frame left out.
int darkPixelsInside(QWidget* widget)
{
    // grab() renders the widget into a pixmap of its own, so nothing that overlaps it on the
    // screen gets into the count.
    const QImage shot = widget->grab().toImage();
    int dark = 0;
    // Four pixels are skipped on each side, so a dark border does not count as text. The measure
    // means something on a light ground alone: a ground of 0x1e has the grey value 30, below 96,
    // and would count as dark all over.
    for (int y = 4; y < shot.height() - 4; ++y)
        for (int x = 4; x < shot.width() - 4; ++x)
            dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
    return dark;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, and a slot ending in _data
// supplies the rows for the slot of the same name. init() and cleanup() run around each row too,
// so rows share nothing but the member widgets and the company model, which init() empties.
class MailWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Form44
    void settingsRefuseAnEmptyBox_data();
    void settingsRefuseAnEmptyBox();
    void settingsStoreTypedTextsAndSealThePassword();
    void settingsShowWhatIsStoredAndALookChangesNothing();
    void settingsStorePortCaFileAndMailbox();
    void settingsRefuseABadPortOrCaFile_data();
    void settingsRefuseABadPortOrCaFile();
    void settingsCancelStoresNothingAndEscapeIsNoKey();
    void settingsSaveTextsSetWithoutKeys_data();
    void settingsSaveTextsSetWithoutKeys();
    void settingsPanelStaysReadableInADarkTheme();
    void settingsCtrlAThenTypingReplacesEveryBox();

    // fMainForm
    void singleWindowOpensWithTheOpenersBoxes();
    void singleWindowHintAndAttachments();
    void singleWindowReopensEmpty();

    // TopluMail
    void bulkAllCompaniesTakesPlausibleAddressesOnce();
    void bulkSelectedAndShownRowsOfTheCompanyList();
    void bulkEmptyCompanyListMessages();
    void bulkAddressFileReplacesTheList();
    void bulkRemoveSelected();
    void bulkChecksBeforeSending();
    void bulkWindowIsBroughtForwardAndOpensSettings();
    void bulkWindowIsADialogToScreenReaders();
    void tabLeavesTheLists();
    void colouredNotesStayReadableInEitherTheme_data();
    void colouredNotesStayReadableInEitherTheme();

    // Both message windows
    void messageWindowsAreQuietWhenIdle_data();
    void messageWindowsAreQuietWhenIdle();

private:
    QDialog* openSettings();
    mail::BulkMailWindow* openBulk();
    // The bulk mail window, or the window of one message to a@x.com.
    QWidget* openMessageWindow(bool bulk);

    // Made anew by init() and released by cleanup(), so files, stored settings, queued answers and
    // recorded messages do not pass from one test to the next.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    QWidget m_opener;
    // Plays the company list from which the bulk mail window takes addresses. It is one object for
    // the whole run and is not shown.
    QTableView m_companies;
    // Column 0 holds the company name, column 1 the address; openBulk passes 1 as the address
    // column. A test may fill the model before or after opening the bulk window, since the
    // transfer buttons read it when they are clicked.
    QStandardItemModel m_companyModel {0, 2};
};

// Runs before each test and each data row. Several tests expect an empty smtp when nothing has
// been saved, so they depend on starting here with fresh stored settings.
void MailWindowsTest::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_dialogs = std::make_unique<ScriptedDialogs>();
    // The model outlives the single test; rows left by the one before would turn up in the next
    // test's transfers and counts.
    m_companyModel.removeRows(0, m_companyModel.rowCount());
    m_companies.setModel(&m_companyModel);
}

// Also runs after a failed test, which may have left windows open. They are closed first, while
// the scripted dialogs can still answer and the folder still exists; after that the two helpers go
// in the reverse order of init().
void MailWindowsTest::cleanup()
{
    CloseMailWindows();
    m_dialogs.reset();
    m_folder.reset();
}

// The settings window is modal but the call does not wait for it to close, which is why it can be
// looked up straight afterwards. The result is null if no such window is open.
QDialog* MailWindowsTest::openSettings()
{
    mail::ShowMailSettings(&m_opener);
    return OpenWindow<QDialog>("Form44");
}

// When the window is already open, a second call gives back the same one with its contents;
// bulkWindowIsBroughtForwardAndOpensSettings relies on that.
mail::BulkMailWindow* MailWindowsTest::openBulk()
{
    mail::ShowBulkMail(&m_companies, 1, nullptr);
    return OpenWindow<mail::BulkMailWindow>("TopluMail");
}

QWidget* MailWindowsTest::openMessageWindow(bool bulk)
{
    if (bulk)
        return openBulk();
    mail::OpenSingleMessage(&m_opener, "a@x.com", "Konu");
    return OpenWindow("fMainForm");
}

// ---- Form44 ----

void MailWindowsTest::settingsRefuseAnEmptyBox_data()
{
    // In each row one box is left empty, and the message is the one that belongs to that box.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("message");
    QTest::newRow("server") << "Text1" << QString::fromUtf8("SMTP ADRESİNİ GİRİNİZ.");
    QTest::newRow("user") << "Text2" << QString::fromUtf8("KULLANICI ADINI GİRİNİZ.");
    QTest::newRow("password") << "Text3" << QString::fromUtf8("KULLANICI ŞİFRESİNİ GİRİNİZ.");
}

void MailWindowsTest::settingsRefuseAnEmptyBox()
{
    QFETCH(QString, box);
    QFETCH(QString, message);
    QDialog* window = openSettings();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString::fromUtf8("E-MAİL AYARLARI"));
    QVERIFY(window->isModal());
    // The three boxes are filled first, so that the one emptied below is the sole reason for a
    // refusal, whatever order the window checks them in.
    for (const char* name : {"Text1", "Text2", "Text3"})
        window->findChild<QLineEdit*>(name)->setText("dolu");
    auto* edit = window->findChild<QLineEdit*>(box);
    // Emptied by select and Delete, the way a user does it, rather than by setText.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    click(window, "Button1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {message});
    QCOMPARE(m_dialogs->last().icon, common::Icon::Error);
    QCOMPARE(m_dialogs->last().title, QString("UYARI"));
    // After the message the cursor stands in the box that has to be filled in.
    QCOMPARE(window->focusWidget(), edit);
    QVERIFY(window->isVisible());
    // In the user and password rows Text1 still holds "dolu", so an empty smtp in the store shows
    // that a refused save writes nothing, not even the boxes that were in order.
    QCOMPARE(storedSettings().smtp, QString());
}

void MailWindowsTest::settingsStoreTypedTextsAndSealThePassword()
{
    QDialog* window = openSettings();
    // Types real keys over the selected text, so whatever the box held is replaced and not
    // extended.
    const auto type = [&](const char* name, const QString& text) {
        auto* edit = window->findChild<QLineEdit*>(name);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    type("Text1", "smtp.ornek.test");
    type("Text2", "   "); // blanks only pass and are stored as typed
    // The blank at the end belongs to the password. The last check of this test compares it too,
    // so trimming this box would make the test fail.
    type("Text3", "Parola 123 ");
    QCOMPARE(window->findChild<QLineEdit*>("Text3")->echoMode(), QLineEdit::Password);
    click(window, "Button1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("SERVER AYARLARI GİRİLDİ.")});
    QCOMPARE(m_dialogs->last().title, QString::fromUtf8("İŞLEM TAMAM."));
    QCOMPARE(m_dialogs->last().icon, common::Icon::Information);
    QVERIFY(!OpenWindow("Form44"));
    const MailRow row = storedSettings();
    QCOMPARE(row.smtp, QString("smtp.ornek.test"));
    QCOMPARE(row.kadi, QString("   "));
    // Three checks on one value: it carries the prefix of a sealed text, it does not contain the
    // typed word, and it opens to exactly what was typed. If opening fails, value_or gives an
    // empty string and the comparison fails.
    QVERIFY(row.sifre.startsWith(common::kSealedPrefix));
    QVERIFY(!row.sifre.contains("Parola"));
    QCOMPARE(common::OpenSecret(row.sifre).value_or(QString()), QString("Parola 123 "));
}

void MailWindowsTest::settingsShowWhatIsStoredAndALookChangesNothing()
{
    // Kept in a variable so that the stored text can later be compared as it stands. Opening it
    // would also succeed for a password that had been sealed again, and that is not what is wanted
    // here.
    const QString sealed = common::SealSecret("gercek");
    // An update without a where clause changes the rows that are there and adds none, so the test
    // relies on MAIL_AYAR already holding its row.
    store::Connection(store::kFirmalarFile)
        .execute("update MAIL_AYAR set smtp = ?, kadi = ?, sifre = ?", {"mail.gercek.test", "ben@gercek.test", sealed});
    common::settings::SetValue("Mail/Port", "2525");
    common::settings::SetValue("Mail/ImapServer", "imap.gercek.test");
    // Read after the two SetValue calls and before the window opens, so any later difference comes
    // from opening or saving the window.
    const QString iniBefore = readFile(common::SettingsFilePath());
    QDialog* window = openSettings();
    QCOMPARE(window->findChild<QLineEdit*>("Text1")->text(), QString("mail.gercek.test"));
    QCOMPARE(window->findChild<QLineEdit*>("Text2")->text(), QString("ben@gercek.test"));
    // The mask has nine characters while "gercek" has six, so it does not give away the length of
    // the password either.
    QCOMPARE(window->findChild<QLineEdit*>("Text3")->text(), QString("*********")); // never the password itself
    QCOMPARE(window->findChild<QLineEdit*>("Text4")->text(), QString("2525"));
    QCOMPARE(window->findChild<QLineEdit*>("Text5")->text(), QString());
    QCOMPARE(window->findChild<QLineEdit*>("Text6")->text(), QString("imap.gercek.test"));
    QCOMPARE(window->findChild<QLineEdit*>("Text9")->text(), QString()); // no IMAP password of its own
    // Examples show as hints in empty boxes, never as values.
    QCOMPARE(window->findChild<QLineEdit*>("Text5")->placeholderText().isEmpty(), false);
    // Saved without touching a box. The mask stands in Text3 at this moment, and it must be taken
    // as "unchanged" and not be sealed as a new password; the sifre check below would show that.
    click(window, "Button1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("SERVER AYARLARI GİRİLDİ.")});
    MailRow row = storedSettings();
    QCOMPARE(row.smtp, QString("mail.gercek.test"));
    QCOMPARE(row.kadi, QString("ben@gercek.test"));
    QCOMPARE(row.sifre, sealed);
    // The whole file is compared, so even a setting written back with a different spelling or as a
    // new empty entry would be noticed.
    QCOMPARE(readFile(common::SettingsFilePath()), iniBefore);

    // What is changed is stored; the untouched password stays.
    window = openSettings();
    // Text1 alone changes, and without key events; Text3 still shows the mask, so this save has to
    // write smtp and leave sifre as it was.
    window->findChild<QLineEdit*>("Text1")->setText("mail.yeni.test");
    click(window, "Button1");
    row = storedSettings();
    QCOMPARE(row.smtp, QString("mail.yeni.test"));
    QCOMPARE(row.sifre, sealed);
}

void MailWindowsTest::settingsStorePortCaFileAndMailbox()
{
    // The file has to exist, because a CA file that cannot be read refuses the save, as the
    // "missing CA file" row shows. One header line is enough for saving.
    const QString ca = m_folder->file("ofis-ca.pem");
    QFile f(ca);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("-----BEGIN CERTIFICATE-----\n");
    // Closing writes the buffered text to disk before the window gets to look at the file.
    f.close();
    QDialog* window = openSettings();
    // The first element spells out std::pair, which settles the element type for the plain braces
    // after it. " 465 " carries blanks on purpose: the stored port is expected to be "465".
    // fromUtf8 is needed for the ğ in Text10.
    for (const auto& [name, text] : {std::pair {"Text1", "smtp.ornek.test"},
                                     {"Text2", "ben@ornek.test"},
                                     {"Text3", "Parola"},
                                     {"Text4", " 465 "},
                                     {"Text6", "imap.ornek.test"},
                                     {"Text7", "143"},
                                     {"Text9", "Imap Parola"},
                                     {"Text10", "Bağdat Cad. 7"},
                                     {"Text11", "ret@ornek.test"}})
        window->findChild<QLineEdit*>(name)->setText(QString::fromUtf8(text));
    // The scripted file dialog takes its answer from this queue, so the path has to be there
    // before Button4 is clicked. The chosen path then appears in Text5.
    m_dialogs->files << ca;
    click(window, "Button4");
    QCOMPARE(window->findChild<QLineEdit*>("Text5")->text(), ca);
    click(window, "Button1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("SERVER AYARLARI GİRİLDİ.")});
    QCOMPARE(common::settings::Value("Mail/Port"), QString("465"));
    QCOMPARE(common::settings::MailCaFile(), ca);
    QCOMPARE(common::settings::Value("Mail/ImapServer"), QString("imap.ornek.test"));
    QCOMPARE(common::settings::Value("Mail/ImapPort"), QString("143"));
    QCOMPARE(common::settings::Value("Mail/OfficeAddress"), QString::fromUtf8("Bağdat Cad. 7"));
    QCOMPARE(common::settings::Value("Mail/RefusalAddress"), QString("ret@ornek.test"));
    // The mailbox password goes to the settings file and not to MAIL_AYAR, but it is sealed in the
    // same way; the raw file is searched as well, in case the plain text stands under some other
    // key.
    const QString sealed = common::settings::Value("Mail/ImapPassword");
    QVERIFY(sealed.startsWith(common::kSealedPrefix));
    QCOMPARE(common::OpenSecret(sealed).value_or(QString()), QString("Imap Parola"));
    QVERIFY(!readFile(common::SettingsFilePath()).contains("Imap Parola"));
}

void MailWindowsTest::settingsRefuseABadPortOrCaFile_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // One message serves both port boxes. The rows try it with a text, with 70000, which is above
    // 65535, and with 0, which is below 1.
    const QString badPort = QString::fromUtf8("PORT 1 İLE 65535 ARASINDA BİR SAYI OLMALIDIR.");
    QTest::newRow("port not a number") << "Text4"
                                       << "smtp" << badPort;
    QTest::newRow("port too large") << "Text4"
                                    << "70000" << badPort;
    QTest::newRow("imap port zero") << "Text7"
                                    << "0" << badPort;
    // The path must not exist on the machine that runs the test. The message repeats it, so the
    // user sees which file was meant.
    QTest::newRow("missing CA file") << "Text5"
                                     << "/yok/ca.pem"
                                     << QString::fromUtf8("CA SERTİFİKA DOSYASI OKUNAMIYOR: /yok/ca.pem");
}

void MailWindowsTest::settingsRefuseABadPortOrCaFile()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QDialog* window = openSettings();
    // The required boxes and the IMAP server get a value, so the bad entry is the one thing left
    // to refuse.
    for (const char* name : {"Text1", "Text2", "Text3", "Text6"})
        window->findChild<QLineEdit*>(name)->setText("dolu");
    window->findChild<QLineEdit*>(box)->setText(text);
    click(window, "Button1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {message});
    QCOMPARE(window->focusWidget(), window->findChild<QLineEdit*>(box));
    // A save touches two places, the MAIL_AYAR row and the settings file. Both checks together
    // show that one bad entry stops the whole save: "dolu" stood in Text1 and Text6 and has
    // reached neither.
    QCOMPARE(storedSettings().smtp, QString());
    QCOMPARE(common::settings::Value("Mail/ImapServer"), QString());
}

void MailWindowsTest::settingsCancelStoresNothingAndEscapeIsNoKey()
{
    QDialog* window = openSettings();
    auto* server = window->findChild<QLineEdit*>("Text1");
    // Gives the window something that could be lost or stored by mistake.
    QTest::keyClicks(server, "x");
    // A QDialog closes on Escape unless it is told otherwise; here the window has to stay.
    QTest::keyClick(server, Qt::Key_Escape);
    QVERIFY(window->isVisible());
    // In a QDialog, Return can press a default button. Were that the save button, the empty Text2
    // would bring up a message, so the empty list of messages below shows that no save was tried.
    QTest::keyClick(server, Qt::Key_Return);
    QVERIFY(window->isVisible());
    QVERIFY(m_dialogs->shown.isEmpty());
    click(window, "Button2");
    QVERIFY(!OpenWindow("Form44"));
    QCOMPARE(storedSettings().smtp, QString());
}

void MailWindowsTest::settingsSaveTextsSetWithoutKeys_data()
{
    // Three ways to fill a box without a single key event. A save that learned of changes from key
    // presses would miss them and store old or empty texts.
    QTest::addColumn<QString>("how");
    QTest::newRow("screen reader edits the text") << "editable text";
    QTest::newRow("screen reader sets the value") << "value";
    QTest::newRow("set by a program") << "setText";
}

void MailWindowsTest::settingsSaveTextsSetWithoutKeys()
{
    QFETCH(QString, how);
    QDialog* window = openSettings();
    QVERIFY(window);
    // The checks inside the lambda leave the lambda and not the test. With "setText" it returns
    // early; the two accessible ways go on to the final comparison, because the accessible
    // interface might refuse the text without a word.
    const auto put = [&](const char* name, const QString& text) {
        auto* box = window->findChild<QLineEdit*>(name);
        QVERIFY2(box, name);
        if (how == "setText") {
            box->setText(text);
            return;
        }
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a);
        if (how == "value") {
            a->setText(QAccessible::Value, text);
        } else {
            QAccessibleEditableTextInterface* edit = a->editableTextInterface();
            QVERIFY(edit);
            // The range runs from 0 to the present length, so the old text is replaced as a whole;
            // for an empty box that is 0 to 0, a plain insertion.
            edit->replaceText(0, box->text().size(), text);
        }
        QCOMPARE(box->text(), text);
    };
    put("Text1", "smtp.yeni.test");
    put("Text2", "ben@yeni.test");
    put("Text3", "Yeni Parola");
    click(window, "Button1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("SERVER AYARLARI GİRİLDİ.")});
    const MailRow row = storedSettings();
    QCOMPARE(row.smtp, QString("smtp.yeni.test"));
    QCOMPARE(row.kadi, QString("ben@yeni.test"));
    QCOMPARE(common::OpenSecret(row.sifre).value_or(QString()), QString("Yeni Parola"));
}

void MailWindowsTest::settingsPanelStaysReadableInADarkTheme()
{
    PaletteGuard guard;
    // Set before the window opens, so the window is built under the dark theme and must bring its
    // own light panel colours along.
    QApplication::setPalette(darkPalette());
    QDialog* window = openSettings();
    QVERIFY(window);
    auto* panel = window->findChild<QWidget*>("Frame1");
    auto* heading = window->findChild<QLabel*>("Label7");
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(Qt::white));
    // The heading is painted with the panel's text colour: dark on the white panel.
    QVERIFY2(darkPixelsInside(heading) > 20, qPrintable(QString::number(darkPixelsInside(heading))));
    // The pixel count alone could be met by a dark ground. This check settles it: the theme's own
    // text colour has lightness 255, so a value below 64 has to come from the panel.
    QVERIFY(heading->palette().color(QPalette::WindowText).lightness() < 64);
    for (const char* name : {"Text1", "Text2", "Text3"}) {
        auto* box = window->findChild<QLineEdit*>(name);
        // Compares text and base of the same box, whichever theme they come from. White on 0x1e
        // gives 255 - 30 = 225 and black on white 255, and both pass; a mixture such as white on
        // white gives 0.
        const int contrast
            = qAbs(box->palette().color(QPalette::Text).lightness() - box->palette().color(QPalette::Base).lightness());
        QVERIFY2(contrast > 128, name);
    }
    // A focused box turns light red; its text must be dark on it.
    window->show();
    auto* server = window->findChild<QLineEdit*>("Text1");
    // Sixteen wide letters give many more dark pixels than the limit of 20, so the result does not
    // hang on the font.
    server->setText("MMMMMMMMMMMMMMMM");
    server->setFocus();
    // The window system may hand over the focus a little later, so this waits for it. The picture
    // must be taken afterwards, when the box has its focused colour.
    QTRY_VERIFY(server->hasFocus());
    QVERIFY2(darkPixelsInside(server) > 20, qPrintable(QString::number(darkPixelsInside(server))));
}

void MailWindowsTest::settingsCtrlAThenTypingReplacesEveryBox()
{
    QDialog* window = openSettings();
    QVERIFY(window);
    for (const char* name : {"Text1", "Text2", "Text3"}) {
        auto* box = window->findChild<QLineEdit*>(name);
        box->setFocus();
        // end(false) puts the cursor behind the text and drops any selection, including one made
        // on gaining focus. What is replaced below is therefore owed to Ctrl+A alone; without it
        // "yeni" would be added to the old text.
        box->end(false);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, "yeni");
        QCOMPARE(box->text(), QString("yeni")); // the password box too: no text appended to the old
    }
}

// ---- fMainForm ----

void MailWindowsTest::singleWindowOpensWithTheOpenersBoxes()
{
    // A null address and a subject: the address box must come up empty, and the cursor is expected
    // there.
    mail::OpenSingleMessage(&m_opener, QString(), "FİRMA ADI");
    auto* window = OpenWindow<mail::SingleMessageWindow>("fMainForm");
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString::fromUtf8("Velmor Yazılım E-Posta Gönderici"));
    QVERIFY(window->isModal());
    QCOMPARE(window->findChild<QLineEdit*>("Text1")->text(), QString());
    QCOMPARE(window->findChild<QLineEdit*>("Text2")->text(), QString("FİRMA ADI"));
    QVERIFY(window->findChild<QWidget*>("DHTMLEdit1"));
    QCOMPARE(window->findChild<QLabel*>("Label3")->text(),
             QString::fromUtf8("E-mailler arasına noktalı virgül ( ; ) koyularak çoklu e-mail gönderilebilir."));
    QCOMPARE(window->findChild<QLineEdit*>("Text1")->accessibleName(), QString::fromUtf8("KİME:"));
    QCOMPARE(window->findChild<QPushButton*>("Command1")->text(), QString::fromUtf8("E-Postayı Gönder"));
    QCOMPARE(window->findChild<QPushButton*>("Button6")->text(), QString("Kapat"));
    QCOMPARE(window->focusWidget(), window->findChild<QLineEdit*>("Text1")); // ready for the address
}

void MailWindowsTest::singleWindowHintAndAttachments()
{
    mail::OpenSingleMessage(&m_opener, "a@x.com", "Konu");
    auto* window = OpenWindow<mail::SingleMessageWindow>("fMainForm");
    // The label itself answers a click, so the mouse event goes to it directly and not through the
    // button helper.
    QTest::mouseClick(window->findChild<QLabel*>("Label1"), Qt::LeftButton);
    QCOMPARE(m_dialogs->shownTexts(),
             QStringList {QString::fromUtf8("ÇOKLU MAİL YAZMAK İÇİN ARALARA virgül(;) KOYUN!")});
    QCOMPARE(m_dialogs->last().icon, common::Icon::Information);
    QCOMPARE(m_dialogs->last().title, QString());

    auto* list = window->findChild<QTableView*>("ListView1");
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QString("Dosya Yolu"));
    // Two answers for three clicks: with the queue used up, the third file dialog counts as
    // cancelled. The same path twice shows that the attachment list does not sift out repeats.
    m_dialogs->files << "/tmp/a.pdf"
                     << "/tmp/a.pdf";
    click(window, "Button1");
    click(window, "Button1");
    click(window, "Button1"); // cancelled: nothing added
    QCOMPARE(rows(list), (QStringList {"/tmp/a.pdf", "/tmp/a.pdf"}));
    // The first dialog starts without a name, the later ones at the file chosen last, so the third
    // still starts at /tmp/a.pdf.
    QCOMPARE(m_dialogs->fileDialogStartNames, (QStringList {"", "/tmp/a.pdf", "/tmp/a.pdf"}));
    QCOMPARE(m_dialogs->fileDialogTitles, (QStringList {"", "", ""}));
    QVERIFY(list->columnWidth(0) > 0);

    // Clears whatever selection adding the files may have left, so that Button2 really finds none.
    list->selectionModel()->clearSelection();
    click(window, "Button2"); // no row selected: nothing happens
    QCOMPARE(list->model()->rowCount(), 2);
    // Both rows hold the same path. One of them must remain, which shows that removal goes by row;
    // going by path would take both.
    selectRow(list, 1);
    click(window, "Button2");
    QCOMPARE(list->model()->rowCount(), 1);
}

void MailWindowsTest::singleWindowReopensEmpty()
{
    mail::OpenSingleMessage(&m_opener, "a@x.com", "Konu");
    auto* window = OpenWindow<mail::SingleMessageWindow>("fMainForm");
    window->editor()->setDocumentHtml("<p>eski ileti</p>");
    m_dialogs->files << "/tmp/a.pdf";
    click(window, "Button1");
    click(window, "Button6");
    // Objects given to deleteLater are destroyed when the event loop comes round to them. This
    // delivers the pending deletions at once, so the closed window cannot be found again and the
    // next opening is a real one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!OpenWindow("fMainForm"));

    mail::OpenSingleMessage(&m_opener, "b@y.com", "Yeni");
    window = OpenWindow<mail::SingleMessageWindow>("fMainForm");
    // Attachments and text belonged to the closed window. The pointer was fetched anew above,
    // since the earlier one must not be used after the close.
    QCOMPARE(window->findChild<QTableView*>("ListView1")->model()->rowCount(), 0);
    QVERIFY(!window->editor()->documentHtml().contains("eski ileti"));
    QCOMPARE(window->findChild<QLineEdit*>("Text1")->text(), QString("b@y.com"));
}

// ---- TopluMail ----

void MailWindowsTest::bulkAllCompaniesTakesPlausibleAddressesOnce()
{
    store::Connection db(store::kFirmalarFile);
    for (const QString& e : {QString("a@x.com"), QString("sadece@"), QString(), QString("c.d@e"), QString("nokta.yok")})
        db.execute("insert into KAYITLAR (firma_adi, email) values (?, ?)", {"FİRMA", e});
    auto* window = openBulk();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString::fromUtf8("Velmor Yazılım - Toplu E-Posta Gönderici"));
    QVERIFY(window->isMaximized());
    auto* list = window->findChild<QTableView*>("ListView2");
    auto* count = window->findChild<QLabel*>("Label4");
    QCOMPARE(count->text(), QString("0"));
    // Clicked twice on purpose: this button fills the list afresh, so two addresses remain two and
    // do not become four.
    click(window, "Button3");
    click(window, "Button3");
    QCOMPARE(rows(list), (QStringList {"a@x.com", "c.d@e"}));
    QCOMPARE(count->text(), QString("2"));
}

void MailWindowsTest::bulkSelectedAndShownRowsOfTheCompanyList()
{
    // One plausible address, one without a dot and one empty. Button5 sifts them, while Button7
    // takes them as they are.
    for (const QString& e : {QString("a@x.com"), QString("sadece@"), QString()})
        m_companyModel.appendRow({new QStandardItem("FİRMA"), new QStandardItem(e)});
    auto* window = openBulk();
    auto* list = window->findChild<QTableView*>("ListView2");
    auto* count = window->findChild<QLabel*>("Label4");

    click(window, "Button5"); // nothing selected there: nothing happens
    QCOMPARE(list->model()->rowCount(), 0);
    selectRow(&m_companies, 1);
    click(window, "Button5"); // "@" but no ".": left out
    QCOMPARE(list->model()->rowCount(), 0);
    selectRow(&m_companies, 0);
    click(window, "Button5");
    QCOMPARE(rows(list), QStringList {"a@x.com"});
    QCOMPARE(count->text(), QString("1"));

    // Button7 appends without sifting or looking for repeats: one address from before and twice
    // three rows make the seven that the counter shows.
    click(window, "Button7");
    click(window, "Button7");
    QCOMPARE(rows(list), (QStringList {"a@x.com", "a@x.com", "sadece@", "", "a@x.com", "sadece@", ""}));
    QCOMPARE(count->text(), QString("7"));
    QVERIFY(m_dialogs->shown.isEmpty());

    // After a search the company list shows fewer rows; exactly those are taken.
    m_companyModel.removeRows(0, 2);
    click(window, "Button3"); // empty directory: the list is emptied
    click(window, "Button7");
    // Rows 0 and 1 of the company list are gone and its one remaining row has an empty address,
    // which is taken over as an empty entry and counted.
    QCOMPARE(rows(list), QStringList {""});
    QCOMPARE(count->text(), QString("1"));
}

void MailWindowsTest::bulkEmptyCompanyListMessages()
{
    // With no company rows the two buttons have different messages: the first text belongs to
    // Button5, the second to Button7.
    auto* window = openBulk();
    click(window, "Button5");
    click(window, "Button7");
    QCOMPARE(m_dialogs->shownTexts(), (QStringList {QString::fromUtf8("KAYITLI FİRMA YOK!"),
                                                    QString::fromUtf8("LİSTEDEN AKTARILACAK E-POSTA YOK!")}));
    QCOMPARE(m_dialogs->shown.at(0).title, QString("UYARI!"));
    QCOMPARE(m_dialogs->shown.at(1).title, QString("NUMARA YOK."));
    QCOMPARE(m_dialogs->shown.at(1).icon, common::Icon::Information);
    QCOMPARE(window->findChild<QTableView*>("ListView2")->model()->rowCount(), 0);
}

void MailWindowsTest::bulkAddressFileReplacesTheList()
{
    const QString path = m_folder->file("adresler.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Covers the forms the reader has to cope with: CRLF line ends, an empty line, two
        // addresses on one line parted by a comma, blanks around them and quotation marks. Four
        // addresses come out, without quotes or blanks.
        f.write("a@x.com\r\n\r\n b@y.com , \"c@z.com\"\r\nd@w.com\r\n");
    }
    m_companyModel.appendRow({new QStandardItem("FİRMA"), new QStandardItem("eski@x.com")});
    auto* window = openBulk();
    auto* list = window->findChild<QTableView*>("ListView2");
    // Puts an old address into the list, so that keeping it on cancel and replacing it on success
    // can be told apart.
    click(window, "Button7");

    click(window, "Button9"); // cancelled: the list stays
    QCOMPARE(rows(list), QStringList {"eski@x.com"});
    m_dialogs->files << path;
    click(window, "Button9");
    QCOMPARE(rows(list), (QStringList {"a@x.com", "b@y.com", "c@z.com", "d@w.com"}));
    QCOMPARE(window->findChild<QLabel*>("Label4")->text(), QString("4"));
    // The note about the file format comes with each click, cancelled or not; two clicks so far
    // make two notes.
    QCOMPARE(m_dialogs->shownTexts(),
             (QStringList {
                 QString::fromUtf8("LİSTE METİN BELGESİ TXT FORMATINDA VE E-POSTALAR ALT ALTA YAZILMIŞ OLMALIDIR."),
                 QString::fromUtf8("LİSTE METİN BELGESİ TXT FORMATINDA VE E-POSTALAR ALT ALTA YAZILMIŞ OLMALIDIR.")}));
    QCOMPARE(m_dialogs->last().title, QString::fromUtf8("BİLGİ"));
    QCOMPARE(m_dialogs->fileDialogTitles,
             (QStringList {QString::fromUtf8("Metin Belgesi Aç"), QString::fromUtf8("Metin Belgesi Aç")}));
    QCOMPARE(m_dialogs->fileDialogFilters.value(0), QString("Metin Belgesi (*.Txt *.txt)"));
    QCOMPARE(m_dialogs->fileDialogStartNames.value(1), QString());

    m_dialogs->files << m_folder->file("yok.txt"); // unreadable: an empty list, no message
    click(window, "Button9");
    QCOMPARE(list->model()->rowCount(), 0);
    // Three clicks, three format notes: the unreadable file added no message of its own.
    QCOMPARE(m_dialogs->shown.size(), 3);
}

void MailWindowsTest::bulkRemoveSelected()
{
    auto* window = openBulk();
    auto* list = window->findChild<QTableView*>("ListView2");
    auto* count = window->findChild<QLabel*>("Label4");
    click(window, "Button8");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("LİSTEDEN ÇIKARTILACAK E-POSTA ADRESİ YOK!")});
    QCOMPARE(m_dialogs->last().title, QString("UYARI!"));
    // A double click in the list does the same as Button8, down to the message when there is
    // nothing to remove.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 10)); // the empty list
    QCOMPARE(m_dialogs->shownTexts(), QStringList(2, QString::fromUtf8("LİSTEDEN ÇIKARTILACAK E-POSTA ADRESİ YOK!")));

    for (const QString& e : {QString("a@x.com"), QString("b@y.com"), QString("c@z.com")})
        m_companyModel.appendRow({new QStandardItem("FİRMA"), new QStandardItem(e)});
    click(window, "Button7");
    // Without this, a row selected by the transfer could be removed by the next click.
    list->selectionModel()->clearSelection();
    click(window, "Button8"); // nothing selected: nothing removed
    QCOMPARE(list->model()->rowCount(), 3);
    selectRow(list, 1);
    click(window, "Button8");
    QCOMPARE(rows(list), (QStringList {"a@x.com", "c@z.com"}));
    QCOMPARE(count->text(), QString("2"));

    // The cell's position is needed next, and that takes a list that is visible and laid out.
    list->show();
    selectRow(list, 0);
    // visualRect gives viewport coordinates, so the clicks have to be sent to the viewport and not
    // to the view, whose origin can differ by the header and frame.
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(rows(list), QStringList {"c@z.com"});
    QCOMPARE(count->text(), QString("1"));
}

void MailWindowsTest::bulkChecksBeforeSending()
{
    // The settings point at nobody: reaching the send would show an error.
    auto* window = openBulk();
    auto* subject = window->findChild<QLineEdit*>("Text2");
    // Subject and list are both missing, yet one message appears, the one about the subject: it is
    // checked first and ends the attempt.
    click(window, "Command1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("E-POSTA KONUSU GİRMEDİNİZ.")});
    QCOMPARE(m_dialogs->last().title, QString::fromUtf8("KONU BOŞ"));
    QCOMPARE(window->focusWidget(), subject);

    // The subject is not trimmed before the check, so a blank is enough to get on to the check for
    // an empty list.
    QTest::keyClicks(subject, " "); // one blank passes the subject check
    click(window, "Command1");
    QCOMPARE(m_dialogs->last().text, QString::fromUtf8("LİSTENİZ BOŞ GÖRÜNÜYOR."));
    QCOMPARE(m_dialogs->last().title, QString::fromUtf8("LİSTE BOŞ"));

    m_companyModel.appendRow({new QStandardItem("FİRMA"), new QStandardItem("a@x.com")});
    click(window, "Button7");
    // The earlier messages go, so that the comparison below sees this click alone. The question is
    // answered with No, and that it stays the last and single message shows that nothing was sent.
    m_dialogs->clear();
    m_dialogs->yesNo << false;
    click(window, "Command1");
    QCOMPARE(m_dialogs->shownTexts(), QStringList {QString::fromUtf8("E-POSTAYI GÖNDERMEK İSTİYOR MUSUNUZ?")});
    QVERIFY(m_dialogs->last().question);
    QCOMPARE(m_dialogs->last().icon, common::Icon::Question);
    QCOMPARE(m_dialogs->last().title, QString());
}

void MailWindowsTest::bulkWindowIsBroughtForwardAndOpensSettings()
{
    auto* window = openBulk();
    // A mark in the window: the same pointer and the kept text show that the second call made no
    // new window and reset nothing.
    window->findChild<QLineEdit*>("Text2")->setText("Konu");
    QCOMPARE(openBulk(), window);
    QCOMPARE(window->findChild<QLineEdit*>("Text2")->text(), QString("Konu"));
    QCOMPARE(window->findChild<QPushButton*>("Button5")->toolTip(),
             QString::fromUtf8("ÜYE LİSTESİNDEN SEÇEREK AKTARIN"));
    // Each tooltip tells of its own button.
    QCOMPARE(window->findChild<QPushButton*>("Button7")->toolTip(),
             QString::fromUtf8("LİSTEDE GÖRÜNEN TÜM ÜYELERİ AKTARIN"));
    QCOMPARE(window->findChild<QPushButton*>("Button8")->toolTip(),
             QString::fromUtf8("SEÇİLİ ADRESLERİ ALICI LİSTESİNDEN ÇIKARIN"));
    QCOMPARE(window->findChild<QPushButton*>("Button9")->toolTip(), QString::fromUtf8("DOSYADAN SEÇEREK AKTARIN."));
    QCOMPARE(window->findChild<QPushButton*>("Button4")->toolTip(),
             QString::fromUtf8("SERVER AYARLARINIZ BURADAN YAPABİLİRSİNİZ."));
    QCOMPARE(window->findChild<QLabel*>("Label40")->text(),
             QString::fromUtf8("Bu liste E-posta adresi doğru girilmiş üyelerin listesidir. Kayıtlı üye listesinden "
                               "farklı görüntülenebilir."));

    click(window, "Button4");
    QDialog* settings = OpenWindow<QDialog>("Form44");
    QVERIFY(settings);
    QVERIFY(settings->isModal());
    click(settings, "Button2");

    click(window, "Button6");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!OpenWindow("TopluMail"));
    // After a real close a new window is made, so the subject is empty and the counter is back at
    // 0.
    window = openBulk();
    QCOMPARE(window->findChild<QLineEdit*>("Text2")->text(), QString());
    QCOMPARE(window->findChild<QLabel*>("Label4")->text(), QString("0"));
}

void MailWindowsTest::bulkWindowIsADialogToScreenReaders()
{
    auto* window = openBulk();
    QVERIFY(window);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Dialog);
    QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8("Velmor Yazılım - Toplu E-Posta Gönderici"));
    QVERIFY(!window->isModal()); // the company list stays usable beside it
    QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(window->isMaximized());
    auto* subject = window->findChild<QLineEdit*>("Text2");
    // The subject is still empty, so if Return started the sending, the message about a missing
    // subject would appear; the empty list of messages rules that out.
    subject->setFocus();
    QTest::keyClick(subject, Qt::Key_Escape); // no key of its own
    QTest::keyClick(subject, Qt::Key_Return);
    QVERIFY(window->isVisible());
    QVERIFY(m_dialogs->shown.isEmpty());
}

void MailWindowsTest::tabLeavesTheLists()
{
    // Three rows give Tab somewhere to go inside the list. A QTableView by default moves from cell
    // to cell with Tab, which would hold a keyboard user in it.
    for (const QString& e : {QString("a@x.com"), QString("b@y.com"), QString("c@z.com")})
        m_companyModel.appendRow({new QStandardItem("FİRMA"), new QStandardItem(e)});
    auto* window = openBulk();
    QVERIFY(window);
    click(window, "Button7");
    for (const char* name : {"ListView2", "ListView1"}) {
        auto* list = window->findChild<QTableView*>(name);
        list->setFocus();
        selectRow(list, 0);
        // selectRow does not move the current index, and key navigation starts from there, so it
        // is set as well. The second list is empty here; its index is invalid and Tab alone is
        // tested.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY2(window->focusWidget() != list, name);
    }
}

void MailWindowsTest::colouredNotesStayReadableInEitherTheme_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("design"); // the design's colour, whose hue stays
    // Navy has lightness 64. On the light ground of 239 that is a distance of 175, but on the dark
    // ground of 43 only 21, so the dark theme needs a lighter shade of the same hue.
    QTest::newRow("hint, light theme") << false << false << "Label3" << QColor(0x00, 0x00, 0x80);
    QTest::newRow("hint, dark theme") << false << true << "Label3" << QColor(0x00, 0x00, 0x80);
    // Red has lightness 127: 112 away from the light ground, just over the limit of 100, but only
    // 84 from the dark one. Here too the colour has to be lightened for the dark theme.
    QTest::newRow("bulk note, light theme") << true << false << "Label40" << QColor(0xFF, 0x00, 0x00);
    QTest::newRow("bulk note, dark theme") << true << true << "Label40" << QColor(0xFF, 0x00, 0x00);
}

void MailWindowsTest::colouredNotesStayReadableInEitherTheme()
{
    QFETCH(bool, bulk);
    QFETCH(bool, dark);
    QFETCH(QString, label);
    QFETCH(QColor, design);
    PaletteGuard guard;
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    QWidget* window = openMessageWindow(bulk);
    QVERIFY(window);
    auto* note = window->findChild<QLabel*>(label);
    QVERIFY(note);
    const QColor text = note->palette().color(QPalette::WindowText);
    // The colour behind the note is taken from its parent, on which the label is painted.
    const QColor ground = note->parentWidget()->palette().color(QPalette::Window);
    QCOMPARE(text.hslHue(), design.hslHue()); // still the design's blue or red
    QVERIFY2(qAbs(text.lightness() - ground.lightness()) > 100, qPrintable(text.name() + " on " + ground.name()));

    // A theme changed while the window is open is followed too.
    const QPalette other = dark ? lightPalette() : darkPalette();
    QApplication::setPalette(other);
    // The new palette reaches the widgets through events, so this waits until the parent has it.
    // The note's colour is read after that; read earlier, it could still be the one for the old
    // theme.
    QTRY_COMPARE(note->parentWidget()->palette().color(QPalette::Window), other.color(QPalette::Window));
    const QColor after = note->palette().color(QPalette::WindowText);
    const QColor groundAfter = note->parentWidget()->palette().color(QPalette::Window);
    QVERIFY2(qAbs(after.lightness() - groundAfter.lightness()) > 100,
             qPrintable(after.name() + " on " + groundAfter.name()));
}

void MailWindowsTest::messageWindowsAreQuietWhenIdle_data()
{
    QTest::addColumn<bool>("bulk");
    QTest::newRow("single message window") << false;
    QTest::newRow("bulk mail window") << true;
}

void MailWindowsTest::messageWindowsAreQuietWhenIdle()
{
    QFETCH(bool, bulk);
    QWidget* window = openMessageWindow(bulk);
    QVERIFY(window);
    // The editor needs the focus so that its caret blinks, the one activity that is allowed.
    window->findChild<QWidget*>("DHTMLEdit1")->setFocus();
    QTest::qWait(300); // the first document and display reports arrive
    // Created after the first wait, so that the events of opening the window are not counted.
    IdleWatch watch;
    QTest::qWait(1500);
    // Only the caret blinks (QWidgetTextControl's flash timer, twice a second at most);
    // nothing polls.
    int caret = 0;
    // Other receivers are listed with their counts, so a failure names the object that keeps
    // working.
    QStringList others;
    for (auto it = watch.hits.cbegin(); it != watch.hits.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("QWidgetTextControl")))
            caret += it.value();
        else
            others << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    }
    QVERIFY2(others.isEmpty(), qPrintable(others.join(", ")));
    // With a change every 500 ms, 1500 ms hold three caret events; the fourth leaves room for
    // timing.
    QVERIFY2(caret <= 4, qPrintable(QString::number(caret)));
}

QTEST_MAIN(MailWindowsTest)
#include "tst_mail_windows.moc"
