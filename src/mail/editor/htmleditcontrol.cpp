#include "mail/editor/htmleditcontrol.h"

#include "common/dialogs.h"
#include "mail/compose.h"
#include "mail/editor/texts.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cmath>

namespace mail {
namespace {

// Commands the panel reaches by name only; kept apart from the numbered ones.
constexpr int kJustifyFull = -1;
constexpr int kSuperscript = -2;
constexpr int kSubscript = -3;
constexpr int kStrikeThrough = -4;

constexpr std::array<int, 7> kPointSizes {8, 10, 12, 14, 18, 24, 36};
// Heading levels 1..6 use the point sizes of HTML sizes 6..1.
constexpr std::array<int, 7> kHeadingPoints {0, 24, 18, 14, 12, 10, 8};

bool isBold(const QTextCharFormat& f) { return f.fontWeight() >= QFont::DemiBold; }

Qt::Alignment horizontal(const QTextBlock& b) { return b.blockFormat().alignment() & Qt::AlignHorizontal_Mask; }

bool isLeft(const QTextBlock& b)
{
    const Qt::Alignment a = horizontal(b) & ~Qt::AlignAbsolute;
    return a == 0 || a == Qt::AlignLeft || a == Qt::AlignLeading;
}

bool isListOf(const QTextBlock& b, int style)
{
    const QTextList* list = b.textList();
    return list && list->format().style() == style;
}

[[noreturn]] void fail(const char* what) { throw HtmlEditError(what); }

} // namespace

HtmlEditControl::HtmlEditControl(QWidget* parent) : QObject(parent)
{
    m_edit = new QTextEdit(parent);
    m_edit->setObjectName(QStringLiteral("DHTMLEdit1"));
    m_edit->setAccessibleName(editortexts::kEditingAreaName);
    m_edit->setAcceptRichText(true);
    // Messages start at the usual body size of mail readers (HTML size 3).
    QFont base = m_edit->document()->defaultFont();
    base.setPointSize(kPointSizes[2]);
    m_edit->document()->setDefaultFont(base);

    connect(m_edit, &QTextEdit::cursorPositionChanged, this, &HtmlEditControl::scheduleDisplayChanged);
    connect(m_edit, &QTextEdit::selectionChanged, this, &HtmlEditControl::scheduleDisplayChanged);
    connect(m_edit, &QTextEdit::textChanged, this, &HtmlEditControl::scheduleDisplayChanged);
    connect(m_edit, &QTextEdit::undoAvailable, this, &HtmlEditControl::scheduleDisplayChanged);
    connect(m_edit, &QTextEdit::redoAvailable, this, &HtmlEditControl::scheduleDisplayChanged);
    connect(m_edit->document(), &QTextDocument::contentsChanged, this, &HtmlEditControl::scheduleDisplayChanged);
    // Paste follows the clipboard, which other programs fill.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &HtmlEditControl::scheduleDisplayChanged);

    QTimer::singleShot(0, this, [this] {
        emit documentLoaded();
        scheduleDisplayChanged();
    });
}

void HtmlEditControl::scheduleDisplayChanged()
{
    // Many engine signals fire for one user action; the panel needs one update.
    if (m_displayChangePending)
        return;
    m_displayChangePending = true;
    QTimer::singleShot(0, this, [this] {
        m_displayChangePending = false;
        emit displayChanged();
    });
}

bool HtmlEditControl::editable() const { return !m_edit->isReadOnly(); }

QStringList HtmlEditControl::blockFormatNames()
{
    QStringList names {editortexts::kStyleNormal};
    for (int level = 1; level <= 6; ++level)
        names << editortexts::kStyleHeading.arg(level);
    return names;
}

int HtmlEditControl::pointSizeOfHtmlSize(int size)
{
    if (size < 1 || size > 7)
        return 0;
    return kPointSizes[static_cast<std::size_t>(size - 1)];
}

int HtmlEditControl::htmlSizeOfPointSize(qreal points)
{
    int best = 1;
    qreal bestDistance = std::abs(points - kPointSizes[0]);
    for (std::size_t i = 1; i < kPointSizes.size(); ++i) {
        const qreal d = std::abs(points - kPointSizes[i]);
        if (d < bestDistance) {
            best = static_cast<int>(i) + 1;
            bestDistance = d;
        }
    }
    return best;
}

QString HtmlEditControl::effectiveFamily(const QTextCharFormat& format) const
{
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        return families.first();
    return m_edit->document()->defaultFont().family();
}

qreal HtmlEditControl::effectivePointSize(const QTextCharFormat& format) const
{
    if (format.hasProperty(QTextFormat::FontPointSize))
        return format.fontPointSize();
    return m_edit->document()->defaultFont().pointSizeF();
}

QTextCharFormat HtmlEditControl::selectionCharFormat() const
{
    // The caret's format is that of the character before it, which for a selection made
    // backwards lies outside the selection: take the first selected character's instead.
    const QTextCursor cursor = m_edit->textCursor();
    if (!cursor.hasSelection())
        return m_edit->currentCharFormat();
    QTextCursor first(m_edit->document());
    first.setPosition(cursor.selectionStart() + 1);
    return first.charFormat();
}

int HtmlEditControl::headingLevelAt(const QTextBlock& block) const
{
    const int level = block.blockFormat().headingLevel();
    return (level >= 1 && level <= 6) ? level : 0;
}

HtmlEditControl::Presence HtmlEditControl::charPresence(const CharTest& test) const
{
    const QTextCursor cursor = m_edit->textCursor();
    if (!cursor.hasSelection())
        return test(m_edit->currentCharFormat()) ? Presence::All : Presence::None;

    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QTextDocument* doc = m_edit->document();
    bool with = false;
    bool without = false;
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const int from = fragment.position();
            const int to = from + fragment.length();
            if (to <= start || from >= end)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat())
                continue; // a picture carries no text format
            (test(format) ? with : without) = true;
            if (with && without)
                return Presence::Some;
        }
    }
    if (with)
        return Presence::All;
    return Presence::None;
}

QList<QTextBlock> HtmlEditControl::selectedBlocks() const
{
    const QTextCursor cursor = m_edit->textCursor();
    const QTextDocument* doc = m_edit->document();
    QList<QTextBlock> blocks;
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    for (QTextBlock block = doc->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
        blocks << block;
        if (block == last)
            break;
    }
    return blocks;
}

HtmlEditControl::Presence HtmlEditControl::blockPresence(const BlockTest& test) const
{
    bool with = false;
    bool without = false;
    for (const QTextBlock& block : selectedBlocks())
        (test(block) ? with : without) = true;
    if (with && without)
        return Presence::Some;
    return with ? Presence::All : Presence::None;
}

int HtmlEditControl::statusOf(Presence presence) const
{
    if (!editable())
        return StatusDisabled;
    switch (presence) {
    case Presence::All:
        return StatusLatched;
    case Presence::Some:
        return StatusNinched;
    case Presence::None:
        break;
    }
    return StatusEnabled;
}

int HtmlEditControl::charStatus(const CharTest& test) const { return statusOf(charPresence(test)); }

int HtmlEditControl::blockStatus(const BlockTest& test) const { return statusOf(blockPresence(test)); }

int HtmlEditControl::QueryStatus(int command) const
{
    return command < 0 ? StatusNotSupported : commandStatus(command);
}

int HtmlEditControl::commandStatus(int command) const
{
    const bool canEdit = editable();
    const QTextCursor cursor = m_edit->textCursor();
    switch (command) {
    case DECMD_BOLD:
        return charStatus(isBold);
    case DECMD_ITALIC:
        return charStatus([](const QTextCharFormat& f) { return f.fontItalic(); });
    case DECMD_UNDERLINE:
        return charStatus([](const QTextCharFormat& f) { return f.fontUnderline(); });
    case kStrikeThrough:
        return charStatus([](const QTextCharFormat& f) { return f.fontStrikeOut(); });
    case kSuperscript:
        return charStatus(
            [](const QTextCharFormat& f) { return f.verticalAlignment() == QTextCharFormat::AlignSuperScript; });
    case kSubscript:
        return charStatus(
            [](const QTextCharFormat& f) { return f.verticalAlignment() == QTextCharFormat::AlignSubScript; });
    case DECMD_JUSTIFYLEFT:
        return blockStatus(isLeft);
    case DECMD_JUSTIFYCENTER:
        return blockStatus([](const QTextBlock& b) { return horizontal(b) == Qt::AlignHCenter; });
    case DECMD_JUSTIFYRIGHT:
        return blockStatus([](const QTextBlock& b) {
            const Qt::Alignment a = horizontal(b) & ~Qt::AlignAbsolute;
            return a == Qt::AlignRight || a == Qt::AlignTrailing;
        });
    case kJustifyFull:
        return blockStatus([](const QTextBlock& b) { return horizontal(b) == Qt::AlignJustify; });
    case DECMD_ORDERLIST:
        return blockStatus([](const QTextBlock& b) { return isListOf(b, QTextListFormat::ListDecimal); });
    case DECMD_UNORDERLIST:
        return blockStatus([](const QTextBlock& b) { return isListOf(b, QTextListFormat::ListDisc); });
    case DECMD_INDENT:
        return canEdit ? StatusEnabled : StatusDisabled;
    case DECMD_OUTDENT: {
        if (!canEdit)
            return StatusDisabled;
        for (const QTextBlock& block : selectedBlocks())
            if (block.textList() || block.blockFormat().indent() > 0)
                return StatusEnabled;
        return StatusDisabled; // nothing to move out
    }
    case DECMD_SETFORECOLOR:
    case DECMD_SETBACKCOLOR:
    case DECMD_HYPERLINK:
    case DECMD_IMAGE:
    case DECMD_SETBLOCKFMT:
    case DECMD_SETFONTNAME:
    case DECMD_SETFONTSIZE:
        return canEdit ? StatusEnabled : StatusDisabled;
    case DECMD_GETBLOCKFMTNAMES:
        return StatusEnabled;
    case DECMD_GETBLOCKFMT: {
        const QList<QTextBlock> blocks = selectedBlocks();
        const int first = blocks.isEmpty() ? 0 : headingLevelAt(blocks.first());
        for (const QTextBlock& block : blocks)
            if (headingLevelAt(block) != first)
                return StatusNinched;
        return StatusEnabled;
    }
    case DECMD_GETFONTNAME: {
        const QString first = effectiveFamily(selectionCharFormat());
        const Presence p = charPresence([&](const QTextCharFormat& f) { return effectiveFamily(f) == first; });
        return p == Presence::All ? StatusEnabled : StatusNinched;
    }
    case DECMD_GETFONTSIZE: {
        const int first = htmlSizeOfPointSize(effectivePointSize(selectionCharFormat()));
        const Presence p = charPresence(
            [&](const QTextCharFormat& f) { return htmlSizeOfPointSize(effectivePointSize(f)) == first; });
        return p == Presence::All ? StatusEnabled : StatusNinched;
    }
    case DECMD_COPY:
        return cursor.hasSelection() ? StatusEnabled : StatusDisabled;
    case DECMD_CUT:
        return (canEdit && cursor.hasSelection()) ? StatusEnabled : StatusDisabled;
    case DECMD_PASTE:
        return (canEdit && m_edit->canPaste()) ? StatusEnabled : StatusDisabled;
    case DECMD_UNDO:
        return (canEdit && m_edit->document()->isUndoAvailable()) ? StatusEnabled : StatusDisabled;
    case DECMD_REDO:
        return (canEdit && m_edit->document()->isRedoAvailable()) ? StatusEnabled : StatusDisabled;
    default:
        // Positioning and layering need positioned elements, which rich text has not.
        return StatusNotSupported;
    }
}

void HtmlEditControl::toggleChar(const CharTest& test, const QTextCharFormat& on, const QTextCharFormat& off)
{
    // Latched over the whole selection turns the format off; otherwise it goes on everywhere.
    m_edit->mergeCurrentCharFormat(charPresence(test) == Presence::All ? off : on);
}

void HtmlEditControl::setAlignment(Qt::Alignment alignment)
{
    QTextCursor cursor = m_edit->textCursor();
    QTextBlockFormat format;
    format.setAlignment(alignment);
    cursor.mergeBlockFormat(format);
}

void HtmlEditControl::toggleList(int style)
{
    QTextCursor cursor = m_edit->textCursor();
    const QList<QTextBlock> blocks = selectedBlocks();
    cursor.beginEditBlock();
    if (blockPresence([style](const QTextBlock& b) { return isListOf(b, style); }) == Presence::All) {
        // Already that list everywhere: back to plain paragraphs.
        for (const QTextBlock& block : blocks) {
            if (QTextList* list = block.textList()) {
                list->remove(block);
                QTextCursor at(block);
                QTextBlockFormat format = block.blockFormat();
                format.setIndent(0);
                at.setBlockFormat(format);
            }
        }
    } else {
        QList<QTextList*> changed;
        bool plain = false;
        for (const QTextBlock& block : blocks) {
            QTextList* list = block.textList();
            if (!list)
                plain = true;
            else if (!changed.contains(list))
                changed << list;
        }
        for (QTextList* list : changed) {
            QTextListFormat format = list->format();
            format.setStyle(static_cast<QTextListFormat::Style>(style));
            list->setFormat(format);
        }
        if (plain) {
            QTextList* target = changed.isEmpty() ? nullptr : changed.first();
            if (!target) {
                QTextListFormat format;
                format.setStyle(static_cast<QTextListFormat::Style>(style));
                QTextCursor first(blocks.first());
                target = first.createList(format);
            }
            for (const QTextBlock& block : blocks)
                if (!block.textList())
                    target->add(block);
        }
    }
    cursor.endEditBlock();
}

void HtmlEditControl::indent(int delta)
{
    QTextCursor cursor = m_edit->textCursor();
    const QList<QTextBlock> blocks = selectedBlocks();
    cursor.beginEditBlock();
    // List items move to a list one level deeper (or shallower); one new list per old one
    // keeps the numbering of the moved items together.
    QHash<QTextList*, QTextList*> moved;
    for (const QTextBlock& block : blocks) {
        QTextList* list = block.textList();
        if (!list) {
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(std::max(0, format.indent() + delta));
            QTextCursor(block).setBlockFormat(format);
            continue;
        }
        const int level = list->format().indent() + delta;
        if (level < 1) {
            list->remove(block);
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(0);
            QTextCursor(block).setBlockFormat(format);
            continue;
        }
        if (QTextList* target = moved.value(list)) {
            target->add(block);
        } else {
            QTextListFormat format = list->format();
            format.setIndent(level);
            moved.insert(list, QTextCursor(block).createList(format));
        }
    }
    cursor.endEditBlock();
}

void HtmlEditControl::setBlockStyle(int level)
{
    QTextCursor cursor = m_edit->textCursor();
    const QList<QTextBlock> blocks = selectedBlocks();
    cursor.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        QTextCursor at(block);
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setHeadingLevel(level);
        at.setBlockFormat(blockFormat);

        // A heading is the whole paragraph in its size and weight; normal text drops both.
        auto restyle = [level](QTextCharFormat format) {
            if (level == 0) {
                format.clearProperty(QTextFormat::FontPointSize);
                format.clearProperty(QTextFormat::FontWeight);
            } else {
                format.setFontPointSize(kHeadingPoints[static_cast<std::size_t>(level)]);
                format.setFontWeight(QFont::Bold);
            }
            return format;
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().isImageFormat())
                continue;
            QTextCursor range(m_edit->document());
            range.setPosition(fragment.position());
            range.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            range.setCharFormat(restyle(fragment.charFormat()));
        }
        at.setBlockCharFormat(restyle(block.charFormat()));
    }
    cursor.endEditBlock();
    m_edit->setCurrentCharFormat(m_edit->textCursor().charFormat());
}

void HtmlEditControl::insertImage(int option, const QVariant& value)
{
    QString path = value.toString();
    if (option != OptionDontPrompt || path.isEmpty()) {
        path = common::Dialogs::get().openFile(m_edit->window(), editortexts::kImageDialogTitle, QString(),
                                               editortexts::kImageFilter);
        if (path.isEmpty())
            return; // cancelled
    }
    // The full path is the picture's name: the send finds the file by it.
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const QImage image(fullPath);
    if (image.isNull())
        fail("not a readable picture");
    m_edit->document()->addResource(QTextDocument::ImageResource, QUrl(fullPath), image);
    QTextImageFormat format;
    format.setName(fullPath);
    format.setWidth(image.width());
    format.setHeight(image.height());
    m_edit->textCursor().insertImage(format);
}

void HtmlEditControl::insertLink(int option, const QVariant& value)
{
    QString address = value.toString().trimmed();
    if (option != OptionDontPrompt || address.isEmpty()) {
        const std::optional<QString> answer
            = common::Dialogs::get().askText(m_edit->window(), editortexts::kLinkDialogTitle,
                                             editortexts::kLinkDialogLabel, editortexts::kLinkDialogInitial);
        if (!answer)
            return; // cancelled
        address = answer->trimmed();
    }
    if (address.isEmpty() || address == editortexts::kLinkDialogInitial)
        return;

    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(address);
    link.setFontUnderline(true);
    link.setForeground(QColor(Qt::blue));
    QTextCursor cursor = m_edit->textCursor();
    if (cursor.hasSelection()) {
        cursor.mergeCharFormat(link);
    } else {
        // Nothing selected: the address itself becomes the link text.
        QTextCharFormat format = m_edit->currentCharFormat();
        format.merge(link);
        cursor.insertText(address, format);
    }
}

QVariant HtmlEditControl::ExecCommand(int command, int option, const QVariant& value)
{
    if (command < 0)
        fail("unknown command");
    const int status = commandStatus(command);
    if (status == StatusNotSupported)
        fail("command not supported");
    if (status == StatusDisabled)
        fail("command disabled");

    QVariant result;
    auto charOnOff = [](auto setter, auto onValue, auto offValue) {
        QTextCharFormat on;
        QTextCharFormat off;
        setter(on, onValue);
        setter(off, offValue);
        return std::make_pair(on, off);
    };

    switch (command) {
    case DECMD_BOLD: {
        const auto [on, off]
            = charOnOff([](QTextCharFormat& f, int w) { f.setFontWeight(w); }, int(QFont::Bold), int(QFont::Normal));
        toggleChar(isBold, on, off);
        break;
    }
    case DECMD_ITALIC: {
        const auto [on, off] = charOnOff([](QTextCharFormat& f, bool v) { f.setFontItalic(v); }, true, false);
        toggleChar([](const QTextCharFormat& f) { return f.fontItalic(); }, on, off);
        break;
    }
    case DECMD_UNDERLINE: {
        const auto [on, off] = charOnOff([](QTextCharFormat& f, bool v) { f.setFontUnderline(v); }, true, false);
        toggleChar([](const QTextCharFormat& f) { return f.fontUnderline(); }, on, off);
        break;
    }
    case DECMD_JUSTIFYLEFT:
        setAlignment(Qt::AlignLeft);
        break;
    case DECMD_JUSTIFYCENTER:
        setAlignment(Qt::AlignHCenter);
        break;
    case DECMD_JUSTIFYRIGHT:
        setAlignment(Qt::AlignRight);
        break;
    case DECMD_ORDERLIST:
        toggleList(QTextListFormat::ListDecimal);
        break;
    case DECMD_UNORDERLIST:
        toggleList(QTextListFormat::ListDisc);
        break;
    case DECMD_INDENT:
        indent(+1);
        break;
    case DECMD_OUTDENT:
        indent(-1);
        break;
    case DECMD_SETFORECOLOR:
    case DECMD_SETBACKCOLOR: {
        const QColor color(value.toString());
        if (!color.isValid())
            fail("bad colour");
        QTextCharFormat format;
        if (command == DECMD_SETFORECOLOR)
            format.setForeground(color);
        else
            format.setBackground(color);
        m_edit->mergeCurrentCharFormat(format);
        break;
    }
    case DECMD_SETFONTNAME: {
        const QString family = value.toString();
        if (family.isEmpty())
            fail("no font name");
        QTextCharFormat format;
        format.setFontFamilies({family});
        m_edit->mergeCurrentCharFormat(format);
        break;
    }
    case DECMD_SETFONTSIZE: {
        bool ok = false;
        const int points = pointSizeOfHtmlSize(value.toInt(&ok));
        if (!ok || points == 0)
            fail("bad font size");
        QTextCharFormat format;
        format.setFontPointSize(points);
        m_edit->mergeCurrentCharFormat(format);
        break;
    }
    case DECMD_SETBLOCKFMT: {
        const int level = blockFormatNames().indexOf(value.toString());
        if (level < 0)
            fail("unknown paragraph style");
        setBlockStyle(level);
        break;
    }
    case DECMD_GETBLOCKFMTNAMES:
        result = blockFormatNames();
        break;
    case DECMD_GETBLOCKFMT: {
        const QList<QTextBlock> blocks = selectedBlocks();
        result = blockFormatNames().value(blocks.isEmpty() ? 0 : headingLevelAt(blocks.first()));
        break;
    }
    case DECMD_GETFONTNAME:
        result = status == StatusNinched ? QString() : effectiveFamily(selectionCharFormat());
        break;
    case DECMD_GETFONTSIZE:
        result = status == StatusNinched ? 0 : htmlSizeOfPointSize(effectivePointSize(selectionCharFormat()));
        break;
    case DECMD_COPY:
        m_edit->copy();
        break;
    case DECMD_CUT:
        m_edit->cut();
        break;
    case DECMD_PASTE:
        m_edit->paste();
        break;
    case DECMD_UNDO:
        m_edit->undo();
        break;
    case DECMD_REDO:
        m_edit->redo();
        break;
    case DECMD_IMAGE:
        insertImage(option, value);
        break;
    case DECMD_HYPERLINK:
        insertLink(option, value);
        break;
    default:
        fail("command not supported");
    }
    // Asking for the state changes nothing; a display report for it would make the panel
    // ask again, for ever.
    const bool onlyAsks = command == DECMD_GETBLOCKFMT || command == DECMD_GETBLOCKFMTNAMES
                          || command == DECMD_GETFONTNAME || command == DECMD_GETFONTSIZE;
    if (!onlyAsks)
        scheduleDisplayChanged();
    return result;
}

int HtmlEditControl::internalCommand(const QString& name) const
{
    if (name == QLatin1String("JustifyFull"))
        return kJustifyFull;
    if (name == QLatin1String("Superscript"))
        return kSuperscript;
    if (name == QLatin1String("Subscript"))
        return kSubscript;
    if (name == QLatin1String("StrikeThrough"))
        return kStrikeThrough;
    throw HtmlEditError("unknown document command");
}

bool HtmlEditControl::execDocumentCommand(const QString& name)
{
    const int command = internalCommand(name);
    if (commandStatus(command) < StatusEnabled)
        return false;
    switch (command) {
    case kJustifyFull:
        setAlignment(Qt::AlignJustify);
        break;
    case kStrikeThrough: {
        QTextCharFormat on;
        on.setFontStrikeOut(true);
        QTextCharFormat off;
        off.setFontStrikeOut(false);
        toggleChar([](const QTextCharFormat& f) { return f.fontStrikeOut(); }, on, off);
        break;
    }
    case kSuperscript:
    case kSubscript: {
        const auto align
            = command == kSuperscript ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript;
        QTextCharFormat on;
        on.setVerticalAlignment(align);
        QTextCharFormat off;
        off.setVerticalAlignment(QTextCharFormat::AlignNormal);
        toggleChar([align](const QTextCharFormat& f) { return f.verticalAlignment() == align; }, on, off);
        break;
    }
    default:
        break;
    }
    scheduleDisplayChanged();
    return true;
}

bool HtmlEditControl::queryDocumentCommandEnabled(const QString& name) const
{
    return commandStatus(internalCommand(name)) >= StatusEnabled;
}

bool HtmlEditControl::queryDocumentCommandValue(const QString& name) const
{
    return commandStatus(internalCommand(name)) == StatusLatched;
}

QString HtmlEditControl::documentHtml() const
{
    // Mail readers ignore the engine's own -qt- properties: indents and list levels are
    // given to them as margins and nested lists.
    return StandardHtml(m_edit->toHtml(), int(m_edit->document()->indentWidth()));
}

void HtmlEditControl::setDocumentHtml(const QString& html)
{
    m_edit->setHtml(html);
    scheduleDisplayChanged();
}

} // namespace mail
