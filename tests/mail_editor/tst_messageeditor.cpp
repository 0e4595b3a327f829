/*
 * Drives the message editor as a user would, through toolbar buttons, boxes, keys and the
 * clipboard, and checks the resulting HTML, command statuses and button states. Tests that need
 * the editor build their own Window. The usual path is to let the first document load with
 * settle(), set some HTML, select, trigger an action or choose from a box, settle again and
 * compare. The editor changes the document at once, but the buttons and boxes follow through
 * queued reports, so reading them without settle() gives the old state. Dialogs are answered from
 * queues that a test fills before the click.
 */
#include "mail/editor/htmleditcontrol.h"
#include "mail/editor/messageeditor.h"
#include "support/scripteddialogs.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace mail;

namespace {

// One mail window carrying the panel, as the mail windows do.
struct Window {
    // Declared first because the constructor hands its address to the editor and the layout.
    QWidget window;
    MessageEditor* editor;

    // Adding the toolbars and the editing area to the window's layout makes them children of the
    // window. The findChild() lookups below depend on that.
    Window()
    {
        editor = new MessageEditor(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor->toolbars());
        layout->addWidget(editor->editingArea());
        window.resize(900, 600);
        window.show();
    }

    // Gives null when no text edit of that name is found; callers use the result unchecked.
    QTextEdit* area() const { return window.findChild<QTextEdit*>(QStringLiteral("DHTMLEdit1")); }
    HtmlEditControl* control() const { return editor->control(); }
    // Searches only the direct children of the bar, so an action nested deeper, for instance under
    // a button's menu, is not taken for the bar's own. Gives null when either the bar or the
    // action is not found.
    QAction* action(const char* toolbar, const char* key) const
    {
        auto* bar = window.findChild<QToolBar*>(QLatin1String(toolbar));
        return bar ? bar->findChild<QAction*>(QLatin1String(key), Qt::FindDirectChildrenOnly) : nullptr;
    }
    QComboBox* box(const char* name) const { return window.findChild<QComboBox*>(QLatin1String(name)); }

    // Lets the queued document-loaded and display-changed reports arrive.
    static void settle()
    {
        // Handling one report may queue another, so a single pass could leave the boxes behind the
        // document. Three passes let such follow-ups arrive too.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Positions count characters from 0, with one position for each paragraph break. The anchor is
    // put at from and the caret at to, so select(0, 5) covers the first five characters and leaves
    // the caret after them.
    void select(int from, int to) const
    {
        QTextCursor cursor(area()->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        area()->setTextCursor(cursor);
    }
    void selectAll() const { area()->selectAll(); }
    QString html() const { return editor->documentHtml(); }
    void setDocumentHtml(const QString& text) const { editor->setDocumentHtml(text); }
};

// What a user's choice from a box does: the entry becomes current and the box reports it.
void choose(QComboBox* box, int index)
{
    // Setting the index in code does not emit activated(), which Qt keeps for choices made by the
    // user. It is therefore emitted by hand once the entry is current.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// objectNames of a toolbar's actions in order, "|" for a separator.
QString layoutOf(QToolBar* bar)
{
    QStringList keys;
    for (QAction* a : bar->actions())
        keys << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    return keys.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row. The class has no data members, so what can carry
// over from one test to the next is global state such as the clipboard.
class MessageEditorTest : public QObject {
    Q_OBJECT
private slots:
    void toolbarsCarryTheButtonsInOrder();
    void buttonTexts_data();
    void buttonTexts();
    void windowLoadFillsTheBoxes();
    void commandsShapeTheHtml_data();
    void commandsShapeTheHtml();
    void boxesShapeTheHtml();
    void listButtonTwiceGivesParagraphsBack();
    void statusesFollowTheSelection();
    void boldClickPressesThenShowsLatchedState();
    void formatAtTheCaretAppliesToTyping();
    void fontBoxEmptyButEnabledOnTwoFonts();
    void boxesDoNotDependOnTheSelectionsDirection_data();
    void boxesDoNotDependOnTheSelectionsDirection();
    void styleBoxNamesItself();
    void boxesSendNothingBeforeFirstDocument();
    void colorToHtml_data();
    void colorToHtml();
    void cancelledColourChangesNothing();
    void pasteFollowsTheClipboard();
    void undoAndRedoFollowTheHistory();
    void positioningIsNotSupported();
    void linkWithoutSelectionInsertsTheAddress();
    void unreadablePictureInsertsNothing();
};

// Compares the whole sequence of object names, so a button that is added, dropped, moved or put in
// another group fails the test. No events are processed here: the layout has to be complete as
// soon as the window is built.
void MessageEditorTest::toolbarsCarryTheButtonsInOrder()
{
    Window w;
    QCOMPARE(layoutOf(w.window.findChild<QToolBar*>("Toolbar1")),
             QStringLiteral("Style | Bold Italic Underline | LeftJustify Center RightJustify JustifyFull | "
                            "SuperScript SubScript StrikeThrough | Numbers Bullets Outdent Indent | Color BackColor"));
    QCOMPARE(layoutOf(w.window.findChild<QToolBar*>("Toolbar2")),
             QStringLiteral("Cut Copy Paste | Undo Redo | Image Hyperlink"));

    // The button shares its objectName with the first entry of its menu. Asking for a QToolButton
    // keeps the search from returning the action.
    auto* button = w.window.findChild<QToolButton*>("PositionAbsolutely");
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("Kesin Yerleşim"));
    QMenu* menu = button->menu();
    QVERIFY(menu);
    QStringList entries;
    // Each entry is written as name=text, so one comparison covers order, grouping and wording.
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("|") : a->objectName() + QLatin1Char('=') + a->text());
    QCOMPARE(entries.join(QLatin1Char(' ')),
             QStringLiteral("PositionAbsolutely=Kesin Yerleşim | BringForward=Öne Getir SendBackward=Arkaya Gönder | "
                            "BringToFront=Ön Tarafa Getir SendToBack=Arka Tarafa Götür | "
                            "BringAboveText=Yazının Önüne Getir SendBelowText=Yazının Arkasına Götür | "
                            "LockElement=Kilitle"));

    // The three boxes sit left to right in the style placeholder of Toolbar1.
    QComboBox* style = w.box("StyleCombo");
    QComboBox* font = w.box("FontCombo");
    QComboBox* size = w.box("FontSizeCombo");
    QVERIFY(style && font && size);
    QCOMPARE(font->toolTip(), QStringLiteral("Yazı Tipi"));
    QCOMPARE(size->toolTip(), QStringLiteral("Yazı Boyutu"));
    // geometry() is relative to the parent widget, so comparing x values means something only
    // while the three boxes share a parent.
    QVERIFY(style->geometry().x() < font->geometry().x());
    QVERIFY(font->geometry().x() < size->geometry().x());
    for (QComboBox* b : {style, font, size})
        QVERIFY(!b->accessibleName().isEmpty());
}

void MessageEditorTest::buttonTexts_data()
{
    QTest::addColumn<QString>("toolbar");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("description");
    // The key also serves as the row's name, so a failure points at the button concerned. The
    // texts go through fromUtf8 because they hold Turkish letters outside ASCII.
    const auto row = [](const char* bar, const char* key, const char* tip, const char* text) {
        QTest::newRow(key) << QString::fromUtf8(bar) << QString::fromUtf8(key) << QString::fromUtf8(tip)
                           << QString::fromUtf8(text);
    };
    row("Toolbar1", "Style", "Stil", "Stil");
    row("Toolbar1", "Bold", "Kalın Yazı", "Kalın Yazı");
    row("Toolbar1", "Italic", "Yatık", "Yatık");
    row("Toolbar1", "Underline", "Altı Çizili", "Altı Çizili");
    row("Toolbar1", "LeftJustify", "Sola Dayalı", "Sola Dayalı");
    row("Toolbar1", "Center", "Ortalanmış", "Ortalanmış");
    row("Toolbar1", "RightJustify", "Sağa Dayalı", "Sağa Dayalı");
    row("Toolbar1", "JustifyFull", "İki Yana Yaslı", "İki Yana Yaslı");
    row("Toolbar1", "SuperScript", "Üstte Formül", "Üstte Formül");
    row("Toolbar1", "SubScript", "Altta Formül", "Altta Formül");
    row("Toolbar1", "StrikeThrough", "Üstü Çizili", "Üstü Çizili");
    row("Toolbar1", "Numbers", "Numaralandırma", "Numaralandırma");
    row("Toolbar1", "Bullets", "Madde İşareti", "Madde İşareti");
    row("Toolbar1", "Outdent", "Dışa Girinti", "Dışa Girinti");
    row("Toolbar1", "Indent", "İçe Girinti", "İçe Girinti");
    row("Toolbar1", "Color", "Yazı Renk", "Yazı Renk");
    row("Toolbar1", "BackColor", "Yaz Arkaplan Rengi", "Yaz Arkaplan Rengi");
    row("Toolbar2", "Cut", "Kes", "Kes");
    row("Toolbar2", "Copy", "Kopyala", "Kopyala");
    row("Toolbar2", "Paste", "Yapıştır", "Yapıştır");
    row("Toolbar2", "Undo", "Geri Al", "Geri Al");
    row("Toolbar2", "Redo", "Yinele", "Yinele");
    row("Toolbar2", "Image", "Resim Ekle", "Resim Ekle");
    row("Toolbar2", "Hyperlink", "Köprü Ekle", "Köprü Ekle");
    row("Toolbar3", "PositionAbsolutely", "Kesin Yerleşim", "Kesin Yerleşim");
}

// Checks one button per row in a fresh window. The texts must be in place without any settle(),
// since no report from the control has arrived by then.
void MessageEditorTest::buttonTexts()
{
    QFETCH(QString, toolbar);
    QFETCH(QString, key);
    QFETCH(QString, toolTip);
    QFETCH(QString, description);
    Window w;
    QAction* a = w.action(toolbar.toLatin1().constData(), key.toLatin1().constData());
    QVERIFY(a);
    QCOMPARE(a->toolTip(), toolTip);
    QCOMPARE(a->statusTip(), description);
    // Style only holds the place of the boxes, so just its two tips are compared, not a picture, a
    // text or a state.
    if (key != QLatin1String("Style")) {
        QVERIFY2(!a->icon().isNull(), "every button has its picture");
        QCOMPARE(a->text(), description);
        // This is the state before the first report, when even Undo is still enabled. After
        // settle() an empty history disables it, as undoAndRedoFollowTheHistory shows.
        QVERIFY(a->isEnabled());
        QVERIFY(!a->isChecked());
    }
}

// Filling happens in two stages. Fonts and sizes are there as soon as the window exists, while the
// style names arrive with the first loaded document. The test reads the boxes on both sides of
// settle() to hold that order.
void MessageEditorTest::windowLoadFillsTheBoxes()
{
    Window w;
    QComboBox* font = w.box("FontCombo");
    QComboBox* size = w.box("FontSizeCombo");
    QComboBox* style = w.box("StyleCombo");
    QStringList fonts;
    for (int i = 0; i < font->count(); ++i)
        fonts << font->itemText(i);
    QCOMPARE(fonts, QFontDatabase::families());
    // The first font is current at this point; without any fonts there is no entry to select and
    // the index is -1.
    QCOMPARE(font->currentIndex(), fonts.isEmpty() ? -1 : 0);
    QStringList sizes;
    for (int i = 0; i < size->count(); ++i)
        sizes << size->itemText(i);
    // These are HTML font sizes, not points. In the tests below 3 goes with 12pt, 5 with 18pt, 6
    // with 24pt and 7 with 36pt.
    QCOMPARE(sizes, QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(size->currentText(), QStringLiteral("1"));
    QCOMPARE(style->count(), 0);

    Window::settle(); // the first document has loaded
    QStringList styles;
    for (int i = 0; i < style->count(); ++i)
        styles << style->itemText(i);
    QCOMPARE(styles, QStringList({"Normal", "Başlık 1", "Başlık 2", "Başlık 3", "Başlık 4", "Başlık 5", "Başlık 6"}));
    // An editable box can show a text without having a current entry. That is why the index is -1
    // here although currentText() gives 3 below.
    QCOMPARE(size->currentIndex(), -1);
    // Then the boxes follow the cursor: plain text of the default size.
    QCOMPARE(size->currentText(), QStringLiteral("3"));
    QCOMPARE(style->currentText(), QStringLiteral("Normal"));
}

// Each row names a button and a piece of HTML that must be absent before the click and present
// after it. A new row therefore needs a fragment that the plain test paragraph does not already
// produce.
void MessageEditorTest::commandsShapeTheHtml_data()
{
    QTest::addColumn<QString>("toolbar");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bold") << "Toolbar1"
                          << "Bold"
                          << "font-weight:700";
    QTest::newRow("italic") << "Toolbar1"
                            << "Italic"
                            << "font-style:italic";
    // The fragments must match the generated spacing exactly: there is a space after the colon of
    // text-decoration, but none after that of font-weight.
    QTest::newRow("underline") << "Toolbar1"
                               << "Underline"
                               << "text-decoration: underline";
    QTest::newRow("strike through") << "Toolbar1"
                                    << "StrikeThrough"
                                    << "line-through";
    QTest::newRow("superscript") << "Toolbar1"
                                 << "SuperScript"
                                 << "vertical-align:super";
    QTest::newRow("subscript") << "Toolbar1"
                               << "SubScript"
                               << "vertical-align:sub";
    QTest::newRow("centre") << "Toolbar1"
                            << "Center"
                            << "align=\"center\"";
    QTest::newRow("right") << "Toolbar1"
                           << "RightJustify"
                           << "align=\"right\"";
    QTest::newRow("justify full") << "Toolbar1"
                                  << "JustifyFull"
                                  << "align=\"justify\"";
    QTest::newRow("numbers") << "Toolbar1"
                             << "Numbers"
                             << "<ol";
    QTest::newRow("bullets") << "Toolbar1"
                             << "Bullets"
                             << "<ul";
    // One click is one step of 40px. It has to come out as an ordinary CSS margin, because the
    // test refuses any property with -qt- in its name.
    QTest::newRow("indent") << "Toolbar1"
                            << "Indent"
                            << "margin-left:40px";
    QTest::newRow("text colour") << "Toolbar1"
                                 << "Color"
                                 << "color:#ff0000";
    QTest::newRow("back colour") << "Toolbar1"
                                 << "BackColor"
                                 << "background-color:#0000ff";
    // The queued address holds a bare &, which has to appear as &amp; inside the attribute.
    QTest::newRow("link") << "Toolbar2"
                          << "Hyperlink"
                          << "<a href=\"https://example.org/a?b=1&amp;c=2\">";
    // The path is known only at run time, so %1 is filled in by the test. The file name contains a
    // space, which is expected unchanged in src.
    QTest::newRow("picture") << "Toolbar2"
                             << "Image"
                             << "<img src=\"%1\"";
}

// Runs one button on a selected paragraph. All three dialog queues are filled for every row,
// although a row uses one answer at most, so the setup need not know which button opens which
// dialog.
void MessageEditorTest::commandsShapeTheHtml()
{
    QFETCH(QString, toolbar);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    // The directory is deleted together with this object, so it has to live until the last check.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("resim 1.png"));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(picture));

    testsupport::ScriptedDialogs dialogs;
    // Two different colours tell the buttons apart: Color gets red, BackColor gets blue.
    dialogs.colors.enqueue(QColor(key == QLatin1String("Color") ? Qt::red : Qt::blue));
    dialogs.texts.enqueue(QStringLiteral("https://example.org/a?b=1&c=2"));
    dialogs.files.enqueue(picture);

    Window w;
    // The first document has to be loaded before the test text replaces it, otherwise the boxes
    // and buttons would not yet be following the control.
    Window::settle();
    w.setDocumentHtml(QStringLiteral("<p>merhaba dünya</p>"));
    w.selectAll();
    Window::settle();
    const QString before = w.html();
    const QString wanted = expected.contains(QLatin1String("%1")) ? expected.arg(picture) : expected;
    // If the fragment were there already, finding it after the click would prove nothing.
    QVERIFY(!before.contains(wanted));

    if (key == QLatin1String("Image"))
        w.area()->moveCursor(QTextCursor::End); // a picture replaces a selection, as typing does
    QAction* a = w.action(toolbar.toLatin1().constData(), key.toLatin1().constData());
    // Qt ignores a trigger on a disabled action, so the state is checked first to make such a
    // failure easy to read.
    QVERIFY(a && a->isEnabled());
    a->trigger();
    Window::settle();

    QVERIFY2(w.html().contains(wanted), qPrintable(w.html()));
    QVERIFY2(!w.html().contains(QStringLiteral("-qt-")), qPrintable(w.html())); // mail readers ignore those
    // The command may change the format but must keep the text. For the picture this holds only
    // because the caret was moved to the end, which drops the selection.
    QVERIFY(w.area()->toPlainText().contains(QStringLiteral("merhaba dünya")));
    QVERIFY(dialogs.shown.isEmpty());
    // Comparing the whole list also shows that the file dialog opened exactly once.
    if (key == QLatin1String("Image"))
        QCOMPARE(dialogs.fileDialogTitles, QStringList {QStringLiteral("Resim Ekle")});
}

// Size and font are applied to the first three letters, "bir", and the style to the paragraph
// around them. After each choice the box must show what the document now holds.
void MessageEditorTest::boxesShapeTheHtml()
{
    Window w;
    Window::settle();
    w.setDocumentHtml(QStringLiteral("<p>birinci satır</p><p>ikinci satır</p>"));
    w.select(0, 3);
    Window::settle();

    // Index 4 is the fifth entry, size 5, which is written as 18pt.
    choose(w.box("FontSizeCombo"), 4);
    Window::settle();
    QVERIFY2(w.html().contains(QStringLiteral("font-size:18pt")), qPrintable(w.html()));
    QCOMPARE(w.box("FontSizeCombo")->currentText(), QStringLiteral("5"));

    QComboBox* font = w.box("FontCombo");
    // On a system without fonts the box is empty and this step is skipped.
    if (font->count() > 0) {
        const int last = font->count() - 1;
        choose(font, last);
        Window::settle();
        QVERIFY2(w.html().contains(QStringLiteral("font-family:'%1'").arg(font->itemText(last))), qPrintable(w.html()));
    }

    QComboBox* style = w.box("StyleCombo");
    // Entry 0 is Normal, so the index equals the heading level and 1 gives <h1>.
    choose(style, 1);
    Window::settle();
    QVERIFY2(w.html().contains(QStringLiteral("<h1")), qPrintable(w.html()));
    QCOMPARE(style->currentText(), QStringLiteral("Başlık 1"));
    // A heading brings its own bold weight, and the Bold command reports that as latched although
    // Bold was never clicked.
    QCOMPARE(w.control()->QueryStatus(DECMD_BOLD), int(StatusLatched));
    // Back to normal text: no heading left and the heading's weight is gone.
    choose(style, 0);
    Window::settle();
    QVERIFY(!w.html().contains(QStringLiteral("<h1")));
    QCOMPARE(w.control()->QueryStatus(DECMD_BOLD), int(StatusEnabled));
}

// Takes three paragraphs through numbers, bullets and back to plain text. A list button adds its
// list, replaces one of the other kind, and removes one of its own kind.
void MessageEditorTest::listButtonTwiceGivesParagraphsBack()
{
    Window w;
    Window::settle();
    w.setDocumentHtml(QStringLiteral("<p>bir</p><p>iki</p><p>üç</p>"));
    w.selectAll();
    QAction* numbers = w.action("Toolbar1", "Numbers");
    numbers->trigger();
    Window::settle();
    QVERIFY(w.action("Toolbar1", "Numbers")->isChecked());
    // The list of the first paragraph must count all three. Separate lists would give 1 here, and
    // each paragraph would start its own numbering.
    QCOMPARE(w.area()->document()->begin().textList()->count(), 3); // one list, not three
    // Bullets on a numbered list turns it into bullets.
    w.action("Toolbar1", "Bullets")->trigger();
    Window::settle();
    QVERIFY(w.html().contains(QStringLiteral("<ul")));
    QVERIFY(!w.html().contains(QStringLiteral("<ol")));
    QVERIFY(!numbers->isChecked());
    // The list already has bullets, so the second click takes it away.
    w.action("Toolbar1", "Bullets")->trigger();
    Window::settle();
    QVERIFY(!w.html().contains(QStringLiteral("<ul")));
    QVERIFY(!w.action("Toolbar1", "Outdent")->isEnabled()); // nothing left to move out
}

// Follows one command through its three answers: latched when the whole selection has the format,
// ninched when only part of it has, enabled when none has. In the text "kalın düz" the bold word
// covers positions 0 to 5, the space follows, and "düz" covers 6 to 9.
void MessageEditorTest::statusesFollowTheSelection()
{
    Window w;
    Window::settle();
    w.setDocumentHtml(QStringLiteral("<p><b>kalın</b> düz</p>"));
    QAction* bold = w.action("Toolbar1", "Bold");

    w.select(0, 5); // "kalın"
    Window::settle();
    QCOMPARE(w.control()->QueryStatus(DECMD_BOLD), int(StatusLatched));
    QVERIFY(bold->isEnabled());
    QVERIFY(bold->isChecked());

    w.select(0, 9); // half bold
    Window::settle();
    QCOMPARE(w.control()->QueryStatus(DECMD_BOLD), int(StatusNinched));
    // A mixed selection leaves the button usable but not pressed, so a click can still make it
    // uniform.
    QVERIFY(bold->isEnabled());
    QVERIFY(!bold->isChecked());

    w.select(6, 9); // "düz"
    Window::settle();
    QCOMPARE(w.control()->QueryStatus(DECMD_BOLD), int(StatusEnabled));
    QVERIFY(!bold->isChecked());

    // Bold over a mixed selection makes all of it bold.
    w.select(0, 9);
    // From the mixed state the click sets the format instead of removing it, so the status goes
    // from ninched to latched.
    bold->trigger();
    Window::settle();
    QCOMPARE(w.control()->QueryStatus(DECMD_BOLD), int(StatusLatched));

    // Paragraph formats walk the blocks the same way.
    w.setDocumentHtml(QStringLiteral("<p align=\"center\">a</p><p>b</p>"));
    w.selectAll();
    // QueryStatus works from the current selection and needs no settle(). Only the toolbar buttons
    // lag behind, which is why settle() comes just before they are read.
    QCOMPARE(w.control()->QueryStatus(DECMD_JUSTIFYCENTER), int(StatusNinched));
    w.select(0, 1);
    QCOMPARE(w.control()->QueryStatus(DECMD_JUSTIFYCENTER), int(StatusLatched));
    // Alignments exclude each other, so a centred paragraph reports left as available but not in
    // effect.
    QCOMPARE(w.control()->QueryStatus(DECMD_JUSTIFYLEFT), int(StatusEnabled));
    Window::settle();
    QVERIFY(w.action("Toolbar1", "Center")->isChecked());
    QVERIFY(!w.action("Toolbar1", "LeftJustify")->isChecked());
}

// The document and the button change at different moments. The click removes the bold at once, but
// the button stays pressed until the queued report brings the real status.
void MessageEditorTest::boldClickPressesThenShowsLatchedState()
{
    Window w;
    Window::settle();
    w.setDocumentHtml(QStringLiteral("<p><b>kalın</b> düz</p>"));
    w.select(0, 5);
    Window::settle();
    QAction* bold = w.action("Toolbar1", "Bold");
    QVERIFY(bold->isChecked());

    bold->trigger(); // the selection loses its bold: enabled, not latched
    // Still pressed here, although the next line finds the bold gone from the HTML.
    QVERIFY(bold->isChecked());
    QVERIFY(!w.html().contains(QStringLiteral("font-weight:700")));
    Window::settle();
    QVERIFY(!bold->isChecked());
}

// With no selection, a format is kept at the caret and given to the letters typed next. Bold and
// size are set one after the other and must both reach the new word without touching the earlier
// "duz ".
void MessageEditorTest::formatAtTheCaretAppliesToTyping()
{
    Window w;
    Window::settle();
    QTest::keyClicks(w.area(), QStringLiteral("duz "));
    w.action("Toolbar1", "Bold")->trigger();
    Window::settle();
    QVERIFY(w.action("Toolbar1", "Bold")->isChecked()); // latched at the caret
    // Index 5 is size 6, or 24pt. Typing follows with no settle() between, so the size must take
    // effect at the caret immediately.
    choose(w.box("FontSizeCombo"), 5);
    QTest::keyClicks(w.area(), QStringLiteral("kalin"));
    Window::settle();
    QVERIFY(w.action("Toolbar1", "Bold")->isChecked());
    QCOMPARE(w.box("FontSizeCombo")->currentText(), QStringLiteral("6"));

    // The earlier word still has the default size 3 and no bold.
    w.select(0, 3);
    Window::settle();
    QVERIFY(!w.action("Toolbar1", "Bold")->isChecked());
    QCOMPARE(w.box("FontSizeCombo")->currentText(), QStringLiteral("3"));
    w.selectAll();
    Window::settle();
    QCOMPARE(w.control()->QueryStatus(DECMD_GETFONTSIZE), int(StatusNinched));
    // Two sizes have no common value, so the box goes empty. It stays enabled so that a single
    // size can be chosen for the whole selection.
    QCOMPARE(w.box("FontSizeCombo")->currentText(), QString());
    QVERIFY(w.box("FontSizeCombo")->isEnabled());
    // The fragment ends right at the word, which proves that size and weight sit together on the
    // span holding it.
    QVERIFY2(w.html().contains(QStringLiteral("font-size:24pt; font-weight:700;\">kalin")), qPrintable(w.html()));
}

void MessageEditorTest::boxesDoNotDependOnTheSelectionsDirection_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("forwards (Shift+Right)") << false;
    QTest::newRow("backwards (Shift+Left)") << true;
}

// Selects the same word from either end and expects the same box contents. "önce " takes positions
// 0 to 5 and "kelime" 5 to 11. Selecting backwards leaves the caret at 5, where Qt's format at the
// caret is that of the character before it, the space in the first font at size 3. The boxes must
// therefore read the selected text and not the caret.
void MessageEditorTest::boxesDoNotDependOnTheSelectionsDirection()
{
    QFETCH(bool, backwards);
    const QStringList families = QFontDatabase::families();
    // Two different installed families are needed, or the font check could not tell the two spans
    // apart.
    QVERIFY(families.size() >= 2);
    Window w;
    Window::settle();
    // "önce " in the first font at size 3, "kelime" in the second font at size 6.
    w.setDocumentHtml(QStringLiteral("<p><span style=\"font-family:'%1'; font-size:12pt;\">önce </span>"
                                     "<span style=\"font-family:'%2'; font-size:24pt;\">kelime</span></p>")
                          .arg(families.at(0), families.at(1)));
    Window::settle();
    QTextCursor cursor(w.area()->document());
    cursor.setPosition(backwards ? 11 : 5);
    w.area()->setTextCursor(cursor);
    // Six key presses for the six letters of "kelime": from 5 to 11, or from 11 back to 5.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(w.area(), backwards ? Qt::Key_Left : Qt::Key_Right, Qt::ShiftModifier);
    Window::settle();
    QCOMPARE(w.area()->textCursor().selectedText(), QStringLiteral("kelime"));
    QCOMPARE(w.box("FontSizeCombo")->currentText(), QStringLiteral("6"));
    QCOMPARE(w.box("FontCombo")->currentText(), families.at(1));
}

// A screen reader takes the name from the part that has the focus. For an editable box that is the
// inner text field, so naming the box alone would not be enough.
void MessageEditorTest::styleBoxNamesItself()
{
    Window w;
    QComboBox* style = w.box("StyleCombo");
    QCOMPARE(style->toolTip(), QStringLiteral("Stil"));
    // Both the box and its text field, where the focus sits, say what they are.
    for (QWidget* part : {static_cast<QWidget*>(style), static_cast<QWidget*>(style->lineEdit())}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(part);
        // Qt gives null for a widget without an accessible interface.
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Stil"));
    }
}

// The font box handles mixed text as the size box does. The names come from the document's HTML,
// so the box has to show "Courier" whether or not that font is installed.
void MessageEditorTest::fontBoxEmptyButEnabledOnTwoFonts()
{
    Window w;
    Window::settle();
    w.setDocumentHtml(QStringLiteral("<p><span style=\"font-family:'Courier'\">aaa</span>"
                                     "<span style=\"font-family:'Times'\">bbb</span></p>"));
    QComboBox* font = w.box("FontCombo");

    w.selectAll();
    Window::settle();
    QCOMPARE(w.control()->QueryStatus(DECMD_GETFONTNAME), int(StatusNinched));
    QCOMPARE(font->currentText(), QString());
    QVERIFY(font->isEnabled());

    w.select(0, 2);
    Window::settle();
    // A value such as the font name reports enabled when it is uniform, not latched as a pressed
    // button would.
    QCOMPARE(w.control()->QueryStatus(DECMD_GETFONTNAME), int(StatusEnabled));
    QCOMPARE(font->currentText(), QStringLiteral("Courier"));
    QVERIFY(font->isEnabled());
}

// Until the control has reported its first document, a choice from a box must leave the HTML
// alone. The same choice is repeated after settle() to show that it was the timing that held it
// back and not the entry chosen.
void MessageEditorTest::boxesSendNothingBeforeFirstDocument()
{
    Window w; // no events yet: the control has not reported its document
    w.setDocumentHtml(QStringLiteral("<p>yazı</p>"));
    w.selectAll();
    const QString before = w.html();
    // Index 6 is size 7, which would be written as 36pt.
    choose(w.box("FontSizeCombo"), 6);
    QComboBox* font = w.box("FontCombo");
    // Entry 0 is already current, so at least two fonts are needed for the last entry to be a real
    // change.
    if (font->count() > 1)
        choose(font, font->count() - 1);
    QCOMPARE(w.html(), before);
    QVERIFY(!before.contains(QStringLiteral("font-size:36pt")));

    Window::settle();
    w.selectAll();
    choose(w.box("FontSizeCombo"), 6);
    QVERIFY(w.html().contains(QStringLiteral("font-size:36pt")));
}

// The number holds red in the lowest byte and blue in the highest, the reverse of the HTML order.
// Red 0x12, green 0x34 and blue 0x56 make 0x563412, which is written as #123456. A pure green or
// black row looks the same in both orders, so red, blue and mixed are the rows that catch a swap.
void MessageEditorTest::colorToHtml_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QString>("html");
    QTest::newRow("pure red") << QColor(255, 0, 0) << quint32(0x0000FF) << "#FF0000";
    QTest::newRow("pure blue") << QColor(0, 0, 255) << quint32(0xFF0000) << "#0000FF";
    QTest::newRow("pure green") << QColor(0, 255, 0) << quint32(0x00FF00) << "#00FF00";
    // Zero must still be padded to six digits.
    QTest::newRow("black") << QColor(0, 0, 0) << quint32(0) << "#000000";
    QTest::newRow("mixed") << QColor(0x12, 0x34, 0x56) << quint32(0x563412) << "#123456";
}

// The second call starts from the expected number, so a fault in one conversion does not hide or
// cause a failure in the other.
void MessageEditorTest::colorToHtml()
{
    QFETCH(QColor, color);
    QFETCH(quint32, number);
    QFETCH(QString, html);
    QCOMPARE(ColorNumber(color), number);
    QCOMPARE(ColorToHtml(number), html);
}

// An empty colour queue stands for a cancelled dialog. Neither colour button may then fall back on
// a default colour, so the HTML has to stay identical.
void MessageEditorTest::cancelledColourChangesNothing()
{
    testsupport::ScriptedDialogs dialogs; // no colour queued: the dialog is cancelled
    Window w;
    Window::settle();
    w.setDocumentHtml(QStringLiteral("<p>renk</p>"));
    w.selectAll();
    const QString before = w.html();
    w.action("Toolbar1", "Color")->trigger();
    w.action("Toolbar1", "BackColor")->trigger();
    Window::settle();
    QCOMPARE(w.html(), before);
    QVERIFY(dialogs.shown.isEmpty());
}

// Paste depends on the clipboard, Copy and Cut on the selection. The clipboard belongs to the
// whole application, so the test empties it at the start and again at the end.
void MessageEditorTest::pasteFollowsTheClipboard()
{
    Window w;
    // Cleared before settle() so that the first status report already finds it empty.
    QGuiApplication::clipboard()->clear();
    Window::settle();
    QAction* paste = w.action("Toolbar2", "Paste");
    QCOMPARE(w.control()->QueryStatus(DECMD_PASTE), int(StatusDisabled));
    QVERIFY(!paste->isEnabled());

    QGuiApplication::clipboard()->setText(QStringLiteral("panodan"));
    // The new clipboard content reaches the button only through events.
    Window::settle();
    QVERIFY(paste->isEnabled());
    paste->trigger();
    Window::settle();
    QVERIFY(w.area()->toPlainText().contains(QStringLiteral("panodan")));

    // Copy and Cut need a selection.
    QVERIFY(!w.action("Toolbar2", "Copy")->isEnabled());
    w.selectAll();
    Window::settle();
    QVERIFY(w.action("Toolbar2", "Copy")->isEnabled());
    w.action("Toolbar2", "Cut")->trigger();
    Window::settle();
    QVERIFY(w.area()->toPlainText().isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("panodan"));
    QGuiApplication::clipboard()->clear();
}

// A freshly loaded document has no history, so both buttons start disabled. Redo becomes available
// only once something has been undone.
void MessageEditorTest::undoAndRedoFollowTheHistory()
{
    Window w;
    Window::settle();
    QAction* undo = w.action("Toolbar2", "Undo");
    QAction* redo = w.action("Toolbar2", "Redo");
    QVERIFY(!undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    QTest::keyClicks(w.area(), QStringLiteral("selam"));
    Window::settle();
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());

    // Qt joins letters typed in a row into one undo step, so a single undo removes all of "selam".
    undo->trigger();
    Window::settle();
    QVERIFY(w.area()->toPlainText().isEmpty());
    QVERIFY(redo->isEnabled());
    redo->trigger();
    Window::settle();
    QCOMPARE(w.area()->toPlainText(), QStringLiteral("selam"));
}

// The positioning commands report not supported, and running one directly raises an error. Through
// the buttons the same commands must leave the document unchanged, both before and after the first
// status report.
void MessageEditorTest::positioningIsNotSupported()
{
    Window w;
    w.setDocumentHtml(QStringLiteral("<p>yer</p>"));
    w.selectAll();
    const QString before = w.html();
    // Before the first display change the button is still enabled; its click asks first.
    QAction* position = w.action("Toolbar3", "PositionAbsolutely");
    QVERIFY(position->isEnabled());
    position->trigger();
    QCOMPARE(w.html(), before);

    Window::settle();
    for (int cmd : {DECMD_LOCK_ELEMENT, DECMD_MAKE_ABSOLUTE, DECMD_SEND_BACKWARD, DECMD_BRING_FORWARD,
                    DECMD_SEND_BELOW_TEXT, DECMD_BRING_ABOVE_TEXT, DECMD_SEND_TO_BACK, DECMD_BRING_TO_FRONT}) {
        // The toolbar can ask for the status first and avoid the exception. Code that calls
        // ExecCommand directly has to expect it.
        QCOMPARE(w.control()->QueryStatus(cmd), int(StatusNotSupported));
        QVERIFY_THROWS_EXCEPTION(HtmlEditError, w.control()->ExecCommand(cmd, OptionDefault));
    }
    QVERIFY(!position->isEnabled());

    auto* button = w.window.findChild<QToolButton*>("PositionAbsolutely");
    QMenu* menu = button->menu();
    // popup() returns at once, whereas exec() would wait for a choice and block the test.
    menu->popup(QPoint(0, 0)); // opening the menu updates its entries
    int entries = 0;
    for (QAction* entry : menu->actions()) {
        if (entry->isSeparator())
            continue;
        ++entries;
        QVERIFY2(!entry->isEnabled(), qPrintable(entry->objectName()));
    }
    // Without the count an empty menu would pass the loop above. The eight are the named entries
    // listed in toolbarsCarryTheButtonsInOrder.
    QCOMPARE(entries, 8);
    menu->hide();

    // A real mouse click goes through the button widget itself, unlike the trigger() used earlier.
    QTest::mouseClick(button, Qt::LeftButton);
    Window::settle();
    QCOMPARE(w.html(), before);
}

// With nothing selected there is no text to turn into a link, so the address itself becomes the
// text. The two answers are used in order, first the cancelled one and then the address.
void MessageEditorTest::linkWithoutSelectionInsertsTheAddress()
{
    testsupport::ScriptedDialogs dialogs;
    dialogs.texts.enqueue(std::nullopt);                        // cancelled
    dialogs.texts.enqueue(QStringLiteral("mailto:a@b.com\"x")); // a quote is escaped, not closing the tag
    Window w;
    Window::settle();
    QAction* link = w.action("Toolbar2", "Hyperlink");
    link->trigger();
    // Checked between the two clicks, so the cancelled dialog is judged on its own.
    QVERIFY(w.area()->toPlainText().isEmpty());
    link->trigger();
    Window::settle();
    QCOMPARE(w.area()->toPlainText(), QStringLiteral("mailto:a@b.com\"x"));
    // The visible text keeps the plain quote, while inside href it has to be &quot; so that the
    // attribute does not end early.
    QVERIFY2(w.html().contains(QStringLiteral("<a href=\"mailto:a@b.com&quot;x\">")), qPrintable(w.html()));
}

// Covers two ways a chosen file can fail: one exists and is named .png but holds plain text, the
// other does not exist. Both must end without an <img> tag.
void MessageEditorTest::unreadablePictureInsertsNothing()
{
    QTemporaryDir dir;
    const QString notPicture = dir.filePath(QStringLiteral("yazi.png"));
    QFile file(notPicture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing writes the buffered bytes out before the editor opens the file.
    file.close();

    testsupport::ScriptedDialogs dialogs;
    dialogs.files.enqueue(notPicture);
    dialogs.files.enqueue(dir.filePath(QStringLiteral("yok.png")));
    Window w;
    Window::settle();
    w.action("Toolbar2", "Image")->trigger();
    w.action("Toolbar2", "Image")->trigger();
    Window::settle();
    QVERIFY(!w.html().contains(QStringLiteral("<img")));
    QVERIFY(dialogs.shown.isEmpty());
    // Two recorded filters show that both clicks really reached the file dialog, so the absence of
    // a picture is due to the files.
    QCOMPARE(dialogs.fileDialogFilters.size(), 2);
    QVERIFY(dialogs.fileDialogFilters.first().contains(QStringLiteral("*.png")));
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MessageEditorTest)
#include "tst_messageeditor.moc"
