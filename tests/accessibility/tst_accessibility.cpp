// Keyboard and screen-reader use of every window of both programs: each control a user
// works with has a name an assistive tool reads and can be reached with Tab, and the record
// windows visit their fields in record order.
#include "backup/mainwindow.h"
#include "callerid/calllog.h"
#include "callerid/incomingcalls.h"
#include "common/keyboard.h"
#include "directory/binwindow.h"
#include "directory/directorylist.h"
#include "directory/records.h"
#include "mail/mailwindows.h"
#include "persons/personwindow.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/programflow.h"
#include "shell/toolswindow.h"
#include "support/readability.h"
#include "support/scripteddialogs.h"
#include "support/testfolder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using Record = std::array<QString, 17>;

// The indexes not set here, such as 3 and 5, stay empty. Index 14 holds the e-mail address, the
// same number that open() passes to ShowBulkMail.
Record sampleRecord(const QString& name)
{
    Record r;
    r[0] = QStringLiteral("GIDA");
    r[1] = name;
    r[2] = QStringLiteral("AYŞE ÇELİK");
    r[4] = QStringLiteral("0212 555 44 33");
    r[14] = QStringLiteral("ayse@ornek.com.tr");
    r[16] = QStringLiteral("İSTİKLAL CAD. 1");
    return r;
}

// What a screen reader announces as the control's name: its accessible name, a button's
// caption, or the text of the label whose buddy it is.
QString spokenName(QWidget* w)
{
    // A control without an accessible interface gives an empty name and so is reported as unnamed.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// Parts that Qt builds inside another control: they are named and reached through it.
bool isInnerPart(QWidget* w)
{
    // The parent may be null for a top-level widget; qobject_cast accepts that and gives null.
    QWidget* parent = w->parentWidget();
    if (w->objectName().startsWith(QLatin1String("qt_")))
        return true;
    // An editable chooser or a spin box contains a line edit of its own, which would otherwise be
    // counted as a second, unnamed control.
    if (qobject_cast<QLineEdit*>(w) && (qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractSpinBox*>(parent)))
        return true;
    if (qobject_cast<QAbstractButton*>(w) && qobject_cast<QAbstractItemView*>(parent))
        return true; // the corner button of a table
    return false;
}

// Tells which widgets count as controls a user works with. Labels, frames and plain containers are
// not among the kinds listed, so they need no name of their own.
bool isChecked(QWidget* w)
{
    // A header is itself an item view and would pass the last test below, so it is ruled out
    // first.
    if (qobject_cast<QHeaderView*>(w))
        return false;
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
           || qobject_cast<QTextEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QDateEdit*>(w)
           || qobject_cast<QAbstractItemView*>(w);
}

QString describe(QWidget* w)
{
    // Class name and object name together, to find the control from a failure message.
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

QWidget* visibleWindow(const QString& name)
{
    // A closed window can still exist hidden under the same name, so visibility is tested as well.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Gives the object names visited by pressing Tab, starting with the first control itself, so the
// list holds steps + 1 names. If the first control does not take the focus, the result is a
// message and an empty string instead, which the callers' comparisons show in their failure text.
QStringList tabVisits(QWidget* first, int steps)
{
    QStringList visited;
    first->setFocus(Qt::TabFocusReason);
    if (QApplication::focusWidget() != first)
        return {QStringLiteral("<no focus on %1; focus %2, active %3>")
                    .arg(first->objectName(),
                         QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString("-"),
                         QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QString("-")),
                QString()};
    visited << first->objectName();
    for (int i = 0; i < steps; ++i) {
        // The key goes to whatever has the focus now, not to the first control again, so each step
        // continues from the last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        visited << (now ? now->objectName() : QStringLiteral("<none>"));
    }
    return visited;
}

} // namespace

// Qt Test calls init() before and cleanup() after every data row, so each row starts with new data
// and a new main window. A test then names a window, open() brings it up as a user's action would,
// and the test examines the widget it returns.
class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once, ahead of the first init(), because the windows are made under the settings
    // applied here.
    void initTestCase() { shell::PrepareApplication(); }
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row made there.
    void namedAndReachable_data();
    void namedAndReachable();
    void recordWindowsTabInRecordOrder_data();
    void recordWindowsTabInRecordOrder();
    void tabOrder_data();
    void tabOrder();
    void mailEditorAfterItsToolbars();
    void windowKinds_data();
    void windowKinds();
    void readableUnderDarkTheme_data();
    void editingKeysInEveryBox_data();
    void editingKeysInEveryBox();
    void readableUnderDarkTheme();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void countsAreSpoken_data();
    void countsAreSpoken();
    void escapePressesItsButton_data();
    void escapePressesItsButton();
    void enterKeepsItsPromise_data();
    void enterKeepsItsPromise();
    void listRowKeysOpenTheDetails_data();
    void listRowKeysOpenTheDetails();
    void tabLeavesEveryListAndTextArea_data();
    void tabLeavesEveryListAndTextArea();

private:
    // Returns the visible window or panel of that name, or null when the name is unknown or
    // nothing appeared.
    QWidget* open(const QString& window);

    // The declaration order matters: members are destroyed in reverse, so the windows go before
    // the dialogs and the folder, the same order that cleanup() follows.
    std::unique_ptr<testsupport::TestFolder> m_folder;
    std::unique_ptr<testsupport::ScriptedDialogs> m_dialogs;
    std::unique_ptr<shell::MainWindow> m_main;
    std::unique_ptr<QWidget> m_standalone; // login or the backup program
};

// Makes the folder and the scripted dialogs first, then one company and one person, and the main
// window last. The expected counts of 1 in countsAreSpoken and the names in
// listRowKeysOpenTheDetails rest on these two records.
void AccessibilityTest::init()
{
    m_folder = std::make_unique<testsupport::TestFolder>();
    m_dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    directory::InsertRecord(QStringLiteral("KAYITLAR"), sampleRecord(QStringLiteral("ÇINAR GIDA A.Ş.")));
    directory::InsertRecord(QStringLiteral("KISILER"), sampleRecord(QStringLiteral("ŞULE")));
    // An empty callback takes the place of ending the program, so the test process runs on.
    shell::MainWindow::SetEndProgram([] {});
    m_main = std::make_unique<shell::MainWindow>();
    m_main->show();
    // A failure here makes Qt Test skip the body of the test for this row.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void AccessibilityTest::cleanup()
{
    // Windows go first, while the folder and the dialogs they may still use exist.
    m_standalone.reset();
    m_main.reset(); // takes every window it opened with it
    m_dialogs.reset();
    m_folder.reset();
}

QWidget* AccessibilityTest::open(const QString& window)
{
    directory::DirectoryList* companies = m_main->companies();
    // The person windows hang on the person directory, so each of their openers first shows or
    // raises that directory and then acts on its list.
    auto persons = [this] { return persons::PersonWindow::ShowOrRaise(m_main.get())->list(); };
    // Maps each object name to the action that opens the window. The table is built on each call
    // but only the chosen entry runs, so the captured locals are still alive when it does.
    const QHash<QString, std::function<void()>> openers = {
        {"Form13",
         [this] {
             // The login window is made without a parent, so the test keeps it and cleanup()
             // destroys it.
             m_standalone = std::make_unique<shell::LoginWindow>();
             m_standalone->show();
         }},
        {"Form1", [] {}},
        {"Frame1", [this] { m_main->incomingCalls()->handleCall(QStringLiteral("02125554433")); }},
        {"Form2", [companies] { companies->addRecord(); }},
        {"Form3", [companies] { companies->showCategories(); }},
        {"Form4", [companies] { companies->editRecord(); }},
        {"Form5", [companies] { companies->showDetails(); }},
        {"Form6", [persons] { persons(); }},
        {"Form7", [persons] { persons()->addRecord(); }},
        {"Form8", [persons] { persons()->showCategories(); }},
        {"Form9", [persons] { persons()->editRecord(); }},
        {"Form10", [persons] { persons()->showDetails(); }},
        {"Form12", [this] { shell::ShowTools(m_main.get()); }},
        {"Form11",
         [this] {
             // The password window is reached through a button of the tools window, so that window
             // has to be open and visible first.
             shell::ShowTools(m_main.get());
             visibleWindow(QStringLiteral("Form12"))->findChild<QAbstractButton*>(QStringLiteral("Button1"))->click();
         }},
        {"Form15", [this] { callerid::ShowCallLog(m_main.get(), false); }},
        {"Form16", [this] { directory::ShowDeletedRecords(m_main.get()); }},
        {"ImportColumns",
         [this, companies] {
             // Writes a small contact file with one heading left blank, so the column chooser also
             // meets a column without a name.
             const QString path = m_folder->path() + QStringLiteral("/kisiler.csv");
             QFile csv(path);
             if (csv.open(QIODevice::WriteOnly))
                 csv.write("Ad;Telefon;;E-posta\nAYSE;02125554433;x;ayse@ornek.com.tr\n");
             // Closed before the import, so the written text is flushed to disk when the file is
             // read.
             csv.close();
             // The answer to the file question has to be queued before importContacts asks it.
             m_dialogs->files.enqueue(path);
             companies->importContacts();
         }},
        {"Form44", [this] { mail::ShowMailSettings(m_main.get()); }},
        {"fMainForm",
         [this] {
             mail::OpenSingleMessage(m_main.get(), QStringLiteral("ayse@ornek.com.tr"), QStringLiteral("DALORA"));
         }},
        {"TopluMail", [this, companies] { mail::ShowBulkMail(companies->view(), 14, m_main.get()); }},
        {"Yedek_Al_anaform",
         [this] {
             // The backup program works on the test's own folder. Its window has no parent either
             // and is kept in m_standalone.
             backup::ProgramContext context;
             context.appFolder = m_folder->path();
             context.settings = {QStringLiteral("5160937741"), QStringLiteral("7305194862")};
             m_standalone = std::make_unique<backup::MainWindow>(context);
             m_standalone->show();
         }},
    };
    // An unknown name gives null, which the callers' QVERIFY reports, rather than an empty
    // function being called.
    if (!openers.contains(window))
        return nullptr;
    openers.value(window)();
    // This one is a panel inside the main window, not a top-level window, so visibleWindow could
    // not find it.
    if (window == QLatin1String("Frame1")) {
        auto* popup = m_main->findChild<QWidget*>(QStringLiteral("Frame1"));
        return popup && popup->isVisible() ? popup : nullptr;
    }
    // init() has already shown the main window, and its opener is empty.
    if (window == QLatin1String("Form1"))
        return m_main.get();
    return visibleWindow(window);
}

// Makes one row for each window that open() knows, 21 in all. The row name equals the window name,
// so a failure shows which window it was. A window added to open() needs its name here too, or
// these tests pass it by.
void addEveryWindow()
{
    QTest::addColumn<QString>("window");
    for (const char* name : {"Form13",       "Form1",  "Frame1",    "Form2",     "Form3",
                             "Form4",        "Form5",  "Form6",     "Form7",     "Form8",
                             "Form9",        "Form10", "Form11",    "Form12",    "Form15",
                             "Form16",       "Form44", "fMainForm", "TopluMail", "Yedek_Al_anaform",
                             "ImportColumns"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void AccessibilityTest::namedAndReachable_data() { addEveryWindow(); }

void AccessibilityTest::namedAndReachable()
{
    QFETCH(QString, window);
    QWidget* root = open(window);
    QVERIFY2(root, qPrintable(window + " did not open"));
    // The opened widget may be a panel, so the wait is for the window around it.
    QVERIFY(QTest::qWaitForWindowExposed(root->window()));

    QStringList unnamed;
    QStringList unreachable;
    int checked = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // findChildren also returns the controls of dialogs that are children of this window;
        // comparing window() leaves those to their own rows.
        if (!w->isVisible() || w->window() != root->window() || !isChecked(w) || isInnerPart(w))
            continue;
        // Counted so that a window showing no controls fails instead of passing with nothing
        // examined.
        ++checked;
        if (spokenName(w).isEmpty())
            unnamed << describe(w);
        // Toolbar buttons are reached by their keys and menus, as in every editor.
        if (w->isEnabled() && !(w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QToolBar*>(w->parentWidget()))
            unreachable << describe(w);
    }
    QVERIFY2(checked > 0, qPrintable(window + " shows no controls"));
    QVERIFY2(unnamed.isEmpty(), qPrintable("without a name: " + unnamed.join(", ")));
    QVERIFY2(unreachable.isEmpty(), qPrintable("not reached by Tab: " + unreachable.join(", ")));

    // Two controls of one kind with one name cannot be told apart by ear; a chooser is named
    // by what it chooses, not by what it holds; a tooltip says what its own control does.
    QHash<QString, QString> seen;
    QStringList twins;
    QStringList namedByValue;
    QStringList strayTips;
    QHash<QString, QString> tipOwner;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != root->window() || !isChecked(w) || isInnerPart(w))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        const QString name = spokenName(w);
        if (name.isEmpty() || !iface)
            continue;
        // The role is part of the key because a button and a box may share a name: the reader
        // announces the kind along with it.
        const QString key = QString::number(int(iface->role())) + QLatin1Char('|') + name;
        if (seen.contains(key))
            twins << QStringLiteral("%1 and %2: %3").arg(seen.value(key), describe(w), name);
        // A later control replaces the earlier one, so a third of the same name is reported
        // against the second.
        seen.insert(key, describe(w));
        // A chooser whose name equals its current entry would change its name with each choice.
        // One with no text is not judged.
        if (auto* combo = qobject_cast<QComboBox*>(w);
            combo && !combo->currentText().isEmpty() && name == combo->currentText())
            namedByValue << describe(w);
        // One tooltip on controls of different names tells of one of them only.
        const QString tip = w->toolTip().trimmed();
        if (!tip.isEmpty()) {
            // Controls of the same name may share a tooltip; a clash needs two different names.
            if (tipOwner.contains(tip) && tipOwner.value(tip) != name)
                strayTips << QStringLiteral("\"%1\" on %2 and %3").arg(tip, tipOwner.value(tip), name);
            tipOwner.insert(tip, name);
        }
    }
    QVERIFY2(twins.isEmpty(), qPrintable("same name and role: " + twins.join("; ")));
    QVERIFY2(namedByValue.isEmpty(), qPrintable("named by its value: " + namedByValue.join(", ")));
    QVERIFY2(strayTips.isEmpty(), qPrintable("tooltip of another meaning: " + strayTips.join("; ")));
}

// The columns tell which choosers take part in the Tab order. A details window skips the category,
// and only the windows that add or edit a company have the consent chooser.
void AccessibilityTest::recordWindowsTabInRecordOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("chooserEnabled"); // the details window shows the category read-only
    QTest::addColumn<bool>("consent");        // a company's e-mail consent follows its e-mail address
    QTest::newRow("add company") << "Form2" << true << true;
    QTest::newRow("edit company") << "Form4" << true << true;
    QTest::newRow("company details") << "Form5" << false << false;
    QTest::newRow("add person") << "Form7" << true << false;
    QTest::newRow("edit person") << "Form9" << true << false;
    QTest::newRow("person details") << "Form10" << false << false;
}

void AccessibilityTest::recordWindowsTabInRecordOrder()
{
    QFETCH(QString, window);
    QFETCH(bool, chooserEnabled);
    QFETCH(bool, consent);
    QWidget* form = open(window);
    QVERIFY(form);
    // The offscreen platform moves activation only on request.
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));

    // The expected order is built from the row's flags: Text2 to Text17 make 16 names, with Combo1
    // in front and Combo2 after Text15 where they apply. Adding a company therefore expects 18
    // names, adding a person 17 and the details windows 16.
    QStringList expected;
    if (chooserEnabled)
        expected << QStringLiteral("Combo1");
    for (int i = 2; i <= 17; ++i) {
        expected << QStringLiteral("Text%1").arg(i);
        if (i == 15 && consent)
            expected << QStringLiteral("Combo2");
    }
    QWidget* first = form->findChild<QWidget*>(expected.first());
    QVERIFY(first);
    // One Tab more than the fields need, so the last name is that of the control after the last
    // field. With 18 expected names the list has 19.
    QStringList visited = tabVisits(first, int(expected.size()));
    QVERIFY2(visited.size() == expected.size() + 1, qPrintable(visited.join(", ")));
    // After the last field the window's buttons follow, not a field again.
    const QString after = visited.takeLast();
    QCOMPARE(visited, expected);
    // The name is turned back into a widget to test its kind. An empty or unknown name finds no
    // button and fails as well.
    QVERIFY2(qobject_cast<QAbstractButton*>(form->findChild<QWidget*>(after)), qPrintable(after));

    // Shift+Tab goes back the same way.
    QWidget* last = form->findChild<QWidget*>(QStringLiteral("Text17"));
    last->setFocus(Qt::TabFocusReason);
    // One step back from the last field is tried, which is enough to tell a broken chain from a
    // whole one at that end.
    QTest::keyClick(last, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text16"));
}

void AccessibilityTest::tabOrder_data()
{
    // Each row lists object names in the order Tab must visit them, beginning with the control
    // that gets the focus first.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("order"); // Tab from the first, one step each
    // Ends with the name it began with: after the second button Tab wraps round to the box.
    QTest::newRow("login") << "Form13" << QStringList {"xpText1", "Button1", "Button2", "xpText1"};
    QTest::newRow("password") << "Form11" << QStringList {"xpText1", "xpText2", "Button1", "Button2"};
    // Tab in the message itself indents, as in every editor.
    QTest::newRow("single message") << "fMainForm" << QStringList {"Text1", "Text2", "DHTMLEdit1", "DHTMLEdit1"};
    QTest::newRow("bulk mail") << "TopluMail" << QStringList {"Text2", "ListView2", "Button3", "Button5"};
    QTest::newRow("mail settings") << "Form44" << QStringList {"Text1",   "Text2",  "Text3",   "Text4",   "Text5",
                                                               "Button4", "Text6",  "Text7",   "Text8",   "Text9",
                                                               "Text10",  "Text11", "Button1", "Button2", "Button3"};
    QTest::newRow("backup") << "Yedek_Al_anaform"
                            << QStringList {"Text2", "Command2", "Text1", "Command1", "Command5", "Command6"};
}

void AccessibilityTest::tabOrder()
{
    QFETCH(QString, window);
    QFETCH(QStringList, order);
    QWidget* w = open(window);
    QVERIFY(w);
    // The offscreen platform moves activation only on request.
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QWidget* first = w->findChild<QWidget*>(order.first());
    QVERIFY(first);
    // The first name is counted before any key is pressed, so a list of four names needs three
    // Tabs.
    QCOMPARE(tabVisits(first, int(order.size()) - 1), order);
}

void AccessibilityTest::mailEditorAfterItsToolbars()
{
    // Shift+Tab out of the message must lead to what stands before it: the subject in the single
    // message window, a toolbar control in the bulk mail window. Both windows are tried in one
    // run.
    for (const char* name : {"fMainForm", "TopluMail"}) {
        QWidget* w = open(QString::fromLatin1(name));
        QVERIFY(w);
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget* area = w->findChild<QWidget*>(QStringLiteral("DHTMLEdit1"));
        area->setFocus(Qt::TabFocusReason);
        QTest::keyClick(area, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* before = QApplication::focusWidget();
        // Any control inside the toolbars will do, as the last one the focus can reach depends on
        // which buttons are enabled.
        const bool onToolbars
            = before && w->findChild<QWidget*>(QStringLiteral("EditorToolbars"))->isAncestorOf(before);
        if (QLatin1String(name) == QLatin1String("fMainForm"))
            QCOMPARE(before->objectName(), QStringLiteral("Text2")); // the subject sits above the message
        else
            QVERIFY2(onToolbars, qPrintable(before ? before->objectName() : QStringLiteral("<none>")));
        // Closed so that the next window opens and becomes active without this one beside it.
        w->close();
    }
}

void AccessibilityTest::windowKinds_data()
{
    // Names the accessible role each window should have and whether it is a fixed dialog. The
    // roles are stored as int, a type that test columns take without registration.
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("fixed"); // a fixed dialog: no minimise or maximise button
    const int frame = int(QAccessible::Window), dialog = int(QAccessible::Dialog);
    QTest::newRow("login") << "Form13" << dialog << true;
    QTest::newRow("main window") << "Form1" << frame << false;
    QTest::newRow("add company") << "Form2" << dialog << true;
    QTest::newRow("company categories") << "Form3" << dialog << true;
    QTest::newRow("company details") << "Form5" << dialog << true;
    QTest::newRow("person directory") << "Form6" << frame << false;
    QTest::newRow("password") << "Form11" << dialog << true;
    QTest::newRow("tools") << "Form12" << dialog << true;
    QTest::newRow("call log") << "Form15" << dialog << true;
    QTest::newRow("mail settings") << "Form44" << dialog << true;
    QTest::newRow("single message") << "fMainForm" << dialog << false;
    QTest::newRow("bulk mail") << "TopluMail" << frame << false;
    QTest::newRow("backup") << "Yedek_Al_anaform" << frame << false;
}

// Screen readers tell a frame or a dialog from a bare panel ("filler") by its role; the
// desktop offers minimise and maximise only where the window can change its size.
void AccessibilityTest::windowKinds()
{
    QFETCH(QString, window);
    QFETCH(int, role);
    QFETCH(bool, fixed);
    QWidget* w = open(window);
    QVERIFY(w);
    // The role and the title bar buttons mean something only for a real top-level window.
    QVERIFY(w->isWindow());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QVERIFY(iface);
    // Where a frame is expected a dialog role is accepted too, but where a dialog is expected a
    // frame fails. The number in the message is the role found.
    QVERIFY2(int(iface->role()) == role || (role == int(QAccessible::Window) && iface->role() == QAccessible::Dialog),
             qPrintable(QString("role %1").arg(int(iface->role()))));
    // Only fixed windows are held to this. For the others the row says nothing about which buttons
    // they show.
    if (fixed)
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!w->windowIcon().isNull());
}

void AccessibilityTest::readableUnderDarkTheme_data() { addEveryWindow(); }

// Under a dark desktop theme every text and every icon of every window stands out from what
// is behind it.
void AccessibilityTest::readableUnderDarkTheme()
{
    QFETCH(QString, window);
    const QPalette before = QApplication::palette();
    // Set before any window of this test is made, so that colours and icons chosen in constructors
    // come from the dark palette.
    QApplication::setPalette(testsupport::DarkPalette());
    // The guard puts the palette back on each way out, including the early return of a failed
    // QVERIFY. Without it the following rows would run dark.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    // The main window of init() was made under the light palette; make it again.
    m_main = std::make_unique<shell::MainWindow>();
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));

    QWidget* root = open(window);
    QVERIFY2(root, qPrintable(window + " did not open"));
    // For a panel the whole window around it is examined, since its background belongs to the
    // picture.
    QWidget* top = root->window();
    QVERIFY(QTest::qWaitForWindowExposed(top));
    const QStringList unreadable = testsupport::UnreadableTexts(top);
    QVERIFY2(unreadable.isEmpty(), qPrintable("hard to read: " + unreadable.join(", ")));
    // Icons are examined apart from texts, so a failure tells which of the two is hard to see.
    const QStringList faint = testsupport::FaintIcons(top);
    QVERIFY2(faint.isEmpty(), qPrintable("icons hard to see: " + faint.join(", ")));
}

void AccessibilityTest::editingKeysInEveryBox_data() { addEveryWindow(); }

// Select all, paste and undo work in every box the user types into, password boxes too:
// "select all and type again" replaces the old text.
void AccessibilityTest::editingKeysInEveryBox()
{
    QFETCH(QString, window);
    QWidget* root = open(window);
    QVERIFY(root);
    QApplication::setActiveWindow(root->window());
    QVERIFY(QTest::qWaitForWindowActive(root->window()));
    QStringList failing;
    int boxes = 0;
    for (QLineEdit* box : root->findChildren<QLineEdit*>()) {
        // Read-only and disabled boxes take no typing, and the line edits inside choosers and spin
        // boxes are left out as parts of those.
        if (!box->isVisible() || !box->isEnabled() || box->isReadOnly() || box->window() != root->window()
            || isInnerPart(box))
            continue;
        ++boxes;
        // The focus comes first, as a user would have it, and the box is emptied so the result
        // does not depend on its old text.
        box->setFocus(Qt::TabFocusReason);
        box->clear();
        // Traced through: "12" is typed, Ctrl+A selects it, and "3" replaces it, leaving "3".
        // Pasting "45" gives "345", and Ctrl+Z takes the paste back to "3". Had Ctrl+A not worked,
        // the first result would be "123".
        QTest::keyClicks(box, "12");
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, "3");
        const QString replaced = box->text();
        QGuiApplication::clipboard()->setText("45");
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        const QString pasted = box->text();
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        const QString undone = box->text();
        // A password box keeps no undo history of a password it replaced: undo empties it.
        const bool undoneRight = box->echoMode() == QLineEdit::Normal ? undone == "3" : undone != "345";
        // The three texts go into the message in order, so it shows which of the keys failed. The
        // loop goes on, to report the other boxes as well.
        if (replaced != "3" || pasted != "345" || !undoneRight)
            failing << QStringLiteral("%1: %2 / %3 / %4").arg(describe(box), replaced, pasted, undone);
    }
    // A window without boxes is marked as skipped, not passed, so the report shows that nothing
    // was tried.
    if (boxes == 0)
        QSKIP("no box to type into");
    QVERIFY2(failing.isEmpty(), qPrintable(failing.join("; ")));
}

void AccessibilityTest::fitsTheScreen_data() { addEveryWindow(); }

// On a small screen every window and every control of it lies inside the screen, so a mouse
// reaches them all; what does not fit scrolls (a list, a scrolling window) instead.
void AccessibilityTest::fitsTheScreen()
{
    // Needs a small screen to mean anything, so it runs only where this variable is set.
    if (qEnvironmentVariableIsEmpty("DALORA_TEST_SMALL_SCREEN"))
        QSKIP("runs on the small screens of its own CTest entries");
    QFETCH(QString, window);
    QWidget* root = open(window);
    QVERIFY(root);
    QWidget* top = root->window();
    QVERIFY(QTest::qWaitForWindowExposed(top));
    QTest::qWait(50); // a window placed on show settles in the next round
    // The available area leaves out what the desktop keeps for itself, such as a task bar.
    const QRect screen = top->screen()->availableGeometry();
    // The frame is compared, not the content, so a title bar pushed off the screen fails too.
    QVERIFY2(
        screen.contains(top->frameGeometry()),
        qPrintable(QStringLiteral("%1 on %2").arg(QDebug::toString(top->frameGeometry()), QDebug::toString(screen))));
    QStringList cut;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != top || isInnerPart(w))
            continue;
        bool scrolled = false;
        // Looks for a scrolling area among the parents, up to but not including the window. A
        // control inside one may lie beyond the edge, because it can be scrolled into view.
        for (QWidget* up = w->parentWidget(); up && up != top && !scrolled; up = up->parentWidget())
            scrolled = qobject_cast<QAbstractScrollArea*>(up) != nullptr;
        const QRect inWindow(w->mapTo(top, QPoint(0, 0)), w->size());
        // A control kept wholly outside its window is hidden there on purpose.
        if (scrolled || !top->rect().intersects(inWindow))
            continue;
        // A control has to pass twice: whole within its window, and whole within the screen. The
        // first catches a control cut by the window's own edge even when the window fits.
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (!top->rect().contains(inWindow) || !screen.contains(global))
            cut << describe(w) + QLatin1Char(' ') + QDebug::toString(global);
    }
    QVERIFY2(cut.isEmpty(), qPrintable("cut by the edge: " + cut.join(", ")));
}

void AccessibilityTest::countsAreSpoken_data()
{
    // The counts follow from init(): one company, one person, no categories and nothing in the
    // bin.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("companies") << "Form1"
                               << "Label1"
                               << "Bulunan Firma Sayısı: 1";
    QTest::newRow("persons") << "Form6"
                             << "Label1"
                             << "Bulunan Kişi Sayısı: 1";
    QTest::newRow("company categories") << "Form3"
                                        << "Label1"
                                        << "Kayıtlı Firma Kategori Sayısı: 0";
    QTest::newRow("bin") << "Form16"
                         << "Label2"
                         << "SİLİNEN KAYIT SAYISI: 0";
}

// A count is read out with its number, as it is shown.
void AccessibilityTest::countsAreSpoken()
{
    QFETCH(QString, window);
    QFETCH(QString, label);
    QFETCH(QString, spoken);
    QWidget* w = open(window);
    QVERIFY(w);
    auto* count = w->findChild<QLabel*>(label);
    // Checked apart, so a renamed label is not mistaken for a wrong text.
    QVERIFY(count);
    // The whole sentence is compared, so a name without the number, or with an old one, fails.
    QCOMPARE(spokenName(count), spoken);
}

void AccessibilityTest::escapePressesItsButton_data() { addEveryWindow(); }

// Escape presses the button whose caption names "-ESC-", wherever the focus is in the window.
void AccessibilityTest::escapePressesItsButton()
{
    QFETCH(QString, window);
    // Escape may close the window and delete it; the QPointer then reads as null and the loop
    // below can tell.
    QPointer<QWidget> root = open(window);
    QVERIFY(root);
    // Without such a button, no visible button may mention ESC in its caption either, or the
    // window would promise a key that does nothing.
    if (!common::EscapeButton(root->window())) {
        for (QAbstractButton* b : root->window()->findChildren<QAbstractButton*>())
            QVERIFY2(!b->isVisible() || !b->text().contains("ESC"), qPrintable(describe(b)));
        QSKIP("no -ESC- button");
    }
    // Names are kept instead of pointers, because the window may be closed and made again between
    // two controls.
    QStringList controls;
    for (QWidget* w : root->window()->findChildren<QWidget*>()) {
        // A repeated name is taken once, since findChild gives the same control for it each time.
        if (w->isVisible() && w->isEnabled() && w->window() == root->window() && (w->focusPolicy() & Qt::TabFocus)
            && !isInnerPart(w) && isChecked(w) && !w->objectName().isEmpty() && !controls.contains(w->objectName()))
            controls << w->objectName();
    }
    QStringList silent;
    for (const QString& name : controls) {
        // The previous Escape may have closed the window, so it is opened again for the next
        // control.
        if (!root || !root->isVisible())
            root = open(window);
        QVERIFY(root);
        QWidget* top = root->window();
        QApplication::setActiveWindow(top);
        QVERIFY(QTest::qWaitForWindowActive(top));
        // Button and control are looked up anew in each round, as they may belong to a newly made
        // window.
        auto* button = qobject_cast<QAbstractButton*>(common::EscapeButton(top));
        QWidget* w = top->findChild<QWidget*>(name);
        QVERIFY(button && w);
        // The spy watches the click itself, so the test does not depend on what the button then
        // does.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        w->setFocus(Qt::TabFocusReason);
        // The key goes to the control that really has the focus, which may be another one if this
        // control passes its focus on.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
        if (clicked.isEmpty())
            silent << name;
        // Lets work queued by the click run before the next round asks whether the window is still
        // visible.
        QCoreApplication::processEvents();
    }
    QVERIFY2(silent.isEmpty(), qPrintable("Escape pressed nothing in: " + silent.join(", ")));
}

// The windows where Enter in a box has a task of its own: two searches, the login and the two
// category lists.
void AccessibilityTest::enterKeepsItsPromise_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("company search") << "Form1";
    QTest::newRow("person search") << "Form6";
    QTest::newRow("login") << "Form13";
    QTest::newRow("company categories") << "Form3";
    QTest::newRow("person categories") << "Form8";
}

void AccessibilityTest::enterKeepsItsPromise()
{
    QFETCH(QString, window);
    QWidget* w = open(window);
    QVERIFY(w);
    // The login box has a name of its own; in the other four windows the box is Text1.
    auto* box = w->findChild<QLineEdit*>(window == "Form13" ? "xpText1" : "Text1");
    QVERIFY(box);
    if (window == "Form1" || window == "Form6") {
        // "Ara-Enter": Enter in the search box searches.
        auto* count = w->findChild<QLabel*>("Label1");
        QTest::keyClicks(box, "bulunmaz");
        // Still 1 after typing a word that no record contains: the search waits for Enter.
        QVERIFY(count->text().endsWith(": 1"));
        QTest::keyClick(box, Qt::Key_Return);
        // Now the search has run and found nothing.
        QVERIFY2(count->text().endsWith(": 0"), qPrintable(count->text()));
        box->clear();
        // The keypad's Enter must search as well, and an empty box brings the one record back.
        QTest::keyClick(box, Qt::Key_Enter);
        QVERIFY(count->text().endsWith(": 1"));
    } else if (window == "Form13") {
        // Enter presses GİRİŞ and types nothing into the box.
        QTest::keyClicks(box, "111");
        QTest::keyClick(box, Qt::Key_Return);
        // The typed text is not the password, so this message appears only if Enter pressed the
        // button. The comparison also fails if a second message was shown.
        QCOMPARE(m_dialogs->shownTexts(), QStringList {"ŞİFREYİ YANLIŞ GİRDİNİZ"});
    } else {
        // Each name is added on its own: "gıda", Enter, "inşaat", Enter.
        auto* list = w->findChild<QTableView*>("ListView1");
        for (const char* name : {"gıda", "inşaat"}) {
            for (QChar c : QString::fromUtf8(name)) // "ı" and "ş" have no key of their own in the test's table
                QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::keyClick(box, Qt::Key_Return);
            // An emptied box shows that the name was taken, and the next one starts from nothing.
            QCOMPARE(box->text(), QString());
        }
        // Reads the first column of each row, so both the number and the order of the names are
        // tested.
        QStringList names;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            names << list->model()->index(r, 0).data().toString();
        // The names are stored in Turkish capitals: dotless "ı" becomes "I" and dotted "i" becomes
        // "İ". Ordinary upper-casing would turn "inşaat" into "INŞAAT" and fail here.
        QCOMPARE(names, (QStringList {"GIDA", "İNŞAAT"}));
    }
}

// Pairs each directory with its details window and tries four keys on both, which makes eight
// rows.
void AccessibilityTest::listRowKeysOpenTheDetails_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (const auto& [list, details] : {std::pair {"Form1", "Form5"}, std::pair {"Form6", "Form10"}}) {
        QTest::addRow("%s Enter", list) << list << details << int(Qt::Key_Return) << int(Qt::NoModifier);
        // A real keypad Enter arrives with KeypadModifier, so the row sends it too. A filter that
        // asked for no modifiers at all would fail here.
        QTest::addRow("%s keypad Enter", list) << list << details << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::addRow("%s Menu", list) << list << details << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::addRow("%s Shift+F10", list) << list << details << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
}

// A keyboard user reaches what a double click on a row opens.
void AccessibilityTest::listRowKeysOpenTheDetails()
{
    QFETCH(QString, window);
    QFETCH(QString, details);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QWidget* w = open(window);
    QVERIFY(w);
    auto* list = w->findChild<QTableView*>("ListView1");
    // The list must have the focus first, since the keys are meant for it and not for the search
    // box.
    list->setFocus();
    QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The Menu key and Shift+F10 open the row's context menu, whose first entry is the details.
    if (key == Qt::Key_Menu || key == Qt::Key_F10) {
        // The menu is looked up after the key press and must be visible, so one that merely exists
        // is not enough.
        auto* menu = w->findChild<QMenu*>("ListMenu");
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(menu->actions().first()->objectName(), QString("DetailsAction"));
        // The entry is triggered directly and the menu then closed, so an open popup does not stay
        // in front of the details window.
        menu->actions().first()->trigger();
        menu->close();
    }
    QWidget* opened = visibleWindow(details);
    QVERIFY(opened);
    // Text2 holds the name from sampleRecord, so this shows that the right record was opened and
    // not just a window.
    QVERIFY(opened->findChild<QLineEdit*>("Text2")->text().contains(window == "Form1" ? "ÇINAR" : "ŞULE"));
}

void AccessibilityTest::tabLeavesEveryListAndTextArea_data() { addEveryWindow(); }

// No list, table or text area keeps the focus: Tab and Shift+Tab leave it. In the message
// editor Tab indents, so Ctrl+Tab leaves it forwards.
void AccessibilityTest::tabLeavesEveryListAndTextArea()
{
    QFETCH(QString, window);
    QWidget* root = open(window);
    QVERIFY(root);
    QWidget* top = root->window();
    QApplication::setActiveWindow(top);
    QVERIFY(QTest::qWaitForWindowActive(top));
    QStringList traps;
    int areas = 0;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        // Keeps the visible, enabled lists, tables and text areas that Tab can enter. Headers are
        // item views too and are left out, and so is the list inside a chooser when Qt names it as
        // its own part.
        if (!w->isVisible() || !w->isEnabled() || w->window() != top || !(w->focusPolicy() & Qt::TabFocus)
            || isInnerPart(w) || qobject_cast<QHeaderView*>(w)
            || !(qobject_cast<QAbstractItemView*>(w) || qobject_cast<QPlainTextEdit*>(w)
                 || qobject_cast<QTextEdit*>(w)))
            continue;
        ++areas;
        // Only QTextEdit counts as rich here. A QPlainTextEdit has to let go of a plain Tab.
        const bool rich = qobject_cast<QTextEdit*>(w);
        // Both directions are tried from the area itself, since leaving forwards does not prove
        // that leaving backwards works.
        for (bool forward : {true, false}) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            // An area that did not take the focus cannot hold it, so this direction is passed
            // over.
            if (QApplication::focusWidget() != w)
                continue;
            // Controls inside it (the choosers of a table) may come first, but Tab gets out.
            QWidget* now = w;
            // Tab is pressed until the focus is outside the area, at most 40 times, so a real trap
            // ends the loop instead of hanging the test. A table with six choosers inside may use
            // up several steps and still pass.
            for (int step = 0; step < 40 && now && (now == w || w->isAncestorOf(now)); ++step) {
                if (forward)
                    QTest::keyClick(now, Qt::Key_Tab, rich ? Qt::ControlModifier : Qt::NoModifier);
                else
                    QTest::keyClick(now, Qt::Key_Backtab, Qt::ShiftModifier);
                now = QApplication::focusWidget();
            }
            // Still inside after the last step is a trap, and so is a focus that has vanished
            // altogether, because the keyboard user is then nowhere.
            if (!now || now == w || w->isAncestorOf(now))
                traps << describe(w) + (forward ? " (Tab)" : " (Shift+Tab)");
        }
    }
    // Nothing to try is reported as skipped, as in the test of the editing keys.
    if (areas == 0)
        QSKIP("no list or text area");
    QVERIFY2(traps.isEmpty(), qPrintable("keeps the focus: " + traps.join(", ")));
}

// Supplies main() with a QApplication and runs the slots above. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
