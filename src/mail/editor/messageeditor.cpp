/*
 * Builds the message editor's three toolbars and keeps them in step with the HTML editing control,
 * which does the actual editing. A click or a choice in a box becomes a command run on the
 * control; the control later sends displayChanged, and DisplayChanged asks for the statuses again
 * and sets the buttons and boxes from the answers. The constructor creates the control and the
 * toolbars, connects the two signals and ends with FormLoad, which fills the font and size boxes.
 * The style box waits for documentLoaded, and until then DHTMLEditInitialized makes font and size
 * choices do nothing. Buttons are looked up by key in one map per toolbar, and icons are
 * recoloured from the toolbar palette whenever it changes.
 */
#include "mail/editor/messageeditor.h"

#include "common/dialogs.h"
#include "mail/editor/htmleditcontrol.h"
#include "mail/editor/texts.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <exception>

// Resources of a static library must be registered by hand, from the global namespace.
static void initEditorResources() { Q_INIT_RESOURCE(editoricons); }

namespace mail {
namespace {

namespace t = editortexts;

// Every control failure is ignored: the panel stays as it was and says nothing.
template <typename F> bool attempt(F&& f)
{
    // HtmlEditError is a std::runtime_error, so it ends here. Whatever f did before the throw
    // stays done: in statusOr the query throws before the assignment, which is why the fallback
    // survives.
    try {
        f();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Relative luminance from 0 (black) to 1 (white). The sRGB curve is undone per channel before
// weighting, because the weights hold for linear light; they add up to 1.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Contrast ratio that does not depend on the order of the two colours. It runs from 1 for equal
// luminance to 21 for black on white: (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// An ink of the drawn icons as it reads on the toolbar's background: the icons are drawn
// for a light toolbar, so under a dark theme grey ink becomes the theme's button text and
// a coloured ink moves towards it until it stands out as far as a control must.
QColor inkOn(const QColor& ink, const QPalette& palette)
{
    const QColor background = palette.color(QPalette::Button);
    const QColor text = palette.color(QPalette::ButtonText);
    constexpr double kWanted = 3.0;
    if (contrast(ink, background) >= kWanted)
        return ink;
    // Grey ink carries no meaning in its hue, so it takes the text colour at once, without a
    // further contrast check.
    if (ink.hsvSaturationF() < 0.25)
        return text;
    QColor moved = ink;
    // Each step mixes from the original ink, not from the previous result, so the tenths stay
    // even: red 0.2 towards 1.0 is 0.6 at step 5. At step 10 the colour equals the button text, so
    // the loop ends there even if the wanted contrast is not reached.
    for (int step = 1; step <= 10 && contrast(moved, background) < kWanted; ++step) {
        const double f = step / 10.0;
        moved = QColor::fromRgbF(float(ink.redF() + (text.redF() - ink.redF()) * f),
                                 float(ink.greenF() + (text.greenF() - ink.greenF()) * f),
                                 float(ink.blueF() + (text.blueF() - ink.blueF()) * f));
    }
    return moved;
}

// Recolours the SVG source as text and then renders it, so one drawing serves every theme. A
// resource that cannot be opened or parsed gives an empty icon, and the action still works with
// its text and tooltip.
QIcon editorIcon(const QString& image, const QPalette& palette)
{
    QFile file(QStringLiteral(":/mail/editor/icons/%1.svg").arg(image));
    if (!file.open(QIODevice::ReadOnly))
        return QIcon();
    QString svg = QString::fromUtf8(file.readAll());
    // Matches only the six-digit form; a colour written by name or as three digits keeps its value
    // under every theme. Being static, the pattern is compiled once for all icons.
    static const QRegularExpression colour(QStringLiteral("#[0-9a-fA-F]{6}"));
    QString inked;
    qsizetype from = 0;
    for (auto it = colour.globalMatch(svg); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous colour and this one unchanged; from marks how far
        // the source has been copied.
        inked += svg.mid(from, m.capturedStart() - from);
        // The limit is on luminance, not on the channel value: white is 1.0 and stays, while
        // #808080 is only about 0.22 and goes through inkOn.
        const QColor ink(m.captured());
        // Light fills (a sheet of paper, a highlight) are the icon's own surfaces.
        inked += luminance(ink) > 0.5 ? m.captured() : inkOn(ink, palette).name();
        from = m.capturedEnd();
    }
    // The rest after the last colour, or the whole source when there is none. Without it the
    // closing tags would be lost and the SVG would not parse.
    inked += svg.mid(from);
    QSvgRenderer renderer(inked.toUtf8());
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined contents, so it must be cleared before the drawing is laid
        // over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // Drawing has to be finished before the icon takes the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Dynamic property that keeps the image name on an action, so that eventFilter can draw the icon
// again. An action without it is left alone there.
const char* const kImageProperty = "editorImage";

// The placeholder holding the three boxes is 5000 twips wide at 15 twips a pixel.
constexpr int kStyleWidth = 5000 / 15;

} // namespace

// Packs the colour with red in the lowest byte and drops alpha. RGB (255, 128, 0) becomes 255 +
// 128 * 256 = 33023, or 0x0080FF, which ColorToHtml turns back into #FF8000.
quint32 ColorNumber(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return static_cast<quint32>(rgb.red()) | (static_cast<quint32>(rgb.green()) << 8)
           | (static_cast<quint32>(rgb.blue()) << 16);
}

QString ColorToHtml(quint32 color)
{
    QString hex = QString::number(color, 16).toUpper();
    // Leading zeros must be restored before the pairs are cut. Pure red is the number 255, hex
    // "FF"; padded to "0000FF" it gives "#FF0000", whereas unpadded there would be no green and
    // blue pairs to take.
    hex = hex.rightJustified(6, QLatin1Char('0'));
    const int n = hex.size();
    // Lowest byte is red: reverse the byte pairs into red, green, blue.
    return QLatin1Char('#') + hex.mid(n - 2, 2) + hex.mid(n - 4, 2) + hex.mid(n - 6, 2);
}

MessageEditor::MessageEditor(QWidget* window) : QObject(window), m_window(window)
{
    // Must come before the first editorIcon call, or the icon files are not found and the buttons
    // stay without pictures.
    initEditorResources();

    m_control = new HtmlEditControl(window);

    m_toolbars = new QWidget(window);
    m_toolbars->setObjectName(QStringLiteral("EditorToolbars"));
    auto* stack = new QVBoxLayout(m_toolbars);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_toolbar1 = new QToolBar(m_toolbars);
    m_toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar2 = new QToolBar(m_toolbars);
    m_toolbar2->setObjectName(QStringLiteral("Toolbar2"));
    m_toolbar3 = new QToolBar(m_toolbars);
    m_toolbar3->setObjectName(QStringLiteral("Toolbar3"));
    for (QToolBar* bar : {m_toolbar1, m_toolbar2, m_toolbar3}) {
        bar->setIconSize(QSize(16, 16));
        bar->setMovable(false);
        bar->setFloatable(false);
        stack->addWidget(bar);
    }
    // The build steps need m_toolbars and the three bars in place, since icons are coloured from
    // the strip's palette. They touch the control only inside handlers that run later.
    buildToolbar1();
    buildToolbar2();
    buildToolbar3();

    // A theme changed while the window is open redraws the icons in its colours.
    m_toolbars->installEventFilter(this);

    // Connecting after the control has been constructed is not too late, because it queues both
    // signals; they arrive once the event loop runs.
    connect(m_control, &HtmlEditControl::documentLoaded, this, &MessageEditor::DocumentComplete);
    connect(m_control, &HtmlEditControl::displayChanged, this, &MessageEditor::DisplayChanged);

    // Resets DHTMLEditInitialized, so it has to finish before the queued documentLoaded is
    // delivered.
    FormLoad();
}

bool MessageEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toolbars && event->type() == QEvent::PaletteChange) {
        // The search goes through all levels below the strip, so it also meets separators, the
        // placeholder of the boxes and the menu entries. These have no image property and are
        // skipped by the empty test.
        for (QAction* action : m_toolbars->findChildren<QAction*>()) {
            const QString image = action->property(kImageProperty).toString();
            if (!image.isEmpty())
                action->setIcon(editorIcon(image, m_toolbars->palette()));
        }
    }
    // The event is passed on, not consumed, so the strip still handles its own palette change.
    return QObject::eventFilter(watched, event);
}

// Moves the editing area behind the toolbars in the tab order. The focus chain is a ring, so the
// walk starts at the area, skips its inner widgets and follows the toolbar widgets that come
// directly after it. If another widget stands in between, no last tool is found and the order
// stays as it is; call this while the toolbars directly follow the area.
void MessageEditor::tabToolbarsBeforeEditingArea()
{
    QWidget* area = editingArea();
    QWidget* w = area->nextInFocusChain();
    while (area->isAncestorOf(w)) // the area's own viewport and scroll bars
        w = w->nextInFocusChain();
    QWidget* lastTool = nullptr;
    for (; w == m_toolbars || m_toolbars->isAncestorOf(w); w = w->nextInFocusChain())
        lastTool = w;
    if (lastTool)
        QWidget::setTabOrder(lastTool, area);
}

// Creates an action with its tool button and files it under key in the given map, where the update
// methods find it. Keys must be unique within a map: a second insert would replace the first
// action, which would then no longer be updated.
QAction* MessageEditor::addButton(QToolBar* bar, QHash<QString, QAction*>& keys, const QString& key,
                                  const QString& image, const QString& toolTip, const QString& description,
                                  bool checkable)
{
    QAction* action = bar->addAction(editorIcon(image, m_toolbars->palette()), description);
    action->setProperty(kImageProperty, image);
    action->setObjectName(key);
    action->setToolTip(toolTip);
    action->setStatusTip(description);
    action->setCheckable(checkable);
    // The tool button is a separate widget that the bar makes for the action; object name and
    // accessible name have to be set on it as well.
    if (QWidget* button = bar->widgetForAction(action)) {
        button->setObjectName(key);
        button->setAccessibleName(description);
    }
    keys.insert(key, action);
    return action;
}

void MessageEditor::buildToolbar1()
{
    auto* boxes = new QWidget(m_toolbar1);
    auto* row = new QHBoxLayout(boxes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto makeBox = [boxes, row](const QString& name, const QString& accessible, int stretch) {
        auto* box = new QComboBox(boxes);
        box->setObjectName(name);
        // Editable so that setEditText can show a value missing from the list, or nothing for a
        // mixed selection. NoInsert keeps typed text out of the list; otherwise the row numbers
        // that FontComboClick and FontSizeComboClick rely on would shift.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setAccessibleName(accessible);
        box->setToolTip(accessible);
        // The focus sits in the box's text field, which a screen reader names on its own.
        box->lineEdit()->setAccessibleName(accessible);
        // Together with the size policy this stops a box from growing to its longest entry, such
        // as a long font name. The stretches 4, 5 and 2 then share the fixed 333 pixels, roughly
        // 120, 150 and 60 after the two gaps.
        box->setMinimumContentsLength(1);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row->addWidget(box, stretch);
        return box;
    };
    m_styleCombo = makeBox(QStringLiteral("StyleCombo"), t::kStyle, 4);
    m_fontCombo = makeBox(QStringLiteral("FontCombo"), t::kFontTip, 5);
    m_fontSizeCombo = makeBox(QStringLiteral("FontSizeCombo"), t::kFontSizeTip, 2);
    boxes->setFixedWidth(kStyleWidth);

    QAction* style = m_toolbar1->addWidget(boxes);
    style->setObjectName(QStringLiteral("Style"));
    style->setToolTip(t::kStyle);
    style->setStatusTip(t::kStyle);
    m_buttons1.insert(QStringLiteral("Style"), style);

    // The activated signal comes from the user's choice and not from setEditText or
    // setCurrentIndex, so UpdateFontCombos can write to the boxes without running commands on the
    // document.
    connect(m_styleCombo, &QComboBox::activated, this, [this](int) { StyleComboClick(); });
    connect(m_fontCombo, &QComboBox::activated, this, &MessageEditor::FontComboClick);
    connect(m_fontSizeCombo, &QComboBox::activated, this, &MessageEditor::FontSizeComboClick);

    m_toolbar1->addSeparator();
    // Describes one button of the first toolbar. If byName is set, it decides and cmd is ignored;
    // otherwise cmd is run.
    struct Button {
        const char* key;
        const char* image;
        QString toolTip;
        QString description;
        int cmd;            // numbered command, or 0
        const char* byName; // document command, or nullptr
        bool redraw;
    };
    auto add = [this](const Button& b) {
        QAction* action = addButton(m_toolbar1, m_buttons1, QLatin1String(b.key), QLatin1String(b.image), b.toolTip,
                                    b.description, true);
        // The handlers outlive b, which is gone when add returns, so they capture copies of its
        // values.
        const QString key = QLatin1String(b.key);
        if (b.byName) {
            const QString command = QLatin1String(b.byName);
            connect(action, &QAction::triggered, this,
                    [this, key, command] { ExecAndUpdateToolbarButton11(key, command); });
        } else {
            const int cmd = b.cmd;
            const bool redraw = b.redraw;
            // Qt has already flipped the check mark of a checkable action when triggered arrives.
            // The called method then sets it again from the control's answer.
            connect(action, &QAction::triggered, this, [this, key, cmd, redraw] {
                ExecAndUpdateToolbarButton1(key, cmd);
                if (redraw)
                    m_toolbar1->update();
            });
        }
    };
    add({"Bold", "Bold", t::kBold, t::kBold, DECMD_BOLD, nullptr, false});
    add({"Italic", "Italic", t::kItalic, t::kItalic, DECMD_ITALIC, nullptr, false});
    add({"Underline", "Underline", t::kUnderline, t::kUnderline, DECMD_UNDERLINE, nullptr, false});
    m_toolbar1->addSeparator();
    add({"LeftJustify", "LeftJustify", t::kLeftJustify, t::kLeftJustify, DECMD_JUSTIFYLEFT, nullptr, true});
    add({"Center", "CenterJustify", t::kCenter, t::kCenter, DECMD_JUSTIFYCENTER, nullptr, true});
    add({"RightJustify", "RightJustify", t::kRightJustify, t::kRightJustify, DECMD_JUSTIFYRIGHT, nullptr, true});
    // The entries with cmd 0 go through execDocumentCommand by name. Key and name are separate
    // strings: the button "SuperScript" runs "Superscript".
    add({"JustifyFull", "FullJustify", t::kJustifyFull, t::kJustifyFull, 0, "JustifyFull", false});
    m_toolbar1->addSeparator();
    add({"SuperScript", "SuperScript", t::kSuperScriptTip, t::kSuperScript, 0, "Superscript", false});
    add({"SubScript", "SubScript", t::kSubScriptTip, t::kSubScript, 0, "Subscript", false});
    add({"StrikeThrough", "StrikeThrough", t::kStrikeThrough, t::kStrikeThrough, 0, "StrikeThrough", false});
    m_toolbar1->addSeparator();
    add({"Numbers", "Numbers", t::kNumbers, t::kNumbers, DECMD_ORDERLIST, nullptr, false});
    add({"Bullets", "Bullets", t::kBullets, t::kBullets, DECMD_UNORDERLIST, nullptr, false});
    add({"Outdent", "Outdent", t::kOutdent, t::kOutdent, DECMD_OUTDENT, nullptr, false});
    add({"Indent", "Indent", t::kIndent, t::kIndent, DECMD_INDENT, nullptr, false});
    m_toolbar1->addSeparator();
    QAction* color = addButton(m_toolbar1, m_buttons1, QStringLiteral("Color"), QStringLiteral("ForeColor"), t::kColor,
                               t::kColor, false);
    // These two buttons cannot be checked; they open the colour dialog and differ only in the
    // command that receives the colour.
    connect(color, &QAction::triggered, this, [this] { ChooseColor(DECMD_SETFORECOLOR); });
    QAction* back = addButton(m_toolbar1, m_buttons1, QStringLiteral("BackColor"), QStringLiteral("BackColor"),
                              t::kBackColor, t::kBackColor, false);
    connect(back, &QAction::triggered, this, [this] { ChooseColor(DECMD_SETBACKCOLOR); });
}

void MessageEditor::buildToolbar2()
{
    auto add = [this](const char* key, const char* image, const QString& text, int cmd) {
        QAction* action
            = addButton(m_toolbar2, m_buttons2, QLatin1String(key), QLatin1String(image), text, text, false);
        // No status is asked first: a disabled command throws and attempt swallows it. The buttons
        // follow later through displayChanged.
        connect(action, &QAction::triggered, this,
                [this, cmd] { attempt([&] { m_control->ExecCommand(cmd, OptionDefault); }); });
    };
    add("Cut", "Cut", t::kCut, DECMD_CUT);
    add("Copy", "Copy", t::kCopy, DECMD_COPY);
    add("Paste", "Paste", t::kPaste, DECMD_PASTE);
    m_toolbar2->addSeparator();
    add("Undo", "Undo", t::kUndo, DECMD_UNDO);
    add("Redo", "Redo", t::kRedo, DECMD_REDO);
    m_toolbar2->addSeparator();
    add("Image", "Image", t::kImage, DECMD_IMAGE);
    add("Hyperlink", "Link", t::kHyperlink, DECMD_HYPERLINK);
}

void MessageEditor::buildToolbar3()
{
    const QString key = QStringLiteral("PositionAbsolutely");
    // Built without addButton because the action belongs to a QToolButton with a menu, created
    // below. The image property must therefore be set here too, or the icon would keep its old
    // colours after a theme change.
    auto* action = new QAction(editorIcon(key, m_toolbars->palette()), t::kPositionAbsolutely, m_toolbar3);
    action->setProperty(kImageProperty, key);
    action->setObjectName(key);
    action->setToolTip(t::kPositionAbsolutelyTip);
    action->setStatusTip(t::kPositionAbsolutely);
    connect(action, &QAction::triggered, this, [this] { ExecIfEnabled(DECMD_MAKE_ABSOLUTE); });

    m_positionMenu = new QMenu(m_toolbar3);
    m_positionMenu->setObjectName(QStringLiteral("PositionMenu"));
    struct Entry {
        const char* key;
        QString text;
        int cmd;
    };
    const QList<QList<Entry>> groups {
        {{"PositionAbsolutely", t::kPositionAbsolutely, DECMD_MAKE_ABSOLUTE}},
        {{"BringForward", t::kBringForward, DECMD_BRING_FORWARD},
         {"SendBackward", t::kSendBackward, DECMD_SEND_BACKWARD}},
        {{"BringToFront", t::kBringToFront, DECMD_BRING_TO_FRONT}, {"SendToBack", t::kSendToBack, DECMD_SEND_TO_BACK}},
        {{"BringAboveText", t::kBringAboveText, DECMD_BRING_ABOVE_TEXT},
         {"SendBelowText", t::kSendBelowText, DECMD_SEND_BELOW_TEXT}},
        {{"LockElement", t::kLockElement, DECMD_LOCK_ELEMENT}},
    };
    for (const QList<Entry>& group : groups) {
        // Separators stand between groups; the first group finds the menu empty and gets none.
        if (!m_positionMenu->isEmpty())
            m_positionMenu->addSeparator();
        for (const Entry& e : group) {
            QAction* entry = m_positionMenu->addAction(e.text);
            entry->setObjectName(QLatin1String(e.key));
            // Copied because groups is a local list that is gone when the entry is clicked.
            const int cmd = e.cmd;
            connect(entry, &QAction::triggered, this, [this, cmd] { ExecIfEnabled(cmd); });
            m_positionEntries.append({entry, cmd});
        }
    }
    // The entries get their enabled state just before the menu opens; DisplayChanged updates only
    // the button itself.
    connect(m_positionMenu, &QMenu::aboutToShow, this, &MessageEditor::UpdatePositionMenu);

    auto* button = new QToolButton(m_toolbar3);
    button->setObjectName(key);
    button->setDefaultAction(action);
    button->setMenu(m_positionMenu);
    // Splits the button: its face triggers the default action, and the arrow opens the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setAccessibleName(t::kPositionAbsolutely);
    m_toolbar3->addWidget(button);
    m_buttons3.insert(key, action);
}

QWidget* MessageEditor::toolbars() const { return m_toolbars; }
QWidget* MessageEditor::editingArea() const { return m_control->widget(); }
QString MessageEditor::documentHtml() const { return m_control->documentHtml(); }
void MessageEditor::setDocumentHtml(const QString& html) { m_control->setDocumentHtml(html); }

// Status of a command, or fallback when the query throws. Callers choose the fallback:
// StatusNotSupported blocks the command, while UpdateFontCombos passes the status of the previous
// box.
int MessageEditor::statusOr(int cmd, int fallback) const
{
    int status = fallback;
    attempt([&] { status = m_control->QueryStatus(cmd); });
    return status;
}

void MessageEditor::FormLoad()
{
    DHTMLEditInitialized = false;
    // The list is kept as well as shown, in the same order, so a row of the font box is also an
    // index into m_fontNames.
    m_fontNames = QFontDatabase::families();
    m_fontCombo->addItems(m_fontNames);
    m_fontCombo->setCurrentIndex(m_fontNames.isEmpty() ? -1 : 0);
    // Size n stands at row n - 1, which FontSizeComboClick reverses.
    for (int size = 1; size <= 7; ++size)
        m_fontSizeCombo->addItem(QString::number(size));
    m_fontSizeCombo->setCurrentIndex(0);
    // The style box fills when the first document has loaded.
}

// Does its work for the first document only; later calls leave the boxes alone.
void MessageEditor::DocumentComplete()
{
    if (!DHTMLEditInitialized) {
        attempt([&] {
            const QStringList names = m_control->ExecCommand(DECMD_GETBLOCKFMTNAMES, OptionDontPrompt).toStringList();
            // Cleared after the names have been fetched, so a failed fetch leaves the box as it
            // was.
            m_styleCombo->clear();
            m_styleCombo->addItems(names);
        });
        m_fontSizeCombo->setCurrentIndex(-1);
    }
    // Set even when the style names could not be fetched; from here on font and size choices reach
    // the control.
    DHTMLEditInitialized = true;
}

void MessageEditor::ExecAndUpdateToolbarButton1(const QString& button, int cmd)
{
    if (cmd == 0)
        return;
    // Command and status query are guarded separately, so the button is brought up to date even if
    // the command failed.
    attempt([&] { m_control->ExecCommand(cmd, OptionDontPrompt); });
    QAction* action = m_buttons1.value(button);
    if (!action)
        return;
    attempt([&] { action->setChecked(m_control->QueryStatus(cmd) >= StatusEnabled); });
}

void MessageEditor::ExecAndUpdateToolbarButton11(const QString& button, const QString& command)
{
    if (button.isEmpty() || command.isEmpty())
        return;
    attempt([&] { m_control->execDocumentCommand(command); });
    QAction* action = m_buttons1.value(button);
    if (!action)
        return;
    // Two separate attempts: if one query fails, the other state is still updated.
    attempt([&] { action->setEnabled(m_control->queryDocumentCommandEnabled(command)); });
    attempt([&] { action->setChecked(m_control->queryDocumentCommandValue(command)); });
}

void MessageEditor::UpdateToolbarButton1(const QString& button, int cmd)
{
    QAction* action = m_buttons1.value(button);
    if (!action)
        return;
    attempt([&] {
        const int status = m_control->QueryStatus(cmd);
        // Status 7 gives an enabled, checked button and 1 a disabled, unchecked one. A mixed
        // selection, 11, is enabled but unchecked. If the query throws, both states stay as they
        // were.
        action->setEnabled(status >= StatusEnabled);
        action->setChecked(status == StatusLatched);
    });
}

void MessageEditor::UpdateToolbarButton2(const QString& button, int cmd)
{
    if (QAction* action = m_buttons2.value(button))
        attempt([&] { action->setEnabled(m_control->QueryStatus(cmd) >= StatusEnabled); });
}

void MessageEditor::UpdateToolbarButton3(const QString& button, int cmd)
{
    if (QAction* action = m_buttons3.value(button))
        attempt([&] { action->setEnabled(m_control->QueryStatus(cmd) >= StatusEnabled); });
}

void MessageEditor::UpdateToolbarButton11(const QString& button, const QString& command)
{
    if (button.isEmpty() || command.isEmpty())
        return;
    QAction* action = m_buttons1.value(button);
    if (!action)
        return;
    attempt([&] { action->setEnabled(m_control->queryDocumentCommandEnabled(command)); });
    attempt([&] { action->setChecked(m_control->queryDocumentCommandValue(command)); });
}

void MessageEditor::UpdateFontCombos()
{
    struct Box {
        QComboBox* box;
        int getCommand;
        bool isSize;
    };
    // A failed query keeps the status of the box before (0 for the first).
    int status = StatusNotSupported;
    // The order of the boxes matters because status carries over. If the font name gives 3 and the
    // size query throws, the size box is treated as 3 as well and its value is still asked for.
    for (const Box& b : {Box {m_fontCombo, DECMD_GETFONTNAME, false}, Box {m_fontSizeCombo, DECMD_GETFONTSIZE, true},
                         Box {m_styleCombo, DECMD_GETBLOCKFMT, false}}) {
        status = statusOr(b.getCommand, status);
        if (status == StatusEnabled || status == StatusLatched) {
            attempt([&] {
                const QVariant value = m_control->ExecCommand(b.getCommand, OptionDontPrompt);
                if (b.isSize) {
                    // toInt gives 0 for a value that is not a number, and that shows as an empty
                    // box instead of a size that does not exist.
                    const int size = value.toInt();
                    b.box->setEditText(size <= 0 ? QString() : QString::number(size));
                } else {
                    b.box->setEditText(value.toString());
                }
            });
            b.box->setEnabled(true);
        } else {
            // A mixed selection has no single value to show, so the text is emptied, but the box
            // stays enabled to let the user set one value for all of it. Not supported and
            // disabled both lock the box.
            b.box->setEditText(QString());
            b.box->setEnabled(status == StatusNinched);
        }
    }
}

void MessageEditor::ExecIfEnabled(int cmd)
{
    // The statuses are 0, 1, 3, 7 and 11, so above 2 means the same as at least StatusEnabled.
    if (statusOr(cmd, StatusNotSupported) > 2)
        attempt([&] { m_control->ExecCommand(cmd, OptionDefault); });
}

bool MessageEditor::IsCommandEnabled(int cmd) { return statusOr(cmd, StatusNotSupported) >= StatusEnabled; }

void MessageEditor::UpdatePositionMenu()
{
    for (const auto& [entry, cmd] : m_positionEntries)
        entry->setEnabled(IsCommandEnabled(cmd));
}

// Sends the style by its text, not its row. There is no check of DHTMLEditInitialized, as the box
// has no entries to choose before DocumentComplete fills it.
void MessageEditor::StyleComboClick()
{
    if (statusOr(DECMD_SETBLOCKFMT, StatusNotSupported) > 2)
        attempt([&] { m_control->ExecCommand(DECMD_SETBLOCKFMT, OptionDontPrompt, m_styleCombo->currentText()); });
}

void MessageEditor::FontComboClick(int index)
{
    // Guards the lookup below against a row without a name, such as -1 for no selection.
    if (index < 0 || index >= m_fontNames.size())
        return;
    const QString name = m_fontNames.at(index);
    if (DHTMLEditInitialized && statusOr(DECMD_SETFONTNAME, StatusNotSupported) > 2)
        attempt([&] { m_control->ExecCommand(DECMD_SETFONTNAME, OptionDontPrompt, name); });
}

void MessageEditor::FontSizeComboClick(int index)
{
    // Row 0 is size 1, so choosing row 2 sends size 3.
    const int size = index + 1;
    if (DHTMLEditInitialized)
        attempt([&] { m_control->ExecCommand(DECMD_SETFONTSIZE, OptionDontPrompt, size); });
}

// Asks for a colour, starting from black, and sends it as "#RRGGBB" text. Cancelling leaves the
// document untouched.
void MessageEditor::ChooseColor(int cmd)
{
    const std::optional<QColor> chosen = common::Dialogs::get().chooseColor(m_window, QColor(Qt::black));
    if (!chosen)
        return;
    const QString text = ColorToHtml(ColorNumber(*chosen));
    attempt([&] { m_control->ExecCommand(cmd, OptionDontPrompt, text); });
}

// Refreshes the whole panel from the control. Setting a state on an action does not emit
// triggered, so no command runs from here. Step 5 has to follow step 4: UpdateFontCombos empties
// the style box for a mixed selection, and step 5 then writes the control's value into it.
void MessageEditor::DisplayChanged()
{
    // 1. Formats and paragraph buttons follow the selection.
    const QList<QPair<const char*, int>> formatButtons {{"Bold", DECMD_BOLD},
                                                        {"Italic", DECMD_ITALIC},
                                                        {"Underline", DECMD_UNDERLINE},
                                                        {"Numbers", DECMD_ORDERLIST},
                                                        {"Bullets", DECMD_UNORDERLIST},
                                                        {"Outdent", DECMD_OUTDENT},
                                                        {"Indent", DECMD_INDENT},
                                                        {"LeftJustify", DECMD_JUSTIFYLEFT},
                                                        {"Center", DECMD_JUSTIFYCENTER},
                                                        {"RightJustify", DECMD_JUSTIFYRIGHT}};
    for (const auto& [key, cmd] : formatButtons)
        UpdateToolbarButton1(QLatin1String(key), cmd);
    // 2. The document commands.
    UpdateToolbarButton11(QStringLiteral("JustifyFull"), QStringLiteral("JustifyFull"));
    // The first string is the button's key and the second the control's command name. They differ
    // in case here, and the key lookup is case-sensitive, so swapping them would find no button.
    UpdateToolbarButton11(QStringLiteral("SuperScript"), QStringLiteral("Superscript"));
    UpdateToolbarButton11(QStringLiteral("SubScript"), QStringLiteral("Subscript"));
    UpdateToolbarButton11(QStringLiteral("StrikeThrough"), QStringLiteral("StrikeThrough"));
    // 3. Colours.
    UpdateToolbarButton1(QStringLiteral("Color"), DECMD_SETFORECOLOR);
    // The colour buttons are not checkable, so only the enabled state shows on them.
    UpdateToolbarButton1(QStringLiteral("BackColor"), DECMD_SETBACKCOLOR);
    // 4. Boxes.
    UpdateFontCombos();
    // 5. The style box shows what the control returns, even for a mixed selection.
    if (statusOr(DECMD_GETBLOCKFMT, StatusNotSupported) > 2)
        attempt(
            [&] { m_styleCombo->setEditText(m_control->ExecCommand(DECMD_GETBLOCKFMT, OptionDontPrompt).toString()); });
    // 6. Toolbar2.
    const QList<QPair<const char*, int>> editButtons {
        {"Undo", DECMD_UNDO},   {"Redo", DECMD_REDO},           {"Copy", DECMD_COPY},  {"Cut", DECMD_CUT},
        {"Paste", DECMD_PASTE}, {"Hyperlink", DECMD_HYPERLINK}, {"Image", DECMD_IMAGE}};
    for (const auto& [key, cmd] : editButtons)
        UpdateToolbarButton2(QLatin1String(key), cmd);
    // 7. Toolbar3.
    UpdateToolbarButton3(QStringLiteral("PositionAbsolutely"), DECMD_MAKE_ABSOLUTE);
}

} // namespace mail
