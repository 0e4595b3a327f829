/*
 * Turns addresses, header texts and message HTML into the forms a mail needs, keeping no state
 * between calls apart from constant tables. Address text is split into items; HTML is cleaned of
 * Qt's own style properties, has local picture paths shortened, and is encoded to windows-1254 or
 * reduced to plain text. Header fields are built by Folder, which folds long lines and encodes
 * what is not plain ASCII. Folder and the HTML encoder share one table from Unicode to
 * windows-1254; a character outside it sends a header text as UTF-8 and becomes a numeric
 * reference in HTML.
 */
#include "mail/compose.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace mail {

// Cuts after the last native separator, a backslash on Windows and a slash elsewhere. Text without
// one comes back whole, and a path that ends in one gives an empty name.
QString FileNameOfPath(const QString& path)
{
    const int at = path.lastIndexOf(QDir::separator());
    return at < 0 ? path : path.mid(at + 1);
}

// The added semicolon makes the last piece of the split empty, so it can be dropped. For a;;b the
// text becomes a;;b; and then a;b; which splits into a, b and an empty piece. Empty text gives one
// empty piece, not an empty list, and blanks around a piece are kept.
QStringList SplitRecipients(const QString& text)
{
    QString joined = text + QLatin1Char(';');
    // QString::replace does not search the text it has just put in, so ";;;" leaves ";;".
    joined.replace(QStringLiteral(";;"), QStringLiteral(";"));
    QStringList pieces = joined.split(QLatin1Char(';'));
    pieces.removeLast();
    return pieces;
}

// Returns the values after src= in the order they occur, duplicates included, up to
// kMaxImageSources. The match is on text and not on tags, and takes the character after the equals
// sign to be the opening quote. A value without a closing quote ends the search.
QStringList CollectImageSources(const QString& body)
{
    static const QString kSrc = QStringLiteral("src=");
    QStringList sources;
    qsizetype from = 0;
    while (sources.size() < kMaxImageSources) {
        const qsizetype hit = body.indexOf(kSrc, from, Qt::CaseSensitive);
        if (hit < 0)
            break;
        // Five characters are src= and its quote: in src="a.png" at position 0 the value starts at
        // 5 and the closing quote is at 10. The size test covers a body that ends right after
        // src=, where start lies beyond the end.
        const qsizetype start = hit + 5;
        const qsizetype quote = start <= body.size() ? body.indexOf(QLatin1Char('"'), start) : -1;
        if (quote < 0)
            break;
        sources << body.mid(start, quote - start);
        from = hit + 2;
    }
    return sources;
}

// Decides by form alone. A Windows path such as C:/a.png has a single slash after its colon and
// does not match, while data: and cid: sources count because they name no file.
bool IsWebAddress(const QString& source)
{
    return source.contains(QStringLiteral("://")) || source.startsWith(QStringLiteral("data:"))
           || source.startsWith(QStringLiteral("cid:"));
}

QString RewriteImageSources(QString body, const QStringList& sources)
{
    for (const QString& source : sources) {
        // A picture on the web keeps its address: only a file of this computer is reduced
        // to the name under which it travels with the message.
        if (source.isEmpty() || IsWebAddress(source))
            continue;
        const QString name = FileNameOfPath(source);
        if (name != source)
            body.replace(source, name);
    }
    return body;
}

// A rough filter, not a syntax check: an at sign and a dot anywhere will do, in either order.
bool IsPlausibleAddress(const QString& text)
{
    return text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('.'));
}

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The items of one line.
void parseLine(QStringView line, QStringList& out)
{
    // A blank line gives no item, but a blank field within a line gives an empty one: a,,b yields
    // a, an empty item and b.
    if (line.trimmed().isEmpty())
        return;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && isBlank(line[i]))
            ++i;
        QString item;
        // Quotes let an item hold commas and outer blanks, since this branch does not trim. The
        // line "a,b" x,c gives a,b and c. Without a closing quote the rest of the line is the
        // item.
        if (i < n && line[i] == QLatin1Char('"')) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0) {
                item = line.mid(i + 1).toString();
                i = n;
            } else {
                item = line.mid(i + 1, close - i - 1).toString();
                i = close + 1;
            }
            // Whatever follows the closing quote up to the delimiter is not part of the item.
            while (i < n && line[i] != QLatin1Char(','))
                ++i;
        } else {
            const qsizetype comma = line.indexOf(QLatin1Char(','), i);
            const qsizetype end = comma < 0 ? n : comma;
            item = line.mid(i, end - i).trimmed().toString();
            i = end;
        }
        out << item;
        if (i >= n)
            break;
        ++i; // the comma
    }
}

} // namespace

// The loop runs one step past the last character so that a final line without a line end is parsed
// too. Carriage return and line feed each end a line; the empty line this makes between the two is
// dropped by parseLine().
QStringList ParseAddressText(const QString& text)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r')) {
            parseLine(QStringView(text).mid(start, i - start), out);
            start = i + 1;
        }
    }
    return out;
}

QStringList ReadAddressFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // UTF-8 is tried first because its decoder can tell when bytes do not fit. A single-byte code
    // page gives a character for almost any byte, so trying it first would turn UTF-8 text into
    // wrong letters without an error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QStringDecoder("windows-1254").decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return ParseAddressText(text);
}

namespace {

// Unicode -> windows-1254 byte, built once from the code page's own decoder.
const QHash<char16_t, char>& windows1254Table()
{
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        QStringDecoder decoder("windows-1254");
        // Bytes that decode to the replacement character get no entry, so a failed lookup means
        // that the character has no byte in this code page.
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString s = decoder.decode(QByteArray(&byte, 1));
            if (s.size() == 1 && s[0] != QChar::ReplacementCharacter)
                t.insert(s[0].unicode(), byte);
        }
        return t;
    }();
    return table;
}

// windows-1254 bytes of text, or nothing when a character does not fit.
bool toWindows1254(const QString& text, QByteArray& out)
{
    // On success out has one byte for each UTF-16 unit of text, so both share their indexes, which
    // putEncoded() relies on. On failure out holds just the part before the misfit.
    const auto& table = windows1254Table();
    out.clear();
    out.reserve(text.size());
    for (QChar c : text) {
        const auto it = table.constFind(c.unicode());
        if (it == table.constEnd())
            return false;
        out.append(*it);
    }
    return true;
}

// Builds one header field line by line: every word is put after one blank, and a word that
// would carry the line past kMaxHeaderLine starts a new folded line instead.
class Folder {
public:
    // The start counts towards the line's length but not as a word, so the first word stays on the
    // line of the field name however long it is.
    explicit Folder(const QByteArray& start) : m_out(start), m_line(start.size()) { }

    // The room a word has after its blank on the current line.
    qsizetype room() const { return kMaxHeaderLine - m_line - 1; }
    bool lineHasWord() const { return m_words > 0; }
    // Writes the line end alone. The blank that marks a continuation line comes from the next
    // put(), so a fold has to be followed by one.
    void fold()
    {
        m_out += "\r\n";
        m_line = 0;
        m_words = 0;
    }
    void put(const QByteArray& word)
    {
        if (lineHasWord() && m_line + 1 + word.size() > kMaxHeaderLine)
            fold();
        m_out += ' ';
        m_out += word;
        m_line += 1 + word.size();
        ++m_words;
    }
    // text as encoded words, each of at most 75 characters and each fitting its line.
    void putEncoded(const QString& text)
    {
        QByteArray cp;
        const bool utf8 = !toWindows1254(text, cp);
        const QByteArray prefix = utf8 ? QByteArray("=?UTF-8?B?") : QByteArray("=?windows-1254?B?");
        // Raw bytes whose base64 form, framed, is at most width characters wide.
        const auto capacity
            = [&](qsizetype width) { return std::max<qsizetype>(0, (width - prefix.size() - 2) / 4 * 3); };
        qsizetype i = 0;
        while (i < text.size()) {
            // For a width of 75 in UTF-8, 10 characters go to the prefix and 2 to the end mark;
            // the remaining 63 hold 15 whole groups of four, which carry 45 raw bytes.
            qsizetype bytes = capacity(std::min<qsizetype>(kMaxEncodedWord, room()));
            // Four bytes are the longest UTF-8 character, so with less room than that a line that
            // already has a word is folded first.
            if (bytes < 4 && lineHasWord()) {
                fold();
                bytes = capacity(std::min<qsizetype>(kMaxEncodedWord, room()));
            }
            QByteArray chunk;
            while (i < text.size()) {
                QByteArray one;
                qsizetype len = 1;
                if (utf8) {
                    // Both halves of a surrogate pair are taken together, so that no character is
                    // split between two encoded words.
                    len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
                    one = text.mid(i, len).toUtf8();
                } else {
                    one = QByteArray(1, cp[i]);
                }
                // An empty chunk accepts a character whatever its size, so each round of the outer
                // loop moves on.
                if (!chunk.isEmpty() && chunk.size() + one.size() > bytes)
                    break;
                chunk += one;
                i += len;
            }
            // Mail readers drop the blank between neighbouring encoded words, so the blanks and
            // folds that put() writes between these do not show in the text.
            put(prefix + chunk.toBase64() + "?=");
        }
    }
    // text as it is when it is plain ASCII whose words fit a line, else as encoded words.
    void putText(const QString& text, bool phrase)
    {
        if (!isPlain(text, phrase)) {
            putEncoded(text);
            return;
        }
        const QStringList words = text.split(QLatin1Char(' '));
        // All words are checked before the first is written: switching to encoded words halfway
        // would repeat the part already put.
        for (const QString& w : words) {
            if (w.size() > kMaxHeaderLine - 1) {
                // A word no fold can shorten travels encoded, which can always be folded.
                putEncoded(text);
                return;
            }
        }
        // Splitting at single blanks and putting each word after one blank keeps the text
        // exactly, runs of blanks included.
        for (const QString& w : words)
            put(w.toLatin1());
    }
    QByteArray result() const { return m_out; }

private:
    // Text containing =? could be taken for an encoded word, so it is encoded itself. The range
    // from 0x20 to 0x7e shuts out control characters, line ends among them, which would break the
    // field in two. In a phrase the special characters would need quoting; encoding takes the
    // place of that.
    static bool isPlain(const QString& text, bool phrase)
    {
        static const QString kSpecials = QStringLiteral("()<>@,;:\\\".[]");
        if (text.contains(QStringLiteral("=?")))
            return false;
        for (QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7e || (phrase && kSpecials.contains(c)))
                return false;
        }
        return true;
    }

    QByteArray m_out;
    qsizetype m_line;
    int m_words = 0;
};

} // namespace

namespace {

// The value of a -qt- property of a style text, or fallback.
int qtProperty(const QString& style, const QString& name, int fallback)
{
    // name goes into the pattern as it is, so it must be free of regular expression characters.
    // For block-indent, a style with -qt-block-indent:2; gives 2.
    const QRegularExpression re(QStringLiteral("-qt-%1\\s*:\\s*(-?\\d+)").arg(name));
    const QRegularExpressionMatch m = re.match(style);
    return m.hasMatch() ? m.captured(1).toInt() : fallback;
}

// style without -qt- properties and with extra pixels of left margin.
QString standardStyle(QString style, int extraLeft)
{
    static const QRegularExpression qtDeclaration(QStringLiteral("\\s*-qt-[a-z-]+\\s*:[^;]*;?"));
    style.remove(qtDeclaration);
    if (extraLeft > 0) {
        static const QRegularExpression margin(QStringLiteral("margin-left\\s*:\\s*(-?\\d+)px"));
        const QRegularExpressionMatch m = margin.match(style);
        // An existing margin in pixels is raised: margin-left:10px with 40 extra becomes
        // margin-left:50px. Otherwise a declaration is appended, after a semicolon if the style
        // lacks one, since it would run into the declaration before it.
        if (m.hasMatch()) {
            style.replace(m.capturedStart(), m.capturedLength(),
                          QStringLiteral("margin-left:%1px").arg(m.captured(1).toInt() + extraLeft));
        } else {
            if (!style.trimmed().isEmpty() && !style.trimmed().endsWith(QLatin1Char(';')))
                style += QLatin1Char(';');
            style += QStringLiteral(" margin-left:%1px;").arg(extraLeft);
        }
    }
    return style;
}

} // namespace

// Copies what lies between the matched tags unchanged and rewrites opening tags, replacing Qt's
// indent properties by a left margin of indentWidth pixels for each extra level. at marks how far
// the input has been copied. Closing tags are copied as they are and serve to keep the stack of
// open lists.
QString StandardHtml(const QString& html, int indentWidth)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)\\b([^>]*)>"));
    static const QRegularExpression styleAttribute(QStringLiteral("\\bstyle=\"([^\"]*)\""));
    QString out;
    out.reserve(html.size());
    QList<int> lists; // levels of the lists open around the current position
    qsizetype at = 0;
    for (const QRegularExpressionMatch& m : tag.globalMatch(html)) {
        out += QStringView(html).mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        const bool isList = name == QLatin1String("ul") || name == QLatin1String("ol");
        if (!m.captured(1).isEmpty()) {
            if (isList && !lists.isEmpty())
                lists.removeLast();
            out += m.captured(0);
            continue;
        }
        QString attributes = m.captured(3);
        const QRegularExpressionMatch style = styleAttribute.match(attributes);
        const QString styleText = style.hasMatch() ? style.captured(1) : QString();
        int extraLevels = 0;
        if (isList) {
            // Nesting gives a list one level already, so only levels beyond that need a margin:
            // list-indent 3 inside a list of level 1 gets 3 - 1 - 1 = 1 extra. The level pushed is
            // at least one more than the surrounding one, even if the property says less.
            const int level = qtProperty(styleText, QStringLiteral("list-indent"), 1);
            const int around = lists.isEmpty() ? 0 : lists.last();
            extraLevels = std::max(0, level - around - 1);
            lists << std::max(level, around + 1);
        } else {
            extraLevels = std::max(0, qtProperty(styleText, QStringLiteral("block-indent"), 0));
        }
        if (style.hasMatch()) {
            const QString cleaned = standardStyle(styleText, extraLevels * indentWidth);
            attributes.replace(style.capturedStart(1), style.capturedLength(1), cleaned);
        } else if (extraLevels > 0) {
            attributes += QStringLiteral(" style=\"margin-left:%1px;\"").arg(extraLevels * indentWidth);
        }
        out += QLatin1Char('<') + m.captured(2) + attributes + QLatin1Char('>');
    }
    out += QStringView(html).mid(at);
    return out;
}

// Changes the declaration, not the bytes; EncodeHtmlWindows1254() does the conversion. The first
// charset found in a meta tag counts, and if it stands after the end of the head, or there is
// none, the HTML is returned as it came.
QString DeclareWindows1254(const QString& html)
{
    static const QRegularExpression meta(QStringLiteral("(<meta\\b[^>]*?\\bcharset\\s*=\\s*[\"']?)([A-Za-z0-9_.:-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const qsizetype headEnd = html.indexOf(QStringLiteral("</head>"), 0, Qt::CaseInsensitive);
    const QRegularExpressionMatch m = meta.match(html);
    if (!m.hasMatch() || (headEnd >= 0 && m.capturedStart() > headEnd))
        return html;
    QString out = html;
    out.replace(m.capturedStart(2), m.capturedLength(2), QStringLiteral("windows-1254"));
    return out;
}

// What the code page lacks is written as a decimal reference, so there is no failure to report.
// U+1F600 is two UTF-16 units, which are joined to 128512 and consumed together. ASCII characters
// keep their bytes, so the markup stays intact.
QByteArray EncodeHtmlWindows1254(const QString& html)
{
    const auto& table = windows1254Table();
    QByteArray out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        const auto it = table.constFind(c.unicode());
        if (it != table.constEnd()) {
            out.append(*it);
            continue;
        }
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < html.size() && html[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, html[i + 1]);
            ++i;
        }
        out += "&#" + QByteArray::number(uint(code)) + ';';
    }
    return out;
}

QByteArray EncodeHeaderText(const QString& text, bool phrase)
{
    Folder folder {QByteArray()};
    folder.putText(text, phrase);
    // Without a field name the first word sits after the blank that put() wrote.
    return folder.result().mid(1);
}

QByteArray HeaderField(const QByteArray& name, const QString& text)
{
    Folder folder(name + ':');
    folder.putText(text, false);
    return folder.result();
}

// An address goes in as one unencoded word with its comma attached, so that a fold cannot separate
// the two. A box without a display name gives the address alone, and an empty list just the name
// and colon.
QByteArray AddressField(const QByteArray& name, const QList<Mailbox>& boxes)
{
    Folder folder(name + ':');
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const Mailbox& box = boxes[i];
        if (!box.displayName.isEmpty())
            folder.putText(box.displayName, true);
        QByteArray address = '<' + box.address.toUtf8() + '>';
        if (i + 1 < boxes.size())
            address += ',';
        folder.put(address);
    }
    return folder.result();
}

} // namespace mail

namespace mail {
namespace {

const QHash<QString, QChar>& namedEntities()
{
    static const QHash<QString, QChar> names {
        {QStringLiteral("amp"), QLatin1Char('&')},   {QStringLiteral("lt"), QLatin1Char('<')},
        {QStringLiteral("gt"), QLatin1Char('>')},    {QStringLiteral("quot"), QLatin1Char('"')},
        {QStringLiteral("apos"), QLatin1Char('\'')}, {QStringLiteral("nbsp"), QChar(0x00A0)},
        {QStringLiteral("copy"), QChar(0x00A9)},     {QStringLiteral("reg"), QChar(0x00AE)},
        {QStringLiteral("euro"), QChar(0x20AC)},     {QStringLiteral("ndash"), QChar(0x2013)},
        {QStringLiteral("mdash"), QChar(0x2014)},    {QStringLiteral("hellip"), QChar(0x2026)},
    };
    return names;
}

// Goes through the text once, so an ampersand that comes from decoding is not read again as the
// start of another entity. Unknown names and numbers out of range stay as written.
QString decodeEntities(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qsizetype semi = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        // A semicolon more than ten characters away does not count as the end of an entity, which
        // keeps a lone ampersand in running text. The hexadecimal form of U+20AC has a distance of
        // 7.
        if (semi < 0 || semi - i > 10) {
            out += c;
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        bool ok = false;
        uint code = 0;
        if (name.startsWith(QLatin1Char('#')))
            code = name.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                              : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t cp = code;
            out += QString::fromUcs4(&cp, 1);
            i = semi;
        } else if (namedEntities().contains(name)) {
            out += namedEntities().value(name);
            i = semi;
        } else {
            out += c;
        }
    }
    return out;
}

// Of the three value forms, double-quoted, single-quoted and bare, one group matches and the
// others are empty, so joining them gives the value. The first attribute of that name counts; a
// missing one gives a null string.
QString attribute(const QString& tag, const QString& name)
{
    static const QRegularExpression kAttr(
        QStringLiteral("\\s([a-zA-Z-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"));
    for (auto it = kAttr.globalMatch(tag); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).compare(name, Qt::CaseInsensitive) == 0)
            return decodeEntities(m.captured(2) + m.captured(3) + m.captured(4));
    }
    return QString();
}

} // namespace

// Walks the HTML once without building a tree. line collects text until a break or block tag moves
// it to lines; empty lines are dropped, so gaps between paragraphs are not kept. Line ends in the
// result are CRLF, one after the last line included.
QString PlainTextOfHtml(const QString& html)
{
    static const QSet<QString> kBlocks {
        QStringLiteral("p"),          QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"),
        QStringLiteral("h3"),         QStringLiteral("h4"),  QStringLiteral("h5"), QStringLiteral("h6"),
        QStringLiteral("ul"),         QStringLiteral("ol"),  QStringLiteral("tr"), QStringLiteral("table"),
        QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("hr"), QStringLiteral("li")};
    static const QSet<QString> kHidden {QStringLiteral("head"), QStringLiteral("style"), QStringLiteral("script"),
                                        QStringLiteral("title")};
    QStringList lines;
    QString line;      // the line being built, blanks collapsed
    int hidden = 0;    // inside head, style or script
    int pre = 0;       // inside pre: blanks and line ends stay
    QStringList links; // the addresses of the open links
    const auto endLine = [&] {
        // A list item's mark with nothing behind it says nothing.
        const QString text = line == QLatin1String("- ") ? QString() : line.trimmed();
        if (!text.isEmpty())
            lines << text;
        line.clear();
    };
    const auto addText = [&](const QString& raw) {
        if (hidden > 0)
            return;
        const QString text = decodeEntities(raw);
        if (pre > 0) {
            const QStringList parts = text.split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i > 0)
                    endLine();
                line += parts[i];
            }
            return;
        }
        // Runs of blanks shrink to one, and those at the start of a line vanish. A no-break space
        // is exempt and comes out as an ordinary blank.
        for (const QChar c : text) {
            const bool blank = c.isSpace() && c != QChar(0x00A0);
            if (blank) {
                if (!line.isEmpty() && !line.endsWith(QLatin1Char(' ')))
                    line += QLatin1Char(' ');
            } else {
                line += c == QChar(0x00A0) ? QLatin1Char(' ') : c;
            }
        }
    };
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), i);
        addText(html.mid(i, (open < 0 ? html.size() : open) - i));
        if (open < 0)
            break;
        // Comments are handled before tags because they may contain a closing angle bracket. One
        // that is not closed hides the rest.
        if (html.mid(open, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QStringLiteral("-->"), open + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        const qsizetype close = html.indexOf(QLatin1Char('>'), open);
        if (close < 0)
            break;
        const QString tag = html.mid(open, close - open + 1);
        i = close + 1;
        static const QRegularExpression kName(QStringLiteral("^<\\s*(/?)\\s*([a-zA-Z0-9]+)"));
        const QRegularExpressionMatch m = kName.match(tag);
        if (!m.hasMatch())
            continue;
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        if (kHidden.contains(name)) {
            // Kept at zero or above: a stray closing tag would otherwise cancel the next opening
            // one and let hidden text through.
            hidden = std::max(0, hidden + (closing ? -1 : 1));
            continue;
        }
        if (name == QLatin1String("br")) {
            endLine();
        } else if (name == QLatin1String("pre")) {
            endLine();
            pre = std::max(0, pre + (closing ? -1 : 1));
        } else if (name == QLatin1String("a")) {
            if (!closing) {
                // Pushed even without an href, so that a closing tag takes the entry of its own
                // opening tag.
                links << attribute(tag, QStringLiteral("href"));
            } else if (!links.isEmpty()) {
                const QString href = links.takeLast();
                // A link whose text is its address is written once.
                if (!href.isEmpty() && !href.startsWith(QLatin1Char('#')) && !line.contains(href)) {
                    const QString shown = href.startsWith(QStringLiteral("mailto:")) ? href.mid(7) : href;
                    if (!line.contains(shown))
                        line += QStringLiteral(" <") + shown + QLatin1Char('>');
                }
            }
        } else if (name == QLatin1String("img")) {
            addText(attribute(tag, QStringLiteral("alt")));
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (closing)
                line += QLatin1Char(' ');
        } else if (kBlocks.contains(name)) {
            endLine();
            if (name == QLatin1String("li") && !closing)
                line = QStringLiteral("- ");
            else if (name == QLatin1String("hr"))
                lines << QStringLiteral("----");
        }
    }
    // Text after the last break is still held in line and would be lost without this call.
    endLine();
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString WithRefusalFooter(const QString& html, const QString& officeName, const QString& officeAddress,
                          const QString& refusalAddress)
{
    QString who = officeName.toHtmlEscaped();
    if (!officeAddress.trimmed().isEmpty())
        who += QStringLiteral(", ") + officeAddress.trimmed().toHtmlEscaped();
    // Each arg() acts on its own literal, so a %1 within the office name is not filled by the
    // second call. The refusal address goes into both marked places, the link target and its
    // visible text.
    const QString footer
        = QStringLiteral("<hr /><p style=\"font-size:small; color:#555555;\">")
          + QStringLiteral("Bu e-posta %1 tarafından gönderilmiştir.<br />").arg(who)
          + QStringLiteral("Bundan sonra e-posta almak istemiyorsanız bu e-postayı konusuna ya da ilk satırına "
                           "&quot;RET&quot; yazarak yanıtlayın (<a href=\"mailto:%1?subject=RET\">%1</a>); "
                           "adresiniz ücretsiz olarak listeden çıkarılır.")
                .arg(refusalAddress.toHtmlEscaped())
          + QStringLiteral("</p>");
    // The footer goes before the last closing body tag, so it stays inside the body; HTML without
    // one gets it at the very end.
    const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
    if (end < 0)
        return html + footer;
    QString out = html;
    out.insert(end, footer);
    return out;
}

} // namespace mail
